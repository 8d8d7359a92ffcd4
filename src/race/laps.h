// Lap counting: each rider's checkpoint passages, its progress round the
// course, and the laps and lap times read from them.
//
// A rider's progress is the number of sequence indices it has passed, so the
// next checkpoint it must reach is the one at course position `progress`
// (race/gates.h). The tick of every passage is kept in the bike state's
// passages array, -1 where a checkpoint was skipped; laps and lap times are
// worked out from those ticks when asked for, never stored.
#pragma once

struct bike_state;

// Once per tick for a rider simulated on this machine: credits the next
// checkpoint (or one a little behind or ahead of it) when the rider's chassis
// is past it, records the passage, tests the finish and brings the running
// order and results up to date. Nothing for an empty slot, a finished rider
// or a track without lap timing.
void lap_update_passage(int slot);
// The same with the chassis at (x, z), for riders without bodies (tests).
void lap_update_passage_at(int slot, float x, float z);

// A passage told by the race server for a rider whose laps are not counted
// here: the tick of sequence index i is stored, and the rider's progress
// becomes i + 1 unless it is already further (a told passage never takes a
// rider back); the finish is tested and the running order brought up to
// date. False, nothing stored, for an empty slot, a track without lap timing,
// a finished rider or an index beyond lap_sequence_bound.
bool lap_take_passage(int slot, int i, int tick);
// The sequence indices a race of the current length can use: 0 up to this
// (exclusive). A timed race whose finish is not decided allows a lap every
// 5 s of its time limit on top of its extra laps. 0 without lap timing.
int lap_sequence_bound();

// Completed laps at a progress: 0 before the end of the first lap, then one
// more at every lap line. 0 without lap timing.
int lap_count(int progress);
// Completed laps of the rider.
int lap_of(const bike_state* bike);
// Where the rider is within its lap: progress on the first lap, then 1..N on
// every later lap (N at its lap line). 0 without lap timing.
int lap_position(const bike_state* bike);

// The tick at which the rider passed sequence index i; -1 when it has not.
int lap_passage(const bike_state* bike, int i);
// The sequence index of the tick the rider last passed a checkpoint below
// its progress, or -1 when it has none.
int lap_last_passed(const bike_state* bike);

// Ticks of lap a (1-based; below 0 the last completed lap): lap 1 from the
// gate drop to the first lap line, lap a from the lap line before it to its
// own. 0 when a is 0 or not completed yet, a passage it needs is missing, or
// the lap would not be longer than 0 ticks (never a negative lap).
int lap_ticks(const bike_state* bike, int a);
// The same in seconds.
double lap_time(const bike_state* bike, int a);
// The rider's fastest lap from lap 2 on (the earlier one on a tie), or 0
// before two laps are completed. The first lap, from a standing start, never
// counts.
int lap_best(const bike_state* bike);

// The lap the results show as the rider's best: its best lap from lap 2 on,
// or lap 1 when that is the only lap it completed (a one-lap race's lap, from
// the gate drop to the lap line); 0 before it completed any.
int lap_best_result(const bike_state* bike);

// Where a fallen rider is turned when no riding line serves: the point of
// the checkpoint at his course position (the next one he must reach). False
// without lap timing. The frame hands it to the bike step (g_realign_target).
bool lap_realign_target(const bike_state* bike, double target[3]);

// Puts the rider's progress at p (resets and seeks): going back clears the
// finished flag, and passages from p on are forgotten.
void lap_set_progress(bike_state* bike, int p);
