// Demo files: a race recorded as a text header naming the track and the
// riders, then binary frames of packed rider states and text messages.
//
//   "DW06 <riders> <time limit ticks> <laps> <gate-drop tick>\n"
//   "<track folder>\n"
//   per rider: "<bike>|<rider texture>|<bike texture>|<wheel texture>|<head texture>\n<number>\n<name>\n\n"
//   frames: length link (payload length XOR the previous frame's, 4 bytes),
//           tick (4), type (1), payload; numbers little-endian.
//
// A states frame (type 1) holds entries of 44 bytes: demo rider index (1),
// tick (4), packed state (39). A text frame (type 2) holds a message. Older
// demos (formats 4 and 5) have no frames: one record per rider for every
// tick, of 26 or 39 bytes.
//
// Every input is distrusted: rider count 0..160, lines bounded, the track a
// plain folder name, each frame whole inside the file (a damaged or cut
// demo plays up to the damage), rider indices checked before use.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/rider_slots.h"

struct bike_state;
struct data_stream;

enum {
    demo_format = 6,
    demo_frame_states = 1,
    demo_frame_text = 2,
    demo_entry_size = 44,
    demo_frame_header_size = 9,
    demo_text_most = 1023,           // longest text message played
    demo_default_gate_drop = 14 * 128,  // when an old header has none
    demo_name_size = 64,
};

constexpr char demo_default_file[] = "@demos/default.dwdemo";

struct demo_rider {
    char bike[demo_name_size];
    char textures[4][demo_name_size];  // rider body, bike, wheel, rider head: see demo_texture_of
    char number[8];
    char name[demo_name_size];
};

// The bike texture (bike_texture_*) each of a demo rider's four textures is.
extern const int demo_texture_of[4];

struct demo_header {
    int format;  // 4, 5 or 6
    int rider_count;
    int time_limit, laps, gate_drop;  // ticks, laps, tick
    char track[256];
    demo_rider riders[max_riders];
};

// Reads and checks the header and rider list; false with a message in
// `error` when the demo cannot be played.
bool demo_read_header(data_stream* s, demo_header* h, char* error, int error_size);
// Writes them.
void demo_write_header(data_stream* s, const demo_header* h);
// A format-6 header for a race on `track` whose demo riders are `bikes`
// (count of them, in slot order): each one's bike, textures and plate
// number as it was created. Names are left empty for the caller.
void demo_header_from_riders(demo_header* h, const char* track, int time_limit, int laps, int gate_drop,
                             const bike_state* const* bikes, int count);

// --- Frames ------------------------------------------------------------------

// One frame as read.
struct demo_frame {
    int64_t offset;  // of its header in the file
    int tick;
    int type;
    int length;  // of the payload
};

// An open demo: the header, and the index of its whole frames (format 6)
// or its record count (formats 4 and 5), found when it is opened.
struct demo_file {
    data_stream* s = nullptr;
    demo_header header = {};
    int64_t frames_at = 0;          // where the frames begin
    int64_t end = 0;                // the end of the last whole frame
    dw_vector<demo_frame> frames;   // format 6
    int frame_count = 0;
    int first_tick = -1, last_tick = -1;  // of the states (-1 without)
    bool damaged = false;           // the file goes on past `end` with bytes that are no whole frame
    int record_ticks = 0;           // formats 4 and 5: ticks of records
};

// Opens a demo by data name or path: the header, then the frames walked
// once. False, with a message in `error`, when it cannot be played.
bool demo_open(demo_file* d, const char* path, char* error, int error_size);
void demo_close(demo_file* d);

// Reads the payload of frame i into `buffer` (at most `size` bytes; a longer
// payload is refused). Returns its length, or -1.
int demo_read_payload(demo_file* d, int i, uint8_t* buffer, int size);

// The index of the first frame whose tick is above `tick`, or frame_count.
int demo_frame_after(const demo_file* d, int tick);
// The offset of the frame before the one at `offset` whose payload is
// `length` bytes, found through its length link alone; -1 for the first
// frame or when the link leads before it.
int64_t demo_link_back(demo_file* d, int64_t offset, int length);

// --- Recording -----------------------------------------------------------------

// Writes frames as a race goes: the states of the recorded riders every
// 16th tick, text messages when they come.
struct demo_writer {
    data_stream* s = nullptr;
    int link = 0;               // the last frame's payload length
    int slot_of[max_riders] = {};  // demo rider index -> slot
    int count = 0;
    dw_vector<uint8_t> payload;
    bool failed = false;        // a write failed: nothing more is written
};

// The demo being recorded; the game tick hands it every tick.
extern demo_writer g_recording;

// Starts a demo at `path` (written as given, no backups: see demo_rotate)
// for the riders in `slots` (in slot order). False when it cannot be created.
bool demo_writer_open(demo_writer* w, const char* path, const demo_header* h, const int* slots, int count);
// Adds this tick's states of the riders simulated here to their history
// every 4th tick, and every 16th tick writes the states not yet written;
// `flush` does both now.
void demo_writer_tick(demo_writer* w, int tick, bool flush);
// A text frame.
void demo_writer_text(demo_writer* w, int tick, const char* text);
// Flushes what is pending and closes; false when any write failed.
bool demo_writer_close(demo_writer* w, int tick);

// --- The game's recording -----------------------------------------------------------

// What the game records: a race to "@demos/default.dwdemo" (older ones
// rotated), or in a time trial the lap being ridden to the track's
// "lastlap.dwdemo".
struct demo_recording_state {
    char path[300];         // the data name being written
    bool time_trial;
    char pending_name[1100];  // "@demos/<name>" to rename to at the close, "" for none
};
extern demo_recording_state g_recording_state;

// Starts recording a race for the riders in `slots`. Nothing is recorded
// while a demo plays (`playing` names it), so it is never overwritten. With
// `backups` (0..100) older recordings are kept (demo_rotate); a rename that
// fails stops the recording with a message. False when nothing is recorded.
bool demo_record_race(const demo_header* h, const int* slots, int count, int backups, const char* playing);
// Starts recording a time-trial lap to "@<track>/lastlap.dwdemo".
bool demo_record_lap(const demo_header* h, const int* slots, int count);
// Closes the recording (flushing what is pending) and applies a name given
// meanwhile. False when there was none or a write failed.
bool demo_record_close(int tick);
// The console's namedemo: names the race being recorded (the first word of
// `text`, ".dwdemo" added unless there), applied when it closes. Shows
// "Not currently recording a demo", "Name too long", "Bad demo name" or
// "Demo name updated".
void demo_record_name(const char* text);

// The time trial's ghost: the lap just recorded ("lastlap.dwdemo") becomes
// the track's "fastlap.dwdemo". A playback of the old fast lap (`playing`,
// closed first by the caller) is never read while it is replaced: the copy
// goes to a temporary file renamed over it. False when it cannot.
bool demo_keep_fast_lap(const char* track);

// Moves older recordings on before a new one: default.dwdemo becomes
// default00, 00 becomes 01 and so on up to `backups` (0..100) files. A name
// that is the demo being played (`playing`, may be null) is left where it is.
// False with a message when a rename fails (then nothing is recorded).
bool demo_rotate(int backups, const char* playing, char* error, int error_size);

// Whether a demo name a player gives (renaming a demo) is a plain file name:
// no folder separators, no "..", not empty.
bool demo_name_acceptable(const char* name);
