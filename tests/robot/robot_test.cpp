// Robot riders: the personalities and the robot table, and robots on
// rabbithill through the game tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/random.h"
#include "base/units.h"
#include "dwtool/commands.h"
#include "dwtool/race.h"
#include "files/config.h"
#include "game/reset.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "robot/lines.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/ride_fixture.h"
#include "sim/state.h"
#include "support/run_command.h"
#include "support/temp_path.h"

namespace {

TEST(RobotTable, EightyNumberedEntriesWithTheirSkins) {
    std::set<std::string> numbers;
    char name[128];
    for (int i = 0; i < robot_table_size; i++) {
        const robot_entry& e = robot_table[i];
        numbers.insert(e.number);
        EXPECT_EQ(atoi(e.number), robot_first_number + i);
        EXPECT_GT(robot_personality_find(e.personality), 0) << e.number;
    }
    EXPECT_EQ(numbers.size(), 80u);
    ASSERT_TRUE(robot_skin_name(&robot_table[23 - 20], 2, name, sizeof name));
    EXPECT_STREQ(name, "@kx125-alt1.png");
    ASSERT_TRUE(robot_skin_name(&robot_table[23 - 20], 3, name, sizeof name));
    EXPECT_STREQ(name, "@wheels-alt1.png");
    EXPECT_FALSE(robot_skin_name(&robot_table[23 - 20], 1, name, sizeof name));
    EXPECT_STREQ(robot_table[59 - 20].bike, "yz250f_se(2006)");
    ASSERT_TRUE(robot_skin_name(&robot_table[81 - 20], 2, name, sizeof name));
    EXPECT_STREQ(name, "@crf250-alt2.png");
    ASSERT_TRUE(robot_skin_name(&robot_table[85 - 20], 0, name, sizeof name));
    EXPECT_STREQ(name, "@rider_body-alt1.png");
    EXPECT_STREQ(robot_table[99 - 20].personality, "harrier");
}

TEST(RobotTable, LineupsTakeEntriesByKindAndWrapRound) {
    random_seed(random_race, 7);
    robot_roster roster;
    robot_roster_shuffle(&roster);
    std::set<int> seen(roster.order, roster.order + robot_table_size);
    EXPECT_EQ(seen.size(), 80u);
    // More two-strokes than the table has (20) come round again.
    std::set<int> taken;
    for (int k = 0; k < 25; k++) {
        int e = robot_roster_pick(&roster, "125");
        ASSERT_GE(e, 0);
        EXPECT_NE(strstr(robot_table[e].bike, "125"), nullptr);
        taken.insert(e);
    }
    EXPECT_EQ(taken.size(), 20u);
    EXPECT_EQ(robot_by_number(42), 42 - 20);
    EXPECT_EQ(robot_by_number(100), -1);
    EXPECT_EQ(robot_by_number(19), -1);
}

TEST(RobotTable, UnknownPersonalityTakesKestrel) {
    robot_assign(3, "albatross");
    EXPECT_EQ(g_robots[3].personality, personality_kestrel);
    robot_assign(3, "tester");
    EXPECT_EQ(g_robots[3].personality, personality_tester);
    robot_assign(3, nullptr);
    EXPECT_EQ(g_robots[3].personality, personality_kestrel);
    g_robots[3].personality = personality_none;
}

struct RobotRace : ride_test::RideTest {
    void TearDown() override {
        headless_race_end();
        library_free(false);
        RideTest::TearDown();
    }
    bool begin(int riders, int laps, int skill, int first_gate = 1, const char* track = "rabbithill") {
        headless_race_options o;
        headless_race_options_defaults(&o);
        o.riders = riders;
        o.first_gate = first_gate;
        o.laps = laps;
        o.robots = true;
        o.skill = skill;
        options = o;
        char error[512];
        bool ok = headless_race_begin(track, &o, error, sizeof error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    headless_race_options options;
};

// Races on the learnt lines run minutes of simulated riding: many times too
// slow under the sanitizers, whose build learns no lines.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_RACES_ON_LEARNT_LINES() GTEST_SKIP() << "races on learnt lines are not run under the sanitizers"
#else
#define SKIP_RACES_ON_LEARNT_LINES() (void)0
#endif

TEST_F(RobotRace, WithoutLinesRobotsWaitAtTheGateBrakedWithAFootDown) {
    // An empty library: nothing to ride. (A race without a lines file hands
    // its robots to the autopilot: these are robots on lines all the same.)
    ASSERT_TRUE(begin(2, 1, skill_novice));
    library_clear();
    for (int slot = 0; slot < 2; slot++) {
        if (g_robots[slot].personality == personality_none) robot_assign(slot, "kestrel");
        robot_reset(slot);
    }
    const dReal* start = dBodyGetPosition(g_sim.bikes[0]->bodies[bike_body_frame]);
    double x = start[0], z = start[2];
    while (g_sim.tick < 20 * ticks_per_second) headless_race_tick();
    const bike_state* b = g_sim.bikes[0];
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    EXPECT_LT(std::hypot(p[0] - x, p[2] - z), 2.0);
    EXPECT_GT(b->controls.front_brake, 0.9);
    EXPECT_GT(b->controls.dab, 0.9);
    EXPECT_EQ(b->race.progress, 0);
}

}  // namespace

namespace {

// Robots on the lines the build learnt for rabbithill.
TEST_F(RobotRace, ARobotRidesLapsFromTheGateOnItsOwn) {
    SKIP_RACES_ON_LEARNT_LINES();
    ASSERT_TRUE(begin(1, 2, skill_expert));
    ASSERT_TRUE(g_lines.loaded) << "the generated lines file is missing";
    EXPECT_EQ(g_robots[0].personality != personality_none, true);
    // It waits at the gate until the drop...
    bike_state* b = g_sim.bikes[0];
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    double x = p[0], z = p[2];
    while (g_sim.tick < g_sim.gate_drop_tick) headless_race_tick();
    EXPECT_LT(std::hypot(p[0] - x, p[2] - z), 1.0);
    // ...then rides both laps without help.
    int limit = headless_race_tick_limit(&options);
    while (!headless_race_done() && g_sim.tick < limit) headless_race_tick();
    ASSERT_TRUE(b->race.finished) << "progress " << b->race.progress;
    EXPECT_EQ(lap_of(b), 2);
    double lap = lap_time(b, 2);
    EXPECT_GT(lap, 90.0);
    EXPECT_LT(lap, 300.0);
    // Its runs on the lines it picked were counted as tests or fails.
    int tests = 0, fails = 0;
    for (int r = 0; r < g_lines.rows; r++)
        for (int i = 0; i < lines_per_row; i++) {
            tests += lines_row(r)[i].tests;
            fails += lines_row(r)[i].fails;
        }
    EXPECT_TRUE(g_lines.changed);
    EXPECT_GT(tests + fails, 0);
}

TEST_F(RobotRace, TwentyRobotsRaceTwoLapsAndNearlyAllFinish) {
    SKIP_RACES_ON_LEARNT_LINES();
    ASSERT_TRUE(begin(20, 2, skill_expert));
    int limit = headless_race_tick_limit(&options);
    while (!headless_race_done() && g_sim.tick < limit) headless_race_tick();
    // Classified: took the flag, on the leader's lap or a lap down.
    int finished = 0, on_lead_lap = 0;
    for (int slot = 0; slot < 20; slot++) {
        finished += race_finished(slot);
        on_lead_lap += race_finished(slot) && lap_of(g_sim.bikes[slot]) == 2;
    }
    EXPECT_GE(finished, 18);
    EXPECT_GE(on_lead_lap, 15);
}

// The game's first race puts its riders on the gates of the default line-up
// (a block of gates in the middle). A robot takes the start line that
// begins nearest to its gate: lines learnt from other gates would draw the
// whole block across each other's paths after the drop.
TEST_F(RobotRace, RobotsOnTheDefaultLineupRideAwayWithoutPilingIntoEachOther) {
    SKIP_RACES_ON_LEARNT_LINES();
    config_defaults();
    int first = -1, last = -1;
    for (int i = 0; i < lineup_slots; i++) {
        if (g_config.slots[i].index == lineup_empty) continue;
        if (first < 0) first = i;
        last = i;
    }
    ASSERT_GE(first, 0);
    int riders = last - first + 1;
    ASSERT_TRUE(begin(riders, 1, skill_expert, first + 1));
    ASSERT_TRUE(g_lines.loaded) << "the generated lines file is missing";
    double start[max_riders][2];
    ASSERT_EQ(ride_riders(), riders);
    for (int n = 0; n < riders; n++) {
        const dReal* p = dBodyGetPosition(ride_bike(n)->bodies[bike_body_frame]);
        start[n][0] = p[0], start[n][1] = p[2];
    }
    collide_counters_clear();
    while (g_sim.tick < g_sim.gate_drop_tick + 10 * ticks_per_second) headless_race_tick();
    // Hundreds of sphere pushes at most as the field sorts itself out, where
    // riders converging on a few start lines push each other thousands of
    // times; and every one of them is away up the track.
    EXPECT_LT(g_collide_counters.forces, 1500);
    for (int n = 0; n < riders; n++) {
        const bike_state* b = ride_bike(n);
        const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
        EXPECT_GT(std::hypot(p[0] - start[n][0], p[2] - start[n][1]), 100.0) << "slot " << ride_slot(n);
        EXPECT_EQ(b->crash_timer, 0) << "slot " << ride_slot(n);
    }
}

TEST_F(RobotRace, NovicesRideSlowerThanExperts) {
    SKIP_RACES_ON_LEARNT_LINES();
    double best[skill_count] = {};
    for (int skill : {skill_novice, skill_expert}) {
        ASSERT_TRUE(begin(3, 2, skill));
        int limit = headless_race_tick_limit(&options);
        while (!headless_race_done() && g_sim.tick < limit) headless_race_tick();
        // The best second lap of the three (a flying lap).
        double t = 1e9;
        for (int slot = 0; slot < 3; slot++)
            if (lap_of(g_sim.bikes[slot]) == 2) t = std::min(t, lap_time(g_sim.bikes[slot], 2));
        best[skill] = t;
        headless_race_end();
        library_free(false);
    }
    ASSERT_LT(best[skill_expert], 1e9);
    // The novices' lines are ridden at 70 % of the pace, but a lap is more
    // than its pace (the gate, the crush, the falls): a few per cent a lap.
    EXPECT_GT(best[skill_novice], best[skill_expert] * 1.03)
        << "novice " << best[skill_novice] << " s, expert " << best[skill_expert] << " s";
}

TEST_F(RobotRace, TheGeneratedLinesFilesFitTheTrack) {
    SKIP_RACES_ON_LEARNT_LINES();
    ASSERT_TRUE(begin(1, 1, skill_expert));
    for (int skill = 0; skill < skill_count; skill++) {
        SCOPED_TRACE(skill_name(skill));
        char name[256];
        ASSERT_TRUE(lines_file_name("rabbithill", skill, name, sizeof name));
        ASSERT_TRUE(library_read(name));
        int used_rows = 0;
        for (int r = 0; r < g_lines.rows; r++) used_rows += lines_used_in_row(r) > 0;
        EXPECT_EQ(used_rows, g_lines.rows);
    }
}

// A track of one's own, made the way the README tells a player: a new flat
// field from the tool, checkpoints round a loop listed as the editor lists
// them (the lap line last), lines learnt for two laps. The segment into the lap line on the second lap lives
// in a row of its own (the normal lap's last), which the race that learns
// ends on: the robots of a two-lap race must find lines there too and take
// the flag.
TEST_F(RobotRace, RobotsTakeTheFlagOfATwoLapRaceOnANewTrackLearntForTwoLaps) {
    SKIP_RACES_ON_LEARNT_LINES();
    auto quiet = [](int (*command)(int, char**), std::vector<std::string> args) {
        command_result r = run_command_captured(command, std::move(args));
        EXPECT_EQ(r.code, 0) << r.err;
        return r.code == 0;
    };
    std::string folder = home + "/Dirtwake/ownloop";
    remove_test_temp(folder);  // from a run before in this process
    ASSERT_TRUE(quiet(cmd_track, {"track", "new", "ownloop", "--size", "512"}));
    // The gate stands at z = 409.6 facing -z, the lap line 40 ft ahead of it.
    // A stadium of about 600 ft: down beside the gate, round to the right,
    // back up, and round again onto the lap line beside the gate.
    std::string gates_file = folder + "/timing_gates";
    auto gates = std::make_unique<timing_gates>();
    timing_gates* g = gates.get();
    ASSERT_TRUE(gates_read(g, gates_file.c_str()));
    ASSERT_EQ(g->checkpoint_count, 1);
    g->checkpoints[0].point[0] = 272;
    const float loop[][4] = {
        {285, 300, 0, -1}, {295, 220, 0.5f, -1}, {335, 200, 1, 0}, {375, 220, 0.5f, 1},
        {385, 300, 0, 1},  {385, 400, 0, 1},     {335, 450, -1, 0}, {290, 425, -0.5f, -1},
    };
    g->first_count = g->normal_count = 0;
    for (const auto& c : loop) {
        checkpoint& k = g->checkpoints[g->checkpoint_count];
        k = checkpoint{{c[0], 0, c[1]}, {c[2], 0, c[3]}, 30};
        g->first_lap[g->first_count++] = g->normal_lap[g->normal_count++] = g->checkpoint_count++;
    }
    g->first_lap[g->first_count++] = g->normal_lap[g->normal_count++] = 0;
    ASSERT_TRUE(gates_write(g, gates_file.c_str()));

    ASSERT_TRUE(quiet(cmd_learn, {"learn", "ownloop", "--skill", "expert", "--laps", "2", "--riders", "2"}));
    ASSERT_TRUE(begin(2, 2, skill_expert, 1, "ownloop"));
    ASSERT_TRUE(g_lines.loaded);
    ASSERT_EQ(g_lines.rows, 18);
    // Bounded well short of the tick limit: a stalled robot stands still.
    while (!headless_race_done() && g_sim.tick < g_sim.gate_drop_tick + 150 * ticks_per_second) headless_race_tick();
    for (int slot = 0; slot < 2; slot++) {
        const bike_state* b = g_sim.bikes[slot];
        EXPECT_TRUE(b->race.finished) << "slot " << slot << " stopped at sequence position " << b->race.progress;
        EXPECT_EQ(lap_of(b), 2) << "slot " << slot;
        EXPECT_GT(lap_time(b, 2), 10.0) << "slot " << slot;
    }
}

}  // namespace
