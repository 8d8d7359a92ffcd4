// The packed rider state: 39 bytes that place a bike and tell its rider's
// status, gear, throttle and engine speed, shared by the state history, the
// demo files and the race server's state messages. Older lap demos hold a
// 26-byte form (format 4), which is only read.
//
// Each value is scaled over a fixed range to 24, 16 or 8 bits, little-endian:
// chassis position x, y, z (24 bits each; x and z over the terrain's size, y
// over its height range), chassis quaternion (w, x, y, z, 16 bits each),
// steering, swing arm and fork (8 bits each), rider offset from the chassis
// (16 bits each over -16..16 ft) and rider quaternion, front and rear axle
// angles (8 bits), the status byte, engine rpm (16 bits over 0..32768).
#pragma once

#include <cstdint>

#include "sim/bike.h"

enum {
    packed_format = 5,    // the record format of today's states
    packed_size = 39,     // format 5 (and demo format 6)
    packed_size_v4 = 26,  // format 4
};

// The height range y is packed over: the terrain's lowest and highest
// ground as loaded (the live minimum and maximum widen as the ground deforms,
// and every record of a race must read the same), widened by room for the
// bikes above the ground (a chassis rides a few feet up and jumps far
// higher) and for ruts below it, and at least 1 ft high.
struct packed_range {
    double world_size;  // x and z: 0 .. world size
    double low, span;   // y: low .. low + span
};
extern packed_range g_packed_range;
constexpr double packed_room_above = 128;  // ft over the highest ground
constexpr double packed_room_below = 16;   // ft under the lowest
// Freezes the range for a track just loaded, from its ground's lowest and
// highest heights.
void packed_set_range(double world_size, double min_height, double max_height);

// The rider's current state, packed. A value that is not finite packs as
// the bottom of its range.
void packed_from_bike(const bike_state* bike, uint8_t out[packed_size]);
// A record of format 5 (or 4: the 26-byte form) decoded for placing a bike
// of that spec (the travels of its fork and swing arm, its rider slide).
void packed_decode(const uint8_t* record, int format, const bike_spec* spec, bike_packed_fields* out);
// Mixes two format-5 records: a + f (b - a) field by field (f may be above
// 1: extrapolation), each clamped to its range. The quaternions are mixed
// on the same side (one negated when they point apart) and normalised; when
// the mix comes out near zero the nearer record's quaternion is kept. The
// status byte is a's. f = 0 copies a.
void packed_mix(const uint8_t a[packed_size], const uint8_t b[packed_size], double f, uint8_t out[packed_size]);
