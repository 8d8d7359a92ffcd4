// Race control with real bikes through the game tick: a race round
// rabbithill with the test driver of dwtool race, the false start, and the
// tool's arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/mem.h"
#include "dwtool/commands.h"
#include "dwtool/race.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "robot/lines.h"
#include "sim/ride_fixture.h"
#include "sim/state.h"
#include "support/test_files.h"
#include "support/run_command.h"

namespace {

using ride_test::RideTest;

struct RaceRun : RideTest {
    void TearDown() override {
        headless_race_end();
        RideTest::TearDown();
    }
};

TEST_F(RaceRun, FourRidersLapRabbithill) {
    headless_race_options o;
    headless_race_options_defaults(&o);
    o.riders = 4;
    o.laps = 1;
    o.gate_drop = 2 * ticks_per_second;  // under way within the seconds timed below
    char error[512];
    ASSERT_TRUE(headless_race_begin("rabbithill", &o, error, sizeof error)) << error;
    // Passing checkpoints and keeping the order allocate nothing once the
    // riders are under way (the results file at the end may). The line
    // library goes, for the lines learnt from the passages are new lines.
    library_free(false);
    while (g_sim.tick < 10 * ticks_per_second) headless_race_tick();
    long long before = mem_allocation_count();
    while (g_sim.tick < 80 * ticks_per_second) headless_race_tick();
    EXPECT_EQ(mem_allocation_count() - before, 0);
    EXPECT_GT(g_sim.bikes[0]->race.progress, 10);

    int limit = headless_race_tick_limit(&o);
    while (!headless_race_done() && g_sim.tick < limit) headless_race_tick();
    ASSERT_TRUE(headless_race_done()) << "the race is not over after " << g_sim.tick << " ticks";

    for (int slot = 0; slot < 4; slot++) {
        const bike_state* b = g_sim.bikes[slot];
        SCOPED_TRACE(slot);
        EXPECT_TRUE(b->race.finished);
        EXPECT_EQ(lap_of(b), 1);
        // A lap of about 4700 ft at 20 to 35 mph.
        EXPECT_GT(lap_time(b, 1), 90);
        EXPECT_LT(lap_time(b, 1), 180);
        EXPECT_EQ(lap_last_passed(b), b->race.progress - 1) << "no checkpoint missed";
    }
    // The results order is the order in which they crossed the line.
    const int line = g_gates.first_count - 1;
    ASSERT_EQ(g_results.count, 4);
    for (int k = 1; k < 4; k++)
        EXPECT_LE(lap_passage(g_sim.bikes[g_results.order[k - 1].slot], line),
                  lap_passage(g_sim.bikes[g_results.order[k].slot], line))
            << k;
    std::string text = slurp(home + "/Dirtwake/results.txt");
    EXPECT_EQ(text.rfind("Time=0.00|Laps=1|Track=rabbithill|Date=", 0), 0u) << text;
    size_t rows = 0;
    for (size_t at = text.find("kx250f(2017)"); at != std::string::npos; at = text.find("kx250f(2017)", at + 1))
        rows++;
    EXPECT_EQ(rows, 4u) << text;
}

TEST_F(RaceRun, SameRaceEveryTime) {
    headless_race_options o;
    headless_race_options_defaults(&o);
    o.riders = 3;
    o.gate_drop = 2 * ticks_per_second;
    std::vector<double> runs[3];
    for (std::vector<double>& run : runs) {
        if (&run == &runs[2]) o.seed = 2;  // another seed: the riders ride at other paces
        char error[512];
        ASSERT_TRUE(headless_race_begin("rabbithill", &o, error, sizeof error)) << error;
        for (int t = 0; t < 20 * ticks_per_second; t++) headless_race_tick();
        for (int slot = 0; slot < 3; slot++) {
            const bike_state* b = g_sim.bikes[slot];
            const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
            run.insert(run.end(), {p[0], p[1], p[2], (double)b->race.progress});
            for (int i = 0; i < b->race.progress; i++) run.push_back(lap_passage(b, i));
        }
        headless_race_end();
    }
    EXPECT_GT(runs[0][3], 0) << "the riders got going";
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0], runs[2]);
}

TEST_F(RaceRun, TimeTrialRestartsBeforeTheLapLineAndTimesEveryLap) {
    headless_race_options o;
    headless_race_options_defaults(&o);
    o.riders = 1;
    o.laps = 5;  // the time trial starts every lap afresh: never five
    char error[512];
    ASSERT_TRUE(headless_race_begin("rabbithill", &o, error, sizeof error)) << error;
    g_race.time_trial = true;
    race_time_trial_restart();

    // On the checkpoint three before the lap line, facing its way.
    const timing_gates& g = g_gates;
    const int c = g.first_count - 3;
    const checkpoint& k = g.checkpoints[gates_course_checkpoint(&g, c)];
    const bike_state* b = g_sim.bikes[0];
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    const dReal* m = dBodyGetRotation(b->bodies[bike_body_frame]);
    EXPECT_LT(std::hypot(p[0] - k.point[0], p[2] - k.point[2]), 0.01);
    EXPECT_GT(-m[2] * k.direction[0] - m[10] * k.direction[2], 0.99) << "facing along the course";
    EXPECT_EQ(b->race.progress, c);

    // Round to the lap line (no lap time yet), then a whole lap.
    int limit = g_sim.tick + 200 * ticks_per_second;
    while (g_time_trial.last_lap_ticks == 0 && g_sim.tick < limit) headless_race_tick();
    EXPECT_GT(g_time_trial.last_lap_ticks, 90 * ticks_per_second);
    EXPECT_LT(g_time_trial.last_lap_ticks, 180 * ticks_per_second);
    EXPECT_EQ(g_time_trial.best_lap_ticks, g_time_trial.last_lap_ticks);
    EXPECT_EQ(b->race.progress, g.first_count) << "the next lap starts from the lap line";
    EXPECT_FALSE(g_results.written);
}

TEST_F(RideTest, FalseStartOnAServerHoldsThePlayerFifteenSecondsAfterTheDrop) {
    begin("testflat");
    bike_state* b = bike();
    g_race.on_server = true;
    g_sim.control_kind[0] = control_local;
    g_sim.gate_drop_tick = 500;
    g_sim.tick = 100;
    const dReal* p = position(b);
    const float start[3] = {(float)p[0], (float)p[1], (float)p[2]};
    memcpy(g_server_race.start_position, start, sizeof start);
    struct row {
        double reach;  // ft the rider has rolled forward
        bool penalised;
    } rows[] = {{2.99, false}, {3.0, true}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.reach);
        g_server_race.false_start_penalty = 0;
        b->controls = bike_controls{};
        b->controls.throttle = 0.7;
        const double move[3] = {start[0] + c.reach - position(b)[0], 0, 0};
        bike_translate(b, move);
        race_false_start(0);
        EXPECT_EQ(b->controls.dab, 1) << "a foot down on the grid";
        if (c.penalised) {
            EXPECT_EQ(g_server_race.false_start_penalty, 500 + 1920 - 100 - 1);
            EXPECT_EQ(b->controls.throttle, 0);
            EXPECT_EQ(b->controls.front_brake, 1);
            EXPECT_EQ(b->controls.rear_brake, 1);
            EXPECT_EQ(b->controls.clutch, 0) << "disengaged: the held bike's engine runs on";
            const message_list& m = g_messages;
            EXPECT_STREQ(m.lines[(m.next + message_ring_lines - 1) % message_ring_lines],
                         "15 second false start penalty\n");
        } else {
            EXPECT_EQ(g_server_race.false_start_penalty, 0);
            EXPECT_EQ(b->controls.throttle, 0.7);
        }
    }
    // The penalty runs out 15 s after the drop, wherever the rider is then.
    g_sim.tick = 500 + 1920 - 2;
    g_server_race.false_start_penalty = 2;
    race_false_start(0);
    race_false_start(0);
    EXPECT_EQ(g_server_race.false_start_penalty, 0);
    g_sim.tick = 500 + 1920;
    b->controls.throttle = 0.7;
    race_false_start(0);
    EXPECT_EQ(b->controls.throttle, 0.7);
}

TEST_F(RaceRun, ToolArguments) {
    struct row {
        std::vector<const char*> args;
        int code;
    } rows[] = {
        {{"race"}, 2},
        {{"race", "-x"}, 2},
        {{"race", "rabbithill", "--seed", "-1"}, 2},
        {{"race", "rabbithill", "--seed", "4294967296"}, 2},
        {{"race", "rabbithill", "--seed"}, 2},
        {{"race", "rabbithill", "--riders", "0"}, 2},
        {{"race", "rabbithill", "--riders", "161"}, 2},
        {{"race", "rabbithill", "--riders", "2", "--laps", "x"}, 2},
        {{"race", "rabbithill", "--riders", "2", "--laps", "0"}, 2},  // no laps and no time
        {{"race", "rabbithill", "--riders", "2", "--minutes", "-1"}, 2},
        {{"race", "rabbithill", "--riders", "2", "--ticks"}, 2},
        {{"race", "rabbithill", "--riders", "2", "--sideways"}, 2},
        {{"race", "no_such_track", "--riders", "2"}, 1},
        {{"race", "rabbithill", "--riders", "2", "--bike", "penny-farthing"}, 1},
    };
    for (const row& c : rows) {
        EXPECT_EQ(run_command(cmd_race, {c.args.begin(), c.args.end()}), c.code) << c.args.back();
    }
}

}  // namespace
