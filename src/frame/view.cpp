// The world in each frame, through the camera of the view mode: the on-bike
// camera of the watched rider (mode 0), the spectator (1) and chase (3)
// cameras looking at it, the track cameras (4) with their overlay, or in
// any of them but the editor the console's keyframe camera when it is
// switched on; without a track, the menu backdrop colour. The console page
// goes over everything. With --print-orientation every drawn view prints
// its camera.
#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/mem.h"
#include "files/config.h"
#include "frame/frame.h"
#include "editor/editor.h"
#include "frame/hud_frame.h"
#include "frame/startup.h"
#include "race/gates.h"
#include "race/rules.h"
#include "render/camera.h"
#include "render/camera_overlay.h"
#include "render/scene.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "ui/hud.h"
#include "ui/console.h"

namespace {

constexpr double ground_clearance = 5;     // ft: chase and spectator cameras stay this far above the ground
constexpr double spectator_reach = 120;    // ft: farther than this, the spectator walks to a new place
constexpr double spectator_ahead = 70;     // ft along the rider's way
constexpr double spectator_aside = 25;     // ft to the side of it
constexpr double fast_chase = 30;          // ft/s: from here the chase camera trails the velocity alone

double s_last_frame_clock = -1;
char s_track[sizeof g_race.track_folder] = "";  // the track the free camera stands on

// A new track: the free camera finds a place on it again.
void follow_track_change() {
    if (strcmp(s_track, g_race.track_folder) == 0) return;
    snprintf(s_track, sizeof s_track, "%s", g_race.track_folder);
    g_camera_views.free_placed = false;
}

dBodyID frame_body(int slot) {
    if (slot < 0 || slot >= max_riders || !g_sim.bikes[slot]) return nullptr;
    return g_sim.bikes[slot]->bodies[bike_body_frame];
}

double ground_under(double x, double z) { return terrain_ground_height(&g_terrain, x, z); }

void print_camera(const float eye[3], const float o[9]) {
    printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", g_sim.tick * tick_length, eye[0], eye[1],
           eye[2], o[0], o[3], o[6], o[2], o[5], o[8]);
}

void store(const vecmath::vec& v, float out[3]) {
    out[0] = (float)v.x;
    out[1] = (float)v.y;
    out[2] = (float)v.z;
}

// The chase camera: looks at the chase point (the configured centre in the
// chassis's frame). The player's camera trails the way the bike goes; any
// other rider's stands at the chase heading and distance.
bool chase_camera(int slot, float eye[3], float o[9]) {
    using namespace vecmath;
    dBodyID body = frame_body(slot);
    if (!body) return false;
    const dReal* r = dBodyGetRotation(body);
    const float* c = g_startup.chase_center;
    vec q = to_vec(dBodyGetPosition(body));
    for (int row = 0; row < 3; row++) {
        double d = r[row * 4] * c[0] + r[row * 4 + 1] * c[1] + r[row * 4 + 2] * c[2];
        (row == 0 ? q.x : row == 1 ? q.y : q.z) += d;
    }
    vec v = to_vec(dBodyGetLinearVel(body));
    vec camera;
    double height;
    if (g_sim.control_kind[slot] == control_local) {
        vec f = {-r[2], 0, -r[10]};
        if (g_config.rigid_camera.index != 1) {
            vec flat = {v.x, 0, v.z};
            double speed2 = flat.x * flat.x + flat.z * flat.z;
            if (speed2 >= fast_chase * fast_chase) {
                f = flat;
            } else {
                double w = clamp((std::sqrt(speed2) - 10) * 0.05, 0, 1);
                f = unit(f) * (1 - w) + unit(flat) * w;
            }
        }
        if (!(length(f) > 1e-6)) f = {0, 0, -1};
        camera = q - unit(f) * g_config.third_person_distance.value;
        height = q.y + g_config.third_person_height.value;
    } else {
        double h = g_startup.chase_heading;
        camera = q + vec{std::sin(h), 0, std::cos(h)} * g_startup.chase_distance;
        height = q.y + g_startup.chase_height;
    }
    camera.y = std::fmax(ground_under(camera.x, camera.z) + ground_clearance, height);
    store(camera, eye);
    float target[3];
    store(q, target);
    return camera_look_at(eye, target, o);
}

// The spectator starts just above the rider at every race reset, then
// stands beside the course ahead of him and watches him go by; once the
// rider is far off, he walks on ahead again.
bool spectator_camera(int slot, float eye[3], float o[9]) {
    using namespace vecmath;
    dBodyID body = frame_body(slot);
    if (!body) return false;
    vec p = to_vec(dBodyGetPosition(body));
    vec v = to_vec(dBodyGetLinearVel(body));
    vec at = {g_game.spectator[0], g_game.spectator[1], g_game.spectator[2]};
    if (!g_game.spectator_placed || !finite(at) || length(at - p) > spectator_reach) {
        const dReal* r = dBodyGetRotation(body);
        vec way = {v.x, 0, v.z};
        if (!(length(way) > 3)) way = {-r[2], 0, -r[10]};
        if (!(length(way) > 1e-6)) way = {0, 0, -1};
        way = unit(way);
        vec side = {-way.z, 0, way.x};
        at = p + way * spectator_ahead + side * spectator_aside;
        at.y = std::fmax(ground_under(at.x, at.z), p.y) + ground_clearance;
        g_game.spectator[0] = at.x;
        g_game.spectator[1] = at.y;
        g_game.spectator[2] = at.z;
        g_game.spectator_placed = true;
    }
    store(at, eye);
    float target[3];
    store(p, target);
    // Straight above the rider the view looks down with -z up.
    return camera_look_at(eye, target, o);
}

// The watched rider as the track cameras follow him.
camera_target track_target(bool moving) {
    camera_target t = {};
    t.gate = -1;
    dBodyID body = frame_body(g_game.watched_slot);
    if (!body) return t;
    const dReal* p = dBodyGetPosition(body);
    const dReal* v = dBodyGetLinearVel(body);
    for (int k = 0; k < 3; k++) {
        t.position[k] = (float)p[k];
        t.velocity[k] = moving ? (float)v[k] : 0;
    }
    t.present = true;
    if (g_gates.timed) t.gate = gates_course_checkpoint(&g_gates, g_sim.bikes[g_game.watched_slot]->race.progress);
    return t;
}

// The track view: the selected track camera (the free one for -1), turned
// for this frame first.
bool track_camera_view(float eye[3], float o[9], float* fov, bool* overlay) {
    double dt = s_last_frame_clock >= 0 ? g_sim.game_clock - s_last_frame_clock : 0;
    dt = clamp(dt, 0, 0.125);
    bool moving = !g_game.paused && g_game.menu < 0;
    camera_update(&g_scenery, g_game.controls, track_target(moving), dt);
    *overlay = false;
    const track_camera* c = camera_selected(&g_scenery);
    for (int k = 0; k < 3; k++) eye[k] = c->position[k];
    camera_yaw_pitch(c->yaw, c->pitch, o);
    *fov = fov_clamp(c->fov);
    *overlay = g_camera_views.selected >= 0;
    return true;
}

}  // namespace

void view_draw(int width, int height) {
    float eye[3], o[9], untilted[9];
    float fov = (float)g_config.fov.value;
    int watched = -1;
    bool overlay = false, drawn = false;
    const float* printed = o;
    follow_track_change();
    // The keyframe camera, while switched on and holding keys, flies in
    // place of every view but the editor's: over a race being ridden or a
    // demo being played.
    bool keyframes = g_camera_views.keyframe_mode && g_keyframes.count > 0 && g_game.view_mode != view_editor;
    if (g_game.track_loaded && keyframes) {
        drawn = keyframe_camera(&g_keyframes, g_sim.tick, eye, o, &fov);
    } else if (g_game.track_loaded) {
        switch (g_game.view_mode) {
        case view_rider: {
            drawn = camera_on_bike(g_game.watched_slot, (float)g_config.first_person_height.value,
                                   (float)g_config.first_person_angle.value, eye, o, untilted, nullptr);
            watched = g_game.watched_slot;
            printed = untilted;
            if (!drawn) {  // a rider without his body: from behind instead
                drawn = chase_camera(g_game.watched_slot, eye, o);
                watched = -1;
                printed = o;
            }
            break;
        }
        case view_spectator: drawn = spectator_camera(g_game.watched_slot, eye, o); break;
        case view_track_camera: drawn = track_camera_view(eye, o, &fov, &overlay); break;
        case view_chase: drawn = chase_camera(g_game.watched_slot, eye, o); break;
        default: break;
        }
    }
    s_last_frame_clock = g_sim.game_clock;
    bool editor = g_game.track_loaded && g_game.view_mode == view_editor && !keyframes;
    if (editor) {
        editor_draw(width, height);
    } else if (drawn) {
        if (g_settings.print_orientation) print_camera(eye, printed);
        // The sound hears from here (sound/mixer.h); the frame's sound gives
        // the listener the rider's velocity in the views that ride along.
        scene_draw(eye, o, fov, width, height, watched);
        if (overlay) camera_overlay_draw(width, height, g_sim.game_clock);
    } else {
        // No world to show (no track, or nothing to look at): the backdrop,
        // with what went wrong in the message lines below.
        glViewport(0, 0, width, height);
        glClearColor(50 / 255.0f, 0.6f, 0.8f, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // The menus and the HUD draw over the scene in window coordinates; the
    // overlay (readouts and message lines) in every view.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDepthFunc(GL_LESS);
    view_draw_hud(width, height, drawn);
    if (g_game.paused && g_startup.show_paused) hud_draw_paused(width, height);
    if (g_game.menu == console_page) console_draw(width, height);
}

// The digit keys pick a track camera; in the track view the controls fly the
// free camera.
void view_select_track_camera(int digit) {
    camera_select_digit(&g_scenery, digit);
    if (g_game.view_mode == view_editor || !g_game.track_loaded) return;
    // They show in the track view, which the player's own rider never is.
    int w = g_game.watched_slot;
    bool own = w >= 0 && w < max_riders && g_sim.bikes[w] && g_sim.control_kind[w] == control_local;
    if (own)
        message_add("The track cameras show while watching others\n");
    else
        g_game.view_mode = view_track_camera;
}

void view_fly_track_camera(const float* controls) {
    if (g_camera_views.selected == -1) camera_fly(&g_camera_views.free_camera, controls, tick_length);
}

// --record-video: the colour buffer as a binary PPM on standard output, top
// row first.
void view_record_frame(int width, int height) {
    if (width <= 0 || height <= 0) return;
    size_t row = (size_t)width * 3;
    unsigned char* pixels = (unsigned char*)mem_alloc_or_die(row * (size_t)height);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    printf("P6\n%d %d\n255\n", width, height);
    for (int y = height - 1; y >= 0; y--) fwrite(pixels + row * (size_t)y, 1, row, stdout);
    fflush(stdout);
    mem_free(pixels);
}
