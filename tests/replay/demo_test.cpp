// Demo files: what the writer writes the reader reads back (header, frames,
// states into the history, the length links), damaged and hostile demos are
// refused or played up to the damage, backups rotate without touching the
// demo being played, and names a player gives are plain file names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "files/data.h"
#include "files/data_fixture.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "replay/playback.h"
#include "sim/state.h"

namespace {

struct Demo : DataFolders {
    void SetUp() override {
        DataFolders::SetUp();
        history_clear();
        memset(&g_sim, 0, sizeof g_sim);
        for (int& k : g_sim.control_kind) k = control_replayed;
    }
    void TearDown() override {
        playback_close(&g_playback);
        history_clear();
        memset(&g_sim, 0, sizeof g_sim);
        DataFolders::TearDown();
    }

    static demo_header header(int riders) {
        demo_header h = {};
        h.format = demo_format;
        h.rider_count = riders;
        h.time_limit = 0;
        h.laps = 2;
        h.gate_drop = 256;
        snprintf(h.track, sizeof h.track, "rabbithill");
        for (int i = 0; i < riders; i++) {
            snprintf(h.riders[i].bike, sizeof h.riders[i].bike, "kx250f(2017)");
            snprintf(h.riders[i].textures[0], sizeof h.riders[i].textures[0], "@rider_body.png");
            snprintf(h.riders[i].number, sizeof h.riders[i].number, "%d", i + 1);
        }
        return h;
    }
    static std::vector<uint8_t> state(int v) { return std::vector<uint8_t>(packed_size, (uint8_t)v); }

    // A demo of `riders` riders in slots 0.. whose states (every 4th tick,
    // byte value = tick / 4) are written for ticks 0..ticks.
    std::string record(int riders, int ticks) {
        demo_header h = header(riders);
        std::vector<int> slots;
        for (int i = 0; i < riders; i++) slots.push_back(i);
        demo_writer w;
        std::string path = home + "demos/test.dwdemo";
        EXPECT_TRUE(demo_writer_open(&w, "@demos/test.dwdemo", &h, slots.data(), riders));
        for (int t = 0; t <= ticks; t++) {
            if (t % 4 == 0)
                for (int i = 0; i < riders; i++) history_add(i, state(t / 4 + i).data(), t);
            if (t == 40) demo_writer_text(&w, t, "Hello from the track");
            demo_writer_tick(&w, t, false);
        }
        EXPECT_TRUE(demo_writer_close(&w, ticks));
        history_clear();
        return path;
    }
};

TEST_F(Demo, WhatIsWrittenIsReadBack) {
    std::string path = record(3, 200);
    demo_file d;
    char error[256] = "";
    ASSERT_TRUE(demo_open(&d, path.c_str(), error, sizeof error)) << error;
    EXPECT_EQ(d.header.format, 6);
    EXPECT_EQ(d.header.rider_count, 3);
    EXPECT_EQ(d.header.laps, 2);
    EXPECT_EQ(d.header.gate_drop, 256);
    EXPECT_STREQ(d.header.track, "rabbithill");
    EXPECT_STREQ(d.header.riders[2].number, "3");
    EXPECT_STREQ(d.header.riders[1].bike, "kx250f(2017)");
    EXPECT_STREQ(d.header.riders[0].textures[0], "@rider_body.png");
    EXPECT_FALSE(d.damaged);
    EXPECT_EQ(d.first_tick, 0);
    EXPECT_EQ(d.last_tick, 200);
    // A states frame every 16 ticks from 0, one text frame.
    int states = 0, texts = 0;
    for (int i = 0; i < d.frame_count; i++) {
        states += d.frames[(size_t)i].type == demo_frame_states;
        texts += d.frames[(size_t)i].type == demo_frame_text;
    }
    EXPECT_EQ(states, 200 / 16 + 2);  // 0, 16, ..., 192, and the flush at 200
    EXPECT_EQ(texts, 1);
    // Walking back by the length links lands on the frames found forwards.
    for (int i = d.frame_count - 1; i > 0; i--) {
        const demo_frame& f = d.frames[(size_t)i];
        EXPECT_EQ(demo_link_back(&d, f.offset, f.length), d.frames[(size_t)i - 1].offset) << i;
    }
    EXPECT_EQ(demo_link_back(&d, d.frames[0].offset, d.frames[0].length), -1);
    demo_close(&d);

    // Played: every state lands in its rider's history at its tick.
    ASSERT_TRUE(playback_open(&g_playback, path.c_str(), error, sizeof error)) << error;
    for (int i = 0; i < 3; i++) g_playback.slot_of[i] = 10 + i;
    g_sim.tick = 0;
    playback_read_ahead(&g_playback);
    EXPECT_EQ(history_newest_tick(10), 64) << "read ahead up to 64 ticks";
    g_sim.tick = 180;
    playback_read_ahead(&g_playback);
    EXPECT_EQ(history_newest_tick(12), 200);
    history_pick p;
    ASSERT_TRUE(history_choose(11, 100, &p));
    EXPECT_EQ(p.record[0], 100 / 4 + 1);
}

TEST_F(Demo, DamagedDemosAreRefusedOrPlayedUpToTheDamage) {
    std::string good = read(record(2, 100));
    size_t frames = good.find("\n\n", good.find("\n\n") + 2) + 2;  // after the second rider block
    struct row {
        const char* what;
        std::string bytes;
        bool opens;
    } rows[] = {
        {"empty", "", false},
        {"not a demo", "hello\n", false},
        {"format 7", "DW07 0 0 1 0\nrabbithill\n", false},
        {"161 riders", "DW06 161 0 1 0\nrabbithill\n", false},
        {"negative riders", "DW06 -1 0 1 0\nrabbithill\n", false},
        {"track outside the data", "DW06 0 0 1 0\n../../etc\n", false},
        {"track with a folder", "DW06 0 0 1 0\nrabbithill/../x\n", false},
        {"rider list cut", good.substr(0, frames - 5), false},
        {"no riders", "DW06 0 0 1 0\nrabbithill\n", true},
        {"cut in a frame", good.substr(0, good.size() - 30), true},
        {"cut in a frame header", good.substr(0, frames + 5), true},
    };
    for (const row& c : rows) {
        write(home + "demos/bad.dwdemo", c.bytes);
        demo_file d;
        char error[256] = "";
        EXPECT_EQ(demo_open(&d, "@demos/bad.dwdemo", error, sizeof error), c.opens) << c.what;
        if (!c.opens) {
            EXPECT_NE(error[0], 0) << c.what;
        }
        demo_close(&d);
    }

    // A frame whose link gives a length past the end of the file: the frames
    // before it play, it and everything after do not.
    std::string broken = good;
    broken[frames + 40 * 0 + 3] ^= 0x40;  // the first frame's length, 2^30 more
    write(home + "demos/bad.dwdemo", broken);
    demo_file d;
    char error[256];
    ASSERT_TRUE(demo_open(&d, "@demos/bad.dwdemo", error, sizeof error));
    EXPECT_EQ(d.frame_count, 0);
    EXPECT_TRUE(d.damaged);
    demo_close(&d);

    write(home + "demos/bad.dwdemo", good.substr(0, good.size() - 30));
    ASSERT_TRUE(demo_open(&d, "@demos/bad.dwdemo", error, sizeof error));
    EXPECT_TRUE(d.damaged);
    EXPECT_GT(d.frame_count, 3);
    EXPECT_LT(d.last_tick, 100);
    demo_close(&d);
}

TEST_F(Demo, OlderFormatsHoldARecordPerRiderEveryTick) {
    // Format 5: 39-byte records, format 4: 26-byte ones; no gate drop in the
    // header means 14 s. The half record at the end is damage.
    for (int format : {5, 4}) {
        int size = format == 5 ? packed_size : packed_size_v4;
        std::string bytes = "DW0" + std::to_string(format) + " 2 0 3\nrabbithill\n";
        for (int i = 0; i < 2; i++) bytes += "kx250f(2017)||||\n" + std::to_string(i + 1) + "\n\n\n";
        for (int t = 0; t < 40; t++)
            for (int i = 0; i < 2; i++) bytes += std::string((size_t)size, (char)(t + 10 * i));
        bytes += std::string((size_t)size / 2, 'x');
        write(home + "demos/old.dwdemo", bytes);
        char error[256];
        ASSERT_TRUE(playback_open(&g_playback, "@demos/old.dwdemo", error, sizeof error)) << error;
        const demo_file& d = g_playback.file;
        EXPECT_EQ(d.header.gate_drop, demo_default_gate_drop);
        EXPECT_EQ(d.header.laps, 3);
        EXPECT_EQ(d.record_ticks, 40) << format;
        EXPECT_TRUE(d.damaged);
        g_playback.slot_of[0] = 0;
        g_playback.slot_of[1] = 1;
        g_sim.tick = 20;
        playback_read_ahead(&g_playback);
        EXPECT_EQ(history_newest_tick(1), 28) << "8 ticks ahead";
        history_pick p;
        ASSERT_TRUE(history_choose(1, 15, &p));
        EXPECT_EQ(p.earlier[0], 10 + 14);
        // Back to tick 5 and on: the records from there.
        playback_rewind_to(&g_playback, 5);
        g_sim.tick = 5;
        playback_read_ahead(&g_playback);
        EXPECT_EQ(history_newest_tick(0), 13);
        playback_close(&g_playback);
        history_clear();
    }
}

TEST_F(Demo, StatesForUnknownRidersAreSkipped) {
    std::string path = record(2, 40);
    char error[256];
    ASSERT_TRUE(playback_open(&g_playback, path.c_str(), error, sizeof error));
    g_playback.slot_of[0] = 5;  // rider 1 has no slot
    // An entry naming rider 200 of 2, and a payload of no whole entries.
    std::vector<uint8_t> payload(demo_entry_size, 7);
    payload[0] = 200;
    EXPECT_TRUE(playback_add_states(&g_playback, payload.data(), (int)payload.size()));
    EXPECT_FALSE(playback_add_states(&g_playback, payload.data(), 43));
    g_sim.tick = 40;
    playback_read_ahead(&g_playback);
    EXPECT_EQ(history_newest_tick(5), 40);
    for (int slot = 0; slot < max_riders; slot++) {
        if (slot == 5) continue;
        EXPECT_EQ(history_newest_tick(slot), -1) << slot;
    }
}

TEST_F(Demo, BackupsRotateAndTheDemoBeingPlayedStays) {
    auto race = [&](int backups, const char* playing) {
        char error[256];
        ASSERT_TRUE(demo_rotate(backups, playing, error, sizeof error)) << error;
        static int n = 0;
        write(home + "demos/default.dwdemo", "race " + std::to_string(++n));
    };
    for (int k = 0; k < 4; k++) race(3, nullptr);
    EXPECT_EQ(read(home + "demos/default.dwdemo"), "race 4");
    EXPECT_EQ(read(home + "demos/default00.dwdemo"), "race 3");
    EXPECT_EQ(read(home + "demos/default01.dwdemo"), "race 2");
    EXPECT_EQ(read(home + "demos/default02.dwdemo"), "race 1");
    EXPECT_FALSE(exists(home + "demos/default03.dwdemo"));
    race(3, nullptr);
    EXPECT_EQ(read(home + "demos/default02.dwdemo"), "race 2") << "the oldest dropped";

    // The demo being played is never renamed over or away.
    // default 5, 00 4, 01 3 (played), 02 2: nothing can move over 01, so 00
    // stays too, and only the current recording is replaced.
    race(3, "@demos/default01.dwdemo");
    EXPECT_EQ(read(home + "demos/default01.dwdemo"), "race 3");
    EXPECT_EQ(read(home + "demos/default00.dwdemo"), "race 4");
    EXPECT_EQ(read(home + "demos/default02.dwdemo"), "race 2");
    race(0, nullptr);
    EXPECT_EQ(read(home + "demos/default.dwdemo"), "race 7") << "no backups: overwritten in place";
    EXPECT_EQ(read(home + "demos/default00.dwdemo"), "race 4");
}

TEST_F(Demo, TheGameRecordsRacesLapsAndNames) {
    demo_header h = header(2);
    const int slots[] = {0, 1};
    auto last_message = [] { return std::string(g_messages.lines[(g_messages.next + message_ring_lines - 1) % message_ring_lines]); };

    // Nothing is recorded while a demo plays.
    EXPECT_FALSE(demo_record_race(&h, slots, 2, 3, "@demos/default.dwdemo"));
    EXPECT_EQ(g_recording.s, nullptr);

    // A race, named while it runs: the name is applied at the close.
    ASSERT_TRUE(demo_record_race(&h, slots, 2, 3, nullptr));
    demo_record_name("  my_best_race  and more words");
    EXPECT_EQ(last_message(), "Demo name updated\n");
    demo_record_name("../escape");
    EXPECT_EQ(last_message(), "Bad demo name\n");
    demo_record_name(std::string(1017, 'x').c_str());
    EXPECT_EQ(last_message(), "Name too long\n");
    EXPECT_TRUE(demo_record_close(100));
    EXPECT_TRUE(exists(home + "demos/my_best_race.dwdemo"));
    EXPECT_FALSE(exists(home + "demos/default.dwdemo"));
    demo_record_name("late");
    EXPECT_EQ(last_message(), "Not currently recording a demo\n");

    // A name that already ends in ".dwdemo" keeps it once.
    ASSERT_TRUE(demo_record_race(&h, slots, 2, 3, nullptr));
    demo_record_name("again.dwdemo");
    EXPECT_TRUE(demo_record_close(100));
    EXPECT_TRUE(exists(home + "demos/again.dwdemo"));

    // A backup that cannot be moved stops the recording with a message.
    write(home + "demos/default.dwdemo", "older race");
    write(home + "demos/default00.dwdemo/blocker", "a folder in the way");
    EXPECT_FALSE(demo_record_race(&h, slots, 1, 1, nullptr));
    EXPECT_EQ(g_recording.s, nullptr);
    EXPECT_NE(last_message().find("not recording"), std::string::npos) << last_message();
    EXPECT_EQ(read(home + "demos/default.dwdemo"), "older race");

    // Time trial: laps go to the track folder and are not named.
    ASSERT_TRUE(demo_record_lap(&h, slots, 1));
    demo_record_name("lap");
    EXPECT_EQ(last_message(), "Not currently recording a demo\n");
    EXPECT_TRUE(demo_record_close(50));
    EXPECT_TRUE(exists(home + "rabbithill/lastlap.dwdemo"));
}

TEST_F(Demo, TheFastLapIsReplacedWholeAndOnlyByAWholeLap) {
    EXPECT_FALSE(demo_keep_fast_lap("rabbithill")) << "no lap yet";
    EXPECT_FALSE(demo_keep_fast_lap("../x"));
    write(home + "rabbithill/fastlap.dwdemo", "the old ghost");
    std::string lap(5000, 'L');
    write(home + "rabbithill/lastlap.dwdemo", lap);
    ASSERT_TRUE(demo_keep_fast_lap("rabbithill"));
    EXPECT_EQ(read(home + "rabbithill/fastlap.dwdemo"), lap);
    EXPECT_EQ(read(home + "rabbithill/lastlap.dwdemo"), lap);
}

TEST(DemoNames, PlainFileNamesOnly) {
    struct row {
        const char* name;
        bool ok;
    } rows[] = {{"best_race.dwdemo", true}, {"race 2", true},  {"", false},        {"../x", false},
                {"a/b", false},             {"a\\b", false},   {"..", false},      {"x..y", false},
                {"c:x", false}};
    for (const row& c : rows) EXPECT_EQ(demo_name_acceptable(c.name), c.ok) << c.name;
}

}  // namespace
