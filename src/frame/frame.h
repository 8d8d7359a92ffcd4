// The program frame, the client's shell: start-up settings, the command
// line, the main loop with its frame timing, start-up and shut-down. The
// frame fills the records and hooks the lower layers own (g_game_hooks,
// g_render_settings) and delivers input to every tick; the tick itself and
// the race set-up are the game's (game/game.h, game/reset.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/rider_slots.h"
#include "base/units.h"
#include "game/game.h"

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
extern startup_settings g_startup;

// The start-up settings' and the working settings' defaults.
void startup_settings_defaults();
// Derives the working settings (game/game.h) and the renderer's from the
// configuration.
void frame_settings_from_config();

// ---------------------------------------------------------------------------
// Command line

enum { parse_ok = 0, parse_exit_ok = 1, parse_error = 2 };
// Parses the arguments after the program name into g_startup and g_settings
// (and the configuration's overridden keys). Errors are written to standard
// error. Returns parse_ok, parse_exit_ok (--open-home handled) or parse_error.
int command_line_parse(int argc, char** argv);
// The options with their values and what they do, as --help prints them;
// with roff, as the entries of the manual page's OPTIONS section.
void command_line_help(FILE* out, bool roff);

// ---------------------------------------------------------------------------
// Frame timing

// Frame timing statistics.
struct frame_timing {
    double previous;  // clock time of the previous frame
    double owed;      // seconds of simulation owed since the loop began
    double simulated; // seconds of simulation run
    long long ticks_run;
    int histogram[8];
    double shortest_credit, longest_credit;
};
extern frame_timing g_timing;

// ---------------------------------------------------------------------------
// Main loop, shut-down

// Resets the loop's timing so the next frame measures from now.
void main_loop_begin();
// Runs one pass: draw, present, measure, run the owed ticks. Returns false
// when the loop must end (quit, or the window can no longer present).
bool main_loop_frame();
// Runs passes until the loop ends.
void main_loop_run();

// The frame credit for this pass, in seconds (sleeps as needed).
double frame_credit();

// Shuts the program down in order; returns the exit code.
int game_shutdown();

// The whole program: start-up, the main loop, shut-down; returns the
// process exit code.
int game_main(int argc, char** argv);
// Start-up up to the first race: -1 when the main loop is to run, else the
// exit code (an error was reported, or --open-home was handled).
int game_startup(int argc, char** argv);

// Puts all frame and game state back to its initial values (tests).
void game_reset_for_tests();
