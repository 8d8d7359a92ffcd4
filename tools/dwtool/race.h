// Headless races: a lineup on a track's starting grid raced through the
// game's own reset, tick and race control (dwtool race and learn, and the
// tests that race), driven by the test driver or by the robots on their
// lines, as the game drives robots.
//
// The test driver is not the game's robot rider: it knows nothing of riding
// lines. Each rider steers by pure pursuit along the chain of checkpoint
// points ahead of its course position (from where it stands, through the
// next checkpoint and on), aiming at the point a speed-dependent distance
// ahead; it picks a speed from how sharply that chain turns and how steeply
// the ground ahead rises or drops, opens the throttle towards it and brakes
// above it (robot/autopilot.h: the game gives it robot slots without lines).
// Each rider rides at a pace of its own (a few percent either side of the
// tuning), drawn from the race's random numbers. Everything else is worked
// out from the simulation state, so a race is the same every time it is run
// with the same seed, and the same as the game's race of that lineup, seed
// and length.
#pragma once

#include <cstdio>

#include "game/game.h"

struct headless_race_options {
    int riders;         // 1..max_riders
    int laps;           // the race's laps (after the time limit, with one)
    double minutes;     // time limit; 0: a race of `laps` laps
    const char* bike;   // every rider's bike; null: the test driver's kx250f(2017), the robots' their own
    int ticks;          // ticks to run at most; 0: long enough for the race
    int every;          // ticks between the running-order lines printed
    int gate_drop;      // tick of the gate drop; -1: the game's, drawn from the seed (13 to 15 s)
    const char* audio;  // a WAV file of the field heard from behind the gate; null for none
    unsigned seed;      // the race's random numbers (the robots' order and starts, the riders' paces, the gate drop)
    const char* record; // a demo file to record the race to, or null
    bool robots;        // the game's robot riders on the track's lines instead of the test driver
    int skill;          // the robots' lines: skill_novice, skill_amateur or skill_expert
    double pace;        // the test driver's speeds times this, on top of each rider's own pace (1: as drawn)
    int first_gate;     // the first rider's gate (1 up): slot first_gate - 1 of the lineup
    int gate_step;      // and the gates from one rider to the next (1: side by side)
    bool testers;       // the robots with the "tester" personality (learning lines)
    bool keep_lines;    // the line library in memory stays from race to race (learning)
    bool digest;        // print the race's per-tick state digest at the end
    int preset;         // a graphics preset (render/settings.h) over the default settings; -1 for none
};
void headless_race_options_defaults(headless_race_options* options);
// Sets a graphics preset's settings over the default configuration for a
// race with a preset. The presets are the renderer's, so the drawing commands
// fill this in; without it a preset changes nothing.
extern void (*g_race_preset_hook)(int preset);

// Sets up a race on a track (its terrain, tiles, timing gates, grid and
// solid objects) with the game's reset: the lineup's riders seated on their
// gates, the race length and the gate drop set, the race's results open. A
// race already set up is replaced as the game replaces one (the track kept
// when it is the same). False with a message in `error` (empty when the
// track could not be loaded: said on standard error).
bool headless_race_begin(const char* track, const headless_race_options* options, char* error, int error_size);
// One game tick (the tick drives every rider).
void headless_race_tick();
// Whether the race is over: the results are written.
bool headless_race_done();
// The tick limit the options give for the race just begun (their own, or
// one long enough for the race after its gate drop).
int headless_race_tick_limit(const headless_race_options* options);
// Ends the race: riders, world, track.
void headless_race_end();

// Prints a running-order line: race time, then "slot:lap/position" per rider, leader first.
void headless_race_print_order(FILE* out);

// Starts recording the race just begun to a demo file (every rider); false
// with a message in `error` when the file cannot be written.
bool headless_race_record(const char* path, char* error, int error_size);

// Sets up the playback of a demo as the game plays one (the reset with the
// demo open): its track, its riders replayed in slots 0 up on their own
// bikes, its race length and gate drop. The game tick then plays it. False
// with a message.
bool headless_demo_begin(const char* path, char* error, int error_size);
// Prints each rider's slot, number, progress and chassis position.
void headless_race_print_positions(FILE* out);

// Prints every rider in running order with its lap times and best lap.
void headless_race_print_laps(FILE* out);

// With `audio`, every rider's engine sound is made as the game makes it and
// heard by a listener standing 25 ft behind the middle of the starting gate,
// facing the track; every tick's block goes to the WAV file (as the game's
// --record-audio: 88320 frames a second, 8-bit stereo).
// A whole race: the running order every `every` ticks (to `err`, as
// progress), then the final running order with every rider's lap times and
// best lap, the penalties and the results as written to "results.txt" in the
// home folder (an unfinished race writes the riders who finished so far);
// with `digest` the digest of the race's state chained over every tick
// (game_state_digest).
// Returns the exit code: 0, or 1 when the track
// or bike cannot be had, the simulation stops being finite, or the results
// cannot be written.
int headless_race_run(const char* track, const headless_race_options* options, FILE* out, FILE* err);
