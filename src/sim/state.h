// The simulation's clock and its riders.
//
// The frame fills this record and owns the order of the game tick: it
// places the bikes in their slots, sets who drives each one, counts the
// ticks and adds up the game clock. The simulation, the race rules and
// everything above read it.
#pragma once

#include "base/rider_slots.h"

struct bike_state;

struct sim_state {
    bike_state* bikes[max_riders];  // the bike and rider of each slot; null when the slot is empty
    int control_kind[max_riders];   // who drives each slot: control_local, control_replayed or control_robot
    int tick;                       // ticks since the race reset
    int gate_drop_tick;             // the tick at which the starting gate drops
    double game_clock;              // seconds: the sum of the frame credits
};
extern sim_state g_sim;
