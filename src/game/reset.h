// Race reset and loading: the one reset that builds every race (the old
// race closed, the track loaded when it changed, a rider created and placed
// on the grid for every slot of the lineup, the gate drop drawn), closing
// the race at shut-down, and the track's hooks into the layers above it.
#pragma once

#include <cstdint>

#include "base/rider_slots.h"

struct bike_setup;
struct demo_rider;

// Lineup codes, one per slot.
enum {
    lineup_empty = 0,       // nothing (a ghost in a time trial)
    lineup_player = 1,      // the local player; only the first such slot keeps it
    lineup_robot = 2,       // the next robot of the shuffled robot table
    lineup_robot_125 = 3,   // the next robot on a bike whose name holds "125"
    lineup_robot_250 = 4,   // the next robot on a bike whose name holds "250"
    lineup_server = 5,      // a rider of the race server
    lineup_robot_number = 1000,  // + n: the robot numbered n
};

// Lends the track load what the layers above it do: the timing gates with
// their gate bars, the collision shapes of solid statues, and (with a
// renderer) models and the texture memory counter.
void track_hooks_install();

// Loads a track folder with its display name from the track list and the
// ground texture method from the settings; unloads the current one first.
// False when it cannot be loaded (no track is loaded then).
bool game_load_track(const char* folder);

// The track to load at the next reset even when it is the loaded one.
void race_request_reload();

// Builds a race: the lineup (null: a time trial), whether a demo named on the
// command line gives the track, whether to record, the time limit (ticks, 0
// for none), the laps and the skill of the robots' lines. Returns 0 when the
// track cannot be loaded (no riders then), else the working-set step's
// result (true also when the system refuses: that is only logged).
int race_reset(const int* lineup, bool from_file, bool record, int time_limit, int laps, int skill);
// The race a race server announced (net/client.h): its track, line-up
// (the local player and the server's riders), time limit, laps and gate
// drop, the robots' lines of the novice skill; the race is on the server
// from then on. Returns as race_reset.
int race_reset_from_server();

// A race as race_reset builds it, with the choices the tools and tests make
// on top (race_setup_defaults gives the game's own: every option off).
struct race_setup {
    const int* lineup;  // one code per slot; null: a time trial
    bool from_file;     // a demo being played (g_playback) gives the track, riders and length
    bool record;        // record a demo of the race
    int time_limit;     // ticks, 0 for none
    int laps;
    int skill;          // the lines the robots ride on
    // Options.
    const char* track;        // the track folder ("name", "@name" or a path); null: the one chosen
    bool seeded;              // the race's random numbers start from `seed`, not from the tick counter
    uint32_t seed;
    int gate_drop;            // the gate-drop tick; -1: 13 to 15 s ahead, drawn from the race's numbers
    bool gate_open;           // no gate: its bars down and done with before tick 0, holding nobody
    const char* bike;         // every rider on this bike (in its own pictures); null: each rider's own
    const bike_setup* setup;  // every rider's setup; null: the player's own, the defaults for robots
    bool at;                  // slot n seated n x 4 ft to the right of (x, z) facing `heading`, not on the grid
    double x, z, heading;     // ft, radians (0 faces -z, positive turns left)
    double row_spacing;       // ft between the rows behind the gate; 0: 10
    int drive;                // what drives the robots: race_drive_* (game/game.h)
    double pace;              // the test driver's speeds times this (1), on top of each rider's own pace
    bool keep_lines;          // the line library in memory stays when it is this track's and skill's
                              // (learning carries it from race to race); else it is saved and read again
};
void race_setup_defaults(race_setup* setup);
// Builds the race a setup describes, in the one order race_reset follows;
// the same result. With race_drive_test_driver every robot's pace is drawn
// after the riders are made, 1 +- 3 %.
int race_reset_with(const race_setup* setup);
// A reset with g_race.lineup and the configured record setting, minutes,
// laps and skill (start-up, warp).
int race_reset_configured(bool from_file);
// Points series (race/series.h), for the menus and tools: the next event of
// series `index` raced through race_reset on its track, with its lineup,
// length and skill; entered, it counts for the standings, practised, it does
// not. Returns race_reset's result, or 0 when every event is done.
int series_start_next(int index, bool practice, bool record);
// The same with the configured record setting.
int series_enter_next(int index);
int series_practice_next(int index);
// Start-up: every series whose tracks are in the track list.
void series_load_for_game();

// Warp, after the ticks of a frame: once the leader has completed the race's
// laps, the results so far are written (unless the race was complete and
// wrote them), the lineup moves up one slot (the last entry to slot 0) and
// the race is reset.
void race_warp_restart();
// Closes the race and the track, and destroys the rigid-body world
// (shut-down).
void race_close();
// Frees the current track.
void race_unload_track();

// The working-set range asked of the system for a physical memory size
// (bytes): false when it is below 64 MiB (left alone).
bool working_set_range(unsigned long long physical, unsigned long long* minimum, unsigned long long* maximum);

// The time trial's laps (game/time_trial.cpp): a replayed rider of the
// fastest lap's demo in `slot` (false when the slot stays empty), and the
// next lap's recording to the track's "lastlap.dwdemo".
bool race_create_ghost(int slot, const demo_rider& r);
void race_record_lap();

// After each lap of the player in a time trial, the fastest lap's riders
// ride again as ghosts in slots 1 and up and the next lap is recorded
// (installed into the race rules at start-up).
void time_trial_hooks_install();
// Destroys the ghosts (replayed riders from slot 1 up) and closes their demo.
void time_trial_remove_ghosts();
// The next lap: the ghosts of "fastlap.dwdemo" from the lap line and a new
// lap recording, flushed.
void time_trial_next_lap();

// The robot table's order after the last reset (entries 0..robot_table_size-1).
const int* race_robot_order();
