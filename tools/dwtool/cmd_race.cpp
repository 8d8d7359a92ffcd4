// dwtool race TRACK [--riders N] [--laps L] [--minutes M] [--bike B]
// [--seed S] [--record FILE] [--ticks K] [--every SECONDS] [--audio FILE.wav]
// [--first-gate G] [--gate-step K] [--robots [--skill S] [--steering
// pursuit|lean]] [--gate-drop SECONDS] [--digest]: the
// game's race of a lineup (N riders on gate G, 1 unless told, and every Kth
// gate after it: slots G - 1, G - 1 + K, ... of the lineup) set up by the
// game's reset and run through the real game tick and race control, every
// rider driven by the test driver of dwtool/race.h, or with --robots by the
// game's robot riders on the track's lines of skill S (expert unless given),
// as in the game, steering as robot/robot.h describes (pursuit unless given).
//
// N riders (4 unless told), L laps (1 unless told), or with --minutes a
// time limit followed by L more laps. The race's random numbers are seeded
// with S (1 unless told; the game seeds its first race with 0): the gate
// drops 13 to 15 s after the start as the game's does (or at --gate-drop
// SECONDS), the robots are drawn
// from the robot table (on their own bikes unless --bike says) and the test
// driver's riders get their paces. Every 10 s of race (or --every) a
// progress line on standard error gives the running order, leader first, as
// slot:lap/position in lap. The race runs until the results are written, or
// for K ticks, or by default long enough for the race with five minutes a
// lap and two seconds a lap more for each rider; then the running order, every rider's lap times and best lap, the
// penalties for cutting the track and the results as written to
// "results.txt" in the home folder are printed, and with --digest the digest
// of the race's state chained over every tick (the game's own race of that
// lineup, seed and length has the same). The same arguments give the same
// race. --audio writes what a listener behind the gate hears of the field,
// as a WAV file. --record writes a demo of the race (the same race gives the
// same bytes).
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dwtool/commands.h"
#include "dwtool/race.h"
#include "robot/lines.h"
#include "robot/robot.h"

namespace {

bool parse_seed(const char* text, unsigned* value) {
    char* end;
    errno = 0;
    if (!isdigit((unsigned char)text[0])) return false;
    unsigned long long v = strtoull(text, &end, 10);
    if (*end || errno == ERANGE || v > 0xffffffffull) return false;
    *value = (unsigned)v;
    return true;
}

}  // namespace

int cmd_race(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return dwtool_usage("race");
    headless_race_options o;
    headless_race_options_defaults(&o);
    for (int i = 2; i < argc; i++) {
        const char* a = argv[i];
        bool more = i + 1 < argc;
        double seconds;
        if (strcmp(a, "--riders") == 0 && more && dwtool_parse_int(argv[i + 1], 1, max_riders, &o.riders)) {
            i++;
        } else if (strcmp(a, "--laps") == 0 && more && dwtool_parse_int(argv[i + 1], 0, 50, &o.laps)) {
            i++;
        } else if (strcmp(a, "--minutes") == 0 && more && dwtool_parse_number(argv[i + 1], 0, 60, &o.minutes)) {
            i++;
        } else if (strcmp(a, "--first-gate") == 0 && more &&
                   dwtool_parse_int(argv[i + 1], 1, max_riders, &o.first_gate)) {
            i++;
        } else if (strcmp(a, "--gate-step") == 0 && more &&
                   dwtool_parse_int(argv[i + 1], 1, max_riders, &o.gate_step)) {
            i++;
        } else if (strcmp(a, "--robots") == 0) {
            o.robots = true;
        } else if (strcmp(a, "--steering") == 0 && more && robot_steering_find(argv[i + 1]) >= 0) {
            g_robot_steering = robot_steering_find(argv[++i]);
        } else if (strcmp(a, "--digest") == 0) {
            o.digest = true;
        } else if (strcmp(a, "--gate-drop") == 0 && more && dwtool_parse_number(argv[i + 1], 0, 600, &seconds)) {
            o.gate_drop = (int)std::lround(seconds * ticks_per_second);
            i++;
        } else if (strcmp(a, "--skill") == 0 && more && skill_find(argv[i + 1]) >= 0) {
            o.skill = skill_find(argv[++i]);
        } else if (strcmp(a, "--audio") == 0 && more) {
            o.audio = argv[++i];
        } else if (strcmp(a, "--bike") == 0 && more) {
            o.bike = argv[++i];
        } else if (strcmp(a, "--record") == 0 && more && argv[i + 1][0]) {
            o.record = argv[++i];
        } else if (strcmp(a, "--seed") == 0 && more && parse_seed(argv[i + 1], &o.seed)) {
            i++;
        } else if (strcmp(a, "--ticks") == 0 && more && dwtool_parse_int(argv[i + 1], 1, 128 * 3600 * 4, &o.ticks)) {
            i++;
        } else if (strcmp(a, "--every") == 0 && more && dwtool_parse_number(argv[i + 1], 0.1, 3600, &seconds)) {
            o.every = (int)std::lround(seconds * ticks_per_second);
            i++;
        } else {
            fprintf(stderr, "dwtool race: bad argument '%s'\n", a);
            return dwtool_usage("race");
        }
    }
    if (o.laps == 0 && o.minutes == 0) {
        fprintf(stderr, "dwtool race: a race of 0 laps needs --minutes\n");
        return dwtool_usage("race");
    }
    return headless_race_run(argv[1], &o, stdout, stderr);
}
