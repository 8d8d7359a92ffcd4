// Units and constants the whole program shares: the simulation's time step,
// pi, gravity and the speed conversions. Lengths are in feet, masses in
// slugs, times in seconds unless a name says otherwise.
#pragma once

constexpr double tick_length = 1.0 / 128.0;  // seconds of one simulation tick
constexpr int ticks_per_second = 128;

constexpr double pi = 3.14159265358979323846;
constexpr double gravity = 32;  // ft/s^2, downwards

constexpr double mph_to_ft_s = 1.4666667;  // miles an hour to feet a second
constexpr double ft_s_to_mph = 0.6818182;  // and back
