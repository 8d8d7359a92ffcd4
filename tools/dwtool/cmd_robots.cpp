// dwtool learn TRACK --skill S --laps N [--riders R] [--first-gate G] [--gate-step K] [--fresh] [--out FILE]
// [--steering pursuit|lean] [--debug]: learns the track's robot lines of a skill the way the game
// does. Test drivers (on gate G and every Kth gate after it: a robot takes
// the start line that begins nearest to its gate) ride N laps first (the human laps a new track lacks; the slower
// skills ride at a gentler pace) and every clean segment they ride becomes a
// line; then robots of the "tester" personality ride N laps on those lines,
// trying the little-tested ones, and their results rate the lines. Both ride
// on past the flag of fewer than 3 laps to the end of lap 3's first segment,
// so that every row of the library, the last lap's last one too, is ridden
// and judged. The library starts from the track's lines file of that skill
// unless --fresh, and is written to that file in the home folder, or to FILE.
//
// dwtool lines TRACK --skill S [--file FILE]: summarises a lines file: its
// rows, the lines in each, and per row the best and mean tested times, the
// tests and the fails.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/units.h"
#include "dwtool/commands.h"
#include "dwtool/race.h"
#include "race/gates.h"
#include "race/rules.h"
#include "robot/lines.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "sim/state.h"

namespace {

// How fast the test drivers ride for each skill's lines.
constexpr double skill_pace[skill_count] = {0.7, 0.85, 1.0};

int learned_lines() {
    int n = 0;
    for (int r = 0; r < g_lines.rows; r++) n += lines_used_in_row(r);
    return n;
}

// Sets up one headless race, the line library kept from the race before:
// the test drivers', or the testers'. False when the track cannot be had.
bool begin_race(const char* track, headless_race_options* o, bool testers) {
    char error[512];
    o->robots = o->testers = testers;
    o->keep_lines = true;
    if (headless_race_begin(track, o, error, sizeof error)) return true;
    if (error[0]) fprintf(stderr, "dwtool: %s\n", error);
    headless_race_end();
    return false;
}

// A line is judged at the end of the segment after it, so the segment that
// ends a race is never judged: the last lap's last row learns nothing from
// that race. Every row has had a ride and the segment after it once the
// riders have passed the checkpoint that ends the first segment of lap 3
// (the last row of a normal lap is first ridden as lap 2's last segment).
// The sequence position of that checkpoint, and its lap; -1 without lap
// timing.
int every_row_judged_at(int* lap) {
    const timing_gates& g = g_gates;
    *lap = 0;
    if (!g.timed || g.normal_segments <= 0) return -1;
    int rows = g.first_segments + g.normal_segments;
    int end = g.first_count + 2 * g.normal_count;  // the sequence to the end of lap 3
    for (int p = 0; p < end; p++) {
        int e = gates_course_entry(&g, p);
        if (e < 0 || e >= lap_entry_no_segment || lines_segment_of(p) != rows) continue;
        *lap = p < g.first_count ? 1 : (p - g.first_count) / g.normal_count + 2;
        return p;
    }
    return -1;
}

// Whether every rider has passed sequence position p or finished.
bool all_passed(int p) {
    for (int slot = 0; slot < max_riders; slot++) {
        const bike_state* b = g_sim.bikes[slot];
        if (b && !b->race.finished && b->race.progress <= p) return false;
    }
    return true;
}

// Runs the race set up to its end, or, with `until` of 0 or more, until
// every rider has passed that sequence position.
void run_race(const headless_race_options* o, int until) {
    int limit = headless_race_tick_limit(o);
    while (g_sim.tick < limit && !headless_race_done() && !(until >= 0 && all_passed(until))) headless_race_tick();
}

}  // namespace

int cmd_learn(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return dwtool_usage("learn");
    int skill = -1, laps = 0, riders = 4, first_gate = 1, gate_step = 1;
    bool fresh = false;
    const char* out = nullptr;
    for (int i = 2; i < argc; i++) {
        const char* a = argv[i];
        bool more = i + 1 < argc;
        if (strcmp(a, "--skill") == 0 && more && skill_find(argv[i + 1]) >= 0) {
            skill = skill_find(argv[++i]);
        } else if (strcmp(a, "--laps") == 0 && more && dwtool_parse_int(argv[i + 1], 1, 100, &laps)) {
            i++;
        } else if (strcmp(a, "--riders") == 0 && more && dwtool_parse_int(argv[i + 1], 1, 40, &riders)) {
            i++;
        } else if (strcmp(a, "--first-gate") == 0 && more &&
                   dwtool_parse_int(argv[i + 1], 1, max_riders, &first_gate)) {
            i++;
        } else if (strcmp(a, "--gate-step") == 0 && more &&
                   dwtool_parse_int(argv[i + 1], 1, max_riders, &gate_step)) {
            i++;
        } else if (strcmp(a, "--steering") == 0 && more && robot_steering_find(argv[i + 1]) >= 0) {
            g_robot_steering = robot_steering_find(argv[++i]);
        } else if (strcmp(a, "--fresh") == 0) {
            fresh = true;
        } else if (strcmp(a, "--debug") == 0) {
            g_debug_level = 1;  // the learning's reports go to the log
        } else if (strcmp(a, "--out") == 0 && more) {
            out = argv[++i];
        } else {
            fprintf(stderr, "dwtool learn: bad argument '%s'\n", a);
            return dwtool_usage("learn");
        }
    }
    if (skill < 0 || laps == 0) {
        fprintf(stderr, "dwtool learn: --skill (novice, amateur or expert) and --laps are required\n");
        return dwtool_usage("learn");
    }
    headless_race_options o;
    headless_race_options_defaults(&o);
    o.riders = riders;
    o.first_gate = first_gate;
    o.gate_step = gate_step;
    o.laps = laps;
    o.pace = skill_pace[skill];
    o.skill = skill;
    // The test drivers and the testers all on the test driver's bike.
    o.bike = "kx250f(2017)";

    // The test drivers' race loads the track and the library of the skill,
    // which learning then keeps from race to race (emptied first with --fresh).
    if (!begin_race(argv[1], &o, false)) return 1;
    if (!g_gates.timed || g_gates.normal_segments <= 0 || !g_lines.slots) {
        fprintf(stderr, "dwtool learn: the track has no segment checkpoints: nothing to learn\n");
        headless_race_end();
        return 1;
    }
    // Fewer laps than it takes to judge every row: the riders ride on past
    // the flag of the laps asked for, to the checkpoint where the last row
    // is judged (the race made long enough that nobody finishes before).
    int judged_lap = 0, until = every_row_judged_at(&judged_lap);
    if (until >= 0 && judged_lap > laps) {
        o.laps = judged_lap;
        if (!begin_race(argv[1], &o, false)) return 1;
    } else {
        until = -1;
    }
    if (fresh) library_clear();
    g_lines.changed = true;
    const char* on = until >= 0 ? " and on to the end of lap 3's first segment" : "";
    const char* plural = laps == 1 ? "" : "s";
    fprintf(stderr, "learning %s lines of %s: %d test drivers ride %d lap%s%s\n", skill_name(skill), argv[1], riders,
            laps, plural, on);
    run_race(&o, until);
    fprintf(stderr, "  %d lines learnt; %d testers ride %d lap%s%s\n", learned_lines(), riders, laps, plural, on);
    if (!begin_race(argv[1], &o, true)) return 1;
    run_race(&o, until);
    library_analyze();
    char name[512];
    const char* path = out;
    if (!path) {
        snprintf(name, sizeof name, "%s", g_lines.track);
        path = name;
    }
    if (!library_write(path)) {
        fprintf(stderr, "dwtool learn: can't write '%s'\n", path);
        headless_race_end();
        return 1;
    }
    fprintf(stderr, "  %d lines written to %s\n", learned_lines(), path);
    headless_race_end();
    return 0;
}

int cmd_lines(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return dwtool_usage("lines");
    int skill = -1;
    const char* file = nullptr;
    for (int i = 2; i < argc; i++) {
        const char* a = argv[i];
        bool more = i + 1 < argc;
        if (strcmp(a, "--skill") == 0 && more && skill_find(argv[i + 1]) >= 0) {
            skill = skill_find(argv[++i]);
        } else if (strcmp(a, "--file") == 0 && more) {
            file = argv[++i];
        } else {
            fprintf(stderr, "dwtool lines: bad argument '%s'\n", a);
            return dwtool_usage("lines");
        }
    }
    if (skill < 0) {
        fprintf(stderr, "dwtool lines: --skill (novice, amateur or expert) is required\n");
        return dwtool_usage("lines");
    }
    headless_race_options o;
    headless_race_options_defaults(&o);
    o.riders = 1;
    char error[512];
    if (!headless_race_begin(argv[1], &o, error, sizeof error)) {
        if (error[0]) fprintf(stderr, "dwtool: %s\n", error);
        headless_race_end();
        return 1;
    }
    int code = 0;
    library_create();
    char name[512];
    if (!file && lines_file_name(g_race.track_folder, skill, name, sizeof name)) file = name;
    if (!g_lines.slots) {
        fprintf(stderr, "dwtool lines: the track has no segment checkpoints\n");
        code = 1;
    } else if (!file || !library_read(file)) {
        fprintf(stderr, "dwtool lines: no lines file '%s' that fits the track (%d rows)\n", file ? file : "",
                g_lines.rows);
        code = 1;
    } else {
        printf("%s lines of %s: %d rows (%d first lap, %d a lap), %d lines\n", skill_name(skill), g_race.track_folder,
               g_lines.rows, g_lines.first_rows, g_lines.normal_rows, learned_lines());
        printf(" row lines  best s  mean s  tests  fails\n");
        double lap_best = 0, lap_mean = 0;
        bool lap_known = true;
        for (int r = 0; r < g_lines.rows; r++) {
            const line_slot* row = lines_row(r);
            int best = line_no_time, tests = 0, fails = 0;
            double mean = 0;
            for (int i = 0; i < lines_per_row; i++) {
                const line_slot& l = row[i];
                if (l.point_count <= 0) continue;
                tests += l.tests;
                fails += l.fails;
                if (l.tests > 0) {
                    best = std::min(best, l.best1);
                    double m = (double)l.sum1 / l.tests;
                    if (mean == 0 || m < mean) mean = m;
                }
            }
            if (best < line_no_time)
                printf("%4d %5d %7.2f %7.2f %6d %6d\n", r, lines_used_in_row(r), best * tick_length, mean * tick_length,
                       tests, fails);
            else
                printf("%4d %5d       -       - %6d %6d\n", r, lines_used_in_row(r), tests, fails);
            if (r >= g_lines.first_rows) {
                if (best < line_no_time) {
                    lap_best += best * tick_length;
                    lap_mean += mean * tick_length;
                } else {
                    lap_known = false;
                }
            }
        }
        if (lap_known)
            printf("a lap of the best tested lines: %.2f s (best times), %.2f s (mean times)\n", lap_best, lap_mean);
        else
            printf("a lap of the best tested lines: not known (untested rows)\n");
    }
    library_free(false);
    headless_race_end();
    return code;
}
