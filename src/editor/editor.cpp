// The editor's state, its keys and ticks, the view's mapping, the height
// brushes and the undo ring.
#include "editor/editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/mem.h"
#include "editor/objects.h"
#include "editor/panel.h"
#include "files/data.h"
#include "platform/input.h"
#include "platform/window.h"
#include "sim/bike.h"
#include "sim/contact.h"
#include "sim/state.h"
#include "track/terrain.h"
#include "track/track.h"

editor_panel g_editor_panel;
editor_state g_editor;
// Budget in bytes for all kept undo levels together; each kept sample costs 7 bytes, a 4-byte
// float height plus 3 shading bytes, which is the factor used wherever step sizes are added or
// taken off step_bytes.
long long g_editor_undo_budget = editor_undo_budget;

namespace {

// Zoom is an exponent of two: the view spans world_size / 2^zoom vertically, so the range -3 to 8
// runs from 8 times the field down to 1/256 of it.
constexpr double zoom_low = -3, zoom_high = 8;
constexpr double zoom_key_step = 0.5;
// Strength is also an exponent: the brush amount is 2^strength, so the default 3 gives 8 and the
// range runs from 1/32 to 32.
constexpr double strength_low = -5, strength_high = 5, strength_key_step = 0.25;
constexpr double smudge_reach = 1;  // ft the smudge anchor trails the pointer by

// The digit keys' modes.
constexpr int digit_modes[9] = {editor_mode_smooth,      editor_mode_snap,       editor_mode_linear_paint,
                                editor_mode_linear_add,  editor_mode_radial_paint, editor_mode_radial_add,
                                editor_mode_gradient_placement, editor_mode_gradient_edit,
                                editor_mode_timing_gate};

// A range test on the mode numbers: the brushes that write heights are exactly those numbered from
// raise to radial_add.
bool height_mode(int mode) { return mode >= editor_mode_raise && mode <= editor_mode_radial_add; }
// Strokes in these modes keep an undo level when they begin and when they end, so each stroke
// becomes its own level.
bool stroke_keeps_levels(int mode) { return mode >= editor_mode_raise && mode <= editor_mode_snap; }
// Modes where "l" anchors a straight line.
bool line_mode(int mode) {
    return (mode >= editor_mode_raise && mode <= editor_mode_smudge) ||
           (mode >= editor_mode_linear_paint && mode <= editor_mode_gradient_edit) || mode == editor_mode_tilemap;
}

// Returns -1 when the platform knows no key by that name, so a missing key never matches a real
// code.
int32_t named_key(const char* name) {
    int32_t code;
    return key_code(name, &code) ? code : -1;
}

// Grows the touched box {i0, j0, i1, j1} to take in the given box; an empty box (r[0] > r[2]) is
// replaced outright, so the first touch is not widened towards stale values.
void touch(int i0, int j0, int i1, int j1) {
    int* r = g_editor.touched;
    if (r[0] > r[2]) {
        r[0] = i0, r[1] = j0, r[2] = i1, r[3] = j1;
        return;
    }
    r[0] = std::min(r[0], i0), r[1] = std::min(r[1], j0);
    r[2] = std::max(r[2], i1), r[3] = std::max(r[3], j1);
}

// Marks the touched box empty with min above max on both axes, which touch and
// editor_keep_undo_level test through r[0] > r[2].
void clear_touched() {
    g_editor.touched[0] = 1, g_editor.touched[2] = 0;
    g_editor.touched[1] = 1, g_editor.touched[3] = 0;
}

// Zeroing the step leaves heights null, which drop_oldest_step and editor_undo read as a level
// that holds no samples.
void free_step(editor_undo_step* s) {
    mem_free(s->heights);
    mem_free(s->shading);
    *s = {};
}

// Removes level 0, the oldest, taking its bytes off the budget only when it held samples, then
// shifts the rest down one place and clears the vacated last slot.
void drop_oldest_step() {
    editor_state& e = g_editor;
    if (e.step_count == 0) return;
    editor_undo_step& s = e.steps[0];
    if (s.heights) e.step_bytes -= (long long)(s.i1 - s.i0 + 1) * (s.j1 - s.j0 + 1) * 7;
    free_step(&s);
    memmove(&e.steps[0], &e.steps[1], sizeof e.steps[0] * (size_t)(e.step_count - 1));
    e.step_count--;
    e.steps[e.step_count] = {};
}

void drop_all_steps() {
    while (g_editor.step_count > 0) drop_oldest_step();
    // Resets the running total as well, so the byte count starts again from zero.
    g_editor.step_bytes = 0;
}

// The stroke base and the shading base back in step with the ground (after
// ruts made while riding, which are no edit of ours).
void resync_bases() {
    editor_state& e = g_editor;
    terrain* t = e.ground;
    // Both bases cover the whole field: n floats for heights and n * 3 bytes for shading, matching
    // the layout copied from the terrain.
    size_t n = (size_t)t->size * t->size;
    memcpy(e.base, t->heights, n * sizeof(float));
    memcpy(e.shading_base, t->shading, n * 3);
    // Recording the counter lets editor_stroke_begin spot later changes that came from outside the
    // editor.
    e.change_seen = t->change_counter;
}

// Marks the edit: the track's flags, the pending level, the ground redrawn.
void finish_application(int i0, int j0, int i1, int j1) {
    editor_state& e = g_editor;
    terrain* t = e.ground;
    // Pending is set even when nothing was written, so the next undo keep still runs and records
    // an empty level.
    e.pending = true;
    if (i0 <= i1) {
        // The reshaded box is one sample wider on each side, clamped to the field, and that same
        // box is touched, so the undo level covers every sample whose shading was recomputed.
        int last = t->size - 1;
        int r0 = std::max(i0 - 1, 0), s0 = std::max(j0 - 1, 0);
        int r1 = std::min(i1 + 1, last), s1 = std::min(j1 + 1, last);
        terrain_reshade(t, r0, s0, r1, s1);
        t->change_counter++;
        touch(r0, s0, r1, s1);
        e.change_seen = t->change_counter;
    }
    // Any application leaves the track flagged for an update, written to the status line.
    editor_status("Update needed!");
}

// Distance from p to the segment ab.
double segment_distance(double px, double pz, double ax, double az, double bx, double bz) {
    // Projects p onto the line through a and b, clamps the parameter to the segment, and measures
    // to that point; a zero-length segment gives the distance to a. Example: p = (1, 1), a = (0,
    // 0), b = (2, 0) gives t = 0.5, q = (0, -1), distance 1.
    double dx = bx - ax, dz = bz - az;
    double len2 = dx * dx + dz * dz;
    double t = len2 > 0 ? ((px - ax) * dx + (pz - az) * dz) / len2 : 0;
    t = clamp(t, 0.0, 1.0);
    double qx = ax + t * dx - px, qz = az + t * dz - pz;
    return std::sqrt(qx * qx + qz * qz);
}

// A stroke-base height between samples (bilinear, indices clamped).
double base_at(const terrain* t, const float* base, double gi, double gj) {
    int last = t->size - 1;
    gi = clamp(gi, 0.0, (double)last);
    gj = clamp(gj, 0.0, (double)last);
    // The lower index is held to last - 1 so that i + 1 stays inside the field; at gi = last this
    // gives i = last - 1 and fu = 1, which reads the last sample exactly.
    int i = std::min((int)gi, last - 1 < 0 ? 0 : last - 1), j = std::min((int)gj, last - 1 < 0 ? 0 : last - 1);
    double fu = gi - i, fv = gj - j;
    int i1 = std::min(i + 1, last), j1 = std::min(j + 1, last);
    double h00 = base[i + j * t->size], h10 = base[i1 + j * t->size];
    double h01 = base[i + j1 * t->size], h11 = base[i1 + j1 * t->size];
    return (h00 * (1 - fu) + h10 * fu) * (1 - fv) + (h01 * (1 - fu) + h11 * fu) * fv;
}

// The write rule of every brush: never back towards the base, only inside
// the field, not while the ground is locked. True when it wrote.
bool write_height(terrain* t, int i, int j, double b, double n) {
    int last = t->size - 1;
    if (i < 0 || j < 0 || i > last || j > last || t->deform_lock) return false;
    const editor_panel& p = g_editor_panel;
    // The raise-only and lower-only submodes clamp the target to the base first, so those brushes
    // can only move the ground one way from where the stroke began.
    if (p.submode == editor_raise_only && n < b) n = b;
    if (p.submode == editor_lower_only && n > b) n = b;
    float& h = t->heights[i + j * t->size];
    // Writes only when the new height is further from the base than the current one. Repeated
    // applications in one stroke therefore never undo each other: with base 10 and current 12, a
    // target of 11 is refused.
    if (!(std::fabs(n - b) > std::fabs((double)h - b))) return false;
    h = (float)n;
    if (h < t->min_height) t->min_height = h;
    if (h > t->max_height) t->max_height = h;
    // Assigns both flags in one go rather than adding them to what is already set.
    t->modified = terrain_changed | terrain_unsaved;
    return true;
}

// The snap brush: the block of 2^k samples under the pointer takes the
// coarse surface through its corners.
void apply_snap(double kx, double kz, double amount) {
    editor_state& e = g_editor;
    terrain* t = e.ground;
    int last = t->size - 1;
    // Picks the smallest k from 1 up whose block 2^k * spacing reaches the amount, then shrinks it
    // until the block fits the field. Example: spacing 1 and amount 8 give k = 3, a block of 8
    // samples.
    int k = 1;
    while (k < 30 && (double)(1 << k) * t->spacing < amount) k++;
    while (k > 1 && (1 << k) > last) k--;
    int block = 1 << k;
    if (block > last) return;  // a field too small for any block
    int bi = (int)std::floor(clamp(kx * t->inv_spacing, 0.0, (double)last) / block);
    int bj = (int)std::floor(clamp(kz * t->inv_spacing, 0.0, (double)last) / block);
    // The block corner is clamped so that corner + block never passes the last sample, even when
    // the pointer is near the far edge.
    int ci = clamp_int(bi * block, 0, last - block), cj = clamp_int(bj * block, 0, last - block);
    const float* base = e.base;
    auto h = [&](int i, int j) { return (double)base[i + j * t->size]; };
    double h00 = h(ci, cj), h10 = h(ci + block, cj), h01 = h(ci, cj + block), h11 = h(ci + block, cj + block);
    // The diagonal that splits the block into two triangles alternates like a checkerboard with
    // the block's coordinates, and each sample takes the plane through the three corners of its
    // triangle.
    bool same_parity = (((ci / block) ^ (cj / block)) & 1) == 0;
    int wi0 = last + 1, wj0 = last + 1, wi1 = -1, wj1 = -1;
    for (int j = cj; j <= cj + block; j++)
        for (int i = ci; i <= ci + block; i++) {
            double fu = (double)(i - ci) / block, fv = (double)(j - cj) / block;
            double v;
            if (!same_parity) {
                v = fu + fv <= 1 ? h00 + fu * (h10 - h00) + fv * (h01 - h00)
                                 : h11 + (1 - fu) * (h01 - h11) + (1 - fv) * (h10 - h11);
            } else {
                v = (1 - fu) + fv <= 1 ? h10 + (1 - fu) * (h00 - h10) + fv * (h11 - h10)
                                       : h01 + fu * (h11 - h01) + (1 - fv) * (h00 - h01);
            }
            // Each sample is judged against its own base height, so the snap obeys the same
            // one-way rule as every other brush.
            if (write_height(t, i, j, h(i, j), v)) {
                wi0 = std::min(wi0, i), wj0 = std::min(wj0, j), wi1 = std::max(wi1, i), wj1 = std::max(wj1, j);
            }
        }
    finish_application(wi0, wj0, wi1, wj1);
}

// Declared here because editor_key uses them above their definitions in the later anonymous
// namespace.
void begin_press();
void end_press();

}  // namespace

// ---------------------------------------------------------------------------
// Life

void editor_panel_defaults() {
    editor_panel& p = g_editor_panel;
    // Everything not set below starts at zero; brush radius is in screen pixels and focus is the
    // inner share of that radius.
    p = {};
    p.zoom = 1;
    p.radius = 64;
    p.focus = 0.5;
    p.strength = 3;
    p.submode = editor_assign;
    p.height = 0;
    p.billboard_spacing = 1;
    p.decal_spacing = 0.75;
    p.granularity = 0;
    p.segment_type = 0;
    p.tile = 0;
    p.level = 2;
    p.hide_different = 0;
    p.orientation = 2;
    p.show_collidable = 0;
}

void editor_setup() {
    // Freeing first lets setup run again on a new track without leaking the previous bases or undo
    // levels.
    editor_free();
    terrain* t = &g_terrain;
    if (!t->heights || !t->shading) return;
    editor_state& e = g_editor;
    size_t n = (size_t)t->size * t->size;
    e.base = (float*)mem_alloc(n * sizeof(float));
    e.shading_base = (uint8_t*)mem_alloc(n * 3);
    // On failure e.ground stays null, and every entry point that checks e.ground then does
    // nothing, leaving the editor switched off for this track.
    if (!e.base || !e.shading_base) {
        mem_free(e.base);
        mem_free(e.shading_base);
        e.base = nullptr;
        e.shading_base = nullptr;
        message_add("Not enough memory for the track editor on this track\n");
        return;
    }
    e.ground = t;
    resync_bases();
    // The view opens centred on the middle of the field.
    e.centre[0] = e.centre[1] = t->world_size / 2;
    e.mode = editor_mode_raise;
    e.button = e.right_button = false;
    e.has_previous = false;
    e.pending = false;
    e.applications = 0;
    clear_touched();
    e.gradient = e.gradient_point = -1;
    e.drag = 0;
    e.checkpoint = -1;
    e.billboard = 0;
    e.last_billboard = -1;
    e.statue = 0;
    e.decal = 0;
    e.decal_group_count = 0;
    e.unsaved = false;
    editor_status("OK");
    editor_tiles_setup();
    char name[track_folder_max + 64];
    track_file_name(g_track.folder, "edinfo", name, sizeof name);
    editor_read_edinfo(name);
}

void editor_free() {
    editor_state& e = g_editor;
    drop_all_steps();
    mem_free(e.base);
    mem_free(e.shading_base);
    editor_gradients_free();
    mem_free(e.decal_group);
    // The window size survives the reset because follow_window keeps it and the view mapping needs
    // it even while no track is being edited.
    int w = e.width, h = e.height;
    e = {};
    e.width = w, e.height = h;
    clear_touched();
}

bool editor_has_unsaved_changes() {
    const editor_state& e = g_editor;
    // Unsaved work is an explicit flag, a stroke not yet kept as an undo level, or the terrain's
    // own unsaved bit.
    return e.ground && (e.unsaved || e.pending || (e.ground->modified & terrain_unsaved));
}

void editor_status(const char* text) { snprintf(g_editor.status, sizeof g_editor.status, "%s", text); }

// ---------------------------------------------------------------------------
// The view

double editor_pixel_size(const editor_state* e, const editor_panel* p) {
    // World units per screen pixel: world_size / (height * 2^zoom). Example: a field of 1024 in a
    // 512-pixel window at zoom 1 gives 1 unit per pixel.
    double size = e->ground ? e->ground->world_size : 1;
    int h = e->height > 0 ? e->height : 1;
    return size / (h * std::exp2(clamp(p->zoom, zoom_low, zoom_high)));
}

void editor_screen_to_ground(const editor_state* e, const editor_panel* p, double sx, double sy, float out[2]) {
    double u = editor_pixel_size(e, p);
    // The window's centre maps to e->centre; this is the inverse of editor_ground_to_screen.
    out[0] = (float)(e->centre[0] + (sx - e->width * 0.5) * u);
    out[1] = (float)(e->centre[1] + (sy - e->height * 0.5) * u);
}

void editor_ground_to_screen(const editor_state* e, const editor_panel* p, double x, double z, float out[2]) {
    double u = editor_pixel_size(e, p);
    out[0] = (float)((x - e->centre[0]) / u + e->width * 0.5);
    out[1] = (float)((z - e->centre[1]) / u + e->height * 0.5);
}

// ---------------------------------------------------------------------------
// Undo

void editor_keep_undo_level() {
    editor_state& e = g_editor;
    // Runs only when an edit is pending, so calling it repeatedly between strokes adds no levels.
    if (!e.ground || !e.pending) return;
    terrain* t = e.ground;
    e.pending = false;
    editor_undo_step s = {};
    // The level starts empty (i0 > i1); it stays that way when nothing was touched, and an empty
    // level is still pushed, so undo then pops it with no change to the ground.
    s.i0 = 1, s.i1 = 0;
    const int* r = e.touched;
    if (r[0] <= r[2]) {
        s.i0 = r[0], s.j0 = r[1], s.i1 = r[2], s.j1 = r[3];
        size_t w = (size_t)(s.i1 - s.i0 + 1), h = (size_t)(s.j1 - s.j0 + 1);
        long long bytes = (long long)(w * h * 7);
        while (e.step_count > 0 && e.step_bytes + bytes > g_editor_undo_budget) drop_oldest_step();
        if (bytes <= g_editor_undo_budget) {
            s.heights = (float*)mem_alloc(w * h * sizeof(float));
            s.shading = (uint8_t*)mem_alloc(w * h * 3);
        }
        if (s.heights && s.shading) {
            // The level takes the ground as it was before the change.
            for (int j = s.j0; j <= s.j1; j++) {
                size_t row = (size_t)j * t->size + s.i0, at = (size_t)(j - s.j0) * w;
                // Copies come from the bases, which still hold the ground from before this edit.
                memcpy(s.heights + at, e.base + row, w * sizeof(float));
                memcpy(s.shading + at * 3, e.shading_base + row * 3, w * 3);
            }
            e.step_bytes += bytes;
        } else {
            // The earlier levels lead back through this one: without it
            // they would restore a mixture, so they go too.
            free_step(&s);
            drop_all_steps();
            message_add("Not enough memory to keep this change for undo\n");
        }
        // Kept or not, the ground as it is now is what the next stroke
        // starts from and what its level leads back to.
        for (int j = r[1]; j <= r[3]; j++) {
            size_t row = (size_t)j * t->size + r[0];
            memcpy(e.base + row, t->heights + row, w * sizeof(float));
            memcpy(e.shading_base + row * 3, t->shading + row * 3, w * 3);
        }
    }
    if (s.heights || s.i0 > s.i1) {
        // At most editor_undo_levels - 1 levels are kept; the oldest makes room when the array is
        // that full.
        if (e.step_count == editor_undo_levels - 1) drop_oldest_step();
        e.steps[e.step_count++] = s;
    }
    clear_touched();
}

void editor_undo() {
    editor_state& e = g_editor;
    if (!e.ground) return;
    // Keeping the pending edit first makes it the level undone, so undo always reverts the most
    // recent change.
    editor_keep_undo_level();
    if (e.step_count < 1) {
        editor_status("No more undo levels!");
        return;
    }
    terrain* t = e.ground;
    editor_undo_step& s = e.steps[e.step_count - 1];
    if (s.heights) {
        size_t w = (size_t)(s.i1 - s.i0 + 1);
        for (int j = s.j0; j <= s.j1; j++) {
            size_t row = (size_t)j * t->size + s.i0, at = (size_t)(j - s.j0) * w;
            memcpy(t->heights + row, s.heights + at, w * sizeof(float));
            // The base takes the restored heights too, so the next stroke measures from the undone
            // ground.
            memcpy(e.base + row, s.heights + at, w * sizeof(float));
        }
        // The normal map follows the heights; the shading is the kept one.
        terrain_reshade(t, s.i0, s.j0, s.i1, s.j1);
        for (int j = s.j0; j <= s.j1; j++) {
            size_t row = (size_t)j * t->size + s.i0, at = (size_t)(j - s.j0) * w;
            memcpy(t->shading + row * 3, s.shading + at * 3, w * 3);
            memcpy(e.shading_base + row * 3, s.shading + at * 3, w * 3);
        }
        t->change_counter++;
        e.change_seen = t->change_counter;
        // The level's bytes come off the running total before its buffers are freed just below.
        e.step_bytes -= (long long)w * (s.j1 - s.j0 + 1) * 7;
        t->modified |= terrain_changed | terrain_unsaved;
    }
    free_step(&s);
    e.step_count--;
    editor_status("Undo!");
}

void editor_set_mode(int mode) {
    if (mode < 0 || mode >= editor_mode_count) return;
    // A mode change closes any pending edit as its own level, and any drag in progress is dropped.
    editor_keep_undo_level();
    g_editor.mode = mode;
    g_editor.drag = 0;
}

// ---------------------------------------------------------------------------
// Brushes

void editor_stroke_begin() {
    editor_state& e = g_editor;
    if (!e.ground) return;
    if (stroke_keeps_levels(e.mode)) editor_keep_undo_level();
    // Ruts ridden into the ground since are no edit: the bases take them.
    if (!e.pending && e.ground->change_counter != e.change_seen) resync_bases();
    e.applications = 0;
    float k[2];
    editor_screen_to_ground(&e, &g_editor_panel, e.pointer[0], e.pointer[1], k);
    // The anchor begins at the pointer; the smudge brush then drags it behind the pointer.
    e.anchor[0] = k[0], e.anchor[1] = k[1];
}

void editor_stroke_end() {
    editor_state& e = g_editor;
    if (!e.ground) return;
    if (stroke_keeps_levels(e.mode)) editor_keep_undo_level();
}

void editor_brush_apply(float kx, float kz) {
    editor_state& e = g_editor;
    const editor_panel& p = g_editor_panel;
    terrain* t = e.ground;
    if (!t || !height_mode(e.mode)) return;
    // Example: strength 3 gives an amount of 8, used as a height step, a smoothing radius in
    // samples, a smudge length or the snap block size, depending on the mode.
    double amount = std::exp2(clamp(p.strength, strength_low, strength_high));
    if (e.mode == editor_mode_smudge) {
        double dx = e.anchor[0] - kx, dz = e.anchor[1] - kz;
        double d = std::sqrt(dx * dx + dz * dz);
        // The anchor trails the pointer by smudge_reach. Nothing is applied until the pointer is
        // that far away, and previous is not updated either. Example: anchor (0, 0), pointer (3,
        // 4): d = 5 and the anchor moves to (2.4, 3.2).
        if (!(d >= smudge_reach)) return;
        e.anchor[0] = (float)(kx + dx / d * smudge_reach);
        e.anchor[1] = (float)(kz + dz / d * smudge_reach);
    }
    if (e.mode == editor_mode_snap) {
        apply_snap(kx, kz, amount);
        e.has_previous = false;
        return;
    }
    double u = editor_pixel_size(&e, &p);
    // The radius in pixels becomes world units through the pixel size, so the brush keeps its size
    // on screen at any zoom; focus sets the fully weighted inner share.
    double outer = clamp(p.radius, 1.0, 128.0) * u, inner = outer * clamp(p.focus, 0.0, 1.0);
    // Brushing along the segment from the previous point covers the gaps between ticks when the
    // pointer moves fast; the first application of a stroke is a single point.
    double px = e.has_previous ? e.previous[0] : kx, pz = e.has_previous ? e.previous[1] : kz;
    int last = t->size - 1;
    double s = t->spacing;
    // The box round the segment, widened by the radius and cut to the field.
    double lo_x = (std::min(px, (double)kx) - outer) / s, hi_x = (std::max(px, (double)kx) + outer) / s;
    double lo_z = (std::min(pz, (double)kz) - outer) / s, hi_z = (std::max(pz, (double)kz) + outer) / s;
    int i0 = (int)std::floor(clamp(lo_x, 0.0, (double)last)), i1 = (int)std::ceil(clamp(hi_x, 0.0, (double)last));
    int j0 = (int)std::floor(clamp(lo_z, 0.0, (double)last)), j1 = (int)std::ceil(clamp(hi_z, 0.0, (double)last));
    const float* base = e.base;
    // The smoothing disc's radius in samples: the amount rounded, between 1 and 1024.
    int radius_samples = clamp_int((int)std::lround(amount), 1, 1024);
    int wi0 = last + 1, wj0 = last + 1, wi1 = -1, wj1 = -1;
    // Another range test on mode numbers; together with height_mode it selects the four gradient
    // brushes.
    bool gradient = e.mode >= editor_mode_linear_paint;
    double limit = clamp(amount, 0.0, 1.0);
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            double gx = i * s, gz = j * s;
            double d = segment_distance(gx, gz, px, pz, kx, kz);
            if (d >= outer) continue;
            double w = 1;
            // Beyond the inner radius the weight falls off as 1 - 3t^2 + 2t^3, from 1 at the inner
            // edge to 0 at the outer; halfway between them, t = 0.5 gives 0.5.
            if (d >= inner) {
                double tt = (d - inner) / (outer - inner);
                w = 2 * tt * tt * tt - 3 * tt * tt + 1;
            }
            double b = base[i + j * t->size], target = b;
            switch (e.mode) {
            case editor_mode_raise: target = b + amount; break;
            case editor_mode_lower: target = b - amount; break;
            case editor_mode_smooth: {
                double sum = 0;
                int count = 0;
                for (int dj = -radius_samples; dj <= radius_samples; dj++) {
                    // Each row of the disc spans half = round(sqrt(r^2 - dj^2)) samples either
                    // side; indices are clamped, so edge samples count again near the field's
                    // border.
                    int half = (int)std::lround(std::sqrt((double)radius_samples * radius_samples - (double)dj * dj));
                    int jj = clamp_int(j + dj, 0, last);
                    for (int di = -half; di <= half; di++) {
                        sum += base[clamp_int(i + di, 0, last) + jj * t->size];
                        count++;
                    }
                }
                target = sum / count;
                break;
            }
            case editor_mode_smudge: {
                double dx = e.anchor[0] - gx, dz = e.anchor[1] - gz;
                double len = std::sqrt(dx * dx + dz * dz);
                if (!(len > 1e-6)) continue;  // no direction to smudge along
                dx /= len, dz /= len;
                // Samples at half-sample steps along the direction towards the anchor, 2 * amount
                // steps plus the start, and averages them. Example: amount 8 averages 17 points
                // over 8 samples of distance.
                int steps = (int)std::floor(2 * amount);
                double sum = 0;
                for (int k = 0; k <= steps; k++) {
                    double along = k * 0.5;  // samples
                    sum += base_at(t, base, i + dx * along, j + dz * along);
                }
                target = sum / (steps + 1);
                break;
            }
            case editor_mode_linear_paint: target = editor_gradient_linear((float)gx, (float)gz); break;
            case editor_mode_linear_add: target = b + editor_gradient_linear((float)gx, (float)gz); break;
            case editor_mode_radial_paint: target = editor_gradient_radial((float)gx, (float)gz); break;
            case editor_mode_radial_add: target = b + editor_gradient_radial((float)gx, (float)gz); break;
            default: break;
            }
            double n = b + (target - b) * w;
            // Gradient brushes approach their target by a share limit = min(amount, 1) of the full
            // change per application. Example: base 0, target 10, limit 0.5: the first application
            // gives 5 and the next gives 10.
            if (gradient) {
                double current = t->heights[i + j * t->size];
                double delta = limit * (n - b);
                if ((delta >= 0 && current + delta < n) || (delta < 0 && current + delta > n)) n = current + delta;
            }
            if (write_height(t, i, j, b, n)) {
                wi0 = std::min(wi0, i), wj0 = std::min(wj0, j), wi1 = std::max(wi1, i), wj1 = std::max(wj1, j);
            }
        }
    e.has_previous = true;
    e.previous[0] = kx, e.previous[1] = kz;
    finish_application(wi0, wj0, wi1, wj1);
}

// ---------------------------------------------------------------------------
// Keys and ticks

namespace {

// A press on a panel row goes to the panel alone and never starts a stroke or an object action.
void begin_press() {
    editor_state& e = g_editor;
    int row = panel_row_at(e.pointer[0], e.pointer[1]);
    if (row >= 0) {
        panel_press(row, e.pointer[0]);
        return;
    }
    e.button = true;
    if (height_mode(e.mode)) {
        editor_stroke_begin();
    } else {
        float k[2];
        editor_screen_to_ground(&e, &g_editor_panel, e.pointer[0], e.pointer[1], k);
        e.applications = 0;
        editor_object_press(k[0], k[1]);
    }
}

void end_press() {
    editor_state& e = g_editor;
    if (!e.button) return;
    e.button = false;
    if (height_mode(e.mode))
        editor_stroke_end();
    else
        editor_object_release();
    // Clearing previous stops the next stroke in a line mode from being joined to where this one
    // ended.
    if (line_mode(e.mode)) e.has_previous = false;
}

// The window the pointer moves in (drawn or not).
void follow_window() {
    if (!g_window) return;
    g_editor.width = g_window->width;
    g_editor.height = g_window->height;
}

void pressed_status(int32_t code) {
    if (code >= 0 && code < 256) {
        char line[40];
        // Printable codes also show the character itself.
        if (code > 32 && code < 127)
            snprintf(line, sizeof line, "Pressed 0x%02x ('%c')", code, code);
        else
            snprintf(line, sizeof line, "Pressed 0x%02x", code);
        editor_status(line);
    } else {
        char line[40];
        snprintf(line, sizeof line, "Pressed 0x%02x", code);
        editor_status(line);
    }
}

}  // namespace

bool editor_key(int32_t code, bool down) {
    editor_state& e = g_editor;
    editor_panel& p = g_editor_panel;
    if (!e.ground) return false;
    // The key names are looked up once, on the first call, and reused after that.
    static const int32_t left = named_key("Left"), right = named_key("Right"), up = named_key("Up"),
                         down_key = named_key("Down"), del = named_key("Delete");
    pointer_get(&e.pointer[0], &e.pointer[1]);
    follow_window();
    if (code == key_mouse_left) {
        if (down) {
            pressed_status(code);
            begin_press();
        } else {
            end_press();
        }
        return true;
    }
    if (code == key_mouse_right) {
        e.right_button = down;
        // Recording the pointer here gives editor_tick a starting point for dragging the view.
        e.previous_pointer[0] = e.pointer[0], e.previous_pointer[1] = e.pointer[1];
        return true;
    }
    // The editor claims the arrows, Delete and byte codes 1 to 255 except tab and code 27;
    // releases of these are swallowed without any action.
    bool ours = code == left || code == right || code == up || code == down_key || code == del ||
                (code > 0 && code < 256 && code != key_tab_char && code != 27);
    if (!ours) return false;
    if (!down) return true;
    pressed_status(code);
    // Arrow keys pan by a quarter of the visible span. Example: a field of 1024 at zoom 1 moves
    // 128.
    double view = (e.ground->world_size / std::exp2(p.zoom)) * 0.25;
    if (code == left) e.centre[0] -= (float)view;
    if (code == right) e.centre[0] += (float)view;
    if (code == up) e.centre[1] -= (float)view;
    if (code == down_key) e.centre[1] += (float)view;
    if (code == del) editor_object_key('x');
    if (code >= 256 || code < 0) return true;
    switch (code) {
    case '-': p.zoom = clamp(p.zoom - zoom_key_step, zoom_low, zoom_high); break;
    case '=': p.zoom = clamp(p.zoom + zoom_key_step, zoom_low, zoom_high); break;
    case '[': p.strength = clamp(p.strength - strength_key_step, strength_low, strength_high); break;
    case ']': p.strength = clamp(p.strength + strength_key_step, strength_low, strength_high); break;
    // In line modes, "l" either sets the pointer's ground point as the previous point, so the next
    // application draws a straight segment from it, or clears it again.
    case 'l':
        if (line_mode(e.mode)) {
            if (e.has_previous) {
                e.has_previous = false;
            } else {
                editor_screen_to_ground(&e, &p, e.pointer[0], e.pointer[1], e.previous);
                e.has_previous = true;
            }
        }
        break;
    case 'u': editor_keep_undo_level(); break;
    case 8: editor_undo(); break;
    case 's': editor_save(); break;
    case 'p': editor_export_scene(); break;
    case 'f': editor_gradient_flatten(e.gradient); break;
    default:
        if (code >= '1' && code <= '9')
            editor_set_mode(digit_modes[code - '1']);
        else
            editor_object_key(code);
        break;
    }
    return true;
}

void editor_tick() {
    editor_state& e = g_editor;
    if (!e.ground) return;
    pointer_get(&e.pointer[0], &e.pointer[1]);
    follow_window();
    if (e.right_button) {
        double u = editor_pixel_size(&e, &g_editor_panel);
        // Moving the centre against the pointer's motion keeps the ground point under the pointer
        // fixed while dragging.
        e.centre[0] += (float)((e.previous_pointer[0] - e.pointer[0]) * u);
        e.centre[1] += (float)((e.previous_pointer[1] - e.pointer[1]) * u);
        e.previous_pointer[0] = e.pointer[0], e.previous_pointer[1] = e.pointer[1];
    }
    if (!e.button) return;
    float k[2];
    editor_screen_to_ground(&e, &g_editor_panel, e.pointer[0], e.pointer[1], k);
    // A height brush applies once every period ticks of the hold, the snap brush twice as often;
    // object modes get every tick with the running count.
    int period = e.mode == editor_mode_snap ? editor_brush_period / 2 : editor_brush_period;
    if (height_mode(e.mode)) {
        if (e.applications % period == 0) editor_brush_apply(k[0], k[1]);
    } else {
        editor_object_hold(k[0], k[1], e.applications);
    }
    e.applications++;
}

namespace {

// 400 steps of 0.25 raise a bike by 100 at most.
constexpr int seat_steps_most = 400;  // 100 ft of raising at most

bool wheel_in_ground(const bike_state* b, int body, const bike_wheel_spec& w) {
    const dReal* p = dBodyGetPosition(b->bodies[body]);
    const dReal* r = dBodyGetRotation(b->bodies[body]);
    // The axle is the body's local x axis in world terms, the first column of the rotation matrix
    // in ODE's row-major 3 by 4 layout.
    double centre[3] = {p[0], p[1], p[2]}, axle[3] = {r[0], r[4], r[8]};
    ground_hit hit;
    return contact_torus_ground(&g_terrain, centre, axle, w.ring_radius, w.section_radius, &hit);
}

}  // namespace

void editor_leave() {
    if (!g_terrain.heights) return;
    // Every rider stands on the ground as it now is: a little up, raised
    // while a wheel is in the ground, then let down a little.
    for (int i = 0; i < max_riders; i++) {
        bike_state* b = g_sim.bikes[i];
        if (!b) continue;
        // The bike goes up 0.125 first, then rises 0.25 at a time while either wheel is in the
        // ground, and finally comes down 0.125; a bike already clear of the ground ends where it
        // started.
        const double up[3] = {0, 0.125, 0}, raise[3] = {0, 0.25, 0}, down[3] = {0, -0.125, 0};
        bike_translate(b, up);
        for (int k = 0; k < seat_steps_most; k++) {
            if (!wheel_in_ground(b, bike_body_front_wheel, b->spec.front_wheel) &&
                !wheel_in_ground(b, bike_body_rear_wheel, b->spec.rear_wheel))
                break;
            bike_translate(b, raise);
        }
        bike_translate(b, down);
    }
}
