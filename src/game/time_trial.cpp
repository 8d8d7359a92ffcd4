// The time trial's ghosts: after every lap of the player the fastest lap's
// riders ride again, replayed from "fastlap.dwdemo", next to him.
#include <algorithm>
#include <cstdio>

#include "game/game.h"
#include "game/reset.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "replay/playback.h"
#include "sim/bike.h"
#include "sim/state.h"

namespace {

void lap_done(bool keep) {
    if (g_recording_state.time_trial) demo_record_close(g_sim.tick);
    if (!keep || !g_race.track_folder[0]) return;
    // The ghost's playback is closed before its file is replaced.
    playback_close(&g_playback);
    demo_keep_fast_lap(g_race.track_folder);
}

}  // namespace

void time_trial_hooks_install() {
    g_race_hooks.time_trial_next_lap = time_trial_next_lap;
    g_race_hooks.time_trial_remove_ghosts = time_trial_remove_ghosts;
    g_race_hooks.time_trial_lap_done = lap_done;
}

void time_trial_remove_ghosts() {
    playback_close(&g_playback);
    for (int slot = 1; slot < max_riders; slot++) {
        if (!g_sim.bikes[slot] || g_sim.control_kind[slot] != control_replayed) continue;
        bike_destroy(g_sim.bikes[slot]);
        g_sim.bikes[slot] = nullptr;
        g_game.rider_names[slot][0] = 0;
        history_clear_slot(slot);
    }
}

void time_trial_next_lap() {
    time_trial_remove_ghosts();
    if (!g_race.track_folder[0]) return;
    char fast[300], error[256];
    snprintf(fast, sizeof fast, "@%s/fastlap.dwdemo", g_race.track_folder);
    // Without a readable fast lap the player rides alone; the lap is still recorded.
    if (playback_open(&g_playback, fast, error, sizeof error)) {
        const demo_header& h = g_playback.file.header;
        int ghosts = std::min(h.rider_count, max_riders - 1);
        int progress = std::max(0, g_gates.first_count - 1);
        for (int i = 0; i < ghosts; i++) {
            if (!race_create_ghost(1 + i, h.riders[i])) continue;
            lap_set_progress(g_sim.bikes[1 + i], progress);
        }
        g_playback.time_trial = true;
        playback_take_slots_from(&g_playback, 1);
    }
    race_record_lap();
    if (g_recording.s) demo_writer_tick(&g_recording, g_sim.tick, true);
}
