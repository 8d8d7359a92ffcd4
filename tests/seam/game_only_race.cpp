// A program linked against the game library alone (no SDL, no GL, no audio
// device) runs a race through the game's own reset and tick: four robots
// leave the gate of the default course and ride up the start straight.
// Exit code 0 when they did. Its data folders come from the environment
// (DW_HOME, XDG_DATA_HOME).
#include <ode/ode.h>

#include <cstdio>

#include "files/config.h"
#include "files/data.h"
#include "game/catalogues.h"
#include "game/game.h"
#include "game/reset.h"
#include "race/rules.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "sim/world.h"

int main() {
    if (!data_installation_found()) {
        fputs("game_only_race: no game data (DW_HOME)\n", stderr);
        return 1;
    }
    data_make_folders(data_home_folder());
    config_defaults();
    game_settings_defaults();
    game_settings_from_config();
    game_state_clear();
    snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "rabbithill");
    track_list_build();
    if (!physics_world_create()) return 1;
    game_start();

    int lineup[max_riders] = {};
    for (int i = 0; i < 4; i++) lineup[i] = lineup_robot;
    if (!race_reset(lineup, false, false, 0, 1, 2)) {
        fputs("game_only_race: the race could not be set up\n", stderr);
        return 1;
    }
    double start[4][3];
    for (int i = 0; i < 4; i++) {
        if (!g_sim.bikes[i]) return 1;
        const dReal* p = dBodyGetPosition(g_sim.bikes[i]->bodies[bike_body_frame]);
        for (int k = 0; k < 3; k++) start[i][k] = p[k];
    }
    while (g_sim.tick < g_sim.gate_drop_tick + 10 * ticks_per_second) game_tick();
    int moved = 0;
    for (int i = 0; i < 4; i++) {
        const dReal* p = dBodyGetPosition(g_sim.bikes[i]->bodies[bike_body_frame]);
        double dx = p[0] - start[i][0], dz = p[2] - start[i][2];
        if (dx * dx + dz * dz > 50 * 50) moved++;
    }
    printf("game_only_race: %d of 4 robots rode more than 50 ft in the first 10 s after the drop\n", moved);
    race_close();
    track_list_free();
    return moved == 4 ? 0 : 1;
}
