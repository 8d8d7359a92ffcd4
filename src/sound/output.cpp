// The audio output over the mixer: the device, the readback block, and the
// WAV file writer.
#include "sound/output.h"

#include <cstring>

#include "base/log.h"
#include "base/mem.h"
#include "base/options.h"
#include "files/data.h"
#include "platform/audio.h"
#include "sound/mixer.h"

namespace {

constexpr int default_rate = 22050;
constexpr int max_budget = 320;  // two channels of every rider

struct output_state {
    int kind;
    audio_device* device;
    int block_frames;
    uint8_t* block;
};
output_state s_out;

// The device calls this from the audio thread. mixer_mix writes mixer_channels() bytes per frame,
// so while the device's channel count differs from the mixer's (between the first mixer_start and
// the restart in audio_open) the fragment is filled with silence instead.
void fill_fragment(void*, uint8_t* out, int frames, int channels) {
    if (channels != mixer_channels()) {
        memset(out, 128, (size_t)frames * (size_t)channels);
        return;
    }
    mixer_mix(out, frames);
}

// Little-endian, as WAV needs: put_u32(p, 0x12345678) stores 78 56 34 12.
void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
void put_u16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// The 44-byte header of a PCM WAV file of 8-bit frames.
void wav_header(uint8_t h[44], int rate, int channels, int64_t data_bytes) {
    // The cap keeps the RIFF size, 36 + bytes, within 31 bits: 0x7fffffd3 + 36 = 0x7ffffff7.
    uint32_t bytes = (uint32_t)(data_bytes > 0x7fffffd3 ? 0x7fffffd3 : data_bytes);
    memcpy(h, "RIFF", 4);
    put_u32(h + 4, 36 + bytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);  // PCM
    put_u16(h + 22, (uint16_t)channels);
    put_u32(h + 24, (uint32_t)rate);
    // 8-bit frames make the bytes per second rate × channels (22050 × 2 = 44100) and the bytes per
    // frame equal to channels.
    put_u32(h + 28, (uint32_t)(rate * channels));  // bytes a second
    put_u16(h + 32, (uint16_t)channels);           // bytes a frame
    put_u16(h + 34, 8);
    memcpy(h + 36, "data", 4);
    put_u32(h + 40, bytes);
}

}  // namespace

// Unset uses mixer_default_budget; any value is clamped to 1..max_budget.
int audio_channel_budget() { return clamp_int(option_int("sound-channels", mixer_default_budget), 1, max_budget); }

int audio_rate_setting() {
    int rate = option_int("sound-rate", default_rate);
    // A rate outside 64..192000 is logged and replaced by default_rate rather than refused.
    if (rate < 64 || rate > 192000) {
        log_printf("sound-rate %d refused, using %d\n", rate, default_rate);
        rate = default_rate;
    }
    return rate;
}

bool audio_open() {
    log_text("Opening audio...\n");
    if (s_out.kind != audio_none) {
        log_text("Audio already open\n");
        return false;
    }
    // DirectSound is a Windows driver: the one device here is the mixed one.
    option_bool("dsnd", true);
    if (!option_bool("waveout", true)) {
        log_text("Audio switched off\n");
        return false;
    }
    int rate = audio_rate_setting();
    int budget = audio_channel_budget();
    int mixahead = option_int("sound-mixahead", 125);
    log_printf("Audio channels: %d\n", budget);
    // The mixer starts in stereo before the device opens so voices can be made at once; if the
    // device grants another channel count, mixer_start is called again, which keeps the voices and
    // recomputes their levels.
    mixer_start(rate, 2, budget);
    audio_device_format got;
    s_out.device = audio_device_open(rate, mixahead, fill_fragment, nullptr, &got);
    if (!s_out.device) {
        // With the mixer stopped, voice_create returns null, so no voices are made without a
        // device.
        mixer_stop();
        return false;
    }
    if (got.channels != 2) mixer_start(rate, got.channels, budget);
    s_out.kind = audio_device_output;
    log_text("Audio opened!\n");
    return true;
}

bool audio_open_readback(int rate, int block_frames) {
    log_text("Opening readback audio...\n");
    if (s_out.kind != audio_none) {
        log_text("Audio already open\n");
        return false;
    }
    if (rate < 64 || block_frames < 1 || block_frames > 1 << 20) {
        log_text("Bad readback format\n");
        return false;
    }
    mixer_start(rate, 2, audio_channel_budget());
    s_out.block_frames = block_frames;
    // Two bytes a frame, since the readback mixer always runs in stereo.
    s_out.block = (uint8_t*)mem_alloc_or_die((size_t)block_frames * 2);
    s_out.kind = audio_readback;
    log_text("Audio opened!\n");
    return true;
}

int audio_kind() { return s_out.kind; }

void audio_close() {
    if (s_out.kind == audio_none) {
        log_text("Can't close audio, not open\n");
        return;
    }
    log_text("Closing audio\n");
    // The device is closed before the mixer stops, so no fragment is requested after the lists are
    // cleared.
    audio_device_close(s_out.device);
    s_out.device = nullptr;
    mixer_stop();
    mem_free(s_out.block);
    s_out.block = nullptr;
    s_out.block_frames = 0;
    s_out.kind = audio_none;
}

void audio_end_frame() {}

// Each call mixes a new block into the same buffer, so the previous block's contents are
// overwritten; it is null unless readback is open.
const uint8_t* audio_read_block() {
    if (s_out.kind != audio_readback) return nullptr;
    mixer_mix(s_out.block, s_out.block_frames);
    return s_out.block;
}

// A header with zero sizes holds the place until wav_finish rewrites it. A failed header write
// still returns true; it is reported through failed at the finish.
bool wav_begin(wav_writer* w, const char* path, int rate, int channels) {
    memset(w, 0, sizeof *w);
    w->rate = rate;
    w->channels = channels;
    w->stream = data_open_replace(path);
    if (!w->stream) return false;
    uint8_t h[44];
    wav_header(h, rate, channels, 0);
    if (data_write(w->stream, h, sizeof h) != sizeof h) w->failed = true;
    return true;
}

void wav_append(wav_writer* w, const uint8_t* frames, int bytes) {
    if (!w->stream || bytes <= 0) return;
    // A WAV file's sizes are 32-bit: stop short of them.
    if (w->data_bytes + bytes > 0x7fff0000) return;
    if (data_write(w->stream, frames, (size_t)bytes) != (size_t)bytes) w->failed = true;
    // Counted even when the write failed, since failed already condemns the file.
    w->data_bytes += bytes;
}

bool wav_finish(wav_writer* w) {
    if (!w->stream) return false;
    uint8_t h[44];
    wav_header(h, w->rate, w->channels, w->data_bytes);
    // The header is rewritten at the start with the real data size.
    if (!data_seek(w->stream, 0) || data_write(w->stream, h, sizeof h) != sizeof h) w->failed = true;
    bool ok = !w->failed;
    // data_close_replace is used only when every write and the header rewrite succeeded, and its
    // result becomes the return value.
    if (ok) {
        ok = data_close_replace(w->stream);
    } else {
        // Leave whatever was there: write nothing in its place.
        data_close(w->stream);
    }
    w->stream = nullptr;
    return ok;
}
