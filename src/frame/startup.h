// Start-up pieces shared with shut-down and the tests.
#pragma once

#include "base/rider_slots.h"

extern bool g_fixed_files_match;  // the generic collision shapes are the shipped ones

// Digests the seven generic collision shapes as the data folders give them
// (a missing file is skipped) and tells whether the game accepts that digest;
// its 40 hexadecimal digits go to hex when it is not null.
bool fixed_files_check(char hex[41]);

// Closes the pointer axes and every binding's axis.
void bindings_close();
// Resolves the second set of bindings (files/config.h) once the configured
// ones are: a key the configuration uses is left to it.
void extra_bindings_resolve();

// Lends the game what the client does when a track loads or unloads (the
// scene's lighting and scenery, the texture and model generations) and after
// every tick (the suspension graph).
void client_game_hooks_install();

// The client's drawing brought up on the window's GL context: textures,
// the scene's features and shader programs (the terrain's follow whether
// they built), fonts, the ground renderer, the loading screen and the frame's
// drawing hooks.
void client_gl_start();
// The frame's hooks into the game that need no drawing: the digit keys'
// track cameras, the free camera's flight, rewind and skip, warp's restart.
void client_frame_hooks_install();

// The lineup of the first race: no riders yet; to the menu, a robot in slot
// 0 behind the open main menu; else the configured gates (or none when a
// demo from the command line plays) with no menu up. Slot 0 watched.
void startup_first_lineup(bool to_menu);

// The pointer's position in window pixels; false before the pointer axes
// are open.
bool startup_pointer(int* x, int* y);

// The menus in the frame (frame/menu_frame.cpp): the main loop's menu hooks
// (keys, the pointer, binding capture), the settings kept once the menus
// are left, and the frame's picture with the open page over it.
void menu_frame_install();
void frame_draw(int width, int height);

// Frees the track, demo and video-mode lists.
void startup_free_catalogues();

// Opens the game's sound: with an audio recording file, the mixer without a
// device and the WAV file that every tick's block is appended to; else,
// unless sound is switched off, the audio device. Installs the frame's
// sound hooks when an output opened.
void game_audio_open();
// Frees every rider's engine sound, closes the output, finishes the
// recording and forgets the loaded engine sounds.
void game_audio_close();
// The volume of every slot's engine this frame (0..1): the configured
// volume, the competitors' share for all but the watched slot, quiet in
// menus, silent while paused or editing.
void game_sound_volumes(float volumes[max_riders]);

// The frame's picture of the world (the draw hook): the scene through the
// view mode's camera while a track is loaded, else the backdrop.
void view_draw(int width, int height);
// --record-video: the colour buffer as a binary PPM on standard output.
void view_record_frame(int width, int height);
// The digit keys' track camera, and the free camera's flight in the track
// view (one tick of the controls).
void view_select_track_camera(int digit);
void view_fly_track_camera(const float* controls);
