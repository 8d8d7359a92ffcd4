// Engine sound: the pitch of the pulse train, the ".braap" and sound table
// readers with their refusals, and the writer staying ahead of the play head.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/mem.h"
#include "files/data.h"
#include "sound/engine.h"
#include "sound/pitch.h"

namespace {

// The files live in a home folder of the test process and are named by
// their data names, as engine sound files name each other.
std::string temp_file(const std::string& name, const std::string& text) {
    // The home folder carries the process id, so two test processes running at once never share
    // files, while every call within one process lands in the same folder.
    std::string home = std::string(testing::TempDir()) + "engine_" + std::to_string(getpid());
    const char* now = getenv("XDG_DATA_HOME");
    // The environment is set and the data folders are reset only when XDG_DATA_HOME does not
    // already name this folder. The first call points the data layer here, and later calls just
    // add files.
    if (!now || home != now) {
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("DW_HOME", home.c_str(), 1);
        data_reset_for_tests();
    }
    char path[1024];
    // When data_write_path cannot map the name to a file under that home, an empty string goes
    // back, and the readers below get that as the name.
    if (!data_write_path(name.c_str(), path, sizeof path)) return "";
    // The folders on the path are made before fopen, which would otherwise fail for a name inside
    // a subfolder.
    data_make_folders(path);
    FILE* f = fopen(path, "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    // The leading "@" makes it a data name, the form the readers here accept: "a.raw" comes back
    // as "@a.raw", while a plain path such as /dev/zero is refused by the table test.
    return "@" + name;
}

// A raw 16-bit sample file of `cycles` cycles of a decaying burst.
std::string sample_file(const std::string& name, int cycles, int per_cycle) {
    std::string bytes;
    for (int c = 0; c < cycles; c++)
        for (int k = 0; k < per_cycle; k++) {
            // A sine burst that decays over about 40 samples and peaks below 20000, so it fits a
            // signed 16-bit sample. Each cycle restarts it at k = 0. Samples are stored low byte
            // first, so v = -1 becomes the bytes 255, 255.
            int v = (int)(20000 * std::exp(-k / 40.0) * std::sin(k * 0.3));
            bytes += (char)(v & 255);
            bytes += (char)((v >> 8) & 255);
        }
    return temp_file(name, bytes);
}

// `seconds` of an engine held at an rpm and torque, as the ring holds it.
std::vector<float> run_engine(engine_sound* e, double rpm, double torque, double seconds) {
    std::vector<float> out;
    int total = (int)(seconds * engine_sample_rate);
    while ((int)out.size() < total) {
        // Synthesis runs in chunks of 2205 samples, so out can overshoot total by up to 2204
        // samples.
        int n = 2205;
        engine_sound_synthesise(e, n, rpm, torque);
        // The n new samples end at e->write, so they start n back. The mask wraps the index round
        // the ring, which needs engine_ring_size to be a power of two. With write at 100 and n at
        // 2205, the first read comes from near the ring's end.
        for (int k = 0; k < n; k++) out.push_back(e->ring[(e->write - n + k) & (engine_ring_size - 1)]);
    }
    return out;
}

double fundamental_hz(const std::vector<float>& x, double low_hz, double high_hz) {
    return pitch_by_autocorrelation(std::vector<double>(x.begin(), x.end()), engine_sample_rate, low_hz, high_hz);
}

TEST(engine_sound, the_pulse_train_sounds_at_the_firing_frequency) {
    struct row {
        const char* engine_class;
        double rpm, firing_hz;
    };
    // A four-stroke fires every second revolution, a two-stroke every one.
    const row rows[] = {
        {"450f", 3000, 25}, {"450f", 6000, 50}, {"450f", 10000, 83.33},
        {"125", 4000, 66.67}, {"125", 9000, 150},
    };
    for (const row& r : rows) {
        engine_sound* e = engine_sound_create(nullptr, r.engine_class);
        ASSERT_EQ(e->out, nullptr);  // no mixer: synthesis only
        // The first 0.2 s are thrown away, so the measured half second starts once the engine has
        // settled at this rpm.
        run_engine(e, r.rpm, 2, 0.2);  // settle
        std::vector<float> x = run_engine(e, r.rpm, 2, 0.5);
        // 15 to 400 Hz covers every row, from 25 to 150 Hz. For example, the 450f at 6000 rpm
        // fires 6000 / 60 / 2 = 50 times a second.
        double hz = fundamental_hz(x, 15, 400);
        // Two percent either way, so 83.33 Hz passes anywhere from about 81.67 to 85.
        EXPECT_NEAR(hz, r.firing_hz, r.firing_hz * 0.02) << r.engine_class << " at " << r.rpm;
        engine_sound_destroy(e);
    }
}

TEST(engine_sound, a_stopped_engine_pulses_at_the_minimum_rate) {
    engine_sound* e = engine_sound_create(nullptr, "250f");
    run_engine(e, 0, 0, 0.3);
    // Even at 0 rpm the rate is 1000 * 0.5 / 60, about 8.33 pulses a second, not zero.
    EXPECT_NEAR(e->rate, 1000 * 0.5 / 60, 1e-9);
    // An absurd rpm must come out capped at engine_max_pulse_rate.
    run_engine(e, 1e9, 0, 0.05);
    EXPECT_LE(e->rate, engine_max_pulse_rate);
    run_engine(e, NAN, NAN, 0.05);
    // NaN rpm and torque must leave every sample of the whole ring finite, not only the last chunk
    // written.
    for (float v : e->ring) ASSERT_TRUE(std::isfinite(v));
    engine_sound_destroy(e);
}

TEST(engine_sound, the_writer_stays_ahead_and_never_crosses_the_play_head) {
    engine_sound* e = engine_sound_create(nullptr, "250f");
    EXPECT_EQ(engine_sound_due(e, 0), 0);  // starts 0.25 s ahead
    struct row {
        int write, play;
    };
    // The rows put the writer ahead of the play head and behind it, including across the ring's
    // wrap (5000 against 32000).
    const row rows[] = {{100, 0}, {0, 100}, {5000, 32000}, {32000, 5000}, {4410, 0}, {20000, 20000 - 4000}};
    for (const row& r : rows) {
        // The write position is set by hand. engine_sound_due then reports how many samples to
        // make for this play position.
        e->write = r.write;
        int n = engine_sound_due(e, r.play);
        // This is measured after the call, so any move engine_sound_due makes to e->write counts.
        // It is the forward distance round the ring: write 100 with play 0 gives 100.
        int ahead = (e->write - r.play) & (engine_ring_size - 1);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, engine_max_update);
        // What is written ends write-ahead past the play head; a writer
        // already further ahead makes nothing.
        if (n > 0) {
            EXPECT_EQ(ahead + n, engine_write_ahead) << r.write << " " << r.play;
        } else {
            EXPECT_GE(ahead, engine_write_ahead) << r.write << " " << r.play;
        }
        // The writer must stay under half the ring ahead. A writer found behind the play head,
        // such as write 0 with play 100, must have been moved rather than left nearly a whole ring
        // ahead.
        EXPECT_LT(ahead, engine_ring_size / 2);
    }
    engine_sound_destroy(e);
}

TEST(engine_profile, data_names_tried_for_a_bike) {
    char names[8][1024];
    // Candidates for "@kx125-alt1.png": the name with .braap, then the name cut at its last
    // hyphen, then "@default" plus the class.
    int n = engine_profile_candidates("@kx125-alt1.png", "125", names, 8);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(names[0], "@kx125-alt1.braap");
    EXPECT_STREQ(names[1], "@kx125.braap");
    EXPECT_STREQ(names[2], "@default125.braap");
    // Class "350" gets no default candidate. Only the file part is cut, so the dot and hyphen in
    // the folder "my-bike.v2" stay.
    n = engine_profile_candidates("@skins/my-bike.v2/yz-450.png", "350", names, 8);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(names[0], "@skins/my-bike.v2/yz-450.braap");
    EXPECT_STREQ(names[1], "@skins/my-bike.v2/yz.braap");
    EXPECT_EQ(engine_profile_candidates(nullptr, nullptr, names, 8), 0);
}

TEST(engine_profile, a_file_with_only_minrpm_has_no_pipe_and_the_built_in_table) {
    engine_profile p;
    engine_profile_builtin(engine_profile_four_stroke, &p);
    const sound_table* builtin = p.table;
    // Lines starting with # are skipped.
    ASSERT_TRUE(engine_profile_read(&p, temp_file("minrpm.braap", "# idle\nminrpm 1500\n").c_str()));
    EXPECT_EQ(p.min_rpm, 1500);
    // Reading keeps the very table object that the built-in profile points at.
    EXPECT_EQ(p.table, builtin);
    // Reading starts from a silent pipe, one bias of 0 and one scale of 1, not from the built-in
    // profile's values.
    for (float g : p.tap_gain) EXPECT_EQ(g, 0);
    EXPECT_EQ(p.bias_count, 1);
    EXPECT_EQ(p.bias[0], 0);
    EXPECT_EQ(p.scale_count, 1);
    EXPECT_EQ(p.scale[0], 1);
}

TEST(engine_profile, bad_values_are_refused) {
    engine_profile p;
    engine_profile_builtin(engine_profile_four_stroke, &p);
    std::string file = temp_file("bad.braap",
                                 "pipe 1e9 1 -0.5\n"
                                 "minrpm nan\n"
                                 "lowtorque 10\nhightorque 5\n"
                                 "bias 10 1e300 inf 20\n"
                                 "scale 1.5 x\n"
                                 "soundtable   @no_such_table  \n");
    ASSERT_TRUE(engine_profile_read(&p, file.c_str()));
    // The NaN minrpm is refused, and 1000 stays.
    EXPECT_EQ(p.min_rpm, 1000);
    EXPECT_EQ(p.low_torque, -2.5);  // low above high: both kept
    EXPECT_EQ(p.high_torque, 2.5);
    EXPECT_EQ(p.bias_count, 1) << "a number beyond a float's range ends the list";
    // Only the 10 before the overflowing number is kept.
    EXPECT_EQ(p.bias[0], 10);
    // The scale list stops at the x, leaving one entry.
    EXPECT_EQ(p.scale_count, 1);
    // An unknown table name leaves the profile on the default four-stroke table.
    EXPECT_EQ(p.table, sound_table_get("default_four_stroke"));
    // The refused pipe leaves the silent one of the file's start.
    for (float g : p.tap_gain) EXPECT_EQ(g, 0);
    // Each of these pipes is refused: a first field of NaN, -1 or 401, an infinite second field,
    // or a third field of -1e300. Since 400 passes below, 400 is the largest first field accepted
    // among those tried.
    for (const engine_pipe& pipe : {engine_pipe{NAN, 1, 1, 0, 15}, engine_pipe{1, INFINITY, 1, 0, 15},
                                    engine_pipe{-1, 1, 1, 0, 15}, engine_pipe{401, 1, 1, 0, 15},
                                    engine_pipe{1, 1, -1e300, 0, 15}})
        EXPECT_FALSE(engine_pipe_set(&p, pipe));
    // Every tap of a long pipe reads within the ring.
    ASSERT_TRUE(engine_pipe_set(&p, {400, 0, -0.8, -5, 99}));
    for (int i = 0; i < engine_pipe_taps; i++) {
        // Offsets must be above 0 as well as below the ring size.
        EXPECT_GT(p.tap_offset[i], 0);
        EXPECT_LT(p.tap_offset[i], engine_ring_size);
    }
}

TEST(sound_table, reads_a_table_and_refuses_bad_ones) {
    // a.raw holds 4 × 300 = 1200 samples, and b.raw holds 2 × 500 = 1000.
    std::string a = sample_file("a.raw", 4, 300), b = sample_file("b.raw", 2, 500);
    // The header gives the counts of rpm rows and load columns, then come the rpm row and the load
    // row. Each of the 2 × 2 cells follows: remap numbers ended by -1, a cycle count and a sample
    // name. Cell 0 remaps 3 and 1 and plays a.raw in 4 cycles.
    std::string good = "SOUNDTABLE 2 2\n 2000 8000\n 0 1\n"
                       " 3 1 -1 4 " + a + "\n -1 2 " + b + "\n -1 4 " + a + "\n 0 -1 2 " + b + "\n";
    sound_table* t = sound_table_read(temp_file("good.table", good).c_str());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(t->cells[0].remap_count, 2);
    EXPECT_EQ(t->cells[0].remap[0], 3);
    EXPECT_EQ(t->cells[1].cycles, 2);
    // The count is every sample of b.raw: 2 cycles of 500.
    EXPECT_EQ(t->cells[1].count, 1000);
    sound_table_free(t);

    struct row {
        const char* what;
        std::string text;
    };
    // Each text breaks one rule. For example, 65 rows exceed the limit, 5000 cycles exceed a.raw's
    // 1200 samples, and "cut short" gives one cell where two are due.
    const row rows[] = {
        {"empty", ""},
        {"no rows", "SOUNDTABLE 0 1\n0\n"},
        {"too many rows", "SOUNDTABLE 65 1\n"},
        {"rows not ascending", "SOUNDTABLE 2 1\n 8000 2000\n 0\n -1 1 " + a + "\n -1 1 " + a + "\n"},
        {"equal loads", "SOUNDTABLE 1 2\n 2000\n 0.5 0.5\n -1 1 " + a + "\n -1 1 " + a + "\n"},
        {"rpm not a number", "SOUNDTABLE 1 1\n nan\n 0\n -1 1 " + a + "\n"},
        {"bad remap", "SOUNDTABLE 1 1\n 2000\n 0\n 1 x -1 1 " + a + "\n"},
        {"negative remap", "SOUNDTABLE 1 1\n 2000\n 0\n -3 -1 1 " + a + "\n"},
        {"no cycles", "SOUNDTABLE 1 1\n 2000\n 0\n -1 0 " + a + "\n"},
        {"more cycles than samples", "SOUNDTABLE 1 1\n 2000\n 0\n -1 5000 " + a + "\n"},
        {"missing sample", "SOUNDTABLE 1 1\n 2000\n 0\n -1 1 @no_such_sample.raw\n"},
        {"sample not a data name", "SOUNDTABLE 1 1\n 2000\n 0\n -1 1 /dev/zero\n"},
        {"sample outside the data", "SOUNDTABLE 1 1\n 2000\n 0\n -1 1 @../a.raw\n"},
        {"empty sample", "SOUNDTABLE 1 1\n 2000\n 0\n -1 1 " + temp_file("empty.raw", "") + "\n"},
        {"cut short", "SOUNDTABLE 1 2\n 2000\n 0 1\n -1 1 " + a + "\n"},
    };
    // Every one must give no table at all, not a partial one.
    for (const row& r : rows) EXPECT_EQ(sound_table_read(temp_file("bad.table", r.text).c_str()), nullptr) << r.what;
    engine_sound_free_caches();
}

TEST(engine_sound, a_one_row_table_plays_its_row_at_any_speed) {
    std::string a = sample_file("c.raw", 10, 200);
    // One rpm row at 6000 and one load. Its cell remaps 2 and 7 and plays c.raw, 10 cycles of 200
    // samples.
    std::string table = temp_file("one.table", "SOUNDTABLE 1 1\n 6000\n 0\n 2 7 -1 10 " + a + "\n");
    // The profile names the table by its data name and sets minrpm to 600.
    std::string braap = temp_file("one.braap", "soundtable " + table + "\nminrpm 600\n");
    engine_sound* e = engine_sound_create(braap.c_str(), "450f");  // a path with .braap finds itself
    ASSERT_EQ(e->profile.table->rows, 1);
    for (double rpm : {3000.0, 6000.0, 12000.0}) {
        // A tenth of a second first lets the engine settle at the new rpm.
        run_engine(e, rpm, 0, 0.1);
        std::vector<float> x = run_engine(e, rpm, 0, 0.5);
        double rms = 0;
        for (float v : x) rms += v * v;
        // A root mean square above 0.05 means the row is heard, not silence.
        EXPECT_GT(std::sqrt(rms / x.size()), 0.05) << rpm;
        // The pitch follows the rpm, not the row's 6000: 3000 rpm gives 25 Hz and 12000 rpm gives
        // 100 Hz, one firing every second revolution.
        EXPECT_NEAR(fundamental_hz(x, 15, 400), rpm / 120, rpm / 120 * 0.02) << rpm;
    }
    engine_sound_destroy(e);
    engine_sound_free_caches();
}

}  // namespace
