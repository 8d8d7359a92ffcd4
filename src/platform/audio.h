// The audio device: the system's default sound output through the installed
// driver (SDL2's audio in the game, none in headless programs), fed by a fill
// function that the audio thread calls for every fragment. What is mixed into
// the fragments (the voice mixer) lives in sound/; this layer only opens,
// feeds and closes the device.
#pragma once

#include <cstdint>

// Fills `frames` frames of `channels` unsigned 8-bit samples each
// (interleaved when stereo) on the audio thread.
typedef void (*audio_fill)(void* context, uint8_t* out, int frames, int channels);

struct audio_device_format {
    int rate;             // frames per second
    int channels;         // 1 or 2
    int fragment_frames;  // frames the fill function is asked for at a time
};

struct audio_device;

// Opens the default output for 8-bit unsigned PCM at `rate` frames a second
// (stereo when the device has two channels) with fragments of rate / 64
// frames and about `mixahead_ms` of them queued; starts the audio thread,
// which calls fill(context, ...) for every fragment. Logs what it opened, or
// why it could not ("No audio device\n" and the like); null on failure.
audio_device* audio_device_open(int rate, int mixahead_ms, audio_fill fill, void* context, audio_device_format* got);
// Stops the audio thread (after the fragment it is filling, if any) and
// closes the device. Never waits on anything but that fragment.
void audio_device_close(audio_device* device);

// A driver: a table of the two operations above.
struct audio_driver {
    const char* name;
    audio_device* (*open)(int rate, int mixahead_ms, audio_fill fill, void* context, audio_device_format* got);
    void (*close)(audio_device* device);
};
// SDL2's audio (the client library's; the game installs it at start-up).
extern const audio_driver audio_driver_sdl;
// Installs the driver the device calls go to; null, the default: there is
// no audio device ("No audio device" is logged at every open).
void audio_driver_use(const audio_driver* driver);
