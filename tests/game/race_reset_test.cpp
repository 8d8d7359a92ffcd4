// The race reset on the generated test track: every lineup code, the robot
// table's shuffle and its wrap-round, the grid, the gate drop, the track
// loaded only when it changed, the working-set range, recording races and
// playing a demo's riders, and reset, close and unload leaving no
// allocation behind.
#include <cmath>
#include <set>
#include <unistd.h>

#include "base/log.h"
#include "base/mem.h"
#include "base/random.h"
#include "files/config.h"
#include "files/data.h"
#include "frame/frame.h"
#include "game/reset.h"
#include "frame/startup.h"
#include "ui/hud.h"
#include "race/gates.h"
#include "race/rules.h"
#include "replay/demo.h"
#include "replay/playback.h"
#include "robot/lines.h"
#include "robot/robot.h"
#include "robot/roster.h"
#include "base/units.h"
#include "sim/bike.h"
#include "sim/contact.h"
#include "sim/objects.h"
#include "sim/shape.h"
#include "sim/state.h"
#include "sim/world.h"
#include "support/generated_data.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

std::vector<std::string> s_steps;

struct ResetTest : ::testing::Test {
    std::string home;
    game_settings saved;
    void SetUp() override {
        ASSERT_TRUE(use_generated_data("dwreset", &home));
        game_reset_for_tests();
        client_game_hooks_install();
        config_defaults();
        saved = g_settings;
        snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "testflat");
        ASSERT_TRUE(physics_world_create());
        s_steps.clear();
        g_loading_hooks.show = [](const char* text) { s_steps.push_back(text); };
    }
    void TearDown() override {
        g_loading_hooks.show = nullptr;
        race_close();
        shape_cache_free();
        g_settings = saved;
        game_reset_for_tests();
        release_generated_data();
    }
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
    ASSERT_EQ(reset(lineup), 1);
    EXPECT_EQ(riders(), 5);
    EXPECT_EQ(g_sim.control_kind[1], control_robot);
    int number = atoi(plate(2));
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
    ASSERT_EQ(reset({}), 1);
    EXPECT_EQ(riders(), 1);
    EXPECT_EQ(g_sim.control_kind[0], control_robot);
    ASSERT_EQ(race_reset(nullptr, false, false, 0, 3, 0), 1);
    EXPECT_EQ(riders(), 1);
    EXPECT_EQ(g_sim.control_kind[0], control_local);
    EXPECT_TRUE(g_race.time_trial);
    EXPECT_GE(g_sim.tick, 300 * 128);
}

TEST_F(ResetTest, MoreRobotsThanTheTableWrapRoundIt) {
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
    random_seed(random_race, 0);
    robot_roster_shuffle(&a);
    random_seed(random_race, 1234);
    robot_roster_shuffle(&b);
    std::set<int> seen(a.order, a.order + robot_table_size);
    EXPECT_EQ(seen.size(), (size_t)robot_table_size);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), robot_table_size - 1);
    EXPECT_NE(std::vector<int>(a.order, a.order + robot_table_size),
              std::vector<int>(b.order, b.order + robot_table_size));
}

TEST_F(ResetTest, RidersStandInRowsBehindTheSpotsFacingTheirHeading) {
    ASSERT_EQ(reset(std::vector<int>(9, lineup_robot)), 1);
    int spots = g_gates.spot_count;
    ASSERT_GT(spots, 1);
    ASSERT_LT(spots, 9);
    // Slot `spots + 1` stands in row 1 behind spot 1: 10.625 ft behind it.
    const gate_spot& s = g_gates.spots[1];
    const dReal* p = dBodyGetPosition(g_sim.bikes[spots + 1]->bodies[bike_body_frame]);
    double h = s.heading;
    EXPECT_NEAR(p[0], s.position[0] + 10.625 * std::sin(h), 1e-3);
    EXPECT_NEAR(p[2], s.position[2] + 10.625 * std::cos(h), 1e-3);
    EXPECT_GT(p[1], terrain_height(&g_terrain, (float)p[0], (float)p[2]));
    // The gate bar stands 3 ft in front of its spot.
    const statue& bar = g_scenery.statues[s.gate_object];
    EXPECT_NEAR(bar.x, s.position[0] - 3 * std::sin(h), 1e-3);
    EXPECT_NEAR(bar.z, s.position[2] - 3 * std::cos(h), 1e-3);
}

// One seating for every rider: up out of the ground and the track's
// objects, then down until the tyres just touch. On the grid a rider rests
// on its tyres (a 1/256 ft lift clears them); put where a solid object
// stands it rests on the object, clear of it, above the ground.
TEST_F(ResetTest, RidersAreSeatedOnTheirTyresOrOnTheObjectUnderThem) {
    snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "rabbithill");
    ASSERT_EQ(reset(std::vector<int>(4, lineup_robot)), 1);
    const double lift[3] = {0, 1.0 / 256, 0}, drop[3] = {0, -1.0 / 256, 0};
    for (int slot = 0; slot < 4; slot++) {
        bike_state* b = g_sim.bikes[slot];
        EXPECT_TRUE(contact_bike_touches_ground(b, &g_terrain)) << slot;
        bike_translate(b, lift);
        EXPECT_FALSE(contact_bike_touches_ground(b, &g_terrain)) << slot << ": lowered until the tyres touch";
        bike_translate(b, drop);
        EXPECT_FALSE(objects_touch_bike(b, g_scenery.first_file_statue)) << slot;
    }
    int solid = -1;
    for (int i = g_scenery.first_file_statue; i < g_scenery.statue_count && solid < 0; i++)
        if (g_scenery.statues[i].shape) solid = i;
    ASSERT_GE(solid, 0) << "rabbithill has solid statues";
    const statue& s = g_scenery.statues[solid];
    ASSERT_TRUE(race_place_rider(0, s.x, s.z, 0));
    bike_state* b = g_sim.bikes[0];
    EXPECT_FALSE(objects_touch_bike(b, g_scenery.first_file_statue));
    EXPECT_FALSE(contact_bike_touches_ground(b, &g_terrain)) << "it rests on the object";
    bike_translate(b, drop);
    EXPECT_TRUE(objects_touch_bike(b, g_scenery.first_file_statue)) << "just above it";
}

// What the tools ask of the reset: a seed of their own (the same race from
// any tick counter), one bike for everyone, riders side by side from a
// point, the gate open from the start, and every robot on the test driver
// even where the track has lines.
TEST_F(ResetTest, SetupOptionsSeedBikeSpotGateAndDriver) {
    snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "rabbithill");
    int lineup[max_riders] = {lineup_robot, lineup_robot, lineup_robot};
    race_setup o;
    race_setup_defaults(&o);
    o.lineup = lineup;
    o.laps = 1;
    o.skill = 2;
    o.seeded = true;
    o.seed = 99;
    o.bike = "yz125";
    o.at = true;
    o.x = 700;
    o.z = 650;
    o.heading = pi / 2;  // facing -x: the right is -z
    o.gate_open = true;
    o.drive = race_drive_test_driver;
    std::vector<std::string> first;
    int first_drop = 0;
    for (int start : {0, 4321}) {
        g_sim.tick = start;
        ASSERT_EQ(race_reset_with(&o), 1);
        std::vector<std::string> plates = {plate(0), plate(1), plate(2)};
        if (start == 0) {
            first = plates;
            first_drop = g_sim.gate_drop_tick;
        }
        EXPECT_EQ(plates, first) << "the same robots whatever the tick counter";
        EXPECT_EQ(g_sim.gate_drop_tick, first_drop);
    }
    EXPECT_LT(g_sim.gate_drop_tick + race_gate_fall_window, 0) << "the gate is done with";
    for (int i = 0; i < g_gates.spot_count; i++) EXPECT_EQ(g_gates.spots[i].gate_angle, 0) << i;
    for (int slot = 0; slot < 3; slot++) {
        SCOPED_TRACE(slot);
        const bike_state* b = g_sim.bikes[slot];
        EXPECT_STREQ(b->spec.name, "yz125");
        EXPECT_EQ(g_robots[slot].personality, personality_none) << "the test driver, not the lines";
        const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
        EXPECT_NEAR(p[0], 700, 1e-9);
        EXPECT_NEAR(p[2], 650 - 4.0 * slot, 1e-9);
    }
    if (g_lines.loaded) {
        // The game's own drive puts them on the lines.
        o.drive = race_drive_game;
        ASSERT_EQ(race_reset_with(&o), 1);
        EXPECT_GT(g_robots[0].personality, personality_none);
    }
}

// Learning carries the line library from race to race: asked to keep it, a
// reset on the same track and skill leaves what was learnt in memory; the
// game's own reset reads the file again.
TEST_F(ResetTest, KeptLinesStayFromRaceToRace) {
    snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "rabbithill");
    int lineup[max_riders] = {lineup_robot};
    race_setup o;
    race_setup_defaults(&o);
    o.lineup = lineup;
    o.laps = 1;
    o.skill = 2;
    ASSERT_EQ(race_reset_with(&o), 1);
    ASSERT_TRUE(g_lines.slots);
    library_clear();
    o.keep_lines = true;
    ASSERT_EQ(race_reset_with(&o), 1);
    int kept = 0;
    for (int r = 0; r < g_lines.rows; r++) kept += lines_used_in_row(r);
    EXPECT_EQ(kept, 0) << "the emptied library stayed";
    o.keep_lines = false;
    ASSERT_EQ(race_reset_with(&o), 1);
    if (!g_lines.loaded) GTEST_SKIP() << "this build learnt no lines";
    int read = 0;
    for (int r = 0; r < g_lines.rows; r++) read += lines_used_in_row(r);
    EXPECT_GT(read, 0) << "read from the file again";
}

TEST_F(ResetTest, GateDropsThirteenToFifteenSecondsAheadAndDiffersByRace) {
    std::set<int> drops;
    for (int start : {0, 777, 5000, 20000}) {
        g_sim.tick = start;
        ASSERT_EQ(reset({lineup_robot}), 1);
        EXPECT_EQ(g_sim.tick, 0);
        EXPECT_GE(g_sim.gate_drop_tick, 1664);
        EXPECT_LE(g_sim.gate_drop_tick, 1919);
        drops.insert(g_sim.gate_drop_tick);
    }
    EXPECT_GT(drops.size(), 1u);
}

TEST_F(ResetTest, TrackIsLoadedOnlyWhenItChanges) {
    ASSERT_EQ(reset({lineup_robot}), 1);
    ASSERT_EQ(reset({lineup_robot, lineup_robot}), 1);
    EXPECT_EQ(count("Scanning"), 1);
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

// The robots drive on the track's lines of the race's skill when it has
// them; on a track without lines every robot slot is left to the autopilot.
TEST_F(ResetTest, RobotsTakeTheLinesOfTheSkillOrLeaveTheirSlotsToTheAutopilot) {
    snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "rabbithill");
    int lineup[max_riders] = {lineup_robot, lineup_player, lineup_robot_number + 85};
    ASSERT_EQ(race_reset(lineup, false, false, 0, 3, 2), 1);
    if (!g_lines.loaded) GTEST_SKIP() << "this build learnt no lines";
    EXPECT_NE(strstr(g_lines.track, "lines_expert"), nullptr) << g_lines.track;
    EXPECT_GT(g_robots[0].personality, personality_none);
    EXPECT_EQ(g_robots[1].personality, personality_none) << "the player's slot";
    EXPECT_EQ(g_robots[2].personality, personality_harrier) << "robot 85's own personality";
    std::vector<std::string> wanted = {"Remembering lines", "Cleaning up", "Analyzing lines", "Loading bikes"};
    size_t at = 0;
    for (const auto& step : s_steps)
        if (at < wanted.size() && step == wanted[at]) at++;
    EXPECT_EQ(at, wanted.size()) << "the lines are put away before the riders go and read before they come";

    g_settings.practice = true;
    ASSERT_EQ(race_reset(lineup, false, false, 0, 3, 2), 1);
    EXPECT_EQ(g_robots[2].personality, personality_tester);
    g_settings.practice = false;

    snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "testflat");
    ASSERT_EQ(race_reset(lineup, false, false, 0, 3, 2), 1);
    EXPECT_FALSE(g_lines.loaded);
    for (int slot = 0; slot < max_riders; slot++) EXPECT_EQ(g_robots[slot].personality, personality_none) << slot;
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

// The header of a demo file; rider_count -1 when it cannot be opened.
demo_header demo_at(const char* path) {
    demo_file d;
    char error[256];
    demo_header h = {};
    h.rider_count = -1;
    if (demo_open(&d, path, error, sizeof error)) h = d.header;
    demo_close(&d);
    return h;
}

// The home folder is shared by the tests: each starts without recordings.
void forget_demos() {
    const char* names[] = {demo_default_file, "@demos/default00.dwdemo", "@demos/default01.dwdemo"};
    for (const char* name : names) {
        char path[1024];
        if (data_write_path(name + 1, path, sizeof path)) unlink(path);  // without the "@"
    }
}

TEST_F(ResetTest, RecordedRaceNamesItsRidersAndMovesTheLastOneOn) {
    forget_demos();
    g_config.demo_backups = 2;
    int lineup[max_riders] = {lineup_robot, lineup_player};
    ASSERT_EQ(race_reset(lineup, false, true, 0, 3, 0), 1);
    ASSERT_NE(g_recording.s, nullptr);
    std::string first[2] = {plate(0), plate(1)};
    std::string first_bike = g_sim.bikes[0]->spec.name;
    for (int t = 0; t < 40; t++) game_tick();

    // The next race closes this recording and keeps it as the newest backup.
    lineup[2] = lineup_robot;
    ASSERT_EQ(race_reset(lineup, false, true, 0, 3, 0), 1);
    race_close();
    EXPECT_EQ(g_recording.s, nullptr);

    demo_header old = demo_at("@demos/default00.dwdemo");
    ASSERT_EQ(old.rider_count, 2);
    EXPECT_EQ(old.riders[0].number, first[0]);
    EXPECT_EQ(old.riders[0].bike, first_bike);
    EXPECT_STREQ(old.riders[0].name, "Roborider");
    EXPECT_EQ(old.riders[1].number, first[1]);
    EXPECT_STREQ(old.riders[1].name, g_setup.name.text ? g_setup.name.text : "");
    EXPECT_STREQ(old.track, "testflat");
    EXPECT_EQ(old.laps, 3);

    demo_header last = demo_at(demo_default_file);
    EXPECT_EQ(last.rider_count, 3);
    EXPECT_EQ(demo_at("@demos/default01.dwdemo").rider_count, -1);
}

TEST_F(ResetTest, WithoutBackupsOrRecordSettingNothingIsKept) {
    forget_demos();
    g_config.demo_backups = 0;
    ASSERT_EQ(reset({lineup_robot}), 1);
    EXPECT_EQ(g_recording.s, nullptr) << "the record setting is off";
    int lineup[max_riders] = {lineup_robot};
    ASSERT_EQ(race_reset(lineup, false, true, 0, 3, 0), 1);
    ASSERT_EQ(race_reset(lineup, false, true, 0, 3, 0), 1);
    race_close();
    EXPECT_EQ(demo_at(demo_default_file).rider_count, 1);
    EXPECT_EQ(demo_at("@demos/default00.dwdemo").rider_count, -1);
}

TEST_F(ResetTest, DemoFromTheCommandLineGivesTheRidersTheirSlots) {
    forget_demos();
    int lineup[max_riders] = {lineup_robot, lineup_robot_number + 25, lineup_robot};
    ASSERT_EQ(race_reset(lineup, false, true, 0, 2, 0), 1);
    std::string plates[3] = {plate(0), plate(1), plate(2)};
    for (int t = 0; t < 40; t++) game_tick();
    int gate_drop = g_sim.gate_drop_tick;
    // A reset without recording closes the file.
    ASSERT_EQ(reset({lineup_player}), 1);
    ASSERT_EQ(g_recording.s, nullptr);

    char error[256];
    ASSERT_TRUE(playback_open(&g_playback, demo_default_file, error, sizeof error)) << error;
    int empty[max_riders] = {};
    ASSERT_EQ(race_reset(empty, true, true, 0, 5, 0), 1);
    EXPECT_EQ(riders(), 3) << "no robot is added to the demo's riders";
    for (int slot = 0; slot < 3; slot++) {
        EXPECT_EQ(plate(slot), plates[slot]);
        EXPECT_EQ(g_sim.control_kind[slot], control_replayed);
        EXPECT_EQ(g_playback.slot_of[slot], slot);
    }
    EXPECT_EQ(g_playback.slot_of[3], (int)no_slot);
    EXPECT_EQ(g_race_length.extra_laps, 2) << "the demo's laps";
    EXPECT_EQ(g_sim.gate_drop_tick, gate_drop);
    EXPECT_EQ(g_recording.s, nullptr) << "a demo being played is never recorded over";
    EXPECT_TRUE(playback_is_open(&g_playback));

    for (int t = 0; t < 8; t++) game_tick();

    // Any other race ends the playback.
    ASSERT_EQ(reset({lineup_robot}), 1);
    EXPECT_FALSE(playback_is_open(&g_playback));
    EXPECT_EQ(g_sim.control_kind[0], control_robot);
}

TEST_F(ResetTest, ResetCloseAndUnloadLeaveNoAllocationBehind) {
    // A first race and close take what is kept for the whole run (shared
    // names, the rigid-body library's own memory).
    ASSERT_EQ(reset({lineup_robot, lineup_robot, lineup_player}), 1);
    for (int t = 0; t < 64; t++) game_tick();
    race_close();
    shape_cache_free();

    setenv("DW_CHECK_ALLOC", "1", 1);
    mem_reset_for_tests();
    ASSERT_TRUE(physics_world_create());
    ASSERT_EQ(reset({lineup_robot, lineup_robot, lineup_player}), 1);
    for (int t = 0; t < 64; t++) game_tick();
    ASSERT_EQ(reset({lineup_robot}), 1);
    race_close();
    shape_cache_free();
    int left = mem_tracked_count();
    if (left) mem_report();
    unsetenv("DW_CHECK_ALLOC");
    mem_reset_for_tests();
    EXPECT_EQ(left, 0);
}

}  // namespace

// Started with a track named, the game opens on the race of the configured
// gates with the player on the grid and no menu in the way; a demo named on
// the command line brings its own riders instead; with neither, the main
// menu is open over a robot riding alone.
TEST_F(ResetTest, FirstRaceIsTheConfiguredGatesWithThePlayerReadyToRide) {
    g_game.menu = 0;
    startup_first_lineup(false);
    EXPECT_EQ(g_game.menu, -1);
    ASSERT_EQ(race_reset_configured(false), 1);
    EXPECT_EQ(riders(), 6);
    EXPECT_EQ(g_sim.control_kind[19], control_local);
    EXPECT_EQ(g_game.watched_slot, 19);
    for (int slot : {17, 18, 20, 21, 22}) EXPECT_EQ(g_sim.control_kind[slot], control_robot) << slot;

    // A demo from the command line brings its own riders; one that could
    // not be opened leaves the configured gates.
    char error[256];
    ASSERT_TRUE(playback_open(&g_playback, "@demos/rabbithill_race.dwdemo", error, sizeof error)) << error;
    startup_first_lineup(false);
    for (int slot = 0; slot < max_riders; slot++) EXPECT_EQ(g_race.lineup[slot], lineup_empty) << slot;
    playback_close(&g_playback);
    snprintf(g_startup.file_argument, sizeof g_startup.file_argument, "nosuch.dwdemo");
    startup_first_lineup(false);
    g_startup.file_argument[0] = 0;
    EXPECT_EQ(g_race.lineup[19], lineup_player);

    startup_first_lineup(true);
    EXPECT_EQ(g_game.menu, 0);
    ASSERT_EQ(race_reset_configured(false), 1);
    EXPECT_EQ(riders(), 1);
    EXPECT_EQ(g_sim.control_kind[0], control_robot);
    EXPECT_EQ(g_game.watched_slot, 0);
}

// The suspension graph samples the watched rider once a tick, only while it
// is shown.
TEST_F(ResetTest, SuspensionGraphSamplesTheWatchedRiderEachTickWhileShown) {
    ASSERT_EQ(reset({lineup_robot}), 1);
    g_hud_graph.write = 0;
    g_hud_graph_on = false;
    for (int t = 0; t < 5; t++) game_tick();
    EXPECT_EQ(g_hud_graph.write, 0);
    g_hud_graph_on = true;
    for (int t = 0; t < 200; t++) game_tick();
    g_hud_graph_on = false;
    EXPECT_EQ(g_hud_graph.write, 200);
    bool moved = false;
    for (int k = 0; k < 200; k++) {
        ASSERT_TRUE(std::isfinite(g_hud_graph.fork[0][k]) && std::isfinite(g_hud_graph.fork[1][k])) << k;
        EXPECT_GE(g_hud_graph.shock[0][k], 0);
        EXPECT_LE(g_hud_graph.shock[0][k], 1);
        moved |= g_hud_graph.fork[0][k] != g_hud_graph.fork[0][0];
    }
    EXPECT_TRUE(moved) << "the fork settles as the bike stands on the grid";
}
