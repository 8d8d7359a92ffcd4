// The command line: one matcher walks the arguments left to right; each pass
// asks for the options in a fixed order and acts on the first that matches.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/roff.h"
#include "files/config.h"
#include "files/data.h"
#include "frame/frame.h"
#include "render/ground.h"
#include "render/settings.h"

namespace {

struct arg_cursor {
    int remaining;
    char** current;
    bool end_of_options;
};

// An option without a value: the argument must equal the name.
bool is_flag(arg_cursor* c, const char* name) {
    if (c->remaining <= 0 || c->end_of_options) return false;
    if (strcmp(*c->current, name) != 0) return false;
    c->current++;
    c->remaining--;
    return true;
}

// An option with a value: "--name value" or "--name=value". A lone "--" ends
// the options. *value is null when the option is the last argument.
bool is_option(arg_cursor* c, const char* name, const char** value) {
    if (c->remaining <= 0 || c->end_of_options) return false;
    const char* arg = *c->current;
    if (strcmp(arg, "--") == 0) {
        c->end_of_options = true;
        c->current++;
        c->remaining--;
        return false;
    }
    size_t n = strlen(name);
    if (strcmp(arg, name) == 0) {
        c->current++;
        c->remaining--;
        if (c->remaining > 0) {
            *value = *c->current;
            c->current++;
            c->remaining--;
        } else {
            *value = nullptr;
        }
        return true;
    }
    if (strncmp(arg, name, n) == 0 && arg[n] == '=') {
        *value = arg + n + 1;
        c->current++;
        c->remaining--;
        return true;
    }
    return false;
}

bool read_int(const char* value, int* out) { return value && sscanf(value, "%d", out) == 1; }

// Floats must also be finite: one that is not is a bad argument, not a bound.
bool read_float(const char* value, double* out) {
    float f;
    if (!value || sscanf(value, "%f", &f) != 1 || !std::isfinite(f)) return false;
    *out = f;
    return true;
}

int whole_int(const char* value) { return value ? (int)strtol(value, nullptr, 10) : 0; }

constexpr double lock_rate_least = 1, lock_rate_most = 1000;    // frames per second
constexpr int window_side_least = 1, window_side_most = 16384;  // pixels

// A window side: a whole number of pixels within the sizes a window can have.
bool read_size(const char* value, int* out) {
    if (!value) return false;
    char* end;
    long n = strtol(value, &end, 10);
    if (end == value || *end || n < window_side_least || n > window_side_most) return false;
    *out = (int)n;
    return true;
}


bool bad_arg(const char* option) {
    fprintf(stderr, "Bad arg for %s\n", option);
    return false;
}

void connect_to(const char* value) {
    const char prefix[] = "dirtwake:";
    if (strncmp(value, prefix, sizeof prefix - 1) == 0) value += sizeof prefix - 1;
    text_set(&g_config.server_name, value);
    const char* name = g_config.server_name.text;
    server_history_push(name);
    snprintf(g_settings.auto_connect, sizeof g_settings.auto_connect, "%s", name);
}

// The options in the order they are asked for: a flag (no value) or an
// option with a value ("--name value" or "--name=value"; the value is null
// when the option is the last argument). The help text is what --help and
// the manual page print. A handler returns false on a bad value (after
// saying so) and sets *done for an option that ends the program at once.
struct option_entry {
    const char* name;
    const char* value;  // the value's name in the help, null for a flag
    const char* help;
    bool (*apply)(const char* value, bool* done);
};

// Handlers: a flag that sets a field; a whole number stored when given (the
// option may be the last argument); a whole number clamped into its range.
#define SET(target, to)          \
    [](const char*, bool*) {     \
        target = to;             \
        return true;             \
    }
#define WHOLE_WHEN_GIVEN(target)       \
    [](const char* v, bool*) {         \
        if (v) target = whole_int(v);  \
        return true;                   \
    }
#define INT_OPTION(option, lo, hi, target)                               \
    [](const char* v, bool*) {                                          \
        int i;                                                          \
        if (!read_int(v, &i)) return bad_arg(option);                   \
        target = clamp_int(i, lo, hi);                                  \
        return true;                                                    \
    }

const option_entry option_table[] = {
    {"--fugly", nullptr, "flat shading, reduced-quality drawing",
     SET(g_settings.flat_shading, true)},
    {"--nosound", nullptr, "open no audio device", SET(g_startup.no_sound, true)},
    {"--novertexarrays", nullptr, "draw without vertex arrays",
     SET(g_render_settings.no_vertex_arrays, true)},
    {"--learn", nullptr, "write the robot lines learnt during play",
     SET(g_settings.learn_lines, true)},
    {"--nolearn", nullptr, "do not write the robot lines learnt during play",
     SET(g_settings.learn_lines, false)},
    {"--nommx", nullptr, "ignore the processor's MMX",
     [](const char*, bool*) {
         if (g_settings.mmx) log_text("Ignoring MMX\n");
         g_settings.mmx = false;
         return true;
     }},
    {"--debug", nullptr, "extra log output (level 1)", SET(g_debug_level, 1)},
    {"--super-debug", nullptr, "more log output (level 2)", SET(g_debug_level, 2)},
    {"--practice", nullptr, "robots ride with the \"tester\" personality",
     SET(g_settings.practice, true)},
    {"--warp", nullptr, "fast-forward without waiting; a race restarts once its leader has finished, its results written",
     SET(g_startup.warp, true)},
    {"--texture-detail", "N", "texture and ground texture detail, 0..4",
     [](const char* v, bool*) {
         int i;
         if (!read_int(v, &i)) return bad_arg("--texture-detail");
         g_render_settings.texture_detail = g_render_settings.ground_texture_detail = clamp_int(i, 0, 4);
         return true;
     }},
    {"--ground-texture-detail", "N", "ground texture detail only, 0..4",
     INT_OPTION("--ground-texture-detail", 0, 4, g_render_settings.ground_texture_detail)},
    {"--roostfrequency", "N", "thrown-dirt frequency, 0..1000",
     INT_OPTION("--roostfrequency", 0, 1000, g_settings.roost_frequency)},
    {"--erode", "X", "erosion amount 0..100; above 0 the ground deforms under the bikes",
     [](const char* v, bool*) {
         double d;
         if (!read_float(v, &d)) return bad_arg("--erode");
         g_settings.erosion = clamp(d, 0, 100);
         return true;
     }},
    {"--detail", "X", "ground detail",
     [](const char* v, bool*) { return read_float(v, &g_settings.ground_detail) || bad_arg("--detail"); }},
    {"--max-detail-distance", "X", "maximum detail distance (fading out over the next 5 ft)",
     [](const char* v, bool*) {
         double d;
         if (!read_float(v, &d)) return bad_arg("--max-detail-distance");
         g_settings.max_detail_distance = d;
         g_settings.detail_fade_distance = d + 5;
         return true;
     }},
    {"--lod-scale", "X", "level-of-detail scale",
     [](const char* v, bool*) {
         double d;
         if (!read_float(v, &d)) return bad_arg("--lod-scale");
         g_settings.lod_scale = clamp(d, 0.000001, 1000000);
         return true;
     }},
    {"--lod-bias", "X", "level-of-detail bias",
     [](const char* v, bool*) { return read_float(v, &g_settings.lod_bias) || bad_arg("--lod-bias"); }},
    {"--lock-fps", "X", "fixed frame rate: each frame advances exactly 1/X s (1..1000; 0 = off)",
     [](const char* v, bool*) {
         // 0 turns the lock off; other rates must lie between 1 and 1000
         // frames per second so the loop can neither stall nor starve its input.
         double d;
         if (!read_float(v, &d) || !(d == 0 || (d >= lock_rate_least && d <= lock_rate_most)))
             return bad_arg("--lock-fps");
         g_startup.lock_rate = d;
         return true;
     }},
    {"--fake-lag", "MS", "artificial network lag, up to 1000 ms",
     [](const char* v, bool*) {
         double d;
         if (!read_float(v, &d)) return bad_arg("--fake-lag");
         g_settings.fake_lag = clamp(d * 0.001, 0, 1);
         return true;
     }},
    {"--fake-loss", "PERCENT", "artificial packet loss, 0..100",
     INT_OPTION("--fake-loss", 0, 100, g_settings.fake_loss)},
    {"--record-audio", "FILE",
     "write the game's sound to FILE instead of playing it (WAV, 8-bit stereo, 88320 frames a second)",
     [](const char* v, bool*) {
         if (v) snprintf(g_startup.record_audio, sizeof g_startup.record_audio, "%s", v);
         return true;
     }},
    {"--record-video", nullptr, "write every frame to standard output as a PPM image",
     SET(g_startup.record_video, true)},
    {"--rotate-lineup", "N", "line-up rotation on a race server",
     [](const char* v, bool*) {
         g_settings.rotate_lineup = whole_int(v);
         return true;
     }},
    {"--editor", nullptr, "make the track editor reachable (Tab cycles into it)",
     SET(g_settings.editor_allowed, true)},
    {"--hidden-pause", nullptr, "do not draw the \"Paused\" text",
     SET(g_startup.show_paused, false)},
    {"--hidden-hud", nullptr, "do not draw the HUD", SET(g_startup.show_hud, false)},
    {"--bikes", "X", "(no longer does anything)",
     [](const char*, bool*) {
         fputs("--bikes doesn't do anything anymore\n", stderr);
         return true;
     }},
    // A window must have a size the platform can make.
    {"--width", "N", "windowed width, 1..16384 pixels",
     [](const char* v, bool*) { return read_size(v, &g_config.xres) || bad_arg("--width"); }},
    {"--height", "N", "windowed height, 1..16384 pixels",
     [](const char* v, bool*) { return read_size(v, &g_config.yres) || bad_arg("--height"); }},
    {"--depth", "N", "colour bits", WHOLE_WHEN_GIVEN(g_startup.colour_depth)},
    {"--zdepth", "N", "depth-buffer bits",
     WHOLE_WHEN_GIVEN(g_startup.depth_bits)},
    {"--draw-fps", "N", "frames-a-second readout",
     WHOLE_WHEN_GIVEN(g_config.draw_fps)},
    {"--draw-time", "N", "race clock readout",
     WHOLE_WHEN_GIVEN(g_config.draw_time)},
    {"--draw-ping", "N", "server ping readout",
     WHOLE_WHEN_GIVEN(g_config.draw_ping)},
    {"--draw-speed", "N", "speed readout",
     WHOLE_WHEN_GIVEN(g_config.draw_speed)},
    {"--draw-render-stats", "N", "render statistics readout",
     WHOLE_WHEN_GIVEN(g_settings.draw_render_stats)},
    {"--accurate-skip", nullptr, "skipping forward in an old demo (formats 4 and 5) runs every tick",
     SET(g_settings.accurate_skip, true)},
    {"--track", "NAME", "start on the track folder NAME (one that is not there is reported)",
     [](const char* v, bool*) {
         if (v) snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "%s", v);
         return true;
     }},
    {"--connect", "ADDRESS", "join a race server at once (a \"dirtwake:\" prefix is allowed)",
     [](const char* v, bool*) {
         if (v) connect_to(v);
         return true;
     }},
    {"--password", "TEXT", "password for the race server",
     [](const char* v, bool*) {
         if (v) snprintf(g_settings.password, sizeof g_settings.password, "%s", v);
         return true;
     }},
    {"--chase-center", "X,Y,Z", "chase camera's aim point in the bike's frame",
     [](const char* v, bool*) {
         float x, y, z;
         if (!v || sscanf(v, "%f,%f,%f", &x, &y, &z) != 3 || !std::isfinite(x) || !std::isfinite(y) ||
             !std::isfinite(z))
             return bad_arg("--chase-center");
         g_startup.chase_center[0] = x;
         g_startup.chase_center[1] = y;
         g_startup.chase_center[2] = z;
         return true;
     }},
    {"--open-home", nullptr, "open the home folder in the file browser and exit",
     [](const char*, bool* done) {
         open_home_folder();
         return *done = true;
     }},
    {"--glfinish", nullptr, "call glFinish after every frame", SET(g_startup.glfinish, true)},
    {"--print-orientation", nullptr, "print the camera every frame on standard output",
     SET(g_settings.print_orientation, true)},
    {"--help", nullptr, "print this list of options and exit",
     [](const char*, bool* done) {
         command_line_help(stdout, false);
         return *done = true;
     }},
};

#undef SET
#undef WHOLE_WHEN_GIVEN
#undef INT_OPTION

// One pass: acts on the first option that matches. Returns false on an error
// (already reported), and sets *done for --open-home and --help.
bool parse_one(arg_cursor* c, bool* done) {
    startup_settings& s = g_startup;
    for (const option_entry& o : option_table) {
        const char* v = nullptr;
        bool matched = o.value ? is_option(c, o.name, &v) : is_flag(c, o.name);
        if (matched) return o.apply(v, done);
    }

    // No option: a file argument, or a bad option.
    if (c->remaining <= 0) return true;  // a trailing "--" was consumed
    const char* arg = *c->current;
    if (arg[0] == '-' && !c->end_of_options) {
        fprintf(stderr, "bad option '%s'\n", arg);
        return false;
    }
    if (s.file_argument[0]) {
        fputs("Too many files!\n", stderr);
        return false;
    }
    snprintf(s.file_argument, sizeof s.file_argument, "%s", arg);
    c->current++;
    c->remaining--;
    return true;
}

}  // namespace

startup_settings g_startup;

void startup_settings_defaults() {
    startup_settings& s = g_startup;
    memset(&s, 0, sizeof s);
    s.colour_depth = 16;
    s.depth_bits = 16;
    s.show_paused = true;
    s.show_hud = true;
    s.chase_center[0] = 0;
    s.chase_center[1] = 2.52f;
    s.chase_center[2] = 0.52f;
    s.chase_distance = 10.0;
    s.chase_height = 5.0;
    s.chase_heading = 0;
    s.audio_samples_per_tick = (int)(tick_length * 88320);

    game_settings_defaults();
    g_debug_level = 0;
    g_render_settings = render_settings{1, 1, false};
}

void frame_settings_from_config() {
    game_settings_from_config();
    // Texture detail is the number of mip levels the loaders drop: 10 minus
    // the configuration's 0..10 detail, cut toward zero (the default 9 drops
    // one level).
    g_render_settings.texture_detail = clamp_int((int)(10 - g_config.model_texture_detail.value), 0, 10);
    g_render_settings.ground_texture_detail = clamp_int((int)(10 - g_config.ground_texture_detail.value), 0, 10);
    // The ground textures: 32 shifted left by the size choice.
    g_ground_settings.texture_dim = 32 << clamp_int(g_config.ground_texture_dim.index, 0, 5);
    g_ground_settings.finest_level = g_render_settings.ground_texture_detail;
    g_ground_settings.ground_detail = (float)g_config.ground_detail.value;
    g_ground_settings.mipmaps = g_config.ground_mipmaps.index == 1;
}

void command_line_help(FILE* out, bool roff) {
    if (!roff) fputs("usage: dirtwake [options] [demo-file]\n\noptions:\n", out);
    for (const option_entry& o : option_table) {
        if (roff)
            roff_entry(out, o.name, o.value, o.help);
        else
            option_help_line(out, o.name, o.value, o.help, 28);
    }
    if (roff) return;
    fputs("\nOptions that take a value accept \"--option value\" and \"--option=value\"; a lone \"--\" ends\n"
          "the options. A demo file named after them is played on its own track.\n",
          out);
}

int command_line_parse(int argc, char** argv) {
    arg_cursor c = {argc > 0 ? argc - 1 : 0, argv + 1, false};
    bool done = false;
    while (c.remaining > 0) {
        if (!parse_one(&c, &done)) return parse_error;
        if (done) return parse_exit_ok;
    }
    return parse_ok;
}
