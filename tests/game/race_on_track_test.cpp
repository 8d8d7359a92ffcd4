// The race a player meets on rabbithill, built by the game's own reset and
// run by its tick: the starting gate holds a rider who opens the throttle
// before the drop and falls at the drop, the wall round the field stops a
// bike ridden flat out at it from any side, a one-lap race's results carry
// real times, and the robots get away from the gate, whether the few of the
// default line-up or two full rows of them, and one held fast is lifted back
// onto its path and races on.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/units.h"
#include "files/config.h"
#include "frame/frame.h"
#include "frame/startup.h"
#include "game/game.h"
#include "game/reset.h"
#include "gen/course.h"
#include "gen/looks.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "robot/lines.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/shape.h"
#include "sim/state.h"
#include "sim/world.h"
#include "support/generated_data.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "ui/hud.h"

namespace {

struct RaceOnTrack : ::testing::Test {
    std::string home;
    void SetUp() override {
        ASSERT_TRUE(use_generated_data("dwontrack", &home));
        game_reset_for_tests();
        client_game_hooks_install();
        config_defaults();
        snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "rabbithill");
        ASSERT_TRUE(physics_world_create());
    }
    void TearDown() override {
        race_close();
        shape_cache_free();
        game_reset_for_tests();
        release_generated_data();
    }
    // A race of the lineup's codes in slots 0 up, `laps` laps, expert lines.
    static bool reset(const std::vector<int>& codes, int laps) {
        int lineup[max_riders] = {};
        for (size_t i = 0; i < codes.size(); i++) lineup[i] = codes[i];
        return race_reset(lineup, false, false, 0, laps, skill_expert) == 1;
    }
    // One game tick with the player in slot 0 holding `controls`.
    static void tick(const float* controls) {
        bike_apply_controls(g_sim.bikes[0], controls);
        game_tick();
    }
    static const dReal* at(int slot, int body = bike_body_frame) {
        return dBodyGetPosition(g_sim.bikes[slot]->bodies[body]);
    }
};

TEST_F(RaceOnTrack, ARiderOnTheThrottleWaitsBehindTheGateUntilItDrops) {
    ASSERT_TRUE(reset({lineup_player}, 1));
    const gate_spot& spot = g_gates.spots[0];
    const statue& bar = g_scenery.statues[spot.gate_object];
    // Along the rider's way from the gate line (its forward is -z of the bar).
    auto ahead = [&](const dReal* p) {
        return -((p[0] - bar.x) * std::sin(spot.heading) + (p[2] - bar.z) * std::cos(spot.heading));
    };
    double start = ahead(at(0));
    float throttle[control_values] = {};
    throttle[control_throttle] = 1;
    double furthest = -1e9;
    while (g_sim.tick < g_sim.gate_drop_tick) {
        tick(throttle);
        furthest = std::fmax(furthest, ahead(at(0, bike_body_front_wheel)));
        ASSERT_EQ(spot.gate_angle, 1.0f) << "tick " << g_sim.tick;
    }
    // The rider rolled up to the board and was held there: the front wheel's
    // axle no further than a wheel's radius short of it, for 13 seconds.
    EXPECT_GT(ahead(at(0)) - start, 1.0) << "the rider pushed forward";
    EXPECT_LT(furthest, -gate_geometry::board_z - 1.0);
    EXPECT_GT(furthest, -gate_geometry::board_z - 1.6);
    EXPECT_EQ(g_sim.bikes[0]->crash_timer, 0);
    // At the drop the bar falls though he leans on it, and he is away.
    while (g_sim.tick < g_sim.gate_drop_tick + 3 * ticks_per_second) tick(throttle);
    EXPECT_EQ(spot.gate_angle, 0.0f);
    EXPECT_GT(ahead(at(0)), 30.0);
}

TEST_F(RaceOnTrack, TheFieldsEdgeStopsABikeRiddenFlatOutAtItFromEverySide) {
    ASSERT_TRUE(reset({lineup_player}, 1));
    float w = g_terrain.world_size;
    float wall = course_wall_inset;
    // Starting points on open ground, 420 ft from a wall, facing it.
    struct side {
        const char* name;
        double x, z, heading;  // heading: 0 faces -z, pi/2 faces -x
        int axis;              // 0: x, 2: z
        double limit;          // the wall's line
        bool towards_more;
    } sides[] = {
        {"south", 1300, w - wall - 420, pi, 2, w - wall, true},
        {"north", 1300, wall + 420, 0, 2, wall, false},
        {"east", w - wall - 420, 250, -pi / 2, 0, w - wall, true},
        {"west", wall + 420, 200, pi / 2, 0, wall, false},
    };
    float throttle[control_values] = {};
    throttle[control_throttle] = 1;
    for (const side& s : sides) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(race_place_rider(0, s.x, s.z, s.heading));
        physics_joints_empty();
        g_sim.tick = g_sim.gate_drop_tick + 60 * ticks_per_second;
        double fastest = 0, closest = 1e9;
        for (int t = 0; t < 16 * ticks_per_second; t++) {
            tick(throttle);
            const dReal* v = dBodyGetLinearVel(g_sim.bikes[0]->bodies[bike_body_frame]);
            fastest = std::fmax(fastest, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
            for (int body = 0; body < bike_body_count; body++) {
                double gap = s.towards_more ? s.limit - at(0, body)[s.axis] : at(0, body)[s.axis] - s.limit;
                closest = std::fmin(closest, gap);
            }
        }
        EXPECT_GT(fastest, 75.0) << "ft/s: the bike met the wall at speed";
        EXPECT_GT(closest, -2.0) << "no part of the bike got through the wall";
        EXPECT_LT(closest, 3.0) << "the bike reached the wall";
    }
}

// Races on the learnt lines need minutes of simulated riding: too slow under
// the sanitizers, whose build learns no lines.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_RACES_ON_LEARNT_LINES() GTEST_SKIP() << "races on learnt lines are not run under the sanitizers"
#else
#define SKIP_RACES_ON_LEARNT_LINES() (void)0
#endif

TEST_F(RaceOnTrack, AOneLapRaceHasRealTimesInItsResults) {
    SKIP_RACES_ON_LEARNT_LINES();
    ASSERT_TRUE(reset({lineup_robot, lineup_robot}, 1));
    ASSERT_TRUE(g_lines.loaded) << "the generated lines file is missing";
    while (!g_results.written && g_sim.tick < g_sim.gate_drop_tick + 400 * ticks_per_second) game_tick();
    ASSERT_TRUE(g_results.written);
    // The results screen: every rider's best lap is his one lap.
    static hud_overlay_view v;
    hud_gather_overlay(0, nullptr, &v);
    ASSERT_EQ(v.row_count, 2);
    for (int k = 0; k < v.row_count; k++) {
        EXPECT_STREQ(v.rows[k].best_lap, "(1)");
        EXPECT_STRNE(v.rows[k].best, "0:00.000");
    }
    EXPECT_STRNE(v.total, "Total Race Time: 0:00.000");
    // And "results.txt": under the heading, a line per rider with its laps,
    // total time, best lap and its time.
    std::ifstream f(home + "/Dirtwake/results.txt");
    ASSERT_TRUE(f.good());
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[1].find("Total Time"), std::string::npos);
    for (int k = 2; k < 4; k++) {
        std::vector<std::string> cells;
        std::stringstream in(lines[k]);
        for (std::string cell; std::getline(in, cell, '|');) cells.push_back(cell);
        ASSERT_EQ(cells.size(), 6u) << lines[k];
        EXPECT_EQ(std::stoi(cells[2]), 1) << lines[k];
        EXPECT_EQ(std::stoi(cells[4]), 1) << lines[k];
        EXPECT_EQ(cells[3].find("0:00.000"), std::string::npos) << lines[k];
        EXPECT_EQ(cells[5].find("0:00.000"), std::string::npos) << lines[k];
    }
}

// With --warp the next race starts as soon as the leader has taken the flag,
// before the rest are home: the results of the race that ends are written
// first, with the leader's real time, and the next race is a fresh one.
TEST_F(RaceOnTrack, WarpWritesTheResultsBeforeItStartsTheNextRace) {
    ASSERT_TRUE(reset({lineup_player, lineup_robot}, 1));
    std::remove((home + "/Dirtwake/results.txt").c_str());
    // The player has ridden the one lap, a checkpoint every 2 s from the
    // drop; the robot is still out on the course.
    bike_state* player = g_sim.bikes[0];
    int lap = g_gates.first_count;
    ASSERT_GT(lap, 0);
    player->race.passages.resize((size_t)lap);
    for (int i = 0; i < lap; i++) player->race.passages[(size_t)i] = g_sim.gate_drop_tick + (i + 1) * 256;
    player->race.progress = lap;
    player->race.finished = true;
    g_sim.tick = g_sim.gate_drop_tick + lap * 256 + 10;
    race_update_order_and_results();
    ASSERT_FALSE(g_results.written) << "the robot is not home: the race is not complete";

    race_warp_restart();
    std::ifstream f(home + "/Dirtwake/results.txt");
    ASSERT_TRUE(f.good()) << "no results before the restart";
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].find("Time=0.00|Laps=1|Track=rabbithill|"), 0u) << lines[0];
    // The player's line: one lap, its total and best the lap he rode.
    char total[32];
    snprintf(total, sizeof total, "%d:%02d.000", lap * 2 / 60, lap * 2 % 60);
    EXPECT_NE(lines[2].find(total), std::string::npos) << lines[2];
    EXPECT_EQ(lines[2].find("0:00.000"), std::string::npos) << lines[2];
    // The robot, not home, has no line of its own.
    EXPECT_TRUE(lines.size() < 4 || lines[3].find('|') == std::string::npos) << lines[3];
    // And the next race is under way from its gate.
    EXPECT_FALSE(g_results.written);
    EXPECT_LT(g_sim.tick, g_sim.gate_drop_tick);
}

// The game's first race: the configured gates (you among five robots in the
// middle of the gate), behind the gate bars. Nobody falls as the field
// leaves the gate, race after race (each reset draws its own gate drop,
// robots and start timers).
TEST_F(RaceOnTrack, TheDefaultLineupsRobotsLeaveTheGateWithoutAFall) {
    SKIP_RACES_ON_LEARNT_LINES();
    config_defaults();
    std::vector<int> lineup(lineup_slots);
    int robots = 0;
    for (int i = 0; i < lineup_slots; i++) {
        lineup[i] = g_config.slots[i].index;
        robots += lineup[i] != lineup_empty && lineup[i] != lineup_player;
    }
    ASSERT_GE(robots, 4);
    for (int race = 0; race < 4; race++) {
        SCOPED_TRACE(race);
        g_sim.tick = 1000 + 777 * race;
        ASSERT_TRUE(reset(lineup, 3));
        ASSERT_TRUE(g_lines.loaded) << "the generated lines file is missing";
        while (g_sim.tick < g_sim.gate_drop_tick + 5 * ticks_per_second) game_tick();
        for (int slot = 0; slot < max_riders; slot++) {
            const bike_state* b = g_sim.bikes[slot];
            if (!b || g_sim.control_kind[slot] != control_robot) continue;
            EXPECT_EQ(b->crash_count, 0) << "slot " << slot;
            // Away from the gate (the first checkpoint of the lap lies 220 ft
            // out, a few seconds further on).
            const gate_spot& spot = g_gates.spots[slot];
            const dReal* p = at(slot);
            double away = -((p[0] - spot.position[0]) * std::sin(spot.heading) +
                            (p[2] - spot.position[2]) * std::cos(spot.heading));
            EXPECT_GT(away, 40.0) << "slot " << slot << " is away from its gate";
        }
    }
}

// A crowded start: two full rows of robots behind the gate funnel into one
// line on the start straight, where they queue; 40 s after the drop every
// one of them is away round the course, none left waiting in the crush for
// riders stopped beside it.
TEST_F(RaceOnTrack, TwoFullRowsOfRobotsAllGetAwayFromTheGate) {
    SKIP_RACES_ON_LEARNT_LINES();
    ASSERT_TRUE(reset(std::vector<int>(48, lineup_robot), 3));
    ASSERT_TRUE(g_lines.loaded) << "the generated lines file is missing";
    ASSERT_EQ(g_gates.spot_count, 24);
    while (g_sim.tick < g_sim.gate_drop_tick + 40 * ticks_per_second) game_tick();
    for (int slot = 0; slot < 48; slot++) {
        const bike_state* b = g_sim.bikes[slot];
        ASSERT_NE(b, nullptr);
        EXPECT_GE(b->race.progress, 1) << "slot " << slot;
    }
}

// A robot held fast off its path (here put 30 ft to the side and held by a
// joint to the world, as by a hollow it cannot climb out of) is helped as
// long as helping can do anything: once the horizon has moved on twice with
// no checkpoint passed, it is lifted back onto its path, at rest on the
// ground, and races on from there.
TEST_F(RaceOnTrack, ARobotHeldFastIsLiftedBackOntoItsPathAndRacesOn) {
    SKIP_RACES_ON_LEARNT_LINES();
    ASSERT_TRUE(reset({lineup_robot}, 1));
    ASSERT_TRUE(g_lines.loaded) << "the generated lines file is missing";
    bike_state* b = g_sim.bikes[0];
    while (g_sim.tick < g_sim.gate_drop_tick + 15 * ticks_per_second) game_tick();
    ASSERT_GE(b->race.progress, 1) << "the robot is away";
    dBodyID frame = b->bodies[bike_body_frame];
    const dReal* m = dBodyGetRotation(frame);
    double side = std::hypot(m[0], m[8]);
    ASSERT_GT(side, 0.5);
    ASSERT_TRUE(race_place_rider(0, at(0)[0] + 30 * m[0] / side, at(0)[2] + 30 * m[8] / side, 0));
    dJointID hold = dJointCreateFixed(dBodyGetWorld(frame), nullptr);
    dJointAttach(hold, frame, nullptr);
    dJointSetFixed(hold);
    const double held[3] = {at(0)[0], at(0)[1], at(0)[2]};
    int held_from = g_sim.tick, progress = b->race.progress;
    int lifted = -1;
    while (lifted < 0 && g_sim.tick < held_from + 150 * ticks_per_second) {
        game_tick();
        if (std::hypot(at(0)[0] - held[0], at(0)[2] - held[2]) > 10) lifted = g_sim.tick;
    }
    dJointDestroy(hold);
    ASSERT_GE(lifted, 0) << "never lifted out";
    EXPECT_EQ(b->race.progress, progress) << "held fast, it passed no checkpoint";
    // Not before the help on the spot had its time (80 s, more while the
    // rider lies fallen).
    EXPECT_GT((lifted - held_from) * tick_length, 75.0);
    // On its path: within a few feet of a point of it, on the ground.
    const robot_state& r = g_robots[0];
    double nearest = 1e9;
    for (const line_point& q : r.path) nearest = std::min(nearest, std::hypot(q.x - at(0)[0], q.z - at(0)[2]));
    EXPECT_LT(nearest, 3.0);
    EXPECT_LT(std::fabs(at(0)[1] - terrain_ground_height(&g_terrain, at(0)[0], at(0)[2])), 4.0);
    // And it races on: the next checkpoints come.
    while (g_sim.tick < lifted + 30 * ticks_per_second) game_tick();
    EXPECT_GE(b->race.progress, progress + 2);
}

}  // namespace
