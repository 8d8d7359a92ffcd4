// Ground deformation: sampling the wheels' pushes and digging the ruts.
#include "sim/ground.h"

#include <ode/ode.h>

#include <cmath>

#include "base/maths.h"
#include "sim/bike.h"
#include "track/terrain.h"
#include "track/tile.h"

namespace {

// Pushes below this (squared, lbf^2) are not worth a sample.
constexpr double min_push_squared = 1.0 / 1024;

// (v - lo) / (hi - lo) clamped to 0..1; a step at hi when the ends are equal.
double ramp(double v, double lo, double hi) {
    // Example: with lo 2 and hi 6, v = 4 gives 0.5. With equal ends the result jumps from 0 to 1
    // at hi.
    if (hi == lo) return v >= hi ? 1 : 0;
    return clamp((v - lo) / (hi - lo), 0, 1);
}

// Ring positions wrap to 0 after the last slot.
int next(int position) { return (position + 1) % bike_deform_ring_size; }

bool valid_position(int p) { return p >= 0 && p < bike_deform_ring_size; }

}  // namespace

// 0 at or below erode_off_speed, rising to 1 at erode_on_speed.
double deform_speed_ramp(const tile_erosion* e, double speed) {
    return ramp(speed, e->erode_off_speed, e->erode_on_speed);
}

// Displacement grows linearly with push from erode_lower to erode_upper, up to erode_displacement.
double deform_displacement(const tile_erosion* e, double push) {
    return ramp(push, e->erode_lower, e->erode_upper) * e->erode_displacement;
}

int deform_pending(const bike_state* b) {
    if (!valid_position(b->deform_read) || !valid_position(b->deform_write)) return 0;
    // Adding the ring size before the modulo keeps the count positive once the write position has
    // wrapped behind the read position.
    return (b->deform_write - b->deform_read + bike_deform_ring_size) % bike_deform_ring_size;
}

// Each touching wheel's horizontal contact force, scaled by its speed ramp, is written at the
// write slot. The slot is kept only if the push exceeds both erode_lower and the floor; otherwise
// the next write overwrites it.
void deform_record(bike_state* b, const terrain* t) {
    if (!t->heights) return;
    if (!valid_position(b->deform_read) || !valid_position(b->deform_write)) b->deform_read = b->deform_write = 0;
    for (const bike_wheel& w : b->wheels) {
        if (!(w.depth > 0) || !w.body) continue;
        // One slot always stays empty, so that read equal to write means empty rather than full.
        if (next(b->deform_write) == b->deform_read) return;  // full: the sample is dropped
        float x = (float)w.contact_point[0], z = (float)w.contact_point[2];
        if (!std::isfinite(x) || !std::isfinite(z)) continue;
        const tile_erosion& e = terrain_tile(t, x, z)->erosion;
        const dReal* v = dBodyGetLinearVel(w.body);
        double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        double g = deform_speed_ramp(&e, speed);
        double fx = g * w.contact_feedback.f1[0], fz = g * w.contact_feedback.f1[2];
        double push2 = fx * fx + fz * fz;
        if (!std::isfinite(push2)) continue;
        bike_deform_sample& s = b->deform_ring[b->deform_write];
        s = bike_deform_sample{x, z, (float)fx, (float)fz};
        double lower = e.erode_lower;
        if (push2 > lower * lower && push2 > min_push_squared) b->deform_write = next(b->deform_write);
    }
}

// Samples are used in order, at most deform_samples_per_tick each tick. A sample waits until the
// frame is more than deform_wait_distance away from it, and the samples behind it wait too.
int deform_apply(bike_state* b, terrain* t, double erosion) {
    if (!t->heights) return 0;
    if (!valid_position(b->deform_read) || !valid_position(b->deform_write)) b->deform_read = b->deform_write = 0;
    const dReal* frame = dBodyGetPosition(b->bodies[bike_body_frame]);
    int taken = 0;
    while (taken < deform_samples_per_tick && b->deform_read != b->deform_write) {
        const bike_deform_sample& s = b->deform_ring[b->deform_read];
        double dx = frame[0] - s.x, dz = frame[2] - s.z;
        // A frame position that is not finite never counts as having moved on.
        if (!(dx * dx + dz * dz > deform_wait_distance * deform_wait_distance)) break;
        b->deform_read = next(b->deform_read);
        taken++;

        const tile_erosion& e = terrain_tile(t, s.x, s.z)->erosion;
        double push = std::sqrt((double)s.force_x * s.force_x + (double)s.force_z * s.force_z);
        if (!(push > 0) || !std::isfinite(push)) continue;
        double d = deform_displacement(&e, push);
        // The dirt goes where the wheel pushed it: against the ground's force
        // on the wheel.
        double px = s.x - d * s.force_x / push, pz = s.z - d * s.force_z / push;
        double rise = (double)terrain_height(t, (float)px, (float)pz) - terrain_height(t, s.x, s.z);
        // Dirt is not pushed uphill steeper than erode_max_slope; a non-finite rise also skips the
        // sample.
        if (!(rise <= d * e.erode_max_slope)) continue;
        double amount = erosion / 2048 * e.erode_depth;
        if (!std::isfinite(amount) || amount == 0) continue;
        // The same amount is dug at the sample and heaped at the pushed point.
        terrain_deform(t, s.x, s.z, e.erode_radius, (float)-amount);
        terrain_deform(t, (float)px, (float)pz, e.erode_radius, (float)amount);
    }
    return taken;
}

// Nothing is recorded or dug unless erosion is positive.
void deform_step(bike_state* b, terrain* t, double erosion) {
    if (!(erosion > 0)) return;
    deform_record(b, t);
    deform_apply(b, t, erosion);
}
