// Packing and mixing rider states.
#include "replay/packed.h"

#include <cmath>
#include <cstring>

#include "base/maths.h"
#include "base/units.h"
#include "sim/rider.h"

// Until packed_set_range runs, x and z pack over 0..1 and y over 0..1 (low 0, span 1).
packed_range g_packed_range = {1, 0, 1};

namespace {

constexpr double offset_reach = 16;  // ft, rider offset from the chassis
constexpr double most_rpm = 32768;

// One field of the record: its byte offset, width in bits.
struct field {
    int at, bits;
};
// The format-5 layout; quaternions as four 16-bit fields from their first.
constexpr field pos_x = {0, 24}, pos_y = {3, 24}, pos_z = {6, 24};
// Each quaternion takes four 16-bit fields: the chassis's fill bytes 9..16, just before steering
// at 17, and the rider's fill 26..33, just before front_axle at 34.
constexpr int frame_quat = 9, rider_quat = 26;
constexpr field steering = {17, 8}, swingarm = {18, 8}, fork = {19, 8};
constexpr field off_x = {20, 16}, off_y = {22, 16}, off_z = {24, 16};
constexpr field front_axle = {34, 8}, rear_axle = {35, 8};
constexpr int status_at = 36;
// The rpm field covers bytes 37 and 38, so the record ends at packed_size (39).
constexpr field rpm = {37, 16};
// Format 4 differs from byte 20 on.
constexpr field slide_v4 = {20, 8}, front_v4 = {21, 8}, rear_v4 = {22, 8};
constexpr int status_v4 = 23;
constexpr field rpm_v4 = {24, 16};

// The largest value a field of `bits` holds, e.g. 255 for 8 bits and 16777215 for 24.
double top(int bits) { return (double)((1u << bits) - 1); }

// Reads bits/8 bytes, least significant first, so a width must be a whole number of bytes.
uint32_t get(const uint8_t* r, field f) {
    uint32_t v = 0;
    for (int k = 0; k < f.bits / 8; k++) v |= (uint32_t)r[f.at + k] << (8 * k);
    return v;
}
void put(uint8_t* r, field f, uint32_t v) {
    for (int k = 0; k < f.bits / 8; k++) r[f.at + k] = (uint8_t)(v >> (8 * k));
}

// 0..1 of a field.
double unit_of(const uint8_t* r, field f) { return get(r, f) / top(f.bits); }
// Non-finite input packs as 0, and the floor means 0.5 in an 8-bit field stores 127, not 128.
void put_unit(uint8_t* r, field f, double u) {
    u = std::isfinite(u) ? clamp(u, 0, 1) : 0;
    put(r, f, (uint32_t)std::floor(u * top(f.bits)));
}
// A value over lo..hi; not finite: lo.
void put_scaled(uint8_t* r, field f, double v, double lo, double hi) {
    // A range with hi <= lo (e.g. a spec with zero travel) packs 0. Example: steering angle 0 over
    // -pi/4..pi/4 gives u = 0.5, stored as 127, and reads back as -pi/4 + (pi/2)(127/255), a
    // little below 0.
    put_unit(r, f, std::isfinite(v) && hi > lo ? (v - lo) / (hi - lo) : 0);
}
double scaled(const uint8_t* r, field f, double lo, double hi) { return lo + (hi - lo) * unit_of(r, f); }

field quat_part(int first, int k) { return field{first + 2 * k, 16}; }

// The low three bits hold gear 0..6, so a low nibble of 7 marks a crashed or downed rider. Its
// high nibble is then the crash timer scaled to 0..15 (timer 128 gives 15, timer 1 gives 0).
// Otherwise bit 3 is set while dabbing and the high nibble is throttle times 15 (0.5 gives 7).
int status_of(const bike_state* b) {
    if (b->crash_timer > 0 || rider_down(b)) {
        int code = b->crash_timer > 0 ? (b->crash_timer - 1) * 15 / 127 : 0;
        return 7 | clamp_int(code, 0, 15) << 4;
    }
    int gear = clamp_int(b->controls.gear, 0, 6);
    int throttle = std::isfinite(b->controls.throttle) ? clamp_int((int)(b->controls.throttle * 15), 0, 15) : 0;
    return gear | (b->controls.dab_progress > 0 ? 8 : 0) | throttle << 4;
}

}  // namespace

// Example: ground from 10 to 50 ft gives low = 10 - 16 = -6 and span = 50 + 128 + 6 = 184 ft. A
// maximum below the minimum is raised to it.
void packed_set_range(double world_size, double min_height, double max_height) {
    packed_range& r = g_packed_range;
    r.world_size = std::isfinite(world_size) && world_size > 0 ? world_size : 1;
    double low = std::isfinite(min_height) ? min_height : 0;
    double high = std::isfinite(max_height) && max_height >= low ? max_height : low;
    r.low = low - packed_room_below;
    double span = high + packed_room_above - r.low;
    r.span = span >= 1 ? span : 1;
}

void packed_from_bike(const bike_state* b, uint8_t out[packed_size]) {
    // Zeroing first leaves any byte no field covers at 0.
    memset(out, 0, packed_size);
    const packed_range& range = g_packed_range;
    const bike_spec& s = b->spec;
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    const dReal* q = dBodyGetQuaternion(b->bodies[bike_body_frame]);
    put_scaled(out, pos_x, p[0], 0, range.world_size);
    put_scaled(out, pos_y, p[1], range.low, range.low + range.span);
    put_scaled(out, pos_z, p[2], 0, range.world_size);
    for (int k = 0; k < 4; k++) put_scaled(out, quat_part(frame_quat, k), q[k], -1, 1);
    put_scaled(out, steering, dJointGetHingeAngle(b->joints[bike_joint_steering]), -pi / 4, pi / 4);
    // The swing arm and fork pack over -travel..0; a positive reading clamps to 0.
    put_scaled(out, swingarm, dJointGetHingeAngle(b->joints[bike_joint_swingarm]), -(double)s.linkage.swingarm_travel, 0);
    put_scaled(out, fork, dJointGetSliderPosition(b->joints[bike_joint_fork]), -(double)s.fork_travel, 0);
    const dReal* rp = dBodyGetPosition(b->bodies[bike_body_rider]);
    const dReal* rq = dBodyGetQuaternion(b->bodies[bike_body_rider]);
    put_scaled(out, off_x, rp[0] - p[0], -offset_reach, offset_reach);
    put_scaled(out, off_y, rp[1] - p[1], -offset_reach, offset_reach);
    put_scaled(out, off_z, rp[2] - p[2], -offset_reach, offset_reach);
    for (int k = 0; k < 4; k++) put_scaled(out, quat_part(rider_quat, k), rq[k], -1, 1);
    put_scaled(out, front_axle, wrap_angle(dJointGetHingeAngle(b->joints[bike_joint_front_axle])), -pi, pi);
    put_scaled(out, rear_axle, wrap_angle(dJointGetHingeAngle(b->joints[bike_joint_rear_axle])), -pi, pi);
    out[status_at] = (uint8_t)status_of(b);
    // Engine speed is converted to rpm by *60/(2 pi), so 1000 gives about 9549 rpm; above 32768
    // rpm clamps to the top.
    put_scaled(out, rpm, b->drivetrain.engine_speed * 60 / (2 * pi), 0, most_rpm);
}

void packed_decode(const uint8_t* r, int format, const bike_spec* s, bike_packed_fields* out) {
    *out = bike_packed_fields{};
    const packed_range& range = g_packed_range;
    out->frame_position[0] = scaled(r, pos_x, 0, range.world_size);
    out->frame_position[1] = scaled(r, pos_y, range.low, range.low + range.span);
    out->frame_position[2] = scaled(r, pos_z, 0, range.world_size);
    for (int k = 0; k < 4; k++) out->frame_orientation[k] = scaled(r, quat_part(frame_quat, k), -1, 1);
    out->steering_angle = scaled(r, steering, -pi / 4, pi / 4);
    out->swingarm_angle = scaled(r, swingarm, -(double)s->linkage.swingarm_travel, 0);
    out->fork_position = scaled(r, fork, -(double)s->fork_travel, 0);
    if (format == 4) {
        out->rider_slide = scaled(r, slide_v4, s->rider_slide.least, s->rider_slide.most);
        out->front_axle_angle = scaled(r, front_v4, -pi, pi);
        out->rear_axle_angle = scaled(r, rear_v4, -pi, pi);
        out->status = r[status_v4];
        out->engine_rpm = scaled(r, rpm_v4, 0, most_rpm);
        return;
    }
    out->rider_offset[0] = scaled(r, off_x, -offset_reach, offset_reach);
    out->rider_offset[1] = scaled(r, off_y, -offset_reach, offset_reach);
    out->rider_offset[2] = scaled(r, off_z, -offset_reach, offset_reach);
    for (int k = 0; k < 4; k++) out->rider_orientation[k] = scaled(r, quat_part(rider_quat, k), -1, 1);
    out->front_axle_angle = scaled(r, front_axle, -pi, pi);
    out->rear_axle_angle = scaled(r, rear_axle, -pi, pi);
    out->status = r[status_at];
    out->engine_rpm = scaled(r, rpm, 0, most_rpm);
}

void packed_mix(const uint8_t a[packed_size], const uint8_t b[packed_size], double f, uint8_t out[packed_size]) {
    uint8_t mixed[packed_size];
    memcpy(mixed, a, packed_size);
    // The copy into `mixed` happens before this test, but the early return writes `a` straight to
    // `out`; a non-finite f is treated like 0.
    if (f == 0 || !std::isfinite(f)) {
        memcpy(out, a, packed_size);
        return;
    }
    // Fields are mixed as fractions of their ranges, which for a linear scale equals mixing the
    // values. put_unit clamps, so an extrapolated f past 1 stops at the range's end.
    auto mix = [&](field x) {
        double u = unit_of(a, x);
        put_unit(mixed, x, u + f * (unit_of(b, x) - u));
    };
    const field plain[] = {pos_x, pos_y, pos_z, steering, swingarm, fork, off_x, off_y, off_z, front_axle, rear_axle, rpm};
    for (field x : plain) mix(x);
    for (int first : {frame_quat, rider_quat}) {
        double qa[4], qb[4], dot = 0;
        for (int k = 0; k < 4; k++) {
            qa[k] = scaled(a, quat_part(first, k), -1, 1);
            qb[k] = scaled(b, quat_part(first, k), -1, 1);
            dot += qa[k] * qb[k];
        }
        // q and -q are the same turn: mix on the same side.
        double side = dot < 0 ? -1 : 1;
        double m[4], n2 = 0;
        for (int k = 0; k < 4; k++) {
            // With side -1, b's quaternion is negated before mixing, so a turn and its negation do
            // not cancel to near zero halfway.
            m[k] = qa[k] + f * (side * qb[k] - qa[k]);
            n2 += m[k] * m[k];
        }
        // Written as !(n2 > 1e-6) so a NaN sum also takes this branch.
        if (!(n2 > 1e-6)) {
            // Nothing left to normalise: the nearer record's.
            const double* near = f < 0.5 ? qa : qb;
            for (int k = 0; k < 4; k++) m[k] = near[k];
            n2 = 1;
        }
        // After normalising, each component lies within -1..1 and so fits its field's range.
        double scale = 1 / std::sqrt(n2);
        for (int k = 0; k < 4; k++) put_scaled(mixed, quat_part(first, k), m[k] * scale, -1, 1);
    }
    // The status byte holds discrete gear, dab and crash codes, which have no sensible in-between,
    // so `a`'s is kept.
    mixed[status_at] = a[status_at];
    memcpy(out, mixed, packed_size);
}
