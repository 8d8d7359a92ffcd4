// The rider's pose for drawing: the nine bones that skin the rider body and
// its back number, found from the bike's bodies by two-bone solves (arms to
// the grips, legs to the feet), the head's turn along the travel, and the
// lean back from the bars when the shoulders come too close to the grips.
// Pure geometry on plain values, no GL, so that it can be tested alone.
//
// World units (ft), y up; points named as in the bike spec's rider skeleton
// reference (sim/catalogue.h): shoulders and hips on the rider body, hands
// on the fork upper body, rest centres of the nine bones from the shared table.
#pragma once

#include "base/maths.h"
#include "render/model.h"
#include "sim/catalogue.h"

// The nine bones, in the order the rider models are weighted with.
enum rider_bone {
    rider_bone_left_forearm,
    rider_bone_right_forearm,
    rider_bone_left_upper_arm,
    rider_bone_right_upper_arm,
    rider_bone_left_shin,
    rider_bone_right_shin,
    rider_bone_left_thigh,
    rider_bone_right_thigh,
    rider_bone_torso,
    rider_bone_count
};

// The joint of a two-bone limb from a to b, with lengths l1 at a and l2 at
// b, bent towards the hint point. The reach |b - a| is kept within what the
// limb can span (at most 0.95 (l1 + l2), at least |l1 - l2|), so the joint is
// always l1 from a; a reach too long stops short of b along its direction.
// When a and b meet, or the hint lies on the line a-b, fixed axes give the
// directions. Finite for finite arguments.
vecmath::vec limb_solve(vecmath::vec a, vecmath::vec b, double l1, double l2, vecmath::vec hint);

// What the pose is made from, all in the world.
struct rider_pose_input {
    vecmath::pose rider;       // rider body (after rider_pose_lean_back)
    vecmath::pose fork_upper;  // carries the hands
    vecmath::vec feet[2];      // left, right (rider_foot_positions)
    double weights[2];         // how much each foot is planted, 0..1
    double throttle;           // 0..1: the right elbow drops as it opens
    const bike_skeleton_spec* skeleton;
};

// The nine bones of the pose.
void rider_pose_bones(const rider_pose_input* in, model_bone bones[rider_bone_count]);

// The rider body's pose for drawing: when the shoulder centre comes nearer
// than 1.25 ft to the hands' centre the upper body is tipped back about the
// hips by up to 0.375 rad, the hip centre kept where it is.
vecmath::pose rider_pose_lean_back(const vecmath::pose& rider, const vecmath::pose& fork_upper,
                                   const bike_skeleton_spec* skeleton);

// Where the helmet is drawn: the head point, and a rotation (columns x, y, z
// of the helmet in the world; it faces along -z) turned from the rider
// body's own back axis towards the direction of travel (velocity of the
// rider body), within what a neck allows.
void rider_head_transform(const vecmath::pose& rider, vecmath::vec velocity, const bike_skeleton_spec* skeleton,
                          float position[3], float rotation[9]);
