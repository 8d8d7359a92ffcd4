// Checkpoint passages and the laps read from them.
#include "race/laps.h"

#include <algorithm>

#include "race/gates.h"
#include "race/rules.h"
#include "sim/bike.h"
#include "sim/state.h"

namespace {

constexpr int max_laps_told = 1000;

// The offsets from progress tried each tick, in this order. The checkpoint
// just passed (-1) is never taken again; two behind are, when a passage near
// them is missing, so that a rider who missed one can go back for it; two
// ahead are, so that a rider who misses one is not stuck behind it.
const int offsets[] = {-3, -2, 0, 1, 2};

bool past_checkpoint(const checkpoint& k, float x, float z) {
    float dx = x - k.point[0], dz = z - k.point[2];
    return dx * dx + dz * dz <= k.radius * k.radius && dx * k.direction[0] + dz * k.direction[2] >= 0;
}

// Records tick as the passage of index i, growing the array by doubling,
// new entries -1.
void record_passage(bike_state* b, int i, int tick) {
    dw_vector<int>& p = b->race.passages;
    if ((size_t)i >= p.size()) {
        if ((size_t)i >= p.capacity()) {
            size_t capacity = p.capacity() ? p.capacity() * 2 : 64;
            while (capacity <= (size_t)i) capacity *= 2;
            p.reserve(capacity);
        }
        p.resize((size_t)i + 1, -1);
    }
    p[(size_t)i] = tick;
}

// The finish, tested when the rider's new progress ends a lap: on its last
// lap, or at the first lap line it passes once the leader is past the last
// lap line of the race.
void test_finish(bike_state* b) {
    const timing_gates& g = g_gates;
    int progress = b->race.progress;
    int f = g.first_count, n = g.normal_count;
    if (b->race.finished || progress - f < 0 || (progress - f) % n != 0) return;
    long long laps = g_race_length.finish_lap;
    long long last_line = laps == 0 ? 0 : f + (long long)n * (laps - 1) - 1;
    const race_state& r = g_race;
    bool leader_done = r.running_count > 0 && r.running_order[0].progress > last_line;
    if (leader_done || lap_of(b) >= laps) {
        b->race.finished = true;
        if (g_sim.control_kind[b->slot] == control_robot && g_race_hooks.robot_finished) g_race_hooks.robot_finished(b->slot);
    }
}

}  // namespace

void lap_update_passage(int slot) {
    if (slot < 0 || slot >= max_riders) return;
    bike_state* b = g_sim.bikes[slot];
    if (!b || !b->bodies[bike_body_frame]) return;
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    lap_update_passage_at(slot, (float)p[0], (float)p[2]);
}

void lap_update_passage_at(int slot, float x, float z) {
    if (slot < 0 || slot >= max_riders) return;
    bike_state* b = g_sim.bikes[slot];
    const timing_gates& g = g_gates;
    if (!b || !g.timed || b->race.finished) return;

    if (g_race_hooks.learning_sample) g_race_hooks.learning_sample(slot);
    if (g_race_hooks.learning_crash) g_race_hooks.learning_crash(slot);  // the crash mark 1 becomes 2

    bool gap = false;
    for (int k : offsets) {
        int i = b->race.progress + k;
        if (i < 0) continue;
        bool recorded = lap_passage(b, i) >= 0;
        if (!recorded) gap = true;
        const checkpoint& c = g.checkpoints[gates_course_checkpoint(&g, i)];
        if (!past_checkpoint(c, x, z)) {
            // Nothing beyond a lap line the rider has not passed counts.
            if (gates_is_lap_line(&g, i) && !recorded) return;
            continue;
        }
        // A checkpoint behind the rider is only taken again to fill a gap.
        if (k < 0 && !gap) continue;

        record_passage(b, i, g_sim.tick);
        // The line library judges the segment just ridden (a jump, k != 0,
        // discards the segment in progress instead).
        if (gates_course_entry(&g, i) < lap_entry_no_segment && g_race_hooks.learning_segment_end)
            g_race_hooks.learning_segment_end(slot, i, k == 0);
        b->race.progress = i + 1;
        test_finish(b);
        race_update_order_and_results();
        b->crash_mark = 0;
        return;
    }
}

bool lap_take_passage(int slot, int i, int tick) {
    if (slot < 0 || slot >= max_riders || i < 0 || i >= lap_sequence_bound() || tick < 0) return false;
    bike_state* b = g_sim.bikes[slot];
    if (!b || b->race.finished) return false;
    record_passage(b, i, tick);
    if (i + 1 > b->race.progress) {
        b->race.progress = i + 1;
        test_finish(b);
    }
    race_update_order_and_results();
    return true;
}

int lap_sequence_bound() {
    const timing_gates& g = g_gates;
    if (!g.timed) return 0;
    const race_length& len = g_race_length;
    long long laps = len.finish_lap;
    if (laps >= race_undecided_lap || laps <= 0) {
        laps = (long long)len.extra_laps + 1 + len.time_limit / (5 * ticks_per_second);
    }
    laps = std::min(std::max(laps, 1LL), (long long)max_laps_told);
    return (int)(g.first_count + g.normal_count * (laps - 1));
}

int lap_count(int progress) {
    const timing_gates& g = g_gates;
    if (!g.timed || progress < g.first_count) return 0;
    return (progress - g.first_count) / g.normal_count + 1;
}

int lap_of(const bike_state* b) { return b ? lap_count(b->race.progress) : 0; }

int lap_position(const bike_state* b) {
    const timing_gates& g = g_gates;
    if (!b || !g.timed) return 0;
    int progress = b->race.progress;
    if (progress < g.first_count) return progress;
    return (progress - g.first_count) % g.normal_count + 1;
}

int lap_passage(const bike_state* b, int i) {
    if (!b || i < 0 || (size_t)i >= b->race.passages.size()) return -1;
    int t = b->race.passages[(size_t)i];
    return t < 0 ? -1 : t;
}

int lap_last_passed(const bike_state* b) {
    if (!b) return -1;
    for (int i = b->race.progress - 1; i >= 0; i--)
        if (lap_passage(b, i) >= 0) return i;
    return -1;
}

int lap_ticks(const bike_state* b, int a) {
    const timing_gates& g = g_gates;
    int laps = lap_of(b);
    if (a < 0) a = laps;
    if (a == 0 || a > laps) return 0;
    int f = g.first_count, n = g.normal_count;
    int start = a == 1 ? g_sim.gate_drop_tick : lap_passage(b, f - 1 + n * (a - 2));
    int end = lap_passage(b, f - 1 + n * (a - 1));
    if (start < 0 || end <= start) return 0;
    return end - start;
}

double lap_time(const bike_state* b, int a) { return lap_ticks(b, a) * tick_length; }

int lap_best(const bike_state* b) {
    int laps = lap_of(b);
    int best = 0, best_ticks = 0;
    for (int a = 2; a <= laps; a++) {
        int t = lap_ticks(b, a);
        if (t != 0 && (best == 0 || t < best_ticks)) {
            best = a;
            best_ticks = t;
        }
    }
    return best;
}

int lap_best_result(const bike_state* b) {
    int best = lap_best(b);
    if (best == 0 && lap_of(b) >= 1 && lap_ticks(b, 1) > 0) best = 1;
    return best;
}

bool lap_realign_target(const bike_state* b, double target[3]) {
    if (!b) return false;
    int k = gates_course_checkpoint(&g_gates, b->race.progress);
    if (k < 0 || k >= g_gates.checkpoint_count) return false;
    const float* p = g_gates.checkpoints[k].point;
    for (int c = 0; c < 3; c++) target[c] = p[c];
    return true;
}

void lap_set_progress(bike_state* b, int p) {
    if (!b) return;
    if (p < 0) p = 0;
    if (p < b->race.progress) b->race.finished = false;
    if (b->race.passages.size() > (size_t)p) b->race.passages.resize((size_t)p);
    b->race.progress = p;
    if (g_race_hooks.learning_clear) g_race_hooks.learning_clear(b->slot);
}
