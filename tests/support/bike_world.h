// A physics world with a data folder of its own for the tests that build
// bikes: the shape files the bike reads, written by the test, and an empty
// home folder beside them, so nothing comes from the user's folders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "files/data.h"
#include "sim/shape.h"
#include "sim/world.h"
#include "support/temp_path.h"
#include "support/test_files.h"

// Makes root/data (holding the named files with their texts) and root/home,
// points DW_HOME and XDG_DATA_HOME at them, empties the data and shape caches
// and creates the physics world. False (with a test failure) when any of it
// could not be done.
inline bool bike_world_open(const std::string& root,
                            std::initializer_list<std::pair<const char*, const char*>> files) {
    mkdir(root.c_str(), 0755);
    mkdir((root + "/home").c_str(), 0755);
    mkdir((root + "/data").c_str(), 0755);
    bool ok = true;
    for (const auto& f : files) {
        bool written = write_file(root + "/data/" + f.first, f.second);
        EXPECT_TRUE(written) << f.first;
        ok = ok && written;
    }
    setenv("DW_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
    data_reset_for_tests();
    shape_cache_free();
    bool world = physics_world_create();
    EXPECT_TRUE(world);
    return ok && world;
}

// Destroys the physics world (the test destroys its bikes first), empties
// the caches, forgets the folders and removes root.
inline void bike_world_close(const std::string& root) {
    physics_world_destroy();
    shape_cache_free();
    unsetenv("DW_HOME");
    unsetenv("XDG_DATA_HOME");
    data_reset_for_tests();
    remove_test_temp(root);
}
