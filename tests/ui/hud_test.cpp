// What the HUD says, on the hand-made course of race_fixture.h (F = 5,
// N = 4): the race format, the pit board's lap, place, gap and lap times,
// the riders about to lap the watched one, the results table's rows, and
// reads outside what the race holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/config.h"
#include "race/format.h"
#include "race/race_fixture.h"
#include "track/track.h"
#include "ui/hud.h"

namespace {

constexpr int s = ticks_per_second, minute = 60 * s;

TEST(RaceFormat, LapsMinutesOrBothWithTheMinutesRoundedOnce) {
    struct row {
        int time_limit, laps;
        const char* text;
    } rows[] = {
        {0, 5, "5 laps"},
        {10 * minute, 0, "10 minutes"},
        {10 * minute, 1, "10 minutes + 1 laps"},
        {10 * minute - 1, 0, "10 minutes"},         // a tick short is still ten
        {10 * minute + 29 * s, 0, "10 minutes"},    // under half a minute over
        {10 * minute + 31 * s, 2, "11 minutes + 2 laps"},
        {20 * s, 0, "0 minutes"},
    };
    for (const row& r : rows) {
        char text[64];
        race_format_text_of(r.time_limit, r.laps, text, sizeof text);
        EXPECT_STREQ(text, r.text) << r.time_limit << " " << r.laps;
    }
    // The current race's, and cut to a small buffer.
    g_race_length.time_limit = 10 * minute;
    g_race_length.extra_laps = 1;
    char small[8];
    memset(small, 'x', sizeof small);
    race_format_text(small, sizeof small);
    EXPECT_STREQ(small, "10 minu");
}

TEST(HudGauges, NeedleAndGearCell) {
    struct row {
        double rpm;
        float degrees;
    } rows[] = {{0, -135}, {4000, -67.5f}, {8000, 0}, {16000, 135}};
    for (const row& r : rows) EXPECT_NEAR(hud_needle_degrees(r.rpm), r.degrees, 1e-3) << r.rpm;
    struct cell {
        int gear, column, row;
    } cells[] = {{0, 0, 0}, {2, 2, 0}, {3, 0, 1}, {5, 2, 1}, {9, 0, 0}, {-1, 0, 0}};
    for (const cell& c : cells) {
        int column = -1, row = -1;
        hud_gear_cell(c.gear, &column, &row);
        EXPECT_EQ(column, c.column) << c.gear;
        EXPECT_EQ(row, c.row) << c.gear;
    }
}

TEST(HudText, CopiesAreCutToFit) {
    char out[6];
    hud_copy(out, sizeof out, "rabbithill");
    EXPECT_STREQ(out, "rabbi");
    hud_copy(out, sizeof out, nullptr);
    EXPECT_STREQ(out, "");
    char times[8];
    hud_format_millis(100 * minute, times, sizeof times);
    EXPECT_EQ(strlen(times), 7u);
    hud_format_tenths(65 * s + s / 2, times, sizeof times);
    EXPECT_STREQ(times, "1:05.5");
    hud_format_tenths(-5, times, sizeof times);
    EXPECT_STREQ(times, "0:00.0");
    // A passage tick near the top of its range (a damaged demo) reads as a
    // long time, never a negative one.
    char wide[32];
    hud_format_millis(2147483647, wide, sizeof wide);
    EXPECT_STREQ(wide, "279620:15.992");  // (2^31 - 1) / 128 s
}

struct Hud : RaceTable {
    void SetUp() override {
        RaceTable::SetUp();
        g_config.draw_fps = g_config.draw_time = g_config.draw_speed = 0;
        g_config.draw_ping = 0;
    }
    static std::vector<std::string> pit(int slot) {
        static hud_rider_view v;
        hud_gather_rider(slot, &v);
        std::vector<std::string> out;
        for (int k = 0; k < v.pit_count; k++) out.push_back(v.pit[k]);
        return out;
    }
};

TEST_F(Hud, PitBoardGapsAreToTheRiderAheadAndTheLeadersToTheSecond) {
    add(0, "12");
    add(3, "7");
    race_control_reset(0, 5, 0);
    // Slot 3 leads; slot 0 passed the last index both have 1.5 s later.
    give(3, steady(7, 100, 2 * s));
    give(0, steady(6, 100 + 3 * s / 2, 2 * s));
    race_rebuild_running_order();
    EXPECT_EQ((std::vector<std::string>{"L2 P1", "+1.5 "}), pit(3));
    EXPECT_EQ((std::vector<std::string>{"L2 P2", "-1.5 "}), pit(0));
    EXPECT_EQ(hud_pit_gap(3), 1.5);

    // Alone, the gap reads nought.
    g_sim.bikes[3]->~bike_state();
    mem_free(g_sim.bikes[3]);
    g_sim.bikes[3] = nullptr;
    race_rebuild_running_order();
    EXPECT_EQ((std::vector<std::string>{"L2 P1", "+0.0 "}), pit(0));
    // A missing passage at the index compared is no gap, not a wild one.
    add(3, "7");
    std::vector<int> cut = steady(6, 100, 2 * s);
    cut[5] = -1;
    give(3, cut);
    race_rebuild_running_order();
    EXPECT_EQ(hud_gap_seconds(0, 3), 0);
}

TEST_F(Hud, LastAndBestLapsShowFromTheSecondLap) {
    add(0, "12");
    race_control_reset(0, 5, 0);
    // Lap 1 ends at index 4 (tick 500), lap 2 at index 8 (tick 500 + 4 x 120).
    std::vector<int> t = steady(5, 100, 100);
    give(0, t);
    race_rebuild_running_order();
    EXPECT_EQ(pit(0).size(), 2u) << "one lap: neither last nor best";
    for (int i = 0; i < 4; i++) t.push_back(500 + 120 * (i + 1));
    give(0, t);
    race_rebuild_running_order();
    std::vector<std::string> lines = pit(0);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "L3 P1");
    EXPECT_EQ(lines[2], "Last - 0:03.7 ");  // 480 ticks, 3.75 s, tenths cut
    EXPECT_EQ(lines[3], "Best - 0:03.7");
}

TEST_F(Hud, RidersAboutToLapTheWatchedOneAreListed) {
    add(0, "12");
    add(1, "7");
    add(2, "301");
    race_control_reset(0, 9, 0);
    // The watched rider (slot 1) is on his second lap: progress 7, last
    // passage at index 6 at tick 2000. The leader (slot 0) is a lap ahead at
    // progress 11: his latest passage (index 10) is 1.5 s after slot 1
    // passed the same place a lap before (index 6).
    std::vector<int> watched = steady(7, 800, 200);  // index 6 at 2000
    give(1, watched);
    std::vector<int> leader = steady(11, 100, 100);
    leader[10] = 2000 + 3 * s / 2;
    give(0, leader);
    give(2, steady(3, 100, 100));
    race_rebuild_running_order();
    char text[hud_lapping_size];
    hud_lapping_text(1, text, sizeof text);
    EXPECT_STREQ(text, " 12 (1.5) ");
    // Nobody laps the leader or the rider in between.
    hud_lapping_text(0, text, sizeof text);
    EXPECT_STREQ(text, "");
    // More than 3 s behind him: not yet.
    leader[10] = 2000 + 4 * s;
    give(0, leader);
    race_rebuild_running_order();
    hud_lapping_text(1, text, sizeof text);
    EXPECT_STREQ(text, "");
    // A list longer than its buffer stops before the end.
    leader[10] = 2000 + s;
    give(0, leader);
    race_rebuild_running_order();
    char tiny[6];
    hud_lapping_text(1, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "");
}

TEST_F(Hud, ResultsListFinishedRidersUntilTheRaceIsCompleteThenEveryone) {
    add(0, "3");
    add(1, "118");
    add(2, "23");
    race_control_reset(0, 2, 0);
    // Two laps end at index 8. Slot 2 wins, slot 0 is second 2 s later, slot 1
    // is still out.
    give(2, steady(9, 100, 200));
    give(0, steady(9, 100 + 2 * s, 200));
    give(1, steady(6, 100, 250));
    g_sim.bikes[2]->race.finished = true;
    g_sim.bikes[0]->race.finished = true;
    g_sim.tick = 3000;
    race_update_order_and_results();
    ASSERT_FALSE(g_results.written);
    static hud_overlay_view v;
    hud_gather_overlay(0, nullptr, &v);
    ASSERT_TRUE(v.results_shown);
    EXPECT_FALSE(v.final_results);
    ASSERT_EQ(v.row_count, 2);
    EXPECT_EQ(v.rows[0].slot, 2);
    EXPECT_STREQ(v.rows[0].number, " 23");
    EXPECT_STREQ(v.rows[0].laps, "L2");
    EXPECT_STREQ(v.rows[0].gap, "  0.000");
    EXPECT_STREQ(v.rows[0].best, "0:06.250");  // lap 2: 4 x 200 ticks
    EXPECT_STREQ(v.rows[0].best_lap, "(2)");
    EXPECT_EQ(v.rows[1].slot, 0);
    EXPECT_STREQ(v.rows[1].gap, "  2.000");

    // The last rider comes in: final results for all three, the total time.
    std::vector<int> last = steady(9, 100, 250);
    give(1, last);
    g_sim.bikes[1]->race.finished = true;
    race_update_order_and_results();
    ASSERT_TRUE(g_results.written);
    hud_gather_overlay(0, nullptr, &v);
    EXPECT_TRUE(v.final_results);
    ASSERT_EQ(v.row_count, 3);
    EXPECT_EQ(v.rows[2].slot, 1);
    EXPECT_STREQ(v.rows[2].position, "3");
    EXPECT_STREQ(v.total, "Total Race Time: 0:13.281");  // the winner's last passage, 1700 ticks after the drop
    EXPECT_EQ(v.penalty_count, 0);
}

// A race of one lap: no lap from the second on, so the one lap from the gate
// drop is the best (the pit board, which shows laps from the second on,
// stays without one).
TEST_F(Hud, AOneLapRaceShowsItsOneLapAsTheBest) {
    add(0, "3");
    add(1, "7");
    race_control_reset(0, 1, 64);
    give(0, steady(5, 100, 200));  // the lap line at index 4: tick 900
    give(1, steady(5, 150, 200));
    for (int slot : {0, 1}) g_sim.bikes[slot]->race.finished = true;
    g_sim.tick = 1000;
    race_update_order_and_results();
    ASSERT_TRUE(g_results.written);
    static hud_overlay_view v;
    hud_gather_overlay(0, nullptr, &v);
    ASSERT_EQ(v.row_count, 2);
    EXPECT_STREQ(v.rows[0].best, "0:06.531");  // 836 ticks from the drop
    EXPECT_STREQ(v.rows[0].best_lap, "(1)");
    EXPECT_STREQ(v.rows[1].best, "0:06.921");
    EXPECT_STREQ(v.total, "Total Race Time: 0:06.531");
    for (const std::string& line : pit(0)) EXPECT_EQ(line.find("Best"), std::string::npos) << line;
}

TEST_F(Hud, NothingReadsOutsideTheOrderOrThePassages) {
    EXPECT_EQ(hud_order_entry(0), nullptr);
    EXPECT_EQ(hud_order_entry(-1), nullptr);
    add(0, "1");
    race_control_reset(0, 2, 0);
    give(0, {100});
    race_rebuild_running_order();
    EXPECT_NE(hud_order_entry(0), nullptr);
    EXPECT_EQ(hud_order_entry(1), nullptr);
    EXPECT_EQ(hud_order_place(5), -1);
    // A count that has gone wrong stays within the table.
    g_race.running_count = max_riders + 40;
    EXPECT_EQ(hud_order_entry(max_riders), nullptr);
    g_race.running_count = 1;
    g_results.written = true;
    g_results.count = -3;
    EXPECT_EQ(hud_shown_entry(0), nullptr);
    g_results.written = false;
    // A progress beyond the recorded passages, a rider with none, and empty
    // or unknown slots: no gap, no lap times, no crash.
    g_sim.bikes[0]->race.progress = 40;
    add(1, "2");
    race_rebuild_running_order();
    EXPECT_EQ(hud_gap_seconds(0, 1), 0);
    EXPECT_EQ(hud_gap_seconds(0, no_slot), 0);
    EXPECT_EQ(hud_gap_seconds(-7, 0), 0);
    EXPECT_EQ(hud_pit_gap(-7), 0);
    std::vector<std::string> lines = pit(0);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "+0.0 ");
    static hud_rider_view v;
    hud_gather_rider(max_riders + 3, &v);
    EXPECT_FALSE(v.present);
    char text[hud_lapping_size];
    hud_lapping_text(-1, text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST_F(Hud, StartCaptionNamesTheTrackAndTheFormatCutToFit) {
    add(0, "1");
    race_control_reset(10 * minute, 0, 0);
    std::string long_name(300, 'n');
    snprintf(g_track.display, sizeof g_track.display, "%s", long_name.c_str());
    g_sim.tick = 2 * s + s / 2;
    static hud_rider_view v;
    hud_gather_rider(0, &v);
    EXPECT_FLOAT_EQ(v.caption_alpha, 0.5f);
    EXPECT_EQ(strlen(v.caption[0]), (size_t)hud_line_size - 1);
    EXPECT_STREQ(v.caption[1], "10 minutes");
    g_sim.tick = 3 * s;
    hud_gather_rider(0, &v);
    EXPECT_EQ(v.caption_alpha, 0);
    g_track.display[0] = 0;
}

TEST_F(Hud, ReadoutsAndTheFrameCreditsTheyReset) {
    add(0, "1");
    race_control_reset(0, 2, 0);
    g_config.draw_fps = 1;
    g_config.draw_time = 1;
    g_sim.gate_drop_tick = 100;
    g_sim.tick = 100 + 75 * s + s / 4;
    double longest = 1.0 / 32, shortest = 1.0 / 90;
    hud_frame_inputs in = {};
    in.longest_credit = &longest;
    in.shortest_credit = &shortest;
    static hud_overlay_view v;
    hud_gather_overlay(0, &in, &v);
    ASSERT_EQ(v.readout_count, 2);
    EXPECT_STREQ(v.readouts[0], "FPS - 32");
    EXPECT_STREQ(v.readouts[1], "Time - 1:15.2 ");
    EXPECT_EQ(longest, 0.0);
    EXPECT_EQ(shortest, 1.0);
    // Before the drop the clock reads nought; no frame since: 0 frames a second.
    g_sim.tick = 50;
    hud_gather_overlay(0, &in, &v);
    EXPECT_STREQ(v.readouts[0], "FPS - 0");
    EXPECT_STREQ(v.readouts[1], "Time - 0:00.0 ");
    g_config.draw_fps = 0;
    g_config.draw_time = 0;
}

}  // namespace
