// The steering controllers, the steering torque and damping, and the
// steering and stability settings.
#include "sim/steering.h"

#include <cmath>

#include "base/maths.h"
#include "base/units.h"
#include "files/config.h"
#include "sim/bike.h"
#include "sim/bike_pose.h"
#include "sim/joints.h"
#include "sim/world.h"
#include "track/terrain.h"

using namespace vecmath;

namespace {

// A quarter turn each way (45°): the widest lock steering_lock_angle can return, and where the
// slip-limit band ends when the front wheel is 0.5 ft or more off the ground.
constexpr double full_lock = pi / 4;
// Radians per degree: steering_set_settings turns the settings given in degrees into radians with
// it.
constexpr double degree = pi / 180;

// (x - a) / (b - a) within 0..1; a step up at a when the ends meet.
double ramp(double x, double a, double b) {
    // When a > b the ramp runs downwards: ramp(x, 0.24, 0.2) is 1 at x = 0.2 and 0 at x = 0.24.
    double d = b - a;
    // The negated test also catches a NaN width, which then gives the step. Example: ramp(0.5, 0,
    // 2) = 0.25, while ramp(3, 2, 2) = 1.
    if (!(std::fabs(d) > 1e-12)) return x > a ? 1 : 0;
    return clamp((x - a) / d, 0, 1);
}
// v moved towards 0 by `by`, 0 when within it.
double towards_zero(double v, double by) { return v > by ? v - by : v < -by ? v + by : 0; }
// A finite setting clamped to lo..hi; `fallback` when not finite.
double setting(double v, double lo, double hi, double fallback) {
    // Only a finite value is clamped; NaN or an infinity gives the fallback, so a bad file value
    // never reaches the physics.
    return std::isfinite(v) ? clamp(v, lo, hi) : fallback;
}

// Expresses a world-space vector in the given body's own axes, through ODE's rotation of that
// body.
vec to_body(dBodyID body, vec v) {
    dVector3 out;
    dBodyVectorFromWorld(body, v.x, v.y, v.z, out);
    return to_vec(out);
}

// Friction is 1 when there is no terrain or it has no tiles. Otherwise it is the first friction
// entry of the tile under (x, z), also 1 when that entry is not finite.
double ground_friction(const terrain* t, double x, double z) {
    if (!t || !t->tiles.tiles || t->tiles.tile_count < 1) return 1;
    double mu = terrain_tile(t, (float)x, (float)z)->friction[0].coefficient;
    return std::isfinite(mu) ? mu : 1;
}

void add_torque(dBodyID body, vec t) { dBodyAddTorque(body, t.x, t.y, t.z); }

}  // namespace

// --- What the controllers read ----------------------------------------------------------------------

double steering_lean_angle(const double up[3], const double forward[3]) {
    // This is the horizontal length of the forward vector, the divisor that makes the sideways
    // direction below a unit vector.
    double den = std::sqrt(forward[0] * forward[0] + forward[2] * forward[2]);
    // Forward straight up or down: no direction to lean towards.
    if (!(den > 1e-9)) return 0;
    // (-forward.z, 0, forward.x) / den is the level direction square to forward, and d is how far
    // `up` leans along it. With up tilted 30° that way, d = 0.5.
    double d = (up[0] * -forward[2] + up[2] * forward[0]) / den;
    if (!std::isfinite(d)) return 0;
    // The clamp keeps rounding just past ±1 from giving acos a NaN. An upright bike (d = 0) gives
    // 0; with d = 0.5 the result is pi/3 - pi/2 = -pi/6.
    return std::acos(clamp(d, -1, 1)) - pi / 2;
}

double steering_lean(const bike_state* b) {
    dBodyID frame = b->bodies[bike_body_frame];
    vec up = body_axis(frame, 1);
    // The frame's body z axis points backwards, so it is negated to give the direction of travel.
    vec forward = body_axis(frame, 2) * -1;
    return steering_lean_angle(&up.x, &forward.x);
}

double steering_roll_rate(const bike_state* b) {
    dBodyID frame = b->bodies[bike_body_frame];
    // The z component of the frame's angular velocity in its own axes, which is the rate of
    // rolling about its length.
    return finite_or_zero(to_body(frame, to_vec(dBodyGetAngularVel(frame))).z);
}

double steering_slip_angle(const bike_state* b) {
    // The front wheel's velocity, taken in the upper fork's axes so that it turns with the
    // steering.
    vec v = to_body(b->bodies[bike_body_fork_upper], to_vec(dBodyGetLinearVel(b->bodies[bike_body_front_wheel])));
    vec a;
    bike_steering_axis(&b->spec, &a.x);
    // p is the x component of (steering axis × velocity): the wheel's speed in the fork's plane,
    // square to the steering axis.
    double p = v.y * -a.z + v.z * a.y;
    // Under 1 ft/s of these two parts together, the angle is taken as 0, so atan2 is not fed noise
    // at a standstill.
    if (!(v.x * v.x + p * p > 1)) return 0;
    return -std::atan2(v.x, -p);
}

// The steering axis from the bike spec, in the frame's axes, rotated into world space.
void steering_axis_world(const bike_state* b, double axis[3]) {
    vec a;
    bike_steering_axis(&b->spec, &a.x);
    dVector3 w;
    dBodyVectorToWorld(b->bodies[bike_body_frame], a.x, a.y, a.z, w);
    axis[0] = w[0];
    axis[1] = w[1];
    axis[2] = w[2];
}

// A NaN input means no steering; anything else is held within full left to full right.
double steering_input(const bike_state* b) {
    double s = b->controls.steer;
    return std::isfinite(s) ? clamp(s, -1, 1) : 0;
}

void steering_gather(const bike_state* b, const terrain* ground, steering_inputs* in) {
    const bike_wheel& front = b->wheels[bike_wheel_front];
    // The wheel's outer radius, ring plus tyre section, which turns axle spin into rim speed and
    // sets the ground clearance.
    double outer = front.ring_radius + front.section_radius;
    dJointID steering = b->joints[bike_joint_steering];
    vec centre = to_vec(dBodyGetPosition(front.body));
    in->steer = steering_input(b);
    in->front_spin = finite_or_zero(dJointGetHingeAngleRate(b->joints[bike_joint_front_axle]));
    in->wheel_speed = outer * in->front_spin;
    in->lean = steering_lean(b);
    in->roll_rate = steering_roll_rate(b);
    in->slip_angle = finite_or_zero(steering_slip_angle(b));
    in->steer_angle = finite_or_zero(dJointGetHingeAngle(steering));
    // The gap under the tyre: with the centre at 1.2 ft, ground at 0 and outer radius 1.0, it is
    // 0.2. It goes negative when the tyre sinks in.
    in->clearance = finite_or_zero(centre.y - terrain_ground_height(ground, centre.x, centre.z) - outer);
    in->friction = ground_friction(ground, centre.x, centre.z);
    in->frame_speed = bike_frame_speed(b);
    in->front_contact = bike_wheel_touches(front);
    in->collision_hold = b->collision_hold;
}

// --- The normal controller -------------------------------------------------------------------------------

double steering_lock_angle(const bike_stability* st, double wheel_speed, double friction) {
    // Speeds under 1, reversing included, count as 1, so 1/v stays finite and positive.
    double v = wheel_speed > 1 ? wheel_speed : 1;
    double full = st->full_lock_speed;
    // The restricted speed is kept at least 1 above the full lock speed, so the ramp below has
    // width.
    double restricted_speed = full + 1 > st->restricted_lock_speed ? full + 1 : st->restricted_lock_speed;
    // 1 up to the full lock speed, falling to 0 at the restricted lock speed.
    double g = ramp(1 / v, 1 / restricted_speed, 1 / full);
    // Friction under 0.125 is treated as 0.125. Lower friction widens the restricted lock: 5° at
    // mu 1 becomes 10° at mu 0.5. It is capped at full lock.
    double mu = friction >= 0.125 ? friction : 0.125;
    double restricted = st->restricted_lock / mu;
    if (!(restricted < full_lock)) restricted = full_lock;
    // Continuing the example, 5° + (45° - 5°) × 0.375 = 20°.
    return restricted + (full_lock - restricted) * g;
}

double steering_front_slide(double wheel_speed, double lock, double lean, double slip, double angle) {
    // q rises from 0 at a rim speed of 5 ft/s to 1 at 15 ft/s.
    double q = clamp((wheel_speed - 5) / 10, 0, 1);
    double a = 0.25 * q * lock;
    // The slip band widens with speed: from 0..0.125 of the lock at q = 0 to 0.25..0.75 of it at q
    // = 1.
    double b = (0.625 * q + 0.125) * lock;
    double i1, i2;
    // Leaning one way, slip and steer angle count in one sign; leaning the other way, they count
    // in the other.
    if (lean >= 0) {
        i1 = ramp(-slip, a, b);
        // The steer-angle part starts at 15° (pi/12) and reaches 1 at 30°.
        i2 = clamp((angle - pi / 12) * 12 / pi, 0, 1);
    } else {
        i1 = ramp(slip, a, b);
        i2 = clamp(-(angle + pi / 12) * 12 / pi, 0, 1);
    }
    // The slide is the larger of the slip part and the steer-angle part, so it lies in 0..1.
    return i1 > i2 ? i1 : i2;
}

double steering_normal_torque(const bike_stability* st, unsigned char options, const steering_inputs* in,
                              double* landing_damping, double* front_slide) {
    double steer = std::isfinite(in->steer) ? clamp(in->steer, -1, 1) : 0;
    double t_max = st->max_steering_force, t_min = -t_max;
    double direct = st->steering_strength * steer * st->direct_steering;
    // With the front wheel off the ground, the rider's direct input does nothing unless the bike's
    // options allow steering in the air.
    if (!in->front_contact && !(options & bike_option_steer_in_air)) direct = 0;

    double lock = steering_lock_angle(st, in->wheel_speed, in->friction);
    double phi = in->slip_angle;

    // Slip limits: past the lock the torque towards more slip fades out and,
    // beyond s, turns round and pushes the steering back.
    double e = in->clearance;
    // The slip limits act only while the wheel is rolling faster than 1 ft/s and is within 0.5 ft
    // of the ground.
    if (in->wheel_speed > 1 && e < 0.5) {
        // The limit widens from the lock at zero clearance (or below) to full lock at 0.5 ft.
        double l = lock + (full_lock - lock) * clamp(2 * e, 0, 1);
        double s = 1.125 * l + 0.015;
        // Past +l, t_min is scaled from 1 at phi = l down to -0.25 at phi = s and beyond. For l =
        // 0.2 and s = 0.24, phi = 0.232 gives factor 0. Past s, t_min becomes +0.25 t_max, which
        // forces a torque that pushes back.
        if (phi > l)
            t_min *= 1.25 * ramp(phi, s, l) - 0.25;
        else if (phi < -l)
            t_max *= 1.25 * ramp(phi, -s, -l) - 0.25;
    }

    // The landing damping multiplier is carried between ticks through the pointer. It is armed in
    // the air and decays back to 1 after landing.
    double m = *landing_damping;
    double aid;
    // The front wheel counts as stopped at a spin of pi/4 rad/s or less, rolling backwards
    // included.
    if (!in->front_contact || in->front_spin <= pi / 4) {
        // In the air or stopped: the landing damping is armed and the
        // steering is centred.
        m = st->land_damping_factor;
        aid = -50 * in->steer_angle;
    } else {
        double lean = in->lean, roll = in->roll_rate;
        // The roll damping uses the multiplier as it stood at the start of this tick; the decay
        // below counts from the next tick on.
        double damping = roll * st->roll_damping * m;
        if (m > 1) {
            // Back to 1 over the falloff time (at once when it is 0).
            double falloff = st->land_damping_falloff;
            // The multiplier drops by (factor - 1) over each falloff period, so it comes back from
            // the full factor to 1 in falloff seconds.
            m = falloff > 0 ? m - (st->land_damping_factor - 1) * tick_length / falloff : 1;
            if (m < 1) m = 1;
        }
        double leveling = lean * st->leveling;
        if (in->frame_speed < st->slow_damping_speed) {
            // At low frame speed, damping and leveling are scaled by k. k runs from
            // slow_damping_factor at a standstill to 1 at slow_damping_speed, and the settings
            // keep it at 1 or more.
            double k = st->slow_damping_factor +
                       (1 - st->slow_damping_factor) * ramp(in->frame_speed, 0, st->slow_damping_speed);
            damping *= k;
            leveling *= k;
        }
        // The lean is growing when the roll rate has the same sign as the lean; zero counts as
        // positive.
        bool growing = (roll < 0 && lean < 0) || (roll >= 0 && lean >= 0);
        double over = std::fabs(lean) - st->roll_limit_angle;
        // Past the roll limit the damping grows with the excess. With a 45° limit, a 55° lean
        // (0.1745 rad over) and factor 10, it is multiplied by 2.75.
        if (growing && over > 0) damping *= over * st->roll_limit_factor + 1;
        aid = damping + leveling;

        // This branch is skipped when direct_steering is 1, so purely direct steering never
        // computes a lean target.
        if (st->direct_steering < 1) {
            // Lean-target steering: steer towards a roll rate that leans the
            // bike to the lean the input asks for; faster back to upright.
            double r0 = (-steer * st->roll_limit_angle - lean) * 2.5;
            bool upright = (r0 < 0 && lean >= 0) || (r0 >= 0 && lean < 0);
            // Going back towards upright is allowed 25pi/8 rad/s; leaning further, 5pi/4 rad/s.
            double limit = upright ? 25 * pi / 8 : 5 * pi / 4;
            r0 = clamp(r0, -limit, limit);
            double er = clamp(r0 - roll, -0.125, 0.125);
            // Because er is clamp(r0 - roll), roll errors within 0.125 rad/s give no torque. For
            // an error r0 - roll = 0.5, the sum is -0.375, and × 4 clamps to -1.
            double lean_torque = st->steering_strength * clamp(4 * (roll - r0 + er), -1, 1);
            // A blend of the two: direct_steering 0 gives pure lean-target torque, and values
            // towards 1 give more of the direct input.
            direct = (direct - lean_torque) * st->direct_steering + lean_torque;
        }
    }
    *landing_damping = std::isfinite(m) ? m : 1;

    // A bike just struck by another gets little or no help.
    if (in->collision_hold > 0) {
        // The help limit falls from 200 when the hold is 0 to nothing at 192 or more; a hold of 96
        // gives 100. Only the aid is limited, not the rider's direct input.
        double limit = 200 * clamp((192.0 - in->collision_hold) / 192.0, 0, 1);
        aid = aid < -limit ? -limit : aid > limit ? limit : aid;
    }

    double torque = 1.5 * (aid + direct);
    // After the slip limits, t_min can be positive but stays at most 0.25 t_max, so the range is
    // never empty.
    torque = torque < t_min ? t_min : torque > t_max ? t_max : torque;
    double slide = steering_front_slide(in->wheel_speed, lock, in->lean, phi, in->steer_angle);
    *front_slide = std::isfinite(slide) ? slide : 0;
    return finite_or_zero(torque);
}

// --- The arcade controller ------------------------------------------------------------------------------

double steering_arcade_roll_target(double lean, double steer, double roll_damping) {
    // e is the lean's distance from the target lean -(pi/4) × steer.
    double e = lean + pi / 4 * steer;  // against the target lean -(pi/4) steer
    // k is 1.5 for roll damping of 40 or less and falls to 1 at 80 or more.
    double k = 1.5 - 0.5 * clamp((roll_damping - 40) * 0.025, 0, 1);
    double size = std::fabs(e) < 0.0625 ? std::fabs(e) : 0.0625;
    double sign = e > 0 ? 1 : e < 0 ? -1 : 0;
    // The roll rate asked for is at most 16 × 1.5 × 0.0625 = 1.5 rad/s. For e = 0.03 and k = 1.5,
    // it is -0.72.
    return -sign * 16 * k * size;
}

double steering_arcade_torque(double strength, double slip, double steer, double angle, double rate) {
    // The steering error is clamped to ±0.25, and the first 1/32 of it is ignored.
    double p = towards_zero(clamp(slip - 0.5 * steer - angle, -0.25, 0.25), 1.0 / 32);
    double y = towards_zero(8 * p - rate, 1.0 / 2400);
    // The torque is capped at two thirds of the steering strength.
    return strength * clamp(0.5 * y, -2.0 / 3, 2.0 / 3);
}

// --- Per tick ------------------------------------------------------------------------------------------------

void steering_apply_torque(bike_state* b, double torque) {
    // A zero or non-finite torque is dropped before it can reach the bodies.
    if (!std::isfinite(torque) || torque == 0) return;
    vec a;
    steering_axis_world(b, &a.x);
    if (!finite(a)) return;
    // Equal and opposite torques on the wheel and the frame turn the steering without spinning the
    // bike as a whole.
    add_torque(b->bodies[bike_body_front_wheel], a * torque);
    add_torque(b->bodies[bike_body_frame], a * -torque);
}

void steering_normal_step(bike_state* b, const terrain* ground) {
    // While crashed, there is no steering torque and no front slide.
    if (b->crash_timer > 0) {
        b->front_slide = 0;
        return;
    }
    steering_inputs in;
    steering_gather(b, ground, &in);
    // A landing damping value that has gone non-finite restarts at 1 before it is used as a
    // multiplier.
    if (!std::isfinite(b->landing_damping)) b->landing_damping = 1;
    double torque = steering_normal_torque(&b->stability, b->options, &in, &b->landing_damping, &b->front_slide);
    steering_apply_torque(b, torque);
}

void steering_arcade_step(bike_state* b, const terrain* ground) {
    const bike_stability& st = b->stability;
    dBodyID frame = b->bodies[bike_body_frame];
    double steer = steering_input(b);
    dJointID steering = b->joints[bike_joint_steering];
    double angle = finite_or_zero(dJointGetHingeAngle(steering));
    double rate = finite_or_zero(dJointGetHingeAngleRate(steering));

    // The air check runs only when the front wheel is off the ground. A bike whose projected frame
    // stays high enough gets air steering alone: no lean motor and no tail drag.
    if (!bike_wheel_touches(b->wheels[bike_wheel_front])) {
        // Where free flight puts the frame a second from now.
        vec p = to_vec(dBodyGetPosition(frame)) + to_vec(dBodyGetLinearVel(frame)) + vec{0, -16, 0};
        // It must still be at least the spec's frame height above the ground there; otherwise it
        // is treated as about to land.
        if (finite(p) && p.y - terrain_ground_height(ground, p.x, p.z) >= b->spec.frame_position.y) {
            steering_apply_torque(b, 1.5 * (st.steering_strength * steer * st.direct_steering - 50 * angle));
            return;
        }
    }

    // The lean motor: rolls the frame towards the lean the input asks for.
    double omega = steering_arcade_roll_target(steering_lean(b), steer, st.roll_damping);
    vec z = body_axis(frame, 2);
    // The lean motor is added only when the shared world and its contact group exist and both the
    // axis and the rate are finite.
    if (g_world && g_contact_group && finite(z) && std::isfinite(omega)) {
        const double axis[3] = {z.x, z.y, z.z};
        joints_motor(frame, axis, omega, 1000);
    }

    steering_apply_torque(b, steering_arcade_torque(st.steering_strength, finite_or_zero(steering_slip_angle(b)), steer,
                                                    angle, rate));

    // Tail drag, 20 ft behind the frame: keeps the bike running straight.
    dVector3 v;
    // The velocity of the point 20 ft along the frame's +z axis, which points backwards.
    dBodyGetRelPointVel(frame, 0, 0, 20, v);
    vec drag = to_vec(v) * -0.25;
    // The drag opposes that point's velocity. Sideways motion of the tail therefore yaws the bike
    // back into line.
    if (finite(drag)) dBodyAddForceAtRelPos(frame, drag.x, drag.y, drag.z, 0, 0, 20);
}

void steering_step(bike_state* b, const terrain* ground) {
    // Normal physics handles the crash timer itself; arcade physics skips steering altogether
    // while crashed.
    if (!(b->arcade & bike_arcade_physics))
        steering_normal_step(b, ground);
    else if (b->crash_timer <= 0)
        steering_arcade_step(b, ground);
}

void steering_damping_step(bike_state* b) {
    dBodyID wheel = b->bodies[bike_body_front_wheel];
    vec a = body_axis(wheel, 0);
    vec w = to_vec(dBodyGetAngularVel(wheel));
    // Removing the part of the angular velocity along the axle leaves the wheel's spin undamped.
    // Only the turning of the wheel about the other axes is resisted.
    vec t = (a * dot(a, w) - w) * b->stability.steering_damping;
    if (!finite(t)) return;
    add_torque(wheel, t);
    // The reaction goes onto the frame, so the damping is internal to the bike.
    add_torque(b->bodies[bike_body_frame], t * -1);
}

// --- Settings ---------------------------------------------------------------------------------------------------

void steering_settings_defaults(steering_settings* s) {
    *s = steering_settings{75, 45, 400, 1, 10, 50, 5, 20, 60, 45, 10, 0, 1, 2, 0.25};
}

// Each setting is clamped to its range, or replaced by its default when it is not finite. Angles
// are entered in degrees and stored in radians.
void steering_set_settings(bike_state* b, const steering_settings* in) {
    steering_settings d;
    steering_settings_defaults(&d);
    bike_stability& st = b->stability;
    st.steering_strength = setting(in->steering_strength, 0, 100, d.steering_strength);
    st.steering_damping = setting(in->steering_damping, 0, 100, d.steering_damping);
    st.max_steering_force = setting(in->max_steering_force, 0, 1000, d.max_steering_force);
    st.direct_steering = setting(in->direct_steering, 0, 1, d.direct_steering);
    st.full_lock_speed = setting(in->full_lock_speed, 1, 100, d.full_lock_speed);
    st.restricted_lock_speed = setting(in->restricted_lock_speed, 1, 100, d.restricted_lock_speed);
    st.restricted_lock = setting(in->restricted_lock, 0, 45, d.restricted_lock) * degree;
    st.leveling = setting(in->leveling, 0, 100, d.leveling);
    st.roll_damping = setting(in->roll_damping, 0, 100, d.roll_damping);
    st.roll_limit_angle = setting(in->roll_limit_angle, 0, 180, d.roll_limit_angle) * degree;
    st.roll_limit_factor = setting(in->roll_limit_factor, 0, 64, d.roll_limit_factor);
    st.slow_damping_speed = setting(in->slow_damping_speed, 0, 100, d.slow_damping_speed);
    // The slow-speed factor is held at 1 or more, so slow speed can only strengthen damping and
    // leveling.
    st.slow_damping_factor = setting(in->slow_damping_factor, 1, 10, d.slow_damping_factor);
    st.land_damping_factor = setting(in->land_damping_factor, 1, 3, d.land_damping_factor);
    st.land_damping_falloff = setting(in->land_damping_falloff, 0, 0.5, d.land_damping_falloff);
}

void steering_apply_setup(bike_state* b, const bike_setup* s) {
    // Aggregate initialisation fills the fields by position, so this order must match the order in
    // which steering_settings declares its fields.
    steering_settings in{
        s->steering_strength.value,  s->steering_damping.value,      s->max_steering_force.value,
        s->direct_steering.value,    s->full_lock_speed.value,       s->restricted_lock_speed.value,
        s->restricted_lock.value,    s->leveling.value,              s->roll_damping.value,
        s->roll_limit_angle.value,   s->roll_limit_factor.value,     s->slow_damping_speed.value,
        s->slow_damping_factor.value, s->land_damping_factor.value,  s->land_damping_falloff.value,
    };
    steering_set_settings(b, &in);
}
