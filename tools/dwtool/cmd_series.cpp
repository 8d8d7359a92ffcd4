// dwtool series list | show NAME | race NAME [--practice]: the points series
// of the game data with their standings in the home folder.
//
// list: one line per series (its file name, display name, skill, robots and
// events completed). show: the series' events and its standings table as
// the series page shows it (position, rider number, name, series points of
// each round, total). race: the series' next event through the game's own
// race reset (its track, lineup, length and skill), the player's slot
// ridden by the autopilot, headless; the event is then recorded as the game
// records it (from the results once written, else from the running order
// when the race is given up) and the standings are shown. With --practice
// the race is ridden and nothing is recorded.
#include <cstdio>
#include <cstring>

#include "base/units.h"
#include "dwtool/commands.h"
#include "dwtool/race.h"
#include "files/config.h"
#include "files/data.h"
#include "game/catalogues.h"
#include "game/game.h"
#include "game/reset.h"
#include "race/rules.h"
#include "race/series.h"
#include "robot/autopilot.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/shape.h"
#include "sim/state.h"
#include "sim/world.h"

namespace {

const char* const skill_words[] = {"Novice", "Amateur", "Expert"};

// The game's settings, track list and series, as at start-up.
void series_open() {
    config_defaults();
    g_setup = g_setup_defaults;
    config_read();
    game_settings_from_config();
    track_list_build();
    series_load_for_game();
}

void series_close() {
    series_free_all();
    track_list_free();
}

int find_or_say(const char* name) {
    int index = series_find(name);
    if (index < 0) fprintf(stderr, "dwtool: no series '%s' (dwtool series list lists them)\n", name);
    return index;
}

// A rider's number and name as the series page shows them.
void rider_label(const points_series* s, int rider, char* number, int number_size, const char** name) {
    if (rider < s->robot_count) {
        snprintf(number, (size_t)number_size, "%d", s->robot_numbers[rider]);
        *name = "Roborider";
        return;
    }
    snprintf(number, (size_t)number_size, "%s", g_setup.number.text[0] ? g_setup.number.text : "-");
    *name = g_setup.name.text[0] ? g_setup.name.text : "Player";
}

void print_list(FILE* out) {
    if (g_series_count == 0) fprintf(out, "no series in the game data\n");
    for (int i = 0; i < g_series_count; i++) {
        const points_series& s = g_series[i];
        fprintf(out, "%-32s \"%s\": %s, %d robot%s, %d of %d event%s completed\n", s.file, s.name,
                skill_words[s.skill], s.robot_count, s.robot_count == 1 ? "" : "s", s.events_completed, s.event_count,
                s.event_count == 1 ? "" : "s");
    }
}

void print_standings(const points_series& s, FILE* out) {
    fprintf(out, "%s (%s): %s, %d robot%s, %d of %d event%s completed\n", s.name, s.file, skill_words[s.skill],
            s.robot_count, s.robot_count == 1 ? "" : "s", s.events_completed, s.event_count,
            s.event_count == 1 ? "" : "s");
    int round = 0;
    for (int k = 0; k < s.event_count; k++) {
        const series_event& e = s.events[k];
        char length[64];
        if (e.minutes > 0)
            snprintf(length, sizeof length, "%d minutes + %d lap%s", e.minutes, e.laps, e.laps == 1 ? "" : "s");
        else
            snprintf(length, sizeof length, "%d lap%s", e.laps, e.laps == 1 ? "" : "s");
        char ends[32] = "";
        if (series_event_ends_round(&s, k)) snprintf(ends, sizeof ends, "ends round %d", ++round);
        fprintf(out, "  %2d %-32s %-12s %-20s %-13s %s\n", k + 1, e.name, e.track, length, ends,
                k < s.events_completed ? "done" : k == s.events_completed ? "next" : "");
    }
    fprintf(out, "\n%4s %4s %-16s", "Pos", "No.", "Name");
    round = 0;
    for (int k = 0; k < s.event_count; k++)
        if (series_event_ends_round(&s, k)) fprintf(out, " %4s%-2d", "R", ++round);
    fprintf(out, " %6s\n", "Total");
    series_standing table[series_riders_most];
    int riders = series_standings(&s, table);
    for (int n = 0; n < riders; n++) {
        char number[sizeof g_setup.number.text + 16];
        const char* name;
        rider_label(&s, table[n].rider, number, sizeof number, &name);
        fprintf(out, "%4d %4s %-16.16s", n + 1, number, name);
        for (int k = 0; k < s.event_count; k++) {
            if (!series_event_ends_round(&s, k)) continue;
            if (k < s.events_completed)
                fprintf(out, " %6d", series_round_points_of(&s, table[n].rider, k));
            else
                fprintf(out, " %6s", "-");
        }
        fprintf(out, " %6lld\n", table[n].total);
    }
}

// The next event raced headless through the game's reset; false when it
// cannot be had.
int race_next(int index, bool practice, FILE* out, FILE* err) {
    const points_series& s = g_series[index];
    series_race next;
    if (!series_next_race(index, &next)) {
        fprintf(err, "dwtool: every event of %s is done (the series page resets its points)\n", s.name);
        return 1;
    }
    if (!physics_world_create()) {
        fprintf(err, "dwtool: the rigid-body library cannot simulate (not built for double precision)\n");
        return 1;
    }
    game_start();
    const series_event& e = s.events[next.event];
    fprintf(out, "%s, event %d of %d%s: %s on %s\n", s.name, next.event + 1, s.event_count,
            practice ? " (practice)" : "", e.name, e.track);
    if (!series_start_next(index, practice, false)) {
        fprintf(err, "dwtool: the track '%s' cannot be loaded\n", e.track);
        race_close();
        return 1;
    }
    int player = g_race.local_slot;
    if (player < 0 || player >= max_riders || !g_sim.bikes[player]) {
        fprintf(err, "dwtool: the player's bike could not be made\n");
        race_close();
        return 1;
    }
    autopilot_start(player);
    fprintf(err, "running order every 10 s: slot:lap/position in lap, F finished; the player in slot %d\n", player);
    // Five minutes a lap is slow for any rider who keeps going.
    long long limit = g_sim.gate_drop_tick + (long long)ticks_per_second * (e.minutes * 60 + 300 * (e.laps + 1));
    float controls[control_values];
    while (g_sim.tick < limit && !g_results.written) {
        autopilot_controls(player, controls);
        bike_apply_controls(g_sim.bikes[player], controls);
        game_tick();
        int raced = g_sim.tick - g_sim.gate_drop_tick;
        if (raced > 0 && raced % (10 * ticks_per_second) == 0) headless_race_print_order(err);
    }
    if (!g_results.written)
        fprintf(out, "the race is not complete after %.1f s: given up, the running order counts\n",
                (g_sim.tick - g_sim.gate_drop_tick) * tick_length);
    fprintf(out, "running order: slot:lap/position in lap, F finished\n");
    headless_race_print_order(out);
    headless_race_print_laps(out);
    for (int k = 0; g_results.written && k < g_results.count; k++) {
        char text[256];
        if (race_penalty_text(&g_results.order[k], text, sizeof text)) fprintf(out, "%s\n", text);
    }
    // Closing the race records the event as quitting the game would.
    race_close();
    fputc('\n', out);
    if (s.unsaved) {
        fprintf(err, "dwtool: the standings could not be written to %s\n", s.standings);
        return 1;
    }
    return 0;
}

}  // namespace

int cmd_series(int argc, char** argv) {
    if (argc < 2) return dwtool_usage("series");
    const char* what = argv[1];
    bool practice = false;
    if (strcmp(what, "list") == 0) {
        if (argc != 2) return dwtool_usage("series");
    } else if (strcmp(what, "show") == 0) {
        if (argc != 3) return dwtool_usage("series");
    } else if (strcmp(what, "race") == 0) {
        if (argc < 3 || argc > 4) return dwtool_usage("series");
        if (argc == 4) {
            if (strcmp(argv[3], "--practice") != 0) return dwtool_usage("series");
            practice = true;
        }
    } else {
        return dwtool_usage("series");
    }

    series_open();
    if (g_track_count == 0) fprintf(stderr, "dwtool: no tracks found in the game data\n");
    int code = 0;
    if (strcmp(what, "list") == 0) {
        print_list(stdout);
    } else {
        int index = find_or_say(argv[2]);
        if (index < 0) {
            code = 1;
        } else if (strcmp(what, "show") == 0) {
            print_standings(g_series[index], stdout);
        } else {
            code = race_next(index, practice, stdout, stderr);
            if (code == 0) print_standings(g_series[index], stdout);
            shape_cache_free();
        }
    }
    series_close();
    fflush(stdout);
    return code;
}
