// The line library: lines files read and written, eviction, rating, chains
// and plans on a hand-made course; learning from real riders on rabbithill.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/units.h"
#include "dwtool/race.h"
#include "files/data.h"
#include "files/data_fixture.h"
#include "frame/frame.h"
#include "race/gates.h"
#include "race/laps.h"
#include "robot/lines.h"
#include "robot/robot.h"
#include "sim/ride_fixture.h"
#include "sim/rider.h"
#include "sim/state.h"

namespace {

// Three rows on the first lap and four on a normal lap (F = 3, N = 4), with a
// plain checkpoint entry that ends no segment in each list.
struct Library : DataFolders {
    void SetUp() override {
        DataFolders::SetUp();
        game_reset_for_tests();
        gates_clear(&g_gates);
        timing_gates& g = g_gates;
        for (int k = 0; k < 6; k++) g.checkpoints[k] = checkpoint{{100.0f * k, 0, 0}, {1, 0, 0}, 20};
        g.checkpoint_count = 6;
        const int first[] = {1, 100000 + 2, 3, 0}, normal[] = {1, 2, 100000 + 4, 5, 0};
        for (int i = 0; i < 4; i++) g.first_lap[i] = first[i];
        for (int i = 0; i < 5; i++) g.normal_lap[i] = normal[i];
        g.first_count = 4;
        g.first_segments = 3;
        g.normal_count = 5;
        g.normal_segments = 4;
        g.timed = true;
        library_create();
    }
    void TearDown() override {
        library_free(false);
        gates_clear(&g_gates);
        game_reset_for_tests();
        DataFolders::TearDown();
    }

    // A straight line of n points along +x from (x, 0, z), 10 ft apart.
    static line_slot* put(int row, int i, float x, float z, int n, int time2, int tests = 0, int sum2 = 0,
                          int fails = 0, float speed = 40) {
        line_slot* l = &lines_row(row)[i];
        line_empty(l);
        l->points = (line_point*)mem_alloc_or_die(sizeof(line_point) * n);
        for (int k = 0; k < n; k++) l->points[k] = line_point{x + 10.0f * k, 0, z, speed, 0};
        l->point_count = n;
        l->time1 = time2 / 2;
        l->time2 = time2;
        l->tests = tests;
        l->sum1 = sum2 / 2;
        l->sum2 = sum2;
        l->fails = fails;
        l->id = ++g_lines.next_id;
        return l;
    }
    std::string read(const char* name) {
        std::ifstream in(home + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const char* name, const std::string& text) {
        data_make_folders((home + name).c_str());
        std::ofstream out(home + name);
        out << text;
    }
};

TEST_F(Library, SegmentsMapToRowsWithNormalLapsSharingThem) {
    EXPECT_EQ(g_lines.rows, 7);
    // Positions 0..3 are the first lap (one plain entry at 1), then laps of 5.
    const int segments[] = {0, 1, 1, 2, 3, 4, 5, 5, 6, 7, 8, 9, 9, 10};
    for (int p = 0; p < 14; p++) EXPECT_EQ(lines_segment_of(p), segments[p]) << p;
    const int rows[] = {0, 1, 2, 3, 4, 5, 6, 3, 4, 5, 6, 3};
    for (int n = 0; n < 12; n++) EXPECT_EQ(lines_row_of(n), rows[n]) << n;
}

TEST_F(Library, FileRoundTripsAndSavesOnlyWhatWasLoadedOrLearnt) {
    put(0, 0, 0, 0, 3, 500, 7, 3444, 2);
    put(0, 4, 0, 5, 2, 600);
    put(5, 1, 100, 0, 4, 700, 1, 650, 0);
    lines_row(5)[1].points[2] = line_point{1.5f, -2.25f, 3.125f, -40.5f, 0.375f};
    ASSERT_TRUE(library_write("@track/lines_expert"));
    std::string text = read("track/lines_expert");
    EXPECT_EQ(text.rfind("ct03 7\n2\n3 250 500 7 1000000 1000000 1722 3444 2\n[0.000000 0.000000 0.000000] 40.000000 0.000000\n", 0), 0u) << text;

    library_clear();
    ASSERT_TRUE(library_read("@track/lines_expert"));
    EXPECT_EQ(lines_used_in_row(0), 2);
    EXPECT_EQ(lines_used_in_row(5), 1);
    const line_slot& l = lines_row(5)[0];  // rows are read into slots in order
    EXPECT_EQ(l.point_count, 4);
    EXPECT_EQ(l.tests, 1);
    EXPECT_EQ(l.sum2, 650);
    EXPECT_FLOAT_EQ(l.points[2].speed, -40.5f);
    EXPECT_FLOAT_EQ(l.points[2].y, -2.25f);
    EXPECT_GT(l.id, 0);
    ASSERT_TRUE(library_write("@track/again"));
    EXPECT_EQ(read("track/again"), text);

    // Saving needs the learn flag and a library bound to a track that was
    // loaded or learnt something: a missing file read at a reset is never
    // written back empty over anything.
    write("rabbit/lines_novice", "ct03 7\n0\n0\n0\n0\n0\n0\n0\n");
    library_clear();
    g_lines.bound = true;
    snprintf(g_lines.track, sizeof g_lines.track, "@rabbit/lines_amateur");
    EXPECT_FALSE(library_save(true));
    g_lines.changed = true;
    EXPECT_FALSE(library_save(false));
    EXPECT_TRUE(library_save(true));
    EXPECT_EQ(read("rabbit/lines_amateur").substr(0, 8), "ct03 7\n0");
}

TEST_F(Library, MalformedFilesAreReadAsFarAsTheyGo) {
    struct Case {
        const char* name;
        std::string text;
        bool read;
        int row0, row1;
    };
    std::string p1 = "[0 0 0] 30 0\n", line2 = "2 100 200 0 1000000 1000000 0 0 0\n" + p1 + "[10 0 0] 30 0\n";
    std::string fifty;
    for (int i = 0; i < 50; i++) fifty += line2;
    const Case cases[] = {
        {"rows differ", "ct03 6\n1\n" + line2, false, 0, 0},
        {"not a lines file", "ct04 7\n1\n" + line2, false, 0, 0},
        {"fifty lines keep 45", "ct03 7\n50\n" + fifty + "1\n" + line2, true, 45, 1},
        {"a bad point drops its line only", "ct03 7\n2\n" + line2 + "2 1 1 0 0 0 0 0 0\n[0 0 x] 1 1\n" + p1 + "1\n" + line2,
         true, 1, 1},
        {"bad numbers drop the line and its points", "ct03 7\n2\n2 1 x 0 0 0 0 0 0\n" + p1 + p1 + line2 + "1\n" + line2,
         true, 1, 1},
        {"points ending early drop the line", "ct03 7\n2\n5 1 1 0 0 0 0 0 0\n" + p1 + line2 + "1\n" + line2, true, 1, 1},
        {"a row count that does not read ends the file", "ct03 7\n1\n" + line2 + "x\n" + line2 + "1\n" + line2, true, 1, 0},
        {"non-finite point drops the line", "ct03 7\n2\n2 1 1 0 0 0 0 0 0\n[nan 0 0] 1 0\n[0 0 0] 1 0\n" + line2 + "1\n" + line2, true, 1, 1},
        {"negative point count", "ct03 7\n2\n-5 1 1 0 0 0 0 0 0\n" + line2 + "1\n" + line2, true, 1, 1},
        {"huge point count, cut short", "ct03 7\n1\n2000000000 1 1 0 0 0 0 0 0\n" + p1, true, 0, 0},
        {"empty", "", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("t/lines_novice", c.text);
        EXPECT_EQ(library_read("@t/lines_novice"), c.read);
        EXPECT_EQ(lines_used_in_row(0), c.row0);
        EXPECT_EQ(lines_used_in_row(1), c.row1);
    }
}

TEST_F(Library, CountersAreBroughtIntoRange) {
    write("t/lines_novice",
          "ct03 7\n3\n"
          "2 100 200 200000 1000000 1000000 200000000 400000000 70000\n[0 0 0] 30 0\n[10 0 0] 30 0\n"
          "2 -100 5000000 -3 -1 -1 -5 -5 -2\n[0 0 5] 30 0\n[10 0 5] 30 0\n"
          "2 100 200 7 1000000 1000000 2147483647 2147483647 0\n[0 0 9] 30 0\n[10 0 9] 30 0\n");
    ASSERT_TRUE(library_read("@t/lines_novice"));
    const line_slot* row = lines_row(0);
    // Halved with the tests, so the mean stays what it was.
    EXPECT_LE(row[0].sum2, 100000000);
    EXPECT_LE(row[0].tests, 65535);
    EXPECT_LE(row[0].fails, 65535);
    EXPECT_NEAR((double)row[0].sum2 / row[0].tests, 2000.0, 1.0);
    EXPECT_EQ(row[1].time1, 0);
    EXPECT_EQ(row[1].time2, line_no_time);
    EXPECT_EQ(row[1].tests, 0);
    EXPECT_EQ(row[1].fails, 0);
    EXPECT_EQ(row[1].sum2, 0);
    // Whatever was read, a cost is a finite number.
    for (int i = 0; i < 3; i++)
        for (int rule = 0; rule < 4; rule++) EXPECT_TRUE(std::isfinite(line_cost(&row[i], rule)));
}

TEST_F(Library, FullRowEvictsTheSlowestAndSparesUniqueStarts) {
    // 45 untested lines starting at the same place, with times 1000 + 10 i;
    // slot 44 starts somewhere of its own.
    for (int i = 0; i < lines_per_row; i++) put(2, i, 0, i == 44 ? 50.0f : 0.0f, 3, 1000 + 10 * i);
    // Its 3/4 discount keeps it (1440 x 5/4 x 3/4 = 1350) while 43 goes (1430 x 5/4).
    EXPECT_EQ(pick_victim(2), 43);
    // A line that failed costs 640 more.
    lines_row(2)[3].fails = 1;
    EXPECT_EQ(pick_victim(2), 3);
    // A reliable line (fewer fails than tests) is no candidate while fewer
    // than 23 are reliable, however slow.
    line_slot* slow = &lines_row(2)[3];
    slow->tests = 5;
    slow->sum2 = 5 * 100000;
    EXPECT_EQ(pick_victim(2), 43);
}

TEST_F(Library, LineCostsByRule) {
    line_slot* l = put(0, 0, 0, 0, 3, 800, 4, 2000, 0);
    EXPECT_EQ(line_cost(l, 0), line_no_time);  // rules 0 and 1 need 5 tests
    EXPECT_EQ(line_cost(l, 2), 250.0);         // sum time 1 / tests
    l->tests = 8;
    l->sum1 = 8 * 300;
    l->fails = 2;
    EXPECT_DOUBLE_EQ(line_cost(l, 0), 300 + 0.2 * 640);
    EXPECT_DOUBLE_EQ(line_cost(l, 2), 300 + 0.8 * 640);
    EXPECT_DOUBLE_EQ(line_cost(l, 3), 1000.0 * (5 + 4));  // 8 + 4 x 2 = 16 has 5 bits
    l->tests = 1;
    l->fails = 6;
    EXPECT_DOUBLE_EQ(line_cost(l, 3), 100000);  // tried and failing: left alone
    line_slot untried = *put(0, 1, 0, 0, 3, 800);
    EXPECT_DOUBLE_EQ(line_cost(&untried, 3), 0);
}

TEST_F(Library, PlansChainLinesThatConnect) {
    // One row on the first lap, a lap of four rows round a circle of radius
    // 100: each row's lines are arcs of 3 points a twelfth of the circle
    // apart, a quarter circle on from the row before, so an arc continues
    // the arc of the row before it and the lap closes on itself.
    library_free(false);
    g_gates.first_count = g_gates.first_segments = 1;
    g_gates.first_lap[0] = 1;
    g_gates.normal_count = g_gates.normal_segments = 4;
    for (int i = 0; i < 4; i++) g_gates.normal_lap[i] = i + 1;
    library_create();
    ASSERT_EQ(g_lines.rows, 5);
    auto arc = [](int row, int i, int points, int tests, int sum1) {
        line_slot* l = put(row, i, 0, 0, points, 2 * sum1 / tests, tests, 2 * sum1);
        double from = (row - 1) * pi / 2, radius = 100;
        for (int k = 0; k < points; k++) {
            double a = from + pi / 6 * k;
            l->points[k] = line_point{(float)(radius * std::cos(a)), 0, (float)(radius * std::sin(a)), 40, 0};
        }
        return l;
    };
    for (int r = 0; r < 5; r++) {
        arc(r, 0, 3, 6, 6 * 500);  // slow
        arc(r, 1, 3, 6, 6 * 300);  // fast
        arc(r, 2, 2, 6, 6 * 100);  // fastest, but too short to show where it leads
    }
    // Row 3's fast line failed once: the plan goes round it on rule 2,
    // which weighs fails four times, but not on rules 0 and 1.
    lines_row(3)[1].fails = 1;
    EXPECT_TRUE(lines_connect(&lines_row(1)[0], &lines_row(2)[1]));
    EXPECT_TRUE(lines_connect(&lines_row(1)[1], &lines_row(2)[2]));
    EXPECT_FALSE(lines_connect(&lines_row(1)[2], &lines_row(2)[1]));
    EXPECT_TRUE(lines_connect(&lines_row(4)[1], &lines_row(1)[0]));  // round the lap

    chain_table t;
    chain_costs(1, 4, 0, &t);
    int lines[4];
    ASSERT_TRUE(chain_backtrack(&t, 1, 1, lines));
    EXPECT_DOUBLE_EQ(t.cost[1][1], 4 * 300 + 1.0 / 7 * 640);
    EXPECT_GE(t.cost[2][1], line_missing_chain);

    library_plan();
    for (int rule = 0; rule < line_plan_rules; rule++) {
        SCOPED_TRACE(rule);
        const int* plan = g_lines.plans[rule];
        for (int r = 0; r < 5; r++) {
            int expected = rule == 2 && r == 3 ? 0 : 1;
            EXPECT_EQ(plan[r], lines_row(r)[expected].id) << r;
        }
        // Every step of the plan connects, the lap's last row into its first.
        auto planned = [&](int r) {
            for (int i = 0; i < lines_per_row; i++)
                if (lines_row(r)[i].point_count > 0 && lines_row(r)[i].id == plan[r]) return &lines_row(r)[i];
            return (line_slot*)nullptr;
        };
        for (int r = 0; r < 5; r++) {
            const line_slot* a = planned(r);
            const line_slot* b = planned(r == 4 ? 1 : r + 1);
            ASSERT_TRUE(a && b);
            EXPECT_TRUE(lines_connect(a, b)) << r;
        }
    }
}

TEST_F(Library, ChainsThroughEmptyRowsCostTheMissingChain) {
    put(0, 0, 0, 0, 3, 500, 6, 3000);
    chain_table t;
    chain_costs(0, 2, 0, &t);
    for (auto& row : t.cost)
        for (double v : row) EXPECT_GE(v, line_missing_chain);
    library_plan();  // nothing to plan, nothing breaks
    for (int r = 0; r < g_lines.rows; r++) EXPECT_EQ(g_lines.plans[0][r], 0);
}

TEST_F(Library, SkillNamesAndFileNames) {
    char name[64];
    ASSERT_TRUE(lines_file_name("rabbithill", skill_amateur, name, sizeof name));
    EXPECT_STREQ(name, "@rabbithill/lines_amateur");
    EXPECT_EQ(skill_find("expert"), skill_expert);
    EXPECT_EQ(skill_find("Expert"), -1);
    EXPECT_FALSE(lines_file_name("rabbithill", 3, name, sizeof name));
    EXPECT_FALSE(lines_file_name("", 0, name, sizeof name));
}

// Learning from riders of the test driver on rabbithill.
struct Learning : ride_test::RideTest {
    void TearDown() override {
        headless_race_end();
        library_free(false);
        RideTest::TearDown();
    }
};

TEST_F(Learning, CleanSegmentsBecomeLinesAndACrashSpoilsItsSegment) {
    headless_race_options o;
    headless_race_options_defaults(&o);
    o.riders = 1;
    o.laps = 1;
    char error[512];
    ASSERT_TRUE(headless_race_begin("rabbithill", &o, error, sizeof error)) << error;
    library_load("rabbithill", skill_expert, false);
    ASSERT_TRUE(g_lines.slots);
    library_clear();  // learn from nothing, not from the generated lines
    bike_state* b = g_sim.bikes[0];
    // Throw the rider off once he is in segment 6.
    int crashed_segment = 6;
    bool thrown = false;
    int limit = headless_race_tick_limit(&o);
    while (!headless_race_done() && g_sim.tick < limit) {
        if (!thrown && lines_segment_of(b->race.progress) == crashed_segment && lap_passage(b, b->race.progress - 1) >= 0 &&
            g_sim.tick - lap_passage(b, b->race.progress - 1) > 64) {
            bike_crash(b, &g_terrain);
            thrown = true;
        }
        headless_race_tick();
    }
    ASSERT_TRUE(thrown);
    ASSERT_TRUE(headless_race_done());
    // The lap's segments were judged one behind: every clean one is a line
    // of the rider's points, 32 ticks apart.
    int rows_with_lines = 0;
    for (int r = 0; r + 1 < g_lines.first_rows; r++) rows_with_lines += lines_used_in_row(r) == 1;
    EXPECT_GE(rows_with_lines, g_lines.first_rows - 6);
    EXPECT_EQ(lines_used_in_row(crashed_segment), 0);
    const line_slot& l = lines_row(crashed_segment + 2)[0];
    ASSERT_GT(l.point_count, 3);
    EXPECT_GT(l.time1, 0);
    EXPECT_GT(l.time2, l.time1);
    EXPECT_NEAR(l.point_count, l.time1 / (double)line_point_ticks, 2.0);
    EXPECT_TRUE(g_lines.changed);
}

}  // namespace
