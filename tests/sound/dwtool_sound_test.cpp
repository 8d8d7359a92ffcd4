// dwtool sound on the generated data: a full-throttle launch written as a
// WAV file whose pitch follows the engine's rpm trace, four-strokes firing
// every second revolution and two-strokes every one; and its usage errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "dwtool/commands.h"
#include "files/config.h"
#include "frame/frame.h"
#include "sim/shape.h"
#include "sound/engine.h"
#include "sound/mixer.h"
#include "sound/pitch.h"
#include "support/generated_data.h"
#include "support/run_command.h"

namespace {

// Filled by read_wav: channels, rate and bits come from the header, and data holds every byte
// after the 44-byte header, unconverted.
struct wav_file {
    int channels = 0, rate = 0, bits = 0;
    std::vector<uint8_t> data;
};

// Reads the whole file, then accepts only a plain 44-byte header: "RIFF" at 0, "WAVEfmt " at 8 and
// "data" at 36. A file with any other chunk layout is refused with false rather than parsed.
bool read_wav(const std::string& path, wav_file* w) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    int c;
    while ((c = fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
    fclose(f);
    if (bytes.size() < 44 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 16) != "WAVEfmt " ||
        std::string(bytes.begin() + 36, bytes.begin() + 40) != "data")
        return false;
    // Little-endian reads: bytes 0x80, 0x01 at `at` give 384.
    auto u16 = [&](int at) { return bytes[at] | bytes[at + 1] << 8; };
    auto u32 = [&](int at) { return (uint32_t)(u16(at) | u16(at + 2) << 16); };
    // Both size fields must match the file's real length (RIFF size is length minus 8, data size
    // is length minus 44), and format tag 1 is uncompressed PCM.
    if (u32(4) != bytes.size() - 8 || u32(40) != bytes.size() - 44 || u16(20) != 1) return false;
    w->channels = u16(22);
    w->rate = (int)u32(24);
    w->bits = u16(34);
    w->data.assign(bytes.begin() + 44, bytes.end());
    return true;
}

// The firing frequency heard between two times: the first strong peak of
// the normalised autocorrelation of the mono sum, decimated by 8.
double pitch_hz(const wav_file& w, double from, double to) {
    std::vector<double> x;
    // Two bytes a frame, since the tests expect stereo 8-bit. Each unsigned sample is centred on
    // 128, so a left-right pair minus 256 is the signed mono sum. At 88320 Hz, decimating by 8
    // leaves 11040 Hz.
    int frames = (int)w.data.size() / 2, dec = 8;
    // Only whole blocks of 8 frames are taken, stopping at `to` or at the end of the data,
    // whichever comes first.
    for (int i = (int)(from * w.rate); i + dec <= (int)(to * w.rate) && i + dec <= frames; i += dec) {
        double s = 0;
        for (int k = 0; k < dec; k++) s += w.data[2 * (i + k)] + w.data[2 * (i + k) + 1] - 256.0;
        x.push_back(s);
    }
    return pitch_by_autocorrelation(x, (double)w.rate / dec, 15, 400);
}

// SetUp moves to the generated data and resets the shape cache, game, messages and config, so each
// test starts from defaults. TearDown frees the engine sound caches and expects no mixer voice
// left over.
struct SoundTool : ::testing::Test {
    std::string home;
    void SetUp() override {
        ASSERT_TRUE(use_generated_data("dwsound", &home));
        shape_cache_free();
        game_reset_for_tests();
        message_clear();
        config_defaults();
    }
    void TearDown() override {
        engine_sound_free_caches();
        EXPECT_EQ(mixer_voice_count(), 0);
        release_generated_data();
    }
    // Puts "sound" first as the command name, so callers pass only its arguments. Returns the exit
    // code and hands back the captured output.
    int run(std::vector<std::string> args, std::string* out, std::string* err) {
        args.insert(args.begin(), "sound");
        command_result r = run_command_captured(cmd_sound, args);
        *out = r.out;
        *err = r.err;
        return r.code;
    }
    // Writes `text` over any file of that name in the data home and returns its full path.
    std::string file(const std::string& name, const std::string& text) {
        std::string path = home + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        fputs(text.c_str(), f);
        fclose(f);
        return path;
    }
};

// The rpm of the trace lines between two times, averaged.
double mean_rpm(const std::string& trace, double from, double to) {
    // Only lines parsing as "time,rpm" with time inside [from, to] count, so other lines are
    // skipped. If no line falls in the window, the result is 0.
    std::stringstream s(trace);
    std::string line;
    double sum = 0;
    int n = 0;
    while (std::getline(s, line)) {
        double t, rpm;
        if (sscanf(line.c_str(), "%lf,%lf", &t, &rpm) == 2 && t >= from && t <= to) {
            sum += rpm;
            n++;
        }
    }
    return n ? sum / n : 0;
}

TEST_F(SoundTool, a_launch_is_heard_at_the_engine_firing_frequency) {
    std::string script = file("launch.txt", "# full throttle from a standstill\n3s 0 1\n");
    struct row {
        const char* bike;
        double pulses_per_rev;
    };
    // A four-stroke fires every second revolution and a two-stroke every one. At 6000 rpm (100
    // rev/s) that is 50 Hz and 100 Hz.
    const row rows[] = {{"yz450f(2017)", 0.5}, {"yz250(2012)", 1.0}};
    for (const row& r : rows) {
        std::string wav = home + "/launch.wav", out, err;
        ASSERT_EQ(run({"testflat", r.bike, script, wav, "--every", "0.05"}, &out, &err), 0) << err;
        wav_file w;
        ASSERT_TRUE(read_wav(wav, &w)) << r.bike;
        EXPECT_EQ(w.channels, 2);
        EXPECT_EQ(w.rate, 88320);
        EXPECT_EQ(w.bits, 8);
        // 128 × 690 = 88320 frames a second, two bytes each, for the script's 3 s: 529920 bytes.
        EXPECT_EQ(w.data.size(), 3u * 128 * 690 * 2);
        // Early in the launch and at its end the pitch follows the rpm.
        for (double at : {1.5, 2.6}) {
            double rpm = mean_rpm(out, at, at + 0.3);
            ASSERT_GT(rpm, 2000) << r.bike;
            // What is heard at a time was made up to 0.1 s before it.
            double expected = mean_rpm(out, at - 0.1, at + 0.2) * r.pulses_per_rev / 60;
            double heard = pitch_hz(w, at, at + 0.3);
            EXPECT_NEAR(heard, expected, expected * 0.06) << r.bike << " at " << at << " s";
        }
        // Loud enough to be heard, without being clipped flat.
        double rms = 0;
        int clipped = 0;
        // Starts at rate × 2 bytes, skipping the first second. The rms is taken over every byte
        // left, and a byte at 0 or 255 counts as clipped.
        for (size_t i = (size_t)w.rate * 2; i < w.data.size(); i++) {
            rms += (w.data[i] - 128.0) * (w.data[i] - 128.0);
            clipped += w.data[i] == 0 || w.data[i] == 255;
        }
        rms = std::sqrt(rms / (w.data.size() - (size_t)w.rate * 2));
        EXPECT_GT(rms, 4) << r.bike;
        EXPECT_LT(clipped, 100) << r.bike;
    }
}

// The deviation from silence of a WAV's frames between two times.
double level(const wav_file& w, double from, double to) {
    double sum = 0;
    // a and b are byte offsets, two per frame, with b held to the data's end. An empty or reversed
    // range gives 0.
    size_t a = (size_t)(from * w.rate) * 2, b = std::min(w.data.size(), (size_t)(to * w.rate) * 2);
    for (size_t i = a; i < b; i++) sum += (w.data[i] - 128.0) * (w.data[i] - 128.0);
    return b > a ? std::sqrt(sum / (double)(b - a)) : 0;
}

TEST_F(SoundTool, the_field_is_heard_leaving_the_gate) {
    std::string wav = home + "/race.wav";
    std::vector<std::string> args = {"race", "rabbithill", "--riders", "8", "--ticks", "1280", "--gate-drop", "2", "--audio", wav};
    command_result r = run_command_captured(cmd_race, args);
    ASSERT_EQ(r.code, 0) << r.err;
    wav_file w;
    ASSERT_TRUE(read_wav(wav, &w));
    // 1380 bytes is 690 stereo frames a tick. At 88320 frames a second that is 128 ticks a second,
    // so the 1280 ticks last the ten seconds that `later` reads up to.
    EXPECT_EQ(w.data.size(), 1280u * 1380);
    // Loud as the gate drops (at 2 s) and the field opens the throttle,
    // fading as it rides away from the listener behind the gate.
    double start = level(w, 2.2, 4), later = level(w, 8.5, 10);
    EXPECT_GT(start, 4);
    EXPECT_LT(later, start / 2);
}

TEST_F(SoundTool, usage_errors) {
    std::string script = file("launch.txt", "1s 0 1\n"), empty = file("empty.txt", "# nothing\n"), out, err;
    // A missing output path, a script with only a comment, and a negative --every are usage errors
    // (2). An unknown track, or an output under a path that is a file, fail with 1.
    EXPECT_EQ(run({"testflat", "yz450f(2017)", script}, &out, &err), 2);
    EXPECT_NE(err.find("usage: dwtool sound"), std::string::npos);
    EXPECT_EQ(run({"testflat", "yz450f(2017)", empty, home + "/x.wav"}, &out, &err), 2);
    EXPECT_EQ(run({"testflat", "yz450f(2017)", script, home + "/x.wav", "--every", "-1"}, &out, &err), 2);
    EXPECT_EQ(run({"no_such_track", "yz450f(2017)", script, home + "/x.wav"}, &out, &err), 1);
    EXPECT_EQ(run({"testflat", "yz450f(2017)", script, script + "/x.wav"}, &out, &err), 1);
}

TEST_F(SoundTool, the_bench_prints_its_share_and_refuses_bad_arguments) {
    // The same capture as run, but under "bench sound".
    auto bench = [](std::vector<std::string> args, std::string* out, std::string* err) {
        args.insert(args.begin(), {"bench", "sound"});
        command_result r = run_command_captured(cmd_bench, args);
        *out = r.out;
        *err = r.err;
        return r.code;
    };
    std::string out, err;
    ASSERT_EQ(bench({"--riders", "12", "--seconds", "0.5"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("sound: 12 engines, 0.5 s"), std::string::npos) << out;
    double share = -1;
    size_t at = out.find("share of one core: ");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(sscanf(out.c_str() + at, "share of one core: %lf", &share), 1);
    EXPECT_GT(share, 0);
    // Each is refused as usage (2): a rider count of 0 or 161, a non-numeric time, --fps 1 and an
    // unknown flag.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--riders", "0"}, {"--riders", "161"},
                                         {"--seconds", "x"}, {"--fps", "1"}, {"--loud"}})
        EXPECT_EQ(bench(bad, &out, &err), 2) << bad[0];
}

}  // namespace
