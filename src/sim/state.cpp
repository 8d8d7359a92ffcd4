// The simulation's clock and its riders.
#include "sim/state.h"

sim_state g_sim;
