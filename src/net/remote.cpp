// Riders of other clients touching the local player's rider.
#include "net/remote.h"

#include <algorithm>
#include <cmath>

#include "race/rules.h"
#include "replay/history.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/contact.h"
#include "sim/objects.h"
#include "sim/state.h"
#include "track/scenery.h"

namespace {

constexpr int warmup_delay_ticks = 127;

bool remote(int slot) { return g_sim.bikes[slot] && g_sim.control_kind[slot] == control_replayed; }

// How far behind the current tick a remote rider is shown, per slot.
struct remote_view {
    bool placed;     // placed at last_tick
    int last_tick;   // the tick it was last placed for
    int peak_age;    // the worst lateness of its states lately (ticks)
    int peak_hold;   // ticks the peak is kept before it may fall
    double delay;    // ticks behind the current one it is shown
};
remote_view s_view[max_riders];

constexpr int peak_hold_ticks = 128;     // a late state is remembered this long
constexpr double delay_grow = 0.25;      // ticks of delay added per tick at most
constexpr double delay_shrink = 1.0 / 16;  // ticks of delay taken off per tick at most

double smoothed_place_tick(int slot, int tick) {
    remote_view& v = s_view[slot];
    int newest = history_newest_tick(slot);
    if (newest < 0) return tick;
    int age = std::max(0, tick - newest);
    bool fresh_start = !v.placed || tick != v.last_tick + 1;
    v.placed = true;
    v.last_tick = tick;
    if (age > history_extrapolation) {
        // Silent for long: shown where it was last (the race rules ghost it).
        v.placed = false;
        return tick;
    }
    if (fresh_start || age >= v.peak_age) {
        v.peak_age = age;
        v.peak_hold = peak_hold_ticks;
    } else if (v.peak_hold > 0) {
        v.peak_hold--;
    } else {
        v.peak_age--;
    }
    double target = v.peak_age;
    if (fresh_start) v.delay = target;
    else if (v.delay < target) v.delay = std::min(target, v.delay + delay_grow);
    else v.delay = std::max(target, v.delay - delay_shrink);
    return tick - v.delay;
}

}  // namespace

double remote_place_tick(int slot, int tick) {
    if (!g_race.on_server || slot < 0 || slot >= max_riders) return tick;
    if (g_server_race.warmup) return tick - warmup_delay_ticks;
    return smoothed_place_tick(slot, tick);
}

void remote_riders_collide(const terrain* ground) {
    int local = g_race.local_slot;
    if (!g_race.on_server || g_server_race.warmup || local < 0 || local >= max_riders) return;
    bike_state* me = g_sim.bikes[local];
    if (!me || g_sim.control_kind[local] != control_local) return;
    int candidates[max_riders], count = 0;
    for (int i = 0; i < max_riders; i++)
        if (remote(i) && !race_ghosted(i)) candidates[count++] = i;
    collide_sort_by_speed(candidates, count);
    for (int k = 0; k < count; k++) {
        bike_state* other = g_sim.bikes[candidates[k]];
        if (collide_bike_bike(me, other, true)) bike_touch(other);
    }
    // A woken rider meets the ground and the track's objects while it is
    // simulated here.
    for (int k = 0; k < count; k++) {
        bike_state* other = g_sim.bikes[candidates[k]];
        if (!bike_active(other)) continue;
        if (ground) contact_ground(other, ground);
        if (g_scenery.statue_count > 0) objects_collide_bike(other, g_scenery.first_file_statue);
    }
}

void remote_riders_settle() {
    if (!g_race.on_server) return;
    for (int i = 0; i < max_riders; i++)
        if (remote(i)) bike_settle(g_sim.bikes[i]);
}
