// Checkpoint passages, the finish test, and the laps and lap times read from
// the passages, on the hand-made course of race_fixture.h.
#include <gtest/gtest.h>

#include "race/race_fixture.h"
#include "sim/state.h"

namespace {

using Passages = RaceTable;

TEST_F(Passages, FollowTheCourseOneCheckpointAtATime) {
    bike_state* b = add(0, "7");
    race_control_reset(0, 3, 0);
    ride(0, 1, 10);
    EXPECT_EQ(progress(0), 1);
    EXPECT_EQ(passage(0, 0), 10);
    ride(0, 1, 11);  // still at the checkpoint just passed: nothing new
    EXPECT_EQ(progress(0), 1);
    EXPECT_EQ(passage(0, 0), 10);

    // A crash is handed on to the line library, and a passage clears it.
    b->crash_mark = 1;
    nowhere(0, 12);
    EXPECT_EQ(b->crash_mark, 2);
    ride(0, 2, 20);
    EXPECT_EQ(progress(0), 2);
    EXPECT_EQ(passage(0, 1), 20);
    EXPECT_EQ(b->crash_mark, 0);

    // The checkpoint only counts on its far side and within its radius.
    lap_update_passage_at(0, 299, 0);
    lap_update_passage_at(0, 301, 25);
    EXPECT_EQ(progress(0), 2);
}

TEST_F(Passages, CuttingAheadIsCreditedAndLeavesAGap) {
    struct row {
        int checkpoint;  // where the rider at progress 0 turns up
        int progress;    // afterwards
    } rows[] = {
        {2, 2},  // one ahead: index 1, index 0 missing
        {3, 3},  // two ahead: index 2, indices 0 and 1 missing
        {4, 0},  // three ahead is never tried
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.checkpoint);
        add(0, "7");
        race_control_reset(0, 3, 0);
        ride(0, c.checkpoint, 50);
        EXPECT_EQ(progress(0), c.progress);
        for (int i = 0; i < c.progress; i++) EXPECT_EQ(passage(0, i), i == c.progress - 1 ? 50 : -1) << i;
    }
}

TEST_F(Passages, NothingCountsBeyondAnUnpassedLapLine) {
    add(0, "7");
    race_control_reset(0, 3, 0);
    // Next is index 4, checkpoint 0, the first lap line.
    give(0, steady(4, 10, 10));
    ride(0, 1, 100);  // index 5, one ahead
    ride(0, 2, 101);  // index 6, two ahead
    EXPECT_EQ(progress(0), 4);
    ride(0, 0, 102);
    EXPECT_EQ(progress(0), 5);
    EXPECT_EQ(passage(0, 4), 102);

    // One short of the lap line: index 5 (two ahead, past it) is behind the line.
    give(0, steady(3, 10, 10));
    ride(0, 1, 110);
    EXPECT_EQ(progress(0), 3);
}

TEST_F(Passages, CheckpointsBehindAreOnlyTakenAgainToFillAGap) {
    add(0, "7");
    race_control_reset(0, 3, 0);
    give(0, {10, 20, 30});
    for (int round = 0; round < 3; round++)
        for (int k : {1, 2, 3}) ride(0, k, 100 + 10 * round + k);
    EXPECT_EQ(progress(0), 3);
    EXPECT_EQ(passages_of(0), (std::vector<int>{10, 20, 30}));

    // Index 1 (checkpoint 2) was skipped: going back for it records it, and
    // the rider carries on from there.
    give(0, {10, -1, 30});
    ride(0, 2, 200);
    EXPECT_EQ(passage(0, 1), 200);
    EXPECT_EQ(progress(0), 2);
    ride(0, 3, 210);
    EXPECT_EQ(progress(0), 3);
    EXPECT_EQ(passages_of(0), (std::vector<int>{10, 200, 210}));
}

TEST_F(Passages, OnceTheLeaderIsPastTheLastLapLineEveryoneFinishesAtTheNext) {
    // Three laps: the last lap line is index F + 2 N - 1 = 12.
    add(0, "1");
    add(1, "2");
    add(2, "3");
    race_control_reset(0, 3, 0);
    give(0, steady(12, 100, 100));
    give(1, steady(4, 100, 200));
    give(2, steady(2, 100, 300));
    race_update_order_and_results();

    ride(0, 0, 1300);  // index 12: the leader's third lap
    EXPECT_TRUE(g_sim.bikes[0]->race.finished);
    ride(1, 0, 1310);  // index 4: its first lap line
    EXPECT_TRUE(g_sim.bikes[1]->race.finished);
    EXPECT_EQ(lap_of(g_sim.bikes[1]), 1);
    ride(2, 3, 1320);  // index 2: not a lap line
    EXPECT_FALSE(g_sim.bikes[2]->race.finished);
    ride(2, 4, 1330);
    EXPECT_FALSE(g_sim.bikes[2]->race.finished);
    ride(2, 0, 1340);  // index 4
    EXPECT_TRUE(g_sim.bikes[2]->race.finished);

    // A finished rider records nothing more.
    ride(0, 1, 1400);
    EXPECT_EQ(progress(0), 13);
}

TEST_F(Passages, WithoutLapTimingNothingIsRecorded) {
    add(0, "7");
    race_control_reset(0, 3, 0);
    g_gates.timed = false;
    ride(0, 1, 10);
    EXPECT_EQ(progress(0), 0);
    EXPECT_EQ(lap_of(g_sim.bikes[0]), 0);
    EXPECT_EQ(lap_position(g_sim.bikes[0]), 0);
}

using Laps = RaceTable;

TEST_F(Laps, LapAndPositionInLap) {
    bike_state* b = add(0, "7");
    struct row {
        int progress, lap, position;
    } rows[] = {{0, 0, 0}, {3, 0, 3}, {4, 0, 4}, {5, 1, 1}, {8, 1, 4}, {9, 2, 1}, {13, 3, 1}, {16, 3, 4}};
    for (const row& c : rows) {
        b->race.progress = c.progress;
        EXPECT_EQ(lap_of(b), c.lap) << c.progress;
        EXPECT_EQ(lap_position(b), c.position) << c.progress;
        EXPECT_EQ(lap_count(c.progress), c.lap) << c.progress;
    }
}

TEST_F(Laps, LapTimesAndTheBestLap) {
    bike_state* b = add(0, "7");
    g_sim.gate_drop_tick = 100;
    // Lap lines at 4, 8, 12, 16: lap 1 takes 1280 ticks, lap 2 1000, lap 3
    // 900, lap 4 900 again, lap 5 is missing its end.
    std::vector<int> t = steady(21, 200, 100);
    t[4] = 1380;
    t[8] = 2380;
    t[12] = 3280;
    t[16] = 4180;
    t[20] = -1;
    give(0, t);
    ASSERT_EQ(lap_of(b), 5);
    struct row {
        int lap, ticks;
    } rows[] = {{1, 1280}, {2, 1000}, {3, 900}, {4, 900}, {5, 0}, {6, 0}, {0, 0}, {-1, 0}};
    for (const row& c : rows) {
        EXPECT_EQ(lap_ticks(b, c.lap), c.ticks) << c.lap;
        EXPECT_DOUBLE_EQ(lap_time(b, c.lap), c.ticks / 128.0) << c.lap;
    }
    EXPECT_EQ(lap_best(b), 3);  // the earlier of two equal laps

    give(0, steady(16, 200, 100));
    EXPECT_EQ(lap_ticks(b, -1), 400);  // the last completed lap, lap 3
    give(0, steady(9, 200, 100));  // two laps: the second is the only candidate
    EXPECT_EQ(lap_best(b), 2);
    give(0, steady(5, 200, 100));  // the first lap never counts
    EXPECT_EQ(lap_best(b), 0);

    // A lap whose end was passed before its start (passages left by a seek)
    // is no lap, and never the best one.
    t = steady(13, 200, 100);
    t[8] = 500;  // before the passage at index 4
    give(0, t);
    EXPECT_EQ(lap_ticks(b, 2), 0);
    EXPECT_EQ(lap_best(b), 3);
    EXPECT_EQ(lap_passage(b, 13), -1);  // past the array
    EXPECT_EQ(lap_passage(b, -1), -1);
}

TEST_F(Laps, SettingProgressBackForgetsLaterPassagesAndTheFinish) {
    bike_state* b = add(0, "7");
    give(0, steady(9, 10, 10));
    b->race.finished = true;
    lap_set_progress(b, 12);  // forwards: the finish stays
    EXPECT_TRUE(b->race.finished);
    EXPECT_EQ(b->race.passages.size(), 9u);
    lap_set_progress(b, 4);
    EXPECT_FALSE(b->race.finished);
    EXPECT_EQ(progress(0), 4);
    EXPECT_EQ(b->race.passages.size(), 4u);
    EXPECT_EQ(passage(0, 4), -1);
    lap_set_progress(b, -3);
    EXPECT_EQ(progress(0), 0);
}

TEST_F(Laps, AFallenRiderIsTurnedTowardsTheCheckpointHeMustReachNext) {
    bike_state* b = add(0, "7");
    struct row {
        int progress;
        double x;  // checkpoint k stands at x = 100 k
    } rows[] = {
        {0, 100},  // the first after the start
        {4, 0},    // the first lap line
        {5, 100},  // the normal lap: 1 2 3 0
        {11, 300},
    };
    for (const row& c : rows) {
        b->race.progress = c.progress;
        double t[3] = {-1, -1, -1};
        ASSERT_TRUE(lap_realign_target(b, t)) << c.progress;
        EXPECT_EQ(t[0], c.x) << c.progress;
        EXPECT_EQ(t[2], 0) << c.progress;
    }
    EXPECT_FALSE(lap_realign_target(nullptr, nullptr));
    g_gates.timed = false;
    double t[3];
    EXPECT_FALSE(lap_realign_target(b, t));
}

}  // namespace
