// Every rider's engine sound, kept in a table by rider slot beside the
// simulation's bikes, and placed around the listener once per frame.
#pragma once

#include "base/rider_slots.h"

struct engine_sound;
struct bike_state;

// The engine sound of a slot; null when it has none.
engine_sound* sound_rider(int slot);
// Makes the slot's engine sound for its bike (replacing any it had).
void sound_rider_create(int slot);
// Frees the slot's engine sound and its voice.
void sound_rider_destroy(int slot);
void sound_riders_destroy_all();
// Keeps the table in step with the bikes: a slot whose bike is new gets a
// new sound, a slot whose bike is gone loses its sound.
void sound_riders_follow();
// Once per frame: every rider's engine made from its engine speed and
// torque, then placed around g_listener at its volume (0..1) for the slot.
void sound_riders_frame(const float volumes[max_riders]);
// The sound of one displayed frame: the table follows the bikes, the
// listener stays where the frame's view placed it (else it rides with the
// watched slot's bike, when it has one), every engine is made and placed,
// and the output is told the frame is done.
// Nothing when no audio output is open.
void sound_riders_mix(int watched_slot, const float volumes[max_riders]);
// The listener of a bike: at its chassis, facing as it does, moving with it.
void sound_listener_at_bike(const bike_state* bike);
// A camera travelling with a bike hears with the bike's velocity; null
// stands the listener still.
void sound_listener_moves_with(const bike_state* bike);
