// A hand-made course for the lap and race-rule tests: five checkpoints on a
// line, riders without bodies whose passages the tests ride or write in.
//
// Checkpoint k stands at x = 100 k, z = 0, counts within 20 ft, and is passed
// riding towards +x. The first lap runs 1 2 3 4 0 (F = 5) and every later
// lap 1 2 3 0 (N = 4), so the lap lines are the sequence indices 4, 8, 12...
// A rider "at" checkpoint k stands 1 ft past it, clear of all the others.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "base/mem.h"
#include "files/data_fixture.h"
#include "frame/frame.h"
#include "game/game.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "sim/bike.h"
#include "sim/state.h"

struct RaceTable : DataFolders {
    static constexpr int F = 5, N = 4;

    void SetUp() override {
        DataFolders::SetUp();
        game_reset_for_tests();
        gates_clear(&g_gates);
        timing_gates& g = g_gates;
        for (int k = 0; k < 5; k++) g.checkpoints[k] = checkpoint{{100.0f * k, 0, 0}, {1, 0, 0}, 20};
        g.checkpoint_count = 5;
        const int first[] = {1, 2, 3, 4, 0}, normal[] = {1, 2, 3, 0};
        for (int i = 0; i < F; i++) g.first_lap[i] = first[i];
        for (int i = 0; i < N; i++) g.normal_lap[i] = normal[i];
        g.first_count = g.first_segments = F;
        g.normal_count = g.normal_segments = N;
        g.timed = true;
        server_race_defaults();
        g_race_hooks = race_hooks{};
        // The line library hears of the passages, as in the game.
        game_robot_hooks_install();
        snprintf(g_race.track_folder, sizeof g_race.track_folder, "testtrack");
    }
    void TearDown() override {
        for (bike_state*& b : g_sim.bikes) {
            if (!b) continue;
            b->~bike_state();
            mem_free(b);
            b = nullptr;
        }
        gates_clear(&g_gates);
        g_results = race_results{};
        game_reset_for_tests();
        DataFolders::TearDown();
    }

    // A rider without bodies in `slot`, a robot unless told otherwise.
    static bike_state* add(int slot, const char* number, int kind = control_robot) {
        bike_state* b = new (mem_calloc_or_die(1, sizeof(bike_state))) bike_state();
        b->spec.name = "kx250f(2017)";
        snprintf(b->plate_text, sizeof b->plate_text, "%s", number);
        b->slot = slot;
        g_sim.bikes[slot] = b;
        g_sim.control_kind[slot] = kind;
        return b;
    }
    // Writes a rider's passages (-1 for a skipped index); its progress
    // becomes their count.
    static void give(int slot, const std::vector<int>& ticks) {
        bike_state* b = g_sim.bikes[slot];
        b->race.passages.assign(ticks.begin(), ticks.end());
        b->race.progress = (int)ticks.size();
    }
    // Passages every `step` ticks from `first` for indices 0 .. count - 1.
    static std::vector<int> steady(int count, int first, int step) {
        std::vector<int> t;
        for (int i = 0; i < count; i++) t.push_back(first + i * step);
        return t;
    }
    // The rider stands just past checkpoint k at tick `tick`.
    static void ride(int slot, int k, int tick) {
        g_sim.tick = tick;
        lap_update_passage_at(slot, 100.0f * k + 1, 0);
    }
    static void nowhere(int slot, int tick) {
        g_sim.tick = tick;
        lap_update_passage_at(slot, 5000, 5000);
    }
    static int progress(int slot) { return g_sim.bikes[slot]->race.progress; }
    static std::vector<int> passages_of(int slot) {
        const dw_vector<int>& p = g_sim.bikes[slot]->race.passages;
        return std::vector<int>(p.begin(), p.end());
    }
    static int passage(int slot, int i) { return lap_passage(g_sim.bikes[slot], i); }
};
