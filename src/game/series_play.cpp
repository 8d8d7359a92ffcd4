// Racing a points series' next event through the game's race reset.
#include <cstdio>

#include "files/config.h"
#include "game/catalogues.h"
#include "game/game.h"
#include "game/reset.h"
#include "race/series.h"

// The series' lineup codes are passed to race_reset unchanged, so its player and numbered-robot
// codes must equal the game's.
static_assert((int)series_lineup_player == (int)lineup_player && (int)series_lineup_robot == (int)lineup_robot_number);

int series_start_next(int index, bool practice, bool record) {
    series_race r;
    if (!series_next_race(index, &r)) return 0;
    // The event's track becomes the current one.
    snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "%s", r.track);
    int result = race_reset(r.lineup, false, record, r.time_limit, r.laps, r.skill);
    // Only a race that was built counts for the standings, and only when it is not practice.
    if (result && !practice) series_enter(index, r.event);
    return result;
}

// A demo is recorded only when the configured record setting's index is 1.
int series_enter_next(int index) { return series_start_next(index, false, g_config.record.index == 1); }

int series_practice_next(int index) { return series_start_next(index, true, g_config.record.index == 1); }

void series_load_for_game() {
    // A series loads only when every track it names is in the track list.
    series_load_all([](const char* folder) { return track_find(folder) >= 0; });
}
