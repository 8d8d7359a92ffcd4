// The voice mixer: every sound of the game is a voice of 8-bit mono samples
// played at its own rate, volume and pan, once or looping, and mixed into
// fragments of unsigned 8-bit frames for the audio output (sound/output.h).
// Also here: the listener at the camera, and placing a source in space
// around it (distance, Doppler, pan).
//
// One mixer exists. Its lock is held by whoever mixes a fragment (the
// audio thread) and by every voice operation below, so voices may be made,
// changed and destroyed from the main thread while the device plays.
#pragma once

#include <cstdint>

#include "base/maths.h"

enum {
    mixer_levels = 32,                // left and right levels 0..31
    mixer_default_budget = 16,        // channel entries mixed per fragment
    voice_max_samples = 1 << 24,      // longest sound a voice holds
};

struct voice;

// --- The mixer --------------------------------------------------------------

// Starts the mixer at an output rate (frames a second) with 1 or 2 output
// channels and a budget of channel entries per fragment (at least 1). Voices
// made before stay valid; their levels follow the new channel count.
void mixer_start(int output_rate, int channels, int budget);
// Whether the mixer is started (voices can be made).
bool mixer_started();
// The output rate and channel count of the started mixer.
int mixer_rate();
int mixer_channels();
// Mixes `frames` frames into out (interleaved unsigned 8-bit, 128 silence),
// holding the lock. Called by the audio thread or the readback output.
void mixer_mix(uint8_t* out, int frames);
// Destroys every voice still there and stops the mixer.
void mixer_stop();
// Voices that exist (for tests and the leak report).
int mixer_voice_count();

// --- Voices -------------------------------------------------------------------

// A new voice holding a copy of `count` unsigned 8-bit samples (null: silence,
// 128). A source rate other than 0 resamples them to the output rate by
// nearest-sample stepping. Rate = output rate, volume 32767, pan 0, not
// looping, not playing. Null when the mixer is not started or count is not
// 1..voice_max_samples.
voice* voice_create(int count, const uint8_t* samples, int source_rate);
// A voice sharing the samples of another, with its settings, not playing.
voice* voice_clone(voice* v);
// Stops the voice, takes it out of the mixer under the lock and only then
// frees it (its samples when no other voice shares them). Null is allowed.
void voice_destroy(voice* v);
// Plays from the start (queued when it was not playing).
void voice_play(voice* v);
// Ends playing; the voice leaves the mixer's lists at the next mix.
void voice_stop(voice* v);
// Samples per second, 1..1000000.
void voice_set_rate(voice* v, int rate);
// 0..32767.
void voice_set_volume(voice* v, int volume);
// -32768 (left) .. 32767 (right); on a mono output always -32768.
void voice_set_pan(voice* v, int pan);
void voice_set_loop(voice* v, bool on);
// The sample the voice plays next.
int voice_position(voice* v);
// Copies `count` samples into the voice's data from `position` on, wrapping
// at its end (count at most the voice's length).
void voice_write(voice* v, int count, const uint8_t* samples, int position);
// The voice's length in samples.
int voice_length(const voice* v);
// Its current left and right levels (0..31).
void voice_levels(voice* v, int* left, int* right);

// --- The listener and placing sources --------------------------------------

struct listener {
    vecmath::vec position;  // ft
    vecmath::vec right;     // the listener's right, a unit vector
    vecmath::vec velocity;  // ft/s
    bool placed;            // put at the camera by this frame's drawing
};
// Set once per frame from the camera (and the watched rider's velocity).
extern listener g_listener;

constexpr double speed_of_sound = 1140.63;  // ft/s

struct voice_placement {
    int rate;    // samples per second
    int volume;  // 0..32767
    int pan;     // -32768..32767
};
// Where a source (position, velocity) is heard from the listener when its
// sound is made at `base_rate` samples a second and `gain` (0..1) is its
// volume close by: Doppler-shifted rate (factor within 0.125..8), volume
// falling with distance, pan by side.
voice_placement voice_place(const listener& l, vecmath::vec position, vecmath::vec velocity, int base_rate,
                            double gain);
// The same, set on a voice.
void voice_set_placement(voice* v, const voice_placement& p);
