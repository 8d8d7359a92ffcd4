// The per-slot rings of packed states.
#include "replay/history.h"

#include <cstring>

#include "base/log.h"
#include "race/rules.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "track/terrain.h"

history_ring g_history[max_riders];
int g_history_format = 5;

namespace {

int back(int index, int steps) { return ((index - steps) % history_size + history_size) % history_size; }

bool valid_slot(int slot) { return slot >= 0 && slot < max_riders; }

double ground_height(double x, double z) { return terrain_ground_height(&g_terrain, x, z); }

}  // namespace

void history_clear_slot(int slot) {
    if (!valid_slot(slot)) return;
    history_ring& r = g_history[slot];
    for (int& t : r.ticks) t = -1;
    r.head = 0;
    r.pending = 0;
}

void history_clear() {
    for (int slot = 0; slot < max_riders; slot++) history_clear_slot(slot);
}

bool history_add(int slot, const uint8_t record[packed_size], int tick) {
    if (!valid_slot(slot)) {
        message_add("add_state_to_history: slot out of range\n");
        return false;
    }
    history_ring& r = g_history[slot];
    // The entries newer than the tick, walking back from the head.
    int newer = 0;
    while (newer < history_size) {
        int t = r.ticks[back(r.head, newer)];
        if (t < 0 || t <= tick) break;
        newer++;
    }
    if (newer == history_size) return false;  // full, and older than everything stored
    if (r.ticks[back(r.head, newer)] == tick) return false;
    // The newer ones move one place on (over the oldest, or an empty entry),
    // and the state takes the place they leave.
    for (int k = 0; k < newer; k++) {
        int from = back(r.head, k), to = back(r.head, k - 1);
        r.ticks[to] = r.ticks[from];
        memcpy(r.states[to], r.states[from], packed_size);
    }
    int place = back(r.head, newer - 1);
    r.ticks[place] = tick;
    memcpy(r.states[place], record, packed_size);
    r.head = back(r.head, -1);
    if (r.pending < history_size) r.pending++;
    return true;
}

bool history_choose(int slot, double wanted, history_pick* pick) {
    if (!valid_slot(slot)) return false;
    const history_ring& r = g_history[slot];
    if (r.ticks[r.head] < 0) return false;
    if (wanted < 0) wanted = 0;
    // Back from the newest while the entries are not earlier than wanted.
    int k = 0;
    while (k < history_size && r.ticks[back(r.head, k)] >= wanted) k++;
    int p, q;
    if (k < history_size && r.ticks[back(r.head, k)] >= 0) {
        // An earlier entry: it and the one after it; when it is the newest,
        // the one before it and the newest.
        p = back(r.head, k);
        q = back(p, -1);
        if (k == 0) {
            q = r.head;
            p = r.ticks[back(r.head, 1)] >= 0 ? back(r.head, 1) : r.head;
        }
    } else {
        // Nothing earlier: the oldest entry and the one after it.
        int oldest = back(r.head, k - 1);
        p = oldest;
        q = k > 1 ? back(oldest, -1) : oldest;
    }
    int tp = r.ticks[p], tq = r.ticks[q];
    memcpy(pick->earlier, r.states[p], packed_size);
    memcpy(pick->later, r.states[q], packed_size);
    pick->mixed = false;
    if (tp < wanted && tp != tq) {
        pick->ticks = tq - tp;
        if (tq == wanted) {
            memcpy(pick->record, r.states[q], packed_size);
        } else {
            double at = wanted < tq + history_extrapolation ? wanted : tq + history_extrapolation;
            packed_mix(r.states[p], r.states[q], (double)(at - tp) / pick->ticks, pick->record);
            pick->mixed = true;
        }
    } else {
        pick->ticks = 1;
        memcpy(pick->record, r.states[p], packed_size);
    }
    return true;
}

void history_apply(int slot, double wanted, int format) {
    bike_state* b = valid_slot(slot) ? g_sim.bikes[slot] : nullptr;
    history_pick pick;
    if (!b || !history_choose(slot, wanted, &pick)) return;
    bike_packed_fields r, e, l;
    if (format == 4 && pick.mixed) {
        // An old lap demo's records are used as they are, never mixed: the
        // earlier of the two (the record of the tick itself when there is one).
        memcpy(pick.record, pick.earlier, packed_size);
    }
    packed_decode(pick.record, format, &b->spec, &r);
    packed_decode(pick.earlier, format, &b->spec, &e);
    packed_decode(pick.later, format, &b->spec, &l);
    // Without a field there is no ground to raise a frozen bike onto.
    bike_apply_packed(b, &r, &e, &l, pick.ticks, format, g_terrain.heights ? ground_height : nullptr);
}

int history_newest_tick(int slot) {
    if (!valid_slot(slot)) return -1;
    const history_ring& r = g_history[slot];
    return r.ticks[r.head];
}

bool history_has_near(int slot, int tick, int ticks) {
    if (!valid_slot(slot)) return false;
    const history_ring& r = g_history[slot];
    for (int k = 0; k < history_size; k++) {
        int t = r.ticks[back(r.head, k)];
        if (t < 0) break;
        if (t - tick <= ticks && tick - t <= ticks) return true;
        if (t < tick - ticks) break;  // the rest are older still
    }
    return false;
}

bool history_silent(int slot, int ticks) {
    int newest = history_newest_tick(slot);
    return newest < 0 || g_sim.tick - newest > ticks;
}

bool history_absent(int slot, int watched_slot) {
    if (!valid_slot(slot) || !g_sim.bikes[slot]) return true;
    int kind = g_sim.control_kind[slot];
    if (kind == control_local && g_race.on_server && g_server_race.warmup) return slot != watched_slot;
    if (kind != control_replayed) return false;
    if (!history_has_near(slot, g_sim.tick, ticks_per_second)) return true;
    return g_race.on_server && race_ghosted(slot);
}

int history_take_pending(int slot, void (*take)(void* context, int tick, const uint8_t* record), void* context) {
    if (!valid_slot(slot)) return 0;
    history_ring& r = g_history[slot];
    int n = r.pending;
    for (int k = n - 1; k >= 0; k--) {
        int i = back(r.head, k);
        if (r.ticks[i] >= 0) take(context, r.ticks[i], r.states[i]);
    }
    r.pending = 0;
    return n;
}
