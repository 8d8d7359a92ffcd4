/*
 * Each stream has its own MT19937, and every stream starts from seed 5489 until random_seed is
 * called. A stream number out of range falls back to the race's stream.
 */
#include "base/random.h"

#include <random>

namespace {
std::mt19937 s_streams[random_stream_count] = {std::mt19937(5489u), std::mt19937(5489u)};

std::mt19937& stream_of(random_stream s) { return s_streams[(unsigned)s < random_stream_count ? s : random_race]; }
}  // namespace

void random_seed(random_stream stream, uint32_t seed) { stream_of(stream).seed(seed); }
uint32_t random_next(random_stream stream) { return (uint32_t)stream_of(stream)(); }
// Scaling by 2^-32 keeps even the largest draw, 4294967295, below 1.
double random_unit(random_stream stream) { return random_next(stream) * (1.0 / 4294967296.0); }
