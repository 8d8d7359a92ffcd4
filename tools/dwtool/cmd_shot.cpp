// dwtool shot: draw a track's scene from a camera into a PNG, on a hidden
// window (SDL's offscreen driver unless SDL_VIDEODRIVER says otherwise).
// By default the camera stands above the starting gate and looks down the
// start straight; with riders, the field stands at the gate (or has raced
// for some ticks).
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "base/maths.h"
#include "files/config.h"
#include "game/game.h"
#include "dwtool/commands.h"
#include "platform/window.h"
#include "dwtool/race.h"
#include "race/gates.h"
#include "render/gl_ext.h"
#include "render/ground.h"
#include "render/model.h"
#include "render/scene.h"
#include "render/settings.h"
#include "render/texture.h"
#include "replay/playback.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

using namespace vecmath;

bool parse_floats(char** argv, int count, float* out) {
    for (int k = 0; k < count; k++) {
        char* end;
        out[k] = strtof(argv[k], &end);
        if (*end || end == argv[k] || !std::isfinite(out[k])) return false;
    }
    return true;
}

}  // namespace

// The default view: from behind and above the middle of the starting gate
// along the riders' heading; without gates, from a corner of the field
// towards its middle.
void shot_default_view(const terrain* t, const char* folder, float eye[3], float look[3]) {
    char name[1100];
    snprintf(name, sizeof name, "%s/timing_gates", folder);
    timing_gates* g = (timing_gates*)calloc(1, sizeof(timing_gates));
    if (g && gates_read(g, name) && g->spot_count > 0) {
        float x = 0, z = 0;
        for (int k = 0; k < g->spot_count; k++) {
            x += g->spots[k].position[0];
            z += g->spots[k].position[2];
        }
        x /= g->spot_count;
        z /= g->spot_count;
        float h = g->spots[0].heading;
        float fx = -std::sin(h), fz = -std::cos(h);
        eye[0] = x - fx * 40;
        eye[2] = z - fz * 40;
        eye[1] = terrain_height(t, eye[0], eye[2]) + 30;
        look[0] = x + fx * 220;
        look[2] = z + fz * 220;
        look[1] = terrain_height(t, look[0], look[2]);
    } else {
        float w = t->world_size;
        eye[0] = eye[2] = w * 0.05f;
        eye[1] = terrain_height(t, eye[0], eye[2]) + w * 0.15f;
        look[0] = look[2] = w * 0.5f;
        look[1] = terrain_height(t, look[0], look[2]);
    }
    free(g);
}

int cmd_shot(int argc, char** argv) {
    const char* track = nullptr;
    const char* out = nullptr;
    float eye[3], look[3];
    bool at = false, looking = false;
    int width = 960, height = 540;
    int method = ground_method_fbo;
    float fov = 90;
    int riders = 0, ticks = 0, chase = -1;
    bool fugly = false, scenery = true, shaders = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--at") == 0 && i + 3 < argc) {
            if (!parse_floats(argv + i + 1, 3, eye)) return dwtool_usage("shot");
            at = true;
            i += 3;
        } else if (strcmp(argv[i], "--look") == 0 && i + 3 < argc) {
            if (!parse_floats(argv + i + 1, 3, look)) return dwtool_usage("shot");
            looking = true;
            i += 3;
        } else if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            char tail;
            if (sscanf(argv[++i], "%dx%d%c", &width, &height, &tail) != 2 || width < 16 || height < 16 ||
                width > 4096 || height > 4096)
                return dwtool_usage("shot");
        } else if (strcmp(argv[i], "--method") == 0 && i + 1 < argc) {
            i++;
            if (strcmp(argv[i], "software") == 0)
                method = ground_method_texsubimage;
            else if (strcmp(argv[i], "copy") == 0)
                method = ground_method_copy;
            else if (strcmp(argv[i], "fbo") == 0)
                method = ground_method_fbo;
            else
                return dwtool_usage("shot");
        } else if (strcmp(argv[i], "--fov") == 0 && i + 1 < argc) {
            if (!parse_floats(argv + i + 1, 1, &fov)) return dwtool_usage("shot");
            i++;
        } else if (strcmp(argv[i], "--riders") == 0 && i + 1 < argc) {
            if (!dwtool_parse_int(argv[++i], 1, max_riders, &riders)) return dwtool_usage("shot");
        } else if (strcmp(argv[i], "--ticks") == 0 && i + 1 < argc) {
            if (!dwtool_parse_int(argv[++i], 0, 1000000, &ticks)) return dwtool_usage("shot");
        } else if (strcmp(argv[i], "--chase") == 0 && i + 1 < argc) {
            if (!dwtool_parse_int(argv[++i], 0, max_riders - 1, &chase)) return dwtool_usage("shot");
        } else if (strcmp(argv[i], "--fugly") == 0) {
            fugly = true;
        } else if (strcmp(argv[i], "--ground-only") == 0) {
            scenery = false;
        } else if (strcmp(argv[i], "--shaders") == 0) {
            shaders = true;
        } else if (argv[i][0] == '-' && argv[i][1]) {
            return dwtool_usage("shot");
        } else if (!track) {
            track = argv[i];
        } else if (!out) {
            out = argv[i];
        } else {
            return dwtool_usage("shot");
        }
    }
    if (!track || !out || at != looking || (chase >= 0 && chase >= riders)) return dwtool_usage("shot");

    window* w = dwtool_scene_open("dwtool shot", width, height, fugly, shaders);
    if (!w) return 1;
    int status = 1;
    terrain* t = &g_terrain;
    char folder[1024];
    fprintf(stderr, "loading %s\n", track);
    if (dwtool_scene_load(track, riders, method, folder, sizeof folder, scenery)) {
        for (int k = 0; k < ticks; k++) headless_race_tick();
        float orientation[9];
        bool placed = chase >= 0 ? camera_chase(chase, eye, orientation) : true;
        if (chase < 0) {
            if (!at) shot_default_view(t, folder, eye, look);
            placed = camera_look_at(eye, look, orientation);
        }
        if (!placed) {
            fprintf(stderr, "dwtool: the camera and the point it looks at are the same\n");
        } else {
            static const char* const names[] = {"none", "TexSubImage", "CopyTexSubImage", "framebuffer objects"};
            fprintf(stderr, "ground textures by %s, %d x %d\n", names[g_ground.method], g_ground.dim, g_ground.dim);
            dwtool_scene_settle(eye, orientation);
            scene_draw(eye, orientation, fov, width, height, -1);
            glFinish();
            std::vector<uint8_t> pixels((size_t)width * height * 3);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
            fprintf(stderr, "%d ground textures rendered, %d nodes, %d triangles\n", g_ground.rendered,
                    g_ground.nodes_drawn, g_ground.triangles);
            for (int k = 0; k < counter_count; k++) {
                char line[128];
                render_counters_line(k, line, sizeof line);
                fprintf(stderr, "%s\n", line);
            }
            if (png_write_rgb_bottom_up(out, pixels.data(), width, height)) {
                printf("camera %.1f %.1f %.1f looking along %.3f %.3f %.3f\n", eye[0], eye[1], eye[2],
                       -orientation[2], -orientation[5], -orientation[8]);
                printf("wrote %s (%d x %d)\n", out, width, height);
                status = 0;
            } else {
                fprintf(stderr, "dwtool: cannot write '%s'\n", out);
            }
        }
        dwtool_scene_unload(riders);
    }
    dwtool_scene_close(w);
    return status;
}

window* dwtool_scene_open(const char* title, int width, int height, bool fugly, bool shaders) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    platform_use(&platform_sdl);
    window* w = window_open(title, width, height, 32, 8, 24, 0, 0);
    if (!w) {
        fprintf(stderr, "dwtool: cannot open a window with an OpenGL context\n");
        return nullptr;
    }
    if (!texture_start_gl()) {
        fprintf(stderr, "dwtool: cannot read the OpenGL context\n");
        gl_stop();
        window_close(w);
        return nullptr;
    }
    scene_probe();
    g_scene_flags.flat = fugly;
    // As the game's default settings have it: the model programs, the ground
    // textures without them.
    g_scenery_hooks.shaders = shaders && scene_shaders_start(true, false);
    ground_start();
    return w;
}

void dwtool_scene_close(window* w) {
    scene_release();
    // The models' display lists belong to this context: a scene opened
    // later in the same process must build its own.
    model_collect(true);
    ground_stop();
    texture_stop();
    gl_stop();
    window_close(w);
}

void dwtool_scene_settle(const float eye[3], const float orientation[9]) {
    ground_camera camera;
    memcpy(camera.position, eye, sizeof camera.position);
    memcpy(camera.orientation, orientation, sizeof camera.orientation);
    for (int k = 0; k < 400 && ground_textures_pending() > 0; k++) ground_textures_update(&g_terrain, &camera);
}

namespace {

// What a drawn scene adds to a loaded track: ground textures by the method,
// and with scenery the track's lighting and what stands on its ground (a race
// or a demo had the game's whole track load do that already).
void scene_dress(const char* folder, int method, bool scenery, bool game_loaded) {
    terrain* t = &g_terrain;
    // The loader made the renderer's state without ground textures; again
    // with the method asked for.
    t->method = method;
    ground_load(t);
    if (!scenery) {
        // The ground alone: nothing stands on it, not even the gate.
        scenery_free();
        for (int i = 0; i < g_gates.spot_count; i++) g_gates.spots[i].gate_object = -1;
        lighting_reset(&g_lighting);
        for (int k = 0; k < 3; k++) {
            g_lighting.sun[k] = t->light.sun[k];
            g_lighting.sun_colour[k] = t->light.sun_colour[k];
            g_lighting.ambient[k] = t->light.ambient[k];
        }
        lighting_default_sky(&g_lighting);
        return;
    }
    if (!game_loaded) {
        g_scenery_hooks.model_get = model_get;
        scenery_free();
        track_read_lighting(folder);
        char gates[1100];
        snprintf(gates, sizeof gates, "%s/timing_gates", folder);
        gates_read(&g_gates, gates);
        track_read_scenery(folder, t, g_gates.timed ? g_gates.checkpoint_count : 0);
    }
    scene_track_loaded();
    lighting_default_sky(&g_lighting);
}

}  // namespace

// The track for a scene: with riders a headless race at its gate (the
// game's whole track load, its scenery with models), else the terrain alone;
// the ground textures by the method asked for, the default lighting and the
// generated sky.
bool dwtool_scene_load(const char* track, int riders, int method, char* folder, size_t size, bool scenery,
                       int preset) {
    // A race sets the default settings with the preset up itself.
    g_race_preset_hook = render_settings_apply_preset;
    if (preset >= 0 && riders == 0) {
        config_defaults();
        render_settings_apply_preset(preset);
        game_settings_from_config();
    }
    if (riders > 0) {
        headless_race_options options;
        headless_race_options_defaults(&options);
        options.riders = riders;
        options.preset = preset;
        options.gate_drop = 2 * ticks_per_second;  // a short wait at the gate
        if (scenery) g_scenery_hooks.model_get = model_get;
        char error[512] = "";
        if (!headless_race_begin(track, &options, error, sizeof error)) {
            if (error[0]) fprintf(stderr, "dwtool: %s\n", error);
            return false;
        }
        dwtool_track_name(track, folder, size);
    } else if (!dwtool_load_terrain(track, &g_terrain, folder, size)) {
        return false;
    }
    if (preset >= 0) {
        // "Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy", "Shaders/Direct".
        static const int methods[] = {ground_method_texsubimage, ground_method_copy, ground_method_fbo,
                                      ground_method_copy, ground_method_fbo};
        method = methods[clamp_int(g_config.render_texture.index, 0, 4)];
        model_lod_configure(g_config.model_detail.value);
        g_scene_flags.lens_flares = g_config.lens_flare.index == 1;
    }
    scene_dress(folder, method, scenery, riders > 0);
    return true;
}

bool dwtool_scene_load_demo(const char* demo, int method, char* folder, size_t size) {
    char error[512] = "";
    g_scenery_hooks.model_get = model_get;
    if (!headless_demo_begin(demo, error, sizeof error)) {
        if (error[0]) fprintf(stderr, "dwtool: %s\n", error);
        return false;
    }
    snprintf(folder, size, "@%s", g_playback.file.header.track);
    scene_dress(folder, method, true, true);
    return true;
}

void dwtool_scene_unload(int riders) {
    scene_track_unloaded();
    if (riders > 0) {
        headless_race_end();
        return;
    }
    scenery_free();
    gates_clear(&g_gates);
    terrain_free(&g_terrain);
}
