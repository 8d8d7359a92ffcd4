// The rider's pose: the two-bone limb over reaches it can and cannot span,
// the nine bones carrying the rest model's hands to the grips and soles to
// the feet, the lean back from bars too close, and the head's turn.
#include <gtest/gtest.h>

#include <cmath>

#include "render/rider_pose.h"
#include "sim/catalogue.h"

namespace {

using namespace vecmath;

bool finite_vec(vec v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
vec v3(const float* f) { return {f[0], f[1], f[2]}; }
vec v3(const bike_vec3& b) { return {b.x, b.y, b.z}; }

TEST(LimbSolve, KeepsBothLengthsOverReachesItCanAndCannotSpan) {
    const double l1 = 0.9, l2 = 1.15;
    const vec a = {1, 2, 3};
    const vec hint = {1, 0, 3};  // below a: the joint bends down
    const struct {
        const char* what;
        vec b;
        double reach;  // where the limb's end comes to, along a -> b
    } cases[] = {
        {"comfortable", {1, 2, 1.5}, 1.5},
        {"exactly the longest reach", {1, 2, 3 - 0.95 * (l1 + l2)}, 0.95 * (l1 + l2)},
        {"too long: stops short", {1, 2, -7}, 0.95 * (l1 + l2)},
        {"exactly the shortest reach", {1, 2, 3 - (l2 - l1)}, l2 - l1},
        {"too short: opened to the shortest", {1, 2, 2.95}, l2 - l1},
        {"far off to the side", {-40, 2, 3}, 0.95 * (l1 + l2)},
    };
    for (const auto& c : cases) {
        vec j = limb_solve(a, c.b, l1, l2, hint);
        ASSERT_TRUE(finite_vec(j)) << c.what;
        vec u = unit(c.b - a);
        vec end = a + u * c.reach;
        EXPECT_NEAR(length(j - a), l1, 1e-9) << c.what;
        EXPECT_NEAR(length(end - j), l2, 1e-9) << c.what;
        // Bent towards the hint (at a full stretch or fold it is on the line).
        vec off = (j - a) - u * dot(j - a, u);
        if (length(off) > 1e-6) {
            EXPECT_LT(off.y, 0) << c.what;
        }
    }
}

TEST(LimbSolve, DegenerateDirectionsFallBackToFixedAxes) {
    const vec a = {0, 5, 0};
    const struct {
        const char* what;
        vec b, hint;
        double l1, l2;
    } cases[] = {
        {"end on the start", a, {0, 0, -3}, 0.9, 1.15},
        {"hint on the line", {0, 5, -1.5}, {0, 5, -10}, 0.9, 1.15},
        {"hint on the start", {0, 5, -1.5}, a, 0.9, 1.15},
        {"end and hint on the start", a, a, 1.328, 1.701},
        {"equal lengths folded", a, a, 1, 1},
        {"zero lengths", {0, 0, 0}, {1, 0, 0}, 0, 0},
        {"hint not a number", {0, 5, -1.5}, {NAN, 0, 0}, 0.9, 1.15},
        {"end not a number", {NAN, INFINITY, 0}, {0, 0, 0}, 0.9, 1.15},
    };
    for (const auto& c : cases) {
        vec j = limb_solve(a, c.b, c.l1, c.l2, c.hint);
        ASSERT_TRUE(finite_vec(j)) << c.what;
        EXPECT_NEAR(length(j - a), c.l1, 1e-9) << c.what;
        if (finite_vec(c.b) && length(c.b - a) > 1e-9) {
            // The end, pulled into reach, is still a forearm from the joint.
            vec u = unit(c.b - a);
            double f = clamp(length(c.b - a), std::fabs(c.l1 - c.l2), 0.95 * (c.l1 + c.l2));
            EXPECT_NEAR(length(a + u * f - j), c.l2, 1e-9) << c.what;
        }
    }
}

// The bike at rest: every body at its spec position, unturned.
struct RestBike {
    const bike_spec* spec = bike_catalogue_entry(0);
    const bike_skeleton_spec* sk = &spec->skeleton;
    pose rider = {v3(spec->rider_position), identity()};
    pose frame = {v3(spec->frame_position), identity()};
    pose fork = {v3(spec->fork_upper_position), identity()};
    rider_pose_input input() const {
        rider_pose_input in = {};
        in.rider = rider;
        in.fork_upper = fork;
        in.feet[0] = body_point(frame, v3(sk->points[bike_skeleton_left_foot]));
        in.feet[1] = body_point(frame, v3(sk->points[bike_skeleton_right_foot]));
        in.skeleton = sk;
        return in;
    }
};

// Where a bone takes a point of the rest model.
vec carry(const model_bone& b, vec rest) {
    vec d = rest - v3(b.centre);
    return v3(b.rotation) * d.x + v3(b.rotation + 3) * d.y + v3(b.rotation + 6) * d.z + v3(b.translation);
}

void expect_rotation(const model_bone& b, const char* what, int bone) {
    vec c[3] = {v3(b.rotation), v3(b.rotation + 3), v3(b.rotation + 6)};
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(finite_vec(c[i])) << what << " bone " << bone;
        for (int j = 0; j < 3; j++) EXPECT_NEAR(dot(c[i], c[j]), i == j ? 1 : 0, 1e-5) << what << " bone " << bone;
    }
    EXPECT_NEAR(dot(cross(c[0], c[1]), c[2]), 1, 1e-5) << what << " bone " << bone << " is a reflection";
    EXPECT_TRUE(finite_vec(v3(b.translation))) << what << " bone " << bone;
}

TEST(RiderPose, TheRestModelsHandsReachTheGripsAndItsSolesTheFeet) {
    RestBike bike;
    const bike_vec3* c = bike.sk->rest_centres;
    rider_pose_input in = bike.input();
    for (double throttle : {0.0, 1.0}) {
        in.throttle = throttle;
        model_bone bones[rider_bone_count];
        rider_pose_bones(&in, bones);
        for (int k = 0; k < rider_bone_count; k++) expect_rotation(bones[k], "at rest", k);
        const bike_vec3* p = bike.sk->points;
        for (int side = 0; side < 2; side++) {
            float s = side ? 1.0f : -1.0f;
            int fore = side ? rider_bone_right_forearm : rider_bone_left_forearm;
            int upper = side ? rider_bone_right_upper_arm : rider_bone_left_upper_arm;
            int shin = side ? rider_bone_right_shin : rider_bone_left_shin;
            int thigh = side ? rider_bone_right_thigh : rider_bone_left_thigh;
            // The rest model's grip, elbow, shoulder, sole, knee and hip.
            vec grip = {s * (std::fabs(c[fore].x) + bike.sk->forearm), c[fore].y, c[fore].z};
            vec sole = {c[shin].x, c[shin].y - bike.sk->shin, c[shin].z};
            vec hand = body_point(bike.fork, v3(p[side ? bike_skeleton_right_hand : bike_skeleton_left_hand]));
            vec shoulder = body_point(bike.rider, v3(p[side ? bike_skeleton_right_shoulder : bike_skeleton_left_shoulder]));
            vec hip = body_point(bike.rider, v3(p[side ? bike_skeleton_right_hip : bike_skeleton_left_hip]));
            EXPECT_NEAR(length(carry(bones[fore], grip) - hand), 0, 1e-4) << "side " << side;
            EXPECT_NEAR(length(carry(bones[upper], v3(c[upper])) - shoulder), 0, 1e-4) << "side " << side;
            // Elbow and knee: where the two bones meet, both agree.
            EXPECT_NEAR(length(carry(bones[upper], v3(c[fore])) - carry(bones[fore], v3(c[fore]))), 0, 1e-4);
            EXPECT_NEAR(length(carry(bones[thigh], v3(c[shin])) - carry(bones[shin], v3(c[shin]))), 0, 1e-4);
            EXPECT_NEAR(length(carry(bones[shin], sole) - in.feet[side]), 0, 1e-4) << "side " << side;
            EXPECT_NEAR(length(carry(bones[thigh], v3(c[thigh])) - hip), 0, 1e-4) << "side " << side;
            // Elbows back from the grips and knees ahead of the hips (the
            // bike faces -z).
            EXPECT_GT(carry(bones[fore], v3(c[fore])).z, hand.z) << "side " << side;
            EXPECT_LT(carry(bones[shin], v3(c[shin])).z, hip.z) << "side " << side;
        }
    }
}

TEST(RiderPose, EveryBoneStaysARotationWhateverTheBodiesDo) {
    const struct {
        const char* what;
        vec rider_shift, fork_shift, foot_shift;
        quat rider_turn;
    } cases[] = {
        {"thrown off, the bars far away", {0, 3, 20}, {0, 0, 0}, {0, 0, 0}, identity()},
        {"upside down", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, from_axis_angle({1, 0, 0}, 3.14159265)},
        {"shoulders on the grips", {0, 0, 0}, {0, 5.08 - 4.045, 3.466 - 2.913}, {0, 0, 0}, identity()},
        {"feet on the hips", {0, 0, 0}, {0, 0, 0}, {0, 2.5, 0.6}, identity()},
        {"lying on its side", {0, -2, 0}, {0, 0, 0}, {0, 0, 0}, from_axis_angle({0, 0, 1}, 1.5707963)},
    };
    RestBike bike;
    for (const auto& c : cases) {
        rider_pose_input in = bike.input();
        in.rider = {bike.rider.p + c.rider_shift, c.rider_turn};
        in.fork_upper.p = in.fork_upper.p + c.fork_shift;
        in.weights[0] = in.weights[1] = 1;
        for (vec& f : in.feet) f = f + c.foot_shift;
        model_bone bones[rider_bone_count];
        rider_pose_bones(&in, bones);
        for (int k = 0; k < rider_bone_count; k++) expect_rotation(bones[k], c.what, k);
        // The limbs keep their lengths: shoulder to elbow, hip to knee.
        for (int side = 0; side < 2; side++) {
            EXPECT_NEAR(length(v3(bones[2 + side].translation) - v3(bones[side].translation)), bike.sk->upper_arm, 1e-4)
                << c.what;
            EXPECT_NEAR(length(v3(bones[6 + side].translation) - v3(bones[4 + side].translation)), bike.sk->thigh, 1e-4)
                << c.what;
        }
    }
}

TEST(RiderPose, AnUpperBodyTooCloseToTheBarsLeansBackAboutTheHips) {
    RestBike bike;
    const bike_vec3* p = bike.sk->points;
    pose ahead = bike.fork;
    ahead.p.z -= 0.5;
    EXPECT_EQ(length(rider_pose_lean_back(bike.rider, ahead, bike.sk).p - bike.rider.p), 0) << "far enough";
    // The bars pulled back to the chest.
    pose fork = bike.fork;
    fork.p = fork.p + vec{0, 1.0, 0.5};
    pose leant = rider_pose_lean_back(bike.rider, fork, bike.sk);
    vec hip = v3(p[bike_skeleton_left_hip]);
    EXPECT_NEAR(length(body_point(leant, hip) - body_point(bike.rider, hip)), 0, 1e-9);
    vec up = rotate(leant.q, {0, 1, 0});
    EXPECT_GT(up.z, 0.05) << "the back leans towards the rear";
    EXPECT_LE(std::acos(clamp(up.y, -1, 1)), 0.375 + 1e-9);
}

TEST(RiderPose, TheHeadTurnsTowardsTheTravelWithinTheNeck) {
    RestBike bike;
    // Riding on at speed along -z the head looks ahead; to the left (-x)
    // and the right the look follows; backwards or straight up it keeps
    // near the body's own heading. Always a rotation.
    const struct {
        vec velocity;
        int side;  // sign of the look's x, 0 for ahead
    } cases[] = {
        {{0, 0, 0}, 0},       {{0, 0, -60}, 0},  {{-40, 0, -40}, -1}, {{40, 0, -40}, 1},
        {{0, 0, 60}, 0},      {{0, 80, 0}, 0},   {{NAN, 0, 0}, 0},    {{1e30, 0, -1e30}, 1},
    };
    for (const auto& c : cases) {
        float at[3], r[9];
        rider_head_transform(bike.rider, c.velocity, bike.sk, at, r);
        EXPECT_NEAR(length(v3(at) - body_point(bike.rider, v3(bike.sk->points[bike_skeleton_head]))), 0, 1e-5);
        vec x = v3(r), y = v3(r + 3), z = v3(r + 6);
        ASSERT_TRUE(finite_vec(x) && finite_vec(y) && finite_vec(z)) << c.velocity.x;
        EXPECT_NEAR(dot(cross(x, y), z), 1, 1e-4) << c.velocity.x;
        EXPECT_NEAR(dot(x, y), 0, 1e-4) << c.velocity.x;
        vec look = z * -1;
        EXPECT_LT(look.z, 0) << "the face stays to the front";
        EXPECT_GT(y.y, 0.3) << "the helmet stays upright";
        if (c.side) {
            EXPECT_GT(look.x * c.side, 0.1) << c.velocity.x;
        } else {
            EXPECT_NEAR(look.x, 0, 1e-4) << c.velocity.x;
        }
    }
}

}  // namespace
