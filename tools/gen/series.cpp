// The points series of the default data: a short cup for a small field, one
// event per round, and a championship of two motos per round for a field of
// twenty, both on the default course.
#include <cstdio>

#include "files/data.h"
#include "gen/gen.h"

namespace {

// Moto points: the winner's down by one a place, so that a round of two
// motos sums them.
constexpr int moto_points[40] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
// Series points by round position.
constexpr int round_points[40] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
constexpr int no_points[40] = {};

struct event_def {
    const char* name;
    const char* track;
    int minutes, laps;
    bool ends_round;
};

struct series_def {
    const char* file;
    const char* name;
    const char* skill;
    int robots[39];
    int robot_count;
    event_def events[8];
    int event_count;
};

// The cup: three robots on 125s and 250s at the novice skill, three
// one-lap rounds. The nationals: nineteen robots on 250s at the expert
// skill, two rounds of two motos.
const series_def series_defs[] = {
    {"rabbithill_cup.series", "Rabbit Hill Cup", "Novice", {24, 45, 62}, 3,
     {{"Rabbit Hill Cup Round 1", "rabbithill", 0, 1, true},
      {"Rabbit Hill Cup Round 2", "rabbithill", 0, 1, true},
      {"Rabbit Hill Cup Round 3", "rabbithill", 0, 1, true}},
     3},
    {"rabbithill_nationals.series", "Rabbit Hill Nationals", "Expert",
     {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58}, 19,
     {{"Nationals Round 1 Moto 1", "rabbithill", 0, 2, false},
      {"Nationals Round 1 Moto 2", "rabbithill", 0, 2, true},
      {"Nationals Round 2 Moto 1", "rabbithill", 5, 1, false},
      {"Nationals Round 2 Moto 2", "rabbithill", 5, 1, true}},
     4},
};

void write_points(data_stream* s, const int* points) {
    for (int i = 0; i < 40; i++) data_printf(s, "%d%s", points[i], i % 20 == 19 ? "\n" : " ");
}

}  // namespace

bool gen_write_series(const char* outdir, char* error, int error_size) {
    for (const series_def& d : series_defs) {
        char path[1024];
        data_stream* s = gen_path(path, sizeof path, outdir, d.file) ? data_open(path, "wb") : nullptr;
        if (!s) {
            snprintf(error, error_size, "can't write '%s'\n", d.file);
            return false;
        }
        data_printf(s, "\"%s\"\n%d %s\n", d.name, d.robot_count, d.skill);
        for (int i = 0; i < d.robot_count; i++) data_printf(s, "%d%s", d.robots[i], i + 1 < d.robot_count ? " " : "\n");
        data_printf(s, "%d\n", d.event_count);
        for (int k = 0; k < d.event_count; k++) {
            const event_def& e = d.events[k];
            data_printf(s, "\"%s\" %s %d %d\n", e.name, e.track, e.minutes, e.laps);
            write_points(s, moto_points);
            write_points(s, e.ends_round ? round_points : no_points);
        }
        bool ok = !data_error(s);
        data_close(s);
        if (!ok) {
            snprintf(error, error_size, "can't write '%s'\n", path);
            return false;
        }
    }
    return true;
}
