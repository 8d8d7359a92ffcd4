// The fork and the shock: force models, the linkage curve, the motors, the
// telemetry and the settings.
#include "sim/suspension.h"

#include <cmath>

#include "base/maths.h"
#include "files/config.h"

namespace {

// Ratio of the fork's air spring: 82.46 lbf per unit of (compression ratio^1.4 - 1).
constexpr double air_spring_scale = 82.4616928100586;
// The compression ratio of the air column is raised to this power.
constexpr double air_exponent = 1.4;
// The top-out ramp reaches full force after this fraction of the travel.
constexpr double top_out_ramp = 32;
// A motor pushes towards extension at this speed, with the force as its limit.
constexpr double motor_speed = 100;
// The smallest air column the air spring divides by (ft).
constexpr double min_air_column = 1.0 / 1024;

// A finite setting clamped to lo..hi; `neutral` when not finite.
double setting(double v, double lo, double hi, double neutral) {
    // Only a finite value is clamped; NaN or an infinity gives the neutral value.
    return std::isfinite(v) ? clamp(v, lo, hi) : neutral;
}
// f = 0 gives the range's least value and f = 1 its most; `most` is widened to double before the
// subtraction.
double lerp(const bike_range& r, double f) { return r.least + ((double)r.most - r.least) * f; }

}  // namespace

// --- Force models -----------------------------------------------------------------------------

double suspension_damping(double v, double C, double c, double B, double b) {
    // Positive v is extension (rebound), negative is compression. The slow offset shifts the
    // force, but the clamp keeps it between 1/8 and 8 times the speed term, with the same sign.
    if (v >= 0) {
        double d0 = -v * B;  // rebound: pulls against extension
        // Example: v = 1, B = 10 and b = 5 give -15, which lies within -80..-1.25. An offset of b
        // = -20 would give +10 and is clamped to -1.25. At v = 0 both bounds are 0, so the force
        // is 0.
        double f = d0 - b;
        double lo = 8 * d0, hi = d0 / 8;
        return f < lo ? lo : f > hi ? hi : f;
    }
    double d0 = -v * C;  // compression: pushes against it
    double f = d0 + c;
    double lo = d0 / 8, hi = 8 * d0;
    return f < lo ? lo : f > hi ? hi : f;
}

// A travel of zero or less, or NaN, gives no air spring.
double fork_air_spring(double travel, double air_gap, double q) {
    if (!(travel > 0)) return 0;
    double g = travel + air_gap;
    // The column shrinks by the compression q, which is held within 0..travel. The floor keeps the
    // divisor from reaching 0 when the air gap is 0.
    double column = g - clamp(q, 0, travel);
    if (column < min_air_column) column = min_air_column;
    // The force is zero with no compression. Example: travel 1 and gap 0.5 give g = 1.5; q = 0.75
    // leaves 0.75, ratio 2, and 82.46 × (2^1.4 - 1) ≈ 135 lbf.
    return air_spring_scale * (std::pow(g / column, air_exponent) - 1);
}

double fork_force(const bike_spec* spec, const bike_fork_settings* fork, double x, double v) {
    double travel = spec->fork_travel;
    if (!(travel > 0)) return 0;
    // The slider position is negative under compression, so -x is the compression.
    double air = fork_air_spring(travel, fork->air_gap, -x);
    // The ramp is 0 when topped out (x ≥ 0) and reaches 1 once the compression is travel/32. It
    // scales air, spring and damping alike.
    double ramp = clamp(top_out_ramp * -x / travel, 0, 1);
    // The coil force grows as x goes negative and is preload × rate at x = 0.
    double spring = (fork->preload - x) * fork->spring_rate;
    double damping =
        suspension_damping(v, fork->compression, fork->slow_compression, fork->rebound, fork->slow_rebound);
    return (air + spring + damping) * ramp;
}

// Two cubic Hermite pieces map the travel fraction f to shock compression x: 0..knee and knee..1.
// Each has set end values and set end slopes, and slope is dx/df.
void shock_linkage(const bike_linkage_spec* l, double f, double* x, double* slope) {
    constexpr double tiny = 1e-9;
    f = clamp(f, 0, 1);
    double k = l->knee_fraction;
    double L, t, p0, p1, m0, m1;
    // A knee at or near 0 makes the second piece cover all of 0..1. A knee at or past 1 makes the
    // first piece cover it all.
    if ((f <= k && k > tiny) || !(1 - k > tiny)) {
        L = k > tiny ? k : tiny;
        t = f / L;
        p0 = 0;
        p1 = l->knee_compression;
        // The tangents are scaled by the piece's length, because t runs over 0..1 within the
        // piece; the slope below is divided by L to undo this.
        m0 = l->slope_zero * L;
        m1 = l->slope_knee * L;
    } else {
        L = 1 - k;
        t = (f - k) / L;
        p0 = l->knee_compression;
        p1 = l->full_compression;
        m0 = l->slope_knee * L;
        m1 = l->slope_full * L;
    }
    double c2 = 3 * (p1 - p0) - 2 * m0 - m1;
    // These coefficients give x = p0 at t = 0 and x = p1 at t = 1. Example: knee 0.5, knee
    // compression 0.3, zero slopes and f = 0.25 give t = 0.5, c2 = 0.9, c3 = -0.6 and x = 0.15.
    double c3 = 2 * (p0 - p1) + m0 + m1;
    *x = p0 + t * (m0 + t * (c2 + t * c3));
    *slope = (m0 + t * (2 * c2 + t * 3 * c3)) / L;
}

double shock_torque(const bike_spec* spec, const bike_shock_settings* shock, double angle, double rate,
                    double* speed) {
    double travel = spec->linkage.swingarm_travel;
    // The speed output is cleared first, so a swingarm with no travel reports 0.
    if (speed) *speed = 0;
    if (!(travel > 0)) return 0;
    // The hinge angle is negative under compression, so f is the compressed fraction of the
    // swingarm's travel.
    double f = clamp(-angle / travel, 0, 1);
    double x, g;
    shock_linkage(&spec->linkage, f, &x, &g);
    double u = rate * g;  // shaft speed
    if (speed) *speed = u;
    double damping =
        suspension_damping(u, shock->compression, shock->slow_compression, shock->rebound, shock->slow_rebound);
    // Spring plus damping along the shaft is turned into torque at the pivot by the linkage slope,
    // then faded out near full extension by the top-out ramp.
    double torque = ((x + shock->preload) * shock->spring_rate + damping) * g;
    return torque * clamp(top_out_ramp * -angle / travel, 0, 1);
}

// --- Per tick ------------------------------------------------------------------------------------

void suspension_step(bike_state* b) {
    dJointID fork = b->joints[bike_joint_fork];
    double x = dJointGetSliderPosition(fork);
    double v = dJointGetSliderPositionRate(fork);
    // Non-finite joint readings give zero force, and so a motor with no strength.
    double force = std::isfinite(x) && std::isfinite(v) ? finite_or_zero(fork_force(&b->spec, &b->fork, x, v)) : 0;
    // A positive force drives the slider towards extension at 100 with that force as the limit. A
    // negative force holds the target speed at 0 and resists motion either way up to its size.
    dJointSetSliderParam(fork, dParamVel, force >= 0 ? motor_speed : 0);
    dJointSetSliderParam(fork, dParamFMax, std::fabs(force));

    dJointID pivot = b->joints[bike_joint_swingarm];
    double angle = dJointGetHingeAngle(pivot);
    double rate = dJointGetHingeAngleRate(pivot);
    double torque = std::isfinite(angle) && std::isfinite(rate)
                        ? finite_or_zero(shock_torque(&b->spec, &b->shock, angle, rate, nullptr))
                        : 0;
    // The swingarm's torque drives its hinge motor in the same way as the fork.
    dJointSetHingeParam(pivot, dParamVel, torque >= 0 ? motor_speed : 0);
    dJointSetHingeParam(pivot, dParamFMax, std::fabs(torque));
}

// --- Telemetry --------------------------------------------------------------------------------------

double suspension_low_speed_share(double speed, double high, double low) {
    // The share is the slow circuit's part of the damping: low / (|speed| × high + low). It is 1
    // at rest, and speed 1 with high 10 and low 10 gives 0.5. A near-zero divisor gives 0.
    double d = std::fabs(speed) * high + low;
    if (!(std::fabs(d) > 1e-9)) return 0;
    return clamp(low / d, -1, 1);
}

void suspension_read(const bike_state* b, suspension_telemetry* out) {
    const bike_spec& s = b->spec;
    dJointID fork = b->joints[bike_joint_fork];
    double x = finite_or_zero(dJointGetSliderPosition(fork));
    double v = finite_or_zero(dJointGetSliderPositionRate(fork));
    // Fork position runs from 0 at full extension to 1 at full travel; 0 when the spec has no
    // travel.
    out->fork_position = s.fork_travel > 0 ? clamp(-x / s.fork_travel, 0, 1) : 0;
    out->fork_speed = v;
    out->fork_share = v < 0 ? suspension_low_speed_share(v, s.fork_compression_base, s.fork_slow_compression_range)
                            : suspension_low_speed_share(v, s.fork_rebound_base, s.fork_slow_rebound_range);

    dJointID pivot = b->joints[bike_joint_swingarm];
    double angle = finite_or_zero(dJointGetHingeAngle(pivot));
    double rate = finite_or_zero(dJointGetHingeAngleRate(pivot));
    double travel = s.linkage.swingarm_travel;
    double f = travel > 0 ? clamp(-angle / travel, 0, 1) : 0;
    double x_shock, slope;
    // The linkage slope converts the hinge rate into shaft speed, as in shock_torque.
    shock_linkage(&s.linkage, f, &x_shock, &slope);
    double u = rate * slope;
    out->shock_position = f;
    out->shock_speed = u;
    const bike_shock_settings& k = b->shock;
    out->shock_share = u < 0 ? suspension_low_speed_share(u, k.compression, k.slow_compression)
                             : suspension_low_speed_share(u, k.rebound, k.slow_rebound);
}

// --- Settings ------------------------------------------------------------------------------------------

void suspension_set_fork(bike_state* b, double compression, double slow_compression, double rebound,
                         double slow_rebound, double spring, double preload, double oil_level) {
    const bike_spec& s = b->spec;
    bike_fork_settings& f = b->fork;
    // Speed-scaled damping is a multiple of the spec's base from 0.25 to 4, neutral 1. The slow
    // offsets are a share of the spec's range from -1 to 1, neutral 0.
    f.compression = setting(compression, 0.25, 4, 1) * s.fork_compression_base;
    f.slow_compression = setting(slow_compression, -1, 1, 0) * s.fork_slow_compression_range;
    f.rebound = setting(rebound, 0.25, 4, 1) * s.fork_rebound_base;
    f.slow_rebound = setting(slow_rebound, -1, 1, 0) * s.fork_slow_rebound_range;
    // Spring, preload and air gap are placed within the spec's ranges by a fraction from 0 to 1,
    // neutral halfway.
    f.spring_rate = lerp(s.fork_spring_rate, setting(spring, 0, 1, 0.5));
    f.preload = lerp(s.fork_preload, setting(preload, 0, 1, 0.5));
    f.air_gap = lerp(s.fork_oil_air_gap, setting(oil_level, 0, 1, 0.5));
}

void suspension_set_shock(bike_state* b, double compression, double slow_compression, double rebound,
                          double slow_rebound, double spring, double preload) {
    const bike_spec& s = b->spec;
    bike_shock_settings& k = b->shock;
    k.compression = setting(compression, 0.25, 4, 1) * s.shock_compression_base;
    k.slow_compression = setting(slow_compression, -1, 1, 0) * s.shock_slow_compression_range;
    k.rebound = setting(rebound, 0.25, 4, 1) * s.shock_rebound_base;
    k.slow_rebound = setting(slow_rebound, -1, 1, 0) * s.shock_slow_rebound_range;
    k.spring_rate = lerp(s.shock_spring_rate, setting(spring, 0, 1, 0.5));
    k.preload = lerp(s.shock_preload, setting(preload, 0, 1, 0.5));
}

// The setup value becomes a multiplier: 0 gives 0.25, 50 gives 1 and 100 gives 4, matching the
// range suspension_set_fork accepts.
double suspension_setup_factor(double value) { return std::exp2(value * 0.04 - 2); }
// The setup value becomes an offset: 0 gives -1, 50 gives 0 and 100 gives 1.
double suspension_setup_offset(double value) { return value * 0.02 - 1; }

void suspension_apply_setup(bike_state* b, const bike_setup* s) {
    // Spring, preload and oil level arrive as percentages and become 0..1 fractions by × 0.01.
    suspension_set_fork(b, suspension_setup_factor(s->fork_compression_adjustment.value),
                        suspension_setup_offset(s->fork_slow_compression_adjustment.value),
                        suspension_setup_factor(s->fork_rebound_adjustment.value),
                        suspension_setup_offset(s->fork_slow_rebound_adjustment.value),
                        s->fork_spring_rate_adjustment.value * 0.01, s->fork_preload_adjustment.value * 0.01,
                        s->fork_oil_level_adjustment.value * 0.01);
    // The shock takes the same conversions, without an oil level.
    suspension_set_shock(b, suspension_setup_factor(s->shock_compression_adjustment.value),
                         suspension_setup_offset(s->shock_slow_compression_adjustment.value),
                         suspension_setup_factor(s->shock_rebound_adjustment.value),
                         suspension_setup_offset(s->shock_slow_rebound_adjustment.value),
                         s->shock_spring_rate_adjustment.value * 0.01, s->shock_preload_adjustment.value * 0.01);
}
