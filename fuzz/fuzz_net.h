// Shared by the race protocol's fuzz targets: a course of four checkpoints
// (the lap list 0 1 2 3, timed) and riders without bodies, so that lap
// reports, lap times and states reach the race code with no track loaded.
#pragma once

#include <initializer_list>
#include <new>

#include "base/mem.h"
#include "race/gates.h"
#include "sim/bike.h"
#include "sim/state.h"

// Sets up the course and a bodiless kx250f(2017) rider in each slot given.
inline void fuzz_net_course(std::initializer_list<int> slots) {
    gates_clear(&g_gates);
    for (int k = 0; k < 4; k++) g_gates.checkpoints[k] = checkpoint{{100.0f * k, 0, 0}, {1, 0, 0}, 20};
    g_gates.checkpoint_count = 4;
    for (int i = 0; i < 4; i++) g_gates.first_lap[i] = g_gates.normal_lap[i] = i;
    g_gates.first_count = g_gates.normal_count = g_gates.first_segments = g_gates.normal_segments = 4;
    g_gates.timed = true;
    for (int slot : slots) {
        bike_state* b = new (mem_calloc_or_die(1, sizeof(bike_state))) bike_state();
        b->spec.name = "kx250f(2017)";
        b->slot = slot;
        g_sim.bikes[slot] = b;
    }
}
