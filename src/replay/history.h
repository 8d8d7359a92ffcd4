// The state history: per rider slot a ring of the last 128 packed states,
// each stamped with its tick. Riders simulated here add their state every
// fourth tick while a demo is recorded; demo playback and the race server
// fill the ring of replayed riders, and each tick a replayed rider is placed
// from it, between the two states around the wanted tick (up to half a
// second past the newest one).
//
// The ring is kept in tick order: walking back from the head gives strictly
// decreasing ticks until an empty entry or a full turn.
#pragma once

#include <cstdint>

#include "base/rider_slots.h"
#include "replay/packed.h"

enum {
    history_size = 128,
    history_extrapolation = 64,  // ticks past the newest state a rider is carried on
};

struct history_ring {
    int ticks[history_size];  // -1: empty
    uint8_t states[history_size][packed_size];
    int head;     // the newest entry
    int pending;  // entries added and not yet written to a demo or sent (at most 128)
};
extern history_ring g_history[max_riders];

// Every slot empty (race reset, seek).
void history_clear();
void history_clear_slot(int slot);

// Adds a state at its place in tick order. A tick already stored changes
// nothing; with the ring full, a state older than every stored one is
// dropped, else the oldest gives way. A slot out of range gives the message
// "add_state_to_history: slot out of range" and changes nothing. Returns
// whether the state was stored.
bool history_add(int slot, const uint8_t record[packed_size], int tick);

// What placing a rider at tick `wanted` (a fraction lies between two ticks)
// takes from its ring: the record to
// apply (mixed from the two around the tick, or carried on past the newest),
// its earlier and later neighbours and their distance in ticks (1 when one
// record is used as it is). False for an empty ring.
struct history_pick {
    uint8_t record[packed_size];
    uint8_t earlier[packed_size], later[packed_size];
    int ticks;
    bool mixed;  // the record is a mix of the two (not one of them as stored)
};
bool history_choose(int slot, double wanted, history_pick* pick);

// The format of the records the replayed riders' rings hold: 5, or 4 while
// an old lap demo plays.
extern int g_history_format;

// Places the replayed rider in `slot` at tick `wanted` (below 0 counts as
// 0) from its ring, records of `format` (5, or 4 while an old lap demo
// plays). Nothing for an empty ring or slot.
void history_apply(int slot, double wanted, int format);

// The newest stored tick of a slot, or -1.
int history_newest_tick(int slot);
// Whether some stored state lies within `ticks` of `tick` either side.
bool history_has_near(int slot, int tick, int ticks);
// Whether the replayed rider in `slot` has no state within the last `ticks`
// ticks (the race rules' test for a replayed rider who is gone).
bool history_silent(int slot, int ticks);

// Whether a rider is left out of the scene and the sound at the current
// tick: an empty slot; on a server in warm-up a local-kind rider other than
// the watched one; a replayed rider with no state within a second either
// side, or one the ghosting rules leave out on a server. Players and robots
// are always there.
bool history_absent(int slot, int watched_slot);

// The pending entries of a slot, oldest first, handed to `take` (for the
// demo writer); the pending count is cleared. Returns how many there were.
int history_take_pending(int slot, void (*take)(void* context, int tick, const uint8_t* record), void* context);
