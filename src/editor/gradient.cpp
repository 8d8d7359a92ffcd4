// Gradients: height profiles laid along the ground, their values for the
// gradient brushes, the profile taken from the ground, and "edinfo".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/mem.h"
#include "editor/editor.h"
#include "files/data.h"
#include "track/terrain.h"

namespace {

// Gradients shorter than this count as none: selected() hides them, which keeps the linear and
// radial values from dividing by a near-zero length, and the profile built from the ground stays
// empty for them.
constexpr float shortest_gradient = 0.001f;  // ft: shorter ones count as none
// Largest slope difference at which the profile built from the ground still treats neighbouring
// points as one straight run.
constexpr double in_line = 1.0 / 8192;        // slope difference of points in a straight run

// Gives the selected gradient only when its index is in range and its length is at least
// shortest_gradient. A non-finite length counts as 0 in gradient_length, so it fails the test too.
const editor_gradient* selected() {
    const editor_state& e = g_editor;
    if (e.gradient < 0 || e.gradient >= e.gradient_count) return nullptr;
    const editor_gradient* g = &e.gradients[e.gradient];
    return gradient_length(g) >= shortest_gradient ? g : nullptr;
}

// Rise over run from point a to point b. Points at the same position give 0 rather than a division
// by zero. Example: (0 ft, 0) to (10 ft, 5) gives 0.5.
double segment_slope(const editor_gradient* g, int a, int b) {
    double dx = (double)g->points[b].position - g->points[a].position;
    return dx != 0 ? ((double)g->points[b].height - g->points[a].height) / dx : 0;
}

// Shifts the points after k down by one. The capacity and the memory are kept. k must be below
// count.
void remove_point(editor_gradient* g, int k) {
    memmove(&g->points[k], &g->points[k + 1], sizeof g->points[0] * (size_t)(g->count - k - 1));
    g->count--;
}

// Sorted by position, each position once (the first read stays).
void tidy_profile(editor_gradient* g) {
    // The stable sort keeps the read order among equal positions, so the loop below keeps the
    // first one read. Example: positions 0, 5, 5 with heights 1, 2, 3 become 0/1 and 5/2.
    std::stable_sort(g->points, g->points + g->count,
                     [](const gradient_point& a, const gradient_point& b) { return a.position < b.position; });
    int kept = 0;
    for (int k = 0; k < g->count; k++)
        if (kept == 0 || g->points[k].position != g->points[kept - 1].position) g->points[kept++] = g->points[k];
    g->count = kept;
}

// Rejects infinities and NaNs that sscanf can read from the file.
bool finite4(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}

// The slope at point i, in double so that the curves of extreme profiles
// stay finite.
double slope_at(const editor_gradient* g, int i) {
    // With fewer than two points, or an index out of range, the slope is 0.
    if (!g || g->count < 2 || i < 0 || i >= g->count) return 0;
    // The two end points have a single segment each, so that segment's slope is theirs.
    if (i == 0) return segment_slope(g, 0, 1);
    if (i == g->count - 1) return segment_slope(g, i - 1, i);
    // A line segment on either side decides the slope, and an incoming line wins over an outgoing
    // one. Only between two curve segments are both slopes averaged: slopes 1 and 3 give 2.
    if (g->points[i - 1].type == 0) return segment_slope(g, i - 1, i);
    if (g->points[i].type == 0) return segment_slope(g, i, i + 1);
    return (segment_slope(g, i - 1, i) + segment_slope(g, i, i + 1)) / 2;
}

}  // namespace

// Computed in double. A non-finite result becomes 0, so callers' length tests fail instead of
// letting a NaN through.
float gradient_length(const editor_gradient* g) {
    double dx = (double)g->end[0] - g->start[0], dz = (double)g->end[1] - g->start[1];
    double l = std::sqrt(dx * dx + dz * dz);
    return std::isfinite(l) ? (float)l : 0;
}

// Before the first point the profile holds the first height, and past the last point it holds the
// last height. Inside, a line segment interpolates straight. A curve segment is a cubic Hermite on
// u in 0..1 whose end tangents are slope_at scaled by the span, so it meets both points' heights.
float gradient_profile(const editor_gradient* g, float x) {
    if (!g || g->count == 0) return 0;
    const gradient_point* p = g->points;
    // The negated test also sends a NaN x to the first height.
    if (!(x >= p[0].position)) return p[0].height;
    for (int k = 0; k + 1 < g->count; k++) {
        // A point's exact position falls into the segment that starts there.
        if (x >= p[k + 1].position) continue;
        double span = (double)p[k + 1].position - p[k].position;
        // tidy_profile leaves no zero spans. The guard still gives u = 0 when one occurs.
        double u = span > 0 ? ((double)x - p[k].position) / span : 0;
        double p0 = p[k].height, p1 = p[k + 1].height;
        if (p[k].type == 0) return (float)(p0 + u * (p1 - p0));
        // Scaling by the span turns slopes per ft into slopes per unit of u. Example: with only
        // two curve points both slopes equal d / span, so m0 = m1 = p1 − p0 = d. The u² and u³
        // terms cancel, and the cubic reduces to the straight line p0 + d·u.
        double m0 = slope_at(g, k) * span, m1 = slope_at(g, k + 1) * span;
        return (float)(p0 + m0 * u + (3 * (p1 - p0) - 2 * m0 - m1) * u * u + (2 * (p0 - p1) + m0 + m1) * u * u * u);
    }
    // Reached when x is at or beyond the last position.
    return p[g->count - 1].height;
}

float gradient_slope(const editor_gradient* g, int i) { return (float)slope_at(g, i); }

// The profile is read at the signed distance of (x, z) along the gradient's direction. Example:
// start (0, 0), end (10, 0) and point (4, 7) give 4 ft. Points behind the start give a negative
// distance and therefore the first height.
float editor_gradient_linear(float x, float z) {
    const editor_gradient* g = selected();
    if (!g) return 0;
    double len = gradient_length(g);
    double ex = (g->end[0] - g->start[0]) / len, ez = (g->end[1] - g->start[1]) / len;
    return gradient_profile(g, (float)((x - g->start[0]) * ex + (z - g->start[1]) * ez));
}

// Ahead of the start, rho is the distance from the start, so the profile runs in circles around
// it. Behind the start, rho is the distance from the gradient's line. Example: with start (0, 0)
// and end (10, 0), point (3, 4) gives 5 and point (−3, 4) gives 4.
float editor_gradient_radial(float x, float z) {
    const editor_gradient* g = selected();
    if (!g) return 0;
    double len = gradient_length(g);
    double ex = (g->end[0] - g->start[0]) / len, ez = (g->end[1] - g->start[1]) / len;
    double dx = x - g->start[0], dz = z - g->start[1];
    double along = dx * ex + dz * ez;
    double rho = along >= 0 ? std::sqrt(dx * dx + dz * dz) : std::fabs(dx * ez - dz * ex);
    return gradient_profile(g, (float)rho);
}

// The capacity doubles, starting at 8, and a failed growth returns −1 with the list unchanged.
// Growth reallocates the array, so pointers into it taken earlier may no longer hold; callers keep
// indices instead.
int editor_gradient_add(float x0, float z0, float x1, float z1) {
    editor_state& e = g_editor;
    if (e.gradient_count == e.gradient_capacity) {
        int capacity = e.gradient_capacity ? e.gradient_capacity * 2 : 8;
        void* grown = mem_realloc(e.gradients, sizeof(editor_gradient) * (size_t)capacity);
        if (!grown) return -1;
        e.gradients = (editor_gradient*)grown;
        e.gradient_capacity = capacity;
    }
    editor_gradient& g = e.gradients[e.gradient_count];
    // Zeroing the entry leaves it owning no point memory, with count and capacity both 0.
    g = {};
    g.start[0] = x0, g.start[1] = z0, g.end[0] = x1, g.end[1] = z1;
    return e.gradient_count++;
}

// Appends without keeping the positions sorted. Callers sort afterwards (tidy_profile) or shift
// the point into place themselves. Any type other than 1 is stored as 0.
bool gradient_point_add(editor_gradient* g, int type, float position, float height) {
    if (g->count == g->capacity) {
        int capacity = g->capacity ? g->capacity * 2 : 8;
        void* grown = mem_realloc(g->points, sizeof(gradient_point) * (size_t)capacity);
        if (!grown) return false;
        g->points = (gradient_point*)grown;
        g->capacity = capacity;
    }
    g->points[g->count++] = {position, height, type == 1 ? 1 : 0};
    return true;
}

// Reuses the point memory by resetting count, then adds two zero-height line points at 0 and at
// the length. Any point selection is dropped, since its index may no longer exist.
void editor_gradient_flatten(int index) {
    editor_state& e = g_editor;
    if (index < 0 || index >= e.gradient_count) return;
    editor_gradient* g = &e.gradients[index];
    g->count = 0;
    gradient_point_add(g, 0, 0, 0);
    gradient_point_add(g, 0, gradient_length(g), 0);
    e.gradient_point = -1;
    e.unsaved = true;
}

// Samples the ground once per grid spacing along the gradient, and once more at its end, as curve
// points. It then merges straight runs into line segments and drops curve points that lie close to
// the line through their neighbours.
void editor_gradient_from_terrain(int index) {
    editor_state& e = g_editor;
    if (index < 0 || index >= e.gradient_count || !e.ground) return;
    editor_gradient* g = &e.gradients[index];
    const terrain* t = e.ground;
    double len = gradient_length(g);
    g->count = 0;
    e.gradient_point = -1;
    e.unsaved = true;
    // The profile has already been emptied, so a short or NaN length leaves the gradient with no
    // points.
    if (!(len >= shortest_gradient)) return;
    double s = t->spacing;
    // Example: length 25 with spacing 10 samples 0, 10 and 20, and the end adds 25.
    for (double x = 0; x < len; x += s) {
        double f = x / len;
        float h = terrain_height(t, (float)(g->start[0] + f * (g->end[0] - g->start[0])),
                                 (float)(g->start[1] + f * (g->end[1] - g->start[1])));
        // When the list cannot grow, the partial profile stays as it is, unsorted and
        // unsimplified.
        if (!gradient_point_add(g, 1, (float)x, h)) return;
    }
    gradient_point_add(g, 1, (float)len, terrain_height(t, g->end[0], g->end[1]));
    // Drops the end point if it repeats the last sample's position after rounding to float.
    tidy_profile(g);

    // Straight runs become one line segment. The comparison starts two
    // points back from the run's end: one back would compare the end's
    // slope with itself.
    int end = g->count - 1;
    // Walks runs from the back, so any merge only touches points at or after first, and those have
    // already been visited.
    while (end > 1) {
        int first = end - 1;
        // The run grows backwards while each earlier segment's slope matches the slope from its
        // end point to the run's end.
        for (int n = end - 2; n >= 0; n--) {
            if (!(std::fabs(segment_slope(g, n + 1, end) - segment_slope(g, n, n + 1)) < in_line)) break;
            first = n;
        }
        double range = (double)g->points[end].position - g->points[first].position;
        // Only runs that span at least three points and 2√2 spacings merge. Example with spacing
        // 10: 0, 10, 20, 30 on one slope spans 30 ≥ 28.28 and merges, while 0, 10, 20 spans only
        // 20 and does not.
        if (range >= 2 * std::sqrt(2.0) * s && end - first >= 2) {
            // Keeps first and end and closes up the points between them. first's segment becomes a
            // line so that it reaches end straight.
            memmove(&g->points[first + 1], &g->points[end], sizeof g->points[0] * (size_t)(g->count - end));
            g->count -= end - first - 1;
            g->points[first].type = 0;
            end = first;
        } else {
            // Too short to merge: the next search ends one point earlier.
            end--;
        }
    }
    // Curve points that hardly leave the line through their neighbours go.
    for (double tolerance = 1.0 / 128; tolerance <= 0.25; tolerance *= 2)
        for (int k = g->count - 2; k >= 1; k--) {
            const gradient_point* p = g->points;
            // Points that bound a line segment stay, so the merged runs keep their ends.
            if (p[k - 1].type != 1 || p[k].type != 1) continue;
            double span = (double)p[k + 1].position - p[k - 1].position;
            if (!(span > 0)) continue;
            double line = p[k - 1].height + ((double)p[k].position - p[k - 1].position) / span *
                                                ((double)p[k + 1].height - p[k - 1].height);
            // Compares the point's height with the straight line between its two neighbours at its
            // position.
            if (std::fabs(p[k].height - line) < tolerance) remove_point(g, k);
        }
}

// Frees each point array, then the list, and clears the selection so that no stale index is left.
void editor_gradients_free() {
    editor_state& e = g_editor;
    for (int i = 0; i < e.gradient_count; i++) mem_free(e.gradients[i].points);
    mem_free(e.gradients);
    e.gradients = nullptr;
    e.gradient_count = e.gradient_capacity = 0;
    e.gradient = e.gradient_point = -1;
}

// Appends to the gradients already in the list rather than replacing them. add_gradient starts a
// new gradient, and each add_point goes to the latest one. Lines that fail to parse are skipped
// silently.
bool editor_read_edinfo(const char* path) {
    data_stream* s = data_open(path, "rb");
    if (!s) return false;
    editor_state& e = g_editor;
    char line[1024];
    bool line_start = true;
    // A line longer than the buffer arrives in pieces. line_start records whether the previous
    // piece ended the line, so only each line's first 1023 bytes are parsed.
    while (data_gets(s, line, sizeof line)) {
        size_t n = strlen(line);
        bool starts = line_start;
        line_start = n > 0 && line[n - 1] == '\n';
        if (!starts) continue;  // the rest of an overlong line
        float v[4];
        int type;
        if (strncmp(line, "add_gradient", 12) == 0) {
            if (sscanf(line + 12, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) == 4 && finite4(v))
                editor_gradient_add(v[0], v[1], v[2], v[3]);
        } else if (strncmp(line, "add_point", 9) == 0) {
            // Points before any gradient are dropped, non-finite values are rejected, and any type
            // other than 1 becomes 0.
            if (e.gradient_count > 0 && sscanf(line + 9, "%d %f %f", &type, &v[0], &v[1]) == 3 &&
                std::isfinite(v[0]) && std::isfinite(v[1]))
                gradient_point_add(&e.gradients[e.gradient_count - 1], type == 1 ? 1 : 0, v[0], v[1]);
        }
    }
    data_close(s);
    // Files may list points in any order or repeat a position, so each profile is sorted and
    // deduplicated before use.
    for (int i = 0; i < e.gradient_count; i++) tidy_profile(&e.gradients[i]);
    return true;
}

// Written through data_open_replace / data_close_replace. A failure at either step is logged and
// returns false. %f keeps six decimals of each value.
bool editor_write_edinfo(const char* path) {
    data_stream* s = data_open_replace(path);
    if (!s) {
        log_text("Can't open 'edinfo'\n");
        return false;
    }
    const editor_state& e = g_editor;
    for (int i = 0; i < e.gradient_count; i++) {
        const editor_gradient& g = e.gradients[i];
        data_printf(s, "add_gradient %f %f %f %f\n", g.start[0], g.start[1], g.end[0], g.end[1]);
        for (int k = 0; k < g.count; k++)
            data_printf(s, "add_point %d %f %f\n", g.points[k].type, g.points[k].position, g.points[k].height);
    }
    if (!data_close_replace(s)) {
        log_text("Can't open 'edinfo'\n");
        return false;
    }
    return true;
}
