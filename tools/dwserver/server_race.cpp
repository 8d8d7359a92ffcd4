// dwserver's race: the game's own reset, tick, robots and race rules on the
// server's riders (the players replayed from their relayed states, the
// robots simulated here).
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/log.h"
#include "dwserver/server.h"
#include "files/config.h"
#include "game/catalogues.h"
#include "game/game.h"
#include "game/reset.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/history.h"
#include "robot/autopilot.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "sim/world.h"
#include "track/track.h"

namespace {

bool s_world = false;

// A player's rider holds up the end of the race while its client is in the
// race; one that has left is excused.
bool player_gone(int slot, int) {
    const server_client& c = g_server.clients[slot];
    return !c.used || !c.in_race;
}

}  // namespace

bool server_race_setup(const char* track, char* error, int error_size) {
    config_defaults();
    game_settings_defaults();
    game_settings_from_config();
    g_settings.erosion = 0;
    snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "%s", track);
    track_list_build();
    if (track_find(track) < 0) {
        snprintf(error, (size_t)error_size, "no track '%s' is installed", track);
        return false;
    }
    if (!s_world) {
        if (!physics_world_create()) {
            snprintf(error, (size_t)error_size, "the rigid-body library cannot simulate (not built for double precision)");
            return false;
        }
        s_world = true;
    }
    game_state_clear();
    game_start();
    g_race_hooks.history_silent = player_gone;
    if (!game_load_track(track)) {
        snprintf(error, (size_t)error_size, "the track '%s' could not be loaded", track);
        return false;
    }
    return true;
}

bool server_race_begin() {
    server_state& s = g_server;
    // The race's random numbers start from the tick counter: a server's
    // races differ by their start.
    g_sim.tick = (int)(s.race_id & 0x7fff);
    if (!race_reset(s.lineup, false, false, s.time_limit, s.laps, s.options.skill)) return false;
    // The server's own gate drop, and the players' passages from their reports.
    race_control_reset(s.time_limit, s.laps, s.gate_drop_tick);
    for (int i = 0; i < max_riders; i++) g_race.passages_told[i] = s.lineup[i] == net_lineup_remote;
    for (int i = 0; i < max_riders; i++) g_server_race.newest_data_tick[i] = 0;
    return true;
}

void server_race_tick() { game_tick(); }

void server_rider_description(int slot, net_rider_description* d) {
    *d = net_rider_description{};
    if (slot < 0 || slot >= max_riders) return;
    if (g_server.lineup[slot] == net_lineup_remote) {
        *d = g_remote_riders[slot];
        return;
    }
    const bike_state* b = g_sim.bikes[slot];
    if (!b) return;
    auto copy = [](char* to, size_t size, const char* from) { snprintf(to, size, "%.*s", (int)size - 1, from ? from : ""); };
    copy(d->bike, sizeof d->bike, b->spec.name);
    copy(d->gear, sizeof d->gear, b->texture_names[bike_texture_rider]);
    copy(d->helmet, sizeof d->helmet, b->texture_names[bike_texture_head]);
    copy(d->bike_graphics, sizeof d->bike_graphics, b->texture_names[bike_texture_bike]);
    copy(d->wheels, sizeof d->wheels, b->texture_names[bike_texture_wheel]);
    copy(d->number, sizeof d->number, b->plate_text);
    copy(d->name, sizeof d->name, "Roborider");
}

void server_race_force_results() { race_end_now(); }

void server_race_results_lines(void (*line)(const char* text)) {
    char text[160];
    for (int k = 0; race_result_line(k, text, sizeof text); k++) {
        const running_entry& e = g_results.order[k];
        char full[300];
        const char* name = g_server.lineup[e.slot] == net_lineup_remote ? g_remote_riders[e.slot].name : "Roborider";
        snprintf(full, sizeof full, "%s %s", text, name);
        line(full);
    }
    for (int k = 0; k < g_results.count; k++)
        if (race_penalty_text(&g_results.order[k], text, sizeof text)) line(text);
}

void server_race_close() {
    race_close();
    s_world = false;
}
