// The program frame: start-up settings, the working settings, the frame's own
// state, the main loop and the game tick. The frame fills the records the
// lower layers own (g_sim, g_race, g_debug_level, g_render_settings) and
// orders the calls of every tick.
#pragma once

#include <cstdint>

#include "base/riders.h"
#include "base/units.h"

constexpr char game_version[] = "2017-04-19-1346 snapshot";

// ---------------------------------------------------------------------------
// Settings that only the command line sets

struct startup_settings {
    double lock_rate;  // frames per second; 0 = off
    bool warp;
    bool no_sound;
    char record_audio[1024];  // audio recording file, "" for none
    bool record_video;
    int colour_depth;
    int depth_bits;
    bool show_paused;
    bool show_hud;
    bool glfinish;
    float chase_center[3];
    double chase_distance;
    double chase_height;
    double chase_heading;
    int audio_samples_per_tick;
    char file_argument[1024];  // "" for none
    bool open_home;            // --open-home was given
};

// Working settings: derived from the configuration at start-up, then
// overridden by the command line. The debug level (base/log.h) and what the
// renderer takes (render/settings.h) are kept by their own layers.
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
    int threads;  // the game tick's, 1..workers_most (the threads switch)
};

extern startup_settings g_startup;
extern game_settings g_settings;

void startup_settings_defaults();
// Derives the working settings from the configuration.
void game_settings_from_config();

// ---------------------------------------------------------------------------
// Command line

enum { parse_ok = 0, parse_exit_ok = 1, parse_error = 2 };
// Parses the arguments after the program name into g_startup and g_settings
// (and the configuration's overridden keys). Errors are written to standard
// error. Returns parse_ok, parse_exit_ok (--open-home handled) or parse_error.
int command_line_parse(int argc, char** argv);

// ---------------------------------------------------------------------------
// The game's state

// The simulation's clock and riders are in g_sim (sim/state.h), the race
// (running order, server, track) in g_race (race/rules.h); the frame fills
// both. What only the frame uses is here.

enum {
    view_rider = 0, view_spectator = 1, view_editor = 2, view_chase = 3, view_track_camera = 4, view_no_track = 5,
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
};
extern game_state g_game;

// Frame timing statistics.
struct frame_timing {
    double previous;  // clock time of the previous frame
    double owed;      // seconds of simulation owed since the loop began
    double simulated; // seconds of simulation run
    long long ticks_run;
    int histogram[8];
    double shortest_credit, longest_credit;
    int newest_server_tick;
};
extern frame_timing g_timing;

// ---------------------------------------------------------------------------
// Main loop, game tick, shut-down

// Resets the loop's timing so the next frame measures from now.
void main_loop_begin();
// Runs one pass: draw, present, measure, run the owed ticks. Returns false
// when the loop must end (quit, or the window can no longer present).
bool main_loop_frame();
// Runs passes until the loop ends.
void main_loop_run();

// The frame credit for this pass, in seconds (sleeps as needed).
double frame_credit();

// Advances the simulation by one tick.
void game_tick();
// What gives a robot slot its controls in the game tick (the game lends the
// autopilot until the robot riders come); null: the tick leaves robots
// alone (tools and tests drive their riders themselves).
extern void (*g_robot_driver)(int slot, float controls[control_values]);

// Seeks the demo being played to tick `target`: only while a demo plays,
// nothing is recorded and every rider is replayed (false otherwise).
// Forwards the game ticks run (roost off) until the tick is reached; back,
// the race is wound back to the tick before and one game tick run.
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

// Shuts the program down in order; returns the exit code.
int game_shutdown();

// Start-up: returns the process exit code.
int game_main(int argc, char** argv);

// Puts all frame state back to its initial values (tests).
void game_reset_for_tests();
