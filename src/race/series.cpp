// Points series: loading, the standings file, round ranks, the next event's
// lineup and the recording of a finished event.
#include "race/series.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/mem.h"
#include "base/text.h"
#include "base/units.h"
#include "files/data.h"
#include "race/rules.h"
#include "sim/bike.h"
#include "sim/state.h"

points_series* g_series = nullptr;
int g_series_count = 0;
series_entry g_series_in_progress = {-1, -1};

namespace {

constexpr char series_suffix[] = ".series";
constexpr char standings_suffix[] = "_standings";
constexpr int points_limit = 1000000;    // points beyond this are taken as this
constexpr int minutes_most = 600;
constexpr int laps_most = 1000;
constexpr int robot_number_most = 999999;  // lineup codes are 1000 + number
constexpr int standings_line_size = 4096;   // 40 positions of up to 11 digits fit easily

// Slots of the later events, by finishing position of the previous one from
// the last: the winner takes the table's last slot used.
const int gate_table_small[] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 0};
const int gate_table_large[] = {10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,
                                17, 2,  18, 1,  19, 0,  20, 21, 22, 23, 24, 25, 26, 27,
                                28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
constexpr int small_table_robots = 14;  // up to this many robots take the small table
static_assert(sizeof gate_table_small / sizeof(int) >= small_table_robots + 1);
static_assert(sizeof gate_table_large / sizeof(int) >= series_riders_most);

// A line of the debug log; false, for the reader that gives up.
bool debug(const char* format, const char* a, const char* b) {
    if (g_debug_level >= 1) log_printf(format, a, b);
    return false;
}

// Clamps into -points_limit..points_limit, so 2000000 becomes 1000000 and -5000000 becomes
// -1000000; moto and round points are both clamped this way.
int clamp_points(int v) { return v > points_limit ? points_limit : v < -points_limit ? -points_limit : v; }

// A name: a quoted text (at most 1023 characters, blanks allowed) or one word.
bool read_name(data_stream* in, char* out) {
    int c;
    while ((c = data_peekc(in)) >= 0 && isspace(c)) data_getc(in);
    if (c < 0) return false;
    // An unquoted name is one word, at most 1023 characters.
    if (c != '"') return data_scanf(in, "%1023s", out) == 1;
    data_getc(in);
    int n = 0;
    while ((c = data_getc(in)) >= 0 && c != '"') {
        // A quoted name longer than the buffer fails instead of being cut; "" gives an empty name.
        if (n == series_name_size - 1) return false;
        out[n++] = (char)c;
    }
    out[n] = 0;
    // A closing quote is required: a stream that ends inside the quotes gives false.
    return c == '"';
}

bool read_int(data_stream* in, int* v) { return data_scanf(in, "%d", v) == 1; }

bool read_event(data_stream* in, series_event* e, char* name, char* track) {
    if (!read_name(in, name) || !read_name(in, track)) return false;
    // The event's fields come in this order: name, track, minutes and laps, every moto point, then
    // every round point.
    if (data_scanf(in, "%d %d", &e->minutes, &e->laps) != 2) return false;
    for (int& p : e->moto_points) {
        if (!read_int(in, &p)) return false;
        p = clamp_points(p);
    }
    for (int& p : e->round_points) {
        if (!read_int(in, &p)) return false;
        p = clamp_points(p);
    }
    // Minutes are held to 0..minutes_most and laps to 0..laps_most after reading, so a malformed
    // file cannot ask for a negative or huge race.
    if (e->minutes < 0) e->minutes = 0;
    if (e->minutes > minutes_most) e->minutes = minutes_most;
    if (e->laps < 0) e->laps = 0;
    if (e->laps > laps_most) e->laps = laps_most;
    return true;
}

// Ranks the round that event e ends by the riders' sums of its motos'
// points (a tie goes to the better position in e, then to file order), then
// starts the next round's sums at 0. A flag marks who is ranked, so no sum,
// however negative, is mistaken for a ranked rider.
void rank_round(const points_series* s, series_event* e, long long* sums) {
    // There are riders = R robots plus the player, so sums, positions and round_ranks are indexed
    // 0..R.
    int riders = s->robot_count + 1;
    bool ranked[series_riders_most] = {};
    for (int k = 0; k < riders; k++) {
        int best = -1;
        for (int i = 0; i < riders; i++) {
            if (ranked[i]) continue;
            // The strict > keeps the lower index on a full tie. For example, sums {30, 30, 10}
            // with positions {2, 0, 1} give rider 1 rank 0 (tie won on position), rider 0 rank 1
            // and rider 2 rank 2.
            if (best < 0 || sums[i] > sums[best] || (sums[i] == sums[best] && e->positions[i] < e->positions[best]))
                best = i;
        }
        e->round_ranks[best] = k;
        ranked[best] = true;
    }
    // Clearing the sums here is what makes the next moto start a new round.
    for (int i = 0; i < riders; i++) sums[i] = 0;
}

char* joined(const char* a, const char* b, const char* c) {
    // Exact length plus the terminator; the caller releases it with mem_free, as series_free does
    // for the standings name.
    size_t n = strlen(a) + strlen(b) + strlen(c) + 1;
    char* out = (char*)mem_alloc_or_die(n);
    snprintf(out, n, "%s%s%s", a, b, c);
    return out;
}

// Whether the rider's running-order entry, with the cutting penalty worked
// out, loses time or laps.
bool cut_the_track(int slot) {
    for (int k = 0; k < g_race.running_count; k++) {
        if (g_race.running_order[k].slot != slot) continue;
        // The penalty is worked out on a copy, so this check leaves the real running order
        // untouched; only the first entry for the slot is looked at.
        running_entry e = g_race.running_order[k];
        return race_apply_cutting_penalty(&e) > 0;
    }
    return false;
}

}  // namespace

// --- Loading ------------------------------------------------------------------------------------

bool series_read(data_stream* in, const char* file, bool (*track_known)(const char*), points_series* out) {
    *out = points_series{};
    // out was emptied first, so every false return leaves an empty series behind.
    if (!in || !file) return false;
    // These buffers are static and shared by every call, so reads must not overlap.
    static char title[series_name_size], name[series_name_size], word[series_name_size], track[series_name_size];
    points_series s = {};
    const char* early = "it ends early";
    // debug always returns false, so this returns failure from series_read.
    if (!read_name(in, title)) return debug("series %s dropped: %s\n", file, early);
    debug("series %s (%s)\n", file, title);
    int robots = 0;
    if (data_scanf(in, "%d %1023s", &robots, word) != 2) return debug("series %s dropped: %s\n", file, early);
    if (robots < 0 || robots > series_robots_most)
        return debug("series %s dropped: %s\n", file, "a robot count outside 0 to 39 (the gate tables' 40 places)");
    s.robot_count = robots;
    // Any skill word other than "Novice" or "Amateur" gives 2.
    s.skill = strcmp(word, "Novice") == 0 ? 0 : strcmp(word, "Amateur") == 0 ? 1 : 2;
    for (int i = 0; i < robots; i++) {
        if (!read_int(in, &s.robot_numbers[i])) return debug("series %s dropped: %s\n", file, early);
        if (s.robot_numbers[i] < 0 || s.robot_numbers[i] > robot_number_most)
            return debug("series %s dropped: %s\n", file, "a robot number out of range");
    }
    int count = 0;
    if (!read_int(in, &count)) return debug("series %s dropped: %s\n", file, early);
    if (count < 1) return debug("series %s dropped: %s\n", file, "no events");
    // The events grow as they are read, so a count the file does not hold
    // costs nothing.
    int capacity = 0;
    for (int k = 0; k < count; k++) {
        series_event e = {};
        if (!read_event(in, &e, name, track)) {
            debug("series %s dropped: %s\n", file, "it ends early or an event is malformed");
            // Frees the events already copied; the failing event's strings were never duplicated,
            // and file, name and standings are only set after every event is read.
            series_free(&s);
            return false;
        }
        debug("  event %s (%s)\n", track, name);
        if (track_known && !track_known(track)) {
            debug("series %s dropped: no track %s\n", file, track);
            series_free(&s);
            return false;
        }
        if (s.event_count == capacity) {
            // Capacity grows 8, 16, 32, and so on, only as events actually arrive.
            capacity = capacity ? 2 * capacity : 8;
            s.events = (series_event*)mem_realloc_or_die(s.events, (size_t)capacity * sizeof(series_event));
        }
        e.name = mem_strdup(name);
        e.track = mem_strdup(track);
        s.events[s.event_count++] = e;
    }
    s.file = mem_strdup(file);
    s.name = mem_strdup(title);
    // For the file "cup.series" this gives "@cup.series_standings".
    s.standings = joined("@", file, standings_suffix);
    *out = s;
    return true;
}

void series_read_standings(data_stream* in, points_series* s) {
    // The count is rebuilt from the file, so a null stream means no event is completed.
    s->events_completed = 0;
    if (!in) return;
    int riders = s->robot_count + 1;
    char line[standings_line_size];
    int positions[series_riders_most];
    // Reading stops after event_count lines, so any extra lines are ignored.
    while (s->events_completed < s->event_count && data_gets(in, line, sizeof line)) {
        size_t n = strlen(line);
        // A line too long for the buffer holds more numbers than fit.
        if (n == sizeof line - 1 && line[n - 1] != '\n') break;
        const char* p = line;
        int got = 0;
        bool fits = true;
        for (;;) {
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
            if (!*p) break;
            char* end;
            long v = strtol(p, &end, 10);
            // A token that is not a number, or a number beyond the riders' count, makes the line
            // invalid.
            if (end == p || got == riders) {
                fits = false;
                break;
            }
            p = end;
            // Positions are clamped before becoming 0-based. With 5 riders, 0 becomes index 0 and
            // 9 becomes index 4.
            if (v < 1) v = 1;
            if (v > riders) v = riders;
            positions[got++] = (int)v - 1;
        }
        // The event is filled only from a fully valid line, so a bad line leaves it and every
        // later event uncompleted.
        if (!fits || got != riders) break;
        series_event& e = s->events[s->events_completed++];
        for (int i = 0; i < riders; i++) e.positions[i] = positions[i];
    }
    // Ranks depend on the positions just read, so they are rebuilt once after all lines.
    series_compute_round_ranks(s);
}

void series_free(points_series* s) {
    for (int k = 0; k < s->event_count; k++) {
        mem_free(s->events[k].name);
        mem_free(s->events[k].track);
    }
    mem_free(s->events);
    mem_free(s->file);
    mem_free(s->name);
    mem_free(s->standings);
    *s = points_series{};
}

void series_load_all(bool (*track_known)(const char*)) {
    // Any earlier list is dropped first, along with the event in progress.
    series_free_all();
    const char* const* names = file_list_names();
    int capacity = 0;
    // The name list ends at an empty string; a null list loads nothing.
    for (int i = 0; names && names[i][0]; i++) {
        if (!ends_with(names[i], series_suffix)) continue;
        char data_name[1100];
        // A name too long for the "@" data name is skipped rather than cut.
        if (snprintf(data_name, sizeof data_name, "@%s", names[i]) >= (int)sizeof data_name) continue;
        data_stream* in = data_open(data_name, "rb");
        if (!in) continue;
        points_series s;
        bool ok = series_read(in, names[i], track_known, &s);
        data_close(in);
        if (!ok) continue;
        // A missing standings file gives a null stream, which series_read_standings takes as no
        // completed event.
        data_stream* st = data_open(s.standings, "rb");
        series_read_standings(st, &s);
        if (st) data_close(st);
        if (g_series_count == capacity) {
            capacity = capacity ? 2 * capacity : 4;
            g_series = (points_series*)mem_realloc_or_die(g_series, (size_t)capacity * sizeof(points_series));
        }
        // The series is copied by value; g_series now owns its strings and events.
        g_series[g_series_count++] = s;
    }
}

void series_free_all() {
    for (int i = 0; i < g_series_count; i++) series_free(&g_series[i]);
    mem_free(g_series);
    g_series = nullptr;
    g_series_count = 0;
    // Clearing the entry keeps a stale series index from being used after the list is gone.
    g_series_in_progress = {-1, -1};
}

int series_find(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < g_series_count; i++) {
        const points_series& s = g_series[i];
        size_t n = strlen(name);
        // An exact file name or display name matches, as does the file name without its suffix
        // ("cup" finds "cup.series"); the first series in list order wins.
        if (strcmp(s.file, name) == 0 || strcmp(s.name, name) == 0) return i;
        if (strncmp(s.file, name, n) == 0 && strcmp(s.file + n, series_suffix) == 0) return i;
    }
    return -1;
}

// --- Round ranks and standings -------------------------------------------------------------------

void series_compute_round_ranks(points_series* s) {
    // The sums run across the motos of a round and are reset by rank_round when the round ends;
    // long long keeps many clamped points from overflowing.
    long long sums[series_riders_most] = {};
    int riders = s->robot_count + 1;
    for (int k = 0; k < s->events_completed && k < s->event_count; k++) {
        series_event& e = s->events[k];
        for (int i = 0; i < riders; i++) {
            int p = e.positions[i];
            // Positions at or beyond series_points_read earn nothing.
            if (p >= 0 && p < series_points_read) sums[i] += e.moto_points[p];
        }
        // A completed moto that ends no round only adds to the sums; a round whose last moto is
        // not completed is left unranked.
        if (e.round_points[0] != 0) rank_round(s, &e, sums);
    }
}

bool series_event_ends_round(const points_series* s, int e) {
    return s && e >= 0 && e < s->event_count && s->events[e].round_points[0] != 0;
}

int series_round_points_of(const points_series* s, int rider, int e) {
    // Any invalid or uncompleted event, or a rider outside 0..R, gives 0.
    if (!series_event_ends_round(s, e) || e >= s->events_completed || rider < 0 || rider > s->robot_count) return 0;
    int rank = s->events[e].round_ranks[rider];
    return rank >= 0 && rank < series_points_read ? s->events[e].round_points[rank] : 0;
}

int series_standings(const points_series* s, series_standing* out) {
    int riders = s->robot_count + 1;
    for (int i = 0; i < riders; i++) {
        // out must hold R + 1 entries. latest_rank stays -1 until a completed round is seen.
        out[i] = series_standing{i, 0, -1};
        for (int k = 0; k < s->events_completed; k++) {
            if (!series_event_ends_round(s, k)) continue;
            out[i].total += series_round_points_of(s, i, k);
            // Events run in order, so this ends as the rank in the last completed round.
            out[i].latest_rank = s->events[k].round_ranks[i];
        }
    }
    // Insertion sort keeps file order among equals.
    auto before = [](const series_standing& a, const series_standing& b) {
        if (a.total != b.total) return a.total > b.total;
        return a.latest_rank < b.latest_rank;
    };
    for (int i = 1; i < riders; i++) {
        series_standing v = out[i];
        int j = i;
        while (j > 0 && before(v, out[j - 1])) {
            out[j] = out[j - 1];
            j--;
        }
        out[j] = v;
    }
    return riders;
}

bool series_write_standings(points_series* s) {
    data_stream* out = data_open_replace(s->standings);
    // Marked unsaved before trying, so a failed open leaves the flag set.
    s->unsaved = true;
    if (!out) return false;
    int riders = s->robot_count + 1;
    for (int k = 0; k < s->events_completed; k++) {
        // One line per completed event, with positions written 1-based as the reader expects;
        // after a reset the file is left empty.
        for (int i = 0; i < riders; i++) data_printf(out, "%d ", s->events[k].positions[i] + 1);
        data_puts(out, "\n");
    }
    // Success clears the flag only when closing the replacement succeeds.
    s->unsaved = !data_close_replace(out);
    return !s->unsaved;
}

// --- Racing ------------------------------------------------------------------------------------

bool series_next_race(int index, series_race* out) {
    if (index < 0 || index >= g_series_count) return false;
    const points_series& s = g_series[index];
    int next = s.events_completed;
    if (next < 0 || next >= s.event_count) return false;
    *out = series_race{};
    const series_event& e = s.events[next];
    int robots = s.robot_count;
    // A robot's code is series_lineup_robot plus its number; rider R is the player.
    auto code = [&](int rider) { return rider < robots ? series_lineup_robot + s.robot_numbers[rider] : series_lineup_player; };
    if (next == 0) {
        for (int i = 0; i <= robots; i++) out->lineup[i] = code(i);
    } else {
        // The last finisher of the previous event gets the table's first slot.
        const int* table = robots <= small_table_robots ? gate_table_small : gate_table_large;
        const int* previous = s.events[next - 1].positions;
        int used = 0;
        // Positions are walked from the worst (R) down to the winner (0), each taking the next
        // table entry, so the winner gets table[R]. Positions above R count as R, and riders
        // sharing a position take consecutive entries in file order.
        for (int p = robots; p >= 0; p--)
            for (int i = 0; i <= robots; i++)
                if ((previous[i] > robots ? robots : previous[i]) == p) out->lineup[table[used++]] = code(i);
    }
    out->event = next;
    out->track = e.track;
    // Zero minutes gives a limit of 0, meaning none.
    out->time_limit = e.minutes * 60 * ticks_per_second;
    out->laps = e.laps;
    out->skill = s.skill;
    return true;
}

void series_enter(int series, int event) { g_series_in_progress = {series, event}; }

const char* series_event_caption() {
    series_entry p = g_series_in_progress;
    if (p.series < 0 || p.series >= g_series_count) return nullptr;
    const points_series& s = g_series[p.series];
    // The name is owned by the series, so it stays valid only until the series is freed.
    return p.event >= 0 && p.event < s.event_count ? s.events[p.event].name : nullptr;
}

bool series_finish_event() {
    series_entry p = g_series_in_progress;
    // The entry is cleared before any check, so every return path leaves no event in progress.
    g_series_in_progress = {-1, -1};
    if (p.series < 0 || p.series >= g_series_count) return true;
    points_series& s = g_series[p.series];
    // Only the series' next event is recorded, so a repeat call or an out-of-order event changes
    // nothing and reports success.
    if (p.event != s.events_completed || p.event >= s.event_count) return true;
    int robots = s.robot_count;
    series_event& e = s.events[p.event];
    // Every rider starts at the last position (R), so anyone not matched below stays tied last.
    for (int i = 0; i <= robots; i++) e.positions[i] = robots;

    // The finishing order: the results once written, else the running order.
    bool written = g_results.written;
    const running_entry* order = written ? g_results.order : g_race.running_order;
    int count = written ? g_results.count : g_race.running_count;
    bool placed[series_riders_most] = {};
    int next = 0;
    char number[16];
    // next advances only when a series rider is placed, so other riders in the race take no series
    // position.
    for (int k = 0; k < count && k < max_riders; k++) {
        int slot = order[k].slot;
        const bike_state* b = slot >= 0 && slot < max_riders ? g_sim.bikes[slot] : nullptr;
        if (!b) continue;
        if (g_sim.control_kind[slot] == control_local) {
            // Only the first locally controlled slot counts as the player. Before the results are
            // written, he needs a finish without a cutting penalty.
            if (!placed[robots] && (written || (race_finished(slot) && !cut_the_track(slot)))) {
                e.positions[robots] = next++;
                placed[robots] = true;
            }
            continue;
        }
        for (int i = 0; i < robots; i++) {
            // Robots are matched by their plate text equal to the decimal number. The first
            // unplaced robot with that number takes the position.
            snprintf(number, sizeof number, "%d", s.robot_numbers[i]);
            if (placed[i] || strcmp(b->plate_text, number) != 0) continue;
            e.positions[i] = next++;
            placed[i] = true;
            break;
        }
    }
    // The event counts in memory before the write is tried, so a failed write still keeps the
    // result.
    s.events_completed++;
    series_compute_round_ranks(&s);
    if (series_write_standings(&s)) return true;
    message_printf("Can't write the standings of %s\n", s.name);
    return false;
}

bool series_reset_points(int index) {
    if (index < 0 || index >= g_series_count) return false;
    points_series& s = g_series[index];
    // Positions stay in memory, but with no completed events the rewritten file is empty.
    s.events_completed = 0;
    return series_write_standings(&s);
}
