// The time trial's ghosts on a generated track with lap timing: a completed lap
// becomes the fast lap when there is none, its rider comes back replayed in
// slot 1 from the lap line, and a lap that was not ahead of the ghost leaves
// the fast lap as it was.
#include <string>

#include "files/config.h"
#include "files/data.h"
#include "frame/frame.h"
#include "game/reset.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/demo.h"
#include "replay/playback.h"
#include "sim/bike.h"
#include "sim/shape.h"
#include "sim/state.h"
#include "sim/world.h"
#include "support/generated_data.h"

namespace {

// The demo file the time trial saves its fast lap to, read back through the game's data layer.
constexpr char fast_lap[] = "@rabbithill/fastlap.dwdemo";

// Reads a whole data file in 1024-byte blocks through data_open. A file that cannot be opened
// gives an empty string, which the tests take to mean no fast lap has been saved yet.
std::string contents(const char* name) {
    std::string bytes;
    data_stream* s = data_open(name, "rb");
    if (!s) return bytes;
    char block[1024];
    size_t got;
    while ((got = data_read(s, block, sizeof block)) > 0) bytes.append(block, got);
    data_close(s);
    return bytes;
}

// Each test starts on a fresh timed race on rabbithill with the time-trial hooks installed, so a
// lap is already being recorded. TearDown clears both hooks before closing the race and restores
// the saved settings.
struct TimeTrialTest : ::testing::Test {
    std::string home;
    game_settings saved;
    void SetUp() override {
        ASSERT_TRUE(use_generated_data("dwtimetrial", &home));
        game_reset_for_tests();
        config_defaults();
        saved = g_settings;
        // Set before race_reset so that the reset loads rabbithill.
        snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "rabbithill");
        ASSERT_TRUE(physics_world_create());
        time_trial_hooks_install();
        // Follows time_trial_hooks_install, so the reset runs with the hooks in place; the asserts
        // below check it gave timed gates and an open recording.
        ASSERT_EQ(race_reset(nullptr, false, true, 0, 3, 0), 1);
        ASSERT_TRUE(g_gates.timed);
        ASSERT_TRUE(g_recording.s) << "the first lap is recorded";
    }
    void TearDown() override {
        g_race_hooks.time_trial_next_lap = nullptr;
        g_race_hooks.time_trial_remove_ghosts = nullptr;
        race_close();
        shape_cache_free();
        g_settings = saved;
        game_reset_for_tests();
        release_generated_data();
    }
    // The player crosses the lap line `ticks` after the lap before it.
    static void complete_lap(int ticks) {
        bike_state* player = g_sim.bikes[0];
        race_time_trial_remember();
        int first = g_gates.first_count, n = g_gates.normal_count;
        g_sim.tick += ticks;
        player->race.passages.assign((size_t)(first + n), g_sim.tick - ticks);
        player->race.passages.back() = g_sim.tick;
        player->race.progress = first + n;
        race_time_trial_tick();
    }
};

TEST_F(TimeTrialTest, FirstLapBecomesTheGhostInSlotOne) {
    EXPECT_TRUE(contents(fast_lap).empty());
    complete_lap(4000);
    EXPECT_FALSE(contents(fast_lap).empty());
    ASSERT_TRUE(g_sim.bikes[1]);
    EXPECT_EQ(g_sim.control_kind[1], control_replayed);
    EXPECT_EQ(g_sim.control_kind[0], control_local);
    EXPECT_TRUE(playback_is_open(&g_playback));
    EXPECT_TRUE(g_playback.time_trial);
    EXPECT_EQ(g_playback.slot_of[0], 1) << "the demo's rider replays in slot 1, the player stays in 0";
    // Both riders go back to the progress just before the first gate; when first_count is 0 the
    // max keeps this at 0.
    int start = std::max(0, g_gates.first_count - 1);
    EXPECT_EQ(g_sim.bikes[1]->race.progress, start);
    EXPECT_EQ(g_sim.bikes[0]->race.progress, start);
    EXPECT_EQ(g_time_trial.best_lap_ticks, 4000);
    EXPECT_TRUE(g_recording.s) << "the next lap is recorded";
    EXPECT_FALSE(g_sim.bikes[2]) << "one ghost for the one rider of the lap";
}

TEST_F(TimeTrialTest, RestartSendsTheGhostsAway) {
    complete_lap(4000);
    ASSERT_TRUE(g_sim.bikes[1]);
    race_time_trial_restart();
    EXPECT_FALSE(g_sim.bikes[1]) << "no ghost rides on after a restart";
    EXPECT_FALSE(playback_is_open(&g_playback));
    ASSERT_TRUE(g_sim.bikes[0]) << "the player stays";
    EXPECT_EQ(g_sim.control_kind[0], control_local);
}

TEST_F(TimeTrialTest, OnlyALapAheadOfTheGhostReplacesTheFastLap) {
    complete_lap(4000);
    const std::string first = contents(fast_lap);
    ASSERT_FALSE(first.empty());
    struct {
        bool ahead;
        bool replaced;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        const std::string before = contents(fast_lap);
        // The ghost has done its lap; the player has passed fewer checkpoints, or more.
        ASSERT_TRUE(g_sim.bikes[1]);
        int line = g_gates.first_count + g_gates.normal_count;
        // With the ghost one checkpoint short of the line, the player is ahead of it; with the
        // ghost on the line, the player is not.
        lap_set_progress(g_sim.bikes[1], c.ahead ? line - 1 : line);
        complete_lap(c.ahead ? 3000 : 5000);
        const std::string after = contents(fast_lap);
        // A lap that replaced the fast lap changes the file's bytes.
        EXPECT_EQ(after != before, c.replaced) << "ahead " << c.ahead;
        EXPECT_FALSE(after.empty());
        ASSERT_TRUE(g_sim.bikes[1]) << "the ghost rides again";
        EXPECT_EQ(g_sim.control_kind[1], control_replayed);
        EXPECT_FALSE(g_sim.bikes[2]) << "the old ghost is gone";
    }
}

}  // namespace
