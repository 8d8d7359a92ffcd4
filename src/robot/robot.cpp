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

const robot_personality g_personalities[personality_count] = {
    {"empty", 0, 0, 0, 0, 0},       {"kestrel", 0, 0, 1.0, 0.2, 0.4}, {"osprey", 2, 1, 10.0, 0.2, 0.4},
    {"harrier", 1, 0, 10.0, 0.0, 0.1}, {"tester", 3, 3, 1.0, 0.2, 0.4},
};

namespace {

using vecmath::vec;

constexpr double steer_gain = 2;        // steer per radian off the aim point
constexpr double steer_damping = 0.25;  // steer per rad/s of yaw rate
constexpr int pick_window = 8;
constexpr int recovery_backing_ticks = 2 * ticks_per_second;  // backing up to turn towards the path
constexpr double recovery_speed = 12;   // ft/s while finding the path again
constexpr double recovery_turn_speed = 7;  // and while turning round towards it
constexpr int recovery_push_ticks = 10 * ticks_per_second;  // stuck this long: pushed back to the path
constexpr double aim_base = 12;         // ft ahead on the path the steering aims at a standstill
constexpr double aim_per_speed = 0.4;   // and per ft/s          // rows the chain costs look ahead when picking

double now_seconds() { return g_sim.tick * tick_length; }
double wrap(double a) { return std::remainder(a, 2 * pi); }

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
    const dReal* v = dBodyGetLinearVel(b->bodies[bike_body_frame]);
    double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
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

// The steer control that turns the bike towards a point on the ground.
float steer_towards(const bike_state* b, vec target) {
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    const dReal* m = dBodyGetRotation(b->bodies[bike_body_frame]);
    const dReal* w = dBodyGetAngularVel(b->bodies[bike_body_frame]);
    double heading = std::atan2(m[2], m[10]);
    double error = wrap(std::atan2(-(target.x - p[0]), -(target.z - p[2])) - heading);
    // The error is positive to the left; the bike's steer is positive to the right.
    return (float)-clamp(steer_gain * error - steer_damping * w[1], -1, 1);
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
    if (first_pick) {
        int h = 1;
        vec origin = point_of(r.path[0]);
        while (h < (int)r.path.size() - 1 && vecmath::length(point_of(r.path[(size_t)h]) - origin) <= 10) h++;
        r.horizon = h;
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
        // Keep the bike pointing at its path while it launches.
        if (!r.path.empty() && r.horizon < (int)r.path.size())
            out[control_steer] = steer_towards(b, point_of(path_at(r, r.horizon + 2))) * (float)x;
        return true;
    }
    return false;
}

// Puts the horizon a little beyond the path point nearest to the bike, so a
// robot that fell or was pushed off its path rides on rather than back.
void retarget(int slot) {
    robot_state& r = g_robots[slot];
    const bike_state* b = g_sim.bikes[slot];
    if (r.path.empty()) return;
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    int nearest = r.horizon;
    double least = 1e30;
    int from = std::max(0, r.horizon - 20), to = std::min((int)r.path.size(), r.horizon + 20);
    for (int i = from; i < to; i++) {
        double d = std::hypot(r.path[(size_t)i].x - p[0], r.path[(size_t)i].z - p[2]);
        if (d < least) {
            least = d;
            nearest = i;
        }
    }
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

// Stuck: ride slowly towards the horizon point, backing up a while first
// when it lies behind; after 40 s the horizon moves elsewhere on the path.
void recover(int slot, bike_state* b, float* out) {
    robot_state& r = g_robots[slot];
    int since = g_sim.tick - r.last_progress;
    if (since > 40 * ticks_per_second) {
        r.recovery = 3;
        r.horizon = (int)(g_sim.tick % (int)r.path.size());
        r.last_progress = g_sim.tick;
        return;
    }
    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    const dReal* m = dBodyGetRotation(b->bodies[bike_body_frame]);
    const dReal* v = dBodyGetLinearVel(b->bodies[bike_body_frame]);
    vec target = point_of(path_at(r, r.horizon));
    vec d = target - vec{p[0], p[1], p[2]};
    // The horizon point in the bike's coordinates: x right, z backwards.
    double x = d.x * m[0] + d.y * m[4] + d.z * m[8];
    double z = d.x * m[2] + d.y * m[6] + d.z * m[10];
    double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    double pos = robot_path_position(slot);
    int near = (int)std::lround(std::max(pos, 0.0));
    int jump = next_jump(r, near, 20);
    // Recovery ends once the horizon has moved on three times with the bike
    // pointing at it and no jump just ahead.
    if (-z < 4 * std::fabs(x) || (jump >= near && jump <= near + 8)) r.recovery = 3;
    if (since > recovery_push_ticks && !rider_down(b)) {
        // Still not back: pushed towards the horizon point, lifted a little,
        // the steering straightened, as a marshal would help a rider out.
        double flat = std::hypot(d.x, d.z);
        double push[3] = {flat > 0 ? 5 * d.x / flat : 0, 0, flat > 0 ? 5 * d.z / flat : 0};
        rider_velocity_match(b->bodies[bike_body_front_wheel], push, 2000);
        dBodyAddForce(b->bodies[bike_body_frame], 0, 16 * b->total_mass, 0);
        double angle = dJointGetHingeAngle(b->joints[bike_joint_steering]);
        double rate = dJointGetHingeAngleRate(b->joints[bike_joint_steering]);
        out[control_steer] = (float)clamp((0 - angle - rate) * 0.25, -1, 1);
        out[control_dab] = 1;
        return;
    }
    if (g_sim.tick < r.backing_until) {
        out[control_back_up] = 1;
        out[control_dab] = 1;
        out[control_steer] = -steer_towards(b, target);
        return;
    }
    // Riding on, turning towards the point even when it lies behind; held
    // against something (slower than 1 ft/s for 2 s), back up a while.
    if (speed < 1 && !rider_down(b)) {
        if (r.stopped_since < 0) r.stopped_since = g_sim.tick;
        if (g_sim.tick - r.stopped_since > 2 * ticks_per_second) {
            r.backing_until = g_sim.tick + recovery_backing_ticks;
            r.stopped_since = -1;
            retarget(slot);
        }
    } else {
        r.stopped_since = -1;
    }
    out[control_dab] = speed < 5 ? 1 : 0;
    out[control_steer] = steer_towards(b, target);
    speed_control(b, -z < std::fabs(x) ? recovery_turn_speed : recovery_speed, out);
}

}  // namespace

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
    r.pick_counter = 0;
    r.last_progress = 0;
    r.recovery = 0;
    r.start_timer = 0;
    r.last_throttle = 0;
    r.corner_tick = -1000000;
    r.backing_until = 0;
    r.stopped_since = -1;
    r.finish_slowed = false;
    r.was_down = false;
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
        double f = n - from > 1 ? 1 - 0.75 * (double)(i - from) / (double)(n - 1 - from) : 0.25;
        r.path[i].speed *= (float)f;
    }
}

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
    if (b->race.finished) robot_finished(slot);

    const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
    const dReal* m = dBodyGetRotation(b->bodies[bike_body_frame]);
    const dReal* v = dBodyGetLinearVel(b->bodies[bike_body_frame]);
    vec bike = {p[0], p[1], p[2]}, forward = {-m[2], -m[6], -m[10]};
    double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);

    // The horizon moves on as the bike nears it.
    if (r.horizon < (int)r.path.size()) {
        vec h = point_of(r.path[(size_t)r.horizon]);
        double reach = r.recovery == 3 ? 30 : 60;
        vec d = h - bike;
        if (std::hypot(d.x, d.z) <= reach) {
            bool against = false;
            if (r.horizon > 0 && vecmath::length(d) > 4) {
                vec step = h - point_of(r.path[(size_t)r.horizon - 1]);
                against = vecmath::length(step) >= 1 && vecmath::dot(step, forward) < 0;
            }
            if (!against) {
                r.horizon++;
                r.last_progress = std::max(r.last_progress, g_sim.tick);
                if (r.recovery > 0) r.recovery--;
                if (r.horizon >= (int)r.path.size()) {
                    r.path.clear();
                    r.horizon = 0;
                }
            }
        }
    }
    if ((int)r.path.size() - r.horizon <= 10 && g_lines.slots && !b->race.finished) pick_line(slot, ctx, b);

    if (r.path.empty() || r.horizon >= (int)r.path.size()) {
        out[control_front_brake] = out[control_rear_brake] = 1;
        out[control_clutch] = clutch_lever(0);
        out[control_dab] = 1;
        return;
    }
    if (start_procedure(slot, b, ctx, out)) return;
    // A fallen rider is no stuck one: the clock of progress waits for him,
    // and once he is back on he heads for the path just ahead of him.
    if (rider_down(b)) {
        r.last_progress = std::max(r.last_progress, g_sim.tick - 2 * ticks_per_second);
        r.was_down = true;
    } else if (r.was_down) {
        r.was_down = false;
        retarget(slot);
    }
    if (r.recovery > 0) {
        recover(slot, b, out);
        return;
    }
    if (g_sim.tick - r.last_progress > 3 * ticks_per_second) {
        r.recovery = 3;
        retarget(slot);
        return;
    }

    double pos = std::max(robot_path_position(slot), 0.0);
    int i0 = (int)std::lround(pos);
    double frac = pos - std::floor(pos);
    double target = std::fabs(path_at(r, (long)pos).speed) * (1 - frac) + std::fabs(path_at(r, (long)pos + 1).speed) * frac;

    // A jump ahead: ride at its take-off speed.
    int jump = next_jump(r, i0, 20);
    double to_jump = 1000000;
    if (jump >= 0) to_jump = (jump - i0) * 0.25 + vecmath::length(point_of(path_at(r, i0)) - bike) / std::max(speed, 1.0);

    // Riders around: follow the nearest one ahead in our way.
    double seconds_in = std::min((g_sim.tick - g_sim.gate_drop_tick) * tick_length, 100.0);
    double aggression = clamp((seconds_in - 3) / 2, 0, 1) * clamp((120 - seconds_in) / 100, 0, 1);
    double nearest = 1e30;
    double ahead_speed = 0;
    for (int o = 0; o < max_riders; o++) {
        const bike_state* other = g_sim.bikes[o];
        if (o == slot || !other || !other->bodies[bike_body_frame]) continue;
        const dReal* op = dBodyGetPosition(other->bodies[bike_body_frame]);
        const dReal* ov = dBodyGetLinearVel(other->bodies[bike_body_frame]);
        vec d = vec{op[0], op[1], op[2]} - bike;
        double along = d.x * forward.x + d.z * forward.z;
        double side = std::fabs(d.x * forward.z - d.z * forward.x);
        if (along <= 0 || along > 8 + speed || side > 4) continue;
        double dist = std::hypot(d.x, d.z);
        if (dist < nearest) {
            nearest = dist;
            ahead_speed = std::max(0.0, ov[0] * forward.x + ov[2] * forward.z);
        }
    }
    if (nearest < 1e29) {
        double gap = 12 + 8 * aggression;
        if (nearest < gap) {
            target = std::min(target, (1 - 0.25 * aggression) * ahead_speed);
        } else if (ahead_speed < target) {
            double tau = (speed - ahead_speed) / 5;
            double margin = (speed * tau - 2.5 * tau * tau) - (ahead_speed * tau + nearest);
            if (margin > -gap) {
                target += clamp((margin + gap) / 3, 0, 1) * (ahead_speed - target);
                for (int& e : g_learning[slot].memory) e = 0;
            }
        }
    }

    // Steering: a point ahead on the path; nearing a jump, straight along its face.
    vec aim = path_ahead(r, pos, aim_base + aim_per_speed * speed);
    if (to_jump < 2) {
        double wj = clamp((2 - to_jump) * 2, 0, 1);
        vec face = point_of(path_at(r, jump + 3)) - point_of(path_at(r, jump)) + bike;
        aim = aim + (face - aim) * wj;
    }
    out[control_steer] = steer_towards(b, aim);

    double throttle_factor = 1;
    if (bike_wheel_touches(b->wheels[bike_wheel_front])) {
        const double* s = b->wheels[bike_wheel_front].contact_velocity;
        throttle_factor = clamp((16 - std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2])) / 16, 0, 1);
    }
    if (speed < 7.5) throttle_factor = 1;
    if (to_jump < 3) {
        double w = clamp((3 - to_jump) * 0.5, 0, 1);
        throttle_factor += w * (1 - throttle_factor);
        target += w * (std::max(speed, std::fabs((double)path_at(r, jump).speed) + 2) - target);
    }
    speed_control(b, target, out);

    double t = out[control_throttle] * throttle_factor;
    double most = r.last_throttle + 0.03125;
    double least = g_sim.tick - r.corner_tick > 16 ? r.last_throttle - 0.03125 : r.last_throttle;
    t = clamp(t, least, most);
    t = clamp(t, 0, 1);
    out[control_throttle] = (float)t;
    r.last_throttle = t;
}

// --- Robots in the race reset ---------------------------------------------------------------

void robot_race_reset(const int* slots, const int* entries, int count, bool practice) {
    g_realign_target = robot_realign_target;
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
