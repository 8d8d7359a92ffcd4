// Points series: reading series and standings files, round ranks and
// standings worked out by hand, the gate tables of later events, and the
// recording of an event from the results or the running order.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "race/race_fixture.h"
#include "race/series.h"

namespace {

struct event_text {
    std::vector<int> moto, round;  // the first points; the rest of the 40 are 0
    const char* track = "testtrack";
};

// A series file: robots, then events.
std::string series_text(const std::vector<int>& robots, const std::vector<event_text>& events,
                        const char* skill = "Expert", const char* name = "\"Test Series\"") {
    std::string t = std::string(name) + "\n" + std::to_string(robots.size()) + " " + skill + "\n";
    for (int n : robots) t += std::to_string(n) + " ";
    t += "\n";
    t += std::to_string(events.size()) + "\n";
    int k = 0;
    for (const event_text& e : events) {
        t += "\"Event ";
        t += std::to_string(++k);
        t += std::string("\" ") + e.track + " 0 1\n";
        for (const std::vector<int>* points : {&e.moto, &e.round}) {
            for (int i = 0; i < 40; i++) t += std::to_string(i < (int)points->size() ? (*points)[i] : 0) + " ";
            t += "\n";
        }
    }
    return t;
}

bool known_track(const char* folder) { return strcmp(folder, "nowhere") != 0; }

struct Series : RaceTable {
    void TearDown() override {
        series_free_all();
        RaceTable::TearDown();
    }
    // The series file and its standings in the data, loaded.
    void load(const std::string& text, const std::string& standings = "", const char* file = "test.series") {
        write(install + file, text);
        write(home + file + "_standings", standings);
        data_reset_for_tests();
        series_load_all(known_track);
    }
    std::string standings_file(const char* file = "test.series") { return read(home + file + "_standings"); }
    // (rider, total) of the standings table, best first.
    static std::vector<std::pair<int, long long>> table(const points_series& s) {
        series_standing rows[series_riders_most];
        int n = series_standings(&s, rows);
        std::vector<std::pair<int, long long>> out;
        for (int i = 0; i < n; i++) out.push_back({rows[i].rider, rows[i].total});
        return out;
    }
};

TEST_F(Series, FilesThatAreMalformedOrDoNotFitAreDropped) {
    const event_text one = {{3, 2, 1}, {10, 6, 3}};
    std::vector<int> forty(40), thirty_nine(39);
    for (int i = 0; i < 40; i++) forty[i] = 20 + i;
    for (int i = 0; i < 39; i++) thirty_nine[i] = 20 + i;
    std::string good = series_text({20, 21}, {one});
    struct {
        const char* what;
        std::string text;
        bool kept;
    } cases[] = {
        {"a well-formed series", good, true},
        {"39 robots: the larger gate table's 40 slots", series_text(thirty_nine, {one}), true},
        {"40 robots do not fit the gate tables", series_text(forty, {one}), false},
        {"a negative robot count", "\"X\"\n-1 Expert\n1\n", false},
        {"no events", series_text({20}, {}), false},
        {"an event on a track not in the track list", series_text({20}, {{{1}, {1}, "nowhere"}}), false},
        {"the file ends early", good.substr(0, good.size() - 40), false},
        {"an unterminated quoted name", "\"Test Series\n1 Expert 20\n", false},
        {"a negative robot number", series_text({-998}, {one}), false},
        {"a one-word name", series_text({20}, {one}, "Novice", "Cup"), true},
    };
    for (const auto& c : cases) {
        write(install + "case.series", c.text);
        data_stream* in = data_open((install + "case.series").c_str(), "rb");
        ASSERT_TRUE(in);
        points_series s;
        EXPECT_EQ(series_read(in, "case.series", known_track, &s), c.kept) << c.what;
        data_close(in);
        if (c.kept) {
            EXPECT_GE(s.event_count, 1) << c.what;
            EXPECT_STREQ(s.standings, "@case.series_standings");
        }
        series_free(&s);
    }
    EXPECT_EQ(mem_tracked_count(), 0) << "a dropped series leaves nothing behind";
}

TEST_F(Series, LoadingFindsEverySeriesFileWithItsNameSkillAndStandings) {
    write(install + "b.series", series_text({20, 21}, {{{3, 2, 1}, {10, 6, 3}}}, "Amateur", "\"Big Cup\""));
    write(install + "a.series.txt", series_text({20}, {{{1}, {1}}}));
    write(install + "c.series", series_text({20}, {{{1}, {1}}}, "Pro", "Small"));
    write(home + "b.series_standings", "2 1 3 \n");
    data_reset_for_tests();
    series_load_all(known_track);
    ASSERT_EQ(g_series_count, 2) << "only names ending in .series";
    EXPECT_STREQ(g_series[0].file, "b.series");
    EXPECT_STREQ(g_series[0].name, "Big Cup");
    EXPECT_EQ(g_series[0].skill, 1);
    EXPECT_EQ(g_series[0].events_completed, 1);
    EXPECT_STREQ(g_series[0].events[0].name, "Event 1");
    EXPECT_STREQ(g_series[0].events[0].track, "testtrack");
    EXPECT_EQ(g_series[1].skill, 2) << "an unknown skill word is Expert";
    EXPECT_EQ(series_find("Big Cup"), 0);
    EXPECT_EQ(series_find("b"), 0);
    EXPECT_EQ(series_find("c.series"), 1);
    EXPECT_EQ(series_find("a"), -1);
}

TEST_F(Series, StandingsFilesAreReadAsFarAsTheirLinesFit) {
    // Two robots and the player, three events.
    std::string text = series_text({20, 21}, {{{3, 2, 1}, {10, 6, 3}}, {{3, 2, 1}, {10, 6, 3}}, {{3, 2, 1}, {10, 6, 3}}});
    struct {
        const char* what;
        const char* standings;
        int completed;
        std::vector<int> first;  // the first event's positions, 0-based
    } cases[] = {
        {"none", "", 0, {}},
        {"one line", "2 1 3 \n", 1, {1, 0, 2}},
        {"numbers outside 1..R+1 are clamped", "0 9 2\n", 1, {0, 2, 1}},
        {"lines beyond the event count are ignored", "1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n", 3, {0, 1, 2}},
        {"an incomplete line ends the reading", "1 2 3\n3 1\n1 2 3\n", 1, {0, 1, 2}},
        {"the last line without its line end counts", "1 2 3\n3 2 1", 2, {0, 1, 2}},
        {"a field of another size: no line fits", "1 2 3 4\n4 3 2 1\n", 0, {}},
        {"a word ends the reading", "1 2 3\n1 x 3\n", 1, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        load(text, c.standings);
        ASSERT_EQ(g_series_count, 1);
        EXPECT_EQ(g_series[0].events_completed, c.completed) << c.what;
        for (size_t i = 0; i < c.first.size(); i++) EXPECT_EQ(g_series[0].events[0].positions[i], c.first[i]) << c.what;
    }
}

TEST_F(Series, StandingsWorkedOutByHand) {
    // Riders: robot 20, robot 21, the player (2).
    const event_text own_round = {{3, 2, 1}, {10, 6, 3}};
    const event_text first_moto = {{3, 2, 1}, {}};
    struct {
        const char* what;
        std::vector<int> robots;
        std::vector<event_text> events;
        const char* standings;
        std::vector<std::pair<int, long long>> expected;
    } cases[] = {
        // Round 1: 21, 20, player: 10, 6, 3. Round 2: 20, player, 21: 10, 6, 3.
        {"one event per round: the round points of each event's order", {20, 21}, {own_round, own_round},
         "2 1 3\n1 3 2\n", {{0, 16}, {1, 13}, {2, 9}}},
        // Motos: 20 first then second (3 + 2), 21 second then first (2 + 3):
        // tied on 5, 21 won the second moto. A third moto (a round not yet
        // over) adds nothing.
        {"two motos a round, a tie goes to the second moto's better finisher", {20, 21},
         {first_moto, own_round, first_moto, own_round}, "1 2 3\n2 1 3\n3 2 1\n", {{1, 10}, {0, 6}, {2, 3}}},
        // Moto points of -1000000 for second place: the robot sums -2000000
        // over the round, below what an already ranked rider once held.
        {"negative points rank like any others", {20}, {{{0, -1000000}, {}}, {{0, -1000000}, {5, 3}}},
         "2 1\n2 1\n", {{1, 5}, {0, 3}}},
        // Equal totals: the better rank in the latest round first, though
        // robot 20 comes first in the file.
        {"equal totals: the latest round decides", {20, 21}, {{{3, 2, 1}, {5, 5, 1}}}, "2 1 3\n",
         {{1, 5}, {0, 5}, {2, 1}}},
    };
    for (const auto& c : cases) {
        load(series_text(c.robots, c.events), c.standings);
        ASSERT_EQ(g_series_count, 1) << c.what;
        EXPECT_EQ(table(g_series[0]), c.expected) << c.what;
    }
}

TEST_F(Series, LaterEventsLineUpByThePreviousResult) {
    struct {
        const char* what;
        std::vector<int> robots;
        const char* standings;
        std::vector<std::pair<int, int>> slots;  // (slot, lineup code)
    } cases[] = {
        {"the first event: robots in file order, then the player", {31, 32, 33}, "",
         {{0, 1031}, {1, 1032}, {2, 1033}, {3, 1}}},
        // 31 second, 32 last, 33 won, the player third.
        {"three robots: 6, 8, 10, 12, the winner on 12", {31, 32, 33}, "2 4 1 3\n",
         {{6, 1032}, {8, 1}, {10, 1031}, {12, 1033}}},
        // An absent robot and the player who did not finish share the last
        // place: file order, the robot first.
        {"riders sharing last place keep file order", {31, 32, 33}, "1 4 2 4\n",
         {{6, 1032}, {8, 1}, {10, 1033}, {12, 1031}}},
    };
    event_text e = {{3, 2, 1}, {10, 6, 3}};
    for (const auto& c : cases) {
        load(series_text(c.robots, {e, e}), c.standings);
        series_race r;
        ASSERT_TRUE(series_next_race(0, &r)) << c.what;
        std::vector<std::pair<int, int>> got;
        for (int slot = 0; slot < max_riders; slot++)
            if (r.lineup[slot]) got.push_back({slot, r.lineup[slot]});
        EXPECT_EQ(got, c.slots) << c.what;
        EXPECT_STREQ(r.track, "testtrack");
        EXPECT_EQ(r.laps, 1);
    }

    // Twenty riders take the larger table: the last finisher slot 10, the
    // winner slot 0.
    std::vector<int> robots;
    std::string line;
    for (int i = 0; i < 19; i++) {
        robots.push_back(40 + i);
        line += std::to_string(i + 2) + " ";  // robot i finished i + 2nd
    }
    line += "1\n";  // the player won
    load(series_text(robots, {e, e}), line);
    series_race r;
    ASSERT_TRUE(series_next_race(0, &r));
    EXPECT_EQ(r.lineup[10], 1058) << "the last finisher, robot 58";
    EXPECT_EQ(r.lineup[0], 1) << "the winner";
    EXPECT_EQ(r.lineup[19], 1040) << "second place";
    EXPECT_EQ(r.lineup[20], 0);

    // Every event done: no next race.
    load(series_text({31}, {e}), "1 2\n");
    EXPECT_FALSE(series_next_race(0, &r));
}

TEST_F(Series, EventsAreRecordedFromTheResultsOrTheRunningOrder) {
    // Robots 20, 21, 23 (absent) and the player in slot 3, number 21 like
    // a robot. A one-lap race: indices 0..4.
    const int s = ticks_per_second;
    std::vector<int> field = {500, 1000, 1000 + 7 * s, 1000 + 14 * s, 1000 + 20 * s};
    std::vector<int> cut = {550, 1000, -1, 1000 + 12 * s, 1000 + 18 * s};  // 4 s too fast over index 2
    struct {
        const char* what;
        bool written;                  // the race completed
        std::vector<int> player;       // the player's passages
        const char* standings;
    } cases[] = {
        // Order: robot 20 (leader), robot 21, player: all finished.
        {"the results, written", true, {600, 1100, 1100 + 8 * s, 1100 + 16 * s, 1100 + 24 * s}, "1 2 4 3 \n"},
        // Quit with the player finished cleanly: placed.
        {"quit: the player finished cleanly", false, {600, 1100, 1100 + 8 * s, 1100 + 16 * s, 1100 + 24 * s},
         "1 2 4 3 \n"},
        // Quit with the player riding on: not placed, last with the absent robot.
        {"quit: the player not finished", false, {600, 1100, 1100 + 8 * s}, "1 2 4 4 \n"},
        // Quit with the player home first but having cut: passed over.
        {"quit: the player cut the track", false, cut, "1 2 4 4 \n"},
        // The written results count him, behind those he passed by cutting.
        {"the results with the cutter", true, cut, "1 2 4 3 \n"},
    };
    for (const auto& c : cases) {
        load(series_text({20, 21, 23}, {{{3, 2, 1}, {10, 6, 3}}, {{3, 2, 1}, {10, 6, 3}}}));
        for (bike_state*& b : g_sim.bikes) {
            if (!b) continue;
            b->~bike_state();
            mem_free(b);
            b = nullptr;
        }
        add(0, "20");
        add(1, "21");
        add(3, "21", control_local);
        race_control_reset(0, 1, 0);
        give(0, field);
        std::vector<int> second = field;
        for (int& t : second) t += 30;
        give(1, second);
        give(3, c.player);
        series_enter(0, 0);
        EXPECT_STREQ(series_event_caption(), "Event 1") << c.what;
        if (c.written) {
            race_update_order_and_results();
            ASSERT_TRUE(g_results.written) << c.what;
        } else {
            race_rebuild_running_order();
            series_finish_event();
        }
        EXPECT_EQ(g_series[0].events_completed, 1) << c.what;
        EXPECT_EQ(standings_file(), c.standings) << c.what;
        EXPECT_EQ(series_event_caption(), nullptr) << c.what;
        // Counted once: another finish (the next reset) changes nothing.
        series_finish_event();
        EXPECT_EQ(g_series[0].events_completed, 1) << c.what;
        g_results = race_results{};
    }
}

TEST_F(Series, ResetPointsWritesTheEmptiedStandingsAtOnce) {
    event_text e = {{3, 2, 1}, {10, 6, 3}};
    load(series_text({20}, {e, e}), "1 2\n2 1\n");
    ASSERT_EQ(g_series[0].events_completed, 2);
    EXPECT_TRUE(series_reset_points(0));
    EXPECT_EQ(g_series[0].events_completed, 0);
    EXPECT_EQ(standings_file(), "");
    series_load_all(known_track);
    EXPECT_EQ(g_series[0].events_completed, 0) << "a restart keeps the reset";
    EXPECT_EQ(table(g_series[0]), (std::vector<std::pair<int, long long>>{{0, 0}, {1, 0}}));
}

TEST_F(Series, AFailedWriteKeepsThePreviousStandings) {
    event_text e = {{3, 2, 1}, {10, 6, 3}};
    load(series_text({20}, {e, e}), "1 2 \n");
    ASSERT_EQ(g_series[0].events_completed, 1);
    const std::string before = standings_file();
    // A child whose files may not grow past 4 bytes records the second
    // event: the write fails halfway.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        series_enter(0, 1);
        bool saved = series_finish_event();
        _exit(!saved && g_series[0].unsaved && g_series[0].events_completed == 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write fails, the result counts in memory";
    EXPECT_EQ(standings_file(), before);
    series_load_all(known_track);
    EXPECT_EQ(g_series[0].events_completed, 1);
}

}  // namespace
