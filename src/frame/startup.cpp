// Start-up: brings the subsystems up in a fixed order, runs the main loop and
// shuts down.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/digest.h"
#include "base/log.h"
#include "base/maths.h"
#include "base/mem.h"
#include "base/options.h"
#include "base/strpool.h"
#include "base/workers.h"
#include "files/config.h"
#include "files/data.h"
#include "game/catalogues.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "frame/net_frame.h"
#include "game/reset.h"
#include "frame/startup.h"
#include "editor/editor.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/shell.h"
#include "platform/window.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/history.h"
#include "replay/playback.h"
#include "render/ground.h"
#include "render/loading_screen.h"
#include "render/scene.h"
#include "render/model.h"
#include "render/text.h"
#include "render/texture.h"
#include "robot/autopilot.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "sim/world.h"
#include "track/loading.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "track/track.h"
#include "ui/console.h"
#include "ui/hud.h"
#include "ui/menu.h"

bool g_fixed_files_match = false;

namespace {

// Digests of the generic collision shapes the game ships with.
const char* const accepted_shape_digests[] = {
    "e4509d1d1604d40a357161bb4c38f62fb2739b0a",
};

const char* const generic_shapes[] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@front_wheel.shp",   "@rear_wheel.shp",         "@generic_rider.shp",
};

// The video-mode list: "Default Fullscreen" (0 x 0, the desktop's size),
// "Windowed", then "%dx%d" for every display mode of the first mode's depth.
const char** s_video_names = nullptr;
int (*s_video_sizes)[2] = nullptr;
int s_video_count = 0;

int s_pointer_axes[2] = {-1, -1};

void build_video_modes() {
    const display_mode* modes = display_modes();
    int n = 0;
    while (modes[n].width || modes[n].height || modes[n].bits) n++;
    s_video_names = (const char**)mem_calloc_or_die((size_t)n + 2, sizeof(const char*));
    s_video_sizes = (int(*)[2])mem_calloc_or_die((size_t)n + 2, sizeof(int[2]));
    s_video_count = 0;
    s_video_names[s_video_count++] = "Default Fullscreen";
    s_video_names[s_video_count++] = "Windowed";
    for (int i = 0; i < n; i++) {
        if (modes[i].bits != modes[0].bits) continue;
        char name[32];
        snprintf(name, sizeof name, "%dx%d", modes[i].width, modes[i].height);
        s_video_names[s_video_count] = mem_strdup(name);
        s_video_sizes[s_video_count][0] = modes[i].width;
        s_video_sizes[s_video_count][1] = modes[i].height;
        s_video_count++;
    }
    g_config.video_mode.choices = s_video_names;
    g_config.video_mode.count = s_video_count;
}

void free_video_modes() {
    for (int i = 2; i < s_video_count; i++) mem_free((void*)s_video_names[i]);
    mem_free(s_video_names);
    mem_free(s_video_sizes);
    s_video_names = nullptr;
    s_video_sizes = nullptr;
    s_video_count = 0;
    // The setting keeps the two entries that need no display.
    static const char* const fixed[] = {"Default Fullscreen", "Windowed"};
    g_config.video_mode.choices = fixed;
    g_config.video_mode.count = 2;
    if (g_config.video_mode.index >= 2) g_config.video_mode.index = 0;
}

// Binds the pointer axes, every configured binding (a key by its name, an
// analog binding by its axis name) and, in the main loop, the fixed keys.
// Naming a device button here makes the device post its presses.
void resolve_bindings() {
    s_pointer_axes[0] = axis_open("cursor-x");
    s_pointer_axes[1] = axis_open("cursor-y");
    for (control_binding& b : g_config.bindings) {
        b.code = -1;
        b.axis = -1;
        if (b.axis_name) {
            b.axis = axis_open(b.axis_name);
        } else {
            int32_t code;
            if (b.key_name && key_code(b.key_name, &code)) b.code = code;
        }
    }
    extra_bindings_resolve();
}

void gl_finish() { glFinish(); }

void log_gl_strings() {
    const char* vendor = (const char*)glGetString(GL_VENDOR);
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    const char* version = (const char*)glGetString(GL_VERSION);
    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
    log_printf("GL_VENDOR: %s\n", vendor ? vendor : "");
    log_printf("GL_RENDERER: %s\n", renderer ? renderer : "");
    log_printf("GL_VERSION: %s\n", version ? version : "");
    log_printf("GL_EXTENSIONS: %s\n", extensions ? extensions : "");
    // The graphics page shows the driver.
    snprintf(g_menu_driver_info[0], sizeof g_menu_driver_info[0], "%.120s", vendor ? vendor : "");
    snprintf(g_menu_driver_info[1], sizeof g_menu_driver_info[1], "%.120s", renderer ? renderer : "");
    snprintf(g_menu_driver_info[2], sizeof g_menu_driver_info[2], "%.120s", version ? version : "");
}

bool open_window() {
    int width, height, flags = g_startup.colour_depth & 0xFF;
    int mode = g_config.video_mode.index;
    if (mode == 1) {
        width = g_config.xres;
        height = g_config.yres;
    } else {
        if (mode < 0 || mode >= s_video_count) mode = 0;
        width = s_video_sizes[mode][0];
        height = s_video_sizes[mode][1];
        flags |= window_fullscreen;
    }
    return window_open("Dirtwake", width, height, flags, 0, g_startup.depth_bits, 0, 0) != nullptr;
}

int fail_start(const char* text) {
    if (!platform_message_box("Problem starting Dirtwake", text)) fputs(text, stderr);
    return 1;
}

// The screenshot key asks for the next frame, read from the back buffer once
// it is drawn whole (the front buffer is not readable everywhere).
bool s_screenshot_wanted = false;
void take_screenshot() { s_screenshot_wanted = true; }
void save_wanted_screenshot() {
    if (!s_screenshot_wanted) return;
    s_screenshot_wanted = false;
    screenshot_save(false);
}

// The initial track: the --track value, else the configured one. A track
// named on the command line that is not there is reported (on screen and on
// standard error) and the configured track raced instead; without that
// either, the first track of the list.
void choose_initial_track() {
    const char* asked = g_settings.initial_track[0] ? g_settings.initial_track : nullptr;
    const char* configured = g_config.track ? g_config.track : "";
    int t = track_find(asked ? asked : configured);
    if (t < 0 && asked) {
        char line[600];
        snprintf(line, sizeof line, "There is no track '%.200s'\n", asked);
        fputs(line, stderr);
        message_add(line);
        t = track_find(configured);
    }
    if (t < 0 && g_track_count > 0) {
        if (configured[0] && (!asked || strcmp(asked, configured) != 0))
            message_printf("There is no track '%.200s'", configured);
        t = 0;
    }
    if (t >= 0) {
        snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "%s", g_tracks[t].folder);
        log_printf("Track %s (%s)\n", g_tracks[t].folder, g_tracks[t].display);
    } else {
        g_settings.initial_track[0] = 0;
    }
}

// The demo named on the command line: played on its own track, or the
// reason it cannot be, on screen and on standard error (the configured race
// is run instead).
void startup_open_demo() {
    char error[300];
    if (playback_open(&g_playback, g_startup.file_argument, error, sizeof error)) {
        const char* track = g_playback.file.header.track;
        if (track_find(track) >= 0) {
            snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "%s", track);
            return;
        }
        snprintf(error, sizeof error, "its track '%.200s' is not here", track);
        playback_close(&g_playback);
    }
    char line[1500];
    snprintf(line, sizeof line, "Can't play the demo '%.1000s': %s\n", g_startup.file_argument, error);
    fputs(line, stderr);
    message_add(line);
}

}  // namespace

int game_main(int argc, char** argv) {
    int exit_code = game_startup(argc, argv);
    if (exit_code >= 0) return exit_code;
    main_loop_run();
    return game_shutdown();
}

int game_startup(int argc, char** argv) {
    // --open-home alone needs no data, no log and no window.
    if (argc == 2 && strcmp(argv[1], "--open-home") == 0) {
        open_home_folder();
        return 0;
    }
    // So do the option list and the manual page's part (the build makes the
    // manual page from it).
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "--help-man") == 0)) {
        command_line_help(stdout, strcmp(argv[1], "--help-man") == 0);
        return 0;
    }

    // The game's window, input and sound go through SDL unless a test
    // installed another backend.
    if (platform_current() == &platform_headless) platform_use(&platform_sdl);
    audio_driver_use(&audio_driver_sdl);

    config_defaults();
    startup_settings_defaults();
    message_clear();

    // Folders and the log.
    const char* home = data_home_folder();
    if (home) {
        data_make_folders(home);
        log_printf("KWIL_LOGFILE=%slastlog.txt", home);
    }
    if (!data_installation_found()) {
        // Not a success: a launcher must see that the game did not start.
        log_text("Can't find game data\n");
        return fail_start("Can't find game data\n");
    }
    log_printf("Dirtwake version %s\n", game_version);

    g_fixed_files_match = fixed_files_check(nullptr);
    for (text_option& t : g_config.server_name_hist) t.text[0] = 0;

    build_video_modes();
    if (!g_settings.mmx) log_text("This CPU does not have MMX!\n");

    // The default bike and setup.
    g_setup = g_setup_defaults;
    if (g_setup_stability_changed) g_setup_stability_changed(g_setup.stability.value);

    config_read();
    g_messages.limit = g_config.message_lines;
    frame_settings_from_config();
    int parsed = command_line_parse(argc, argv);
    if (parsed == parse_error) return 1;
    if (parsed == parse_exit_ok) return 0;
    // Started with no track, demo or server named, the game opens on the
    // main menu with a robot riding behind it.
    bool to_menu = !g_settings.initial_track[0] && !g_startup.file_argument[0] && !g_settings.auto_connect[0];

    if (g_settings.auto_connect[0]) g_settings.initial_track[0] = 0;

    track_list_build();
    if (g_track_count == 0) {
        fputs("No tracks found\n", stderr);
        log_text("No tracks found\n");
        return 1;
    }
    demo_list_build();
    series_load_for_game();

    if (!g_settings.auto_connect[0]) choose_initial_track();

    if (!open_window()) return 1;

    int polls = 0;
    while (!window_ready(g_window) && polls < 161) {
        window_pump(g_window);
        sleep_for(1.0 / 16);
        polls++;
    }
    if (!window_ready(g_window)) {
        log_text("The window never became ready\n");
        game_shutdown();
        return 1;
    }
    // The game tick's threads: the cores (at most 8) unless the threads
    // switch says otherwise; 1 runs the tick on this thread alone. The
    // results are the same on any number.
    g_settings.threads = clamp_int(option_int("threads", workers_cores()), 1, workers_most);
    if (!workers_start(g_settings.threads)) g_settings.threads = workers_threads();
    log_printf("The game tick runs on %d thread%s\n", g_settings.threads, g_settings.threads == 1 ? "" : "s");

    if (platform_current() != &platform_scripted) client_gl_start();
    client_frame_hooks_install();

    game_audio_open();

    resolve_bindings();

    if (!physics_world_create()) {
        fputs("The rigid-body library must be built for double precision\n", stderr);
        game_shutdown();
        return 1;
    }

    // A demo named on the command line is played on its own track.
    if (g_startup.file_argument[0]) startup_open_demo();

    startup_first_lineup(to_menu);
    g_game.view_mode = view_no_track;
    game_start();
    client_game_hooks_install();
    menu_frame_install();
    g_console_hooks.frame_histogram = [] { return g_timing.histogram; };
    net_frame_start();

    // The first race. Without its track the loop shows that there is none.
    if (!race_reset_configured(g_startup.file_argument[0] != 0 && playback_is_open(&g_playback)))
        g_settings.initial_track[0] = 0;
    return -1;
}

void client_gl_start() {
    log_gl_strings();
    // The textures load through the GL context from here on.
    if (!texture_start_gl())
        log_text("Can't read the OpenGL context's features\n");
    else if (!g_frame_hooks.screenshot) {
        g_frame_hooks.screenshot = take_screenshot;
        g_frame_hooks.before_present = save_wanted_screenshot;
    }
    model_lod_configure(g_config.model_detail.value);
    scene_probe();
    g_scene_flags.flat = g_settings.flat_shading;
    g_scene_flags.lens_flares = g_config.lens_flare.index == 1;
    g_scene_flags.billboard_lookahead = g_config.billboard_optimize_lookahead;
    g_scene_flags.ghost_fade_distance = (float)g_config.ghost_fade_distance.value;
    scene_shaders_start(g_config.use_shader.index == 1, g_config.render_texture.index >= 3);
    // The ground is lit by the terrain programs only when they were built.
    g_settings.terrain_shaders = g_scene_flags.terrain_shaders;
    // Statues look for their normal and specular maps while programs are on.
    g_scenery_hooks.shaders = g_scene_flags.shaders_active;
    fonts_load();
    ground_start();
    g_frame_hooks.terrain_update = [] { ground_refresh(&g_terrain); };
    glClearColor(50 / 255.0f, 0.6f, 0.8f, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (g_settings.flat_shading) glShadeModel(GL_FLAT);
    // Loading steps show on the screen from here on.
    g_loading_screen.version = game_version;
    g_loading_hooks.show = loading_screen;
    g_frame_hooks.draw = frame_draw;
    g_frame_hooks.finish = gl_finish;
    g_frame_hooks.record_frame = view_record_frame;
    g_scenery_hooks.model_get = model_get;
}

void client_frame_hooks_install() {
    // With --editor the view cycle reaches the track editor: it sets itself
    // up for every track loaded from here on and takes its keys first.
    editor_panel_defaults();
    if (g_settings.editor_allowed) {
        g_track_hooks.editor_setup = editor_setup;
        g_track_hooks.editor_free = [] {
            editor_free();
            if (g_frame_hooks.draw) editor_draw_release();
        };
        g_frame_hooks.editor_key = editor_key;
        g_frame_hooks.editor_tick = editor_tick;
        g_frame_hooks.leave_editor = editor_leave;
    }
    g_frame_hooks.select_track_camera = view_select_track_camera;
    g_frame_hooks.fly_track_camera = view_fly_track_camera;
    // Rewind and skip, while a demo plays.
    g_frame_hooks.seek = [](double seconds) { game_seek(seconds); };
    g_frame_hooks.warp_restart = race_warp_restart;
}

void client_game_hooks_install() {
    g_game_hooks.track_loading = texture_generation_advance;
    g_game_hooks.track_loaded = scene_track_loaded;
    g_game_hooks.track_unloaded = scene_track_unloaded;
    g_game_hooks.texture_memory = [] { return (long long)g_texture_memory; };
    g_game_hooks.collect_resources = [] {
        texture_collect(false);
        model_collect(false);
    };
    // The suspension graph, while it is shown, samples the watched rider.
    g_game_hooks.after_tick = [] {
        if (g_hud_graph_on) hud_graph_record(g_game.watched_slot);
    };
}

void startup_first_lineup(bool to_menu) {
    for (int i = 0; i < max_riders; i++) {
        g_sim.bikes[i] = nullptr;
        g_sim.control_kind[i] = control_replayed;
        g_race.lineup[i] = lineup_empty;
    }
    g_race.running_count = 0;
    // Behind the main menu a robot rides the configured track. Named on the
    // command line, the track opens on the race of the configured gates
    // (the player and the robots of the "slot" settings), ready to ride; a
    // demo from the command line brings its own riders.
    if (to_menu)
        g_race.lineup[0] = lineup_robot;
    else if (!playback_is_open(&g_playback))
        for (int i = 0; i < lineup_slots; i++) g_race.lineup[i] = g_config.slots[i].index;
    g_game.watched_slot = 0;
    g_race.local_slot = no_slot;
    g_game.menu = to_menu ? 0 : -1;
}

bool fixed_files_check(char hex_out[41]) {
    sha1_context c;
    sha1_begin(&c);
    for (const char* name : generic_shapes) {
        data_stream* s = data_open(name, "rb");
        if (!s) continue;
        unsigned char block[4096];
        size_t n;
        while ((n = data_read(s, block, sizeof block)) > 0) sha1_add(&c, block, n);
        data_close(s);
    }
    uint8_t digest[20];
    char hex[41];
    sha1_end(&c, digest);
    sha1_hex(digest, hex);
    if (hex_out) memcpy(hex_out, hex, sizeof hex);
    for (const char* accepted : accepted_shape_digests)
        if (accepted && strcmp(accepted, hex) == 0) return true;
    return false;
}

bool startup_pointer(int* x, int* y) {
    if (s_pointer_axes[0] < 0 || s_pointer_axes[1] < 0) return false;
    *x = axis_read(s_pointer_axes[0]);
    *y = axis_read(s_pointer_axes[1]);
    return true;
}

void bindings_close() {
    for (int& a : s_pointer_axes) {
        axis_close(a);
        a = -1;
    }
    for (control_binding& b : g_config.bindings) {
        axis_close(b.axis);
        b.axis = -1;
    }
    for (extra_binding& x : g_extra_bindings) {
        axis_close(x.binding.axis);
        x.binding.axis = -1;
    }
}

void extra_bindings_resolve() {
    for (extra_binding& x : g_extra_bindings) {
        control_binding& b = x.binding;
        b.code = -1;
        b.axis = -1;
        b.value = 0;
        if (b.axis_name) {
            b.axis = axis_open(b.axis_name);
            continue;
        }
        int32_t code;
        if (!b.key_name || !key_code(b.key_name, &code)) continue;
        bool taken = false;
        for (const control_binding& c : g_config.bindings) taken = taken || (!c.axis_name && c.code == code);
        if (!taken) b.code = code;
    }
}

// Frees the start-up catalogues; called from the shut-down sequence.
void startup_free_catalogues() {
    track_list_free();
    demo_list_free();
    free_video_modes();
}
