// The audio output: the device on SDL's dummy driver playing voices, the
// switches that turn it off or set its rate, the readback block, and the
// WAV writer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/options.h"
#include "platform/audio.h"
#include "sound/mixer.h"
#include "sound/output.h"

namespace {

// Sets KWIL_OPTIONS for the object's life and resets the options so the new text is read. The
// destructor unsets it and resets again, so the next test starts without options.
struct options_env {
    explicit options_env(const char* value) {
        setenv("KWIL_OPTIONS", value, 1);
        options_reset_for_tests();
    }
    ~options_env() {
        unsetenv("KWIL_OPTIONS");
        options_reset_for_tests();
    }
};

TEST(audio_output, sound_rate_below_64_is_refused) {
    struct row {
        const char* options;
        int rate;
    };
    // No option gives 22050. 63, 0 and -5 fall back to 22050, while 64 is the lowest rate kept.
    const row rows[] = {{"", 22050}, {"[sound-rate:44100]", 44100}, {"[sound-rate:63]", 22050},
                        {"[sound-rate:0]", 22050}, {"[sound-rate:-5]", 22050}, {"[sound-rate:64]", 64}};
    for (const row& r : rows) {
        options_env env(r.options);
        EXPECT_EQ(audio_rate_setting(), r.rate) << r.options;
    }
    options_env env("[sound-channels:0]");
    // A budget of zero channels is raised to 1.
    EXPECT_EQ(audio_channel_budget(), 1);
}

TEST(audio_output, the_device_plays_voices_and_closes) {
    // The dummy driver needs no sound hardware, and a driver already named in the environment is
    // kept.
    if (!getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
    options_env env("[sound-rate:44100][sound-mixahead:20]");
    audio_driver_use(&audio_driver_sdl);
    ASSERT_TRUE(audio_open());
    EXPECT_EQ(audio_kind(), audio_device_output);
    // A second open fails while the device is open.
    EXPECT_FALSE(audio_open());  // already open
    // An output device has no readback block.
    EXPECT_EQ(audio_read_block(), nullptr);
    std::vector<uint8_t> tone(4410);
    // A square wave between 60 and 196, with a period of 100 samples.
    for (size_t i = 0; i < tone.size(); i++) tone[i] = i % 100 < 50 ? 60 : 196;
    voice* v = voice_create((int)tone.size(), tone.data(), 0);
    ASSERT_TRUE(v);
    voice_set_loop(v, true);
    voice_play(v);
    // The audio thread moves the voice on by itself.
    bool moved = false;
    // Polls every 10 ms for up to 300 tries, about 3 s, until the audio thread has moved the
    // voice.
    for (int i = 0; i < 300 && !moved; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        moved = voice_position(v) != 0;
    }
    EXPECT_TRUE(moved);
    voice_destroy(v);
    audio_close();
    EXPECT_EQ(audio_kind(), audio_none);
}

TEST(audio_output, switched_off_there_is_no_sound_and_no_error) {
    options_env env("[dsnd:off][waveout:off]");
    EXPECT_FALSE(audio_open());
    EXPECT_EQ(audio_kind(), audio_none);
    // With no device, voice_create gives null, and play and destroy accept the null voice.
    EXPECT_EQ(voice_create(100, nullptr, 0), nullptr);
    voice_play(nullptr);
    voice_destroy(nullptr);
}

TEST(audio_output, readback_blocks_and_a_wav_file) {
    // Each block read below is 1380 bytes: 690 stereo frames of one byte per channel.
    ASSERT_TRUE(audio_open_readback(88320, 690));
    std::vector<uint8_t> tone(1000, 200);
    voice* v = voice_create((int)tone.size(), tone.data(), 0);
    voice_set_loop(v, true);
    voice_play(v);
    std::string path = std::string(testing::TempDir()) + "readback_" + std::to_string(getpid()) + ".wav";
    wav_writer w;
    ASSERT_TRUE(wav_begin(&w, path.c_str(), 88320, 2));
    for (int i = 0; i < 10; i++) {
        const uint8_t* block = audio_read_block();
        ASSERT_TRUE(block);
        // The tone sits at 200, above the 128 of silence.
        EXPECT_GT(block[0], 128);  // the voice is heard on both sides
        EXPECT_GT(block[1], 128);
        // Ten blocks of 1380 bytes make 13800 bytes of data.
        wav_append(&w, block, 1380);
    }
    ASSERT_TRUE(wav_finish(&w));
    voice_destroy(v);
    audio_close();

    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    // The buffer is larger than the expected file, so n is the whole file's length.
    std::vector<uint8_t> bytes(20000);
    size_t n = fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    // A 44-byte header followed by the data.
    ASSERT_EQ(n, 44u + 13800);
    // Reads a little-endian 32-bit value at a byte offset.
    auto u32 = [&](int at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | (uint32_t)bytes[at + 3] << 24; };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size counts everything after the first 8 bytes: 36 header bytes plus the data.
    EXPECT_EQ(u32(4), 36u + 13800);
    EXPECT_EQ(u32(24), 88320u);
    EXPECT_EQ(u32(40), 13800u);
    remove(path.c_str());
}

}  // namespace
