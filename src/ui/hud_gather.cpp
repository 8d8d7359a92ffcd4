// What the HUD shows, worked out from the race and the riders.
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/units.h"
#include "files/config.h"
#include "game/game.h"
#include "race/format.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "race/series.h"
#include "render/scene.h"
#include "sim/bike.h"
#include "sim/drivetrain.h"
#include "sim/state.h"
#include "sim/suspension.h"
#include "track/terrain.h"
#include "track/track.h"
#include "ui/hud.h"

// hud_graph_record writes these rings; draw_graph_box reads them, starting at write.
hud_graph_rings g_hud_graph;
bool g_hud_graph_on = false;

namespace {

// Slots outside 0..max_riders give null, as may an empty entry; callers test for it.
const bike_state* bike_of(int slot) { return slot >= 0 && slot < max_riders ? g_sim.bikes[slot] : nullptr; }

bool finished(int slot) {
    const bike_state* b = bike_of(slot);
    return b && b->race.finished;
}

// A coordinate on the map (0..1 across the field): a rider beyond the
// field's edge keeps his mark at the map's border.
float map_coord(float v, float size) { return std::min(std::max(v / size, 0.0f), 1.0f); }

// The chassis position and its forward axis (a bike at rest faces -z).
bool chassis(const bike_state* b, float pos[3], float forward[3], const double** rotation) {
    // On failure pos and forward are left untouched.
    if (!b || !b->bodies[bike_body_frame]) return false;
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    const dReal* r = dBodyGetRotation(b->bodies[bike_body_frame]);
    for (int k = 0; k < 3; k++) {
        pos[k] = (float)p[k];
        // ODE rotations are 3 x 4 row-major, so r[4k + 2] is the body's z axis in world terms. It
        // is negated because the bike faces -z.
        forward[k] = -(float)r[4 * k + 2];
    }
    // This points into ODE's own body data and is valid only as long as that body is.
    if (rotation) *rotation = r;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reads that stay inside what the race holds

const running_entry* hud_order_entry(int i) {
    // The count is clamped, so a bad running_count cannot index past the array.
    int count = clamp_int(g_race.running_count, 0, max_riders);
    return i >= 0 && i < count ? &g_race.running_order[i] : nullptr;
}

const running_entry* hud_shown_entry(int i) {
    // Before results are written the shown order is the running order; after, it is the results
    // order.
    if (!g_results.written) return hud_order_entry(i);
    int count = clamp_int(g_results.count, 0, max_riders);
    return i >= 0 && i < count ? &g_results.order[i] : nullptr;
}

// The loop stops at the first null entry and returns -1 when the slot is not in the order.
int hud_order_place(int slot) {
    for (int i = 0; const running_entry* e = hud_order_entry(i); i++)
        if (e->slot == slot) return i;
    return -1;
}

void hud_copy(char* out, int size, const char* text) {
    // At most size - 1 characters are copied and out is always terminated; null text gives "".
    if (!out || size <= 0) return;
    size_t n = text ? strnlen(text, (size_t)size - 1) : 0;
    if (n) memcpy(out, text, n);
    out[n] = 0;
}

// ---------------------------------------------------------------------------
// Numbers

float hud_needle_degrees(double rpm) { return (float)((rpm * 0.000046875 - 0.375) * 360); }

void hud_gear_cell(int gear, int* column, int* row) {
    // Negative gears share cell 0. Gear 4 gives column 1, row 1; gear 10 gives column 1, row 0.
    int g = gear < 0 ? 0 : gear;
    *column = g % 3;
    *row = (g / 3) % 3;
}

double hud_gap_seconds(int own_slot, int other_slot) {
    const bike_state* own = bike_of(own_slot);
    const bike_state* other = bike_of(other_slot);
    if (!own || !other) return 0;
    // The passage index for the last gate both riders have reached is the smaller progress minus
    // 1.
    int i = (own->race.progress < other->race.progress ? own->race.progress : other->race.progress) - 1;
    int mine = lap_passage(own, i), theirs = lap_passage(other, i);
    // A passage below 1 means no usable time, so the gap is 0.
    if (mine < 1 || theirs < 1) return 0;
    // The gap is positive when the other rider passed that gate later.
    return ((double)theirs - mine) * tick_length;
}

double hud_pit_gap(int slot) {
    int place = hud_order_place(slot);
    // The leader (place 0) is compared with second; others with the rider one place ahead. Not in
    // the order gives -2, a null entry.
    const running_entry* other = hud_order_entry(place == 0 ? 1 : place - 1);
    if (place < 0 || !other) return 0;
    return hud_gap_seconds(slot, other->slot);
}

namespace {
// Milliseconds of ticks, truncated; 0 for a negative count.
long long millis_of(long long ticks) { return ticks > 0 ? ticks * 1000 / ticks_per_second : 0; }
}  // namespace

void hud_format_tenths(long long ticks, char* out, int size) {
    long long ms = millis_of(ticks);
    // This truncates to tenths: 83456 ms gives "1:23.4".
    snprintf(out, (size_t)size, "%lld:%02lld.%lld", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
}

void hud_format_millis(long long ticks, char* out, int size) {
    long long ms = millis_of(ticks);
    // 83456 ms gives "1:23.456".
    snprintf(out, (size_t)size, "%lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
}

float hud_lean_angle(int slot) {
    float pos[3], forward[3];
    const double* r = nullptr;
    // Without a chassis or a height field the lean is 0.
    if (!chassis(bike_of(slot), pos, forward, &r) || !g_terrain.heights) return 0;
    float n[3];
    terrain_face_normal(&g_terrain, pos[0], pos[2], n);
    // The normal in the chassis's own axes: right is the first column, up the second.
    double side = n[0] * r[0] + n[1] * r[4] + n[2] * r[8];
    // side and up are the terrain normal's dot products with the chassis's right and up columns.
    double up = n[0] * r[1] + n[1] * r[5] + n[2] * r[9];
    // With the normal along the chassis's forward axis there is no lean to measure.
    if (side == 0 && up == 0) return 0;
    // The lean is 0 when the normal lies along the chassis's up axis, and positive when it tilts
    // towards the chassis's right.
    return (float)atan2(side, up);
}

// ---------------------------------------------------------------------------
// Rider gauges

void hud_lapping_text(int slot, char* out, int size) {
    // With no room at all, out is left unwritten.
    if (size <= 0) return;
    out[0] = 0;
    const bike_state* own = bike_of(slot);
    int place = hud_order_place(slot);
    const running_entry* me = hud_order_entry(place);
    const running_entry* second = hud_order_entry(1);
    int F = g_gates.first_count, N = g_gates.normal_count;
    // The text needs the rider in the order, a second rider and normal gates, and the rider must
    // be past the first F gates.
    if (!own || !me || !second || N <= 0 || me->progress < F) return;
    int p = me->progress;
    int used = 0;
    // Only riders placed ahead are checked.
    for (int k = 0; k < place; k++) {
        const running_entry* e = hud_order_entry(k);
        int q = e->progress;
        // A rider ahead in place but not in progress is skipped.
        if (q <= p) continue;
        // This is the latest own passage at the same gate as the other's current one, at or before
        // own progress. N 10, p 25, q 37: 37 - 10 * 2 - 1 = 16, the passage of gate 17.
        int i = q - N * ((q - p + N - 1) / N) - 1;
        int s = lap_passage(own, i);
        if (s < 0) continue;
        int f = e->last_passage;
        // The other rider must have passed after s, and our own last passage must be within 15
        // seconds of s.
        if (f < s || (long long)me->last_passage > (long long)s + 15 * ticks_per_second) continue;
        double v = ((double)f - s) * tick_length;
        // Only riders less than 3 seconds ahead of us through that gate are listed.
        if (v > 3) continue;
        const bike_state* ob = bike_of(e->slot);
        char piece[64];
        // Each piece shows up to 5 plate characters and the gap in tenths.
        int n = snprintf(piece, sizeof piece, " %.5s (%.1f) ", ob ? ob->plate_text : "", v);
        // This stops before a piece that would not fit with its terminator.
        if (n < 0 || used + n >= size) break;
        // The terminator is copied too, so out stays a string after every piece.
        memcpy(out + used, piece, (size_t)n + 1);
        used += n;
    }
}

void hud_gather_rider(int slot, hud_rider_view* v) {
    // Clearing first means an absent bike leaves present false and every count zero.
    memset(v, 0, sizeof *v);
    const bike_state* b = bike_of(slot);
    if (!b) return;
    v->present = true;
    v->rpm = drivetrain_rpm(b);
    v->gear = b->controls.gear;
    hud_copy(v->number, sizeof v->number, b->plate_text);

    // The pit board.
    int place = hud_order_place(slot);
    char t[32];
    // The first pit line is "P1" in a time trial. In a race it is lap and place: lap_of 2 at place
    // 0 gives "L3 P1".
    if (g_race.time_trial)
        snprintf(v->pit[v->pit_count++], hud_line_size, "P%d", place + 1);
    else
        snprintf(v->pit[v->pit_count++], hud_line_size, "L%d P%d", lap_of(b) + 1, place + 1);
    // The gap carries a sign, e.g. "+1.3 ".
    snprintf(v->pit[v->pit_count++], hud_line_size, "%+.1f ", hud_pit_gap(slot));
    // A race's last lap shows once lap_of is at least 2. A time trial takes its own record.
    int last = g_race.time_trial ? g_time_trial.last_lap_ticks : lap_of(b) >= 2 ? lap_ticks(b, -1) : 0;
    if (last > 0) {
        hud_format_tenths(last, t, sizeof t);
        snprintf(v->pit[v->pit_count++], hud_line_size, "Last - %s ", t);
    }
    int best_lap = lap_best(b);
    int best = g_race.time_trial ? g_time_trial.best_lap_ticks : best_lap > 0 ? lap_ticks(b, best_lap) : 0;
    if (best > 0) {
        hud_format_tenths(best, t, sizeof t);
        snprintf(v->pit[v->pit_count++], hud_line_size, "Best - %s", t);
    }

    // Setting index 1 turns the indicator on.
    v->lean_shown = g_setup.lean_indicator.index == 1;
    if (v->lean_shown) v->lean = hud_lean_angle(slot);

    // The map: every rider, then the running order's dots, then the arrow.
    float size = g_terrain.world_size;
    v->map_texture = g_track.map_texture;
    // The map needs a texture and a positive world size.
    v->map_shown = v->map_texture != 0 && size > 0;
    // A map_scale of 0 or below falls back to 1.
    v->map_scale = g_config.map_scale > 0 ? (float)g_config.map_scale : 1;
    if (v->map_shown) {
        float pos[3], forward[3];
        // Every bike with a chassis gets a black mark.
        for (int s = 0; s < max_riders; s++)
            if (chassis(bike_of(s), pos, forward, nullptr))
                v->riders[v->rider_count++] = {map_coord(pos[0], size), map_coord(pos[2], size), {0, 0, 0}};
        int count = clamp_int(g_race.running_count, 0, max_riders);
        // Walking the order backwards draws the leader's mark last, on top.
        for (int i = count - 1; i >= 0; i--) {
            const running_entry* e = hud_order_entry(i);
            if (!chassis(bike_of(e->slot), pos, forward, nullptr)) continue;
            hud_map_mark& m = v->order[v->order_count++];
            m = {map_coord(pos[0], size), map_coord(pos[2], size), {1, 1, 1}};
            if (finished(e->slot)) {
                // Finished riders turn dark grey. An unfinished leader turns green, with red and
                // blue zeroed.
                m.colour[0] = m.colour[1] = m.colour[2] = 0.25f;
            } else if (i == 0) {
                m.colour[0] = m.colour[2] = 0;
            }
        }
        chassis(b, pos, forward, nullptr);
        v->arrow_u = map_coord(pos[0], size);
        v->arrow_v = map_coord(pos[2], size);
        // The arrow uses only the horizontal part of forward. A forward straight up or down gives
        // (0, -1).
        float len = std::sqrt(forward[0] * forward[0] + forward[2] * forward[2]);
        v->arrow_dx = len > 0 ? forward[0] / len : 0;
        v->arrow_dv = len > 0 ? forward[2] / len : -1;
    }

    // The start caption: full for two seconds, then fading over one.
    double at = g_sim.tick * tick_length;
    // The caption exists only for the first 3 seconds. Alpha stays 1 to 2 s, then falls linearly:
    // at 2.5 s it is 0.5.
    if (at < 3) {
        v->caption_alpha = (float)clamp(3 - at, 0, 1);
        // A points-series event is announced by its own name.
        if (const char* event = series_event_caption()) {
            hud_copy(v->caption[0], hud_line_size, event);
        } else {
            // The track's display name is used, or the folder if that is empty; the race format
            // goes on the second line.
            hud_copy(v->caption[0], hud_line_size, g_track.display[0] ? g_track.display : g_race.track_folder);
            race_format_text(v->caption[1], hud_line_size);
        }
    }

    hud_lapping_text(slot, v->lapping, sizeof v->lapping);
    v->graph_shown = g_hud_graph_on;
    // A replayed rider (a demo, a ghost, a player on a server) by name.
    if (g_sim.control_kind[slot] == control_replayed) hud_copy(v->replayed_name, hud_line_size, g_game.rider_names[slot]);
}

// ---------------------------------------------------------------------------
// Overlay

void hud_gather_overlay(int slot, const hud_frame_inputs* in, hud_overlay_view* v) {
    // Clearing first leaves the counts at zero and the flags false.
    memset(v, 0, sizeof *v);
    v->watched = slot;
    // Messages are hidden while the console is open.
    v->messages_shown = !(in && in->console_open);
    const running_entry* first = hud_shown_entry(0);
    // The results table appears as soon as the first shown rider has finished.
    v->results_shown = first && finished(first->slot);
    v->final_results = g_results.written;
    if (v->results_shown) {
        int previous = -1;
        for (int i = 0; const running_entry* e = hud_shown_entry(i); i++) {
            // Unofficial results list only finished riders.
            if (!v->final_results && !finished(e->slot)) continue;
            const bike_state* b = bike_of(e->slot);
            hud_result_row& r = v->rows[v->row_count++];
            r.slot = e->slot;
            snprintf(r.position, sizeof r.position, "%d", i + 1);
            // The plate is padded to 3 characters and cut at 7.
            snprintf(r.number, sizeof r.number, "%3.7s", b ? b->plate_text : "");
            snprintf(r.laps, sizeof r.laps, "L%d", lap_count(e->progress));
            // The gap is to the previously listed rider, as an absolute value; the first row shows
            // 0.
            double gap = previous >= 0 ? std::fabs(hud_gap_seconds(e->slot, previous)) : 0;
            snprintf(r.gap, sizeof r.gap, "%7.3f", gap);
            int best_lap = b ? lap_best_result(b) : 0;
            // Without a best lap the time formats as "0:00.000".
            hud_format_millis(best_lap > 0 ? lap_ticks(b, best_lap) : 0, r.best, sizeof r.best);
            snprintf(r.best_lap, sizeof r.best_lap, "(%d)", best_lap);
            previous = e->slot;
        }
        if (v->final_results) {
            char t[32];
            // The total race time runs from the gate drop to the winner's last passage.
            hud_format_millis((long long)first->last_passage - g_sim.gate_drop_tick, t, sizeof t);
            snprintf(v->total, sizeof v->total, "Total Race Time: %s", t);
            for (int i = 0; const running_entry* e = hud_shown_entry(i); i++)
                if (race_penalty_text(e, v->penalties[v->penalty_count], hud_line_size)) v->penalty_count++;
        }
    }

    // Readouts. The frame credits restart at every overlay, shown or not.
    if (in && in->longest_credit) {
        double longest = *in->longest_credit;
        if (g_config.draw_fps)
            snprintf(v->readouts[v->readout_count++], hud_line_size, "FPS - %d",
                     longest > 0 ? (int)(1 / longest) : 0);
        *in->longest_credit = 0.0;
        // The resets happen whether FPS is shown or not, so each overlay starts a new measuring
        // period.
        if (in->shortest_credit) *in->shortest_credit = 1.0;
    }
    if (g_config.draw_time) {
        char t[32];
        // Before the gate drop the tick difference is negative and shows 0:00.0.
        hud_format_tenths((long long)g_sim.tick - g_sim.gate_drop_tick, t, sizeof t);
        snprintf(v->readouts[v->readout_count++], hud_line_size, "Time - %s ", t);
    }
    // The offset is the newest server tick minus the local tick, in milliseconds.
    if (g_config.draw_ping && in && in->connected)
        snprintf(v->readouts[v->readout_count++], hud_line_size, "Ping - %dms (%dms offset)",
                 (int)(in->ping_ticks * tick_length * 1000),
                 (int)(((double)in->newest_server_tick - g_sim.tick) * tick_length * 1000));
    const bike_state* b = bike_of(slot);
    if (g_config.draw_speed && b && b->bodies[bike_body_frame]) {
        double speed = bike_frame_speed(b);
        snprintf(v->readouts[v->readout_count++], hud_line_size, "Speed - %.2f", speed * 0.6818182);
    }
    if (in && in->render_stats) {
        static const int order[counter_count] = {counter_ground_polygons, counter_model_polygons,
                                                 counter_billboards,      counter_decals,
                                                 counter_texture_changes, counter_shader_changes};
        // The counters are listed in a fixed order, and only as many as the readout lines can
        // still hold.
        for (int c : order)
            if (v->readout_count < hud_readout_lines)
                render_counters_line(c, v->readouts[v->readout_count++], hud_line_size);
    }
    // The player's own sticky dab (his input mapping's).
    v->dabbing = b && slot == g_race.local_slot && g_setup.sticky_dab.index == 1 && g_game.input.dab_latched;
    // A null in leaves warmup off.
    v->warmup = in && in->warmup;
}

// ---------------------------------------------------------------------------
// Suspension graph

void hud_graph_record(int slot) {
    const bike_state* b = bike_of(slot);
    hud_graph_rings& g = g_hud_graph;
    // An out-of-range write restarts the sweep at 0.
    if (g.write < 0 || g.write >= hud_graph_samples) g.write = 0;
    // Only the speed and share rows are cleared. Positions from the last sweep stay until
    // overwritten.
    if (g.write == 0) {
        // A new sweep: the speeds and shares of the last one go.
        for (int k = 1; k < 3; k++) {
            memset(g.fork[k], 0, sizeof g.fork[k]);
            memset(g.shock[k], 0, sizeof g.shock[k]);
        }
    }
    // With no bike or frame body, zeros are recorded.
    suspension_telemetry t = {};
    if (b && b->bodies[bike_body_frame]) suspension_read(b, &t);
    g.fork[0][g.write] = (float)t.fork_position;
    g.fork[1][g.write] = (float)t.fork_speed;
    g.fork[2][g.write] = (float)t.fork_share;
    // Only the shock position is clamped here; draw_graph_box clamps every position to -1..1.
    g.shock[0][g.write] = (float)clamp(t.shock_position, 0, 1);
    g.shock[1][g.write] = (float)t.shock_speed;
    g.shock[2][g.write] = (float)t.shock_share;
    // write wraps to 0, which starts the next sweep.
    g.write = (g.write + 1) % hud_graph_samples;
}
