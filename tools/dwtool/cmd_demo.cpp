// dwtool demo info FILE: the header, the riders, the length in ticks and
// seconds and the frame count of a demo.
//
// dwtool demo play FILE [--to SECONDS] [--straight]: plays a demo headless
// through the real game tick (every rider replayed from the file) and
// prints the running order and every rider's progress and position at the
// end. With --to the demo is played to its end and then sought back to that
// time (seconds of the demo's clock), or forwards when it lies beyond; with
// --straight as well it is simply played until then. The two must agree.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/units.h"
#include "dwtool/commands.h"
#include "dwtool/race.h"
#include "game/game.h"
#include "race/rules.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "replay/playback.h"
#include "sim/state.h"

namespace {

int info(const char* path) {
    demo_file d;
    char error[256];
    if (!demo_open(&d, path, error, sizeof error)) {
        fprintf(stderr, "dwtool: %s: %s\n", path, error);
        return 1;
    }
    const demo_header& h = d.header;
    printf("demo %s: format %d, track %s\n", path, h.format, h.track);
    printf("race: %d lap%s%s, time limit %.1f s, gate drop at tick %d (%.2f s)\n", h.laps, h.laps == 1 ? "" : "s",
           h.time_limit ? " after the time limit" : "", h.time_limit * tick_length, h.gate_drop,
           h.gate_drop * tick_length);
    printf("riders: %d\n", h.rider_count);
    for (int i = 0; i < h.rider_count; i++) {
        const demo_rider& r = h.riders[i];
        printf("  %3d  no. %-4s %-16s %s %s %s %s%s%s\n", i, r.number, r.bike, r.textures[0], r.textures[1],
               r.textures[2], r.textures[3], r.name[0] ? "  " : "", r.name);
    }
    int length = d.last_tick < 0 ? 0 : d.last_tick - (d.first_tick > 0 ? d.first_tick : 0);
    printf("ticks %d to %d: %d ticks, %.2f s\n", d.first_tick, d.last_tick, length, length * tick_length);
    if (h.format == 6)
        printf("frames: %d\n", d.frame_count);
    else
        printf("records: %d ticks of %d riders\n", d.record_ticks, h.rider_count);
    if (d.damaged) printf("damaged: the file goes on past the last whole frame; it plays up to there\n");
    demo_close(&d);
    return 0;
}

int play(const char* path, double to, bool straight) {
    char error[512];
    if (!headless_demo_begin(path, error, sizeof error)) {
        fprintf(stderr, "dwtool: %s: %s\n", path, error);
        headless_race_end();
        return 1;
    }
    // Up to the last state and a little beyond, for a rider who crosses the
    // line between the last two.
    int end = playback_last_tick(&g_playback) + history_extrapolation;
    int target = to >= 0 ? (int)std::lround(to * ticks_per_second) : -1;
    int stop = target >= 0 && straight ? target : end;
    int next_report = 10 * ticks_per_second;
    while (g_sim.tick < stop && !(target < 0 && g_results.written)) {
        game_tick();
        if (g_sim.tick >= next_report) {
            headless_race_print_order(stderr);
            next_report += 10 * ticks_per_second;
        }
    }
    if (target >= 0 && !straight && !game_seek_to(target)) {
        fprintf(stderr, "dwtool: cannot seek in this demo\n");
        headless_race_end();
        return 1;
    }
    printf("at tick %d (%.2f s):\n", g_sim.tick, g_sim.tick * tick_length);
    printf("running order: slot:lap/position in lap, F finished\n");
    headless_race_print_order(stdout);
    printf("slot  No. progress        x         y          z\n");
    headless_race_print_positions(stdout);
    headless_race_end();
    return 0;
}

}  // namespace

int cmd_demo(int argc, char** argv) {
    if (argc < 3) return dwtool_usage("demo");
    if (strcmp(argv[1], "info") == 0) {
        if (argc != 3) return dwtool_usage("demo");
        return info(argv[2]);
    }
    if (strcmp(argv[1], "play") != 0) return dwtool_usage("demo");
    double to = -1;
    bool straight = false;
    for (int i = 3; i < argc; i++) {
        char* rest;
        if (strcmp(argv[i], "--to") == 0 && i + 1 < argc) {
            to = strtod(argv[++i], &rest);
            if (rest == argv[i] || *rest || !std::isfinite(to) || to < 0 || to > 1e6) {
                fprintf(stderr, "dwtool demo: bad time '%s'\n", argv[i]);
                return dwtool_usage("demo");
            }
        } else if (strcmp(argv[i], "--straight") == 0) {
            straight = true;
        } else {
            fprintf(stderr, "dwtool demo: bad argument '%s'\n", argv[i]);
            return dwtool_usage("demo");
        }
    }
    return play(argv[2], to, straight);
}
