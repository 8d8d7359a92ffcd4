// Riders of other clients in a race on a server: they are replayed from the
// states the server relays and take no part in the simulation, until one
// touches the local player's rider; then it is simulated here for a moment
// (the collision acts on both bikes) and settles back into its replay.
#pragma once

struct terrain;

// The tick the replayed rider in `slot` is placed at. Off a server: the
// current one. On a server in warm-up: 127 ticks behind it (so the states
// around it have arrived). Racing on a server: as far behind as the rider's
// states have lately arrived late (their newest tick against the current
// one, at its worst over about a second), so the rider is interpolated
// between states it has rather than carried on past the newest; the delay
// (a fraction of a tick too) grows and shrinks gradually, by at most a
// quarter and a sixteenth of a tick per tick, so lag, loss and jitter never
// make it jump or stop. A tick that does not
// follow the one before (a new race, a seek) starts the delay afresh.
double remote_place_tick(int slot, int tick);

// The game tick's rider-against-rider step on a server, after the local
// player's ground and object contacts: every remote rider the ghosting rules
// leave in is tested against the local player's rider, fastest first, and
// one found touching it is woken; the woken ones get their own ground and
// track-object contacts. Nothing in warm-up (collisions are off) or without
// a local rider.
void remote_riders_collide(const terrain* ground);

// The settle step of every remote rider that was woken (the game tick, on a
// server, before the bike steps).
void remote_riders_settle();
