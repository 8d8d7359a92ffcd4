// Engine sound: every rider's engine is synthesised pulse by pulse. At the
// firing frequency of the engine speed each pulse plays one recorded engine
// cycle, cross-faded between the four nearest cells of a sound table (rows by
// rpm, columns by load); the result goes through an exhaust-pipe echo and is
// written as 8-bit samples ahead of the play head of the rider's looping
// voice (sound/mixer.h).
//
// How an engine sounds is an engine sound profile: built in for the engine
// classes, or read from a ".braap" file beside the bike's graphics or per
// class ("@default450f.braap"). Sound tables and their samples are read once
// per process and kept until engine_sound_free_caches.
#pragma once

#include <cstdint>

struct voice;

constexpr int engine_sample_rate = 44100;
constexpr int engine_ring_size = 32768;    // the voice's samples and the pipe's ring
constexpr int engine_write_ahead = 4410;   // 0.1 s ahead of the play head
constexpr int engine_max_update = 8820;    // samples made by one update at most
constexpr int engine_start_write = 11025;
constexpr int engine_pipe_taps = 16;
constexpr int engine_slots = 4;
constexpr int engine_list_max = 100;             // bias and scale entries
constexpr int sound_table_max_size = 64;         // rows and columns
constexpr int sound_table_max_samples = 1 << 20;  // samples of one sample file
constexpr int sound_table_max_remap = 4096;

constexpr double engine_max_pulse_rate = 22050;  // Hz
constexpr double pipe_max_length = 400;          // ft; the echo stays within the ring

// --- Sound tables -----------------------------------------------------------

struct sound_cell {
    const float* data;  // the sample (shared through the sample cache)
    int count;          // samples
    int cycles;         // engine cycles the sample holds, >= 1
    int* remap;         // cycle order, entries 0..cycles-1; null for none
    int remap_count;
};

struct sound_table {
    char* name;
    int rows, columns;  // 1..64 each
    float* rpm;         // per row, strictly ascending
    float* load;        // per column, strictly ascending
    sound_cell* cells;  // rows x columns, row-major
};

// The table of a data name: from the process's list, else read (with its
// samples through the sample cache). "default_four_stroke" and
// "default_two_stroke" are built in. Null (with "Error reading '...'" or
// the cell's error logged) when it cannot be had; a table that fails any
// check is dropped whole.
const sound_table* sound_table_get(const char* name);
// Reads a table file without keeping it (the fuzz target, tests); free it
// with sound_table_free.
sound_table* sound_table_read(const char* name);
void sound_table_free(sound_table* t);

// --- Profiles -----------------------------------------------------------------

struct engine_pipe {
    double length, limit, gain;
    int first, last;
};

struct engine_profile {
    const sound_table* table;
    double pulses_per_rev;
    double low_torque, high_torque;  // lbf ft mapping to load 0 and 1
    double min_rpm;
    engine_pipe pipe;
    int tap_offset[engine_pipe_taps];  // ring offsets (reading 2 s samples back)
    float tap_gain[engine_pipe_taps];
    float bias[engine_list_max];
    int bias_count;
    float scale[engine_list_max];
    int scale_count;
};

enum { engine_profile_four_stroke, engine_profile_two_stroke, engine_profile_50 };
// A built-in profile (with its pipe set up).
void engine_profile_builtin(int kind, engine_profile* p);
// The built-in profile for an engine class: exactly "50" -> 50, ending in "f"
// -> four-stroke, any other two-stroke; null -> four-stroke.
int engine_profile_kind(const char* engine_class);
// Sets the pipe echo: length, limit, gain, first and last tap. False, and
// the pipe left as it was, when a number is not finite or the length is
// outside 0..pipe_max_length ft.
bool engine_pipe_set(engine_profile* p, const engine_pipe& pipe);
// Reads a ".braap" file over the profile (which keeps what the file does
// not set, except that the pipe is silenced first). False when it cannot
// be opened (the profile untouched).
bool engine_profile_read(engine_profile* p, const char* name);
// The data names tried for a bike's graphics name and engine class, in
// order: the graphics name with ".braap" for its extension, then cut at each
// "-" from the right, then the class default. Returns how many were written.
int engine_profile_candidates(const char* graphics, const char* engine_class, char names[][1024], int max);
// The profile of a bike: the class's built-in, then the first candidate file
// that opens. Returns the name read, or "" when none was.
void engine_profile_find(engine_profile* p, const char* graphics, const char* engine_class, char* found, int size);

// --- One engine's sound -------------------------------------------------------

struct engine_slot {
    const float* data;
    uint32_t end;    // samples: where the cycle ends (silence after)
    float gain;
    uint32_t phase;  // samples x 1024
    uint32_t step;
};

struct engine_sound {
    engine_profile profile;
    voice* out;  // the rider's voice; null without an audio output
    float ring[engine_ring_size];
    int write;              // next ring (and voice) position written
    uint32_t accumulator;   // pulse phase, 24-bit fraction
    uint32_t pulses;
    double rate;            // Hz
    double last_rpm;
    engine_slot slots[engine_slots];
    uint8_t converted[engine_max_update];
};

// A new engine sound for a bike's graphics name and engine class: the
// profile found as above, and (when the mixer runs) a looping voice of
// engine_ring_size silent samples, playing at volume 0.
engine_sound* engine_sound_create(const char* graphics, const char* engine_class);
void engine_sound_destroy(engine_sound* e);
// Samples the next update should make when the voice plays at `play`: enough
// to stay engine_write_ahead ahead, at most engine_max_update. A writer that
// the play head has overtaken starts again just ahead of it.
int engine_sound_due(engine_sound* e, int play);
// Makes n samples from the engine speed (rpm) and torque (lbf ft) into the
// ring; the new samples are the n before e->write afterwards.
void engine_sound_synthesise(engine_sound* e, int n, double rpm, double torque);
// Once per frame: makes what is due and writes it into the voice.
void engine_sound_update(engine_sound* e, double rpm, double torque);

// Forgets every loaded table and sample.
void engine_sound_free_caches();
