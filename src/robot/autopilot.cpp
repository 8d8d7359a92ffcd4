// The autopilot's pursuit, speed choice and backing out when stuck.
#include "robot/autopilot.h"

#include <algorithm>
#include <cmath>

#include "base/maths.h"
#include "base/units.h"
#include "race/gates.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "track/terrain.h"

namespace {

// The driver's tuning. Speeds in ft/s, distances in ft.
constexpr double lookahead_base = 16;        // pursuit distance at a standstill
constexpr double lookahead_per_speed = 0.5;  // and per ft/s
constexpr double lookahead_most = 40;
constexpr double steer_gain = 1.2;           // steer per radian off the pursuit point
constexpr double steer_damping = 0.25;       // steer per rad/s of yaw rate
constexpr double top_speed = 55;             // on a straight (37 mph)
constexpr double turn_speed = 26;            // through a right-angle turn
constexpr double jump_speed = 48;            // at a jump face: clears a double or a step-up
constexpr double steep_rise = 0.3;           // rise over run of a jump face
constexpr double turn_window = 90;           // ft ahead in which turns slow the rider
constexpr double rise_window = 40;           // ft ahead in which jump faces are looked for
constexpr double throttle_gain = 0.08;       // throttle per ft/s below the speed wanted
constexpr double brake_margin = 6;           // ft/s above the speed wanted before braking
constexpr double stuck_speed = 3;            // below this the rider counts as stuck...
constexpr int stuck_ticks = 2 * ticks_per_second;    // ...after this long
constexpr int backing_ticks = 3 * ticks_per_second;  // then backs up this long
constexpr double backing_steer = 0.5;        // steer while backing up
constexpr int most_tries = 4;                // backing up at most this many times as long
constexpr int recovered_ticks = 4 * ticks_per_second;  // going this long after backing up: recovered
constexpr double recovery_throttle = 0.6;    // most throttle while getting going again
constexpr int lanes = 5;                     // lanes across the track, by slot
constexpr double lane_width = 3;             // ft between lanes
constexpr int path_points = 6;

struct driver_state {
    double start_x, start_z;  // where the rider stood on the grid
    double pace;              // the rider's speeds against the tuning's
    double race_pace;         // and the whole field's
    int stuck_ticks;          // hardly moving this long
    int backing_until;        // backing up until this tick
    float backing_steer;      // the steer while backing up
    int tries;                // times backed up without getting going since
};

driver_state s_drivers[max_riders];

// The checkpoint chain ahead of a rider: where it came from (the previous
// checkpoint, or its grid spot before the first), then the checkpoints of the
// next course positions.
void path_of(int slot, const bike_state* b, double xs[path_points], double zs[path_points]) {
    const timing_gates& g = g_gates;
    int p = b->race.progress;
    if (p == 0) {
        xs[0] = s_drivers[slot].start_x;
        zs[0] = s_drivers[slot].start_z;
    } else {
        const checkpoint& c = g.checkpoints[gates_course_checkpoint(&g, p - 1)];
        xs[0] = c.point[0];
        zs[0] = c.point[2];
    }
    for (int k = 1; k < path_points; k++) {
        const checkpoint& c = g.checkpoints[gates_course_checkpoint(&g, p + k - 1)];
        xs[k] = c.point[0];
        zs[k] = c.point[2];
    }
}

// The point `distance` along the chain from the rider's nearest point on
// its first legs (a rider who went past a checkpoint wide of it carries on
// to the next rather than turning back).
void pursuit_point(const double* xs, const double* zs, double x, double z, double distance, double* tx,
                   double* tz) {
    double px = xs[0], pz = zs[0], nearest = 1e300;
    int leg = 1;  // walking towards point `leg`
    for (int k = 1; k <= 2; k++) {
        double ax = xs[k - 1], az = zs[k - 1], lx = xs[k] - ax, lz = zs[k] - az, length2 = lx * lx + lz * lz;
        double t = length2 > 0 ? std::clamp(((x - ax) * lx + (z - az) * lz) / length2, 0.0, 1.0) : 1.0;
        double qx = ax + t * lx, qz = az + t * lz, d = (qx - x) * (qx - x) + (qz - z) * (qz - z);
        if (d < nearest) {
            nearest = d;
            px = qx;
            pz = qz;
            leg = k;
        }
    }
    for (;;) {
        double dx = xs[leg] - px, dz = zs[leg] - pz, d = std::sqrt(dx * dx + dz * dz);
        if (d >= distance || leg == path_points - 1) {
            double f = d > 0 ? std::min(1.0, distance / d) : 0;
            *tx = px + f * dx;
            *tz = pz + f * dz;
            return;
        }
        distance -= d;
        px = xs[leg];
        pz = zs[leg];
        leg++;
    }
}

// The sharpest change of direction along the chain within `window` ft of
// the next checkpoint, as an angle.
double sharpest_turn(const double* xs, const double* zs, double x, double z, double window) {
    double most = 0;
    double reach = std::sqrt((xs[1] - x) * (xs[1] - x) + (zs[1] - z) * (zs[1] - z));
    double heading_in = std::atan2(-(xs[1] - x), -(zs[1] - z));
    for (int k = 1; k + 1 < path_points && reach < window; k++) {
        double dx = xs[k + 1] - xs[k], dz = zs[k + 1] - zs[k];
        double h = std::atan2(-dx, -dz);
        most = std::max(most, std::fabs(wrap_angle(h - heading_in)));
        heading_in = h;
        reach += std::sqrt(dx * dx + dz * dz);
    }
    return most;
}

// The steepest rise of the ground along the heading within `window` ft
// (rise over run, 4 ft steps; drops count as 0).
double steepest_rise(double x, double z, double heading, double window) {
    double fx = -std::sin(heading), fz = -std::cos(heading);
    double most = 0;
    double previous = terrain_height(&g_terrain, (float)x, (float)z);
    for (double d = 4; d <= window; d += 4) {
        double h = terrain_height(&g_terrain, (float)(x + fx * d), (float)(z + fz * d));
        most = std::max(most, (h - previous) / 4);
        previous = h;
    }
    return most;
}

}  // namespace

void autopilot_start(int slot, double pace, double race_pace) {
    if (slot < 0 || slot >= max_riders) return;
    const bike_state* b = g_sim.bikes[slot];
    s_drivers[slot] = driver_state{0, 0, pace, race_pace, 0, 0, 0, 0};
    if (!b || !b->bodies[bike_body_frame]) return;
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    s_drivers[slot].start_x = p[0];
    s_drivers[slot].start_z = p[2];
}

void autopilot_controls(int slot, float out[control_values]) {
    for (int k = 0; k < control_values; k++) out[k] = 0;
    bike_state* b = slot >= 0 && slot < max_riders ? g_sim.bikes[slot] : nullptr;
    if (!b || !g_gates.timed || g_sim.tick < g_sim.gate_drop_tick || b->race.finished) return;
    driver_state& d = s_drivers[slot];

    dBodyID frame = b->bodies[bike_body_frame];
    const dReal* p = dBodyGetPosition(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    const dReal* w = dBodyGetAngularVel(frame);
    const dReal* m = dBodyGetRotation(frame);
    double x = p[0], z = p[2];
    double heading = std::atan2(m[2], m[10]);
    double speed = std::sqrt(v[0] * v[0] + v[2] * v[2]);

    double xs[path_points], zs[path_points];
    path_of(slot, b, xs, zs);
    double lookahead = std::min(lookahead_most, lookahead_base + lookahead_per_speed * speed);
    double tx, tz;
    pursuit_point(xs, zs, x, z, lookahead, &tx, &tz);
    // Each rider keeps to a lane of its own beside the chain, by slot.
    double lane = (slot % lanes - lanes / 2) * lane_width;
    double ax = tx - x, az = tz - z, length = std::sqrt(ax * ax + az * az);
    if (length > 1) {
        tx += -az / length * lane;  // to the rider's right
        tz += ax / length * lane;
    }
    double error = wrap_angle(std::atan2(-(tx - x), -(tz - z)) - heading);
    // The steer that turns the bike left going forwards (the bike's steer is
    // positive to the right).
    constexpr double left = -1;

    // Stuck (against a jump face or a bank, say) for a while: back up, the
    // bars turned so that the nose swings towards where it should go, then
    // try again. Each failed try backs up longer; a rider that gets going
    // again starts afresh.
    if (rider_down(b)) {
        d.stuck_ticks = 0;
    } else if (speed >= stuck_speed) {
        d.stuck_ticks = 0;
        if (g_sim.tick > d.backing_until + recovered_ticks) d.tries = 0;
    } else if (++d.stuck_ticks > stuck_ticks) {
        d.stuck_ticks = 0;
        d.tries = std::min(d.tries + 1, most_tries);
        d.backing_until = g_sim.tick + backing_ticks * d.tries;
        // Backwards the bars turn the nose the other way. Straight ahead:
        // one way or the other by slot, so that two riders stuck against
        // each other come apart.
        double side = std::fabs(error) > 0.2 ? (error > 0 ? 1 : -1) : (slot % 2 ? 1 : -1);
        d.backing_steer = (float)(-side * left * backing_steer);
    }
    if (g_sim.tick < d.backing_until) {
        out[control_back_up] = 1;
        out[control_steer] = d.backing_steer;
        return;
    }

    double steer = std::clamp(steer_gain * error - steer_damping * w[1], -1.0, 1.0);
    out[control_steer] = (float)(steer * left);

    // The speed wanted: slower into turns, fast enough at a jump face to clear
    // the gap behind it, and slow while far off the pursuit direction.
    double turn = std::min(1.0, sharpest_turn(xs, zs, x, z, turn_window) / (pi / 2));
    double wanted = top_speed + (turn_speed - top_speed) * turn;
    if (steepest_rise(x, z, heading, rise_window) > steep_rise) wanted = jump_speed;
    wanted *= std::max(0.3, 1 - std::fabs(error) / pi) * d.pace * d.race_pace;
    // Easy on the throttle while getting going again after being stuck, so
    // the rear wheel grips rather than spins.
    double most = g_sim.tick < d.backing_until + recovered_ticks ? recovery_throttle : 1.0;
    out[control_throttle] = (float)std::clamp(throttle_gain * (wanted - speed) + 0.25, 0.0, most);
    if (speed > wanted + brake_margin) {
        out[control_throttle] = 0;
        out[control_front_brake] = 0.4f;
        out[control_rear_brake] = 0.4f;
    }
}
