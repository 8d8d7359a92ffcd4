// The voice mixer: placing sources (Doppler, distance, pan), what a fragment
// holds, the channel budget, and voices made and destroyed while another
// thread mixes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "sound/mixer.h"

namespace {

using vecmath::vec;

struct mixer_fixture : ::testing::Test {
    void start(int rate, int channels, int budget) { mixer_start(rate, channels, budget); }
    void SetUp() override { start(44100, 2, mixer_default_budget); }
    void TearDown() override {
        mixer_stop();
        EXPECT_EQ(mixer_voice_count(), 0);
    }
};

// A loud 441 Hz square wave of one period per 100 samples.
std::vector<uint8_t> square(int count) {
    std::vector<uint8_t> s(count);
    for (int i = 0; i < count; i++) s[i] = (i / 50) % 2 ? 228 : 28;
    return s;
}

// Root-mean-square deviation from silence of one channel of stereo frames.
double channel_rms(const std::vector<uint8_t>& frames, int channel) {
    double sum = 0;
    int n = (int)frames.size() / 2;
    for (int i = 0; i < n; i++) {
        double x = frames[2 * i + channel] - 128.0;
        sum += x * x;
    }
    return std::sqrt(sum / n);
}

listener listener_at_origin() {
    listener l;
    l.position = {0, 0, 0};
    l.right = {1, 0, 0};
    l.velocity = {0, 0, 0};
    return l;
}

TEST(voice_place, doppler_distance_and_pan) {
    listener l = listener_at_origin();
    struct row {
        const char* what;
        vec position, velocity;
        double rate_low, rate_high;  // expected rate range
    };
    const row rows[] = {
        // 100 ft/s towards the listener: f * c / (c - v)
        {"approaching", {0, 0, -100}, {0, 0, 100}, 44100 * 1140.63 / 1040.63 - 2, 44100 * 1140.63 / 1040.63 + 2},
        {"receding", {0, 0, -100}, {0, 0, -100}, 44100 * 1140.63 / 1240.63 - 2, 44100 * 1140.63 / 1240.63 + 2},
        {"passing across", {0, 0, -100}, {100, 0, 0}, 44099, 44101},
        {"at the listener", {0, 0, 0}, {0, 0, 500}, 44100, 44100},
        // Faster than sound towards the listener: the lowest factor.
        {"supersonic", {0, 0, -100}, {0, 0, 2000}, 5512, 5513},
    };
    for (const row& r : rows) {
        voice_placement p = voice_place(l, r.position, r.velocity, 44100, 1);
        EXPECT_GE(p.rate, r.rate_low) << r.what;
        EXPECT_LE(p.rate, r.rate_high) << r.what;
    }
    // A listener running after a source as fast as it goes hears no shift.
    l.velocity = {0, 0, -50};
    EXPECT_NEAR(voice_place(l, {0, 0, -100}, {0, 0, -50}, 44100, 1).rate, 44100, 1);
}

TEST(voice_place, level_falls_with_distance_and_pan_follows_the_side) {
    listener l = listener_at_origin();
    voice_placement near = voice_place(l, {0, 0, -1}, {0, 0, 0}, 44100, 1);
    voice_placement far = voice_place(l, {0, 0, -49}, {0, 0, 0}, 44100, 1);
    EXPECT_EQ(near.volume, 32767);
    EXPECT_NEAR(far.volume, 32767 / 2, 1);
    EXPECT_EQ(voice_place(l, {0, 0, 0}, {0, 0, 0}, 44100, 1).pan, 0);

    EXPECT_GT(voice_place(l, {30, 0, 0}, {0, 0, 0}, 44100, 1).pan, 32000);
    EXPECT_LT(voice_place(l, {-30, 0, 0}, {0, 0, 0}, 44100, 1).pan, -32000);
    // Turned round, the same source is on the other side.
    l.right = {-1, 0, 0};
    EXPECT_LT(voice_place(l, {30, 0, 0}, {0, 0, 0}, 44100, 1).pan, -32000);
    // Nothing that is not a number gets through.
    voice_placement bad = voice_place(l, {NAN, 0, 0}, {0, NAN, 0}, 44100, NAN);
    EXPECT_GE(bad.rate, 100);
    EXPECT_GE(bad.volume, 0);
    EXPECT_LE(bad.volume, 32767);
}

TEST_F(mixer_fixture, a_source_on_the_right_is_heard_on_the_right) {
    std::vector<uint8_t> wave = square(44100);
    voice* v = voice_create((int)wave.size(), wave.data(), 0);
    ASSERT_TRUE(v);
    voice_set_loop(v, true);
    listener l = listener_at_origin();
    for (int side : {1, -1}) {
        voice_set_placement(v, voice_place(l, {20.0 * side, 0, -5}, {0, 0, 0}, 44100, 1));
        voice_play(v);
        std::vector<uint8_t> out(2 * 4410);
        mixer_mix(out.data(), 4410);
        double left = channel_rms(out, 0), right = channel_rms(out, 1);
        if (side > 0) {
            EXPECT_GT(right, 3 * left) << "left " << left << " right " << right;
        } else {
            EXPECT_GT(left, 3 * right) << "left " << left << " right " << right;
        }
    }
    voice_destroy(v);
}

TEST_F(mixer_fixture, a_silent_voice_adds_nothing_but_moves_on) {
    std::vector<uint8_t> wave = square(8000);
    voice* loud = voice_create((int)wave.size(), wave.data(), 0);
    voice* quiet = voice_create((int)wave.size(), wave.data(), 0);
    voice_set_loop(loud, true);
    voice_set_loop(quiet, true);
    voice_set_volume(loud, 20000);
    voice_set_volume(quiet, 1000);  // level 0 on both sides
    int left, right;
    voice_levels(quiet, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);

    voice_play(loud);
    std::vector<uint8_t> alone(2 * 1000), together(2 * 1000);
    mixer_mix(alone.data(), 1000);
    voice_play(loud);
    voice_play(quiet);
    mixer_mix(together.data(), 1000);
    EXPECT_EQ(alone, together);
    EXPECT_EQ(voice_position(quiet), 1000);

    // Silence mixed from nothing is silence.
    voice_stop(loud);
    voice_stop(quiet);
    std::vector<uint8_t> out(2 * 500);
    mixer_mix(out.data(), 500);  // the stop takes effect here
    mixer_mix(out.data(), 500);
    for (uint8_t b : out) ASSERT_EQ(b, 128);
    voice_destroy(loud);
    voice_destroy(quiet);
}

TEST_F(mixer_fixture, a_stereo_voice_moves_once_per_frame_and_ends_or_loops) {
    std::vector<uint8_t> wave = square(1000);
    voice* once = voice_create(1000, wave.data(), 0);
    voice* loop = voice_clone(once);
    voice_set_loop(loop, true);
    voice_set_rate(once, 22050);  // half speed
    voice_play(once);
    voice_play(loop);
    std::vector<uint8_t> out(2 * 300);
    mixer_mix(out.data(), 300);
    EXPECT_EQ(voice_position(loop), 300);
    EXPECT_EQ(voice_position(once), 150);
    for (int i = 0; i < 5; i++) mixer_mix(out.data(), 300);
    EXPECT_EQ(voice_position(loop), 1800 % 1000);
    // The one-shot voice ended at sample 1000 (frame 2000) and adds nothing.
    mixer_mix(out.data(), 300);
    voice_stop(loop);
    mixer_mix(out.data(), 300);
    mixer_mix(out.data(), 300);
    for (uint8_t b : out) ASSERT_EQ(b, 128);
    voice_destroy(once);
    voice_destroy(loop);
}

TEST_F(mixer_fixture, the_budget_mixes_the_loudest_voices) {
    start(22050, 1, 16);
    // Every sample is 2 above silence: a full-volume voice adds 1 on a mono
    // output (2 * 31 / 32), so the output counts the voices mixed.
    std::vector<uint8_t> level(100, 130);
    std::vector<voice*> voices;
    for (int i = 0; i < 20; i++) {
        voice* v = voice_create(100, level.data(), 0);
        voice_set_loop(v, true);
        voice_play(v);
        voices.push_back(v);
    }
    uint8_t out[50];
    mixer_mix(out, 50);
    for (uint8_t b : out) ASSERT_EQ(b, 128 + 16);
    // Four quiet voices make room for nothing louder: still the 16 loudest.
    for (int i = 0; i < 4; i++) voice_set_volume(voices[i], 16000);
    mixer_mix(out, 50);
    for (uint8_t b : out) ASSERT_EQ(b, 128 + 16);
    for (voice* v : voices) voice_destroy(v);
}

TEST_F(mixer_fixture, the_budget_is_spent_per_channel_entry_loudest_first) {
    // A voice loud on the left and quiet on the right, and a second voice on
    // the left alone, quieter than the first's left but louder than its
    // right. With two entries to spend, both left entries are heard and the
    // first voice's quiet right one is cut.
    start(22050, 2, 2);
    // Every sample 32 above silence: a voice adds its level.
    std::vector<uint8_t> top(100, 160);
    voice* both = voice_create(100, top.data(), 0);
    voice* left = voice_create(100, top.data(), 0);
    for (voice* v : {both, left}) {
        voice_set_loop(v, true);
        voice_play(v);
    }
    voice_set_pan(both, -21504);  // levels 26 left, 5 right
    voice_set_volume(left, 20992);
    voice_set_pan(left, -32768);  // level 20 left, none right
    uint8_t out[2 * 50];
    mixer_mix(out, 50);
    for (int f = 0; f < 50; f++) {
        ASSERT_EQ(out[2 * f], 128 + 26 + 20) << f;
        ASSERT_EQ(out[2 * f + 1], 128) << f;
    }
    // With a third entry the right one is heard as well.
    start(22050, 2, 3);
    mixer_mix(out, 50);
    EXPECT_EQ(out[0], 128 + 26 + 20);
    EXPECT_EQ(out[1], 128 + 5);
    voice_destroy(both);
    voice_destroy(left);
}

TEST_F(mixer_fixture, resampling_at_creation_keeps_the_duration) {
    std::vector<uint8_t> wave = square(11025);
    voice* v = voice_create((int)wave.size(), wave.data(), 11025);
    EXPECT_EQ(voice_length(v), 44100);
    voice_destroy(v);
    EXPECT_EQ(voice_create(0, nullptr, 0), nullptr);
}

// A race reset every "tick": every rider's voice destroyed and made again
// while the audio thread mixes. Under AddressSanitizer a fragment that
// reads a destroyed voice fails here.
TEST_F(mixer_fixture, voices_made_and_destroyed_while_mixing) {
    std::atomic<bool> done{false};
    std::atomic<long> fragments{0};
    std::thread audio([&] {
        std::vector<uint8_t> out(2 * 344);
        while (!done) {
            mixer_mix(out.data(), 344);
            fragments++;
        }
    });
    std::vector<uint8_t> wave = square(4096);
    voice* riders[40] = {};
    for (int tick = 0; tick < 400; tick++) {
        for (voice*& v : riders) {
            voice_destroy(v);
            v = voice_create((int)wave.size(), wave.data(), 0);
            voice_set_loop(v, true);
            voice_set_volume(v, 4000 + tick * 50);
            voice_set_pan(v, tick * 331 % 65536 - 32768);
            voice_play(v);
            voice_write(v, 1000, wave.data(), tick * 97);
        }
        // Let the audio thread in now and then.
        if (tick % 50 == 0) std::this_thread::yield();
    }
    for (voice*& v : riders) voice_destroy(v);
    long seen = fragments;
    while (fragments < seen + 2) std::this_thread::yield();
    done = true;
    audio.join();
    EXPECT_GT(fragments.load(), 0);
}

}  // namespace
