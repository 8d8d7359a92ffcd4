// The rider's pose for drawing: two-bone limbs, the nine bones, the lean
// back from the bars and the head's turn.
#include "render/rider_pose.h"

#include <cmath>

using namespace vecmath;

namespace {

// Squared lengths below this count as no direction at all.
constexpr double tiny = 1e-12;

// The unit vector along v, or the fallback when v has no direction (or is
// not a number).
vec unit_or(vec v, vec fallback) {
    double l = length(v);
    return l * l > tiny && std::isfinite(l) ? v * (1 / l) : fallback;
}

// The part of v square to the unit vector u, made unit; when v lies along u
// (or is not finite), the first of the fixed axes that does not.
vec perpendicular_unit(vec v, vec u) {
    if (finite(v)) {
        vec p = v - u * dot(v, u);
        if (dot(p, p) > 1e-10 * (dot(v, v) + 1)) return unit(p);
    }
    // The axis least along u always leaves a good part square to it.
    const vec axes[3] = {{0, -1, 0}, {0, 0, -1}, {1, 0, 0}};
    vec best = axes[0];
    double least = 2;
    for (const vec& a : axes) {
        double along = std::fabs(dot(a, u));
        if (along < least - 1e-9) {
            least = along;
            best = a;
        }
    }
    return unit(best - u * dot(best, u));
}

vec point(const bike_vec3& p) { return {p.x, p.y, p.z}; }

void put(float out[3], vec v) {
    out[0] = (float)v.x;
    out[1] = (float)v.y;
    out[2] = (float)v.z;
}

// A bone at a joint with its three axes (columns) and its rest centre.
void set_bone(model_bone* b, const bike_vec3& centre, vec at, vec x, vec y, vec z) {
    b->centre[0] = centre.x;
    b->centre[1] = centre.y;
    b->centre[2] = centre.z;
    put(b->translation, at);
    put(b->rotation, x);
    put(b->rotation + 3, y);
    put(b->rotation + 6, z);
}

}  // namespace

vec limb_solve(vec a, vec b, double l1, double l2, vec hint) {
    l1 = std::fabs(l1);
    l2 = std::fabs(l2);
    if (!std::isfinite(l1)) l1 = 0;
    if (!std::isfinite(l2)) l2 = 0;
    if (!finite(a)) a = {0, 0, 0};
    vec d = b - a;
    // Which way the limb reaches: straight down when a and b meet.
    vec u = unit_or(d, {0, -1, 0});
    double f = finite(d) ? length(d) : l1 + l2;
    // The reach the two lengths can span: a triangle with sides l1, l2 and
    // f needs |l1 - l2| <= f <= l1 + l2; the arm keeps a slight bend.
    double longest = 0.95 * (l1 + l2);
    double shortest = std::fabs(l1 - l2);
    if (shortest > longest) shortest = longest;
    f = clamp(f, shortest, longest);
    if (!(f > 1e-9)) return a + perpendicular_unit(hint - a, u) * l1;  // both lengths zero, or equal and folded
    double along = (l1 * l1 + f * f - l2 * l2) / (2 * f);
    along = clamp(along, -l1, l1);
    double out = std::sqrt(std::fmax(l1 * l1 - along * along, 0));
    return a + u * along + perpendicular_unit(hint - a, u) * out;
}

void rider_pose_bones(const rider_pose_input* in, model_bone bones[rider_bone_count]) {
    const bike_skeleton_spec& sk = *in->skeleton;
    const bike_vec3* p = sk.points;
    const bike_vec3* c = sk.rest_centres;
    const pose& rider = in->rider;
    auto on_rider = [&](vec local) { return body_point(rider, local); };

    vec sl = on_rider(point(p[bike_skeleton_left_shoulder])), sr = on_rider(point(p[bike_skeleton_right_shoulder]));
    vec hil = on_rider(point(p[bike_skeleton_left_hip])), hir = on_rider(point(p[bike_skeleton_right_hip]));
    vec hl = body_point(in->fork_upper, point(p[bike_skeleton_left_hand]));
    vec hr = body_point(in->fork_upper, point(p[bike_skeleton_right_hand]));
    const bike_vec3& p1 = p[bike_skeleton_left_shoulder];
    const bike_vec3& p2 = p[bike_skeleton_right_shoulder];
    const bike_vec3& p3 = p[bike_skeleton_left_hip];
    const bike_vec3& p4 = p[bike_skeleton_right_hip];
    vec shoulders = on_rider({0, p1.y, p1.z});
    vec hips = on_rider({0, p3.y, p3.z});
    vec rider_x = rotate(rider.q, {1, 0, 0});
    vec rider_y = rotate(rider.q, {0, 1, 0});
    vec spine = rotate(rider.q, {0, (double)p1.y - p3.y, (double)p1.z - p3.z});
    vec across = hir - hil;
    double e = (sr - sl).y;
    double throttle = clamp(in->throttle, 0, 1);

    // Elbows back and down, the right one lower with more throttle.
    vec grips = hr - hl;
    vec el = limb_solve(sl, hl, sk.upper_arm, sk.forearm,
                        on_rider({p1.x - 0.5, p1.y - (1 + 1.5 * std::fmax(e, 0)), p1.z + 2.0}) - grips);
    vec er = limb_solve(sr, hr, sk.upper_arm, sk.forearm,
                        on_rider({p2.x + 0.5, p2.y - (0.9 + 1.5 * std::fmax(-e, 0) + 0.125 * throttle), p2.z + 2.0}) +
                            grips);
    // Knees forward and a little outward.
    vec fl = in->feet[0], fr = in->feet[1];
    vec kl = limb_solve(hil, fl, sk.thigh, sk.shin, on_rider({p3.x - 0.5, p3.y, p3.z - 2.0}));
    vec kr = limb_solve(hir, fr, sk.thigh, sk.shin, on_rider({p4.x + 0.5, p4.y, p4.z - 2.0}));
    // The shins turn with the bend of a planted leg.
    auto shin_reference = [&](vec hip, vec knee, vec foot, double weight) {
        vec n = cross(hip - knee, foot - knee);
        if (dot(n, n) >= 0.001) return across + (n - across) * clamp(weight, 0, 1);
        return across;
    };
    vec rl = shin_reference(hil, kl, fl, in->weights[0]);
    vec rr = shin_reference(hir, kr, fr, in->weights[1]);

    vec side = unit_or(across, rider_x);
    vec up = unit_or(spine, rider_y);
    auto forearm = [&](int bone, vec elbow, vec x, vec grip_line) {
        vec y = unit_or(cross(grip_line, x), perpendicular_unit(rider_y, x));
        set_bone(&bones[bone], c[bone], elbow, x, y, cross(x, y));
    };
    forearm(rider_bone_left_forearm, el, unit_or(el - hl, side), hl - hr);
    forearm(rider_bone_right_forearm, er, unit_or(hr - er, side), hr - hl);
    auto upper_arm = [&](int bone, vec shoulder, vec x) {
        vec z = unit_or(cross(x, up), perpendicular_unit(rotate(rider.q, {0, 0, 1}), x));
        set_bone(&bones[bone], c[bone], shoulder, x, cross(z, x), z);
    };
    upper_arm(rider_bone_left_upper_arm, sl, unit_or(sl - el, side));
    upper_arm(rider_bone_right_upper_arm, sr, unit_or(er - sr, side));
    auto leg = [&](int bone, vec joint, vec y, vec reference) {
        vec z = unit_or(cross(reference, y), perpendicular_unit(rotate(rider.q, {0, 0, 1}), y));
        set_bone(&bones[bone], c[bone], joint, cross(y, z), y, z);
    };
    vec down_y = unit_or(shoulders - hips, rider_y);
    leg(rider_bone_left_shin, kl, unit_or(kl - fl, down_y), rl);
    leg(rider_bone_right_shin, kr, unit_or(kr - fr, down_y), rr);
    leg(rider_bone_left_thigh, hil, unit_or(hil - kl, down_y), across);
    leg(rider_bone_right_thigh, hir, unit_or(hir - kr, down_y), across);
    vec torso_x = unit_or(rider_x, {1, 0, 0});
    vec torso_y = unit_or(shoulders - hips, rider_y);
    set_bone(&bones[rider_bone_torso], c[rider_bone_torso], hips, torso_x, torso_y, cross(torso_x, torso_y));
}

pose rider_pose_lean_back(const pose& rider, const pose& fork_upper, const bike_skeleton_spec* skeleton) {
    const bike_vec3* p = skeleton->points;
    const bike_vec3& shoulder = p[bike_skeleton_left_shoulder];
    const bike_vec3& hand = p[bike_skeleton_left_hand];
    vec shoulders = body_point(rider, {0, shoulder.y, shoulder.z});
    vec hands = body_point(fork_upper, {0, hand.y, hand.z});
    double d = length(shoulders - hands);
    if (!(d < 1.25)) return rider;
    double w = std::fmin(1.25 - d, 1);
    // Tipped about the body's own x axis, so its up axis leans towards its
    // back, turning about the hip.
    vec x = unit_or(rotate(rider.q, {1, 0, 0}), {1, 0, 0});
    quat turn = from_axis_angle(x, 0.375 * w);
    vec hip = body_point(rider, point(p[bike_skeleton_left_hip]));
    pose out;
    out.q = turn * rider.q;
    out.p = hip + rotate(turn, rider.p - hip);
    return out;
}

void rider_head_transform(const pose& rider, vec velocity, const bike_skeleton_spec* skeleton, float position[3],
                          float rotation[9]) {
    put(position, body_point(rider, point(skeleton->points[bike_skeleton_head])));
    vec yb = rotate(rider.q, {0, 1, 0});
    vec zb = rotate(rider.q, {0, 0, 1});
    vec v = finite(velocity) ? velocity : vec{0, 0, 0};
    // Only the forward part of the travel turns the head.
    double back = dot(v, zb);
    if (back >= 0) v = v - zb * back;
    vec w = zb - v;
    double lw = length(w);
    if (lw < 32) {
        // Slow: the look stays nearer the body's own heading.
        w.x = zb.x + (w.x - zb.x) * lw / 32;
        w.z = zb.z + (w.z - zb.z) * lw / 32;
    }
    double h = std::sqrt(w.x * w.x + w.z * w.z);
    vec look = unit_or({w.x, std::fmax((60 - h) * h * 0.0058333334, 0) + 0.25 * h, w.z}, zb);
    // The neck's limits: a cone round B, the look's tilt towards A halved.
    vec a = (yb * 1.5 - zb) * 0.5547002;
    vec b = (yb * 1.5 + zb) * 0.5547002;
    vec up = {0, 1, 0};
    vec ua = up - a;
    if (length(ua) > 0.5) up = a + ua * (0.5 / length(ua));
    vec l1 = look + a * (2 * dot(look, a));
    vec lb = l1 - b;
    if (length(lb) > 0.75) l1 = b + lb * (0.75 / length(lb));
    vec l2 = l1 - a * (2.0 / 3.0 * dot(l1, a));
    vec z = unit_or(l2, zb);
    vec x = unit_or(cross(up, l2), perpendicular_unit(rotate(rider.q, {1, 0, 0}), z));
    vec y = unit_or(cross(l2, x), cross(z, x));
    put(rotation, x);
    put(rotation + 3, y);
    put(rotation + 6, z);
}
