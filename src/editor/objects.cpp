// The object tools: gradients placed and shaped on the ground, timing gates,
// billboards, statues, tile painting and decals, and the panel's buttons.
#include "editor/objects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/mem.h"
#include "editor/editor.h"
#include "editor/panel.h"
#include "race/gates.h"
#include "track/scenery.h"
#include "track/terrain.h"

namespace {

constexpr double pi_ = 3.14159265358979323846;
constexpr float new_gradient_length = 50;  // ft along +x
constexpr float copy_offset = 10;          // ft aside

// Shorthand for g_editor.
editor_state& E() { return g_editor; }

// Pick radius and handle distance, in world units.
double view_unit() {
    const editor_state& e = g_editor;
    double size = e.ground ? e.ground->world_size : 1;
    return std::fmax(size / std::exp2(g_editor_panel.zoom) * 0.01, 1.0);
}
double pick_radius() { return 0.5 * view_unit(); }
double handle_distance() { return 4 * view_unit(); }

double dist2(double ax, double az, double bx, double bz) {
    double dx = ax - bx, dz = az - bz;
    return dx * dx + dz * dz;
}
bool within(double ax, double az, double bx, double bz, double r) { return dist2(ax, az, bx, bz) < r * r; }

// Brings an angle into −π..π and turns a non-finite angle into 0. Example: 4 rad becomes 4 − 2π ≈
// −2.28.
double wrap_angle(double a) {
    if (!std::isfinite(a)) return 0;
    a = std::fmod(a, 2 * pi_);
    if (a > pi_) a -= 2 * pi_;
    if (a < -pi_) a += 2 * pi_;
    return a;
}

// Marks both the editor and the terrain as changed and unsaved, so that saving and the quit
// warning see the edit.
void mark_modified() {
    E().unsaved = true;
    if (E().ground) E().ground->modified |= terrain_changed | terrain_unsaved;
}

editor_gradient* selected_gradient() {
    editor_state& e = E();
    return e.gradient >= 0 && e.gradient < e.gradient_count ? &e.gradients[e.gradient] : nullptr;
}

// True for the shape flatten produces: at most two points, all at height 0. Such a gradient has
// its ends moved freely, while a shaped one keeps its length.
bool gradient_flat(const editor_gradient* g) {
    if (g->count > 2) return false;
    for (int k = 0; k < g->count; k++)
        if (g->points[k].height != 0) return false;
    return true;
}

// --- Gradients ---------------------------------------------------------------------------------

void gradient_press(float x, float z) {
    editor_state& e = E();
    editor_gradient* g = selected_gradient();
    double r = pick_radius();
    e.drag = 0;
    if (g && within(g->start[0], g->start[1], x, z, r)) {
        e.drag = 1;
        return;
    }
    if (g && within(g->end[0], g->end[1], x, z, r)) {
        e.drag = 2;
        return;
    }
    for (int i = 0; i < e.gradient_count; i++) {
        const editor_gradient& c = e.gradients[i];
        if (within(c.start[0], c.start[1], x, z, r) || within(c.end[0], c.end[1], x, z, r)) {
            e.gradient = i;
            e.gradient_point = -1;
        }
    }
}

// Start drag: a flat gradient moves its start alone, while a shaped one moves whole. End drag: a
// flat gradient's end follows the pointer, while a shaped one turns about its start and keeps the
// last point's position as its length. Example: start (0, 0), last point at 50 ft, pointer (0, 10)
// gives end (0, 50).
void gradient_hold(float x, float z) {
    editor_state& e = E();
    editor_gradient* g = selected_gradient();
    if (!g || e.drag == 0) return;
    if (e.drag == 1) {
        if (gradient_flat(g)) {
            g->start[0] = x, g->start[1] = z;
        } else {
            float dx = x - g->start[0], dz = z - g->start[1];
            g->start[0] += dx, g->start[1] += dz, g->end[0] += dx, g->end[1] += dz;
        }
    } else {
        if (gradient_flat(g)) {
            g->end[0] = x, g->end[1] = z;
        } else {
            double dx = x - g->start[0], dz = z - g->start[1], d = std::sqrt(dx * dx + dz * dz);
            if (d > 0 && g->count > 0) {
                double l = g->points[g->count - 1].position;
                g->end[0] = (float)(g->start[0] + dx / d * l), g->end[1] = (float)(g->start[1] + dz / d * l);
            }
        }
    }
    mark_modified();
}

// A flat gradient is flattened again, so its two points span the length the drag gave it.
void gradient_release() {
    editor_state& e = E();
    editor_gradient* g = selected_gradient();
    if (g && e.drag != 0 && gradient_flat(g)) editor_gradient_flatten(e.gradient);
    e.drag = 0;
}

// The profile graph stands on the ground anchored at the gradient's start:
// point (x, h) at (x0 + x, z0 - h).
void gradient_edit_press(float x, float z) {
    editor_state& e = E();
    editor_gradient* g = selected_gradient();
    e.drag = 0;
    if (!g) return;
    double r = pick_radius();
    for (int k = 0; k < g->count; k++)
        if (within(g->start[0] + g->points[k].position, g->start[1] - g->points[k].height, x, z, r)) {
            e.gradient_point = k;
            e.drag = 1;
            g_editor_panel.segment_type = g->points[k].type;
            return;
        }
    float along = x - g->start[0];
    for (int k = 0; k + 1 < g->count; k++) {
        if (!(g->points[k].position < along && along < g->points[k + 1].position)) continue;
        // Appending makes room and counts the new point. The memmove then shifts the old points
        // k+1… right by one; count − k − 2 of them, since count already includes the new one.
        if (!gradient_point_add(g, 0, 0, 0)) return;
        memmove(&g->points[k + 2], &g->points[k + 1], sizeof(gradient_point) * (size_t)(g->count - k - 2));
        g->points[k + 1] = {along, g->start[1] - z, g->points[k].type};
        e.gradient_point = k + 1;
        e.drag = 1;
        mark_modified();
        return;
    }
}

// The end points keep their positions and take only the height. An inner point moves only between
// its neighbours; dragged past one, it is deleted and the drag ends.
void gradient_edit_hold(float x, float z) {
    editor_state& e = E();
    editor_gradient* g = selected_gradient();
    if (!g || e.drag != 1 || e.gradient_point < 0 || e.gradient_point >= g->count) return;
    double px = x - g->start[0], h = g->start[1] - z;
    double q = g_editor_panel.granularity;
    if (q != 0) {
        // Rounds to the nearest multiple of the granularity, halves upwards. Example: granularity
        // 0.5 turns 12.3 into 12.5.
        px = std::floor(px / q + 0.5) * q;
        h = std::floor(h / q + 0.5) * q;
    }
    int k = e.gradient_point;
    gradient_point& p = g->points[k];
    if (k == 0 || k == g->count - 1) {
        p.height = (float)h;
    } else if (px > g->points[k - 1].position && px < g->points[k + 1].position) {
        p.position = (float)px;
        p.height = (float)h;
    } else {
        memmove(&g->points[k], &g->points[k + 1], sizeof(gradient_point) * (size_t)(g->count - k - 1));
        g->count--;
        e.gradient_point = -1;
        e.drag = 0;
    }
    mark_modified();
}

// --- Timing gates ------------------------------------------------------------------------------

void gate_press(float x, float z) {
    // Three passes in order: a checkpoint's point starts a move, and its handle at point +
    // direction × radius starts an aim-and-size drag. Otherwise a click within a checkpoint's
    // radius on the side its direction points to only selects it. With no hit, none is selected.
    editor_state& e = E();
    double r = pick_radius();
    e.drag = 0;
    e.checkpoint = -1;
    for (int i = 0; i < g_gates.checkpoint_count; i++) {
        const checkpoint& c = g_gates.checkpoints[i];
        if (within(c.point[0], c.point[2], x, z, r)) {
            e.checkpoint = i, e.drag = 1;
            return;
        }
    }
    for (int i = 0; i < g_gates.checkpoint_count; i++) {
        const checkpoint& c = g_gates.checkpoints[i];
        double dx = c.direction[0], dz = c.direction[2], d = std::sqrt(dx * dx + dz * dz);
        if (!(d > 0)) continue;
        if (within(c.point[0] + dx / d * c.radius, c.point[2] + dz / d * c.radius, x, z, r)) {
            e.checkpoint = i, e.drag = 2;
            return;
        }
    }
    for (int i = 0; i < g_gates.checkpoint_count; i++) {
        const checkpoint& c = g_gates.checkpoints[i];
        if (within(c.point[0], c.point[2], x, z, c.radius) &&
            (x - c.point[0]) * c.direction[0] + (z - c.point[2]) * c.direction[2] > 0) {
            e.checkpoint = i;
            return;
        }
    }
}

void gate_hold(float x, float z) {
    editor_state& e = E();
    // Gates only change while the ground is loaded and not deform-locked.
    if (e.checkpoint < 0 || e.checkpoint >= g_gates.checkpoint_count || !e.ground || e.ground->deform_lock) return;
    checkpoint& c = g_gates.checkpoints[e.checkpoint];
    if (e.drag == 1) {
        c.point[0] = x, c.point[1] = 0, c.point[2] = z;
        mark_modified();
    } else if (e.drag == 2) {
        float dx = x - c.point[0], dz = z - c.point[2];
        float r = std::sqrt(dx * dx + dz * dz);
        if (r > 0) {
            c.direction[0] = dx, c.direction[1] = 0, c.direction[2] = dz;
            c.radius = r;
            mark_modified();
        }
    }
}

// Both lap lists' segment counts and whether the timing is usable, after an
// edit of the lists.
void gates_recount() {
    timing_gates& g = g_gates;
    auto segments = [](const int* list, int n) {
        int count = 0;
        for (int i = 0; i < n; i++) count += list[i] < lap_entry_no_segment;
        return count;
    };
    g.first_segments = segments(g.first_lap, g.first_count);
    g.normal_segments = segments(g.normal_lap, g.normal_count);
    g.timed = g.checkpoint_count > 0 && g.first_count > 0 && g.normal_count > 0 && g.first_segments > 0 &&
              g.normal_segments > 0;
}

// `value` entered before every entry of checkpoint `target` (before the
// last entry, the lap line, when target is -1 or has none; alone in an
// empty list). False when the list is full.
bool lap_insert(int* list, int* count, int target, int value) {
    int out[max_lap_entries], n = 0;
    bool found = false;
    for (int i = 0; i < *count; i++)
        if (target >= 0 && list[i] % lap_entry_no_segment == target) found = true;
    for (int i = 0; i < *count; i++) {
        bool before = found ? list[i] % lap_entry_no_segment == target : i == *count - 1;
        if (before) {
            // The room check precedes each write, so out never overflows.
            if (n == max_lap_entries) return false;
            out[n++] = value;
        }
        if (n == max_lap_entries) return false;
        out[n++] = list[i];
    }
    if (*count == 0) out[n++] = value;
    memcpy(list, out, sizeof(int) * (size_t)n);
    *count = n;
    return true;
}

// Timing Gate mode, "a": a new checkpoint at the pointer, facing and sized
// like the selected one (else 20 ft across, counting towards -z), entered in
// both lap lists just before the selected checkpoint's entries, so that a
// lap passes it on the way there (with none selected, before the lap line).
// It becomes the selected one.
void gate_add(float x, float z) {
    // Both lists are edited in copies and written back only when both insertions fit, so a full
    // list leaves the gates untouched.
    editor_state& e = E();
    timing_gates& g = g_gates;
    if (!e.ground || e.ground->deform_lock) return;
    if (g.checkpoint_count >= max_checkpoints) {
        editor_status("No room for more checkpoints!");
        return;
    }
    int selected = e.checkpoint >= 0 && e.checkpoint < g.checkpoint_count ? e.checkpoint : -1;
    checkpoint c = {{x, 0, z}, {0, 0, -20}, 20};
    if (selected >= 0) {
        c.radius = g.checkpoints[selected].radius;
        memcpy(c.direction, g.checkpoints[selected].direction, sizeof c.direction);
        c.point[0] = x, c.point[1] = 0, c.point[2] = z;
    }
    int index = g.checkpoint_count;
    int first[max_lap_entries], normal[max_lap_entries], first_count = g.first_count, normal_count = g.normal_count;
    memcpy(first, g.first_lap, sizeof first);
    memcpy(normal, g.normal_lap, sizeof normal);
    if (!lap_insert(first, &first_count, selected, index) || !lap_insert(normal, &normal_count, selected, index)) {
        editor_status("No room for more checkpoints!");
        return;
    }
    g.checkpoints[index] = c;
    g.checkpoint_count++;
    memcpy(g.first_lap, first, sizeof first);
    memcpy(g.normal_lap, normal, sizeof normal);
    g.first_count = first_count;
    g.normal_count = normal_count;
    gates_recount();
    e.checkpoint = index;
    mark_modified();
}

// Timing Gate mode, "x" or Delete: the checkpoint whose point is under the
// pointer goes, with its lap-list entries; later checkpoints move down.
void gate_remove(float x, float z) {
    // The first checkpoint within pick radius goes.
    editor_state& e = E();
    timing_gates& g = g_gates;
    if (!e.ground || e.ground->deform_lock) return;
    double r = pick_radius();
    int gone = -1;
    for (int i = 0; i < g.checkpoint_count && gone < 0; i++)
        if (within(g.checkpoints[i].point[0], g.checkpoints[i].point[2], x, z, r)) gone = i;
    if (gone < 0) return;
    // Each entry splits into its flag part and its index. The removed checkpoint's entries are
    // dropped, and higher indices drop by one with their flag kept, since the checkpoints after it
    // move down.
    auto drop = [gone](int* list, int* count) {
        int n = 0;
        for (int i = 0; i < *count; i++) {
            int flag = list[i] / lap_entry_no_segment * lap_entry_no_segment, index = list[i] % lap_entry_no_segment;
            if (index == gone) continue;
            list[n++] = flag + (index > gone ? index - 1 : index);
        }
        *count = n;
    };
    drop(g.first_lap, &g.first_count);
    drop(g.normal_lap, &g.normal_count);
    memmove(&g.checkpoints[gone], &g.checkpoints[gone + 1], sizeof(checkpoint) * (size_t)(g.checkpoint_count - gone - 1));
    g.checkpoint_count--;
    gates_recount();
    e.checkpoint = -1;
    e.drag = 0;
    mark_modified();
}

// --- Billboards --------------------------------------------------------------------------------

int billboard_under(float x, float z) {
    // Only billboards from first_file_billboard on are considered. The search starts just after
    // the selected one and wraps, so repeated clicks on overlapping billboards cycle through them.
    // The double modulo keeps the index non-negative when the selection lies before the range, for
    // example −1.
    const scenery& s = g_scenery;
    int first = s.first_file_billboard, count = s.billboard_count - first;
    if (count <= 0) return -1;
    double r = pick_radius();
    int start = E().billboard - first + 1;
    for (int k = 0; k < count; k++) {
        int i = first + ((start + k) % count + count) % count;
        if (within(s.billboards[i].x, s.billboards[i].z, x, z, r)) return i;
    }
    return -1;
}

// The source is copied by value before billboard_create runs. A failed creation shows as an
// unchanged count, and the colour is copied onto the new billboard afterwards.
int billboard_copy(int from, float x, float z) {
    if (from < 0 || from >= g_scenery.billboard_count) return -1;
    billboard b = g_scenery.billboards[from];
    int before = g_scenery.billboard_count;
    int i = billboard_create(E().ground, x, b.y_offset, z, b.height, b.aspect, b.texture_name);
    if (g_scenery.billboard_count == before) return -1;
    memcpy(g_scenery.billboards[i].colour, b.colour, 3);
    mark_modified();
    return i;
}

// A hit selects that billboard and loads its y offset into the panel, and last_billboard −1 stops
// a drag from painting. A miss places a copy of the selection, which later holds paint on from.
void billboard_press(float x, float z) {
    editor_state& e = E();
    int found = billboard_under(x, z);
    if (found >= 0) {
        e.billboard = found;
        e.last_billboard = -1;
        g_editor_panel.height = g_scenery.billboards[found].y_offset;
        return;
    }
    if (e.billboard >= g_scenery.first_file_billboard && e.billboard < g_scenery.billboard_count)
        e.last_billboard = billboard_copy(e.billboard, x, z);
}

void billboard_hold(float x, float z) {
    editor_state& e = E();
    const scenery& s = g_scenery;
    if (e.last_billboard < 0 || e.last_billboard >= s.billboard_count) return;
    const billboard& last = s.billboards[e.last_billboard];
    // Painting spacing is aspect × height × the panel factor. Example: aspect 0.5, height 20 and
    // factor 2 give 20 ft. A copy goes down only away from the last one and from every file
    // billboard.
    double spacing = (double)last.aspect * last.height * g_editor_panel.billboard_spacing;
    if (!within(last.x, last.z, x, z, spacing) || spacing <= 0) {
        for (int i = s.first_file_billboard; i < s.billboard_count; i++)
            if (within(s.billboards[i].x, s.billboards[i].z, x, z, spacing)) return;
        int made = billboard_copy(e.billboard, x, z);
        if (made >= 0) e.last_billboard = made;
    }
}

// --- Statues -----------------------------------------------------------------------------------

bool statues_locked() { return !E().ground || E().ground->deform_lock; }

// Angles at or above statue_facing_angle are left alone. Angles at or below −2π get the wrapped
// angle minus 4π, so they stay below −2π. Example: a wrapped angle of 1 gives about −11.57.
void statue_turn(statue& s, double angle) {
    if (s.angle >= statue_facing_angle) return;  // faces the camera
    if (s.angle <= -2 * pi_) {
        s.angle = (float)(wrap_angle(angle) - 4 * pi_);  // stays upright
        return;
    }
    s.angle = (float)wrap_angle(angle);
}

// Statue moves, turns and deletions rebuild the scenery regions over the world size, or over 1
// with no ground.
void regions_rebuilt() { scenery_build_regions(E().ground ? E().ground->world_size : 1, 0); }

// The statue's body starts a move. Its handle at distance h, in the direction opposite to (sin,
// cos) of its angle, starts a turn. A miss deselects.
void statue_press(float x, float z) {
    editor_state& e = E();
    double r = pick_radius(), h = handle_distance();
    e.drag = 0;
    const scenery& s = g_scenery;
    for (int i = 0; i < s.statue_count; i++)
        if (within(s.statues[i].x, s.statues[i].z, x, z, r)) {
            e.statue = i, e.drag = 1;
            return;
        }
    for (int i = 0; i < s.statue_count; i++) {
        const statue& t = s.statues[i];
        if (within(t.x - h * std::sin(t.angle), t.z - h * std::cos(t.angle), x, z, r)) {
            e.statue = i, e.drag = 2;
            return;
        }
    }
    e.statue = -1;
}

void statue_hold(float x, float z) {
    editor_state& e = E();
    if (statues_locked() || e.statue < 0 || e.statue >= g_scenery.statue_count || e.drag == 0) return;
    statue& s = g_scenery.statues[e.statue];
    if (e.drag == 1) {
        // An unchanged position skips the refresh and the region rebuild.
        if (s.x == x && s.z == z) return;
        s.x = x, s.z = z;
    } else {
        // Pointing the handle at the pointer: with the pointer exactly on the handle, s.x − x =
        // h·sin and s.z − z = h·cos, so atan2 gives back the same angle.
        statue_turn(s, std::atan2(s.x - x, s.z - z));
    }
    statue_refresh(e.ground, e.statue);
    regions_rebuilt();
    mark_modified();
}

void statue_duplicate(float x, float z) {
    editor_state& e = E();
    if (statues_locked() || e.statue < 0 || e.statue >= g_scenery.statue_count) return;
    // Copied by value before statue_create is called.
    statue s = g_scenery.statues[e.statue];
    statue_create(e.ground, x, s.y_offset, z, s.angle, s.model_name, s.texture_name, s.shape_name);
    regions_rebuilt();
    mark_modified();
}

void statue_delete(float x, float z) {
    editor_state& e = E();
    if (statues_locked()) return;
    double r = pick_radius();
    // Only statues from first_file_statue on can be deleted, and only the first within pick radius
    // goes. The selection is clamped to the new last index.
    for (int i = g_scenery.first_file_statue; i < g_scenery.statue_count; i++)
        if (within(g_scenery.statues[i].x, g_scenery.statues[i].z, x, z, r)) {
            statue_remove(i);
            if (e.statue >= g_scenery.statue_count) e.statue = g_scenery.statue_count - 1;
            regions_rebuilt();
            mark_modified();
            return;
        }
}

// Two null names count as equal.
bool same_name(const char* a, const char* b) { return (!a && !b) || (a && b && strcmp(a, b) == 0); }

// Spaces every statue between the selected one and the last one evenly on the straight line
// between those two. Needs at least one statue between them, and every statue after the selected
// one must share its model and texture. Example: selected 2 and last 6 put statue 4 at f = 0.5.
void statue_interpolate() {
    editor_state& e = E();
    const scenery& g = g_scenery;
    int s = e.statue, last = g.statue_count - 1;
    if (statues_locked() || s < 0 || s >= last - 1) return;
    for (int k = s + 1; k <= last; k++)
        if (!same_name(g.statues[k].model_name, g.statues[s].model_name) ||
            !same_name(g.statues[k].texture_name, g.statues[s].texture_name)) {
            editor_status("Bad match for interpolate!");
            return;
        }
    for (int k = s + 1; k < last; k++) {
        double f = (double)(k - s) / (last - s);
        statue& t = g_scenery.statues[k];
        t.x = (float)(g.statues[s].x + f * (g.statues[last].x - g.statues[s].x));
        t.z = (float)(g.statues[s].z + f * (g.statues[last].z - g.statues[s].z));
        statue_refresh(e.ground, k);
    }
    regions_rebuilt();
    mark_modified();
}

// Finds the profile position c nearest to the statue's distance rho from the start. The statue
// then moves onto the circle of radius c around the start, or onto the gradient's line, whichever
// is nearer. Example: start (0, 0), end (100, 0), points at 0 and 50, statue at (48, 5). Then rho
// ≈ 48.26 and delta ≈ 1.74, while the line is 5 away, so the statue goes to about (49.73, 5.18).
void statue_snap_to_gradient() {
    editor_state& e = E();
    editor_gradient* g = selected_gradient();
    if (statues_locked() || !g || e.statue < 0 || e.statue >= g_scenery.statue_count) return;
    statue& s = g_scenery.statues[e.statue];
    double dx = s.x - g->start[0], dz = s.z - g->start[1];
    double rho = std::sqrt(dx * dx + dz * dz);
    double c = 0;
    double best = INFINITY;
    for (int k = 0; k < g->count; k++)
        if (std::fabs(g->points[k].position - rho) < best) {
            best = std::fabs(g->points[k].position - rho);
            c = g->points[k].position;
        }
    double delta = c - rho;
    double ex = g->end[0] - g->start[0], ez = g->end[1] - g->start[1];
    double len2 = ex * ex + ez * ez;
    // A gradient without length has no line to snap onto: only the circle.
    double f = len2 > 0 ? (dx * ex + dz * ez) / len2 : 0;
    double px = ex * f, pz = ez * f;
    // With no line, an infinite distance always chooses the circle.
    double q = len2 > 0 ? std::sqrt(dist2(px, pz, dx, dz)) : INFINITY;
    if (q >= std::fabs(delta)) {
        if (!(rho > 0)) return;  // on the centre: no way round it to choose
        s.x = (float)(g->start[0] + dx * c / rho);
        s.z = (float)(g->start[1] + dz * c / rho);
        statue_turn(s, std::atan2(-dz, dx));
    } else {
        s.x = (float)(g->start[0] + px);
        s.z = (float)(g->start[1] + pz);
        statue_turn(s, std::atan2(-px, -pz));
    }
    statue_refresh(e.ground, e.statue);
    regions_rebuilt();
    mark_modified();
}

// --- Tiles -------------------------------------------------------------------------------------

// Corner surfaces of a tile from its transition code: smaller x smaller z,
// larger x smaller z, smaller x larger z, larger x larger z. False when the
// tile has no code.
bool tile_corners(const tile_set* set, int index, int out[4]) {
    // Bits 16–23 hold surface a and bits 8–15 surface b. Each of the four low bits, from 8 down to
    // 1, gives b to its corner, in the order above. Example: a = 1, b = 2, bits 1010 give corners
    // 2, 1, 2, 1. A negative code means no transition.
    if (index < 0 || index >= set->tile_count) return false;
    int32_t code = set->tiles[index].transition;
    if (code < 0) return false;
    int a = (code >> 16) & 255, b = (code >> 8) & 255, bits = code & 15;
    const int masks[4] = {8, 4, 2, 1};
    for (int c = 0; c < 4; c++) out[c] = bits & masks[c] ? b : a;
    return true;
}

// The painted cell takes a random variant among the tiles sharing the wanted tile's code. Each of
// the eight neighbours then gets the surface want on the corners that touch the cell, and becomes
// the first tile whose corners match. If no tile matches, it stays as it was. The panel's tile is
// limited to pure tiles, whose number equals their surface.
void paint_tile(terrain* t, int tx, int tz) {
    tile_set* set = &t->tiles;
    int side = set->map_side;
    if (tx < 0 || tz < 0 || tx >= side || tz >= side) return;
    // Needs at least one tile; editor_paint_tiles checks this.
    int want = clamp_int(g_editor_panel.tile, 0, set->tile_count - 1);
    int32_t code = set->tiles[want].transition;
    int choices[tile_max], count = 0;
    for (int k = 0; k < set->tile_count; k++)
        if (set->tiles[k].transition == code) choices[count++] = k;
    int chosen = count > 1 ? choices[rand() % count] : want;
    set->map[tx + tz * side] = (uint8_t)chosen;
    // Each neighbour's corners that touch the painted tile take its surface.
    static const int touching[9][4] = {
        // neighbour at (dx, dz) = (-1,-1) (0,-1) (1,-1) (-1,0) (0,0) (1,0) (-1,1) (0,1) (1,1): corners
        {3, -1, -1, -1}, {2, 3, -1, -1}, {2, -1, -1, -1}, {1, 3, -1, -1}, {-1, -1, -1, -1},
        {0, 2, -1, -1}, {1, -1, -1, -1}, {0, 1, -1, -1}, {0, -1, -1, -1},
    };
    for (int dz = -1; dz <= 1; dz++)
        for (int dx = -1; dx <= 1; dx++) {
            if (dx == 0 && dz == 0) continue;
            int nx = tx + dx, nz = tz + dz;
            if (nx < 0 || nz < 0 || nx >= side || nz >= side) continue;
            int corners[4];
            if (!tile_corners(set, set->map[nx + nz * side], corners)) continue;
            bool changed = false;
            for (int c : touching[(dz + 1) * 3 + dx + 1])
                if (c >= 0 && corners[c] != want) corners[c] = want, changed = true;
            if (!changed) continue;
            for (int k = 0; k < set->tile_count; k++) {
                int have[4];
                if (tile_corners(set, k, have) && memcmp(have, corners, sizeof have) == 0) {
                    set->map[nx + nz * side] = (uint8_t)k;
                    break;
                }
            }
        }
}

// --- Decals ------------------------------------------------------------------------------------

bool decal_shown(int i) {
    // With hiding on and a valid selection, only decals with the selected one's texture are shown
    // and can be picked or removed.
    const tile_set& set = g_terrain.tiles;
    int sel = E().decal;
    if (!g_editor_panel.hide_different || sel < 0 || sel >= set.decal_count) return true;
    return same_name(set.decals[i].texture_name, set.decals[sel].texture_name);
}

bool in_group(int i) {
    for (int k = 0; k < E().decal_group_count; k++)
        if (E().decal_group[k] == i) return true;
    return false;
}

// Does not check for duplicates, so callers check first or add fresh indices. A failed growth
// leaves the decal out of the group.
void group_add(int i) {
    editor_state& e = E();
    if (e.decal_group_count == e.decal_group_capacity) {
        int cap = e.decal_group_capacity ? e.decal_group_capacity * 2 : 16;
        void* grown = mem_realloc(e.decal_group, sizeof(int) * (size_t)cap);
        if (!grown) return;
        e.decal_group = (int*)grown;
        e.decal_group_capacity = cap;
    }
    e.decal_group[e.decal_group_count++] = i;
}

// The last entry fills the gap, so the group's order is not kept.
void group_take(int i) {
    editor_state& e = E();
    for (int k = 0; k < e.decal_group_count; k++)
        if (e.decal_group[k] == i) {
            e.decal_group[k] = e.decal_group[--e.decal_group_count];
            return;
        }
}

// Rebuilds the decal regions and marks the whole ground grid for redrawing.
void decals_changed() {
    terrain* t = E().ground;
    tile_build_decal_regions(&t->tiles, t->world_size);
    // The ground textures under the decals draw them again.
    if (g_terrain_render_hooks.dirty) g_terrain_render_hooks.dirty(t, 0, 0, t->size - 1, t->size - 1);
    mark_modified();
}

// Keeps sine and cosine in step with the angle, because the handles and placements read them.
void decal_set_angle(decal& d, double a) {
    d.angle = (float)wrap_angle(a);
    d.sine = std::sin(d.angle);
    d.cosine = std::cos(d.angle);
}

// Moves the group from A's place and angle to B's.
void group_transform(float ax, float az, float a_angle, int b, double factor) {
    editor_state& e = E();
    tile_set& set = E().ground->tiles;
    const decal& B = set.decals[b];
    double delta = B.angle - a_angle;
    for (int k = 0; k < e.decal_group_count; k++) {
        int i = e.decal_group[k];
        if (i < 0 || i >= set.decal_count || i == b) continue;
        decal& d = set.decals[i];
        double dx = d.x - ax, dz = d.z - az;
        d.x = (float)(B.x + factor * (std::cos(delta) * dx + std::sin(delta) * dz));
        d.z = (float)(B.z + factor * (std::cos(delta) * dz - std::sin(delta) * dx));
        decal_set_angle(d, d.angle + delta);
    }
}

// Inserts a copy of decal `from` at index `at`; returns at, or -1.
int decal_insert(int from, int at) {
    tile_set& set = E().ground->tiles;
    if (set.decal_count == set.decal_capacity) {
        int cap = set.decal_capacity ? set.decal_capacity * 2 : 16;
        void* grown = mem_realloc(set.decals, sizeof(decal) * (size_t)cap);
        if (!grown) return -1;
        set.decals = (decal*)grown;
        set.decal_capacity = cap;
    }
    // The copy is taken before the memmove, which can shift the source. The name is duplicated so
    // that each decal owns and frees its own.
    decal copy = set.decals[from];
    copy.texture_name = copy.texture_name ? mem_strdup(copy.texture_name) : nullptr;
    memmove(&set.decals[at + 1], &set.decals[at], sizeof(decal) * (size_t)(set.decal_count - at));
    set.decals[at] = copy;
    set.decal_count++;
    // Indices at or after the insertion move up by one.
    editor_state& e = E();
    for (int k = 0; k < e.decal_group_count; k++)
        if (e.decal_group[k] >= at) e.decal_group[k]++;
    if (e.decal >= at) e.decal++;
    return at;
}

// Where "Level" puts a copy of decal i.
int insertion_point(int i) {
    const tile_set& set = E().ground->tiles;
    switch (g_editor_panel.level) {
    case 0: return set.decal_count;
    case 3: return 0;
    case 1: {
        int k = i;
        while (k > 0 && same_name(set.decals[k - 1].texture_name, set.decals[i].texture_name)) k--;
        return k;
    }
    default: {
        int k = i;
        while (k + 1 < set.decal_count && same_name(set.decals[k + 1].texture_name, set.decals[i].texture_name)) k++;
        return k + 1;
    }
    }
}

// The new angle depends on orientation. 0 keeps the old angle and 1 picks a random one. 2 gives
// the angle whose (sin, cos) points from the new place back to the old decal. 3 aims from a pivot
// half a spacing-width behind the old decal and shifts the position half a width along. 4 faces
// along the ground normal's horizontal part, or a random way on nearly flat ground.
void decal_place(float px, float pz, bool by_key) {
    editor_state& e = E();
    tile_set& set = e.ground->tiles;
    if (e.decal < 0 || e.decal >= set.decal_count) return;
    decal old = set.decals[e.decal];
    double sigma = g_editor_panel.decal_spacing, half = sigma * old.width / 2;
    double angle = old.angle;
    switch (g_editor_panel.orientation) {
    case 1: angle = (rand() / (double)RAND_MAX) * 2 * pi_ - pi_; break;
    case 2: angle = std::atan2(-(px - old.x), -(pz - old.z)); break;
    case 3: {
        double bx = old.x - half * std::sin(old.angle), bz = old.z - half * std::cos(old.angle);
        angle = std::atan2(-(px - bx), -(pz - bz));
        if (by_key)
            px = (float)(bx - half * std::sin(angle)), pz = (float)(bz - half * std::cos(angle));
        else
            px = (float)(px + half * std::sin(angle)), pz = (float)(pz + half * std::cos(angle));
        break;
    }
    case 4: {
        float n[3];
        terrain_face_normal(e.ground, px, pz, n);
        double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        double hx = l > 0 ? n[0] / l : 0, hz = l > 0 ? n[2] / l : 0;
        angle = hx * hx + hz * hz >= 1.0 / 1024 ? std::atan2(hx, hz) : (rand() / (double)RAND_MAX) * 2 * pi_ - pi_;
        break;
    }
    default: break;
    }
    // The group's copies first (each beside its own original), then the new one.
    int old_index = e.decal;
    // The group is saved aside and emptied, because each insertion shifts group indices. The
    // copies made below form the new group.
    int* originals = e.decal_group_count ? (int*)mem_alloc(sizeof(int) * (size_t)e.decal_group_count) : nullptr;
    int group = originals ? e.decal_group_count : 0;
    if (group) memcpy(originals, e.decal_group, sizeof(int) * (size_t)group);
    e.decal_group_count = 0;
    // The selected decal's copy goes in first. Originals at or after its index move up one.
    int made = decal_insert(old_index, insertion_point(old_index));
    if (made < 0) {
        mem_free(originals);
        return;
    }
    int selected = made;
    for (int k = 0; k < group; k++)
        if (originals[k] >= made) originals[k]++;
    for (int k = 0; k < group; k++) {
        int o = originals[k];
        int c = decal_insert(o, insertion_point(o));
        if (c < 0) break;
        // A copy inserted at or before the new selection pushes it up by one.
        if (c <= selected) selected++;
        for (int j = k + 1; j < group; j++)
            if (originals[j] >= c) originals[j]++;
        // The copies become the group, so the next placement copies them again.
        group_add(c);
    }
    mem_free(originals);
    decal& d = set.decals[selected];
    d.x = px, d.z = pz;
    decal_set_angle(d, angle);
    e.decal = selected;
    // The group's copies, which still stand on their originals, follow the old decal's move and
    // turn to the new one, keeping their arrangement.
    group_transform(old.x, old.z, old.angle, selected, 1.0);
    decals_changed();
}

// A body hit starts a move and a handle hit starts a turn. Picking another decal empties the
// group. A miss places a copy, and with drag 0 the following holds paint.
void decal_press(float x, float z) {
    editor_state& e = E();
    tile_set& set = e.ground->tiles;
    double r = pick_radius(), h = handle_distance();
    e.drag = 0;
    for (int i = 0; i < set.decal_count; i++)
        if (decal_shown(i) && within(set.decals[i].x, set.decals[i].z, x, z, r)) {
            if (i != e.decal) e.decal_group_count = 0;
            e.decal = i, e.drag = 1;
            return;
        }
    for (int i = 0; i < set.decal_count; i++) {
        const decal& d = set.decals[i];
        if (decal_shown(i) && within(d.x - h * d.sine, d.z - h * d.cosine, x, z, r)) {
            if (i != e.decal) e.decal_group_count = 0;
            e.decal = i, e.drag = 2;
            return;
        }
    }
    decal_place(x, z, false);
}

void decal_hold(float x, float z) {
    editor_state& e = E();
    tile_set& set = e.ground->tiles;
    if (e.decal < 0 || e.decal >= set.decal_count) return;
    decal& d = set.decals[e.decal];
    float ax = d.x, az = d.z, aa = d.angle;
    if (e.drag == 1) {
        if (std::fabs(d.x - x) < 0.001f && std::fabs(d.z - z) < 0.001f) return;
        d.x = x, d.z = z;
    } else if (e.drag == 2) {
        double a = std::atan2(d.x - x, d.z - z);
        if (std::fabs(a - d.angle) < 0.001) return;
        decal_set_angle(d, a);
    } else {
        // Painting: a new copy goes down once the pointer is farther than spacing × width from the
        // selected decal, which is the last one placed. Orientation 3 also measures from the
        // decal's back pivot.
        double sigma = g_editor_panel.decal_spacing, w = d.width;
        double dist = std::sqrt(dist2(x, z, d.x, d.z));
        if (g_editor_panel.orientation == 3)
            dist = std::fmin(dist, std::sqrt(dist2(x, z, d.x - sigma * w / 2 * d.sine, d.z - sigma * w / 2 * d.cosine)));
        if (dist > sigma * w) decal_place(x, z, false);
        return;
    }
    group_transform(ax, az, aa, e.decal, 1.0);
    decals_changed();
}

void decal_remove_within(float x, float z, double reach) {
    editor_state& e = E();
    tile_set& set = e.ground->tiles;
    bool any = false;
    // Runs from the back, so removals never shift decals not yet visited.
    for (int i = set.decal_count - 1; i >= 0; i--) {
        if (!decal_shown(i) || !within(set.decals[i].x, set.decals[i].z, x, z, reach)) continue;
        char* name = set.decals[i].texture_name;
        bool was_selected = i == e.decal;
        group_take(i);
        for (int k = 0; k < e.decal_group_count; k++)
            if (e.decal_group[k] > i) e.decal_group[k]--;
        memmove(&set.decals[i], &set.decals[i + 1], sizeof(decal) * (size_t)(set.decal_count - i - 1));
        set.decal_count--;
        if (e.decal > i) e.decal--;
        // The selection falls to the last decal with the same texture, else to 0. That is why the
        // name is freed only after this search.
        if (was_selected) {
            e.decal_group_count = 0;
            e.decal = 0;
            for (int k = set.decal_count - 1; k >= 0; k--)
                if (same_name(set.decals[k].texture_name, name)) {
                    e.decal = k;
                    break;
                }
        }
        mem_free(name);
        any = true;
    }
    if (any) decals_changed();
}

// Adds the other shown decals whose body or handle is within reach. With toggle, members already
// in the group leave it instead.
void decal_group_reach(float x, float z, double reach, bool toggle) {
    editor_state& e = E();
    tile_set& set = e.ground->tiles;
    double h = handle_distance();
    for (int i = 0; i < set.decal_count; i++) {
        if (i == e.decal || !decal_shown(i)) continue;
        const decal& d = set.decals[i];
        if (!within(d.x, d.z, x, z, reach) && !within(d.x - h * d.sine, d.z - h * d.cosine, x, z, reach)) continue;
        if (!in_group(i))
            group_add(i);
        else if (toggle)
            group_take(i);
    }
}

// The brush's radius converted from screen pixels to world units.
float outer_radius() { return (float)(g_editor_panel.radius * editor_pixel_size(&g_editor, &g_editor_panel)); }

void pointer_ground(float k[2]) {
    editor_screen_to_ground(&g_editor, &g_editor_panel, g_editor.pointer[0], g_editor.pointer[1], k);
}

}  // namespace

// Counts the leading pure tiles, those whose tile p has code p in both surface bytes and no corner
// bits. The last of them is the largest paintable tile. Example: codes 0, 0x10100, 0x20200 and
// then a transition give largest tile 2.
void editor_tiles_setup() {
    const tile_set& set = g_terrain.tiles;
    int pure = 0;
    while (pure < set.tile_count && set.tiles[pure].transition == (pure << 16 | pure << 8)) pure++;
    g_editor_panel.largest_tile = std::max(pure - 1, 0);
    g_editor_panel.tile = clamp_int(g_editor_panel.tile, 0, g_editor_panel.largest_tile);
}

void editor_paint_tiles(float ax, float az, float bx, float bz, float r) {
    terrain* t = E().ground;
    if (!t || t->deform_lock || !t->tiles.map || t->tiles.tile_count < 1) return;
    double ts = t->tile_size;
    int side = t->tiles.map_side;
    // The tile range around both ends, widened by r and clamped to the map. Example: tile size 8,
    // a = b = (20, 20), r = 5 give tiles 1 to 4.
    int x0 = clamp_int((int)std::floor((std::fmin(ax, bx) - r) / ts), 0, side - 1);
    int x1 = clamp_int((int)std::ceil((std::fmax(ax, bx) + r) / ts), 0, side - 1);
    int z0 = clamp_int((int)std::floor((std::fmin(az, bz) - r) / ts), 0, side - 1);
    int z1 = clamp_int((int)std::ceil((std::fmax(az, bz) + r) / ts), 0, side - 1);
    bool any = false;
    for (int tz = z0; tz <= z1; tz++)
        for (int tx = x0; tx <= x1; tx++) {
            double cx = (tx + 0.5) * ts, cz = (tz + 0.5) * ts;
            double dx = bx - ax, dz = bz - az, len2 = dx * dx + dz * dz;
            // Projects the tile centre onto segment a–b, clamped to the segment. A zero-length
            // segment uses a. Tiles within r of that point are painted.
            double f = len2 > 0 ? clamp(((cx - ax) * dx + (cz - az) * dz) / len2, 0.0, 1.0) : 0;
            if (!within(ax + f * dx, az + f * dz, cx, cz, r)) continue;
            paint_tile(t, tx, tz);
            any = true;
        }
    if (!any) return;
    int last = t->size - 1;
    if (g_terrain_render_hooks.dirty)
        g_terrain_render_hooks.dirty(t, clamp_int(2 * x0 - 2, 0, last), clamp_int(2 * z0 - 2, 0, last),
                                     clamp_int(2 * x1 + 4, 0, last), clamp_int(2 * z1 + 4, 0, last));
    mark_modified();
}

void editor_object_press(float x, float z) {
    editor_state& e = E();
    switch (e.mode) {
    case editor_mode_gradient_placement: gradient_press(x, z); break;
    case editor_mode_gradient_edit: gradient_edit_press(x, z); break;
    case editor_mode_timing_gate: gate_press(x, z); break;
    case editor_mode_billboards: billboard_press(x, z); break;
    case editor_mode_statues: statue_press(x, z); break;
    case editor_mode_decals:
        // The decal tools index the decals, so they only run when there are any.
        if (e.ground->tiles.decal_count > 0) decal_press(x, z);
        break;
    default: break;
    }
}

void editor_object_hold(float x, float z, int held) {
    editor_state& e = E();
    switch (e.mode) {
    case editor_mode_gradient_placement: gradient_hold(x, z); break;
    case editor_mode_gradient_edit: gradient_edit_hold(x, z); break;
    case editor_mode_timing_gate: gate_hold(x, z); break;
    case editor_mode_billboards: billboard_hold(x, z); break;
    case editor_mode_statues: statue_hold(x, z); break;
    case editor_mode_tilemap:
        // Tiles are painted every editor_brush_period ticks, from the previous point to the
        // current one, so fast drags leave no gaps between paints.
        if (held % editor_brush_period == 0) {
            float px = e.has_previous ? e.previous[0] : x, pz = e.has_previous ? e.previous[1] : z;
            editor_paint_tiles(px, pz, x, z, outer_radius());
            e.has_previous = true;
            e.previous[0] = x, e.previous[1] = z;
        }
        break;
    case editor_mode_decals:
        if (e.ground->tiles.decal_count > 0) decal_hold(x, z);
        break;
    default: break;
    }
}

void editor_object_release() {
    editor_state& e = E();
    if (e.mode == editor_mode_gradient_placement) gradient_release();
    e.drag = 0;
}

void editor_object_key(int32_t code) {
    editor_state& e = E();
    float k[2];
    pointer_ground(k);
    // The wide actions (X, M) reach the larger of the pick radius and the brush radius.
    double r = pick_radius(), reach = std::fmax(r, (double)outer_radius());
    switch (e.mode) {
    case editor_mode_billboards:
        if (code == 'x') {
            int i = billboard_under(k[0], k[1]);
            if (i >= 0 && billboard_remove(i)) {
                // The selection is clamped so that it stays in range after the removal.
                if (e.billboard >= g_scenery.billboard_count) e.billboard = g_scenery.billboard_count - 1;
                e.last_billboard = -1;
                mark_modified();
            }
        }
        break;
    case editor_mode_timing_gate:
        if (code == 'a') gate_add(k[0], k[1]);
        if (code == 'x') gate_remove(k[0], k[1]);
        break;
    case editor_mode_statues:
        if (code == 'x') statue_delete(k[0], k[1]);
        if (code == 'd') statue_duplicate(k[0], k[1]);
        if (code == 'i') statue_interpolate();
        break;
    case editor_mode_decals: {
        tile_set& set = e.ground->tiles;
        if (set.decal_count == 0) break;
        if (code == 'x') decal_remove_within(k[0], k[1], r);
        if (code == 'X') decal_remove_within(k[0], k[1], reach);
        if (code == 'M') decal_group_reach(k[0], k[1], reach, false);
        if (code == 'm') decal_group_reach(k[0], k[1], r, true);
        // Places a copy one spacing × width from the selected decal, towards the pointer.
        if (code == 'd' && e.decal >= 0 && e.decal < set.decal_count) {
            const decal& d = set.decals[e.decal];
            double dx = k[0] - d.x, dz = k[1] - d.z, l = std::sqrt(dx * dx + dz * dz);
            if (l > 0) {
                double step = g_editor_panel.decal_spacing * d.width;
                decal_place((float)(d.x + dx / l * step), (float)(d.z + dz / l * step), true);
            }
        }
        if ((code == '{' || code == '}') && e.decal >= 0 && e.decal < set.decal_count) {
            const decal& d = set.decals[e.decal];
            // Scales the group about the selected decal by 15/16 or by about 16/15.
            group_transform(d.x, d.z, d.angle, e.decal, code == '{' ? 0.9375 : 1.0666667);
            decals_changed();
        }
        break;
    }
    default: break;
    }
}

void editor_button(int id) {
    editor_state& e = E();
    switch (id) {
    case button_save: editor_save(); break;
    case button_new_gradient: {
        float c[2];
        // A new gradient starts at the view's centre, 50 ft long along +x and flat.
        editor_screen_to_ground(&e, &g_editor_panel, e.width * 0.5, e.height * 0.5, c);
        int i = editor_gradient_add(c[0], c[1], c[0] + new_gradient_length, c[1]);
        if (i >= 0) {
            e.gradient = i;
            editor_gradient_flatten(i);
            mark_modified();
        }
        break;
    }
    case button_copy_gradient: {
        editor_gradient* g = selected_gradient();
        if (!g) {
            editor_status("No gradient selected");
            break;
        }
        double len = gradient_length(g);
        // The copy goes 10 ft to one side, perpendicular to the source. A zero-length source
        // counts as facing +x.
        double ex = len > 0 ? (g->end[0] - g->start[0]) / len : 1, ez = len > 0 ? (g->end[1] - g->start[1]) / len : 0;
        float dx = (float)(ez * copy_offset), dz = (float)(-ex * copy_offset);
        int from = e.gradient;
        int i = editor_gradient_add(g->start[0] + dx, g->start[1] + dz, g->end[0] + dx, g->end[1] + dz);
        if (i < 0) break;
        // The source is found again by index, because adding a gradient can move the array.
        const editor_gradient& src = e.gradients[from];  // the list may have moved
        for (int k = 0; k < src.count; k++)
            gradient_point_add(&e.gradients[i], src.points[k].type, src.points[k].position, src.points[k].height);
        e.gradient = i;
        e.gradient_point = -1;
        mark_modified();
        break;
    }
    case button_from_terrain:
        editor_gradient_from_terrain(e.gradient);
        mark_modified();
        break;
    case button_flatten:
        editor_gradient_flatten(e.gradient);
        mark_modified();
        break;
    case button_set_switch:
    case button_clear_switch: {
        if (e.checkpoint < 0) break;
        // Set Switch turns the checkpoint's flagged entries plain, and Clear Switch turns its
        // plain entries flagged, in both lap lists.
        int plain = e.checkpoint, flagged = e.checkpoint + lap_entry_no_segment;
        int from = id == button_set_switch ? flagged : plain, to = id == button_set_switch ? plain : flagged;
        for (int k = 0; k < g_gates.first_count; k++)
            if (g_gates.first_lap[k] == from) g_gates.first_lap[k] = to;
        for (int k = 0; k < g_gates.normal_count; k++)
            if (g_gates.normal_lap[k] == from) g_gates.normal_lap[k] = to;
        mark_modified();
        break;
    }
    case button_snap_to_gradient: statue_snap_to_gradient(); break;
    default: break;
    }
}

// Plain entries count as yes and flagged entries as no, looked up across both lists.
const char* editor_switch_point_state() {
    int c = E().checkpoint;
    if (c < 0) return "Gate not referenced";
    bool yes = false, no = false;
    auto look = [&](const int* list, int count) {
        for (int k = 0; k < count; k++) {
            if (list[k] == c) yes = true;
            if (list[k] == c + lap_entry_no_segment) no = true;
        }
    };
    look(g_gates.first_lap, g_gates.first_count);
    look(g_gates.normal_lap, g_gates.normal_count);
    if (yes && no) return "Switch Point: Mixed";
    if (yes) return "Switch Point: Yes";
    if (no) return "Switch Point: No";
    return "Gate not referenced";
}

void editor_billboard_height_changed() {
    editor_state& e = E();
    if (e.billboard < g_scenery.first_file_billboard || e.billboard >= g_scenery.billboard_count || !e.ground) return;
    billboard& b = g_scenery.billboards[e.billboard];
    b.y_offset = (float)g_editor_panel.height;
    // The billboard's height is recomputed as the ground height under it plus the new offset.
    b.y = terrain_height(e.ground, b.x, b.z) + b.y_offset;
    mark_modified();
}

void editor_segment_type_changed() {
    editor_gradient* g = selected_gradient();
    int k = E().gradient_point;
    if (!g || k < 0 || k >= g->count) return;
    g->points[k].type = g_editor_panel.segment_type;
    mark_modified();
}
