// Temporary paths of their own for tests that write files. CTest runs every
// test as a process of its own, several side by side, so a fixed name would
// let one test overwrite, read or delete the files of another: the name
// carries the process id and the running test's name.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

// The test folder path for a tag: "<temp>/<tag>_<pid>_<test name>" (no
// trailing "/"). Nothing is created.
inline std::string test_temp_path(const std::string& tag) {
    std::string path = ::testing::TempDir() + tag + "_" + std::to_string(getpid());
    if (const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info())
        path += std::string("_") + t->test_suite_name() + "_" + t->name();
    for (size_t k = ::testing::TempDir().size(); k < path.size(); k++)
        if (path[k] == '/') path[k] = '_';  // parameterised tests: "Suite/0"
    return path;
}

// Deletes a file or folder tree made by a test; missing is fine.
inline void remove_test_temp(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
