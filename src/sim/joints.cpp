#include "sim/joints.h"

#include "base/mem.h"
#include "base/riders.h"
#include "sim/world.h"

namespace {

enum { request_contact, request_motor };

struct joint_request {
    int kind;
    dBodyID first, second;
    dJointFeedback* feedback;
    dContact contact;  // request_contact
    double axis[3];    // request_motor
    double speed, max_torque;
};

struct joint_queue {
    joint_request* items;
    int count, capacity;
};

// A slot's queue is grown (by the thread working for that slot) and kept.
joint_queue s_queues[max_riders];

thread_local int t_slot = no_slot;

void make(const joint_request& r) {
    if (!g_world || !g_contact_group) return;
    // In the world of the bodies (both are in the same one).
    dWorldID world = dBodyGetWorld(r.first);
    if (r.kind == request_contact) {
        dJointID j = dJointCreateContact(world, g_contact_group, &r.contact);
        dJointAttach(j, r.first, r.second);
        if (r.feedback) dJointSetFeedback(j, r.feedback);
        return;
    }
    dJointID m = dJointCreateAMotor(world, g_contact_group);
    dJointAttach(m, r.first, nullptr);
    dJointSetAMotorMode(m, dAMotorUser);
    dJointSetAMotorNumAxes(m, 1);
    dJointSetAMotorAxis(m, 0, 0, r.axis[0], r.axis[1], r.axis[2]);
    dJointSetAMotorParam(m, dParamVel, r.speed);
    dJointSetAMotorParam(m, dParamFMax, r.max_torque);
}

// Makes the joint at once outside a collection, or queues it.
void ask(const joint_request& r) {
    if (t_slot < 0 || t_slot >= max_riders) {
        make(r);
        return;
    }
    joint_queue& q = s_queues[t_slot];
    if (q.count == q.capacity) {
        int capacity = q.capacity ? 2 * q.capacity : 32;
        q.items = (joint_request*)mem_realloc_or_die(q.items, sizeof(joint_request) * (size_t)capacity);
        q.capacity = capacity;
    }
    q.items[q.count++] = r;
}

}  // namespace

void joints_collect(int slot) { t_slot = slot; }

void joints_make(int slot) {
    if (slot < 0 || slot >= max_riders) return;
    joint_queue& q = s_queues[slot];
    for (int i = 0; i < q.count; i++) make(q.items[i]);
    q.count = 0;
}

void joints_make_all() {
    for (int slot = 0; slot < max_riders; slot++) joints_make(slot);
}

void joints_contact(const dContact* contact, dBodyID first, dBodyID second, dJointFeedback* feedback) {
    if (!g_world || !g_contact_group || !contact) return;
    joint_request r = {};
    r.kind = request_contact;
    r.first = first;
    r.second = second;
    r.feedback = feedback;
    r.contact = *contact;
    ask(r);
}

void joints_motor(dBodyID body, const double axis[3], double speed, double max_torque) {
    if (!g_world || !g_contact_group || !body) return;
    joint_request r = {};
    r.kind = request_motor;
    r.first = body;
    for (int k = 0; k < 3; k++) r.axis[k] = axis[k];
    r.speed = speed;
    r.max_torque = max_torque;
    ask(r);
}

void joints_free() {
    for (joint_queue& q : s_queues) {
        mem_free(q.items);
        q = joint_queue{};
    }
}
