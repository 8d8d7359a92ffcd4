// The rigid-body worlds: gravity (0, -32, 0) ft/s², a contact joint group
// for each emptied after its every step, one standard step per tick.
//
// Every rider slot's bike lives in a world of its own (made on first use),
// and g_world holds whatever belongs to no slot. Nothing joins the bodies of
// two worlds: riders touching each other push with penalty forces added
// before the step. So the worlds are stepped side by side on the worker
// pool, each whole on one thread, and come out the same on any number of
// threads. They are stepped in a few lanes a thread, the worlds of a lane
// one after another sharing the lane's working memory. Each world has a joint
// group of its own, so a rider's joints are made into its world's group
// while other riders' are made on other threads.
#pragma once

#include <ode/ode.h>

#include "base/rider_slots.h"

extern dWorldID g_world;
// The shared world's joint group.
extern dJointGroupID g_contact_group;
// The slots' worlds, null until a slot's first bike.
extern dWorldID g_slot_worlds[max_riders];

// Starts ODE (once per process) and checks that it computes in double
// precision; false, with a log line, when it does not.
bool physics_init();
// Creates the world and the contact group; false when ODE is unusable.
bool physics_world_create();
// Destroys the slots' worlds too.
void physics_world_destroy();
// The slot's world, made on first use (null without g_world); g_world for a
// slot out of range.
dWorldID physics_slot_world(int slot);
// The joint group of a world (null for a world these did not make).
dJointGroupID physics_joint_group(dWorldID world);
// Empties every world's joint group (a reset between steps).
void physics_joints_empty();
// Sets the gravity (ft/s², up positive) of every world, and of those made later.
void physics_set_gravity(double y);
// Closes ODE (shut-down, after the world is gone): its own working memory is freed.
void physics_close();
// One tick: step every world and empty its joint group.
void physics_world_step(double seconds);
