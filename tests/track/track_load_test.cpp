// The whole track load on a copy of the generated rabbithill: every file
// found and every step announced, the track hash against the bytes of the
// hashed files, which files change it, and which missing files matter.
#include <zlib.h>

#include <algorithm>
#include <sstream>

#include "base/digest.h"
#include "dwtool/commands.h"
#include "game/reset.h"
#include "race/gates.h"
#include "sim/shape.h"
#include "support/generated_data.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track_files.h"
#include "support/run_command.h"

namespace {

// Every text passed to the loading hook, in order, cleared in each SetUp.
std::vector<std::string> s_steps;

struct TrackLoadTest : TrackFolder {
    void SetUp() override {
        TrackFolder::SetUp();
        std::string data = DW_DATA_DIR;
        struct stat st;
        // The test needs the generated rabbithill data, and it stops here with a hint if that data
        // is absent.
        ASSERT_EQ(stat((data + "/rabbithill/terrain.hf").c_str(), &st), 0) << "build the gamedata target";
        for (const auto& e : std::filesystem::directory_iterator(data + "/rabbithill"))
            std::filesystem::copy_file(e.path(), folder + "/" + e.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
        // The models and shapes the statues name come from the game data.
        setenv("DW_HOME", data.c_str(), 1);
        // data_reset_for_tests and track_hooks_install run before each test. The hook then records
        // every announced step.
        data_reset_for_tests();
        track_hooks_install();
        s_steps.clear();
        g_loading_hooks.show = [](const char* text) { s_steps.push_back(text); };
    }
    void TearDown() override {
        g_loading_hooks.show = nullptr;
        // Cleanup runs in the reverse order of SetUp: the hook is cleared before the track is
        // unloaded and the shape cache freed.
        track_unload();
        shape_cache_free();
        unsetenv("DW_HOME");
        TrackFolder::TearDown();
    }
    std::string hash() {
        // Unloading first makes every call load the folder again from its current files.
        if (g_track.loaded) track_unload();
        // On failure the text begins with "failed", so callers can compare it with a 40-character
        // hex digest.
        if (!track_load(folder.c_str(), nullptr, nullptr)) return "failed: " + last_message();
        char hex[41];
        sha1_hex(g_track.hash, hex);
        return hex;
    }
    std::string bytes(const std::string& file) {
        std::ifstream in(path(file), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Changes the last byte of a file.
    void touch(const std::string& file) {
        std::string b = bytes(file);
        ASSERT_FALSE(b.empty()) << file;
        // The byte flips between space and newline, so the file changes while keeping its length.
        b.back() = b.back() == ' ' ? '\n' : ' ';
        put(file, b);
    }
    bool stepped(const std::string& text) {
        for (const auto& s : s_steps)
            if (s == text) return true;
        return false;
    }
};

// The generated rabbithill has every kind of scenery.
TEST_F(TrackLoadTest, WholeLoadFindsEveryFileAndAnnouncesEachStep) {
    // hash() runs a second time only to print in the failure message.
    ASSERT_EQ(hash().size(), 40u) << hash();
    bool found[track_file_count];
    track_files_found(folder.c_str(), found);
    for (int i = 0; i < track_file_count; i++) {
        std::string name = track_files[i].name;
        // The robots' lines are learnt at build time, though not by every build.
        if (name.rfind("lines_", 0) == 0) continue;
        // Apart from the lines_ files, only shading.ppm, texturelist and decals are expected to be
        // absent.
        bool expected = name != "shading.ppm" && name != "texturelist" && name != "decals";
        EXPECT_EQ(found[i], expected) << name;
    }
    for (const char* step : {"Scanning", "Scanning...done", "Loading lighting", "Loading heights", "Loading flaggers",
                             "Loading billboards", "Loading statues", "Loading map", "Loading map...done"})
        EXPECT_TRUE(stepped(step)) << step;
    auto lines = [&](const std::string& file, const std::string& start) {
        std::istringstream in(bytes(file));
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.rfind(start, 0) == 0;
        return n;
    };
    const scenery& g = g_scenery;
    ASSERT_TRUE(g.start.present);
    ASSERT_TRUE(g.finish.present);
    ASSERT_GT(g.gate_flagger_count, 0);
    // File billboards come after the particle pool, two more, and one per gate flagger.
    EXPECT_EQ(g.first_file_billboard, scenery_particle_pool + 2 + g.gate_flagger_count);
    EXPECT_EQ(g.billboard_count - g.first_file_billboard, lines("billboards", "["));
    // Statues start with one gate bar per gate spot, and spot i names object i.
    EXPECT_EQ(g.first_file_statue, g_gates.spot_count) << "a gate bar for every spot comes first";
    EXPECT_EQ(g.statue_count - g.first_file_statue, lines("statues", "["));
    EXPECT_EQ(g.camera_count, lines("cameras", "addcamera"));
    EXPECT_GT(g.light.fog_density, 0);
    EXPECT_TRUE(g_gates.timed);
    for (int i = 0; i < g_gates.spot_count; i++) EXPECT_EQ(g_gates.spots[i].gate_object, i);
    // Every solid statue is found near its own place, the gate bars too.
    int solid = 0;
    for (int i = 0; i < g.statue_count; i++) {
        if (!g.statues[i].shape) continue;
        solid++;
        int near[256];
        // Only statues with a shape are checked. Each must appear among those near its own x and
        // z.
        int n = statues_near(g.statues[i].x, g.statues[i].z, g_terrain.world_size, near, 256);
        bool listed = std::find(near, near + n, i) != near + n;
        EXPECT_TRUE(listed) << i;
    }
    // More solid statues than spots means at least one statue from the file is solid.
    EXPECT_GT(solid, g_gates.spot_count);
}

TEST_F(TrackLoadTest, HashIsTheDigestOfTheHashedFilesAndEachStatueModelOnce) {
    put("model.jm", "a model's bytes");
    put("statues", "[ 100 0 100 ] 0 " + path("model.jm") + " null null\n[ 110 0 100 ] 0 " + path("model.jm") +
                       " null null\n");
    // Emptying timing_gates removes the gate bars, whose models would otherwise add to the digest.
    put("timing_gates", "");  // no gate bars, whose models would count too
    sha1_context c;
    sha1_begin(&c);
    // The expected digest runs over these files' bytes in this order. model.jm appears only once,
    // though two statues name it.
    for (const char* file : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo", "timing_gates",
                             "statues", "model.jm"}) {
        std::string b = bytes(file);
        sha1_add(&c, b.data(), b.size());
    }
    uint8_t digest[20];
    char expected[41];
    sha1_end(&c, digest);
    sha1_hex(digest, expected);
    EXPECT_EQ(hash(), expected);
}

TEST_F(TrackLoadTest, HashChangesWithAHashedFileAndNotWithAnother) {
    put("model.jm", "a model's bytes");
    put("statues", "[ 100 0 100 ] 0 " + path("model.jm") + " null null\n");
    const std::string first = hash();
    ASSERT_EQ(first.size(), 40u);
    EXPECT_EQ(hash(), first) << "the same files give the same hash";
    // Touching these files must leave the hash unchanged.
    for (const char* file : {"lighting", "desc", "shadows.pgm"}) {
        touch(file);
        EXPECT_EQ(hash(), first) << file << " is not hashed";
    }
    std::string previous = first;
    // Each of these files is compared with the hash just before it, since the touches accumulate.
    for (const char* file : {"timing_gates", "terrain.hf", "tilemap", "tileinfo", "statues", "model.jm"}) {
        touch(file);
        std::string now = hash();
        EXPECT_NE(now, previous) << file << " is hashed";
        previous = now;
    }
}

TEST_F(TrackLoadTest, CompressedFileHashesAsItsPlainBytes) {
    const std::string plain = hash();
    std::string hf = bytes("terrain.hf");
    gzFile z = gzopen(path("terrain.hf.gz").c_str(), "wb");
    ASSERT_TRUE(z);
    gzwrite(z, hf.data(), (unsigned)hf.size());
    gzclose(z);
    remove_file("terrain.hf");
    // After terrain.hf is replaced by its gzip form, the hash matches, so the digest runs over the
    // decompressed bytes.
    EXPECT_EQ(hash(), plain);
}

TEST_F(TrackLoadTest, MissingOptionalFilesAreFineAndAMissingNeededOneFailsTheLoad) {
    for (const char* file : {"lighting", "timing_gates", "desc", "shadows.pgm", "terrain.png"}) {
        // terrain.png is in the list but never removed.
        if (std::string(file) == "terrain.png") continue;  // the heights of this track live there
        remove_file(file);
    }
    EXPECT_EQ(hash().size(), 40u) << hash();
    EXPECT_EQ(g_gates.spot_count, 0);
    EXPECT_EQ(g_scenery.light.sky[0], 0u) << "no lighting file: no sky";
    track_unload();

    remove_file("tilemap");
    // Clearing messages first means last_message() comes from this failed load.
    message_clear();
    EXPECT_EQ(hash().substr(0, 6), "failed");
    // A failed load leaves no track, no heights and no billboards behind.
    EXPECT_FALSE(g_track.loaded);
    EXPECT_FALSE(g_terrain.heights);
    EXPECT_EQ(g_scenery.billboard_count, 0);
    EXPECT_NE(last_message().find("tilemap"), std::string::npos) << last_message();
}

}  // namespace

namespace {

int run_track_command(std::vector<std::string> args) {
    // The command's return value is its exit status.
    return run_command(cmd_track, args);
}

TEST_F(TrackLoadTest, DwtoolTrackHashPrintsTheLoadsDigest) {
    const std::string expected = hash();
    track_unload();
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_track_command({"track", "hash", folder}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected + "\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_track_command({"track", "info", folder}), 0);
    std::string info = testing::internal::GetCapturedStdout();
    EXPECT_NE(info.find("hash: " + expected), std::string::npos) << info;
    // The info output includes the hash and the gate spot count.
    EXPECT_NE(info.find("gate spots: 24"), std::string::npos) << info;
    testing::internal::CaptureStderr();
    // A missing folder and an unknown subcommand both return 2. An existing command on a folder
    // that does not exist returns 1, and the usage text goes to stderr.
    EXPECT_EQ(run_track_command({"track", "hash"}), 2);
    EXPECT_EQ(run_track_command({"track", "size", folder}), 2);
    EXPECT_EQ(run_track_command({"track", "hash", folder + "/nothing"}), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("usage: dwtool track"), std::string::npos) << err;
}

}  // namespace
