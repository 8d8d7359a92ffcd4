// One race, three paths: the game's default line-up with robots on every
// gate (no player), one lap, its first race seeded with 0, gives the same
// state at every tick whether the game runs it through its own start-up and
// main loop (on the scripted platform, or in a hidden window drawing every
// frame, roost and all, in --warp) or dwtool race runs it headless; on one
// thread or two; with the roost thrown or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/options.h"
#include "base/workers.h"
#include "dwtool/race.h"
#include "dwtool/ride.h"
#include "files/config.h"
#include "files/data.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "game/game.h"
#include "game/reset.h"
#include "platform/window.h"
#include "robot/lines.h"
#include "sim/shape.h"
#include "sim/state.h"
#include "support/generated_data.h"

namespace {

// Some 8 s of racing after the gate drop (13 to 15 s after the start): the
// robots' blips and launches, the first corner's jostling.
constexpr int race_ticks = 23 * ticks_per_second;

// The race: robots on gates 18 to 23 (the default line-up with the player's
// gate given to a robot too), one lap, the configured (novice) lines.
constexpr int first_gate = 18, riders = 6;

// Each tick's digest of the race so far (game_state_digest chained).
using digests = std::vector<uint64_t>;

digests headless_race(int threads, int roost_frequency) {
    digests out;
    workers_start(threads);
    headless_race_options o;
    headless_race_options_defaults(&o);
    o.robots = true;
    o.skill = skill_novice;
    o.riders = riders;
    o.first_gate = first_gate;
    o.laps = 1;
    o.seed = 0;
    char error[512];
    bool begun = headless_race_begin("rabbithill", &o, error, sizeof error);
    EXPECT_TRUE(begun) << error;
    if (!begun) return out;
    g_settings.roost_frequency = roost_frequency;
    uint64_t digest = 0;
    while (g_sim.tick < race_ticks) {
        headless_race_tick();
        out.push_back(digest = game_state_digest(digest));
    }
    headless_race_end();
    shape_cache_free();
    workers_stop();
    return out;
}

// The game's own start-up, main loop and shut-down on the configured race
// of rabbithill (named, so that no menu opens), its configuration written
// to the home folder first; the digests taken after every tick
// until the race has run race_ticks.
digests s_game_digests;
uint64_t s_game_digest;

void record_tick() {
    if ((int)s_game_digests.size() >= race_ticks) return;
    s_game_digests.push_back(s_game_digest = game_state_digest(s_game_digest));
    if ((int)s_game_digests.size() == race_ticks) g_game.quit = true;
}

int run_game(std::vector<const char*> args) {
    config_defaults();
    for (int i = 0; i < lineup_slots; i++)
        g_config.slots[i].index = i >= first_gate - 1 && i < first_gate - 1 + riders ? lineup_robot : lineup_empty;
    g_config.laps.value = 1;
    g_config.skill.index = skill_novice;
    EXPECT_TRUE(config_write());
    s_game_digests.clear();
    s_game_digest = 0;
    game_reset_for_tests();
    g_frame_hooks.after_tick = record_tick;
    args.insert(args.begin(), "dirtwake");
    int code = game_main((int)args.size(), const_cast<char**>(args.data()));
    g_frame_hooks.after_tick = nullptr;
    return code;
}

// The first tick at which two runs differ, or -1.
int first_difference(const digests& a, const digests& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i]) return (int)i + 1;
    return a.size() == b.size() ? -1 : (int)n + 1;
}

struct RacePaths : ::testing::Test {
    std::string home;
    void SetUp() override {
        clock_install(nullptr);
        ASSERT_TRUE(use_generated_data("racepaths", &home));
        game_reset_for_tests();
        config_defaults();
        game_settings_defaults();
    }
    void TearDown() override {
        platform_use(&platform_headless);
        clock_install(nullptr);
        unsetenv("KWIL_OPTIONS");
        options_reset_for_tests();
        game_reset_for_tests();
        release_generated_data();
    }
};

TEST_F(RacePaths, HeadlessOnOneOrTwoThreadsWithOrWithoutRoost) {
    digests one = headless_race(1, 250);
    ASSERT_EQ((int)one.size(), race_ticks);
    digests two = headless_race(2, 0);
    EXPECT_EQ(first_difference(one, two), -1) << "2 threads, no roost";
    digests thick = headless_race(1, 1000);
    EXPECT_EQ(first_difference(one, thick), -1) << "1 thread, the thickest roost";
}

TEST_F(RacePaths, TheGameOnTheScriptedPlatformRacesAsTheHeadlessRace) {
    digests headless = headless_race(2, 250);
    ASSERT_EQ((int)headless.size(), race_ticks);
    setenv("KWIL_OPTIONS", "[threads:1]", 1);
    options_reset_for_tests();
    platform_use(&platform_scripted);
    scripted_reset(100);
    EXPECT_EQ(run_game({"--nosound", "--track", "rabbithill"}), 0);
    platform_use(&platform_headless);
    ASSERT_EQ((int)s_game_digests.size(), race_ticks);
    EXPECT_EQ(first_difference(headless, s_game_digests), -1) << "the game's main loop, a tick a frame";
}

TEST_F(RacePaths, TheGameInAHiddenWindowInWarpRacesAsTheHeadlessRace) {
    digests headless = headless_race(1, 0);
    ASSERT_EQ((int)headless.size(), race_ticks);
    setenv("KWIL_OPTIONS", "[threads:2]", 1);
    options_reset_for_tests();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    int code = run_game({"--nosound", "--track", "rabbithill", "--warp", "--width", "160", "--height", "120", "--roostfrequency", "1000"});
    platform_use(&platform_headless);
    if (code != 0 && s_game_digests.empty()) GTEST_SKIP() << "no hidden window with an OpenGL context here";
    EXPECT_EQ(code, 0);
    ASSERT_EQ((int)s_game_digests.size(), race_ticks);
    EXPECT_EQ(first_difference(headless, s_game_digests), -1) << "drawn, in --warp, on two threads";
}

}  // namespace
