// Rider slots and the control record every kind of driver fills.
#pragma once

// Riders live in slots 0..max_riders-1; no_slot stands for none.
enum { max_riders = 160, no_slot = 160 };

// Who drives a slot: the local player, a recorded or remote state stream, or
// a robot.
enum { control_local = 0, control_replayed = 1, control_robot = 2 };

// One tick's controls: control_values floats indexed by these.
enum { control_values = 9 };
enum {
    control_steer, control_throttle, control_front_brake, control_rear_brake, control_shift,
    control_clutch, control_dab, control_back_up, control_lean,
};
