// The race reset on the generated test track: every lineup code, the robot
// table's shuffle and its wrap-round, the grid, the gate drop, the track
// loaded only when it changed, the working-set range, and reset, close and
// unload leaving no allocation behind.
#include <cmath>
#include <set>

#include "base/log.h"
#include "base/mem.h"
#include "base/random.h"
#include "files/config.h"
#include "frame/game.h"
#include "frame/reset.h"
#include "race/gates.h"
#include "race/rules.h"
#include "robot/roster.h"
#include "sim/bike.h"
#include "sim/shape.h"
#include "sim/state.h"
#include "sim/world.h"
#include "support/generated_data.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Runs race_reset on generated test tracks and checks what it leaves in the shared globals: which
// slots get riders and of what kind, how the robot table is shuffled and reused, where riders and
// gate bars stand, when the gate drops, when a track is scanned again, and that reset, close and
// unload free what they allocate. SetUp points the settings at testflat, creates the physics world
// and records each loading step shown into s_steps. TearDown closes the race, frees shapes and
// restores the saved settings.
std::vector<std::string> s_steps;

struct ResetTest : ::testing::Test {
    std::string home;
    game_settings saved;
    // Settings are saved before any test changes initial_track, so TearDown can restore them for
    // the next test.
    void SetUp() override {
        ASSERT_TRUE(use_generated_data("dwreset", &home));
        game_reset_for_tests();
        config_defaults();
        saved = g_settings;
        snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "testflat");
        // The physics world must exist before race_reset places any bike bodies.
        ASSERT_TRUE(physics_world_create());
        s_steps.clear();
        // Each loading step's text is kept, so a test can count how often a step such as
        // "Scanning" ran.
        g_loading_hooks.show = [](const char* text) { s_steps.push_back(text); };
    }
    void TearDown() override {
        g_loading_hooks.show = nullptr;
        // The race is closed before the shapes are freed and before the settings and game records
        // are reset.
        race_close();
        shape_cache_free();
        g_settings = saved;
        game_reset_for_tests();
        release_generated_data();
    }
    // Copies at most max_riders entries into a zero-filled lineup, so every slot past the list
    // stays 0, which leaves it empty, as slots 0 and 6 to 8 show in the first test. Returns
    // race_reset's result: 1 for a race set up, 0 when the track fails to load.
    static int reset(const std::vector<int>& entries) {
        int lineup[max_riders] = {};
        for (size_t i = 0; i < entries.size() && i < max_riders; i++) lineup[i] = entries[i];
        return race_reset(lineup, false, false, 0, 3, 0);
    }
    static int riders() {
        int n = 0;
        for (bike_state* b : g_sim.bikes) n += b != nullptr;
        return n;
    }
    // An empty slot gives "", so plates can go into sets and string compares, and atoi of it gives
    // 0.
    static const char* plate(int slot) { return g_sim.bikes[slot] ? g_sim.bikes[slot]->plate_text : ""; }
    int count(const std::string& step) {
        int n = 0;
        for (const auto& s : s_steps) n += s == step;
        return n;
    }
};

TEST_F(ResetTest, EveryLineupCodeFillsItsSlot) {
    std::vector<int> lineup(12, 0);
    lineup[1] = lineup_robot;
    lineup[2] = lineup_robot_125;
    lineup[3] = lineup_player;
    lineup[4] = lineup_robot_250;
    lineup[5] = lineup_robot_number + 25;
    lineup[6] = lineup_robot_number + 5;  // no such robot: logged and left empty
    lineup[7] = lineup_player;            // a second player: left empty
    lineup[8] = lineup_server;            // no server: nobody
    // Slots 1 to 5 get riders; the unknown robot number, the second player and the server code
    // each leave their slot empty.
    ASSERT_EQ(reset(lineup), 1);
    EXPECT_EQ(riders(), 5);
    EXPECT_EQ(g_sim.control_kind[1], control_robot);
    int number = atoi(plate(2));
    // A robot chosen for the 125 class has a plate number from 20 to 39; the 250 robot below has
    // 40 or more.
    EXPECT_TRUE(number >= 20 && number <= 39) << "a 125 robot: " << number;
    EXPECT_EQ(g_sim.control_kind[3], control_local);
    EXPECT_EQ(g_race.local_slot, 3);
    EXPECT_EQ(g_game.watched_slot, 3);
    number = atoi(plate(4));
    EXPECT_TRUE(number >= 40) << "a 250 robot: " << number;
    EXPECT_NE(strstr(g_sim.bikes[4]->spec.name, "250"), nullptr) << g_sim.bikes[4]->spec.name;
    EXPECT_NE(strchr(g_sim.bikes[4]->spec.name, '('), nullptr) << "a catalogue name: " << g_sim.bikes[4]->spec.name;
    EXPECT_STREQ(plate(5), "25");
    EXPECT_STREQ(g_sim.bikes[5]->spec.name, "yz125") << "robot 25 rides its own bike";
    for (int slot : {0, 6, 7, 8}) EXPECT_FALSE(g_sim.bikes[slot]) << slot;
}

TEST_F(ResetTest, EmptyLineupGetsOneRobotAndTimeTrialThePlayer) {
    // An all-zero lineup still yields one robot in slot 0, while a null lineup yields the player
    // alone in a time trial.
    ASSERT_EQ(reset({}), 1);
    EXPECT_EQ(riders(), 1);
    EXPECT_EQ(g_sim.control_kind[0], control_robot);
    ASSERT_EQ(race_reset(nullptr, false, false, 0, 3, 0), 1);
    EXPECT_EQ(riders(), 1);
    EXPECT_EQ(g_sim.control_kind[0], control_local);
    EXPECT_TRUE(g_race.time_trial);
    // In a time trial the tick starts at least 300 seconds in, at 128 ticks a second.
    EXPECT_GE(g_sim.tick, 300 * 128);
}

TEST_F(ResetTest, MoreRobotsThanTheTableWrapRoundIt) {
    // 100 robots is more than the table holds, so plates repeat with a period of robot_table_size.
    ASSERT_EQ(reset(std::vector<int>(100, lineup_robot)), 1);
    EXPECT_EQ(riders(), 100);
    std::set<std::string> first;
    for (int slot = 0; slot < robot_table_size; slot++) first.insert(plate(slot));
    EXPECT_EQ(first.size(), (size_t)robot_table_size) << "every robot once before any comes again";
    for (int slot = robot_table_size; slot < 100; slot++)
        EXPECT_STREQ(plate(slot), plate(slot - robot_table_size));
}

TEST_F(ResetTest, ShuffleIsAPermutationThatChangesWithTheSeed) {
    robot_roster a, b;
    random_seed(0);
    robot_roster_shuffle(&a);
    random_seed(1234);
    robot_roster_shuffle(&b);
    // A set of the right size whose least member is 0 and greatest is robot_table_size - 1 shows
    // the order is a permutation of 0 to robot_table_size - 1.
    std::set<int> seen(a.order, a.order + robot_table_size);
    EXPECT_EQ(seen.size(), (size_t)robot_table_size);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), robot_table_size - 1);
    EXPECT_NE(std::vector<int>(a.order, a.order + robot_table_size),
              std::vector<int>(b.order, b.order + robot_table_size));
}

TEST_F(ResetTest, RidersStandInRowsBehindTheSpotsFacingTheirHeading) {
    // With between 2 and 8 spots, nine robots overflow the first row, so slot spots + 1 stands in
    // the second row behind spot 1.
    ASSERT_EQ(reset(std::vector<int>(9, lineup_robot)), 1);
    int spots = g_gates.spot_count;
    ASSERT_GT(spots, 1);
    ASSERT_LT(spots, 9);
    // Slot `spots + 1` stands in row 1 behind spot 1: 10.625 ft behind it.
    const gate_spot& s = g_gates.spots[1];
    const dReal* p = dBodyGetPosition(g_sim.bikes[spots + 1]->bodies[bike_body_frame]);
    double h = s.heading;
    // Behind runs along (sin h, cos h) from the spot; the gate bar below sits along the opposite
    // direction.
    EXPECT_NEAR(p[0], s.position[0] + 10.625 * std::sin(h), 1e-3);
    EXPECT_NEAR(p[2], s.position[2] + 10.625 * std::cos(h), 1e-3);
    // The frame body starts above the ground, not in it.
    EXPECT_GT(p[1], terrain_height(&g_terrain, (float)p[0], (float)p[2]));
    // The gate bar stands 3 ft in front of its spot.
    const statue& bar = g_scenery.statues[s.gate_object];
    EXPECT_NEAR(bar.x, s.position[0] - 3 * std::sin(h), 1e-3);
    EXPECT_NEAR(bar.z, s.position[2] - 3 * std::cos(h), 1e-3);
}

TEST_F(ResetTest, GateDropsThirteenToFifteenSecondsAheadAndDiffersByRace) {
    std::set<int> drops;
    for (int start : {0, 777, 5000, 20000}) {
        // Whatever tick the previous race left, reset starts the new one at tick 0.
        g_sim.tick = start;
        ASSERT_EQ(reset({lineup_robot}), 1);
        EXPECT_EQ(g_sim.tick, 0);
        // 13 s at 128 ticks a second is tick 1664; 15 s is 1920, so the last allowed tick is 1919.
        EXPECT_GE(g_sim.gate_drop_tick, 1664);
        EXPECT_LE(g_sim.gate_drop_tick, 1919);
        drops.insert(g_sim.gate_drop_tick);
    }
    // At least two of the four resets drop the gate at different ticks.
    EXPECT_GT(drops.size(), 1u);
}

TEST_F(ResetTest, TrackIsLoadedOnlyWhenItChanges) {
    ASSERT_EQ(reset({lineup_robot}), 1);
    ASSERT_EQ(reset({lineup_robot, lineup_robot}), 1);
    // The second reset keeps the same track, so only one scan has happened.
    EXPECT_EQ(count("Scanning"), 1);
    // A requested reload makes the next reset scan the same track again.
    race_request_reload();
    ASSERT_EQ(reset({lineup_robot}), 1);
    EXPECT_EQ(count("Scanning"), 2);
    snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "testramp");
    ASSERT_EQ(reset({lineup_robot}), 1);
    EXPECT_EQ(count("Scanning"), 3);
    EXPECT_STREQ(g_track.folder, "testramp");

    // A track that cannot be loaded: no riders, nothing loaded.
    snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "nosuchtrack");
    EXPECT_EQ(reset({lineup_robot}), 0);
    EXPECT_EQ(riders(), 0);
    EXPECT_FALSE(g_track.loaded);
    EXPECT_FALSE(g_game.track_loaded);
}

TEST_F(ResetTest, WorkingSetRangeFollowsThePhysicalMemory) {
    const unsigned long long mib = 1 << 20;
    struct Case {
        unsigned long long physical, minimum, maximum;
        bool set;
    } cases[] = {
        {32 * mib, 0, 0, false},
        {64 * mib, 32 * mib, 32 * mib, true},
        {128 * mib, 96 * mib, 96 * mib, true},
        {4096 * mib, 1024 * mib, 2016 * mib, true},
    };
    for (const Case& c : cases) {
        unsigned long long lo = 0, hi = 0;
        EXPECT_EQ(working_set_range(c.physical, &lo, &hi), c.set) << c.physical;
        if (!c.set) continue;
        EXPECT_EQ(lo, c.minimum) << c.physical;
        EXPECT_EQ(hi, c.maximum) << c.physical;
    }
}

TEST_F(ResetTest, ResetCloseAndUnloadLeaveNoAllocationBehind) {
    // A first race and close take what is kept for the whole run (shared
    // names, the rigid-body library's own memory).
    ASSERT_EQ(reset({lineup_robot, lineup_robot, lineup_player}), 1);
    // 64 ticks of racing make the first race allocate what the run keeps, before tracking starts.
    for (int t = 0; t < 64; t++) game_tick();
    race_close();
    shape_cache_free();

    // The variable is set before mem_reset_for_tests, and the count is taken only after race_close
    // and shape_cache_free.
    setenv("DW_CHECK_ALLOC", "1", 1);
    mem_reset_for_tests();
    ASSERT_TRUE(physics_world_create());
    ASSERT_EQ(reset({lineup_robot, lineup_robot, lineup_player}), 1);
    for (int t = 0; t < 64; t++) game_tick();
    ASSERT_EQ(reset({lineup_robot}), 1);
    race_close();
    shape_cache_free();
    int left = mem_tracked_count();
    // Any allocation still held is reported before the environment is restored, so a failure lists
    // what was left.
    if (left) mem_report();
    unsetenv("DW_CHECK_ALLOC");
    mem_reset_for_tests();
    EXPECT_EQ(left, 0);
}

}  // namespace
