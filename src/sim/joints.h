// The joints made for one world step (contacts, motors), asked for while the
// riders are worked on in parallel.
//
// Joints live in the world's contact group, and making one links it into
// the world: that may only happen on one thread at a time, and the order the
// joints are made in is the order the world step solves them in. So while a
// rider's contacts or bike step run, possibly on a worker thread, the joints
// it asks for are kept in that rider slot's own queue; once every rider is
// done, the queues are made into joints one slot after the other, in slot
// order. The world then sees the same joints in the same order whatever
// thread ran which rider, and the same as when each was made at once.
//
// Outside a collection (joints_collect not called on this thread, or
// called with no_slot) a joint is made at once.
#pragma once

#include <ode/ode.h>

// Joints asked for on this thread go to the slot's queue from now on
// (no_slot: made at once again).
void joints_collect(int slot);

// Makes the joints of the slot's queue, in the order asked, and empties it.
void joints_make(int slot);
// Every slot's queue in slot order.
void joints_make_all();
// Frees every slot's queue (shut-down, when no joint is being collected).
void joints_free();

// A contact joint with the given contact, attached to first and second
// (second null: the static world); `feedback` (null: none) is given to it.
void joints_contact(const dContact* contact, dBodyID first, dBodyID second, dJointFeedback* feedback);

// A one-axis angular motor on `body` against the static world about `axis`
// (world frame), with target speed and most torque.
void joints_motor(dBodyID body, const double axis[3], double speed, double max_torque);
