// The timing gates of a course: the starting-gate spots of its gate line,
// and checkpoints along the centre line with the lap line a little past the
// gate; every lap, the first included, runs through all of them and ends at
// the lap line.
//
// The checkpoints stand about every gen_checkpoint_pitch ft, and closer
// where the course bends back on itself: no stretch between two
// checkpoints may hold two points that are more than gen_cut_saving ft
// nearer in a straight line than along the course. A rider who cuts across
// the course to save more than that therefore leaves out a checkpoint, and
// the race rules charge him for the stretch he skipped. Each checkpoint
// counts across the track and a few feet beyond its edges, no further, so a
// rider cutting across the infield does not brush one on the way.
#pragma once

#include "gen/course.h"

struct timing_gates;

constexpr float gen_checkpoint_pitch = 120.0f;
constexpr float gen_lap_line_after = 100.0f;
constexpr float gen_cut_saving = 15.0f;     // ft a stretch may save by going straight
constexpr float gen_checkpoint_reach = 6.0f;  // ft beyond the track edge a checkpoint counts

void gen_course_gates(const course* c, timing_gates* g);
