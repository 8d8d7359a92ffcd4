// Recording races headless and playing them back through the real game
// tick: the same race gives the same demo bytes, playback puts every rider
// where the recording had it, and a backward seek then playing on gives
// the same states as straight playback.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dwtool/commands.h"
#include "dwtool/race.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "replay/playback.h"
#include "sim/ride_fixture.h"
#include "sim/state.h"
#include "race/laps.h"
#include "race/rules.h"
#include "frame/frame.h"
#include "support/test_files.h"
#include "support/run_command.h"

namespace {

using ride_test::RideTest;

int run(std::vector<const char*> args) {
    bool race = args[0] == std::string("race");
    return run_command(race ? cmd_race : cmd_demo, {args.begin(), args.end()});
}

struct Record : RideTest {
    void TearDown() override {
        headless_race_end();
        playback_close(&g_playback);
        RideTest::TearDown();
    }
};

TEST_F(Record, TheSameRaceGivesTheSameBytes) {
    std::string a = home + "/a.dwdemo", b = home + "/b.dwdemo";
    ASSERT_EQ(run({"race", "rabbithill", "--riders", "3", "--ticks", "1500", "--gate-drop", "2", "--record", a.c_str()}), 0);
    ASSERT_EQ(run({"race", "rabbithill", "--riders", "3", "--ticks", "1500", "--gate-drop", "2", "--record", b.c_str()}), 0);
    std::string x = slurp(a), y = slurp(b);
    EXPECT_GT(x.size(), 3u * 1500 / 4 * demo_entry_size);
    EXPECT_TRUE(x == y) << "the demos differ";
    EXPECT_EQ(x.rfind("DW06 3 0 1 256\nrabbithill\n", 0), 0u);
    std::string inside_a_file = a + "/x.dwdemo";
    EXPECT_EQ(run({"race", "rabbithill", "--riders", "3", "--record", inside_a_file.c_str()}), 1);
    EXPECT_EQ(run({"race", "rabbithill", "--riders", "3", "--record"}), 2);
}

// Where every rider's chassis is, and its passages.
struct snapshot {
    std::vector<double> position;
    std::vector<int> progress;
    std::vector<int> passages;
};
snapshot take(int riders) {
    snapshot s;
    for (int slot = 0; slot < riders; slot++) {
        const bike_state* b = g_sim.bikes[slot];
        const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
        s.position.insert(s.position.end(), {p[0], p[1], p[2]});
        s.progress.push_back(b->race.progress);
        for (int i = 0; i < b->race.progress; i++) s.passages.push_back(lap_passage(b, i));
    }
    return s;
}

constexpr int riders = 3, race_ticks = 2400;

// Records a race of three riders for race_ticks ticks, keeping where each
// chassis was at every tick a state was stored.
std::vector<snapshot> record_race(const std::string& path) {
    headless_race_options o;
    headless_race_options_defaults(&o);
    o.riders = riders;
    o.gate_drop = 2 * ticks_per_second;  // racing for most of the ticks recorded
    char error[512];
    std::vector<snapshot> at;
    EXPECT_TRUE(headless_race_begin("rabbithill", &o, error, sizeof error)) << error;
    EXPECT_TRUE(headless_race_record(path.c_str(), error, sizeof error)) << error;
    at.push_back(take(riders));
    while (g_sim.tick < race_ticks) {
        headless_race_tick();
        at.push_back(take(riders));
    }
    headless_race_end();
    return at;
}

TEST_F(Record, PlaybackPutsEveryRiderWhereTheRecordingHadIt) {
    std::string path = home + "/race.dwdemo";
    std::vector<snapshot> recorded = record_race(path);
    char error[512];
    ASSERT_TRUE(headless_demo_begin(path.c_str(), error, sizeof error)) << error;
    double worst = 0;
    while (g_sim.tick < race_ticks) {
        // The tick places each rider from the state of its tick.
        int tick = g_sim.tick;
        game_tick();
        if (tick % 4) continue;
        snapshot now = take(riders);
        for (size_t k = 0; k < now.position.size(); k++)
            worst = std::max(worst, std::fabs(now.position[k] - recorded[(size_t)tick].position[k]));
    }
    // Within the packing's resolution, and the small lift that keeps a
    // replayed rear wheel out of the ground.
    EXPECT_LT(worst, 0.15);
    // The riders were credited with the same checkpoints.
    snapshot end = take(riders);
    EXPECT_EQ(end.progress, recorded.back().progress);
    EXPECT_GT(end.progress[0], 3);
}

TEST_F(Record, SeekingBackThenPlayingOnGivesTheSameStatesAsStraightPlayback) {
    std::string path = home + "/race.dwdemo";
    record_race(path);
    char error[512];
    // Straight playback, kept at a few ticks.
    const int marks[] = {1000, 1001, 1200, 1800};
    std::vector<snapshot> straight;
    ASSERT_TRUE(headless_demo_begin(path.c_str(), error, sizeof error)) << error;
    for (int mark : marks) {
        while (g_sim.tick < mark) game_tick();
        straight.push_back(take(riders));
    }
    // Played on to the end, back to the first mark, then on again.
    while (g_sim.tick < race_ticks) game_tick();
    ASSERT_TRUE(game_seek_to(marks[0]));
    EXPECT_EQ(g_sim.tick, marks[0]);
    EXPECT_FALSE(g_results.written);
    for (size_t k = 0; k < std::size(marks); k++) {
        if (k > 0) ASSERT_TRUE(game_seek_to(marks[k])) << "forwards";
        snapshot now = take(riders);
        EXPECT_EQ(now.passages, straight[k].passages) << marks[k];
        for (size_t j = 0; j < now.position.size(); j++)
            EXPECT_NEAR(now.position[j], straight[k].position[j], 1e-9) << marks[k];
    }
    // Nothing seeks while a race is recorded or without a demo.
    headless_race_end();
    EXPECT_FALSE(game_seek_to(10));
}

TEST_F(Record, TheGeneratedDemoPlays) {
    char error[512];
    ASSERT_TRUE(headless_demo_begin("@demos/rabbithill_race.dwdemo", error, sizeof error)) << error;
    EXPECT_EQ(g_playback.file.header.rider_count, 3);
    EXPECT_FALSE(g_playback.file.damaged);
    snapshot grid;
    int last = playback_last_tick(&g_playback);
    EXPECT_GT(last, 5 * ticks_per_second);
    game_tick();
    grid = take(3);
    while (g_sim.tick <= last) game_tick();
    snapshot end = take(3);
    for (int slot = 0; slot < 3; slot++) {
        double moved = std::hypot(end.position[3 * slot] - grid.position[3 * slot],
                                  end.position[3 * slot + 2] - grid.position[3 * slot + 2]);
        EXPECT_GT(moved, 100) << "rider " << slot << " rode off the grid";
    }
}

TEST_F(Record, TheToolPlaysWhatItRecordedAndSurvivesDamage) {
    std::string path = home + "/short.dwdemo";
    ASSERT_EQ(run({"race", "rabbithill", "--riders", "2", "--ticks", "900", "--record", path.c_str()}), 0);
    EXPECT_EQ(run({"demo", "info", path.c_str()}), 0);
    EXPECT_EQ(run({"demo", "play", path.c_str()}), 0);
    EXPECT_EQ(run({"demo", "play", path.c_str(), "--to", "3"}), 0);
    // Cut short and scribbled over: played up to the damage, never a crash.
    std::string bytes = slurp(path);
    struct row {
        const char* what;
        std::string bytes;
        int play, info;  // exit codes
    } rows[] = {
        {"cut", bytes.substr(0, bytes.size() * 2 / 3), 0, 0},
        {"scribbled", bytes.substr(0, bytes.size() / 2) + std::string(5000, '\xa5'), 0, 0},
        {"unknown track", "DW06 1 0 1 0\nnowhere\nkx250f(2017)||||\n1\n\n\n", 1, 0},
        {"no riders", "DW06 0 0 1 0\nrabbithill\n", 1, 0},
        {"not a demo", "hello", 1, 1},
    };
    for (const row& c : rows) {
        std::ofstream(path, std::ios::binary) << c.bytes;
        EXPECT_EQ(run({"demo", "play", path.c_str()}), c.play) << c.what;
        EXPECT_EQ(run({"demo", "info", path.c_str()}), c.info) << c.what;
    }
    struct usage {
        std::vector<const char*> args;
    } usages[] = {{{"demo"}}, {{"demo", "info"}}, {{"demo", "show", "x"}}, {{"demo", "play", "x", "--to"}},
                  {{"demo", "play", "x", "--to", "-3"}}, {{"demo", "play", "x", "--fast"}}};
    for (const usage& u : usages) EXPECT_EQ(run(u.args), 2) << u.args.back();
    EXPECT_EQ(run({"demo", "info", (home + "/missing.dwdemo").c_str()}), 1);
}

}  // namespace
