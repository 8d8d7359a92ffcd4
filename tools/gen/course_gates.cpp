// Timing gates derived from a course.
#include "gen/course_gates.h"

#include <cmath>

#include "race/gates.h"

namespace {

constexpr float saving_step = 2.0f;  // ft between the points compared along a stretch

// The most a straight line saves over the course between two points of the
// stretch from s0, len ft long.
float greatest_saving(const course* c, float s0, float len) {
    int n = (int)std::ceil(len / saving_step) + 1;
    float most = 0;
    for (int i = 0; i < n; i++) {
        float si = std::fmin(i * saving_step, len);
        course_sample p = course_at(c, s0 + si);
        for (int j = i + 1; j < n; j++) {
            float sj = std::fmin(j * saving_step, len);
            course_sample q = course_at(c, s0 + sj);
            most = std::fmax(most, (sj - si) - std::hypot(q.x - p.x, q.z - p.z));
        }
    }
    return most;
}

// How far from its point a checkpoint at s counts.
float reach(const course* c, float s) { return course_at(c, s).width * 0.5f + gen_checkpoint_reach; }

}  // namespace

void gen_course_gates(const course* c, timing_gates* g) {
    gates_clear(g);
    int spots = c->def->gate_spots < max_gate_spots ? c->def->gate_spots : max_gate_spots;
    for (int i = 0; i < spots; i++) {
        gate_spot& p = g->spots[g->spot_count++];
        course_gate_spot(c, i, &p.position[0], &p.position[1], &p.position[2], &p.heading);
        // The file's height of a spot is its gate bar's height above the
        // ground: the bar stands on the pad.
        p.position[1] = 0;
        p.model = "@startgate.jm";
        p.texture = "@startgate.ppm";
        p.shape = "@startgate.shp";
        p.gate_object = -1;
        p.gate_angle = 1;
    }

    // Distances of the checkpoints past the lap line: evenly spaced, then
    // every stretch that bends back too far split in two until none does.
    float at[max_checkpoints];
    int count = (int)std::lround(c->length / gen_checkpoint_pitch);
    if (count < 3) count = 3;
    if (count > max_checkpoints) count = max_checkpoints;
    for (int k = 0; k < count; k++) at[k] = k * c->length / count;
    float line = course_gate_s(c) + gen_lap_line_after;
    for (int j = 0; j < count && count < max_checkpoints;) {
        float end = j + 1 < count ? at[j + 1] : c->length;
        // A rider is credited anywhere within a checkpoint's reach, so the
        // stretch tested runs that far beyond both of its checkpoints.
        float before = reach(c, line + at[j]), after = reach(c, line + end);
        if (greatest_saving(c, line + at[j] - before, end - at[j] + before + after) <= gen_cut_saving) {
            j++;
            continue;
        }
        for (int k = count; k > j + 1; k--) at[k] = at[k - 1];
        at[j + 1] = (at[j] + end) / 2;
        count++;
    }

    for (int k = 0; k < count; k++) {
        float s = course_wrap(c, line + at[k]);
        course_sample p = course_at(c, s);
        checkpoint& cp = g->checkpoints[g->checkpoint_count++];
        cp.point[0] = p.x;
        cp.point[1] = course_surface_height(c, s, 0);
        cp.point[2] = p.z;
        cp.direction[0] = p.tx;
        cp.direction[1] = 0;
        cp.direction[2] = p.tz;
        cp.radius = reach(c, s);
    }
    // Checkpoint 0 is the lap line: every lap runs 1, 2, ... and ends on it.
    for (int k = 0; k < count; k++) g->first_lap[k] = g->normal_lap[k] = (k + 1) % count;
    g->first_count = g->normal_count = count;
    g->first_segments = g->normal_segments = count;
    g->timed = true;
}
