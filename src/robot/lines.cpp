// The line library: rows of lines, the lines files, learning and rating.
#include "robot/lines.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/units.h"
#include "files/data.h"
#include "race/gates.h"
#include "race/laps.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "sim/steering.h"

// The library of the bound track and skill: rows of lines_per_row slots, one row per first-lap
// segment and one per normal-lap segment, plus one plan per rule holding a line id per row.
line_library g_lines;
// Per slot: two sample buffers by segment parity, their taint marks, and the line ids remembered
// by segment modulo 4.
learning_state g_learning[max_riders];

namespace {

constexpr const char* skill_names[skill_count] = {"novice", "amateur", "expert"};
constexpr int fail_ticks = 5 * ticks_per_second;  // what a fail costs: 640

double seconds(int ticks) { return ticks * tick_length; }

// A course position whose entry is below lap_entry_no_segment ends a segment.
bool is_segment_position(int p) {
    int e = gates_course_entry(&g_gates, p);
    return e >= 0 && e < lap_entry_no_segment;
}

// Only robots with a personality count here: they are tested on lines rather than sampled.
bool is_robot(int slot) { return g_sim.control_kind[slot] == control_robot && g_robots[slot].personality != 0; }

// The slot of a row whose line has id `id`; null for none.
line_slot* find_line(int segment, int id) {
    // Id 0 marks no line; ids are handed out from ++next_id.
    if (id == 0) return nullptr;
    line_slot* row = lines_row(lines_row_of(segment));
    if (!row) return nullptr;
    for (int i = 0; i < lines_per_row; i++)
        if (row[i].point_count > 0 && row[i].id == id) return &row[i];
    return nullptr;
}

void add_fail(int segment, int id) {
    line_slot* l = find_line(segment, id);
    // Fails stop at 65535; any added fail marks the library for saving.
    if (l && l->fails < 65535) {
        l->fails++;
        g_lines.changed = true;
    }
}

// The passage tick of position p; the gate drop before the start.
int crossing(const bike_state* b, int p) { return p < 0 ? g_sim.gate_drop_tick : lap_passage(b, p); }


// A proper crossing in the x–z plane: each leg's ends lie strictly on both sides of the other leg,
// so touching or collinear legs do not count.
bool segments_cross(const line_point& a, const line_point& b, const line_point& c, const line_point& d) {
    auto side = [](const line_point& p, const line_point& q, const line_point& r) {
        double v = (q.x - p.x) * (r.z - p.z) - (q.z - p.z) * (r.x - p.x);
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    };
    int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
    return s1 * s2 < 0 && s3 * s4 < 0;
}

// Two lines cross when any leg of one crosses any leg of the other.
bool lines_cross(const line_slot* a, const line_slot* b) {
    for (int i = 0; i + 1 < a->point_count; i++)
        for (int j = 0; j + 1 < b->point_count; j++)
            if (segments_cross(a->points[i], a->points[i + 1], b->points[j], b->points[j + 1])) return true;
    return false;
}

double mean2(const line_slot* l) { return l->tests > 0 ? (double)l->sum2 / l->tests : 0; }

// Whether the later slot b is faster than the current choice a (trimming ties).
bool faster(const line_slot* b, const line_slot* a) {
    if (b->tests > 0 && a->tests > 0) return mean2(b) < mean2(a);
    if (b->tests > 0) return true;
    if (a->tests > 0) return false;
    return b->time2 < a->time2;
}

// Clamps the times to 0..line_no_time and the counters to non-negative values, then halves tests,
// fails and the sums while any is too large, keeping the means: 80000 tests with sum2 8000000
// become 40000 and 4000000. Below 2 tests only the fails halve.
void fit_counters(line_slot* l) {
    auto in_range = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    l->time1 = in_range(l->time1, line_no_time);
    l->time2 = in_range(l->time2, line_no_time);
    l->best1 = in_range(l->best1, line_no_time);
    l->best2 = in_range(l->best2, line_no_time);
    l->tests = l->tests < 0 ? 0 : l->tests;
    l->fails = l->fails < 0 ? 0 : l->fails;
    l->sum1 = l->sum1 < 0 ? 0 : l->sum1;
    l->sum2 = l->sum2 < 0 ? 0 : l->sum2;
    for (int round = 0; round < 17 && (l->sum2 > 100000000 || l->tests > 65535 || l->fails > 65535); round++) {
        if (l->tests / 2 != 0) {
            l->sum2 = (l->tests / 2) * (l->sum2 / l->tests);
            l->sum1 = (l->tests / 2) * (l->sum1 / l->tests);
            l->tests /= 2;
        }
        l->fails /= 2;
    }
    // Whatever rounds are left, each counter ends within the file's limits.
    if (l->sum1 > 99999999) l->sum1 = 100000000;
    if (l->sum2 > 99999999) l->sum2 = 100000000;
    if (l->tests > 65534) l->tests = 65535;
    if (l->fails > 65534) l->fails = 65535;
}

}  // namespace

// --- Names ---------------------------------------------------------------------------------

const char* skill_name(int skill) { return skill >= 0 && skill < skill_count ? skill_names[skill] : nullptr; }

// A null name finds nothing.
int skill_find(const char* name) {
    for (int s = 0; s < skill_count && name; s++)
        if (strcmp(name, skill_names[s]) == 0) return s;
    return -1;
}

bool lines_file_name(const char* track, int skill, char* out, int size) {
    if (!track || !track[0] || !skill_name(skill)) return false;
    // False for an empty track, an unknown skill, or a name that does not fit.
    int n = snprintf(out, (size_t)size, "@%s/lines_%s", track, skill_name(skill));
    return n > 0 && n < size;
}

// --- Segments and rows ---------------------------------------------------------------------

int lines_segment_of(int p) {
    const timing_gates& g = g_gates;
    if (!g.timed || p < 0) return -1;
    int count = 0;
    // Segment ends before position p: first-lap entries are counted one by one, then
    // normal_segments for each whole normal lap, plus the entries of the lap in progress.
    if (p < g.first_count) {
        for (int i = 0; i < p; i++) count += g.first_lap[i] < lap_entry_no_segment;
        return count;
    }
    int q = p - g.first_count;
    count = g.first_segments + (q / g.normal_count) * g.normal_segments;
    for (int i = 0; i < q % g.normal_count; i++) count += g.normal_lap[i] < lap_entry_no_segment;
    return count;
}

int lines_row_of(int n) {
    const line_library& l = g_lines;
    if (!l.slots || n < 0) return -1;
    // Later segments wrap over the normal rows: with 3 first rows and 4 normal rows, segment 9
    // uses row 3 + 6 % 4 = 5.
    if (n < l.first_rows) return n;
    if (l.normal_rows <= 0) return -1;
    return l.first_rows + (n - l.first_rows) % l.normal_rows;
}

line_slot* lines_row(int row) {
    if (!g_lines.slots || row < 0 || row >= g_lines.rows) return nullptr;
    return g_lines.slots + (size_t)row * lines_per_row;
}

int lines_used_in_row(int row) {
    line_slot* r = lines_row(row);
    int n = 0;
    for (int i = 0; r && i < lines_per_row; i++) n += r[i].point_count > 0;
    return n;
}

// --- Library life ---------------------------------------------------------------------------

void line_empty(line_slot* l) {
    // Frees the points and resets the slot with times line_no_time and id 0; last_picked survives.
    mem_free(l->points);
    int last = l->last_picked;
    *l = line_slot{nullptr, 0, line_no_time, line_no_time, 0, line_no_time, line_no_time, 0, 0, 0, last, 0};
}

void library_clear() {
    // The allocations stay: slots are emptied and plans zeroed.
    for (int i = 0; g_lines.slots && i < g_lines.rows * lines_per_row; i++) line_empty(&g_lines.slots[i]);
    for (int r = 0; r < line_plan_rules; r++)
        for (int i = 0; g_lines.plans[r] && i < g_lines.rows; i++) g_lines.plans[r][i] = 0;
    g_lines.loaded = false;
    g_lines.changed = false;
}

void library_create() {
    // library_free(false) never writes the file.
    library_free(false);
    const timing_gates& g = g_gates;
    // Untimed tracks and tracks without normal segments get no slots, which every other function
    // treats as no library.
    if (!g.timed || g.normal_segments <= 0) return;
    line_library& l = g_lines;
    l.first_rows = g.first_segments;
    l.normal_rows = g.normal_segments;
    l.rows = l.first_rows + l.normal_rows;
    l.slots = (line_slot*)mem_calloc_or_die((size_t)l.rows * lines_per_row, sizeof(line_slot));
    for (int r = 0; r < line_plan_rules; r++) l.plans[r] = (int*)mem_calloc_or_die((size_t)l.rows, sizeof(int));
    for (int i = 0; i < l.rows * lines_per_row; i++) line_empty(&l.slots[i]);
}

void library_free(bool learn) {
    library_save(learn);
    line_library& l = g_lines;
    library_clear();
    mem_free(l.slots);
    for (int r = 0; r < line_plan_rules; r++) mem_free(l.plans[r]);
    int next = l.next_id;
    // next_id outlives the library, so new ids keep rising across libraries.
    l = line_library{};
    l.next_id = next;
}

bool library_load(const char* track, int skill, bool learn) {
    library_free(learn);
    library_create();
    if (!g_lines.slots || !lines_file_name(track, skill, g_lines.track, sizeof g_lines.track)) return false;
    g_lines.skill = skill;
    // Bound: library_save may now write to this track's file, even when reading fails below.
    g_lines.bound = true;
    return library_read(g_lines.track);
}

namespace {

// The rest of the current text line, read past.
void skip_line(data_stream* s) {
    int c;
    while ((c = data_getc(s)) >= 0 && c != '\n') {
    }
}

// The first byte of the next item (blanks and line ends read past), -1 at the end.
int next_item(data_stream* s) {
    int c;
    while ((c = data_peekc(s)) >= 0 && isspace(c)) data_getc(s);
    return c;
}

}  // namespace

bool library_read(const char* path) {
    line_library& lib = g_lines;
    if (!lib.slots) return false;
    library_clear();
    data_stream* s = data_open(path, "rb");
    if (!s) return false;
    int rows = -1;
    // The header must match the track's row count. rows stays -1 when the header does not read,
    // and only a count that was read is logged.
    if (data_scanf(s, " ct03 %d", &rows) != 1 || rows != lib.rows) {
        if (rows >= 0) log_printf("lines file '%s' has %d rows, the track %d: ignored\n", path, rows, lib.rows);
        data_close(s);
        return false;
    }
    // A malformed entry costs that line only: reading goes on at the next
    // text line, past the point lines ("[...") of a line whose numbers did
    // not read. Every step reads at least one item or ends at the end of
    // the file, whatever the counts say. A row count that does not read
    // ends the file: its lines cannot be told from the next row's.
    dw_vector<line_point> points;
    bool ended = false;
    for (int r = 0; r < lib.rows && !ended; r++) {
        int count;
        // Rows the file lacks stay empty.
        if (next_item(s) < 0 || data_scanf(s, "%d", &count) != 1) break;
        line_slot* row = lines_row(r);
        int kept = 0;
        // Lines past lines_per_row are read and dropped; good lines fill the row from slot 0.
        for (int i = 0; i < count; i++) {
            if (next_item(s) < 0) {
                ended = true;
                break;
            }
            line_slot l{};
            if (data_scanf(s, "%d %d %d %d %d %d %d %d %d", &l.point_count, &l.time1, &l.time2, &l.tests, &l.best1,
                           &l.best2, &l.sum1, &l.sum2, &l.fails) != 9) {
                skip_line(s);
                while (next_item(s) == '[') skip_line(s);
                continue;
            }
            points.clear();
            // A bad point count still reads past this line's points, so the next line starts in
            // the right place.
            bool good = l.point_count > 0 && l.point_count <= line_most_points;
            for (int k = 0; k < l.point_count; k++) {
                // The line's points end early: what follows is the next line's.
                if (next_item(s) != '[') {
                    good = false;
                    break;
                }
                line_point p;
                // A point that does not read skips its text line and spoils the whole line.
                if (data_scanf(s, " [%f %f %f] %f %f", &p.x, &p.y, &p.z, &p.speed, &p.lean) != 5) {
                    good = false;
                    skip_line(s);
                    continue;
                }
                if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.speed) &&
                      std::isfinite(p.lean)))
                    good = false;
                if (good) points.push_back(p);
            }
            if (!good || i >= lines_per_row) continue;
            line_slot* slot = &row[kept++];
            // Counters are fitted and a fresh id handed out; the slot's last_picked is kept.
            fit_counters(&l);
            l.points = (line_point*)mem_alloc_or_die(points.size() * sizeof(line_point));
            memcpy(l.points, points.data(), points.size() * sizeof(line_point));
            l.point_count = (int)points.size();
            l.id = ++lib.next_id;
            l.last_picked = slot->last_picked;
            *slot = l;
        }
        if (g_debug_level > 0) log_printf("%d: %d\n", r, kept);
    }
    data_close(s);
    // Loaded even when the file ended early, so a later save writes it back.
    lib.loaded = true;
    return true;
}

bool library_write(const char* path) {
    const line_library& lib = g_lines;
    if (!lib.slots) return false;
    data_stream* s = data_open_replace(path);
    if (!s) return false;
    // The layout library_read takes: a header, then for each row its used count and, per line, the
    // nine counters and its points.
    data_printf(s, "ct03 %d\n", lib.rows);
    for (int r = 0; r < lib.rows; r++) {
        const line_slot* row = lines_row(r);
        data_printf(s, "%d\n", lines_used_in_row(r));
        for (int i = 0; i < lines_per_row; i++) {
            const line_slot& l = row[i];
            if (l.point_count <= 0) continue;
            data_printf(s, "%d %d %d %d %d %d %d %d %d\n", l.point_count, l.time1, l.time2, l.tests, l.best1, l.best2,
                        l.sum1, l.sum2, l.fails);
            for (int k = 0; k < l.point_count; k++) {
                const line_point& p = l.points[k];
                data_printf(s, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
            }
        }
    }
    return data_close_replace(s);
}

bool library_save(bool learn) {
    const line_library& lib = g_lines;
    // Writes only while learning, and only for a bound library that was read or has changed.
    if (!learn || !lib.slots || !lib.bound || !(lib.loaded || lib.changed)) return false;
    return library_write(lib.track);
}

void library_analyze() {
    line_library& lib = g_lines;
    if (!lib.slots) return;
    // Only first-lap rows that are full or one short of full are thinned.
    for (int r = 0; r < lib.first_rows; r++) {
        if (lines_used_in_row(r) < lines_per_row - 1) continue;
        line_slot* row = lines_row(r);
        int choice = -1, most = 0;
        for (int m = 0; m < lines_per_row; m++) {
            if (row[m].point_count < 2) continue;
            int crossings = 0;
            for (int o = 0; o < lines_per_row; o++)
                if (o != m && row[o].point_count >= 2 && lines_cross(&row[m], &row[o])) crossings++;
            // The line crossing the most others goes, if it crosses at least one; among equals the
            // faster one is chosen.
            if (crossings > most || (crossings == most && choice >= 0 && faster(&row[m], &row[choice]))) {
                if (crossings >= 1) {
                    most = crossings;
                    choice = m;
                }
            }
        }
        if (choice >= 0) line_empty(&row[choice]);
        // Then the row's worst line goes too, and the plans are rebuilt.
        int victim = pick_victim(r);
        if (victim >= 0) line_empty(&row[victim]);
    }
    library_plan();
}

// --- Rating ------------------------------------------------------------------------------------

double line_cost(const line_slot* l, int rule) {
    if (!l || l->point_count <= 0) return line_no_time;
    int t = l->tests, f = l->fails;
    // The fail share of all tries: 8 tests and 2 fails give 0.2.
    double failing = t + f > 0 ? (double)f / (t + f) : 0;
    switch (rule) {
    // Rules 0 to 2 add the mean time1 to the fail share times fail_ticks, each weighting fails
    // more heavily. Under rule 0, sum1 8000 over 8 tests with a 0.2 share costs 1000 + 128.
    case 0:
        if (t < 5) return line_no_time;
        return (double)l->sum1 / t + clamp(failing, 0, 1) * fail_ticks;
    case 1:
        if (t < 5) return line_no_time;
        return (double)l->sum1 / t + clamp(failing * 1.1428572, 0, 1) * fail_ticks;
    // Rule 2 charges the full fail_ticks once a quarter of tries fail, and rates a line after a
    // single test.
    case 2:
        if (t < 1) return line_no_time;
        return (double)l->sum1 / t + clamp(failing * 4, 0, 1) * fail_ticks;
    // Rule 3 rates how much a line was tried and favours the least tried. It counts the bits of
    // tests plus four times fails, adds 4 and multiplies by 1000: 3 tests and 1 fail give v 7, 3
    // bits, 7000. Untried lines cost 0; mostly failing ones cost 100000.
    case 3: {
        if (t + f > 5 && f > 4 * t) return 100000;
        unsigned v = (unsigned)t + 4u * (unsigned)f;
        int b = 0;
        while (v) {
            b++;
            v >>= 1;
        }
        return 1000.0 * (b > 0 ? b + 4 : 0);
    }
    default:
        return line_no_time;
    }
}

bool lines_connect(const line_slot* a, const line_slot* b) {
    // a leads into b when b starts within 2.5 of the radius of the circle through a's last three
    // points, its second point stays within 2 of that distance from the centre, and a ends no more
    // than 15 faster than b starts. Speeds are compared by size because airborne samples are
    // negative.
    if (!a || !b || a->point_count < 3 || b->point_count < 2) return false;
    const line_point* p = a->points + a->point_count - 3;
    double cx, cz, r;
    lines_circle(p[0], p[1], p[2], &cx, &cz, &r);
    if (std::fabs(p[2].speed) > std::fabs(b->points[0].speed) + 15) return false;
    double d1 = std::hypot(b->points[0].x - cx, b->points[0].z - cz);
    double d2 = std::hypot(b->points[1].x - cx, b->points[1].z - cz);
    return d1 >= std::max(r - 2.5, 0.0) && d1 <= r + 2.5 && std::fabs(d2 - d1) <= 2;
}

void lines_circle(const line_point& p0, const line_point& p1, const line_point& p2, double* cx, double* cz,
                       double* r) {
    double ax = p1.x - p0.x, az = p1.z - p0.z, bx = p2.x - p1.x, bz = p2.z - p1.z;
    double c = ax * bz - az * bx;
    // For nearly collinear points the centre is pushed a million times the chord away along its
    // perpendicular, so the circle is all but straight.
    if (std::fabs(c) <= 1e-6) {
        *cx = (p0.x + p1.x) * 0.5 + 1000000.0 * (p1.z - p0.z);
        *cz = (p0.z + p1.z) * 0.5 + 1000000.0 * (p0.x - p1.x);
    } else {
        // Centre: equidistant from p0, p1 and p2.
        double m0 = ax * (p0.x + p1.x) * 0.5 + az * (p0.z + p1.z) * 0.5;
        double m1 = bx * (p1.x + p2.x) * 0.5 + bz * (p1.z + p2.z) * 0.5;
        *cx = (m0 * bz - az * m1) / c;
        *cz = (ax * m1 - m0 * bx) / c;
    }
    *r = std::hypot(p2.x - *cx, p2.z - *cz);
}

int line_expected_time(const line_slot* l) {
    // Tested lines cost their fail share of fail_ticks plus the mean time2: 3 tests, 1 fail and
    // sum2 3000 give 160 + 1000. Untested lines cost time2 plus a quarter, plus fail_ticks after
    // any fail.
    if (l->tests >= 1) return l->fails * fail_ticks / (l->tests + l->fails) + l->sum2 / l->tests;
    return l->time2 * 5 / 4 + (l->fails >= 1 ? fail_ticks : 0);
}

int pick_victim(int r) {
    line_slot* row = lines_row(r);
    if (!row) return -1;
    // A reliable line has fewer fails than tests.
    int reliable = 0;
    for (int i = 0; i < lines_per_row; i++) reliable += row[i].point_count > 0 && row[i].fails < row[i].tests;
    int victim = -1;
    double worst = 0;
    for (int i = 0; i < lines_per_row; i++) {
        const line_slot& l = row[i];
        if (l.point_count <= 0) continue;
        // Until 23 lines are reliable, only unreliable lines may go, so -1 comes back when there
        // are none.
        if (reliable < 23 && l.fails < l.tests) continue;
        double expected = line_expected_time(&l);
        bool unique = true;
        for (int o = 0; o < lines_per_row && unique; o++) {
            if (o == i || row[o].point_count <= 0) continue;
            double dx = row[o].points[0].x - l.points[0].x, dy = row[o].points[0].y - l.points[0].y,
                   dz = row[o].points[0].z - l.points[0].z;
            if (dx * dx + dy * dy + dz * dz < 4) unique = false;
        }
        // A line starting 2 or more away from every other counts 25% faster, so lines with
        // distinct starts are kept longer.
        if (unique) expected *= 0.75;
        // The highest expected time goes; on ties the first slot stays the victim.
        if (victim < 0 || expected > worst) {
            victim = i;
            worst = expected;
        }
    }
    return victim;
}

// Cheapest chains over c segments from segment a. cost[s][k] starts on line s of a's row and ends
// on line k of row a + c; previous keeps, for each step, start and line, the line before it. The
// end row is not charged, so over a whole normal lap cost[s][s] is one lap back onto line s, that
// line counted once.
void chain_costs(int a, int c, int rule, chain_table* t) {
    t->first = a;
    t->count = c;
    constexpr double none = line_missing_chain;
    for (auto& row : t->cost)
        for (double& v : row) v = none;
    if (c <= 0) return;
    t->previous.assign((size_t)c * lines_per_row * lines_per_row, 0);
    line_slot* start = lines_row(lines_row_of(a));
    if (!start) return;
    // best[s][j]: the cheapest chain from s that reaches line j of the current row.
    static double best[lines_per_row][lines_per_row], next[lines_per_row][lines_per_row];
    for (int s = 0; s < lines_per_row; s++)
        for (int j = 0; j < lines_per_row; j++)
            best[s][j] = s == j && start[s].point_count > 0 ? line_cost(&start[s], rule) : none;
    line_slot* from = start;
    for (int step = 1; step <= c; step++) {
        line_slot* to = lines_row(lines_row_of(a + step));
        if (!to) return;
        // The lines of the next row each line of this one leads into.
        unsigned char leads[lines_per_row][lines_per_row];
        int lead_count[lines_per_row];
        double costs[lines_per_row];
        for (int k = 0; k < lines_per_row; k++) costs[k] = step < c ? line_cost(&to[k], rule) : 0;
        for (int j = 0; j < lines_per_row; j++) {
            lead_count[j] = 0;
            for (int k = 0; k < lines_per_row; k++)
                if (to[k].point_count > 0 && lines_connect(&from[j], &to[k])) leads[j][lead_count[j]++] = (unsigned char)k;
        }
        // Each chain goes on into every line its last line leads into; the
        // lines of this row are taken in order and only a cheaper chain
        // replaces one found before, so ties go to the lowest line.
        unsigned char* previous = t->previous.data() + (size_t)(step - 1) * lines_per_row * lines_per_row;
        for (int s = 0; s < lines_per_row; s++) {
            for (int k = 0; k < lines_per_row; k++) next[s][k] = none;
            unsigned char* back = previous + s * lines_per_row;
            memset(back, 0, lines_per_row);
            for (int j = 0; j < lines_per_row; j++) {
                double here = best[s][j];
                // Chains that cannot reach line j are not extended.
                if (here >= none) continue;
                for (int n = 0; n < lead_count[j]; n++) {
                    int k = leads[j][n];
                    double v = here + costs[k];
                    if (v < next[s][k]) {
                        next[s][k] = v;
                        back[k] = (unsigned char)j;
                    }
                }
            }
        }
        memcpy(best, next, sizeof best);
        from = to;
    }
    for (int s = 0; s < lines_per_row; s++)
        for (int k = 0; k < lines_per_row; k++) t->cost[s][k] = best[s][k];
}

// Follows the back links from `end` towards the first row, lines[i] being the line in row a + i.
// The chain holds only if it comes back to `start`.
bool chain_backtrack(const chain_table* t, int start, int end, int* lines) {
    if (t->count <= 0 || start < 0 || start >= lines_per_row || end < 0 || end >= lines_per_row ||
        t->cost[start][end] >= line_missing_chain)
        return false;
    int k = end;
    for (int step = t->count; step >= 1; step--) {
        const unsigned char* previous = t->previous.data() + (size_t)(step - 1) * lines_per_row * lines_per_row;
        k = previous[start * lines_per_row + k];
        lines[step - 1] = k;
    }
    return lines[0] == start;
}

void library_plan() {
    line_library& lib = g_lines;
    if (!lib.slots || lib.rows <= 0) return;
    int F = lib.first_rows, N = lib.normal_rows;
    chain_table t;
    // Room for the longer of the two laps' chains.
    dw_vector<int> chosen((size_t)std::max(F, N) + 1);
    for (int rule = 0; rule < line_plan_rules; rule++) {
        int* plan = lib.plans[rule];
        for (int i = 0; i < lib.rows; i++) plan[i] = 0;
        // Per rule, the cheapest loop over a normal lap that ends on the line it started on gives
        // f, the line of the first normal segment.
        chain_costs(F, N, rule, &t);
        int f = -1;
        double normal = line_missing_chain;
        for (int s = 0; s < lines_per_row; s++)
            if (t.cost[s][s] < normal) {
                normal = t.cost[s][s];
                f = s;
            }
        double first = 0;
        if (f >= 0 && chain_backtrack(&t, f, f, chosen.data())) {
            for (int k = 0; k < N; k++) {
                const line_slot* l = lines_row(F + k) + chosen[(size_t)k];
                // Plans keep only lines tested at least 5 times; 0 leaves the choice open.
                plan[F + k] = l->tests >= 5 ? l->id : 0;
            }
            if (F > 0) {
                // The first lap is chained from any line of row 0 to line f of the first normal
                // row, whose cost the normal lap already holds.
                chain_costs(0, F, rule, &t);
                int w = -1;
                first = line_missing_chain;
                for (int s = 0; s < lines_per_row; s++)
                    if (t.cost[s][f] < first) {
                        first = t.cost[s][f];
                        w = s;
                    }
                if (w >= 0 && chain_backtrack(&t, w, f, chosen.data())) {
                    for (int k = 0; k < F; k++) {
                        const line_slot* l = lines_row(k) + chosen[(size_t)k];
                        plan[k] = l->tests >= 5 ? l->id : 0;
                    }
                }
            }
        }
        if (g_debug_level > 0) {
            log_printf("First lap: %f\n", seconds((int)std::min(first, 1e9)));
            log_printf("Normal lap: %f\n", seconds((int)std::min(normal, 1e9)));
        }
    }
}

// --- Learning ----------------------------------------------------------------------------------

void learning_clear(int slot) {
    if (slot < 0 || slot >= max_riders) return;
    learning_state& s = g_learning[slot];
    for (int b = 0; b < 2; b++) {
        s.samples[b].clear();
        s.tainted[b] = false;
    }
    for (int& m : s.memory) m = 0;
    s.crash_seen = false;
}

void learning_sample(int slot) {
    // Samples every line_point_ticks ticks, only for riders that are not personality robots, and
    // only while on a segment.
    if (slot < 0 || slot >= max_riders || !g_lines.slots || g_sim.tick % line_point_ticks != 0) return;
    bike_state* b = g_sim.bikes[slot];
    if (!b || is_robot(slot) || !b->bodies[bike_body_frame]) return;
    int n = lines_segment_of(b->race.progress);
    if (n < 0) return;
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    float speed = (float)bike_frame_speed(b);
    // Speed is stored negative while both wheels are off the ground.
    if (!bike_wheel_touches(b->wheels[0]) && !bike_wheel_touches(b->wheels[1])) speed = -speed;
    line_point point{(float)p[0], (float)p[1], (float)p[2], speed, (float)steering_lean(b)};
    // Segments alternate between two buffers, so one can be judged at its end while the next one
    // fills; each buffer keeps at most 4 × line_most_points samples.
    dw_vector<line_point>& buffer = g_learning[slot].samples[n % 2];
    if (buffer.size() < 4 * line_most_points) buffer.push_back(point);
}

namespace {

// A crash: the segment in progress is spoilt for recording, and a robot's
// picked lines get their fails.
void crashed(int slot, bike_state* b) {
    learning_state& s = g_learning[slot];
    // The segment being ridden is spoilt for recording.
    int next = lines_segment_of(b->race.progress);
    if (next >= 0) s.tainted[next % 2] = true;
    if (!is_robot(slot) || !g_lines.slots) return;
    if (next >= 0) add_fail(next, s.memory[next % 4]);
    int last = lap_last_passed(b);
    // A crash less than a second after the last passage also fails the line remembered for that
    // passage's segment.
    if (last >= 0 && g_sim.tick - lap_passage(b, last) < ticks_per_second) {
        int n = lines_segment_of(last);
        if (n >= 0) add_fail(n, s.memory[n % 4]);
    }
    // The remembered lines are forgotten, so no later result is put down to them.
    for (int& m : s.memory) m = 0;
}

}  // namespace

void learning_crash(int slot) {
    if (slot < 0 || slot >= max_riders) return;
    bike_state* b = g_sim.bikes[slot];
    if (!b) return;
    learning_state& s = g_learning[slot];
    // The mark is also set by a swing arm or fork scraping the ground on a
    // hard landing, which spoils nothing: only a rider who is down or a bike
    // that stood still counts as a crash, once per fall.
    bool down = rider_down(b);
    // Getting up rearms the count for the next fall.
    if (!down) s.crash_seen = false;
    bool standing = b->crash_mark == 1 && b->bodies[bike_body_frame] && bike_frame_speed(b) < rider_stopped_speed;
    // Mark 1 becomes 2, so a standing bike counts once per mark.
    if (b->crash_mark == 1) b->crash_mark = 2;
    if ((down && !s.crash_seen) || standing) {
        s.crash_seen = s.crash_seen || down;
        crashed(slot, b);
    }
}

void learning_segment_end(int slot, int k, bool expected) {
    if (slot < 0 || slot >= max_riders || !g_lines.slots || !is_segment_position(k)) return;
    bike_state* b = g_sim.bikes[slot];
    if (!b) return;
    learning_state& st = g_learning[slot];
    // s counts the segment ends before k, so the segment ending at k has row s - 1.
    int s = lines_segment_of(k);
    // The last three segment checkpoints up to k.
    int p2 = k, p1 = -1, p0 = -1;
    for (int i = k - 1; i >= 0; i--)
        if (is_segment_position(i)) {
            p1 = i;
            break;
        }
    for (int i = p1 - 1; p1 > 0 && i >= 0; i--)
        if (is_segment_position(i)) {
            p0 = i;
            break;
        }
    auto tick_at = [&](int p) { return p < 0 ? 0 : crossing(b, p); };
    // time1 runs from p0 to p1 and time2 from p0 to p2, measured from the gate drop when there is
    // no p0.
    int time1 = tick_at(p1) - (p0 < 0 ? g_sim.gate_drop_tick : tick_at(p0));
    int time2 = tick_at(p2) - (p0 < 0 ? g_sim.gate_drop_tick : tick_at(p0));
    auto all_crossed = [&](int from, int to) {
        for (int i = std::max(from, 0); i <= to; i++)
            if (lap_passage(b, i) < 0) return false;
        return true;
    };

    if (is_robot(slot)) {
        // A robot in the first segment has no earlier line to rate.
        if (s <= 0) {
            st.samples[0].clear();
            st.samples[1].clear();
            return;
        }
        bool on_line = false;
        const robot_state& r = g_robots[slot];
        double pos = robot_path_position(slot);
        int i = (int)std::floor(pos);
        if (pos >= 0 && i + 1 < (int)r.path.size() && b->bodies[bike_body_frame]) {
            const line_point& a = r.path[(size_t)i];
            const line_point& c = r.path[(size_t)i + 1];
            const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
            // In the ground plane: how high a jump is flown differs from ride to ride.
            vecmath::vec d = {c.x - a.x, 0, c.z - a.z}, q = {p[0] - a.x, 0, p[2] - a.z};
            double dd = vecmath::dot(d, d);
            // The squared distance of the bike from the path leg, in x and z only.
            double off = dd > 0 ? vecmath::dot(q, q) - vecmath::dot(q, d) * vecmath::dot(q, d) / dd : vecmath::dot(q, q);
            double speed = bike_frame_speed(b);
            // On the line means within 4 of the leg, with the path speed at either end at least
            // 0.9375 of the bike's speed.
            on_line = off <= 16 && (std::fabs(a.speed) >= 0.9375 * speed || std::fabs(c.speed) >= 0.9375 * speed);
        }
        // On the line, the finished segment's test counts once all its passages were made: times,
        // bests and sums go to the line remembered for segment s - 1. Off it, the line remembered
        // for segment s fails and every remembered line is forgotten.
        if (on_line && all_crossed(p0 + 1, p1)) {
            if (all_crossed(p0, p2)) {
                line_slot* l = find_line(s - 1, st.memory[(s - 1) % 4]);
                if (l) {
                    if (l->tests < 65535) l->tests++;
                    l->best1 = std::min(l->best1, time1);
                    l->best2 = std::min(l->best2, time2);
                    l->sum1 = (int)std::min<long long>((long long)l->sum1 + time1, 100000000);
                    l->sum2 = (int)std::min<long long>((long long)l->sum2 + time2, 100000000);
                    g_lines.changed = true;
                }
            }
        } else {
            add_fail(s, st.memory[s % 4]);
            for (int& m : st.memory) m = 0;
        }
        st.samples[0].clear();
        st.samples[1].clear();
        return;
    }

    // A rider's unexpected segment end drops both buffers.
    if (!expected) {
        for (int i = 0; i < 2; i++) {
            st.samples[i].clear();
            st.tainted[i] = false;
        }
        return;
    }
    int row_index = lines_row_of(s - 1);
    line_slot* row = lines_row(row_index);
    // (s + 1) % 2 is the buffer of segment s - 1, without a negative modulo at s 0.
    dw_vector<line_point>& buffer = st.samples[(s + 1) % 2];
    bool taint = st.tainted[(s + 1) % 2];
    if (s > 0 && row && all_crossed(p0, p2)) {
        if (buffer.empty() || taint) {
            if (g_debug_level > 0) log_printf("auto pilot: %d canceled\n", row_index);
        } else {
            bool duplicate = false;
            for (int i = 0; i < lines_per_row && !duplicate; i++) {
                const line_slot& l = row[i];
                if (l.point_count != (int)buffer.size()) continue;
                bool same = true;
                for (int k2 = 0; k2 < l.point_count && same; k2++) {
                    const line_point &a = l.points[k2], &c = buffer[(size_t)k2];
                    double dx = a.x - c.x, dy = a.y - c.y, dz = a.z - c.z;
                    // A duplicate has the same point count, with every point within 0.0625 in
                    // speed and 0.0625 in position.
                    same = std::fabs(a.speed - c.speed) <= 0.0625 && dx * dx + dy * dy + dz * dz <= 0.00390625;
                }
                duplicate = same;
            }
            // The first empty slot is taken, otherwise the row's victim.
            int chosen = -1;
            for (int i = 0; i < lines_per_row && chosen < 0; i++)
                if (row[i].point_count <= 0) chosen = i;
            if (chosen < 0) chosen = pick_victim(row_index);
            if (duplicate) {
                if (g_debug_level > 0) log_printf("auto pilot: %d rejected (duplicate)\n", row_index);
            } else if (chosen < 0 || line_expected_time(&row[chosen]) < time2 * 5 / 4) {
                if (g_debug_level > 0) log_printf("auto pilot: %d rejected (too slow)\n", row_index);
            } else {
                line_slot& l = row[chosen];
                if (g_debug_level > 0)
                    log_printf("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n",
                               row_index, seconds(l.time1), seconds(l.time2), l.tests, l.fails,
                               l.tests ? seconds(l.sum1 / l.tests) : 0.0, l.tests ? seconds(l.sum2 / l.tests) : 0.0,
                               seconds(time1), seconds(time2));
                line_point* points = (line_point*)mem_alloc_or_die(buffer.size() * sizeof(line_point));
                memcpy(points, buffer.data(), buffer.size() * sizeof(line_point));
                int last = l.last_picked;
                mem_free(l.points);
                // The new line starts with this run's times, no tests and a fresh id, and keeps
                // the slot's last_picked.
                l = line_slot{points, (int)buffer.size(), time1, time2, 0, line_no_time, line_no_time, 0, 0, 0, last,
                              ++g_lines.next_id};
                g_lines.changed = true;
            }
        }
    }
    // The ended segment's buffer is emptied and untainted whatever happened.
    buffer.clear();
    st.tainted[(s + 1) % 2] = false;
}
