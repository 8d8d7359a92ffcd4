// The audio output: the mixer (sound/mixer.h) feeding either the system's
// sound device on its audio thread, or nothing at all and mixing a block
// when asked ("readback": recording the game's sound to a file, and the
// headless tools). Also the WAV file writer those recordings use.
//
// Switches (KWIL_OPTIONS): "waveout" (yes) allows the device; "dsnd" names a
// driver this platform does not have and is ignored; "sound-channels" (16)
// is the mixer's channel budget; "sound-rate" (22050, at least 64) the
// device's frames a second; "sound-mixahead" (125 ms) how much is queued.
#pragma once

#include <cstdint>

struct data_stream;

enum { audio_none = 0, audio_device_output = 1, audio_readback = 2 };

// Opens the sound device with the switches' settings and starts the mixer
// for it. False (and a log line) when there is no device or it is switched
// off: the game then runs without sound.
bool audio_open();
// Starts the mixer without a device at `rate` frames a second, stereo,
// mixing `block_frames` frames at each audio_read_block.
bool audio_open_readback(int rate, int block_frames);
// Which output is open: audio_none, audio_device_output or audio_readback.
int audio_kind();
// Closes the output: the device stops after the fragment it is mixing.
// Every voice must have been destroyed before.
void audio_close();
// Called by the main loop once all engine sounds of a frame are updated.
void audio_end_frame();
// Readback only: mixes one block and returns it (block_frames stereo frames,
// 2 bytes each); null for any other output.
const uint8_t* audio_read_block();
// The channel budget the switch gives (1..320).
int audio_channel_budget();
// The device rate the switch gives; a value below 64 is refused with a log
// line and the default used.
int audio_rate_setting();

// --- WAV files ----------------------------------------------------------------

// A PCM WAV file of unsigned 8-bit frames, written to a temporary file and
// put in place when finished.
struct wav_writer {
    data_stream* stream;
    int rate, channels;
    int64_t data_bytes;
    bool failed;
};
// Starts a file (a path, or "@name" in the home folder); false when it
// cannot be created.
bool wav_begin(wav_writer* w, const char* path, int rate, int channels);
// Appends whole frames.
void wav_append(wav_writer* w, const uint8_t* frames, int bytes);
// Completes the header and puts the file in place; false when any write
// failed (the old file, if any, then stays).
bool wav_finish(wav_writer* w);
