// The robot driver: line picking, the path, steering, speed, the start and
// recovery.
#include "robot/robot.h"

#include <cmath>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/random.h"
#include "base/units.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "sim/steering.h"
#include "track/terrain.h"

robot_state g_robots[max_riders];
int g_robot_steering = robot_steering_pursuit;

const robot_personality g_personalities[personality_count] = {
    {"empty", 0, 0, 0, 0, 0},       {"kestrel", 0, 0, 1.0, 0.2, 0.4}, {"osprey", 2, 1, 10.0, 0.2, 0.4},
    {"harrier", 1, 0, 10.0, 0.0, 0.1}, {"tester", 3, 3, 1.0, 0.2, 0.4},
};

namespace {

using vecmath::vec;

constexpr int pick_window = 8;          // rows the chain costs look ahead when picking
// A robot that has finished rides on round the course at this share of its
// lines' speeds: stopped on the track, a finished field leaves the riders
// it lapped no way through.
constexpr double cool_down_pace = 0.6;
constexpr double tyre_lean_most = 1.1780972;  // rad: the most lean any grip allows (67.5 degrees)
constexpr double corner_throttle_seconds = 0.125;  // the throttle may close at once this long after a grip limit
constexpr int recovery_ride_ticks = 19 * ticks_per_second;  // stuck this long: pushed back instead of riding back
constexpr int recovery_jump_ticks = 40 * ticks_per_second;  // and this long: the horizon moves elsewhere
constexpr int held_moves_lift = 2;     // moves of the horizon without a checkpoint before a lift
constexpr double lift_clearance = 8;   // ft: no rider this near the spot a robot is lifted to
constexpr double standing_speed = 2;  // ft/s: a rider slower than this goes the way it faces

// The aim-point steering.
constexpr double pursuit_gain = 2;          // steer per radian off the aim point
constexpr double pursuit_damping = 0.25;    // steer per rad/s of yaw rate
constexpr double pursuit_aim_base = 12;     // ft ahead on the path aimed at, at a standstill
constexpr double pursuit_aim_per_speed = 0.4;  // and per ft/s
constexpr int pursuit_backing_ticks = 2 * ticks_per_second;  // backing up to turn towards the path
constexpr double pursuit_recovery_speed = 12;  // ft/s while finding the path again
constexpr double pursuit_turn_speed = 7;       // and while turning round towards it
constexpr int pursuit_push_ticks = 10 * ticks_per_second;  // stuck this long: pushed back to the path

double now_seconds() { return g_sim.tick * tick_length; }

vec point_of(const line_point& p) { return {p.x, p.y, p.z}; }

const line_point& path_at(const robot_state& r, long i) {
    long n = (long)r.path.size();
    return r.path[(size_t)(i < 0 ? 0 : i >= n ? n - 1 : i)];
}

// Lever position that gives a clutch engagement (1 = engaged).
float clutch_lever(double engagement) { return (float)((1 - clamp(engagement, 0, 1)) * 0.875); }

int first_gear(const bike_state* b) { return b->spec.gear_ratio[1] > 0 ? 1 : 0; }

void hold(bike_state* b, float* out) {
    out[control_dab] = 1;
    b->options &= (unsigned char)~bike_option_auto_shift;
    out[control_clutch] = clutch_lever(0);
    out[control_front_brake] = 1;
    out[control_rear_brake] = 1;
    out[control_steer] = 0;
    // The start holds the first gear as the drivetrain counts it.
    b->controls.gear = 0;
    (void)first_gear;
}

// The speed controller: throttle, brakes and clutch for a target speed.
void speed_control(const bike_state* b, double target, float* out) {
    double speed = bike_frame_speed(b);
    bool front = bike_wheel_touches(b->wheels[bike_wheel_front]), rear = bike_wheel_touches(b->wheels[bike_wheel_rear]);
    if (!rear) {
        out[control_front_brake] = out[control_rear_brake] = 0;
        const dReal* fp = dBodyGetPosition(b->bodies[bike_body_front_wheel]);
        const dReal* rp = dBodyGetPosition(b->bodies[bike_body_rear_wheel]);
        const dReal* m = dBodyGetRotation(b->bodies[bike_body_frame]);
        const dReal* w = dBodyGetAngularVel(b->bodies[bike_body_frame]);
        double pitch_rate = w[0] * m[0] + w[1] * m[4] + w[2] * m[8];  // about the bike's right axis: nose up
        if ((fp[1] < rp[1] && pitch_rate < 0) || pitch_rate < -pi / 4) {
            out[control_throttle] = 1;
            out[control_clutch] = clutch_lever(0.125);
        } else {
            out[control_throttle] = 0;
            if (fp[1] > rp[1] + 1 && pitch_rate > -pi / 8) {
                out[control_clutch] = clutch_lever(0);
                out[control_rear_brake] = 1;
            } else {
                out[control_clutch] = clutch_lever(0.125);
            }
        }
        (void)front;
        return;
    }
    if (speed < target - 1) {
        out[control_throttle] = 1;
        out[control_front_brake] = out[control_rear_brake] = 0;
    } else {
        double e = speed - (target - 1);
        if (e >= 1) {
            out[control_throttle] = 0;
            out[control_front_brake] = out[control_rear_brake] = (float)clamp(e - 1, 0, 1);
        } else {
            out[control_throttle] = (float)(1 - e);
            out[control_front_brake] = out[control_rear_brake] = 0;
        }
    }
    if (b->controls.gear > 0) {
        out[control_clutch] = clutch_lever(1);
    } else {
        double rpm = b->drivetrain.engine_speed * 9.549296;
        double engage = b->stability.auto_clutch_rpm > 0 ? b->stability.auto_clutch_rpm : 3000;
        out[control_clutch] = clutch_lever(clamp((rpm - (engage - 1000)) / 1000, 0, 1));
    }
}

// The control value for a steer in the bike's own sense (positive leans it
// to its right, as the steering controllers take it).
float steer_control(double bike_steer) { return (float)clamp(bike_steer, -1, 1); }

// The path point at fractional index pos (clamped to the path).
vec path_point(const robot_state& r, double pos) {
    long i = (long)std::floor(pos);
    double f = pos - i;
    return point_of(path_at(r, i)) * (1 - f) + point_of(path_at(r, i + 1)) * f;
}

// The point `distance` along the path (horizontally) from fractional index pos.
vec path_ahead(const robot_state& r, double pos, double distance) {
    long i = (long)std::floor(pos);
    double f = pos - i;
    vec here = point_of(path_at(r, i)) * (1 - f) + point_of(path_at(r, i + 1)) * f;
    for (long k = i + 1; k < (long)r.path.size(); k++) {
        vec next = point_of(r.path[(size_t)k]);
        double step = std::hypot(next.x - here.x, next.z - here.z);
        if (step >= distance) return here + (next - here) * (step > 0 ? distance / step : 0);
        distance -= step;
        here = next;
    }
    return here;
}

// The pursuit's steer towards a point on the ground: positive to turn left
// (the bike's own steer is its negative), the yaw rate damped.
double pursuit_steer(const bike_state* b, vec target, double yaw_rate) {
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    const dReal* m = dBodyGetRotation(b->bodies[bike_body_frame]);
    double heading = std::atan2(m[2], m[10]);
    double error = wrap_angle(std::atan2(-(target.x - p[0]), -(target.z - p[2])) - heading);
    return clamp(pursuit_gain * error - pursuit_damping * yaw_rate, -1, 1);
}

// Horizontal unit vector along v, or `fallback` when v has no horizontal length.
vec flat_unit(vec v, vec fallback) {
    double l = std::hypot(v.x, v.z);
    return l > 1e-9 ? vec{v.x / l, 0, v.z / l} : fallback;
}

// The force a wheel's ground contact passed at the last step, along its normal.
double wheel_load(const bike_wheel& w) {
    if (!bike_wheel_touches(w)) return 0;
    const dReal* f = w.contact_feedback.f1;
    return std::max(0.0, f[0] * w.contact_normal[0] + f[1] * w.contact_normal[1] + f[2] * w.contact_normal[2]);
}

// The index of the first airborne pair of points in [from, from + count).
int next_jump(const robot_state& r, int from, int count) {
    for (int k = std::max(from, 0); k < from + count && k + 1 < (int)r.path.size(); k++)
        if (r.path[(size_t)k].speed < 0 && r.path[(size_t)k + 1].speed < 0) return k;
    return -1;
}

// The circle through the last three path points in the ground plane.
void path_circle(const robot_state& r, double* cx, double* cz, double* radius) {
    size_t n = r.path.size();
    lines_circle(r.path[n - 3], r.path[n - 2], r.path[n - 1], cx, cz, radius);
}

// The rating rule a robot picks by: its rule when far ahead while it leads
// by more than its threshold.
int pick_rule(int slot, const robot_context* ctx) {
    const robot_personality& pe = g_personalities[g_robots[slot].personality];
    if (ctx->practice) return 3;
    const race_state& race = g_race;
    if (race.running_count >= 2 && race.running_order[0].slot == slot) {
        const bike_state* second = g_sim.bikes[race.running_order[1].slot];
        const bike_state* leader = g_sim.bikes[slot];
        int last = lap_last_passed(second);
        int gap = 0;
        if (last >= 0) {
            int a = lap_passage(leader, last), c = lap_passage(second, last);
            if (a >= 0 && c > a) gap = c - a;
        }
        if (gap * tick_length > pe.lead_threshold) return pe.rule_ahead;
    }
    return pe.rule_close;
}

void pick_line(int slot, const robot_context* ctx, const bike_state* b) {
    robot_state& r = g_robots[slot];
    int row_index = lines_row_of(r.pick_counter);
    line_slot* row = lines_row(row_index);
    if (!row || lines_used_in_row(row_index) == 0) return;
    int rule = pick_rule(slot, ctx);
    static chain_table table;
    chain_costs(r.pick_counter, pick_window, rule, &table);
    double best_start[lines_per_row];
    double least = line_missing_chain;
    for (int s = 0; s < lines_per_row; s++) {
        best_start[s] = line_missing_chain;
        for (int k = 0; k < lines_per_row; k++) best_start[s] = std::min(best_start[s], table.cost[s][k]);
        least = std::min(least, best_start[s]);
    }
    double now = now_seconds() - g_sim.gate_drop_tick * tick_length;
    int planned = rule < line_plan_rules && g_lines.plans[rule] ? g_lines.plans[rule][row_index] : 0;
    const dReal* bp = dBodyGetPosition(b->bodies[bike_body_frame]);
    double cx = 0, cz = 0, radius = 0, last_speed = 0;
    bool curve = r.path.size() >= 3;
    if (curve) {
        path_circle(r, &cx, &cz, &radius);
        last_speed = r.path.back().speed;
    }
    int picked = 0;
    double best = 0, picked_score = 0, picked_match = 0;
    for (int i = 0; i < lines_per_row; i++) {
        const line_slot& l = row[i];
        double score = 0;
        if (l.point_count > 0) {
            double x = best_start[i];
            score = x < 1 ? 1 : least / x;
            if (least >= line_missing_chain) score = 0;
            if (rule < line_plan_rules && planned && l.id == planned)
                score += (1 - score) * clamp((now - 40) * 0.05, 0, 1);
            if (r.pick_counter == 0) score = score * 0.2 + 0.8;
        }
        double match = 0;
        if (!curve) {
            if (l.point_count > 0) {
                double d = std::sqrt((l.points[0].x - bp[0]) * (l.points[0].x - bp[0]) +
                                     (l.points[0].y - bp[1]) * (l.points[0].y - bp[1]) +
                                     (l.points[0].z - bp[2]) * (l.points[0].z - bp[2]));
                double m = clamp((100 - d) / 96, 0, 1);
                match = m * m * m * 10;
            }
        } else if (l.point_count >= 2) {
            double d1 = std::hypot(l.points[0].x - cx, l.points[0].z - cz);
            double d2 = std::hypot(l.points[1].x - cx, l.points[1].z - cz);
            double shape = clamp((std::fabs(radius - d1) - 5) * -0.2857143, 0, 1) * clamp((std::fabs(d2 - d1) - 3) * -0.5, 0, 1);
            match = clamp((std::fabs(last_speed) - std::fabs(l.points[0].speed) - 15) * -0.2, 0, 1) * shape * shape * shape;
        }
        double since = (g_sim.tick - l.last_picked) * tick_length;
        double value = score * clamp(since / 3, 0, 1) + match;
        if (value > best) {
            best = value;
            picked = i;
            picked_score = score;
            picked_match = match;
        }
    }
    if (ctx->debug)
        log_printf("auto pilot: picking %d score = %f match = %f last_picked = %f\n", picked, picked_score,
                   picked_match, (g_sim.tick - row[picked].last_picked) * tick_length);
    line_slot& chosen = row[picked];
    chosen.last_picked = g_sim.tick;
    if (chosen.point_count <= 0) return;
    const line_point& end = chosen.points[chosen.point_count - 1];
    for (int i = 0; i < lines_per_row; i++) {
        const line_slot& l = row[i];
        if (l.point_count <= 0 || i == picked) continue;
        const line_point& e = l.points[l.point_count - 1];
        if ((e.x - end.x) * (e.x - end.x) + (e.y - end.y) * (e.y - end.y) + (e.z - end.z) * (e.z - end.z) <= 9)
            row[i].last_picked = g_sim.tick;
    }
    bool first_pick = r.pick_counter == 0;
    g_learning[slot].memory[r.pick_counter % 4] = chosen.id;
    r.pick_counter++;
    if (r.horizon > 30) {
        r.path.erase(r.path.begin(), r.path.begin() + (r.horizon - 30));
        r.furthest = std::max(r.furthest - (r.horizon - 30), 0);
        r.horizon = 30;
    }
    if (r.path.empty())
        for (int k = 0; k < 5; k++) r.path.push_back(chosen.points[0]);
    int j0 = std::max((int)r.path.size() - 5, r.horizon), j1 = (int)r.path.size();
    r.path.insert(r.path.end(), chosen.points, chosen.points + chosen.point_count);
    if (r.path[(size_t)j0].speed >= 0 && r.path[(size_t)j1].speed >= 0 && j1 > j0 + 1) {
        vec a = point_of(r.path[(size_t)j0]), c = point_of(r.path[(size_t)j1]);
        double span = j1 - j0;
        vec t0;
        if (j0 == 0) {
            const dReal* m = dBodyGetRotation(b->bodies[bike_body_frame]);
            t0 = vec{-m[2], -m[6], -m[10]} * (7.5 * j1);
        } else {
            t0 = (a - point_of(r.path[(size_t)j0 - 1])) * span;
        }
        vec t1 = (point_of(path_at(r, j1 + 1)) - c) * span;
        float s0 = r.path[(size_t)j0].speed, s1 = r.path[(size_t)j1].speed;
        float l0 = r.path[(size_t)j0].lean, l1 = r.path[(size_t)j1].lean;
        for (int j = j0 + 1; j < j1; j++) {
            double u = (j - j0) / span, u2 = u * u, u3 = u2 * u;
            vec p = a * (2 * u3 - 3 * u2 + 1) + t0 * (u3 - 2 * u2 + u) + c * (-2 * u3 + 3 * u2) + t1 * (u3 - u2);
            line_point& q = r.path[(size_t)j];
            q.x = (float)p.x;
            q.y = (float)p.y;
            q.z = (float)p.z;
            q.speed = std::min(q.speed, (float)(s0 + (s1 - s0) * u));
            q.lean = (float)(l0 + (l1 - l0) * u);
        }
    }
    if (b->race.finished)
        for (size_t i = (size_t)j1; i < r.path.size(); i++) r.path[i].speed *= (float)cool_down_pace;
    if (first_pick) {
        int h = 1;
        vec origin = point_of(r.path[0]);
        while (h < (int)r.path.size() - 1 && vecmath::length(point_of(r.path[(size_t)h]) - origin) <= 10) h++;
        r.horizon = h;
        r.furthest = h;
        r.last_progress = g_sim.gate_drop_tick + 30 * ticks_per_second;
    }
}

// The start: blips at the gate, held revs from the ready time, the launch
// after the robot's reaction time.
bool start_procedure(int slot, bike_state* b, const robot_context* ctx, float* out) {
    robot_state& r = g_robots[slot];
    double now = now_seconds(), drop = g_sim.gate_drop_tick * tick_length;
    double ready = std::min(ctx->ready_seconds, drop);
    if (now >= drop + 5) return false;
    const robot_personality& pe = g_personalities[r.personality];
    if (r.start_timer == 0) r.start_timer = 2 * random_unit(random_race) + 1e-3;
    if (now < ready) {
        hold(b, out);
        if (r.start_timer < 0) {
            out[control_throttle] = 1;
            if (now > -r.start_timer) r.start_timer = std::min(now + 2 + 0.5 * random_unit(random_race), ready);
        } else {
            out[control_throttle] = 0;
            if (now > r.start_timer) r.start_timer = -(now + 0.25 + 0.5 * random_unit(random_race));
        }
        return true;
    }
    if (r.start_timer <= ready) r.start_timer = ready + 0.125 + 0.375 * random_unit(random_race);
    if (r.start_timer < drop) {
        hold(b, out);
        out[control_throttle] = 0;
        if (now >= r.start_timer) r.start_timer = drop + pe.reaction_min + (pe.reaction_max - pe.reaction_min) * random_unit(random_race);
        return true;
    }
    if (now < r.start_timer) {
        hold(b, out);
        out[control_throttle] = 1;
        return true;
    }
    if (now < r.start_timer + 2) {
        double x = clamp(4 * (now - r.start_timer), 0, 1);
        out[control_throttle] = 1;
        out[control_dab] = (float)(1 - x);
        out[control_clutch] = clutch_lever(x);
        out[control_front_brake] = out[control_rear_brake] = 0;
        out[control_steer] = 0;
        if (x >= 0.75) {
            b->options |= bike_option_auto_shift;
        } else {
            b->options &= (unsigned char)~bike_option_auto_shift;
            b->controls.gear = 0;
        }
        // The pursuit keeps the bike pointing at its path as it launches.
        if (g_robot_steering == robot_steering_pursuit && r.horizon < (int)r.path.size()) {
            double yaw = dBodyGetAngularVel(b->bodies[bike_body_frame])[1];
            out[control_steer] = steer_control(-pursuit_steer(b, point_of(path_at(r, r.horizon + 2)), yaw) * x);
        }
        return true;
    }
    return false;
}

// The path point from `from` up to (not including) `to` horizontally
// nearest to p; `none` when the range holds no point.
int nearest_path_point(const robot_state& r, const dReal* p, int from, int to, int none) {
    int nearest = none;
    double least = 1e30;
    to = std::min(to, (int)r.path.size());
    for (int i = from; i < to; i++) {
        double d = std::hypot(r.path[(size_t)i].x - p[0], r.path[(size_t)i].z - p[2]);
        if (d < least) {
            least = d;
            nearest = i;
        }
    }
    return nearest;
}

// Puts the horizon a little beyond the path point nearest to the bike, so a
// robot that fell or was pushed off its path rides on rather than back.
void retarget(int slot) {
    robot_state& r = g_robots[slot];
    const bike_state* b = g_sim.bikes[slot];
    if (r.path.empty()) return;
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    int nearest = nearest_path_point(r, p, std::max(0, r.horizon - 20), r.horizon + 20, r.horizon);
    // The first point a little ahead that lies about as high as the bike
    // (not up a jump face it fell from).
    int last = (int)r.path.size() - 1;
    r.horizon = std::min(nearest + 2, last);
    for (int i = nearest + 2; i <= std::min(nearest + 12, last); i++)
        if (std::fabs(r.path[(size_t)i].y - p[1]) < 4) {
            r.horizon = i;
            break;
        }
}

// A robot held fast where no riding or pushing gets it out (down in a
// hollow beside the track, wedged among fallen riders) is lifted back onto
// its path as a marshal would: at rest on the first point on the ground from
// the one nearest to it, with no rider within reach, facing along the path.
// Its race goes on from there; a checkpoint it is put past is taken as it
// rides on (the passages allow for two missed), and the segment it was on is
// not judged. False when the path has no such point.
bool lift_to_path(int slot, bike_state* b) {
    robot_state& r = g_robots[slot];
    int n = (int)r.path.size();
    if (n < 2) return false;
    int nearest = nearest_path_point(r, dBodyGetPosition(b->bodies[bike_body_frame]), 0, n, 0);
    auto free_of_riders = [slot](const line_point& q) {
        for (int k = 0; k < max_riders; k++) {
            const bike_state* o = g_sim.bikes[k];
            if (k == slot || !o || !o->bodies[bike_body_frame]) continue;
            const dReal* op = dBodyGetPosition(o->bodies[bike_body_frame]);
            if (std::hypot(op[0] - q.x, op[2] - q.z) < lift_clearance) return false;
        }
        return true;
    };
    for (int i = nearest; i + 1 < n; i++) {
        const line_point &q = r.path[(size_t)i], &next = r.path[(size_t)i + 1];
        if (q.speed < 0 || next.speed < 0 || !free_of_riders(q)) continue;
        double dx = next.x - q.x, dz = next.z - q.z;
        if (dx * dx + dz * dz < 1e-6) continue;
        if (!race_place_rider(slot, q.x, q.z, std::atan2(-dx, -dz))) return false;
        for (int& e : g_learning[slot].memory) e = 0;
        r.horizon = r.furthest = std::min(i + 2, n - 1);
        r.last_progress = g_sim.tick;
        r.recovery = 0;
        r.last_throttle = 0;
        r.stopped_since = -1;
        r.backing_until = 0;
        log_printf("auto pilot: rider %d lifted back onto its path\n", slot);
        return true;
    }
    return false;
}

// Where a stuck robot heads: the horizon point, its offset from the bike and
// that offset in the bike's coordinates (x right, z backwards).
struct recovery_aim {
    vec target, offset;
    double x, z;
};

// The opening of both recoveries: after 40 s without progress the horizon
// moves elsewhere on the path and the robot starts over (false: nothing
// more this tick); otherwise fills in where it heads.
bool recovery_begin(int slot, bike_state* b, recovery_aim* aim) {
    robot_state& r = g_robots[slot];
    if (g_sim.tick - r.last_progress > recovery_jump_ticks) {
        if (b->race.progress == r.held_progress) {
            r.held_moves++;
        } else {
            r.held_progress = b->race.progress;
            r.held_moves = 1;
        }
        if (r.held_moves >= held_moves_lift && lift_to_path(slot, b)) {
            r.held_moves = 0;
            return false;
        }
        r.recovery = 3;
        r.horizon = (int)(g_sim.tick % (int)r.path.size());
        r.furthest = r.horizon;
        r.last_progress = g_sim.tick;
        return false;
    }
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    const dReal* m = dBodyGetRotation(b->bodies[bike_body_frame]);
    aim->target = point_of(path_at(r, r.horizon));
    vec d = aim->offset = aim->target - vec{p[0], p[1], p[2]};
    aim->x = d.x * m[0] + d.y * m[4] + d.z * m[8];
    aim->z = d.x * m[2] + d.y * m[6] + d.z * m[10];
    return true;
}

// Stuck, steering by pursuit: ride slowly towards the horizon point, backing
// up a while first when held against something; from 10 s pushed there;
// after 40 s the horizon moves elsewhere on the path.
void recover_by_pursuit(int slot, bike_state* b, float* out) {
    robot_state& r = g_robots[slot];
    int since = g_sim.tick - r.last_progress;
    recovery_aim aim;
    if (!recovery_begin(slot, b, &aim)) return;
    vec target = aim.target, d = aim.offset;
    double x = aim.x, z = aim.z;
    double speed = bike_frame_speed(b);
    double pos = robot_path_position(slot);
    int near = (int)std::lround(std::max(pos, 0.0));
    int jump = next_jump(r, near, 20);
    // Recovery ends once the horizon has moved on three times with the bike
    // pointing at it and no jump just ahead.
    if (-z < 4 * std::fabs(x) || (jump >= near && jump <= near + 8)) r.recovery = 3;
    if (since > pursuit_push_ticks && !rider_down(b)) {
        // Still not back: pushed towards the horizon point, lifted a little,
        // the steering straightened, as a marshal would help a rider out.
        double flat = std::hypot(d.x, d.z);
        double push[3] = {flat > 0 ? 5 * d.x / flat : 0, 0, flat > 0 ? 5 * d.z / flat : 0};
        rider_velocity_match(b->bodies[bike_body_front_wheel], push, 2000);
        dBodyAddForce(b->bodies[bike_body_frame], 0, 16 * b->total_mass, 0);
        double angle = dJointGetHingeAngle(b->joints[bike_joint_steering]);
        double rate = dJointGetHingeAngleRate(b->joints[bike_joint_steering]);
        out[control_steer] = steer_control((0 - angle - rate) * 0.25);
        out[control_dab] = 1;
        return;
    }
    if (g_sim.tick < r.backing_until) {
        out[control_back_up] = 1;
        out[control_dab] = 1;
        out[control_steer] = steer_control(pursuit_steer(b, target, dBodyGetAngularVel(b->bodies[bike_body_frame])[1]));
        return;
    }
    // Riding on, turning towards the point even when it lies behind; held
    // against something (slower than 1 ft/s for 2 s), back up a while.
    if (speed < 1 && !rider_down(b)) {
        if (r.stopped_since < 0) r.stopped_since = g_sim.tick;
        if (g_sim.tick - r.stopped_since > 2 * ticks_per_second) {
            r.backing_until = g_sim.tick + pursuit_backing_ticks;
            r.stopped_since = -1;
            retarget(slot);
        }
    } else {
        r.stopped_since = -1;
    }
    out[control_dab] = speed < 5 ? 1 : 0;
    const dReal* w = dBodyGetAngularVel(b->bodies[bike_body_frame]);
    out[control_steer] = steer_control(-pursuit_steer(b, target, w[1]));
    speed_control(b, -z < std::fabs(x) ? pursuit_turn_speed : pursuit_recovery_speed, out);
}

// Traffic: the footprint of a bike on the ground plane, a rectangle 2 ft to
// either side of its centre line from 4 ft behind its position to 4 + speed
// ft ahead.
struct footprint {
    vec corner[4];
};
footprint footprint_of(vec position, vec ahead, double speed) {
    vec side = {-ahead.z, 0, ahead.x};
    vec back = position - ahead * 4, front = position + ahead * (4 + speed);
    return {{back - side * 2, back + side * 2, front + side * 2, front - side * 2}};
}
// Whether segments ab and cd cross on the ground plane.
bool segments_cross(vec a, vec b, vec c, vec d) {
    auto side = [](vec p, vec q, vec r) { return (q.x - p.x) * (r.z - p.z) - (q.z - p.z) * (r.x - p.x); };
    double d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}
bool footprints_overlap(const footprint& f, const footprint& g) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (segments_cross(f.corner[i], f.corner[(i + 1) % 4], g.corner[j], g.corner[(j + 1) % 4])) return true;
    return false;
}

// The field as the robots see it in a tick: every rider's main body, read
// once for all of them (nothing moves while the robots choose), packed
// together so that each robot's look round the field stays quick in a
// crowd of 160.
struct field_rider {
    double x, z;    // where it is on the ground plane
    double speed;   // the length of its velocity
    bool present;
};
struct field_view {
    int tick = -1;  // the tick it was read at; -1 none
    int count = 0;  // slots below this may hold a rider
    field_rider riders[max_riders];
};
field_view s_field;

void read_field() {
    field_view& f = s_field;
    f.tick = g_sim.tick;
    f.count = 0;
    for (int o = 0; o < max_riders; o++) {
        field_rider& e = f.riders[o];
        const bike_state* other = g_sim.bikes[o];
        e.present = other && other->bodies[bike_body_frame];
        if (!e.present) continue;
        const dReal* op = dBodyGetPosition(other->bodies[bike_body_frame]);
        const dReal* ov = dBodyGetLinearVel(other->bodies[bike_body_frame]);
        e.x = op[0];
        e.z = op[2];
        e.speed = vecmath::length(vec{ov[0], ov[1], ov[2]});
        f.count = o + 1;
    }
}

// The target speed with the rider ahead in the way: behind it closely, its
// speed along our path; further back, slowed in time to keep the gap (and
// then the lines ridden are not judged). `turn` is our turning radius.
double follow_traffic(int slot, vec bike, vec forward, double speed, double turn, double target) {
    vec ahead = flat_unit(forward, {0, 0, -1});
    footprint own = footprint_of(bike, ahead, speed);
    int followed = -1;
    double nearest = 1e30;
    vec other_position, other_velocity;
    if (s_field.tick != g_sim.tick) read_field();
    for (int o = 0; o < s_field.count; o++) {
        const field_rider& e = s_field.riders[o];
        if (o == slot || !e.present) continue;
        double other_speed = e.speed;
        // Footprints this far apart cannot meet.
        double reach = 4 + speed + 4 + other_speed + 8;
        double dx = e.x - bike.x, dz = e.z - bike.z;
        if (dx * dx + dz * dz > reach * reach) continue;
        const bike_state* other = g_sim.bikes[o];
        const dReal* op = dBodyGetPosition(other->bodies[bike_body_frame]);
        const dReal* ov = dBodyGetLinearVel(other->bodies[bike_body_frame]);
        vec p = {op[0], op[1], op[2]}, v = {ov[0], ov[1], ov[2]};
        // Which way it goes: along its velocity, or, standing or barely
        // moving, the way it faces. (The world's axes, whatever the course's
        // direction, made a stopped rider beside a robot one in its way, and
        // a packed field at a standstill waited for itself for ever.)
        vec travel;
        if (other_speed >= standing_speed) {
            travel = flat_unit(v, {0, 0, -1});
        } else {
            const dReal* om = dBodyGetRotation(other->bodies[bike_body_frame]);
            travel = flat_unit(vec{-om[2], -om[6], -om[10]}, {0, 0, -1});
        }
        if (!footprints_overlap(own, footprint_of(p, travel, other_speed))) continue;
        // In the way: further ahead of us than we are ahead of it.
        if (vecmath::dot(p - bike, ahead) <= vecmath::dot(bike - p, travel)) continue;
        double d = std::hypot(dx, dz);
        if (d < nearest) {
            nearest = d;
            followed = o;
            other_position = p;
            other_velocity = v;
        }
    }
    if (followed < 0) return target;
    double t = std::min((g_sim.tick - g_sim.gate_drop_tick) * tick_length, 100.0);
    double aggression = clamp((t - 3) / 2, 0, 1) * clamp((120 - t) / 100, 0, 1);
    double gap = 12 + 8 * aggression;
    // Its speed along our path: its velocity less the part towards or away
    // from the centre of our turn; nothing when that goes backwards for us.
    vec right = {-ahead.z, 0, ahead.x};
    vec centre = bike + right * turn;
    vec radial = flat_unit(other_position - centre, ahead);
    vec along = other_velocity - radial * vecmath::dot(other_velocity, radial);
    double v = vecmath::dot(along, ahead) > 0 ? vecmath::length(along) : 0;
    double d = vecmath::length(other_position - bike);
    if (d < gap) return std::min(target, (1 - 0.25 * aggression) * v);
    if (v < target) {
        double tau = (speed - v) / 5;
        double margin = (speed * tau - 2.5 * tau * tau) - (v * tau + d);
        if (margin > -gap) {
            target += clamp((margin + gap) / 3, 0, 1) * (v - target);
            for (int& e : g_learning[slot].memory) e = 0;
        }
    }
    return target;
}

// The lean the grip allows at a point of the ground, as bounds on the lean
// wanted (in lean terms: positive to the left): the friction's angle either
// side of the ground's own slope across the bike. False without ground.
bool grip_bounds(const terrain* ground, vec at, vec right, double* lo, double* hi) {
    if (!ground || !ground->heights) return false;
    float n[3];
    terrain_face_normal(ground, (float)at.x, (float)at.z, n);
    double mu = 1;
    if (ground->tiles.tiles && ground->tiles.tile_count > 0) {
        double f = terrain_tile(ground, (float)at.x, (float)at.z)->friction[0].coefficient;
        if (std::isfinite(f) && f > 0) mu = f;
    }
    double limit = std::min(std::atan(mu), tyre_lean_most);
    // Ground falling away to the bike's right leans a bike that stands square
    // on it to the right.
    double slope = -std::atan2(n[0] * right.x + n[2] * right.z, (double)n[1]);
    *lo = slope - limit;
    *hi = slope + limit;
    return true;
}

// Steering by lean: a lean wanted from the turn to a point ahead, limited
// by the grip, and the steering that brings the lean there at a limited
// rate, through the normal steering controller's counter-steering. Sets the
// steer, may lower the target speed (the grip) and gives the throttle
// factor (a sliding front wheel, a jump ahead).
void steer_by_lean(int slot, const robot_context* ctx, bike_state* b, double pos, int i0, int jump, double to_jump,
                   double lean, double g, double rate_limit, double* target_speed, double* throttle_factor, float* out) {
    robot_state& r = g_robots[slot];
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    const dReal* m = dBodyGetRotation(b->bodies[bike_body_frame]);
    const dReal* v = dBodyGetLinearVel(b->bodies[bike_body_frame]);
    vec bike = {p[0], p[1], p[2]}, velocity = {v[0], v[1], v[2]}, forward = {-m[2], -m[6], -m[10]};
    double speed = vecmath::length(velocity);
    // The point to steer for: further ahead on a straight, along the face
    // of a jump close ahead.
    vec travel = flat_unit(velocity, flat_unit(forward, {0, 0, -1}));
    double gain = 4;
    vec aim;
    if (b->race.progress == 0) {
        aim = path_point(r, pos + 4);
    } else {
        int straight = 0;
        for (int k = 1; k <= 6; k++) {
            vec q = point_of(path_at(r, i0 + k)) - bike;
            double a = q.x * travel.x + q.z * travel.z, l = q.x * travel.z - q.z * travel.x;
            if (a <= 0 || std::fabs(l) > a / 8) break;
            straight++;
        }
        double share = clamp((20 - straight) / 17.0, 0, 1);
        gain *= share;
        rate_limit *= share;
        if (to_jump >= 2) {
            aim = path_point(r, pos + (straight > 4 && std::fabs(lean) < pi / 8 ? 3 : 2));
        } else {
            double w = clamp((2 - to_jump) * 2, 0, 1);
            vec near = point_of(path_at(r, i0 + 3));
            vec face = point_of(path_at(r, jump + 3)) - point_of(path_at(r, jump)) + bike;
            aim = near + (face - near) * w;
        }
    }

    // The lean that rides the arc through that point, tangent to the way
    // the bike goes (a point behind: a tight turn towards it).
    vec right = {-travel.z, 0, travel.x};
    vec d = aim - bike;
    double along = d.x * travel.x + d.z * travel.z, across = d.x * right.x + d.z * right.z;
    double radius;
    if (along <= 0) radius = across >= 0 ? 10 : -10;
    else radius = std::fabs(across) > 1e-9 ? (along * along + across * across) / (2 * across) : 1e9;
    double lean_wanted = std::atan2(-speed * speed / radius, 32 * g);

    // No more lean than the grip gives on the path ahead and under the front
    // wheel a moment from now; where that limits it, no more speed than the
    // turn takes at that lean.
    vec heading_right = {-travel.z, 0, travel.x};
    double wanted = lean_wanted;
    for (int k = 4; k >= -1; k--) {
        vec at;
        if (k >= 0) {
            at = point_of(path_at(r, i0 + k));
        } else {
            const dReal* fw = dBodyGetPosition(b->bodies[bike_body_front_wheel]);
            at = vec{fw[0], fw[1], fw[2]} + velocity * 0.25;
        }
        double lo, hi;
        if (grip_bounds(ctx->ground, at, heading_right, &lo, &hi)) lean_wanted = clamp(lean_wanted, lo, hi);
    }
    if (lean_wanted != wanted) {
        *target_speed = std::min(*target_speed, std::sqrt(std::tan(std::fabs(lean_wanted)) * g * std::fabs(radius) * 32));
        r.corner_tick = g_sim.tick;
    }

    // Slow: upright, the throttle free; a sliding front wheel closes it;
    // nearing a jump: open, at take-off speed, not leaning over.
    bool front = bike_wheel_touches(b->wheels[bike_wheel_front]);
    const double* slide = b->wheels[bike_wheel_front].contact_velocity;
    double sliding = front ? std::sqrt(slide[0] * slide[0] + slide[1] * slide[1] + slide[2] * slide[2]) : 0;
    double factor = front ? clamp((16 - sliding) / 16, 0, 1) : 1;
    double target = *target_speed;
    if (speed < 7.5) {
        lean_wanted = 0;
        factor = 1;
    } else if (speed < 10) {
        double x = (speed - 7.5) * 0.4;
        lean_wanted *= x;
        factor = 1 - x * (1 - factor);
    }
    if (to_jump < 3) {
        double w = clamp((3 - to_jump) * 0.5, 0, 1);
        factor += w * (1 - factor);
        target += w * (std::max(speed, std::fabs((double)path_at(r, jump).speed) + 2) - target);
        double most = pi / 2 - 1.3744469 * w;
        lean_wanted = clamp(lean_wanted, -most, most);
        rate_limit += clamp((3 - to_jump) / 3, 0, 1) * (pi / 8 - rate_limit);
    }

    // The lean rate asked for, faster back towards upright; the steering
    // lock narrows to a degree or so for small corrections.
    double rate = (lean_wanted - lean) * gain;
    if (rate * lean < 0) rate_limit *= 2;
    rate = clamp(rate, -rate_limit, rate_limit);
    b->stability.restricted_lock = clamp((4 * std::min(std::fabs(rate) / pi, 1.0) + 1) * pi / 180, 0, pi / 4);

    // Steering: the front wheel turned along its way, and with grip the
    // steer that turns the roll rate towards the rate asked for (nothing
    // within an eighth of a radian a second of it).
    double steer = clamp(4 * steering_slip_angle(b), -1, 1);
    if (front) {
        double roll = steering_roll_rate(b);
        double lean_steer = (roll - (rate - clamp(rate - roll, -0.125, 0.125))) * 4;
        steer += (lean_steer - steer) * clamp((4 - sliding) / 4, 0, 1);
    }
    out[control_steer] = steer_control(steer);
    *target_speed = target;
    *throttle_factor = factor;
}

// Steering by pursuit: straight at a point a speed-dependent distance ahead
// on the path, along the face of a jump close ahead, the yaw rate damped.
void steer_by_pursuit(int slot, bike_state* b, double pos, int jump, double to_jump, double* target_speed,
                      double* throttle_factor, float* out) {
    const robot_state& r = g_robots[slot];
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    const dReal* w = dBodyGetAngularVel(b->bodies[bike_body_frame]);
    vec bike = {p[0], p[1], p[2]};
    double speed = bike_frame_speed(b);
    vec aim = path_ahead(r, pos, pursuit_aim_base + pursuit_aim_per_speed * speed);
    if (to_jump < 2) {
        double wj = clamp((2 - to_jump) * 2, 0, 1);
        vec face = point_of(path_at(r, jump + 3)) - point_of(path_at(r, jump)) + bike;
        aim = aim + (face - aim) * wj;
    }
    out[control_steer] = steer_control(-pursuit_steer(b, aim, w[1]));

    double factor = 1;
    if (bike_wheel_touches(b->wheels[bike_wheel_front])) {
        const double* s = b->wheels[bike_wheel_front].contact_velocity;
        factor = clamp((16 - std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2])) / 16, 0, 1);
    }
    if (speed < 7.5) factor = 1;
    if (to_jump < 3) {
        double wt = clamp((3 - to_jump) * 0.5, 0, 1);
        factor += wt * (1 - factor);
        *target_speed += wt * (std::max(speed, std::fabs((double)path_at(r, jump).speed) + 2) - *target_speed);
    }
    *throttle_factor = factor;
}

// Driving along the path: the target speed from the path, riders ahead and
// jumps; a lean wanted from the turn to a point ahead, limited by the grip;
// the steering that brings the lean there at a limited rate; then throttle,
// brakes and clutch for the speed.
void drive(int slot, const robot_context* ctx, bike_state* b, float* out) {
    robot_state& r = g_robots[slot];
    if (g_sim.tick - r.last_progress > 3 * ticks_per_second) {
        r.recovery = 3;
        if (g_robot_steering == robot_steering_pursuit) retarget(slot);
        return;
    }
    out[control_dab] = 0;
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    const dReal* m = dBodyGetRotation(b->bodies[bike_body_frame]);
    const dReal* v = dBodyGetLinearVel(b->bodies[bike_body_frame]);
    vec bike = {p[0], p[1], p[2]}, velocity = {v[0], v[1], v[2]}, forward = {-m[2], -m[6], -m[10]};
    double speed = vecmath::length(velocity);

    double pos = std::max(robot_path_position(slot), 0.0);
    int i0 = (int)std::lround(pos);
    long below = (long)std::floor(pos);
    double frac = pos - below;
    double target = std::fabs(path_at(r, below).speed) * (1 - frac) + std::fabs(path_at(r, below + 1).speed) * frac;

    // A jump ahead.
    int jump = next_jump(r, i0, 20);
    double to_jump = 1000000;
    if (jump >= 0) to_jump = (jump - i0) * 0.25 + vecmath::length(point_of(path_at(r, i0)) - bike) / std::max(speed, 1.0);

    // The lean, the load on the wheels as a gravity factor, the lean rate
    // allowed and the radius the bike turns on now.
    double lean = steering_lean(b);
    double load = wheel_load(b->wheels[bike_wheel_front]) + wheel_load(b->wheels[bike_wheel_rear]);
    double g = std::max(1.0, load / (32 * b->total_mass) - 1);
    double rate_limit = pi / g;
    double tan_lean = std::tan(lean);
    double turn = std::fabs(tan_lean) > 1e-9 ? -speed * speed / (tan_lean * g * 32) : (tan_lean < 0 ? 1e9 : -1e9);
    turn = clamp(turn, -1e9, 1e9);

    target = follow_traffic(slot, bike, forward, speed, turn, target);

    // The jump ahead pulls the throttle open and the speed up to take-off
    // speed; the steering may close the throttle further.
    double factor = 1;
    if (g_robot_steering == robot_steering_lean)
        steer_by_lean(slot, ctx, b, pos, i0, jump, to_jump, lean, g, rate_limit, &target, &factor, out);
    else
        steer_by_pursuit(slot, b, pos, jump, to_jump, &target, &factor, out);

    speed_control(b, target, out);
    // The throttle opens no faster than 1/32 a tick, and closes no faster
    // either except just after the grip limited the lean.
    double t = out[control_throttle] * factor;
    double most = r.last_throttle + 0.03125;
    bool cornering = (g_sim.tick - r.corner_tick) * tick_length < corner_throttle_seconds;
    double least = cornering ? 0 : r.last_throttle - 0.03125;
    t = clamp(clamp(t, least, most), 0, 1);
    out[control_throttle] = (float)t;
    r.last_throttle = t;
}

// Stuck, steering by lean: ride slowly back to the horizon point, leaning
// towards it; from 19 s pushed there as a marshal would; after 40 s the
// horizon moves elsewhere on the path. Recovery ends once the horizon has
// moved on three times with the bike pointing at it and no jump just ahead.
void recover_by_lean(int slot, bike_state* b, float* out) {
    robot_state& r = g_robots[slot];
    int since = g_sim.tick - r.last_progress;
    recovery_aim to;
    if (!recovery_begin(slot, b, &to)) return;
    vec d = to.offset;
    double pos = robot_path_position(slot);
    int near = (int)std::lround(std::max(pos, 0.0));
    int jump = next_jump(r, near, 20);
    bool jump_close = jump >= near && jump <= near + 8;
    if (since > recovery_ride_ticks) {
        double flat = std::hypot(d.x, d.z);
        double push[3] = {flat > 0 ? 5 * d.x / flat : 0, 0, flat > 0 ? 5 * d.z / flat : 0};
        rider_velocity_match(b->bodies[bike_body_front_wheel], push, 2000);
        dBodyAddForce(b->bodies[bike_body_frame], 0, 16 * b->total_mass, 0);
        double angle = dJointGetHingeAngle(b->joints[bike_joint_steering]);
        double rate = dJointGetHingeAngleRate(b->joints[bike_joint_steering]);
        out[control_steer] = steer_control((0 - angle - rate) * 0.25);
        out[control_dab] = 1;
        out[control_clutch] = clutch_lever(0);
        return;
    }
    double speed = bike_frame_speed(b);
    double lean = steering_lean(b);
    double limit, wanted_speed;
    if (speed < 10) {
        out[control_dab] = 1;
        limit = 1.0 / 6;
        wanted_speed = std::fabs(lean) > 1.0 / 6 ? 5 : 15;
    } else if (speed < 20) {
        limit = ((speed - 10) * 0.0666667 + 1.0 / 3) * 0.5;
        wanted_speed = 15;
    } else {
        limit = 0.5;
        wanted_speed = 15;
    }
    double x = to.x, z = to.z;
    double aim;
    if (std::fabs(x) > -z) aim = x >= 0 ? -limit : limit;
    else aim = clamp(0.5 * x / z, -limit, limit);
    if (-z < 4 * std::fabs(x) || jump_close) r.recovery = 3;
    out[control_steer] = steer_control(2 * (steering_roll_rate(b) - clamp(4 * (aim - lean), -4, 4)));
    speed_control(b, wanted_speed, out);
}

}  // namespace

int robot_steering_find(const char* name) {
    if (!name) return -1;
    if (strcmp(name, "pursuit") == 0) return robot_steering_pursuit;
    if (strcmp(name, "lean") == 0) return robot_steering_lean;
    return -1;
}

int robot_personality_find(const char* name) {
    for (int i = 1; i < personality_count && name; i++)
        if (strcmp(name, g_personalities[i].name) == 0) return i;
    return -1;
}

void robot_assign(int slot, const char* name) {
    if (slot < 0 || slot >= max_riders) return;
    int p = robot_personality_find(name);
    if (p < 0) {
        log_printf("auto pilot personality '%s' not found\n", name ? name : "");
        p = personality_kestrel;
    }
    g_robots[slot].personality = p;
}

void robot_reset(int slot) {
    if (slot < 0 || slot >= max_riders) return;
    robot_state& r = g_robots[slot];
    int personality = r.personality;
    r.path.clear();
    r.horizon = 0;
    r.furthest = 0;
    r.pick_counter = 0;
    r.last_progress = 0;
    r.recovery = 0;
    r.start_timer = 0;
    r.last_throttle = 0;
    r.corner_tick = -1000000;
    r.backing_until = 0;
    r.stopped_since = -1;
    r.was_down = false;
    r.held_progress = -1;
    r.held_moves = 0;
    r.finish_slowed = false;
    r.personality = personality;
    learning_clear(slot);
}

double robot_path_position(int slot) {
    if (slot < 0 || slot >= max_riders) return -1;
    const robot_state& r = g_robots[slot];
    const bike_state* b = g_sim.bikes[slot];
    if (r.path.empty() || !b || !b->bodies[bike_body_frame]) return -1;
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    const dReal* m = dBodyGetRotation(b->bodies[bike_body_frame]);
    vec bike = {p[0], p[1], p[2]}, forward = {-m[2], -m[6], -m[10]};
    int i = std::min(r.horizon, (int)r.path.size()) - 1;
    while (i >= 0 && vecmath::dot(point_of(r.path[(size_t)i]) - bike, forward) >= 0) i--;
    if (i < 0) return 0;
    if (i + 1 >= (int)r.path.size()) return i;
    double a = vecmath::dot(point_of(r.path[(size_t)i]) - bike, forward);
    double c = vecmath::dot(point_of(r.path[(size_t)i + 1]) - bike, forward);
    return c - a > 0 ? i + clamp(-a / (c - a), 0, 1) : i;
}

bool robot_realign_target(const bike_state* b, double target[3]) {
    if (!b || b->slot < 0 || b->slot >= max_riders) return false;
    const robot_state& r = g_robots[b->slot];
    if (r.personality == personality_none || r.path.empty()) return false;
    const line_point& h = path_at(r, r.horizon);
    target[0] = h.x;
    target[1] = h.y;
    target[2] = h.z;
    return true;
}

void robot_finished(int slot) {
    if (slot < 0 || slot >= max_riders) return;
    robot_state& r = g_robots[slot];
    if (r.finish_slowed || r.path.empty()) return;
    r.finish_slowed = true;
    double pos = std::max(robot_path_position(slot), 0.0);
    size_t from = (size_t)pos, n = r.path.size();
    for (size_t i = from; i < n; i++) {
        double f = n - from > 1 ? 1 - (1 - cool_down_pace) * (double)(i - from) / (double)(n - 1 - from) : cool_down_pace;
        r.path[i].speed *= (float)f;
    }
}

void robot_see_field() { read_field(); }

void robot_tick(int slot, const robot_context* ctx, float* out) {
    for (int k = 0; k < control_values; k++) out[k] = 0;
    if (slot < 0 || slot >= max_riders) return;
    robot_state& r = g_robots[slot];
    bike_state* b = g_sim.bikes[slot];
    if (r.personality == 0 || !b || !b->bodies[bike_body_frame]) return;
    b->options |= bike_option_front_antilock | bike_option_rear_antilock | bike_option_auto_shift | bike_option_auto_align |
                  (3 << bike_option_stop_wheelies_shift & bike_option_stop_wheelies_mask);
    b->stability.full_lock_speed = 1.0;
    b->stability.restricted_lock_speed = 50.0;
    // The driver steers the lean through the normal steering controller (its
    // torque counter-steers, its lock narrows with speed): a robot never
    // rides the arcade physics, whatever setup its bike was given.
    if (g_robot_steering == robot_steering_lean) b->arcade = 0;
    if (b->race.finished) robot_finished(slot);

    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    const dReal* m = dBodyGetRotation(b->bodies[bike_body_frame]);
    vec bike = {p[0], p[1], p[2]}, forward = {-m[2], -m[6], -m[10]};

    // The horizon moves on as the bike nears it, unless the bike heads
    // against the path there; a bike already past it along the path (pushed
    // or knocked there sideways) moves it on all the same, or it would
    // circle the point.
    if (r.horizon < (int)r.path.size()) {
        vec h = point_of(r.path[(size_t)r.horizon]);
        double reach = r.recovery == 3 ? 30 : 60;
        vec d = h - bike;
        if (std::hypot(d.x, d.z) <= reach) {
            bool against = false;
            if (r.horizon > 0 && vecmath::length(d) > 4) {
                vec step = h - point_of(r.path[(size_t)r.horizon - 1]);
                bool past = step.x * d.x + step.z * d.z < 0;
                against = vecmath::length(step) >= 1 && vecmath::dot(step, forward) < 0 && !past;
            }
            if (!against) {
                r.horizon++;
                // Progress is new ground: a horizon put back behind the bike
                // (a robot that fell or was knocked aside) and moving on
                // again over points it had passed does not stop the clock,
                // or a robot held fast there would never be helped out.
                if (r.horizon > r.furthest) {
                    r.furthest = r.horizon;
                    r.last_progress = std::max(r.last_progress, g_sim.tick);
                }
                if (r.recovery > 0) r.recovery--;
                if (r.horizon >= (int)r.path.size()) {
                    r.path.clear();
                    r.horizon = 0;
                    r.furthest = 0;
                }
            }
        }
    }
    if ((int)r.path.size() - r.horizon <= 10 && g_lines.slots) pick_line(slot, ctx, b);

    if (r.path.empty() || r.horizon >= (int)r.path.size()) {
        out[control_front_brake] = out[control_rear_brake] = 1;
        out[control_clutch] = clutch_lever(0);
        out[control_dab] = 1;
        return;
    }
    if (start_procedure(slot, b, ctx, out)) return;
    if (g_robot_steering == robot_steering_lean) {
        if (r.recovery > 0)
            recover_by_lean(slot, b, out);
        else
            drive(slot, ctx, b, out);
    } else {
        // A fallen rider is no stuck one: the clock of progress waits for
        // him, and once he is back on he heads for the path just ahead of him.
        if (rider_down(b)) {
            r.last_progress = std::max(r.last_progress, g_sim.tick - 2 * ticks_per_second);
            r.was_down = true;
        } else if (r.was_down) {
            r.was_down = false;
            retarget(slot);
        }
        if (r.recovery > 0)
            recover_by_pursuit(slot, b, out);
        else
            drive(slot, ctx, b, out);
    }
}

// --- Robots in the race reset ---------------------------------------------------------------

void robot_race_reset(const int* slots, const int* entries, int count, bool practice) {
    g_realign_target = robot_realign_target;
    s_field.tick = -1;
    // No slot keeps a personality from the last race.
    for (int slot = 0; slot < max_riders; slot++) {
        robot_reset(slot);
        g_robots[slot].personality = personality_none;
    }
    for (int i = 0; i < count; i++) {
        int slot = slots[i];
        if (slot < 0 || slot >= max_riders) continue;
        int e = entries[i];
        robot_assign(slot, practice ? "tester" : e >= 0 && e < robot_table_size ? robot_table[e].personality : "kestrel");
        robot_reset(slot);
    }
}
