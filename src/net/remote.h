// Riders of other clients in a race on a server: they are replayed from the
// states the server relays and take no part in the simulation, until one
// touches the local player's rider; then it is simulated here for a moment
// (the collision acts on both bikes) and settles back into its replay.
#pragma once

struct terrain;

// The tick replayed riders are placed at: the current one, or on a server
// in warm-up 127 ticks behind it (so the states around it have arrived).
int remote_place_tick(int tick);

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
