// The autopilot: a simple driver that takes a robot round the course when
// the track has no lines for it to follow. It knows nothing of riding
// lines: it steers by pure pursuit along the chain of checkpoint points ahead of its course
// position (from where it stands, through the next checkpoint and on),
// aiming at the point a speed-dependent distance ahead; it picks a speed
// from how sharply that chain turns and how steeply the ground ahead rises
// or drops, opens the throttle towards it and brakes above it; stuck, it backs
// up with the bars turned towards its way, longer at each failed try, and gets
// going again gently. Everything is
// worked out from the simulation state, so a race is the same every time it
// is run. (Robot slots of the game without a personality take it.)
#pragma once

#include "base/rider_slots.h"

// Remembers where the rider in `slot` stands (its grid place) and clears its
// stuck counters; call it once the rider is placed for a race. The speeds it
// picks are scaled by the rider's pace and the whole field's (the headless
// races spread their riders' paces a little; the game's robots keep 1).
void autopilot_start(int slot, double pace = 1, double race_pace = 1);
// The controls for the rider in `slot` at this tick: nothing before the gate
// drop, without lap timing, or once the rider has finished.
void autopilot_controls(int slot, float controls[control_values]);
