// Riders of other clients touching the local player's rider.
#include "net/remote.h"

#include "race/rules.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/contact.h"
#include "sim/objects.h"
#include "sim/state.h"
#include "track/scenery.h"

namespace {

constexpr int warmup_delay_ticks = 127;

bool remote(int slot) { return g_sim.bikes[slot] && g_sim.control_kind[slot] == control_replayed; }

}  // namespace

int remote_place_tick(int tick) {
    return g_race.on_server && g_server_race.warmup ? tick - warmup_delay_ticks : tick;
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
