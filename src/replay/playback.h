// Demo playback: the recorded states fed into the state history of the
// replayed riders a little ahead of the game, and seeking.
#pragma once

#include "replay/demo.h"

enum {
    playback_ahead_ticks = 64,  // ticks of states read ahead of the game
    playback_frames_most = 128, // frames read at one go
};

struct demo_playback {
    demo_file file;
    int slot_of[max_riders] = {};  // demo rider index -> slot, no_slot for none
    int next_frame = 0;            // format 6: the next frame to read
    int next_tick = 0;             // formats 4 and 5: the next tick of records
    int tick_offset = 0;           // added to the demo's ticks (a time trial's ghost)
    bool started = false;          // the first states frame has been read
    bool time_trial = false;       // keep the game's clock: the offset follows it
    dw_vector<uint8_t> payload;
};
extern demo_playback g_playback;

// Opens a demo for playback (slots unmapped). False with a message.
bool playback_open(demo_playback* p, const char* path, char* error, int error_size);
void playback_close(demo_playback* p);
bool playback_is_open(const demo_playback* p);
// Hands the demo's riders to slots 0..n-1, n its rider count, once their
// bikes exist: each becomes replayed and parked until its states come, the
// histories are emptied and reading starts again at the first frame.
void playback_take_slots(demo_playback* p);
// The same from slot `first` up (a time trial's ghosts after the player):
// demo rider i goes to slot first + i while there are slots; only the taken
// slots' histories are emptied.
void playback_take_slots_from(demo_playback* p, int first);

// Reads ahead for the game at `tick`: every frame up to 64 ticks beyond it
// (at most 128 at a time) goes into the history of the mapped slots; text
// frames become message lines. The first states frame sets the game's tick
// counter to its tick (in a time trial the offset instead). Entries with an
// unknown rider index are skipped.
void playback_read_ahead(demo_playback* p);

// Adds the entries of one states payload to the history; false when its
// length is no whole number of entries.
bool playback_add_states(const demo_playback* p, const uint8_t* payload, int length);

// Puts the playback where the game at tick `c` needs it: the frames from
// the last one at least 64 ticks before c (the first frame at most), the
// histories cleared. The caller sets the tick counter and runs the tick.
void playback_rewind_to(demo_playback* p, int c);

// A backward seek to tick c: every rider forgets the checkpoint passages
// after c, the results are open again and the order brought up to date,
// the histories are refilled from before c and the tick counter becomes c.
// The caller then runs one game tick.
void playback_seek_back(demo_playback* p, int c);

// The last tick the demo has states for, or -1.
int playback_last_tick(const demo_playback* p);
