// The joints made for one world step (contacts, motors).
//
// A joint is made into the joint group of its bodies' world, at once, and
// the order the joints are made in is the order the world step solves them
// in. Every rider slot's bike has a world and a group of its own: the jobs of
// different riders make their joints side by side on different threads, each
// rider's in the order its own work asks for them, whatever thread ran it.
#pragma once

#include <ode/ode.h>

// A contact joint with the given contact, attached to first and second
// (second null: the static world); `feedback` (null: none) is given to it.
void joints_contact(const dContact* contact, dBodyID first, dBodyID second, dJointFeedback* feedback);

// A one-axis angular motor on `body` against the static world about `axis`
// (world frame), with target speed and most torque.
void joints_motor(dBodyID body, const double axis[3], double speed, double max_torque);
