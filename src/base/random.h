// Random numbers in streams of their own: one MT19937 generator each, so
// that what one user draws never shifts another's numbers. The race's
// stream decides races (the robot order, the gate drop, the robots' start
// reactions, the test driver's paces) and is seeded at every race reset;
// the roost's only throws dirt about, so drawing it or not (any roost
// frequency) leaves the race as it is.
#pragma once

#include <cstdint>

enum random_stream {
    random_race = 0,  // everything that decides a race
    random_roost,     // the thrown dirt
    random_stream_count
};

// Restarts a stream from a seed.
void random_seed(random_stream stream, uint32_t seed);
// The stream's next 32 random bits.
uint32_t random_next(random_stream stream);
// A uniform double in [0, 1) from the stream's next 32 bits.
double random_unit(random_stream stream);
