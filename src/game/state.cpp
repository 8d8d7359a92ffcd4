// The game's settings and state, and the hooks it lends the subsystems.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/digest.h"
#include "base/maths.h"
#include "files/config.h"
#include "game/game.h"
#include "game/reset.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/history.h"
#include "robot/autopilot.h"
#include "robot/lines.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/state.h"

game_settings g_settings;
game_state g_game;
game_hooks g_game_hooks;

namespace {

bool cpu_has_mmx() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

}  // namespace

void game_settings_defaults() {
    game_settings& g = g_settings;
    memset(&g, 0, sizeof g);
    g.mmx = cpu_has_mmx();
    g.max_detail_distance = 70;
    g.detail_fade_distance = 75;
    g.lod_scale = 1;
}

void game_settings_from_config() {
    game_settings& g = g_settings;
    g.roost_frequency = clamp_int((int)lround(g_config.roost_density.value), 0, 1000);
    g.ground_detail = g_config.ground_detail.value;
    snprintf(g.initial_track, sizeof g.initial_track, "%s", "");
}

void game_state_clear() {
    memset(&g_sim, 0, sizeof g_sim);
    memset(&g_race, 0, sizeof g_race);
    memset(&g_game, 0, sizeof g_game);
    for (int i = 0; i < max_riders; i++) g_sim.control_kind[i] = control_replayed;
    g_race.local_slot = no_slot;
    g_game.menu = -1;
    g_game.view_mode = view_no_track;
}

void game_player_controls(const bike_setup* setup, player_input* input, const float in[control_values],
                          float out[control_values]) {
    if (out != in) memcpy(out, in, sizeof(float) * control_values);
    if (setup->reverse_steering.index == 1) out[control_steer] = -out[control_steer];
    float dab = std::isfinite(in[control_dab]) ? in[control_dab] : 0;
    if (setup->sticky_dab.index == 1) {
        if (dab >= 0.5f && input->dab_input < 0.5f) input->dab_latched = !input->dab_latched;
        out[control_dab] = input->dab_latched ? 1 : 0;
    }
    input->dab_input = dab;
}

uint64_t game_state_digest(uint64_t previous) {
    sha1_context c;
    sha1_begin(&c);
    sha1_add(&c, &previous, sizeof previous);
    const int clock[2] = {g_sim.tick, g_sim.gate_drop_tick};
    sha1_add(&c, clock, sizeof clock);
    for (int slot = 0; slot < max_riders; slot++) {
        const bike_state* b = g_sim.bikes[slot];
        if (!b) continue;
        const int who[5] = {slot, g_sim.control_kind[slot], b->controls.gear, b->race.progress, b->race.finished};
        sha1_add(&c, who, sizeof who);
        sha1_add(&c, &b->drivetrain.engine_speed, sizeof b->drivetrain.engine_speed);
        for (dBodyID body : b->bodies) {
            if (!body) continue;
            sha1_add(&c, dBodyGetPosition(body), 3 * sizeof(dReal));
            sha1_add(&c, dBodyGetQuaternion(body), 4 * sizeof(dReal));
            sha1_add(&c, dBodyGetLinearVel(body), 3 * sizeof(dReal));
            sha1_add(&c, dBodyGetAngularVel(body), 3 * sizeof(dReal));
        }
    }
    uint8_t digest[20];
    sha1_end(&c, digest);
    uint64_t value = 0;
    for (int k = 0; k < 8; k++) value = value << 8 | digest[k];
    return value;
}

void game_robot_hooks_install() {
    g_race_hooks.robot_finished = robot_finished;
    g_race_hooks.learning_sample = learning_sample;
    g_race_hooks.learning_crash = learning_crash;
    g_race_hooks.learning_segment_end = learning_segment_end;
    g_race_hooks.learning_clear = learning_clear;
}

void game_start() {
    // A fallen rider is turned towards the checkpoint he must reach next.
    g_realign_target = lap_realign_target;
    // A replayed rider without states for a while does not hold up the end of the race.
    g_race_hooks.history_silent = history_silent;
    // The robots learn from the passages and stop when they are home.
    game_robot_hooks_install();
    track_hooks_install();
    // In a time trial the fastest lap rides again as ghosts after every lap.
    time_trial_hooks_install();
    // Robots without a line library ride on the autopilot.
    g_robot_driver = autopilot_controls;
}
