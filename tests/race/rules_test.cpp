// Race rules on the hand-made course of race_fixture.h: the running order,
// the race length, the finish, cutting penalties, the results file, the
// starting gates, ghosting and the time trial.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "race/race_fixture.h"
#include "race/rules.h"
#include "sim/state.h"

namespace {

using Rules = RaceTable;
constexpr int minute = 60 * ticks_per_second;

TEST(RunningOrder, MostProgressThenEarliestPassageThenLowestSlot) {
    running_entry e[] = {
        {4, 3, 900}, {0, 5, 1200}, {7, 5, 1100}, {2, 0, 0}, {3, 5, 1100}, {9, 3, 700}, {1, 0, 0},
    };
    race_sort_order(e, 7);
    const int expected[] = {3, 7, 0, 9, 4, 1, 2};
    for (int i = 0; i < 7; i++) EXPECT_EQ(e[i].slot, expected[i]) << i;
}

TEST_F(Rules, AnEmptyFieldHasNoLeaderAndNothingReadsOutsideTheOrder) {
    race_control_reset(0, 2, 0);
    EXPECT_EQ(g_race.running_count, 0);
    EXPECT_EQ(race_leader(), (int)no_slot);
    EXPECT_FALSE(race_finished(0));
    EXPECT_FALSE(race_finished(no_slot));
    EXPECT_FALSE(race_way_behind(0, 3));
    EXPECT_EQ(race_expected_stretch_ticks(2, 5), race_no_contribution_ticks);
    EXPECT_FALSE(race_ghosted(no_slot));
    EXPECT_TRUE(g_results.written) << "nobody to wait for";
    EXPECT_EQ(g_results.count, 0);

    // A rider alone: reads past his passages are "none".
    add(0, "1");
    race_control_reset(0, 2, 0);
    give(0, {100, 200});
    race_rebuild_running_order();
    EXPECT_EQ(race_leader(), 0);
    EXPECT_FALSE(race_way_behind(0, 40));
    EXPECT_EQ(lap_passage(g_sim.bikes[0], 2), -1);
    EXPECT_EQ(lap_passage(g_sim.bikes[0], 1 << 30), -1);
    EXPECT_EQ(lap_ticks(g_sim.bikes[0], 7), 0);
}

TEST_F(Rules, RaceLength) {
    struct row {
        int time_limit, laps, finish, halfway;
    } rows[] = {
        {0, 2, 2, 1},
        {0, 5, 5, 3},
        {0, 1, 1, 1},
        {10 * minute, 3, race_undecided_lap, race_undecided_lap},
    };
    for (const row& c : rows) {
        race_set_length(c.time_limit, c.laps);
        EXPECT_EQ(g_race_length.finish_lap, c.finish) << c.laps;
        EXPECT_EQ(g_race_length.halfway_lap, c.halfway) << c.laps;
    }
}

TEST_F(Rules, TimedRaceEndsTheConfiguredLapsAfterTheLapInWhichTimeRanOut) {
    // Ten minutes and one lap. The leader completes lap 7 (index 28) at 9:50
    // and lap 8 (index 32) at 10:20: lap 8 was the lap in which time ran out,
    // so the race ends at the end of lap 9.
    add(0, "1");
    add(1, "2");
    race_control_reset(10 * minute, 1, 0);
    std::vector<int> leader;
    for (int i = 0; i <= 28; i++) leader.push_back((int)(i * 75520LL / 28));
    for (int i = 29; i <= 32; i++) leader.push_back(75520 + (i - 28) * 960);
    std::vector<int> second = steady(10, 500, 3000);

    // Halfway: the leader's lap when half the time has gone, plus one.
    give(0, std::vector<int>(leader.begin(), leader.begin() + 13));  // 3 laps
    give(1, second);
    g_sim.tick = 5 * minute - 1;
    race_update_order_and_results();
    EXPECT_EQ(g_race_length.halfway_lap, race_undecided_lap);
    g_sim.tick = 5 * minute;
    race_update_order_and_results();
    EXPECT_EQ(g_race_length.halfway_lap, 4);

    give(0, std::vector<int>(leader.begin(), leader.begin() + 29));  // lap 7 done
    g_sim.tick = 77000;
    race_update_order_and_results();
    EXPECT_EQ(g_race_length.finish_lap, race_undecided_lap) << "nobody has completed a lap since time ran out";

    give(0, leader);  // lap 8 done at 10:20
    g_sim.tick = 79360;
    race_update_order_and_results();
    EXPECT_EQ(g_race_length.finish_lap, 9);
}

TEST_F(Rules, RidersFinishAtTheirFirstLapLineAfterTheLeadersFinish) {
    add(0, "1");
    add(1, "2");
    add(2, "3");
    add(3, "4");
    race_control_reset(0, 3, 0);
    give(0, steady(13, 0, 100));  // index 12, the last lap line, at 1200
    std::vector<int> after = steady(6, 0, 100), before = after;
    after[4] = 1250;
    before[4] = 1150;
    give(1, after);
    give(2, before);
    give(3, steady(4, 0, 100));  // still on its first lap
    add(4, "5");
    give(4, {1260});  // past index 0 only, after the leader's finish: no lap line yet
    race_rebuild_running_order();
    EXPECT_TRUE(race_finished(0));
    EXPECT_TRUE(race_finished(1));
    EXPECT_TRUE(g_sim.bikes[1]->race.finished) << "the answer sets the flag";
    EXPECT_FALSE(race_finished(2));
    EXPECT_FALSE(race_finished(3));
    EXPECT_FALSE(race_finished(4));
    EXPECT_FALSE(g_sim.bikes[4]->race.finished);
    EXPECT_FALSE(race_finished(5));  // an empty slot
}

TEST_F(Rules, ExpectedStretchIsTheFieldsAverageOverCleanRuns) {
    add(0, "1");
    add(1, "2");
    add(2, "3");
    give(0, steady(13, 1000, 100));
    give(1, steady(13, 1000, 150));
    std::vector<int> gap = steady(8, 1000, 120);
    gap[2] = -1;
    give(2, gap);
    race_rebuild_running_order();
    struct row {
        int first, last, ticks;
    } rows[] = {
        {1, 3, 250},     // the rider with the gap gives nothing
        {2, 3, 125},
        {-1, 1, 1123},   // from tick 0: (1100 + 1150 + 1120) / 3
        {5, 7, 246},     // every lap at that position: A 200, B 300, the third rider's one lap 240
        {9, 11, 246},    // the same lap position
        {12, 16, 500},   // a whole lap, only where the rider has ridden it
        {20, 40, race_no_contribution_ticks},  // nobody has: 60 s
    };
    for (const row& c : rows)
        EXPECT_EQ(race_expected_stretch_ticks(c.first, c.last), c.ticks) << c.first << ".." << c.last;
}

TEST_F(Rules, CuttingCostsTheFieldsTimeForTheStretchPlusASecond) {
    // The field rides indices 1 to 3 in 14 s and 16 s; the third rider skips
    // index 2 and gets there in 12 s: 15 + 1 - 12 = 4 s.
    add(0, "1");
    add(1, "2");
    add(2, "3");
    race_control_reset(0, 1, 0);
    const int s = ticks_per_second;
    give(0, {500, 1000, 1000 + 7 * s, 1000 + 14 * s, 1000 + 20 * s});
    give(1, {600, 1000, 1000 + 8 * s, 1000 + 16 * s, 1000 + 23 * s});
    give(2, {550, 1000, -1, 1000 + 12 * s, 1000 + 18 * s});
    race_rebuild_running_order();
    EXPECT_EQ(g_race.running_order[0].slot, 2);
    running_entry e = g_race.running_order[0];
    EXPECT_EQ(race_apply_cutting_penalty(&e), 4 * s);
    EXPECT_EQ(e.last_passage, 1000 + 22 * s);
    EXPECT_EQ(e.progress, 5);

    // Every rider has finished: the results put the cutter behind the rider
    // he passed by cutting, and say why.
    race_update_order_and_results();
    ASSERT_TRUE(g_results.written);
    ASSERT_EQ(g_results.count, 3);
    EXPECT_EQ(g_results.order[0].slot, 0);
    EXPECT_EQ(g_results.order[1].slot, 2);
    char text[128];
    EXPECT_TRUE(race_penalty_text(&g_results.order[1], text, sizeof text));
    EXPECT_STREQ(text, "  3 penalized 4.00 seconds for cutting track");
    EXPECT_FALSE(race_penalty_text(&g_results.order[0], text, sizeof text));
    EXPECT_STREQ(text, "");
}

TEST_F(Rules, PenaltyLongerThanTheBestLapCostsWholeLapsFirst) {
    // The only clean rider takes 2172 ticks from index 1 to 3; the cutter,
    // who rides a checkpoint every 300 ticks, takes 600 for it: 2172 + 128 -
    // 600 = 1700 ticks, more than his best lap of 1200, so he loses a lap
    // and 500 ticks.
    add(0, "1");
    add(1, "9");
    race_control_reset(0, 5, 0);
    give(0, {500, 1000, 2000, 3172, 3500});
    std::vector<int> cutter = steady(13, 900, 300);
    cutter[2] = -1;
    give(1, cutter);
    race_rebuild_running_order();
    running_entry e = {1, 13, cutter[12]};
    EXPECT_EQ(race_apply_cutting_penalty(&e), 500);
    EXPECT_EQ(e.progress, 9);
    EXPECT_EQ(e.last_passage, cutter[12] + 500);
    char text[128];
    EXPECT_TRUE(race_penalty_text(&e, text, sizeof text));
    EXPECT_STREQ(text, "  9 penalized 1 lap 3.91 seconds for cutting track");
}

TEST_F(Rules, CompleteRaceWaitsForEveryoneButTheExcused) {
    static bool silent;
    g_race_hooks.history_silent = [](int, int ticks) { return silent && ticks == 10 * ticks_per_second; };
    add(0, "1");
    add(1, "2", control_replayed);
    race_control_reset(0, 1, 0);
    give(0, steady(5, 100, 100));
    give(1, steady(2, 100, 100));
    for (bool s : {false, true}) {
        silent = s;
        race_update_order_and_results();
        EXPECT_EQ(g_results.written, s) << "a replayed rider with recorded states keeps the race open";
    }
    ASSERT_TRUE(exists(home + "results.txt"));
    std::string text = read(home + "results.txt");
    std::vector<int> order;
    for (int k = 0; k < g_race.running_count; k++) order.push_back(g_race.running_order[k].slot);

    // Frozen: the replayed rider's later passages change nothing.
    ride(1, 3, 5000);
    ride(1, 4, 5100);
    EXPECT_EQ(progress(1), 4);
    EXPECT_EQ(read(home + "results.txt"), text);
    EXPECT_EQ(g_race.running_order[1].progress, 2);
    EXPECT_EQ(g_race.running_order[0].slot, order[0]);
}

TEST_F(Rules, ResultsFile) {
    // Two laps: the first rider rides every checkpoint 5 s apart; the second
    // misses index 2 but was slow enough over it to keep his place.
    const int drop = 256, s = ticks_per_second;
    add(0, "12");
    add(1, "7");
    race_control_reset(10 * minute, 1, drop);
    g_race_length.finish_lap = 2;
    g_race_length.halfway_lap = 1;
    std::vector<int> first, second;
    for (int i = 0; i < 9; i++) first.push_back(drop + 5 * s * (i + 1));
    const double at[] = {6, 12, -1, 24, 30.5, 36, 41.5, 47, 52.25};
    for (double t : at) second.push_back(t < 0 ? -1 : drop + (int)(t * s));
    give(0, first);
    give(1, second);
    race_rebuild_running_order();
    race_build_results();
    ASSERT_TRUE(race_write_results(race_results_file, 1234567890));
    EXPECT_EQ(read(home + "results.txt"),
              "Time=600.00|Laps=1|Track=testtrack|Date=1234567890\r\n"
              " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
              "  12 | kx250f(2017) |    2 |   0:45.000 |    2 |   0:20.000\r\n"
              "   7 | kx250f(2017) |    2 |   0:52.250 |    2 |   0:21.750\r\n"
              "\r\n"
              "9\r\n"
              "   5.000   10.000   15.000   20.000   25.000\r\n"
              "  30.000   35.000   40.000   45.000\r\n"
              "\r\n"
              "9\r\n"
              "   6.000   12.000       -1   24.000   30.500\r\n"
              "  36.000   41.500   47.000   52.250\r\n");

    // A write that fails part way keeps the file that was there.
    write(home + "results.txt", "the last race\r\n");
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = race_write_results(race_results_file, 1234567890);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
    EXPECT_EQ(read(home + "results.txt"), "the last race\r\n");
}

TEST_F(Rules, StartingGateBarsFallAtTheDrop) {
    g_gates.spot_count = 2;
    race_control_reset(0, 1, 100);
    gate_spot* spots = g_gates.spots;
    spots[0].gate_angle = 0.3f;  // whatever they were, they stand up until the drop
    int down_at = -1;
    float before = 1;
    for (int tick = 50; tick <= 200; tick++) {
        g_sim.tick = tick;
        if (tick == 110) spots[1].gate_touched = tick;
        race_animate_start_gates();
        if (tick <= 100) {
            EXPECT_EQ(spots[0].gate_angle, 1.0f) << tick;
            EXPECT_EQ(spots[0].gate_speed, 0.0f) << tick;
        }
        if (tick == 110) {
            EXPECT_EQ(spots[1].gate_speed, 0.0f);
            EXPECT_EQ(spots[1].gate_angle, before) << "a touched bar stops for the tick";
        }
        before = spots[1].gate_angle;
        if (down_at < 0 && spots[0].gate_angle == 0) down_at = tick;
    }
    EXPECT_EQ(down_at, 132) << "a quarter second of fall";
    EXPECT_EQ(spots[0].gate_speed, 8.0f);
    EXPECT_EQ(spots[1].gate_angle, 0.0f);

    // Ten seconds after the drop the bars are left alone.
    spots[0].gate_angle = 0.5f;
    g_sim.tick = 100 + 1281;
    race_animate_start_gates();
    EXPECT_EQ(spots[0].gate_angle, 0.5f);

    // A server in warm-up drops them a second later.
    g_race.on_server = true;
    g_server_race.warmup = true;
    g_sim.tick = 200;
    spots[0].gate_angle = 0.5f;
    race_animate_start_gates();
    EXPECT_EQ(spots[0].gate_angle, 1.0f);
}

TEST_F(Rules, RidersWayBehindTheLeaderAreGhostedOnAServer) {
    // The leader took 10 s from index 2 to 3: with the factor 1.5 and the
    // delay of 10 s, a rider may take 25 s over it.
    g_race.on_server = true;
    add(0, "1", control_replayed);
    add(1, "2", control_replayed);
    add(2, "3", control_local);
    g_race.local_slot = 2;
    race_control_reset(0, 3, 0);
    give(0, {200, 600, 1000, 2280, 3000, 3500, 4000});
    give(1, {300, 900, 1500});
    give(2, {250, 700, 1200});
    race_rebuild_running_order();
    struct row {
        int tick;
        bool behind;
    } rows[] = {{4699, false}, {4700, true}};
    for (const row& c : rows) {
        g_sim.tick = c.tick;
        EXPECT_EQ(race_way_behind(1, 3), c.behind) << c.tick;
    }
    EXPECT_FALSE(race_way_behind(0, 9)) << "nobody has ridden it";

    // The player races normally, the second rider does not: he is ghosted,
    // and so is the leader once his data is a second old.
    g_sim.tick = 4700;
    for (int slot : {0, 1}) g_server_race.newest_data_tick[slot] = 4600;
    g_sim.bikes[2]->race.passages.push_back(3000);
    g_sim.bikes[2]->race.progress = 4;
    race_rebuild_running_order();
    EXPECT_TRUE(race_racing_normally(2));
    EXPECT_FALSE(race_ghosted(0));
    EXPECT_TRUE(race_ghosted(1));
    g_server_race.newest_data_tick[0] = 4700 - ticks_per_second;
    EXPECT_TRUE(race_ghosted(0));
    EXPECT_FALSE(race_ghosted(2)) << "the player is never ghosted";
}

TEST_F(Rules, TimeTrialLapsUpdateTheBestLap) {
    g_race.time_trial = true;
    add(0, "1", control_local);
    add(1, "2", control_replayed);
    race_control_reset(0, 5, 0);
    // The ghost completes a lap of 2000 ticks, the player one of 1800.
    std::vector<int> ghost = steady(8, 500, 100), player = steady(8, 600, 100);
    ghost[4] = 1000;
    player[4] = 1000;
    give(0, player);
    give(1, ghost);
    race_time_trial_remember();
    ghost.push_back(3000);
    give(1, ghost);
    race_time_trial_tick();
    EXPECT_EQ(g_time_trial.best_lap_ticks, 2000);
    EXPECT_EQ(progress(0), 8) << "the player has not completed his lap yet";

    race_time_trial_remember();
    player.push_back(2800);
    give(0, player);
    race_time_trial_tick();
    EXPECT_EQ(g_time_trial.last_lap_ticks, 1800);
    EXPECT_EQ(g_time_trial.best_lap_ticks, 1800);
    EXPECT_EQ(progress(0), F - 1) << "the next lap starts from the lap line";
}

TEST_F(Rules, TimeTrialLapsOutOfOrderNeverBecomeTheBestLap) {
    // The player's passages at the two lap lines (indices 4 and 8) as a
    // restart or a seek can leave them: only a lap longer than 0 ticks counts.
    struct row {
        int start, end;  // -1: missing
        int last, best;
    } rows[] = {
        {1000, 2800, 1800, 1800},
        {2800, 1000, 0, 0},  // negative
        {1000, 1000, 0, 0},  // zero
        {-1, 2800, 0, 0},    // the run-up to the first lap line
    };
    for (const row& c : rows) {
        g_race.time_trial = true;
        add(0, "1", control_local);
        race_control_reset(0, 5, 0);
        std::vector<int> player = steady(8, 600, 100);
        player[4] = c.start;
        give(0, player);
        race_time_trial_remember();
        player.push_back(c.end);
        give(0, player);
        race_time_trial_tick();
        EXPECT_EQ(g_time_trial.last_lap_ticks, c.last) << c.start << " " << c.end;
        EXPECT_EQ(g_time_trial.best_lap_ticks, c.best) << c.start << " " << c.end;
        TearDown();
        SetUp();
    }
}

}  // namespace
