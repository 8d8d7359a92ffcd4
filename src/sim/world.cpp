#include "sim/world.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/mem.h"
#include "base/rider_slots.h"
#include "base/units.h"
#include "base/workers.h"

dWorldID g_world = nullptr;
dJointGroupID g_contact_group = nullptr;
dWorldID g_slot_worlds[max_riders];

namespace {

// Working memory of the world step, had at once, and the share added when
// it must grow.
constexpr unsigned step_reserve_bytes = 4u << 20;
constexpr float step_reserve_factor = 1.5f;
// Contact joints (and motors, which are no larger) the shared world's group
// has room for up front: the riders' joints go into their own worlds.
constexpr int reserved_joints = 64;
// A rider slot's world holds one bike: its step needs far less, and its
// joints of a tick (contacts and motors) are about 16.
constexpr unsigned slot_step_reserve_bytes = 192u << 10;
constexpr int slot_reserved_joints = 48;
// Below this many worlds they are stepped on this thread alone.
constexpr int parallel_worlds_least = 8;

// The slots' worlds are stepped in lanes, a few a thread: a lane steps its
// worlds one after another in slot order, and they share one working memory
// (the lane's), which stays in the processor's caches from one world to the
// next where 160 memories of their own would not. Lanes run side by side, so
// no two share a memory. A lane holds a run of neighbouring slots: the pool
// gives each thread the same share of the riders in every batch of a tick,
// so the thread that stepped a rider's world is the one that worked on the
// rider's contacts before. The lanes are set when the first slot's world is
// made, for the threads the pool has then, and kept until the worlds go (the
// library does not let a world leave the memory it shares cleanly).
constexpr int lanes_per_thread = 8;
constexpr int lanes_most = workers_most * lanes_per_thread;

double s_gravity = -gravity;
// Each world's own (single-thread) stepping implementation: worlds stepped
// at the same time must not share one.
dThreadingImplementationID s_slot_threading[max_riders];
// Each slot's world's joint group.
dJointGroupID s_slot_groups[max_riders];
// The lanes' working memories, each held by an empty world of its own, and
// their number (0 until the first slot's world).
dWorldID s_lanes[lanes_most];
dThreadingImplementationID s_lane_threading[lanes_most];
int s_lane_count = 0;

bool s_initialised = false;
bool s_usable = false;

// ODE's messages go to the log; a burst of the same message (the solver can
// repeat one every step) is logged a few times, then counted.
std::atomic<int> s_messages_logged{0};

void ode_report(const char* kind, int number, const char* format, va_list args) {
    if (s_messages_logged >= 64) return;
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    log_printf("ODE %s %d: %s\n", kind, number, text);
    if (s_messages_logged.fetch_add(1) + 1 == 64) log_text("ODE: further messages are not logged\n");
}

void ode_message(int number, const char* format, va_list args) { ode_report("message", number, format, args); }
void ode_debug(int number, const char* format, va_list args) { ode_report("debug", number, format, args); }
void ode_error(int number, const char* format, va_list args) { ode_report("error", number, format, args); }

// ODE's own allocations go through the tracked calls too.
void* ode_alloc(dsizeint size) { return mem_alloc_or_die(size); }
void* ode_realloc(void* block, dsizeint, dsizeint size) { return mem_realloc_or_die(block, size); }
void ode_free(void* block, dsizeint) { mem_free(block); }

// A single-thread stepping implementation for a world; false when it
// could not be had (the world then keeps the library's own).
bool self_threaded(dWorldID w, dThreadingImplementationID* out) {
    *out = dThreadingAllocateSelfThreadedImplementation();
    if (!*out) return false;
    dWorldSetStepThreadingImplementation(w, dThreadingImplementationGetFunctions(*out), *out);
    return true;
}

dWorldID lane_world(int lane) {
    if (!s_lanes[lane]) {
        dWorldID w = dWorldCreate();
        dWorldStepReserveInfo reserve = {sizeof reserve, step_reserve_factor, slot_step_reserve_bytes};
        dWorldSetStepMemoryReservationPolicy(w, &reserve);
        self_threaded(w, &s_lane_threading[lane]);
        s_lanes[lane] = w;
    }
    return s_lanes[lane];
}

// Has a joint group's blocks for `count` contact joints up front, so that
// the ticks do not allocate them.
void reserve_joints(dWorldID world, dJointGroupID group, int count) {
    dContact blank;
    memset(&blank, 0, sizeof blank);
    for (int i = 0; i < count; i++) dJointCreateContact(world, group, &blank);
    dJointGroupEmpty(group);
}

// The lane of a slot's world: the slots split into s_lane_count runs.
int lane_of(int slot) { return s_lane_count > 0 ? (int)((long long)slot * s_lane_count / max_riders) : 0; }

// Job k < lanes steps the slots' worlds of lane k, the last job the shared
// world; each world's joints go once it has stepped.
void step_lane(int index, void* context) {
    const double* seconds = (const double*)context;
    int lanes = s_lane_count > 0 ? s_lane_count : 1;
    if (index == lanes) {
        dWorldStep(g_world, *seconds);
        dJointGroupEmpty(g_contact_group);
        return;
    }
    // The first slot of the lane: the least whose lane_of is the index.
    int first = (int)(((long long)index * max_riders + lanes - 1) / lanes);
    for (int slot = first; slot < max_riders && lane_of(slot) == index; slot++) {
        if (!g_slot_worlds[slot]) continue;
        dWorldStep(g_slot_worlds[slot], *seconds);
        dJointGroupEmpty(s_slot_groups[slot]);
    }
}

}  // namespace

bool physics_init() {
    if (s_initialised) return s_usable;
    s_initialised = true;
    const char* config = dGetConfiguration();
    if (!config || !strstr(config, "ODE_double_precision")) {
        log_printf("The rigid-body library is not built for double precision (%s): can't simulate\n",
                   config ? config : "no configuration");
        s_usable = false;
        return false;
    }
    dSetMessageHandler(ode_message);
    dSetDebugHandler(ode_debug);
    dSetErrorHandler(ode_error);
    dSetAllocHandler(ode_alloc);
    dSetReallocHandler(ode_realloc);
    dSetFreeHandler(ode_free);
    dInitODE2(0);
    s_usable = true;
    return true;
}

bool physics_world_create() {
    if (!physics_init()) return false;
    if (g_world) return true;
    g_world = dWorldCreate();
    dWorldSetGravity(g_world, 0, s_gravity, 0);
    g_contact_group = dJointGroupCreate(0);
    dWorldSetData(g_world, g_contact_group);
    // The game tick should not allocate once a race runs: the step's working
    // memory and the joint groups' blocks are had up front (the library
    // keeps both between steps, and grows them only when a pile-up needs
    // more).
    dWorldStepReserveInfo reserve = {sizeof reserve, step_reserve_factor, step_reserve_bytes};
    dWorldSetStepMemoryReservationPolicy(g_world, &reserve);
    reserve_joints(g_world, g_contact_group, reserved_joints);
    return true;
}

dWorldID physics_slot_world(int slot) {
    if (slot < 0 || slot >= max_riders) return g_world;
    if (!g_world) return nullptr;
    if (g_slot_worlds[slot]) return g_slot_worlds[slot];
    dWorldID w = dWorldCreate();
    dWorldSetGravity(w, 0, s_gravity, 0);
    g_slot_worlds[slot] = w;
    s_slot_groups[slot] = dJointGroupCreate(0);
    dWorldSetData(w, s_slot_groups[slot]);
    reserve_joints(w, s_slot_groups[slot], slot_reserved_joints);
    if (s_lane_count == 0) {
        int threads = workers_threads();
        s_lane_count = threads > 1 ? threads * lanes_per_thread : 1;
        if (s_lane_count > lanes_most) s_lane_count = lanes_most;
    }
    // A world sharing a lane's memory must step as the lane's does; one that
    // cannot (out of memory) steps with memory of its own.
    if (self_threaded(w, &s_slot_threading[slot]) &&
        !dWorldUseSharedWorkingMemory(w, lane_world(lane_of(slot))))
        log_printf("Rider slot %d's world steps with working memory of its own\n", slot);
    return w;
}

dJointGroupID physics_joint_group(dWorldID world) { return world ? (dJointGroupID)dWorldGetData(world) : nullptr; }

void physics_joints_empty() {
    if (g_contact_group) dJointGroupEmpty(g_contact_group);
    for (dJointGroupID group : s_slot_groups)
        if (group) dJointGroupEmpty(group);
}

void physics_set_gravity(double y) {
    s_gravity = y;
    if (g_world) dWorldSetGravity(g_world, 0, y, 0);
    for (dWorldID w : g_slot_worlds)
        if (w) dWorldSetGravity(w, 0, y, 0);
}

void physics_world_destroy() {
    for (int slot = 0; slot < max_riders; slot++) {
        if (s_slot_groups[slot]) dJointGroupDestroy(s_slot_groups[slot]);
        s_slot_groups[slot] = nullptr;
        if (g_slot_worlds[slot]) dWorldDestroy(g_slot_worlds[slot]);
        if (s_slot_threading[slot]) dThreadingFreeImplementation(s_slot_threading[slot]);
        g_slot_worlds[slot] = nullptr;
        s_slot_threading[slot] = nullptr;
    }
    for (int lane = 0; lane < lanes_most; lane++) {
        if (s_lanes[lane]) dWorldDestroy(s_lanes[lane]);
        if (s_lane_threading[lane]) dThreadingFreeImplementation(s_lane_threading[lane]);
        s_lanes[lane] = nullptr;
        s_lane_threading[lane] = nullptr;
    }
    s_lane_count = 0;
    s_gravity = -gravity;
    if (g_contact_group) dJointGroupDestroy(g_contact_group);
    if (g_world) dWorldDestroy(g_world);
    g_contact_group = nullptr;
    g_world = nullptr;
}

void physics_close() {
    physics_world_destroy();
    if (s_initialised && s_usable) dCloseODE();
    s_initialised = s_usable = false;
}

void physics_world_step(double seconds) {
    if (!g_world) return;
    // Each world is stepped whole by one thread, so which thread it is
    // changes nothing.
    int worlds = 1;
    for (dWorldID w : g_slot_worlds)
        if (w) worlds++;
    int lanes = s_lane_count > 0 ? s_lane_count : 1;
    if (worlds >= parallel_worlds_least && lanes > 1) {
        workers_for(1 + lanes, step_lane, &seconds);
    } else {
        for (int i = 0; i <= lanes; i++) step_lane(i, &seconds);
    }
}
