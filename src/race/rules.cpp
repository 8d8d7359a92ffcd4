// Race rules: length, order, finish, penalties, results file, start, ghosting
// and the time trial.
#include "race/rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "base/log.h"
#include "base/maths.h"
#include "files/data.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/series.h"
#include "sim/bike.h"
#include "sim/contact.h"
#include "sim/objects.h"
#include "sim/shape.h"
#include "sim/state.h"
#include "sim/world.h"
#include "track/scenery.h"
#include "track/terrain.h"

race_state g_race;
race_length g_race_length = {0, 0, race_undecided_lap, race_undecided_lap};
race_results g_results;
server_race g_server_race = {10, 1.5, false, {0, 0, 0}, 0, {}};
time_trial_state g_time_trial;
race_hooks g_race_hooks;

namespace {

constexpr double gate_gravity = 32;       // bar fraction per s^2: a bar falls in a quarter second
constexpr float gate_top_speed = 8;       // bar fraction per second
constexpr double false_start_reach = 3;   // ft a rider may move on the grid before the drop
constexpr double stale_data = 1;          // s after which a remote rider's data is too old
constexpr int history_silence = 10 * ticks_per_second;  // a replayed rider this long without states is gone
constexpr int penalty_slack = ticks_per_second;         // a cut stretch may be ridden this much faster
constexpr double seat_step = 0.25;        // ft a placed rider is raised while it touches something
constexpr int seat_rounds = 400;          // 100 ft of raising at most
constexpr double settle_step = 1.0 / 256; // ft it is then lowered by until its tyres touch
constexpr int settle_rounds = 2048;       // 8 ft of lowering at most

bike_state* slot_bike(int slot) { return slot >= 0 && slot < max_riders ? g_sim.bikes[slot] : nullptr; }

// The bar's object takes the spot's heading, tilted about its own x axis by
// its raised fraction of the full tilt.
void pose_gate(const gate_spot& s) {
    if (s.gate_object >= 0) statue_set_pose(s.gate_object, s.heading, s.gate_angle * gate_bar_tilt);
}

// Whether a comes before b in the running order.
bool ahead(const running_entry& a, const running_entry& b) {
    if (a.progress != b.progress) return a.progress > b.progress;
    if (a.last_passage != b.last_passage) return a.last_passage < b.last_passage;
    return a.slot < b.slot;
}

// Heap sort: a heap whose root is the entry that comes last, moved to the
// end of the shrinking heap each round.
void sift_down(running_entry* e, int root, int size) {
    for (;;) {
        int child = 2 * root + 1;
        if (child >= size) return;
        if (child + 1 < size && ahead(e[child], e[child + 1])) child++;
        if (!ahead(e[root], e[child])) return;
        std::swap(e[root], e[child]);
        root = child;
    }
}

// The sequence index of the lap line that ends lap o.
long long lap_line(long long o) { return g_gates.first_count + (long long)g_gates.normal_count * (o - 1) - 1; }

// Ticks from the rider's passage at the first lap line to the next one: a
// whole normal lap. 0 when either is missing or they are not in order (the
// run-up to the first lap line after a restart is no lap).
int normal_lap_ticks(const bike_state* b) {
    const timing_gates& g = g_gates;
    int start = lap_passage(b, g.first_count - 1);
    int end = lap_passage(b, g.first_count + g.normal_count - 1);
    return start < 0 || end <= start ? 0 : end - start;
}

// Every passage from `from` to `to` recorded.
bool clean_stretch(const bike_state* b, int from, int to) {
    for (int i = from < 0 ? 0 : from; i <= to; i++)
        if (lap_passage(b, i) < 0) return false;
    return true;
}

// Whether the remote rider's newest server data is a second old or more.
bool data_stale(int slot) {
    return (g_sim.tick - g_server_race.newest_data_tick[slot]) * tick_length >= stale_data;
}

// m:ss.mmm of a tick count, the milliseconds cut off.
void split_time(int ticks, int* minutes, int* seconds, int* millis) {
    long long ms = (long long)ticks * 1000 / ticks_per_second;
    *minutes = (int)(ms / 60000);
    *seconds = (int)(ms / 1000 % 60);
    *millis = (int)(ms % 1000);
}

// Step 2 to 3 of the update: the halfway and finish laps of a timed race.
void decide_timed_laps() {
    const race_state& r = g_race;
    race_length& len = g_race_length;
    if (len.time_limit <= 0 || r.running_count == 0) return;
    int leader_lap = lap_count(r.running_order[0].progress);
    long long elapsed = (long long)g_sim.tick - g_sim.gate_drop_tick;
    if (len.halfway_lap == race_undecided_lap && 2 * elapsed >= len.time_limit) len.halfway_lap = leader_lap + 1;
    if (elapsed < len.time_limit || !g_gates.timed) return;

    // The race ends `extra laps` laps after the lap that was first completed
    // once the time had run out.
    long long out = (long long)g_sim.gate_drop_tick + len.time_limit;
    int o = std::min(std::max(leader_lap - 1, 1), len.finish_lap);
    for (;; o++) {
        long long line = lap_line(o);
        long long first = -1;
        for (int k = 0; k < r.running_count; k++) {
            int t = lap_passage(slot_bike(r.running_order[k].slot), (int)std::min<long long>(line, 1 << 30));
            if (t >= 0 && (first < 0 || t < first)) first = t;
        }
        if (first < 0) return;
        if (first >= out) {
            len.finish_lap = std::min(len.finish_lap, o + len.extra_laps);
            return;
        }
        len.finish_lap = std::max(len.finish_lap, o + len.extra_laps + 1);
    }
}

// Step 4: every rider finished, or excused.
bool race_complete() {
    const race_state& r = g_race;
    for (int k = 0; k < r.running_count; k++) {
        int slot = r.running_order[k].slot;
        if (race_finished(slot)) continue;
        int kind = g_sim.control_kind[slot];
        if (kind == control_local && r.on_server && g_server_race.warmup) continue;
        if (kind == control_replayed && !r.on_server && g_race_hooks.history_silent &&
            g_race_hooks.history_silent(slot, history_silence))
            continue;
        if (kind == control_replayed && r.on_server && data_stale(slot)) continue;
        return false;
    }
    return true;
}

// The race is over: penalties, the results order, the file (when someone
// took the flag) and the points series; the order freezes.
void complete_race() {
    race_build_results();
    // A results file that cannot be written leaves the race complete all the same.
    if (g_results.count > 0 && race_finished(g_results.order[0].slot))
        race_write_results(race_results_file, (long long)time(nullptr));
    g_results.written = true;
    series_finish_event();
}

}  // namespace

// --- A new race -------------------------------------------------------------------------

void race_set_length(int time_limit, int laps) {
    race_length& len = g_race_length;
    len.time_limit = time_limit > 0 ? time_limit : 0;
    len.extra_laps = laps > 0 ? laps : 0;
    if (len.time_limit == 0) {
        len.finish_lap = len.extra_laps;
        len.halfway_lap = (len.extra_laps + 1) / 2;
    } else {
        len.finish_lap = len.halfway_lap = race_undecided_lap;
    }
}

void server_race_defaults() {
    g_server_race = server_race{};
    g_server_race.ghost_delay = 10;
    g_server_race.ghost_factor = 1.5;
}

void race_control_reset(int time_limit, int laps, int gate_drop_tick) {
    race_state& r = g_race;
    g_sim.gate_drop_tick = gate_drop_tick;
    race_set_length(time_limit, laps);
    for (int i = 0; i < g_gates.spot_count; i++) {
        gate_spot& s = g_gates.spots[i];
        s.gate_angle = 1;
        s.gate_speed = 0;
        s.gate_touched = -1;
        pose_gate(s);
    }
    r.running_count = 0;
    for (bike_state* b : g_sim.bikes) {
        if (!b) continue;
        lap_set_progress(b, 0);
        b->race.finished = false;
    }
    g_server_race.false_start_penalty = 0;
    g_time_trial = time_trial_state{};
    g_results.count = 0;
    g_results.written = false;
    race_update_order_and_results();
}

// --- Order and results ---------------------------------------------------------------------

void race_sort_order(running_entry* e, int count) {
    if (!e || count < 2) return;
    for (int i = count / 2 - 1; i >= 0; i--) sift_down(e, i, count);
    for (int end = count - 1; end > 0; end--) {
        std::swap(e[0], e[end]);
        sift_down(e, 0, end);
    }
}

void race_rebuild_running_order() {
    race_state& r = g_race;
    int n = 0;
    for (int slot = 0; slot < max_riders; slot++) {
        const bike_state* b = g_sim.bikes[slot];
        if (!b) continue;
        int last = lap_last_passed(b);
        r.running_order[n++] = running_entry{slot, b->race.progress, last < 0 ? 0 : lap_passage(b, last)};
    }
    r.running_count = n;
    race_sort_order(r.running_order, n);
}

int race_leader() { return g_race.running_count > 0 ? g_race.running_order[0].slot : (int)no_slot; }

void race_update_order_and_results() {
    if (g_results.written) return;
    race_rebuild_running_order();
    decide_timed_laps();
    if (!race_complete()) return;
    complete_race();
}

void race_end_now() {
    if (g_results.written) return;
    race_rebuild_running_order();
    complete_race();
}

void race_build_results() {
    const race_state& r = g_race;
    int n = 0;
    for (int slot = 0; slot < max_riders; slot++) {
        if (!g_sim.bikes[slot]) continue;
        for (int k = 0; k < r.running_count; k++) {
            if (r.running_order[k].slot != slot) continue;
            running_entry e = r.running_order[k];
            race_apply_cutting_penalty(&e);
            g_results.order[n++] = e;
            break;
        }
    }
    race_sort_order(g_results.order, n);
    g_results.count = n;
}

bool race_finished(int slot) {
    bike_state* b = slot_bike(slot);
    if (!b) return false;
    if (b->race.finished) return true;
    const timing_gates& g = g_gates;
    const race_state& r = g_race;
    if (!g.timed || r.running_count == 0) return false;
    const bike_state* leader = slot_bike(r.running_order[0].slot);
    if (!leader) return false;
    long long finish = g_race_length.finish_lap;
    long long last_line = finish == 0 ? 0 : lap_line(finish);
    if (leader->race.progress <= last_line) return false;
    int leader_tick = lap_passage(leader, (int)last_line);
    if (leader_tick < 0) return false;
    // Finishing happens at lap lines only: a rider who has not yet reached
    // the end of his first lap (past checkpoint 0, say) has not finished.
    int f = g.first_count, n = g.normal_count, p = b->race.progress;
    if (p < f) return false;
    int own_tick = lap_passage(b, f + n * ((p - f) / n) - 1);
    if (own_tick < 0 || own_tick < leader_tick) return false;
    b->race.finished = true;
    return true;
}

int race_apply_cutting_penalty(running_entry* e) {
    const bike_state* b = slot_bike(e ? e->slot : -1);
    if (!b) return 0;
    long long penalty = 0;
    int previous = 0, missing = 0;
    for (int i = 0; i < b->race.progress; i++) {
        int t = lap_passage(b, i);
        if (t < 0) {
            missing++;
            continue;
        }
        if (missing >= 1) {
            long long expected = (long long)race_expected_stretch_ticks(i - missing - 1, i) + penalty_slack;
            long long own = (long long)t - previous;
            if (own < expected) penalty += expected - own;
        }
        previous = t;
        missing = 0;
    }
    // A penalty longer than the rider's best lap is served in whole laps first.
    int best = lap_best(b);
    if (best >= 2) {
        int v = lap_ticks(b, best);
        while (penalty > v && e->progress > g_gates.first_count) {
            e->progress -= g_gates.normal_count;
            penalty -= v;
        }
    }
    penalty = std::min<long long>(penalty, 1 << 30);
    e->last_passage += (int)penalty;
    return (int)penalty;
}

int race_expected_stretch_ticks(int first, int last) {
    const race_state& r = g_race;
    const timing_gates& g = g_gates;
    if (!g.timed || last < 0 || last < first) return race_no_contribution_ticks;
    int f = g.first_count, n = g.normal_count;
    long long sum = 0;
    int riders = 0;
    for (int k = 0; k < r.running_count; k++) {
        int slot = r.running_order[k].slot;
        const bike_state* b = slot_bike(slot);
        if (!b) continue;
        if (r.on_server && g_server_race.warmup && g_sim.control_kind[slot] == control_local) continue;
        if (first < f) {
            if (!clean_stretch(b, first, last)) continue;
            int ticks = lap_passage(b, last) - (first < 0 ? 0 : lap_passage(b, first));
            if (ticks < 0) continue;
            sum += ticks;
            riders++;
        } else {
            // The same stretch in every lap the rider completed.
            int span = last - first;
            long long own = 0;
            int times = 0;
            for (int j = f + (first - f) % n; j + span < b->race.progress; j += n) {
                if (!clean_stretch(b, j, j + span)) continue;
                own += lap_passage(b, j + span) - lap_passage(b, j);
                times++;
            }
            if (times == 0) continue;
            sum += own / times;
            riders++;
        }
    }
    return riders ? (int)(sum / riders) : race_no_contribution_ticks;
}

bool race_result_line(int k, char* text, int size) {
    if (size > 0) text[0] = 0;
    if (k < 0 || k >= g_results.count) return false;
    const running_entry& e = g_results.order[k];
    const bike_state* b = slot_bike(e.slot);
    if (!b) return false;
    int m, sec, ms, laps = lap_count(e.progress);
    split_time(e.last_passage > 0 ? e.last_passage - g_sim.gate_drop_tick : 0, &m, &sec, &ms);
    snprintf(text, (size_t)size, "%d. #%s %s %d lap%s %d:%02d.%03d%s", k + 1, b->plate_text,
             b->spec.name ? b->spec.name : "", laps, laps == 1 ? "" : "s", m, sec, ms,
             race_finished(e.slot) ? "" : " not finished");
    return true;
}

bool race_write_results(const char* path, long long date) {
    const race_state& r = g_race;
    const race_length& len = g_race_length;
    data_stream* s = data_open_replace(path);
    if (!s) {
        log_printf("Can't write the results to '%s'\n", path);
        return false;
    }
    data_printf(s, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", len.time_limit * tick_length, len.extra_laps,
                r.track_folder, (long)date);
    data_printf(s, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
                "Best Time");
    int m, sec, ms;
    for (int k = 0; k < g_results.count; k++) {
        const running_entry& e = g_results.order[k];
        const bike_state* b = slot_bike(e.slot);
        if (!b || !race_finished(e.slot)) continue;
        split_time(e.last_passage - g_sim.gate_drop_tick, &m, &sec, &ms);
        data_printf(s, "%4s | %12s | %4d | %3d:%02d.%03d | ", b->plate_text, b->spec.name ? b->spec.name : "",
                    lap_count(e.progress), m, sec, ms);
        int best = lap_best_result(b);
        split_time(lap_ticks(b, best), &m, &sec, &ms);
        data_printf(s, "%4d | %3d:%02d.%03d\r\n", best, m, sec, ms);
    }
    for (int k = 0; k < g_results.count; k++) {
        const running_entry& e = g_results.order[k];
        const bike_state* b = slot_bike(e.slot);
        if (!b || !race_finished(e.slot)) continue;
        int n = b->race.progress;
        data_printf(s, "\r\n%d\r\n", n);
        for (int i = 0; i < n; i++) {
            int t = lap_passage(b, i);
            if (t < 0)
                data_printf(s, "%8d", -1);
            else
                data_printf(s, "%8.3f", (t - g_sim.gate_drop_tick) * tick_length);
            data_puts(s, gates_is_lap_line(&g_gates, i) || i == n - 1 ? "\r\n" : " ");
        }
    }
    if (!data_close_replace(s)) {
        log_printf("Can't write the results to '%s'\n", path);
        return false;
    }
    return true;
}

bool race_penalty_text(const running_entry* e, char* text, int size) {
    if (size > 0) text[0] = 0;
    const bike_state* b = slot_bike(e ? e->slot : -1);
    if (!b || size <= 0) return false;
    int last = lap_last_passed(b);
    int real = last < 0 ? 0 : lap_passage(b, last);
    if (e->last_passage <= real) return false;
    int n = g_gates.normal_count > 0 ? g_gates.normal_count : 1;
    int lost = (b->race.progress - e->progress) / n;
    int at = snprintf(text, (size_t)size, "%3s penalized ", b->plate_text);
    if (lost > 0 && at >= 0 && at < size)
        at += snprintf(text + at, (size_t)(size - at), "%d %s ", lost, lost == 1 ? "lap" : "laps");
    if (at >= 0 && at < size)
        snprintf(text + at, (size_t)(size - at), "%.2f seconds for cutting track", (e->last_passage - real) * tick_length);
    return true;
}

// --- The start ------------------------------------------------------------------------------

void race_animate_start_gates() {
    const race_state& r = g_race;
    int drop = g_sim.gate_drop_tick + (r.on_server && g_server_race.warmup ? 127 : 0);
    if ((long long)g_sim.tick > (long long)drop + race_gate_fall_window) return;
    timing_gates& g = g_gates;
    for (int i = 0; i < g.spot_count; i++) {
        gate_spot& s = g.spots[i];
        if (g_sim.tick < drop) {
            s.gate_angle = 1;
            s.gate_speed = 0;
        }
        if (!(s.gate_angle > 0)) continue;
        if (drop < g_sim.tick) {
            if (s.gate_touched == g_sim.tick) {
                s.gate_speed = 0;  // a rider leans on the bar: it stops for this tick
                continue;
            }
            s.gate_speed += (float)(gate_gravity * tick_length);
            s.gate_angle = std::max(0.0f, s.gate_angle - (float)(s.gate_speed * tick_length));
            s.gate_speed = std::min(s.gate_speed, gate_top_speed);
        }
        pose_gate(s);
    }
}

void race_false_start(int slot) {
    bike_state* b = slot_bike(slot);
    if (!b) return;
    server_race& s = g_server_race;
    bike_controls& c = b->controls;
    if (s.false_start_penalty < 1 && g_sim.gate_drop_tick >= g_sim.tick) {
        c.dab = 1;
        if (b->bodies[bike_body_frame]) {
            const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
            double dx = p[0] - s.start_position[0], dy = p[1] - s.start_position[1], dz = p[2] - s.start_position[2];
            if (dx * dx + dy * dy + dz * dz >= false_start_reach * false_start_reach) {
                s.false_start_penalty = g_sim.gate_drop_tick + race_false_start_ticks - g_sim.tick;
                message_add("15 second false start penalty\n");
            }
        }
    }
    if (s.false_start_penalty >= 1) {
        s.false_start_penalty--;
        c.front_brake = 1;
        c.rear_brake = 1;
        c.back_up = 0;
        c.clutch = 0;  // engagement (bike.h): disengaged, so the held bike does not stall
        c.throttle = 0;
        c.dab = 1;
    }
}

// --- Ghosting on a server ---------------------------------------------------------------------

bool race_way_behind(int slot, int i) {
    const bike_state* b = slot_bike(slot);
    if (!b) return false;
    const race_state& r = g_race;
    int start = g_sim.gate_drop_tick;
    for (int j = i - 1; j >= i - 3 && j >= 0; j--) {
        int t = lap_passage(b, j);
        if (t >= 0) {
            start = t;
            break;
        }
    }
    int end = g_sim.tick;
    for (int j = i; j <= b->race.progress; j++) {
        int t = lap_passage(b, j);
        if (t >= 0) {
            end = t;
            break;
        }
    }
    const server_race& s = g_server_race;
    for (int k = 0; k < r.running_count; k++) {
        const running_entry& e = r.running_order[k];
        if (e.progress <= i) continue;
        const bike_state* o = slot_bike(e.slot);
        int r1 = lap_passage(o, i - 1), r2 = lap_passage(o, i);
        if (r1 < 0 || r2 < 0) continue;
        double allowed = (r2 - r1) * tick_length * s.ghost_factor + s.ghost_delay;
        return !(allowed + start * tick_length > end * tick_length);
    }
    return false;
}

bool race_racing_normally(int slot) {
    const bike_state* b = slot_bike(slot);
    if (!b || race_finished(slot) || b->race.progress < 1) return false;
    for (int i = std::max(1, b->race.progress - 3); i <= b->race.progress; i++)
        if (race_way_behind(slot, i)) return false;
    return true;
}

bool race_ghosted(int slot) {
    const race_state& r = g_race;
    if (!slot_bike(slot) || g_sim.control_kind[slot] != control_replayed) return false;
    if (data_stale(slot)) return true;
    return r.running_count > 1 && (g_sim.tick - g_sim.gate_drop_tick) * tick_length >= g_server_race.ghost_delay &&
           race_racing_normally(r.local_slot) && !race_racing_normally(slot);
}

// --- Time trial -----------------------------------------------------------------------------

void race_time_trial_remember() {
    for (int k = 0; k < 2; k++) g_time_trial.previous_lap[k] = lap_of(slot_bike(k));
}

void race_time_trial_tick() {
    time_trial_state& tt = g_time_trial;
    const timing_gates& g = g_gates;
    if (!g.timed) return;
    auto better = [&](int ticks) {
        if (ticks > 0 && (tt.best_lap_ticks == 0 || ticks < tt.best_lap_ticks)) tt.best_lap_ticks = ticks;
    };
    const bike_state* ghost = slot_bike(1);
    if (ghost && g_sim.control_kind[1] == control_replayed && lap_of(ghost) > tt.previous_lap[1])
        better(normal_lap_ticks(ghost));

    bike_state* player = slot_bike(0);
    if (!player || lap_of(player) <= tt.previous_lap[0]) return;
    tt.last_lap_ticks = normal_lap_ticks(player);
    better(tt.last_lap_ticks);
    // The lap becomes the ghost when there is none yet, or when the player
    // was ahead of the ghost as he completed it. The lap's recording is
    // closed either way (the ghosts go with the next lap's set-up).
    char fast[300];
    snprintf(fast, sizeof fast, "@%s/fastlap.dwdemo", g_race.track_folder);
    data_stream* old = g_race.track_folder[0] ? data_open(fast, "rb") : nullptr;
    bool none = !old;
    if (old) data_close(old);
    bool ahead_of_ghost = ghost && player->race.progress > ghost->race.progress;
    bool keep = g_race.track_folder[0] && (none || (ahead_of_ghost && tt.last_lap_ticks > 0));
    if (g_race_hooks.time_trial_lap_done) g_race_hooks.time_trial_lap_done(keep);
    lap_set_progress(player, std::max(0, g.first_count - 1));
    lap_update_passage(0);
    // The fastest lap's riders come back as ghosts from the lap line and a
    // new "lastlap.dwdemo" recording starts (the game's part).
    if (g_race_hooks.time_trial_next_lap) g_race_hooks.time_trial_next_lap();
    race_update_order_and_results();
}

void race_time_trial_restart() {
    if (g_race_hooks.time_trial_remove_ghosts) g_race_hooks.time_trial_remove_ghosts();
    bike_state* player = slot_bike(0);
    const timing_gates& g = g_gates;
    if (player && g.timed) {
        int c = std::max(0, g.first_count - 3);
        const checkpoint& k = g.checkpoints[gates_course_checkpoint(&g, c)];
        race_place_rider(0, k.point[0], k.point[2], std::atan2(-k.direction[0], -k.direction[2]));
        physics_joints_empty();
        lap_set_progress(player, c);
    }
    g_time_trial.last_lap_ticks = 0;
    race_update_order_and_results();
}

bool race_place_rider(int slot, double x, double z, double heading) {
    bike_state* b = slot_bike(slot);
    terrain* t = &g_terrain;
    if (!b || !t->heights || !b->bodies[bike_body_frame] || !std::isfinite(x) || !std::isfinite(z) ||
        !std::isfinite(heading))
        return false;
    // The height of the grid cell holding the point, clamped to the grid.
    auto cell = [t](double v) { return (int)clamp(std::floor(v * t->inv_spacing), -1, t->size); };
    double height = terrain_sample(t, cell(x), cell(z));
    // At rest, turned to the heading, the chassis at the point; then up out
    // of the ground and the track's solid objects.
    bike_reset(b);
    const double up[3] = {0, 1, 0}, origin[3] = {0, 0, 0};
    bike_place(b, up, heading, origin);
    const dReal* chassis = dBodyGetPosition(b->bodies[bike_body_frame]);
    const double to[3] = {x - chassis[0], height - chassis[1], z - chassis[2]};
    bike_translate(b, to);
    // The starting-gate bars come before the track's own objects and are not
    // counted: a rider on the grid stands behind them.
    auto touches_object = [b] { return g_scenery.statue_count > 0 && objects_touch_bike(b, g_scenery.first_file_statue); };
    const double raise[3] = {0, seat_step, 0};
    for (int round = 0; round < seat_rounds && (contact_bike_touches_ground(b, t) || touches_object()); round++)
        bike_translate(b, raise);
    // Then down again until the tyres just touch the ground (or the bike
    // rests on an object): a bike that starts in the air in its exact rest
    // pose has its swing arm resting exactly on its stop with nothing moving,
    // a case the rigid-body library's solver cannot resolve while the rider
    // springs push (it logs "LCP internal error" and drops the constraint
    // forces until the bike lands).
    const double lower[3] = {0, -settle_step, 0}, back[3] = {0, settle_step, 0};
    for (int round = 0; round < settle_rounds && !contact_bike_touches_ground(b, t); round++) {
        bike_translate(b, lower);
        if (touches_object()) {
            bike_translate(b, back);
            break;
        }
    }
    for (bike_wheel& w : b->wheels) w.depth = 0;
    return true;
}
