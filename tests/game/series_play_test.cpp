// Points series through the game's own race reset: entering and practising
// the next event, the event's name in the start caption, the event recorded
// when the race is left before its end, and the generated cup raced over
// three events by dwtool series race, its standings worked out by hand.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/config.h"
#include "files/data.h"
#include "frame/frame.h"
#include "game/catalogues.h"
#include "game/game.h"
#include "game/reset.h"
#include "race/rules.h"
#include "race/series.h"
#include "sim/bike.h"
#include "sim/shape.h"
#include "sim/state.h"
#include "sim/world.h"
#include "support/captured_stdout.h"
#include "support/generated_data.h"
#include "ui/hud.h"
#include "dwtool/commands.h"
#include "support/test_files.h"

namespace {

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Forty points: the first ones given, the rest 0.
std::string points(const std::vector<int>& first) {
    std::string t;
    for (int i = 0; i < 40; i++) t += std::to_string(i < (int)first.size() ? first[i] : 0) + " ";
    return t + "\n";
}

struct SeriesPlay : ::testing::Test {
    std::string home;
    game_settings saved;
    void SetUp() override {
        ASSERT_TRUE(use_generated_data("dwseries", &home));
        game_reset_for_tests();
        config_defaults();
        g_setup = g_setup_defaults;
        saved = g_settings;
        ASSERT_TRUE(physics_world_create());
    }
    void TearDown() override {
        race_close();
        shape_cache_free();
        series_free_all();
        track_list_free();
        g_settings = saved;
        game_reset_for_tests();
        release_generated_data();
    }
    std::string dir() const { return home + "/Dirtwake/"; }
    // A two-event series on testflat for robots 25 and 45, loaded with the
    // game's track list.
    void load_flat_series() {
        std::string text = "\"Flat Cup\"\n2 Amateur\n25 45\n2\n";
        for (const char* name : {"\"Flat One\"", "\"Flat Two\""})
            text += std::string(name) + " testflat 0 2\n" + points({3, 2, 1}) + points({10, 6, 3});
        data_make_folders(dir().c_str());
        std::ofstream(dir() + "flat.series", std::ios::binary) << text;
        data_reset_for_tests();
        track_list_build();
        series_load_for_game();
        ASSERT_EQ(series_find("flat"), 0) << "the series file in the home folder";
    }
};

TEST_F(SeriesPlay, PractiseThenEnterTheNextEventThroughTheReset) {
    load_flat_series();

    // Practice: the event's field on its track, and the standings untouched.
    ASSERT_EQ(series_practice_next(0), 1);
    EXPECT_STREQ(g_race.track_folder, "testflat");
    ASSERT_TRUE(g_sim.bikes[0] && g_sim.bikes[1] && g_sim.bikes[2]);
    EXPECT_STREQ(g_sim.bikes[0]->plate_text, "25");
    EXPECT_STREQ(g_sim.bikes[1]->plate_text, "45");
    EXPECT_EQ(g_sim.control_kind[2], control_local);
    EXPECT_EQ(g_race_length.extra_laps, 2);
    hud_rider_view v;
    hud_gather_rider(2, &v);
    EXPECT_STRNE(v.caption[0], "Flat One") << "a practice shows the track";
    EXPECT_STRNE(v.caption[1], "") << "and the race's length";
    race_close();
    EXPECT_FALSE(exists(dir() + "flat.series_standings")) << "practice never writes the standings";
    EXPECT_EQ(g_series[0].events_completed, 0);

    // Entered: the start caption names the event, and leaving the race
    // before its end (testflat has no laps: nobody finishes) records the
    // running order without the player.
    ASSERT_TRUE(physics_world_create());
    ASSERT_EQ(series_enter_next(0), 1);
    g_sim.tick = 128;
    hud_gather_rider(g_race.local_slot, &v);
    EXPECT_STREQ(v.caption[0], "Flat One");
    EXPECT_STREQ(v.caption[1], "");
    EXPECT_GT(v.caption_alpha, 0);
    race_close();
    EXPECT_EQ(g_series[0].events_completed, 1);
    EXPECT_EQ(slurp(dir() + "flat.series_standings"), "1 2 3 \n");

    // The next event: the previous event's last (the player) on slot 6,
    // its winner (robot 25) on slot 10.
    ASSERT_TRUE(physics_world_create());
    ASSERT_EQ(series_enter_next(0), 1);
    ASSERT_TRUE(g_sim.bikes[6] && g_sim.bikes[8] && g_sim.bikes[10]);
    EXPECT_EQ(g_sim.control_kind[6], control_local);
    EXPECT_STREQ(g_sim.bikes[8]->plate_text, "45");
    EXPECT_STREQ(g_sim.bikes[10]->plate_text, "25");
    // A new race reset ends the event as leaving it does: in slot order,
    // as nobody has passed a checkpoint, robot 45 ahead of robot 25.
    int lineup[max_riders] = {lineup_player};
    ASSERT_EQ(race_reset(lineup, false, false, 0, 1, 0), 1);
    EXPECT_EQ(g_series[0].events_completed, 2);
    EXPECT_EQ(slurp(dir() + "flat.series_standings"), "1 2 3 \n2 1 3 \n");
    EXPECT_EQ(series_enter_next(0), 0) << "every event is done";

    // Reset points: the standings go at once.
    EXPECT_TRUE(series_reset_points(0));
    series_load_for_game();
    EXPECT_EQ(g_series[0].events_completed, 0);
}

// The rows of a "results.txt": the riders' numbers in results order.
std::vector<std::string> results_numbers(const std::string& path) {
    std::istringstream in(slurp(path));
    std::string line;
    std::vector<std::string> numbers;
    int n = 0;
    while (std::getline(in, line)) {
        if (++n <= 2) continue;
        if (line.empty() || line == "\r") break;
        std::istringstream row(line);
        std::string number;
        row >> number;
        numbers.push_back(number == "|" ? "" : number);
    }
    return numbers;
}

int run(std::vector<const char*> args, std::string* out, const std::string& capture) {
    captured_stdout c(capture);
    int code = cmd_series((int)args.size(), const_cast<char**>(args.data()));
    *out = c.finish();
    return code;
}

TEST_F(SeriesPlay, TheGeneratedCupOverThreeEventsGivesTheHandWorkedStandings) {
    // The cup: robots 24, 45, 62 and the player; one-lap events, each its own
    // round, 25, 22, 20, 18 series points for places 1 to 4.
    race_close();
    const std::vector<std::string> riders = {"24", "45", "62", ""};
    const int cup_points[] = {25, 22, 20, 18};
    std::map<std::string, int> totals;
    std::string standings;
    for (int event = 0; event < 3; event++) {
        std::string out;
        ASSERT_EQ(run({"series", "race", "rabbithill_cup"}, &out, home + "/out.txt"), 0) << out;
        EXPECT_NE(out.find("Rabbit Hill Cup Round " + std::to_string(event + 1)), std::string::npos) << out;
        // Every rider finishes a lap: the results are written, and the
        // standings line gives each rider his place in them.
        std::vector<std::string> order = results_numbers(dir() + "results.txt");
        ASSERT_EQ(order.size(), 4u) << out;
        std::string line;
        for (const std::string& number : riders) {
            int place = (int)(std::find(order.begin(), order.end(), number) - order.begin());
            ASSERT_LT(place, 4) << "rider '" << number << "' in the results";
            line += std::to_string(place + 1) + " ";
            totals[number] += cup_points[place];
        }
        standings += line + "\n";
        EXPECT_EQ(slurp(dir() + "rabbithill_cup.series_standings"), standings) << "after event " << event + 1;
    }
    std::string out;
    ASSERT_EQ(run({"series", "show", "rabbithill_cup"}, &out, home + "/out.txt"), 0);
    // Each standings row ends with the rider's total.
    for (const std::string& number : riders) {
        std::string label = number.empty() ? "-" : number;
        size_t at = out.find(" " + label + " ");
        at = out.find(label == "-" ? "Player" : "Roborider", at);
        ASSERT_NE(at, std::string::npos) << out;
        std::string row = out.substr(at, out.find('\n', at) - at);
        std::istringstream cells(row);
        std::string cell, last;
        while (cells >> cell) last = cell;
        EXPECT_EQ(last, std::to_string(totals[number])) << "rider '" << label << "': " << row;
    }
    // A fourth race: every event is done.
    EXPECT_EQ(run({"series", "race", "rabbithill_cup"}, &out, home + "/out.txt"), 1);
    std::cout << "standings after three events:\n" << standings;
}

}  // namespace
