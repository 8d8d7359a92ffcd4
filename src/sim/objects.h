// The track's solid objects as the bikes meet them: the statues of the
// scenery (track/scenery.h) that name a collision shape, the starting-gate
// bars among them.
//
// The scenery asks for collision shapes through its hooks; objects_use_shapes
// lends it the shape cache of this layer, so every solid statue carries its
// own instance of the shape, placed at the statue's position and rotation.
#pragma once

struct bike_state;

// Fills the scenery's shape hooks with this layer's shape cache.
void objects_use_shapes();

// A bike against the solid statues near its frame (the statue regions), with
// contact joints; the statues from `first` on only (the track's own: the
// gate bars come before and are met on their own while the start lasts).
// Returns the bike's part bits touched.
int objects_collide_bike(bike_state* bike, int first);

// The solid statues with indices in [first, end) near enough to the bike's
// frame for its parts to touch (the statue regions, then their reach):
// their count, at most `capacity`, in increasing order.
int objects_near_bike(const bike_state* bike, int first, int end, int* out, int capacity);

// A bike against one statue (a gate bar), with contact joints; the bike's
// part bits touched, 0 for a statue that is not solid.
int objects_collide_statue(bike_state* bike, int statue);

// The same tests reporting only, for placing riders: whether any part of the
// bike touches a solid statue near it.
bool objects_touch_bike(bike_state* bike, int first);
