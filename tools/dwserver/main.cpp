// dwserver: a headless race server for Dirtwake. Runs races on one track for
// the clients that join, with robots in every race if asked, until stopped
// (Ctrl-C) or until --races races have been run. The log of joins, leaves,
// races and results goes to standard output (or --log FILE).
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/roff.h"
#include "dwserver/server.h"

namespace {

// Set from the signal handler and read by server_run through its address, so it is volatile and
// only ever set to 1.
volatile int s_stop = 0;

void on_signal(int) { s_stop = 1; }

server_options s_options;
const char* s_log_path = nullptr;

// Rejects null, empty, trailing characters, out-of-range (ERANGE) and non-finite text, and
// anything outside [lo, hi]: "12abc" fails because end points at 'a'.
bool number(const char* text, double lo, double hi, double* out) {
    if (!text || !*text) return false;
    char* end;
    errno = 0;
    double v = strtod(text, &end);
    if (*end || errno || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Goes through strtod, so "1e3" is taken as 1000, while "3.5" fails because it is not whole.
bool whole(const char* text, int lo, int hi, int* out) {
    double v;
    if (!number(text, lo, hi, &v) || v != std::floor(v)) return false;
    *out = (int)v;
    return true;
}

// A count of bytes: digits only, read exactly up to the largest 64-bit
// count (a double would round a large one and overflow on the way back).
bool byte_count(const char* text, int64_t* out) {
    // Digits only, so a sign, a space or an empty string is refused before strtoll sees it.
    if (!text || !*text || strspn(text, "0123456789") != strlen(text)) return false;
    errno = 0;
    // strtoll sets ERANGE for any value above 9223372036854775807, and that value is refused
    // rather than clamped.
    long long v = strtoll(text, nullptr, 10);
    if (errno) return false;
    *out = v;
    return true;
}

bool text_into(const char* v, char* out, size_t size) {
    // Text that would not fit together with its terminator is refused, not cut short.
    if (!v || strlen(v) >= size) return false;
    snprintf(out, size, "%s", v);
    return true;
}

// The options: each reads its value (null for an option without one) into
// the server's options; false for a value it cannot take.
struct option {
    const char* name;
    const char* value;  // the value's name in the help, null: none
    const char* help;
    // Returns false when the value is missing or cannot be taken; main then exits with status 2.
    bool (*take)(const char* v);
};

const option options[] = {
    {"--port", "N", "UDP port to listen on (19800); 0 lets the system choose, and the log says which",
     [](const char* v) { return whole(v, 0, 65535, &s_options.port); }},
    {"--track", "NAME", "the track folder to race on (rabbithill)",
     [](const char* v) { return v && v[0] && !strchr(v, '/') && text_into(v, s_options.track, sizeof s_options.track); }},
    {"--laps", "L", "laps of a race, or after a time limit the laps that follow it (3)",
     [](const char* v) { return whole(v, 0, 1000, &s_options.laps); }},
    {"--minutes", "M", "a time limit for each race (none)",
     [](const char* v) { return number(v, 0, 600, &s_options.minutes); }},
    {"--gate-drop", "S", "seconds from a race's start to the gate drop (15)",
     [](const char* v) { return number(v, 1, 600, &s_options.gate_drop); }},
    {"--password", "TEXT", "clients must know it to join",
     [](const char* v) { return text_into(v, s_options.password, sizeof s_options.password); }},
    {"--max-riders", "N", "players racing at once (16); one more is told the server is full",
     [](const char* v) { return whole(v, 1, 160, &s_options.max_players); }},
    {"--robots", "N", "robot riders in every race, in the slots after the players' (0)",
     [](const char* v) { return whole(v, 0, 159, &s_options.robots); }},
    {"--skill", "S", "the robots' lines: novice, amateur or expert (novice)",
     [](const char* v) {
         static const char* skills[] = {"novice", "amateur", "expert"};
         // The skill is stored as its index: 0 for novice, 1 for amateur, 2 for expert.
         for (int k = 0; k < 3; k++)
             if (v && strcmp(v, skills[k]) == 0) {
                 s_options.skill = k;
                 return true;
             }
         return false;
     }},
    {"--gather", "S", "seconds the first race waits after the first player arrives (3)",
     [](const char* v) { return number(v, 0, 3600, &s_options.gather); }},
    {"--pause", "S", "seconds between a race's results and the next race (10)",
     [](const char* v) { return number(v, 0, 3600, &s_options.pause); }},
    {"--finish-wait", "S", "seconds after the first finisher until a race is ended anyway (60)",
     [](const char* v) { return number(v, 0, 3600, &s_options.finish_wait); }},
    {"--races", "N", "stop after N races (0, the default: run until stopped)",
     [](const char* v) { return whole(v, 0, 1000000, &s_options.races); }},
    {"--uploads", "FOLDER", "take the files players send (sendfile) into FOLDER, created when missing (none: refused)",
     [](const char* v) { return v && v[0] && text_into(v, s_options.uploads, sizeof s_options.uploads); }},
    {"--upload-max", "BYTES", "the largest file a player may send (1048576)",
     [](const char* v) {
         double b;
         // Read through number(), so at most 1e9 and whole, and only then converted to long.
         if (!number(v, 1, 1e9, &b) || b != std::floor(b)) return false;
         s_options.upload_max = (long)b;
         return true;
     }},
    {"--upload-total", "BYTES", "the bytes of all the files one player may send while connected (8388608)",
     [](const char* v) { return byte_count(v, &s_options.upload_total); }},
    {"--upload-folder-max", "BYTES",
     "the bytes the upload folder may hold in all, the files in it at start-up counted (268435456); "
     "files that would take it past are refused",
     [](const char* v) { return byte_count(v, &s_options.upload_folder_max); }},
    {"--client-timeout", "S", "seconds of silence after which a client is dropped (30)",
     [](const char* v) { return number(v, 1, 3600, &s_options.client_timeout); }},
    {"--flood-rate", "N", "datagrams a second a client may send (256); more are dropped, a second's worth more kicks it",
     [](const char* v) { return whole(v, 64, 100000, &s_options.flood_rate); }},
    {"--no-arcade", nullptr, "forbid arcade physics",
     [](const char*) { return s_options.no_arcade = true; }},
    {"--log", "FILE", "append the log of joins, leaves, races and results to FILE (standard output)",
     [](const char* v) { return (s_log_path = v) != nullptr; }},
    {"--time-scale", "K", "race time runs K times as fast as real time, 0.1 to 16 (1; for tests)",
     [](const char* v) { return number(v, 0.1, 16, &s_options.time_scale); }},
};

void print_help(FILE* out) {
    fputs("usage: dwserver [options]\n\n", out);
    for (const option& o : options) option_help_line(out, o.name, o.value, o.help, 25);
}

// The options as the entries of the manual page's OPTIONS section.
void print_man(FILE* out) {
    // Uses the same table as the help, so the manual page and --help list the same options.
    for (const option& o : options) roff_entry(out, o.name, o.value, o.help);
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults first, so each option given only overrides its own field; when an option is given
    // twice, the later value wins.
    server_options_defaults(&s_options);
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // Help is printed and the program exits at the point it is met, before any later arguments
        // are read.
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            print_help(stdout);
            return 0;
        }
        if (strcmp(a, "--help-man") == 0) {
            print_man(stdout);
            return 0;
        }
        const option* o = nullptr;
        for (const option& k : options)
            if (strcmp(a, k.name) == 0) o = &k;
        if (!o) {
            fprintf(stderr, "dwserver: unknown option '%s' (see dwserver --help)\n", a);
            return 2;
        }
        // An option with a value takes the next argument whatever it looks like, even one starting
        // with "--"; when no argument is left, it gets null and its reader refuses that.
        const char* value = o->value && i + 1 < argc ? argv[++i] : nullptr;
        if (!o->take(value)) {
            fprintf(stderr, "dwserver: bad value for %s\n", a);
            return 2;
        }
    }

    FILE* log = stdout;
    // The log is opened for appending, so earlier runs' lines are kept.
    if (s_log_path && !(log = fopen(s_log_path, "a"))) {
        fprintf(stderr, "dwserver: can't write the log '%s'\n", s_log_path);
        return 1;
    }
    char error[256];
    // Usage errors exit with status 2, and failures to open the log or start the server with 1.
    if (!server_start(&s_options, log, error, sizeof error)) {
        fprintf(stderr, "dwserver: %s\n", error);
        return 1;
    }
    // Both signals only set s_stop; server_run watches the flag and returns once it is set, after
    // which the server is stopped and the log closed.
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    server_run(&s_stop);
    server_stop();
    if (log != stdout) fclose(log);
    return 0;
}
