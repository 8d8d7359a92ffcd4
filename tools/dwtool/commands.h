// dwtool's subcommands. Each takes the arguments from its own name on
// (argv[0] is the subcommand) and returns the exit code: 0 success, 1 a
// failure of the work itself, 2 a usage error.
#pragma once

#include <cstddef>

struct dwtool_command {
    const char* name;
    const char* usage;  // arguments, shown by --help
    const char* summary;
    int (*run)(int argc, char** argv);
};

extern const dwtool_command dwtool_commands[];
extern const int dwtool_command_count;

int cmd_version(int argc, char** argv);
int cmd_bikes(int argc, char** argv);
int cmd_map(int argc, char** argv);
int cmd_bike(int argc, char** argv);
int cmd_dyno(int argc, char** argv);
int cmd_ls(int argc, char** argv);
int cmd_cat(int argc, char** argv);
int cmd_pack(int argc, char** argv);
int cmd_unpack(int argc, char** argv);
int cmd_scramble(int argc, char** argv);
int cmd_terrain(int argc, char** argv);
int cmd_ground(int argc, char** argv);
int cmd_drop(int argc, char** argv);
int cmd_ride(int argc, char** argv);
int cmd_bench(int argc, char** argv);
int cmd_image(int argc, char** argv);
int cmd_model(int argc, char** argv);
int cmd_race(int argc, char** argv);
int cmd_sound(int argc, char** argv);
int cmd_shot(int argc, char** argv);
int cmd_demo(int argc, char** argv);
int cmd_track(int argc, char** argv);
int cmd_learn(int argc, char** argv);
int cmd_lines(int argc, char** argv);
int cmd_join(int argc, char** argv);
int cmd_loadtest(int argc, char** argv);
int cmd_series(int argc, char** argv);

// The commands that draw (image, model, shot, bench render) stand on the
// client library; the rest on the game library alone. The table names them
// all: a drawing command goes through dwtool_client_command to the
// dispatcher that dwtool's main installs (dwtool_client_run); without one it
// fails with a message.
extern int (*g_dwtool_client_command)(int argc, char** argv);
int dwtool_client_command(int argc, char** argv);
int dwtool_client_run(int argc, char** argv);
int cmd_bench_render(int argc, char** argv);

struct terrain;

// Loads the terrain of a track argument: a track folder name ("rabbithill",
// found through the data folders), a data name ("@rabbithill") or a path to
// a folder. On failure prints why on standard error and returns false. The
// folder name used is left in folder.
bool dwtool_load_terrain(const char* track, terrain* t, char* folder, size_t size);
// The folder name of a track argument as dwtool_load_terrain uses it: "@"
// and the name, or the path of an existing folder ("./" put before a
// relative one, so the game's track load takes it as a path).
void dwtool_track_name(const char* track, char* folder, size_t size);

// dwtool shot's camera when none is given: above the starting gate of the
// track folder, looking down the start straight (eye and the point looked at).
void shot_default_view(const terrain* t, const char* folder, float eye[3], float look[3]);

// A whole decimal integer lo..hi.
bool dwtool_parse_int(const char* text, long lo, long hi, int* out);
// A whole finite decimal number lo..hi.
bool dwtool_parse_number(const char* text, double lo, double hi, double* out);

// The track for a drawn scene: with riders a headless race at its starting
// gate (dwtool/race.h), else the terrain alone; ground textures by the
// method; with scenery the track's lighting, billboards, flaggers and
// statues, else the ground alone under the default lighting and the
// generated sky. False with the reason on standard error. With a graphics
// preset (render/settings.h, -1 for none) the default settings with the
// preset's over them, as the game takes them: the ground method (instead of
// the one asked for), texture detail and size, roost, model detail, lens
// flares and reflections; the scene must have been opened with the shader
// programs the preset wants. dwtool_scene_unload ends either.
bool dwtool_scene_load(const char* track, int riders, int method, char* folder, size_t size, bool scenery = true,
                       int preset = -1);
// The same for a demo played on its track (dwtool/race.h's demo playback),
// with its scenery; dwtool_scene_unload(1) ends it.
bool dwtool_scene_load_demo(const char* demo, int method, char* folder, size_t size);
void dwtool_scene_unload(int riders);
// A hidden window (SDL's offscreen driver unless SDL_VIDEODRIVER names
// another) with its context read, the scene's capabilities probed and the
// ground renderer started; null, said on standard error, when it cannot be
// had. dwtool_scene_close undoes it all.
struct window;
// With shaders the scene's programs are built (as the game does by default)
// when the context can run them.
window* dwtool_scene_open(const char* title, int width, int height, bool fugly, bool shaders = false);
void dwtool_scene_close(window* w);
// Renders the ground textures still waiting for their first rendering, as
// seen from a camera.
void dwtool_scene_settle(const float eye[3], const float orientation[9]);

// Prints "usage: dwtool <name> <usage>" for the named command to standard
// error and returns 2.
int dwtool_usage(const char* name);
