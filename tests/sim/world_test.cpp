// The rigid-body worlds: the riders' worlds are stepped in lanes that share
// working memory, and come out the same whatever the lanes and threads, even
// when the number of threads changes in the middle of a ride.
#include <gtest/gtest.h>

#include <ode/ode.h>

#include <cstring>
#include <vector>

#include "base/rider_slots.h"
#include "base/units.h"
#include "base/workers.h"
#include "sim/world.h"

namespace {

std::vector<dBodyID> s_bodies;

// Each of `slots` worlds gets a pendulum: a box swinging from a hinge on a
// second box, started differently in each, so every step solves joints in
// the working memory.
void make_pendulums(int slots, int stride) {
    s_bodies.clear();
    for (int slot = 0; slot < slots * stride; slot += stride) {
        dWorldID w = physics_slot_world(slot);
        ASSERT_NE(w, nullptr);
        dBodyID top = dBodyCreate(w), bob = dBodyCreate(w);
        dMass m;
        dMassSetBox(&m, 1, 1, 1, 1);
        dBodySetMass(top, &m);
        dBodySetMass(bob, &m);
        s_bodies.insert(s_bodies.end(), {top, bob});
        dBodySetPosition(top, slot * 10.0, 20, 0);
        dBodySetPosition(bob, slot * 10.0 + 2, 20, 0);
        dBodySetLinearVel(bob, 0, 0, 0.1 * slot);
        dBodySetAngularVel(top, 0.01 * slot, 0.3, 0);
        dJointID hinge = dJointCreateHinge(w, nullptr);
        dJointAttach(hinge, top, bob);
        dJointSetHingeAnchor(hinge, slot * 10.0 + 1, 20, 0);
        dJointSetHingeAxis(hinge, 0, 0, 1);
    }
}

// Every body's position and velocity, in slot order.
std::vector<double> state() {
    std::vector<double> out;
    for (dBodyID b : s_bodies) {
        const dReal* p = dBodyGetPosition(b);
        const dReal* v = dBodyGetLinearVel(b);
        out.insert(out.end(), {p[0], p[1], p[2], v[0], v[1], v[2]});
    }
    return out;
}

// Steps `ticks` times on each of the thread counts in turn.
std::vector<double> ride(int slots, std::initializer_list<int> threads, int ticks, int stride = 1) {
    // The lanes are set for the threads there are when the worlds are made.
    workers_start(*threads.begin());
    EXPECT_TRUE(physics_world_create());
    make_pendulums(slots, stride);
    for (int t : threads) {
        workers_start(t);
        for (int i = 0; i < ticks; i++) physics_world_step(tick_length);
    }
    std::vector<double> out = state();
    physics_world_destroy();
    workers_stop();
    return out;
}

TEST(SlotWorlds, StepTheSameOnAnyThreadsAndWhenTheThreadsChange) {
    const int slots = 40;
    std::vector<double> alone = ride(slots, {1, 1, 1}, 100);
    ASSERT_EQ(alone.size(), (size_t)slots * 12);
    for (auto threads : {std::initializer_list<int>{2, 2, 2}, {1, 3, 2}, {4, 1, 4}}) {
        std::vector<double> other = ride(slots, threads, 100);
        ASSERT_EQ(other.size(), alone.size());
        EXPECT_EQ(memcmp(other.data(), alone.data(), alone.size() * sizeof(double)), 0);
    }
    // Riders in every fourth slot, up to the last: the lanes hold runs of
    // slots, some of them empty.
    std::vector<double> spread = ride(slots, {1}, 100, max_riders / slots);
    for (auto threads : {std::initializer_list<int>{2}, {3}, {8}}) {
        std::vector<double> other = ride(slots, threads, 100, max_riders / slots);
        EXPECT_EQ(memcmp(other.data(), spread.data(), spread.size() * sizeof(double)), 0);
    }
    // Few worlds are stepped on the calling thread; many again on the lanes.
    std::vector<double> few = ride(3, {2}, 50);
    std::vector<double> few_alone = ride(3, {1}, 50);
    EXPECT_EQ(memcmp(few.data(), few_alone.data(), few.size() * sizeof(double)), 0);
}

}  // namespace
