// The game: the working settings, the game's own state, the tick's order of
// work and seeking in a played demo. It stands on the subsystems (sim, race,
// replay, robot, sound) and under the client (render, ui, editor, frame): the
// headless tools and the race server run races through it without a window.
// What the layers above must hear of (a track loaded, a tick run) reaches
// them through g_game_hooks, which the client fills.
#pragma once

#include <cstdint>

#include "base/rider_slots.h"
#include "base/units.h"

constexpr char game_version[] = "2017-04-19-1346 snapshot";

// ---------------------------------------------------------------------------
// Working settings: derived from the configuration at start-up, then
// overridden by the command line. The debug level (base/log.h) and what the
// renderer takes are kept by their own layers.

struct game_settings {
    bool practice;
    bool learn_lines;
    bool mmx;
    bool flat_shading;
    int roost_frequency;        // 0..1000
    double erosion;             // 0..100
    double ground_detail;
    double max_detail_distance;
    double detail_fade_distance;
    double lod_scale;
    double lod_bias;
    double fake_lag;   // seconds, 0..1
    int fake_loss;     // percent, 0..100
    int rotate_lineup;
    bool editor_allowed;
    int draw_render_stats;
    bool accurate_skip;
    char initial_track[256];  // "" for none
    char auto_connect[128];   // "" for none
    char password[128];
    bool print_orientation;
    // The ground is lit by the terrain shader programs: a shader ground
    // method is configured and the programs were built (the client says so
    // at start-up; headless programs never light the ground).
    bool terrain_shaders;
    int threads;  // the game tick's, 1..workers_most (the threads switch)
};
extern game_settings g_settings;

// The settings before the configuration is read.
void game_settings_defaults();
// Derives the game's part of the working settings from the configuration.
void game_settings_from_config();

// ---------------------------------------------------------------------------
// The game's state

// The simulation's clock and riders are in g_sim (sim/state.h), the race
// (running order, server, track) in g_race (race/rules.h). What the game
// adds is here.

enum { rider_name_size = 64 };

enum {
    view_rider = 0, view_spectator = 1, view_editor = 2, view_chase = 3, view_track_camera = 4, view_no_track = 5,
};

// The local player's input mapping: what his setup makes of the controls his
// bindings form before they reach his bike. Only the player's own controls
// go through it: robots, replayed riders and riders relayed by a server give
// their bikes the bike's own steer.
struct player_input {
    float dab_input;   // the sit/dab control of the tick before
    bool dab_latched;  // sticky sit/dab: the dab stays down from one press to the next
};

// What drives the robots of a race (the race reset's choice).
enum {
    race_drive_game = 0,     // the track's lines of the race's skill, when there are any; else the test driver
    race_drive_test_driver,  // every robot by the test driver (the autopilot), at a pace of its own
    race_drive_testers,      // every robot on the lines with the "tester" personality (learning lines)
    race_drive_caller,       // none: the caller gives every robot its controls before each tick (scripted rides)
};

struct game_state {
    int watched_slot;
    int view_mode;
    int menu;  // open menu page, -1 for none
    bool paused;
    bool quit;
    bool track_loaded;
    bool menu_changed;
    bool mouse_button;
    bool watching_pots;  // the controls menu's axis check is running
    float controls[control_values];  // this tick's control accumulators
    // Each slot's rider by name: the player's from the setup, "Roborider"
    // for a robot, a replayed rider's from its demo; "" for none.
    char rider_names[max_riders][rider_name_size];
    // Where the spectator camera stands: the watched chassis raised 5 ft at
    // every race reset, moved on by the view as the rider goes.
    double spectator[3];
    bool spectator_placed;
    player_input input;              // the local player's input mapping (cleared at every race reset)
    int robot_drive;                 // race_drive_*, set by the race reset
};
extern game_state g_game;

// Puts the simulation, the race and the game state back to their initial
// values: no riders, no watched view, no menu (tests, tools).
void game_state_clear();

struct bike_setup;
// Forms a bike's control record from a player's controls (the bindings'
// steer is positive for "Left"): with the setup's reversed steering (on by
// default) the steer is negated, the bike's being positive to the right;
// with its sticky sit/dab each rise of the sit/dab control through 0.5
// toggles a dab that stays down in between (kept in `input`). The other
// values pass as they are. `in` and `out` may be the same record.
void game_player_controls(const bike_setup* setup, player_input* input, const float in[control_values],
                          float out[control_values]);

// ---------------------------------------------------------------------------
// What the layers above the game do when the game asks: each entry may be
// empty (headless), and is then skipped.

struct game_hooks {
    // A track is about to load: pictures and models asked for from here on
    // belong to the new track's generation.
    void (*track_loading)();
    // The track loaded (its lighting and scenery are to be shown) or is about
    // to be unloaded.
    void (*track_loaded)();
    void (*track_unloaded)();
    // The texture memory in bytes (logged and checked by the track load).
    long long (*texture_memory)();
    // Frees the pictures and models the new track did not ask for.
    void (*collect_resources)();
    // After every game tick (e.g. the suspension graph samples the watched rider).
    void (*after_tick)();
};
extern game_hooks g_game_hooks;

// Installs the game's own hooks into the subsystems: the race rules' (a
// replayed rider gone silent, a robot home, the time trial's laps), the
// track load's (gates and their bars, solid statues), the fallen rider's
// realignment and the autopilot for robots without lines. Every program that
// runs races calls it once before the first reset.
void game_start();
// The race rules' hooks into the robots alone: a robot home, the line
// library learning from the passages (part of game_start).
void game_robot_hooks_install();

// A digest of the race as it stands: the tick counter, the gate drop and,
// for every slot with a rider, its slot and control kind, every body's
// position, orientation and velocities, the engine speed, the gear and the
// course progress, folded into `previous` (0 to begin with). Chained over
// the ticks of a race it is the race's per-tick digest: two runs agree on
// it only when they agree, bit for bit, at every tick.
uint64_t game_state_digest(uint64_t previous);

// ---------------------------------------------------------------------------
// The game tick

// Advances the simulation by one tick.
void game_tick();
// What gives a robot slot without a line library its controls in the game
// tick (the autopilot after game_start); null: the tick leaves such robots
// alone.
extern void (*g_robot_driver)(int slot, float controls[control_values]);

// Seeks the demo being played to tick `target`: only while a demo plays,
// nothing is recorded and every rider is replayed (false otherwise). Never
// beyond the demo's end (its last states and the half second after them).
// Forwards in a demo of frames, or of fixed records with --accurate-skip,
// the game ticks run (roost off) until the tick is reached; otherwise, and
// always backwards, the reading jumps to the tick before (backwards every
// rider forgets the passages after it) and one game tick is run.
bool game_seek_to(int target);
// By `seconds` from the current tick (negative: back).
bool game_seek(double seconds);

// The cost of the game tick's parts, for the benchmarks: while `on`, every
// game_tick adds the real-clock seconds of each part to its total. Off, it
// costs a test of the flag per part.
enum {
    tick_part_ground,       // ground contacts of the simulated bikes
    tick_part_pairs,        // rider against rider
    tick_part_roost_emit,   // roost from the wheels
    tick_part_world_step,   // the rigid-body world step (physics_world_step)
    tick_part_deform,       // the wheels digging into the ground
    tick_part_bike_steps,   // the bike steps
    tick_part_roost_update, // the thrown dirt moving
    tick_part_count
};
struct tick_timing {
    bool on;
    double seconds[tick_part_count];
};
extern tick_timing g_tick_timing;
