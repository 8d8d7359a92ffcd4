/*
 * Builds the joints a world step solves: contacts between bodies and one-axis motors on a single
 * body. Each joint goes into the joint group of its first body's world at the moment it is made,
 * so the order of calls is the order of solving. Without a global world, a body, or a group for
 * that world, the joint is not made.
 */
#include "sim/joints.h"

#include "sim/world.h"

namespace {

// The group of the body's world (both bodies of a joint are in the same one).
bool group_of(dBodyID body, dWorldID* world, dJointGroupID* group) {
    if (!g_world || !body) return false;
    *world = dBodyGetWorld(body);
    *group = physics_joint_group(*world);
    return *group != nullptr;
}

}  // namespace

// Nothing is made without a contact or a first body. Feedback, when given, is filled by the step
// with the joint's forces.
void joints_contact(const dContact* contact, dBodyID first, dBodyID second, dJointFeedback* feedback) {
    dWorldID world;
    dJointGroupID group;
    if (!contact || !group_of(first, &world, &group)) return;
    dJointID j = dJointCreateContact(world, group, contact);
    dJointAttach(j, first, second);
    if (feedback) dJointSetFeedback(j, feedback);
}

void joints_motor(dBodyID body, const double axis[3], double speed, double max_torque) {
    dWorldID world;
    dJointGroupID group;
    if (!axis || !group_of(body, &world, &group)) return;
    dJointID m = dJointCreateAMotor(world, group);
    dJointAttach(m, body, nullptr);
    // User mode with one axis keeps the given axis fixed in world coordinates (anchor 0).
    dJointSetAMotorMode(m, dAMotorUser);
    dJointSetAMotorNumAxes(m, 1);
    dJointSetAMotorAxis(m, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(m, dParamVel, speed);
    dJointSetAMotorParam(m, dParamFMax, max_torque);
}
