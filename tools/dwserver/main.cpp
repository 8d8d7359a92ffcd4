// dwserver: a headless race server for Dirtwake.
//
//   dwserver [--port N] [--track NAME] [--laps L] [--minutes M] [--gate-drop S]
//            [--password TEXT] [--max-riders N] [--robots N] [--skill S]
//            [--gather S] [--pause S] [--finish-wait S] [--races N]
//            [--no-arcade] [--log FILE] [--time-scale K]
//
// Runs races on the track for the clients that join, with N robots in every
// race, until stopped (Ctrl-C) or until --races races have been run. The log
// of joins, leaves, races and results goes to standard output (or FILE).
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dwserver/server.h"

namespace {

volatile int s_stop = 0;

void on_signal(int) { s_stop = 1; }

const char usage[] =
    "usage: dwserver [options]\n"
    "  --port N         UDP port to listen on (19800; 0 lets the system choose)\n"
    "  --track NAME     the track folder to race on (rabbithill)\n"
    "  --laps L         laps of a race, or after a time limit the laps that follow it (3)\n"
    "  --minutes M      a time limit for each race (none)\n"
    "  --gate-drop S    seconds from a race's start to the gate drop (15)\n"
    "  --password TEXT  clients must know it to join\n"
    "  --max-riders N   players racing at once (16)\n"
    "  --robots N       robot riders in every race (0)\n"
    "  --skill S        the robots' lines: novice, amateur or expert (novice)\n"
    "  --gather S       seconds the first race waits after the first player arrives (3)\n"
    "  --pause S        seconds between a race's results and the next race (10)\n"
    "  --finish-wait S  seconds after the first finish until a race is ended anyway (60)\n"
    "  --races N        stop after N races (run until stopped)\n"
    "  --no-arcade      forbid arcade physics\n"
    "  --log FILE       the log of joins, leaves, races and results (standard output)\n"
    "  --time-scale K   race time runs K times as fast as real time (tests; 1)\n";

bool number(const char* text, double lo, double hi, double* out) {
    if (!text || !*text) return false;
    char* end;
    errno = 0;
    double v = strtod(text, &end);
    if (*end || errno || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool whole(const char* text, int lo, int hi, int* out) {
    double v;
    if (!number(text, lo, hi, &v) || v != std::floor(v)) return false;
    *out = (int)v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    server_options o;
    server_options_defaults(&o);
    const char* log_path = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true, takes = true;
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            fputs(usage, stdout);
            return 0;
        } else if (strcmp(a, "--port") == 0) {
            ok = whole(v, 0, 65535, &o.port);
        } else if (strcmp(a, "--track") == 0) {
            ok = v && v[0] && strlen(v) < sizeof o.track && !strchr(v, '/');
            if (ok) snprintf(o.track, sizeof o.track, "%s", v);
        } else if (strcmp(a, "--laps") == 0) {
            ok = whole(v, 0, 1000, &o.laps);
        } else if (strcmp(a, "--minutes") == 0) {
            ok = number(v, 0, 600, &o.minutes);
        } else if (strcmp(a, "--gate-drop") == 0) {
            ok = number(v, 1, 600, &o.gate_drop);
        } else if (strcmp(a, "--password") == 0) {
            ok = v && strlen(v) < sizeof o.password;
            if (ok) snprintf(o.password, sizeof o.password, "%s", v);
        } else if (strcmp(a, "--max-riders") == 0) {
            ok = whole(v, 1, 160, &o.max_players);
        } else if (strcmp(a, "--robots") == 0) {
            ok = whole(v, 0, 159, &o.robots);
        } else if (strcmp(a, "--skill") == 0) {
            static const char* skills[] = {"novice", "amateur", "expert"};
            ok = false;
            for (int k = 0; k < 3; k++)
                if (v && strcmp(v, skills[k]) == 0) {
                    o.skill = k;
                    ok = true;
                }
        } else if (strcmp(a, "--gather") == 0) {
            ok = number(v, 0, 3600, &o.gather);
        } else if (strcmp(a, "--pause") == 0) {
            ok = number(v, 0, 3600, &o.pause);
        } else if (strcmp(a, "--finish-wait") == 0) {
            ok = number(v, 0, 3600, &o.finish_wait);
        } else if (strcmp(a, "--races") == 0) {
            ok = whole(v, 0, 1000000, &o.races);
        } else if (strcmp(a, "--time-scale") == 0) {
            ok = number(v, 0.1, 16, &o.time_scale);
        } else if (strcmp(a, "--log") == 0) {
            ok = v != nullptr;
            log_path = v;
        } else if (strcmp(a, "--no-arcade") == 0) {
            o.no_arcade = true;
            takes = false;
        } else {
            fprintf(stderr, "dwserver: unknown option '%s'\n%s", a, usage);
            return 2;
        }
        if (!ok) {
            fprintf(stderr, "dwserver: bad value for %s\n", a);
            return 2;
        }
        if (takes) i++;
    }
    if (o.max_players + o.robots > 160) o.robots = 160 - o.max_players;

    FILE* log = stdout;
    if (log_path && !(log = fopen(log_path, "a"))) {
        fprintf(stderr, "dwserver: can't write the log '%s'\n", log_path);
        return 1;
    }
    char error[256];
    if (!server_start(&o, log, error, sizeof error)) {
        fprintf(stderr, "dwserver: %s\n", error);
        return 1;
    }
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    server_run(&s_stop);
    server_stop();
    if (log != stdout) fclose(log);
    return 0;
}
