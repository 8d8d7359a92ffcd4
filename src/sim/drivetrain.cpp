// Engine, clutch, gearbox and brakes.
#include "sim/drivetrain.h"

#include <cmath>

#include "base/maths.h"
#include "base/units.h"
#include "files/config.h"

namespace {

// The clutch spring winds up by at most the engagement times this (rad).
constexpr double clutch_windup_limit = pi / 4;
// The automatic clutch takes up over this many rpm above its speed.
constexpr double auto_clutch_span = 2000;
// Bound on the clutch damping term, which is clamped to plus or minus this before it is added to
// the spring torque.
constexpr double clutch_damping_limit = 500;  // lbf ft
// Bound on the clutch's spring plus damping torque, applied before that torque is scaled by the
// engagement squared.
constexpr double clutch_torque_limit = 1e6;   // lbf ft
// Slip speed (squared, ft^2/s^2) above which antilock frees a brake and
// automatic shifting waits.
constexpr double slip_limit_squared = 4;
// Automatic shifting is looked at only on ticks whose number is a multiple of this.
constexpr int auto_shift_interval = 32;  // ticks
// Pitch rate (rad/s) above which a bike on its rear wheel counts as wheelieing.
constexpr double wheelie_pitch_rate = -0.03125;

// A control 0..1; 0 when not finite.
double control(double v) { return clamp(v, 0, 1); }
// An angle wrapped into -pi..pi.

double slip_squared(const bike_wheel& w) {
    // The squared speed of the wheel at its contact point; compared against slip_limit_squared (4)
    // it marks slipping above 2 ft/s without a square root.
    const double* v = w.contact_velocity;
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}
// The wheel touches and slips faster than 2 ft/s.
bool slipping(const bike_wheel& w) { return bike_wheel_touches(w) && slip_squared(w) > slip_limit_squared; }

// The stop-wheelies field of the option bits: bit 1 cuts the engine's drive in a wheelie, bit 2
// frees the front brake while the rear wheel is off the ground.
int stop_wheelies(const bike_state* b) {
    return (b->options & bike_option_stop_wheelies_mask) >> bike_option_stop_wheelies_shift;
}

// A brake is the axle hinge's motor with target speed 0: it holds the wheel still using up to
// `torque`. Zero, negative or non-finite torque gives no holding force, so the wheel turns freely.
void set_brake(dJointID axle, double torque) {
    dJointSetHingeParam(axle, dParamVel, 0);
    dJointSetHingeParam(axle, dParamFMax, std::isfinite(torque) && torque > 0 ? torque : 0);
}

}  // namespace

// --- The engine --------------------------------------------------------------------------------

double engine_torque(const bike_spec* s, double rpm, double throttle) {
    // The rpm becomes a fractional index into the torque curves, clamped to the first and last
    // points; for example an rpm of 2.5 curve steps gives n = 2 and fr = 0.5. At the last point n1
    // equals n, so the read stays inside the table.
    double i = std::isfinite(rpm) ? clamp(rpm / (double)bike_curve_step_rpm, 0, (double)(bike_curve_points - 1)) : 0;
    int n = (int)i;
    double fr = i - n;
    int n1 = n + 1 < bike_curve_points ? n + 1 : bike_curve_points - 1;
    double closed = s->closed_torque[n] + ((double)s->closed_torque[n1] - s->closed_torque[n]) * fr;
    double open = s->full_torque[n] + ((double)s->full_torque[n1] - s->full_torque[n]) * fr;
    // The throttle blends linearly from the closed-throttle curve to the full-throttle curve.
    return closed + (open - closed) * control(throttle);
}

// Engagement rises from 0 at auto_clutch_rpm to 1 at auto_clutch_rpm + 2000 and is then capped by
// the lever. For example, with a 3000 rpm setting, 4000 rpm gives 0.5, and a lever at 0.3 lowers
// that to 0.3.
double drivetrain_auto_clutch(double rpm, double auto_clutch_rpm, double clutch) {
    clutch = control(clutch);
    if (!std::isfinite(rpm)) rpm = 0;
    if (rpm > auto_clutch_rpm + auto_clutch_span) return clutch;
    double e = clamp((rpm - auto_clutch_rpm) / auto_clutch_span, 0, 1);
    return e < clutch ? e : clutch;
}

double drivetrain_rpm(const bike_state* b) { return b->drivetrain.engine_speed * drivetrain_rpm_per_rad_s; }

// With bit 1 set, only positive (driving) torque is cut, and only while the bike rides on its rear
// wheel alone. The frame's angular velocity is turned into frame axes, where x is the pitch rate.
// Drive stays cut until the front falls faster than 0.03125 rad/s.
double drivetrain_engine_torque(const bike_state* b) {
    double t = engine_torque(&b->spec, drivetrain_rpm(b), b->controls.throttle);
    if ((stop_wheelies(b) & 1) && t > 0 && !bike_wheel_touches(b->wheels[bike_wheel_front]) &&
        bike_wheel_touches(b->wheels[bike_wheel_rear])) {
        dBodyID frame = b->bodies[bike_body_frame];
        const dReal* w = dBodyGetAngularVel(frame);
        dVector3 local;
        dBodyVectorFromWorld(frame, w[0], w[1], w[2], local);
        if (local[0] > wheelie_pitch_rate) t = 0;  // the front is not coming down
    }
    return t;
}

// 0 means no drive: an out-of-range gear, a slot without a positive ratio, or a non-finite or
// non-positive product. drivetrain_step then lets the engine spin free.
double drivetrain_ratio(const bike_state* b) {
    const bike_spec& s = b->spec;
    int g = b->controls.gear;
    if (g < 0 || g >= bike_gear_slots || !(s.gear_ratio[g] > 0)) return 0;
    double n = s.gear_ratio[g] * (double)s.primary_ratio * b->drivetrain.final_drive;
    return std::isfinite(n) && n > 0 ? n : 0;
}

// --- Gears -------------------------------------------------------------------------------------

int drivetrain_valid_gear(const bike_spec* s, int g) {
    // The gear is clamped to the slots, then steps down to the nearest slot with a positive ratio.
    // Slot 0 is returned even when it has none.
    g = g < 0 ? 0 : g >= bike_gear_slots ? bike_gear_slots - 1 : g;
    while (g > 0 && !(s->gear_ratio[g] > 0)) g--;
    return g;
}

// Shifting is edge-triggered. A request equal to last_shift is ignored, so a held shift moves one
// gear, and the control must go back to 0 before the same direction fires again. Nothing shifts
// while crash_timer is positive.
void drivetrain_shift(bike_state* b, int request) {
    if (b->crash_timer > 0) return;
    if (request == b->controls.last_shift || request < -1 || request > 1) return;
    b->controls.last_shift = request;
    b->controls.gear = drivetrain_valid_gear(&b->spec, b->controls.gear + request);
}

// The rpm the engine would turn at this rear wheel rate in the current gear decides one step down
// (below shift_down_rpm) or up (above shift_up_rpm). drivetrain_valid_gear then keeps the result
// on a slot with a ratio.
int drivetrain_auto_gear(const bike_state* b, double rear_rate) {
    const bike_spec& s = b->spec;
    int g = drivetrain_valid_gear(&s, b->controls.gear);
    double rpm = s.gear_ratio[g] * (double)s.primary_ratio * b->drivetrain.final_drive * rear_rate *
                 drivetrain_rpm_per_rad_s;
    if (rpm < s.shift_down_rpm)
        g--;
    else if (rpm > s.shift_up_rpm)
        g++;
    return drivetrain_valid_gear(&s, g);
}

// --- Per tick ------------------------------------------------------------------------------------

void drivetrain_step(bike_state* b, int tick) {
    const bike_spec& s = b->spec;
    bike_drivetrain& d = b->drivetrain;
    bike_controls& c = b->controls;
    const bike_wheel& front = b->wheels[bike_wheel_front];
    const bike_wheel& rear = b->wheels[bike_wheel_rear];
    if (!std::isfinite(d.engine_speed)) d.engine_speed = 0;
    if (!std::isfinite(d.clutch_windup)) d.clutch_windup = 0;
    dJointID axle = b->joints[bike_joint_rear_axle];
    double rear_angle = finite_or_zero(dJointGetHingeAngle(axle));
    double rear_rate = finite_or_zero(dJointGetHingeAngleRate(axle));

    // Automatic shifting: with the rear suspension loaded, never more than
    // once every 32 ticks, and not while the rear wheel spins on the ground.
    if ((b->options & bike_option_auto_shift) && tick % auto_shift_interval == 0 &&
        dJointGetHingeAngle(b->joints[bike_joint_swingarm]) < -0.01 && !slipping(rear))
        c.gear = drivetrain_auto_gear(b, rear_rate);
    // The gear is checked every tick, so shifting, setup or the automatic choice always leave a
    // gear whose slot has a ratio, or 0.
    c.gear = drivetrain_valid_gear(&s, c.gear);

    double engine = drivetrain_engine_torque(b);
    double lever = control(c.clutch);
    double e = drivetrain_auto_clutch(drivetrain_rpm(b), b->stability.auto_clutch_rpm, lever);
    double n = drivetrain_ratio(b);
    // The inertia comes from the per-bike drivetrain value, else from the spec. The 1/1024
    // fallback keeps the speed update a finite division.
    double inertia = d.engine_inertia > 0 ? d.engine_inertia : (double)s.engine_inertia;
    if (!(inertia > 0)) inertia = 1.0 / 1024;

    double transmitted = 0;
    if (n > 0) {
        // The wind-up is how far the clutch side, turned by the engine through the ratio, has run
        // ahead of the rear axle hinge, wrapped into -pi..pi. The clutch spring acts on it.
        double delta = wrap_angle(d.clutch_windup - rear_angle);
        // The damping works on the speed mismatch on the engine side (engine speed minus ratio
        // times wheel rate).
        double damping = clamp((d.engine_speed - n * rear_rate) * s.clutch_damping, -clutch_damping_limit,
                               clutch_damping_limit);
        // The automatic clutch never holds back engine braking.
        if (s.clutch_stiffness * delta + damping < 0) e = lever;
        // A clutch wound up past its limit slips: the wind-up goes back to
        // the limit before the spring's torque is taken, so a slipping
        // clutch passes at most the limit's torque plus damping.
        double limit = e * clutch_windup_limit;
        // The limit shrinks with engagement: e = 1 allows pi/4 of wind-up, and e = 0.5 allows
        // pi/8.
        if (delta > limit) {
            delta = limit;
            d.clutch_windup = wrap_angle(rear_angle + limit);
        } else if (delta < -limit) {
            delta = -limit;
            d.clutch_windup = wrap_angle(rear_angle - limit);
        }
        double tau = clamp(s.clutch_stiffness * delta + damping, -clutch_torque_limit, clutch_torque_limit);
        // The torque passed on scales with the engagement squared; for example e = 0.5 and tau =
        // 100 lbf ft pass 25.
        transmitted = finite_or_zero(e * e * tau);
        if (transmitted != 0) {
            // Equal and opposite torques about the local x axes drive the rear wheel and push back
            // on the frame.
            dBodyAddRelTorque(rear.body, -transmitted, 0, 0);
            dBodyAddRelTorque(b->bodies[bike_body_frame], transmitted, 0, 0);
        }
        // The engine accelerates by its own torque minus the clutch load reflected back through
        // the ratio, divided by the inertia, over one tick.
        d.engine_speed += tick_length * (engine - transmitted / n) / inertia;
        // The clutch side advances by the engine's angle divided by the ratio, in the same units
        // as the rear hinge angle it is compared with.
        d.clutch_windup = wrap_angle(d.clutch_windup + tick_length * d.engine_speed / n);
    } else {
        d.engine_speed += tick_length * engine / inertia;
    }
    // Non-finite engine speed is reset before the tick's results are recorded for the rest of the
    // bike to read.
    if (!std::isfinite(d.engine_speed)) d.engine_speed = 0;
    d.engine_torque = engine;
    d.clutch_torque = transmitted;
    d.clutch_engagement = e;

    // Brakes, with antilock freeing a slipping wheel and the stoppie aid
    // freeing the front while the rear wheel is off the ground.
    const bike_stability& st = b->stability;
    double front_torque = st.front_brake_torque * control(c.front_brake);
    // Antilock frees the brake entirely for the tick while the wheel slips faster than 2 ft/s; the
    // lever's torque returns once the slip falls.
    if ((b->options & bike_option_front_antilock) && slipping(front)) front_torque = 0;
    if ((stop_wheelies(b) & 2) && bike_wheel_touches(front) && !bike_wheel_touches(rear)) front_torque = 0;
    set_brake(b->joints[bike_joint_front_axle], front_torque);

    double rear_torque = st.rear_brake_torque * control(c.rear_brake);
    if ((b->options & bike_option_rear_antilock) && slipping(rear)) rear_torque = 0;
    // The rear brake uses the same axle hinge whose angle and rate the clutch read.
    set_brake(axle, rear_torque);
}

// --- Settings ------------------------------------------------------------------------------------

void drivetrain_set_sprockets(bike_state* b, double front_offset, double rear_offset) {
    float f = bike_front_sprocket_teeth(&b->spec, std::isfinite(front_offset) ? (float)front_offset : 0.0f);
    float r = bike_rear_sprocket_teeth(&b->spec, std::isfinite(rear_offset) ? (float)rear_offset : 0.0f);
    // The final drive is rear teeth over front teeth; for example 48 over 13 gives about 3.69. A
    // non-finite offset counts as no adjustment.
    b->drivetrain.final_drive = (double)r / f;
}

void drivetrain_set_auto_clutch(bike_state* b, double rpm) {
    // The auto-clutch speed is kept to 0..5000 rpm; a non-finite value gives 5000.
    b->stability.auto_clutch_rpm = std::isfinite(rpm) ? clamp(rpm, 0, 5000) : 5000;
}

void drivetrain_set_brakes(bike_state* b, double front, double rear) {
    // Brake torques are kept to 0..500 lbf ft; a non-finite value gives 250.
    b->stability.front_brake_torque = std::isfinite(front) ? clamp(front, 0, 500) : 250;
    b->stability.rear_brake_torque = std::isfinite(rear) ? clamp(rear, 0, 500) : 250;
}

void drivetrain_set_aids(bike_state* b, bool front_antilock, bool rear_antilock, bool auto_shift, int stop) {
    // All aid bits are cleared first, so switching an aid off takes effect; other option bits are
    // kept.
    unsigned o = b->options & ~(unsigned)(bike_option_front_antilock | bike_option_rear_antilock |
                                          bike_option_auto_shift | bike_option_stop_wheelies_mask);
    if (front_antilock) o |= bike_option_front_antilock;
    if (rear_antilock) o |= bike_option_rear_antilock;
    if (auto_shift) o |= bike_option_auto_shift;
    // The stop value is shifted into its field and masked, so stray bits cannot reach other
    // options.
    o |= ((unsigned)stop << bike_option_stop_wheelies_shift) & bike_option_stop_wheelies_mask;
    b->options = (unsigned char)o;
}

void drivetrain_apply_setup(bike_state* b, const bike_setup* s) {
    // Index 1 turns on both stop aids (bits 1 and 2). Index 2 turns on only bit 2, the front brake
    // release. Any other index turns both off.
    static const int stop_codes[] = {0, 3, 2};  // "No", "Yes", "Front Only"
    int i = s->stop_wheelies.index;
    // Each toggle counts as on only at index 1.
    drivetrain_set_aids(b, s->front_brake.index == 1, s->rear_brake.index == 1, s->auto_shift.index == 1,
                        i >= 0 && i < 3 ? stop_codes[i] : 0);
    drivetrain_set_auto_clutch(b, s->auto_clutch_rpms.value);
    drivetrain_set_brakes(b, s->brake_torque.value, s->rear_brake_torque.value);
    drivetrain_set_sprockets(b, s->front_sprocket_adjustment.value, s->rear_sprocket_adjustment.value);
}
