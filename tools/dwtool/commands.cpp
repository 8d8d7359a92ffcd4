// The table of dwtool's subcommands.
#include "dwtool/commands.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "base/log.h"
#include "game/game.h"
#include "track/terrain.h"

// Each entry holds a name, a usage line, a description and a handler. dwtool_usage finds an entry
// by its name. Handlers get argv starting at the subcommand's name, so argv[0] is that name. The
// image, model and shot entries all go through dwtool_client_command.
const dwtool_command dwtool_commands[] = {
    {"version", "", "print the game's version", cmd_version},
    {"bikes", "", "list the bike catalogue: name, engine class, gears, peak torque and its rpm", cmd_bikes},
    {"bike", "NAME", "build a bike in a fresh physics world and print its bodies, masses, inertias and joints", cmd_bike},
    {"dyno", "BIKE [--shift auto|RPM] [--time SECONDS] [--every SECONDS] [--drum SLUG_FT2] [--free]",
     "run a bike's engine on a stand at full throttle through the gears: rpm, torque, and road speed per gear",
     cmd_dyno},
    {"ls", "", "list every record of the game's file list as \"name -> open path\"", cmd_ls},
    {"cat", "@NAME|PATH", "print a game file as the game reads it (unpacked, gunzipped, descrambled)", cmd_cat},
    {"pack", "OUT.saf FILE|FOLDER...", "pack files (folders recursively) into a .saf archive", cmd_pack},
    {"unpack", "ARCHIVE.saf FOLDER", "write an archive's members into a folder", cmd_unpack},
    {"scramble", "IN OUT", "write IN as a scrambled file OUT (name it with .scram)", cmd_scramble},
    {"terrain", "TRACK", "load a track's terrain: size, spacing, heights, tiles per kind, files found", cmd_terrain},
    {"ground", "TRACK X Z", "the ground at a point: height, normals, tile and its friction at a few slip speeds", cmd_ground},
    {"map", "TRACK OUT.png", "draw a track seen from above: surface tiles, shading, height and 5 ft contours", cmd_map},
    {"drop", "TRACK BIKE X Z [TICKS]", "drop a bike onto a track at a point and trace how it lands and settles (512 ticks)", cmd_drop},
    {"ride", "TRACK BIKE SCRIPT [--riders N] [--at X Z HEADING_DEG] [--every N] [--ticks N] [--setup FILE]",
     "ride bikes headless through the game tick, driven by a control script; prints a CSV trace", cmd_ride},
    {"bench", "sim [--track T] [--riders N] [--ticks K] [--bike B] [--erode X] [--threads N] [--csv] [--csv-header] | "
              "sound [--riders N] [--seconds S] [--fps F] | "
              "render [--track T] [--riders N] [--size WxH] [--frames F] [--preset NAME] [--fugly] [--no-shaders] [--no-scenery] [--picture OUT.png]",
     "time the game tick with N riders on the starting grid: per tick, the world step's share, real-time factor; "
     "or the engine sound of N riders synthesised and mixed, as a share of one core; "
     "or the scene drawn from the leader's chase view: frame times, frames a second, processor time by pass, render statistics",
     cmd_bench},
    {"track", "hash|info TRACK | new NAME --size N",
     "a whole track load: its hash (hash), or the files found, objects by kind, cameras, gates, laps and hash (info); "
     "new: a flat track NAME, N ft square (a power of two), in the home folder, for the editor to shape",
     cmd_track},
    {"race", "TRACK [--riders N] [--laps L] [--minutes M] [--bike B] [--seed S] [--record FILE] [--ticks K] [--every SECONDS] [--audio OUT.wav] [--first-gate G] [--gate-step K] [--robots [--skill S] [--steering pursuit|lean]] [--gate-drop SECONDS] [--digest]",
     "the game's race of a line-up headless, driven by a simple test driver or by robots on the track's lines: running order, then the results file",
     cmd_race},
    {"learn", "TRACK --skill S --laps N [--riders R] [--first-gate G] [--gate-step K] [--fresh] [--out FILE] [--steering pursuit|lean] [--debug]",
     "learn a track's robot lines of a skill (novice, amateur, expert) from test-driver laps, rated by tester robots",
     cmd_learn},
    {"lines", "TRACK --skill S [--file FILE]", "summarise a track's robot lines file: rows, lines, best and mean times, tests and fails",
     cmd_lines},
    {"join", "ADDRESS [--autopilot] [--seconds S] [--password TEXT] [--name N] [--number N] [--bike B] [--time-scale K] [--say TEXT] [--fake-lag MS] [--fake-loss PERCENT]",
     "join a race server as the game does, without a window: the connection's states, the races, the server's "
     "texts and the results (--autopilot rides the player's slot)",
     cmd_join},
    {"loadtest", "ADDRESS --clients N [--seconds S] [--demo FILE]",
     "load a race server: N clients from one process join and send rider states from a recorded demo; prints per "
     "client the states received per second, riders refreshed within a second, dropped and late datagrams and ping",
     cmd_loadtest},
    {"series", "list | show NAME | race NAME [--practice]",
     "the points series of the game data: list them; show a series' events and standings; race its next event "
     "headless through the game's reset (the autopilot rides for the player) and record it, or only practise it",
     cmd_series},
    {"sound", "TRACK BIKE SCRIPT OUT.wav [--every SECONDS]",
     "the engine sound of a scripted ride as the game makes it, written as a WAV file; prints the rpm trace",
     cmd_sound},
    {"demo", "info FILE | play FILE [--to SECONDS] [--straight]",
     "a demo's header, riders, length and frames; or play it headless and print the running order at its end "
     "(or at a time reached by seeking back from the end, or by --straight playing)",
     cmd_demo},
    {"image", "info @NAME|PATH [--detail N] | convert IN OUT.png [--frame K]",
     "read a texture file: format, size, channels, tags and the mip levels kept at a texture detail (default 1); "
     "or write it as a PNG (a sequence's image K, else that of its first step)",
     dwtool_client_command},
    {"model", "info @NAME | pov @NAME [OUT] | render @NAME|BIKE OUT.png [--yaw DEG] [--size WxH] [--texture @T|none] [--with @NAME X Y Z]...",
     "read a .jm model: version, meshes, vertices, triangles, bones, bounds, texel density, LOD chain; write it as "
     "POV-Ray mesh2; or draw it (or a catalogue bike's parts, and other models placed beside it) offscreen, lit, seen "
     "from its right side turned by yaw (90 front, 180 left)",
     dwtool_client_command},
    {"shot", "TRACK OUT.png [--at X Y Z --look X Y Z] [--size WxH] [--method software|copy|fbo] [--fov DEG] "
     "[--riders N [--ticks T] [--chase SLOT]] [--fugly] [--ground-only] [--shaders]",
     "draw a track's scene (sky, ground, scenery, riders) from a camera into a picture (default: above the starting gate, down the start straight); --ground-only: the terrain alone under the default light; --shaders: with the shader programs",
     dwtool_client_command},
};
// Taken from the array's size, so adding an entry needs no other change.
const int dwtool_command_count = sizeof dwtool_commands / sizeof dwtool_commands[0];

// Null unless something assigns it. While it is null, the renderer commands only print a message.
int (*g_dwtool_client_command)(int argc, char** argv) = nullptr;

// Forwards argc and argv unchanged. Without a handler it prints argv[0], the subcommand's name,
// and returns 1.
int dwtool_client_command(int argc, char** argv) {
    if (g_dwtool_client_command) return g_dwtool_client_command(argc, argv);
    fprintf(stderr, "dwtool %s: this program was built without the renderer\n", argv[0]);
    return 1;
}

// An unknown name prints nothing. The function always returns 2, so handlers can return its result
// directly as the exit status.
int dwtool_usage(const char* name) {
    for (const dwtool_command& c : dwtool_commands)
        if (strcmp(c.name, name) == 0) fprintf(stderr, "usage: dwtool %s %s\n", c.name, c.usage);
    return 2;
}

// Examples: "@foo" stays "@foo". An existing folder "tracks/foo/" becomes "./tracks/foo". "/abs/t"
// stays as it is. "foo", when no such folder exists, becomes "@foo".
void dwtool_track_name(const char* track, char* folder, size_t size) {
    struct stat st;
    // Names starting with '@' skip stat entirely, so a local folder with such a name is never
    // taken as a path.
    bool path = track[0] != '@' && stat(track, &st) == 0 && S_ISDIR(st.st_mode);
    const char* before = !path ? (track[0] == '@' ? "" : "@") : (track[0] == '/' || track[0] == '.' ? "" : "./");
    snprintf(folder, size, "%s%s", before, track);
    size_t n = strlen(folder);
    while (n > 1 && folder[n - 1] == '/') folder[--n] = 0;
}

bool dwtool_load_terrain(const char* track, terrain* t, char* folder, size_t size) {
    dwtool_track_name(track, folder, size);
    if (terrain_load(t, folder, nullptr)) return true;
    // The loader says why on the message list.
    const message_list& m = g_messages;
    // The slot just before next is the newest line. Adding message_ring_lines before the modulo
    // keeps the index in range when next is 0, giving the last slot.
    const char* last = m.lines[(m.next + message_ring_lines - 1) % message_ring_lines];
    // An empty newest line leaves out the colon, so the message ends at the folder name.
    fprintf(stderr, "dwtool: cannot load the terrain of '%s'%s%s\n", folder, last[0] ? ": " : "", last);
    return false;
}

// errno is cleared first because strtol sets ERANGE on overflow but never clears it. The bounds
// are inclusive. On failure *out is left as it was. For example, "12x" and "" both fail.
bool dwtool_parse_int(const char* text, long lo, long hi, int* out) {
    char* end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || *end || errno == ERANGE || v < lo || v > hi) return false;
    *out = (int)v;
    return true;
}

// There is no errno check here: an overflow returns HUGE_VAL, which isfinite rejects, and "nan"
// and "inf" are rejected the same way.
bool dwtool_parse_number(const char* text, double lo, double hi, double* out) {
    char* end;
    double v = strtod(text, &end);
    if (end == text || *end || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

int cmd_version(int argc, char** argv) {
    // Only the subcommand's name itself may be given, with no further arguments.
    if (argc != 1) return dwtool_usage("version");
    printf("Dirtwake version %s\n", game_version);
    return 0;
}
