// dwtool shot: draw a track's terrain from a camera into a PNG, on a hidden
// window (SDL's offscreen driver unless SDL_VIDEODRIVER says otherwise).
// By default the camera stands above the starting gate and looks down the
// start straight.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "base/maths.h"
#include "dwtool/commands.h"
#include "platform/window.h"
#include "race/gates.h"
#include "render/gl_ext.h"
#include "render/ground.h"
#include "render/texture.h"
#include "track/terrain.h"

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

namespace {

// A camera at eye looking at target, up as near +y as it can be.
bool camera_look(const float eye[3], const float target[3], ground_camera* c) {
    vec f = unit(to_vec(target) - to_vec(eye));
    vec right = cross(f, {0, 1, 0});
    if (!(length(right) > 1e-4)) right = cross(f, {0, 0, -1});
    right = unit(right);
    vec up = cross(right, f);
    if (!finite(f) || !(length(f) > 0.5)) return false;
    const vec cols[3] = {right, up, f * -1.0};
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++) c->orientation[r * 3 + k] = (float)(r == 0 ? cols[k].x : r == 1 ? cols[k].y : cols[k].z);
    for (int k = 0; k < 3; k++) c->position[k] = eye[k];
    return true;
}

// Projection and view for the camera: 60 degrees vertically.
void apply_camera(const ground_camera* c, int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    double near_plane = 0.25, far_plane = 5000;
    double ty = std::tan(30.0 * M_PI / 180.0), tx = ty * width / height;
    glFrustum(-tx * near_plane, tx * near_plane, -ty * near_plane, ty * near_plane, near_plane, far_plane);
    glMatrixMode(GL_MODELVIEW);
    const float* o = c->orientation;
    // The inverse rotation: rows are the camera's axes.
    float m[16] = {o[0], o[1], o[2], 0, o[3], o[4], o[5], 0, o[6], o[7], o[8], 0, 0, 0, 0, 1};
    glLoadMatrixf(m);
    glTranslatef(-c->position[0], -c->position[1], -c->position[2]);
}

}  // namespace

int cmd_shot(int argc, char** argv) {
    const char* track = nullptr;
    const char* out = nullptr;
    float eye[3], look[3];
    bool at = false, looking = false;
    int width = 960, height = 540;
    int method = ground_method_fbo;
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
    if (!track || !out || at != looking) return dwtool_usage("shot");

    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    platform_use(&platform_sdl);
    window* w = window_open("dwtool shot", width, height, 32, 8, 24, 0, 0);
    if (!w) {
        fprintf(stderr, "dwtool: cannot open a window with an OpenGL context\n");
        return 1;
    }
    int status = 1;
    terrain* t = &g_terrain;
    char folder[1024];
    if (!texture_start_gl()) {
        fprintf(stderr, "dwtool: cannot read the OpenGL context\n");
    } else {
        ground_start();
        fprintf(stderr, "loading %s\n", track);
        if (dwtool_load_terrain(track, t, folder, sizeof folder)) {
            // The loader made the renderer's state without ground textures;
            // again with the method asked for.
            t->method = method;
            ground_load(t);
            if (!at) shot_default_view(t, folder, eye, look);
            ground_camera camera;
            if (!camera_look(eye, look, &camera)) {
                fprintf(stderr, "dwtool: the camera and the point it looks at are the same\n");
            } else {
                static const char* const names[] = {"none", "TexSubImage", "CopyTexSubImage", "framebuffer objects"};
                fprintf(stderr, "ground textures by %s, %d x %d\n", names[g_ground.method], g_ground.dim, g_ground.dim);
                for (int k = 0; k < 400 && ground_textures_pending() > 0; k++) ground_textures_update(t, &camera);
                glClearColor(0.55f, 0.72f, 0.92f, 1);
                glClearDepth(1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_LEQUAL);
                glDisable(GL_CULL_FACE);
                apply_camera(&camera, width, height);
                terrain_draw(t, &camera);
                glFinish();
                std::vector<uint8_t> pixels((size_t)width * height * 3);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadBuffer(GL_BACK);
                glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
                fprintf(stderr, "%d ground textures rendered, %d nodes, %d triangles\n", g_ground.rendered,
                        g_ground.nodes_drawn, g_ground.triangles);
                if (png_write_rgb_bottom_up(out, pixels.data(), width, height)) {
                    printf("camera %.1f %.1f %.1f looking at %.1f %.1f %.1f\n", eye[0], eye[1], eye[2], look[0],
                           look[1], look[2]);
                    printf("wrote %s (%d x %d)\n", out, width, height);
                    status = 0;
                } else {
                    fprintf(stderr, "dwtool: cannot write '%s'\n", out);
                }
            }
            terrain_free(t);
        }
        ground_stop();
        texture_stop();
    }
    gl_stop();
    window_close(w);
    return status;
}
