// The player's first minute on the offscreen context, recorded as with
// --lock-fps 30 --record-video --print-orientation: the track loads with the
// loading screen drawn, the race starts on the rider's own camera, Tab goes
// to the chase camera (behind and above the rider, looking at him), the gate
// drops and the default keys, posted through the event queue, ride the
// player's bike away.
#include <gtest/gtest.h>
#include <ode/ode.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/clock.h"
#include "files/config.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "game/reset.h"
#include "frame/startup.h"
#include "platform/input.h"
#include "platform/window.h"
#include "race/rules.h"
#include "render/gl_ext.h"
#include "render/ground.h"
#include "render/loading_screen.h"
#include "render/scene.h"
#include "render/text.h"
#include "render/texture.h"
#include "sim/bike.h"
#include "sim/shape.h"
#include "sim/state.h"
#include "sim/world.h"
#include "support/captured_stdout.h"
#include "support/generated_data.h"
#include "support/offscreen_window.h"
#include "track/loading.h"

namespace {

// Rides the player's first seconds on rabbithill in an offscreen GL window: the track loads behind
// the loading screen, Tab and the throttle keys are posted through the event queue, and each
// frame's camera line and PPM picture go to a captured standard output. Before every frame the
// chassis position, its forward axis and the view mode are stored in a camera_line; after the run
// the captured text is parsed frame by frame into the same lines. The rider and chase cameras are
// then checked against where the bike actually was.
struct camera_line {
    float eye[3], right[3], back[3];
    float rider[3];    // the player's chassis when the frame was drawn
    float forward[3];  // the chassis's forward axis then
    int mode;
};

// Clears every binding to code -1, axis -1 and value 0, then gives a key code only to bindings
// with a key name and no axis name; the extra bindings are resolved after. Posted key events can
// then be matched to bindings, and their values read back as held state.
void resolve_config_bindings() {
    for (control_binding& b : g_config.bindings) {
        b.code = -1;
        b.axis = -1;
        b.value = 0;
        int32_t code;
        if (!b.axis_name && b.key_name && key_code(b.key_name, &code)) b.code = code;
    }
    extra_bindings_resolve();
}

// Posted with the current clock time, like an event from the window; an unknown key name fails the
// test.
void post_key(const char* name, bool down) {
    int32_t code = -1;
    ASSERT_TRUE(key_code(name, &code)) << name;
    event_post(code, down, clock_seconds());
}

TEST(FirstMinute, LoadRideAwayAndChaseCamera) {
    std::string home;
    ASSERT_TRUE(use_generated_data("firstminute", &home));
    game_reset_for_tests();
    startup_settings_defaults();
    config_defaults();
    clock_install(nullptr);
    const int width = 128, height = 96;
    window* w = offscreen_window_open("Dirtwake ride test", width, height);
    // This test has no fixture, so the generated data is released here before skipping.
    if (!w) {
        release_generated_data();
        GTEST_SKIP() << "no offscreen GL context on this machine";
    }
    ASSERT_TRUE(texture_start_gl());
    scene_probe();
    fonts_load();
    ground_start();
    ASSERT_TRUE(physics_world_create());
    resolve_config_bindings();

    // The track loads behind the loading screen; a key pressed meanwhile is
    // dropped, the close request is not.
    g_loading_hooks.show = loading_screen;
    g_loading_screen.frames = 0;
    event_clear();
    post_key("up", true);
    snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "rabbithill");
    // Player in slot 0 and one robot in slot 1; the rest of the zero-filled lineup stays empty.
    int lineup[max_riders] = {lineup_player, lineup_robot};
    ASSERT_EQ(race_reset(lineup, false, false, 0, 3, 0), 1);
    EXPECT_GE(g_loading_screen.frames, 5) << "the loading steps show on the screen";
    EXPECT_EQ(event_count(), 0) << "keys pressed while loading are dropped";
    // The dropped press never reached the throttle binding.
    EXPECT_EQ(g_config.bindings[bind_throttle].value, 0);
    // Cleared so that later loads do not draw the loading screen.
    g_loading_hooks.show = nullptr;

    ASSERT_TRUE(g_game.track_loaded);
    int player = g_race.local_slot;
    ASSERT_GE(player, 0);
    ASSERT_NE(g_sim.bikes[player], nullptr);
    g_game.watched_slot = player;
    // No menu open, and the race starts on the rider's own camera.
    g_game.menu = -1;
    g_game.view_mode = view_rider;
    // Two seconds to the gate drop keeps the test short.
    g_sim.gate_drop_tick = g_sim.tick + 2 * 128;
    // These match --record-video, --lock-fps 30 and --print-orientation: each frame drawn, its
    // picture and camera line written to standard output.
    g_frame_hooks.draw = view_draw;
    g_frame_hooks.record_frame = view_record_frame;
    g_startup.record_video = true;
    g_startup.lock_rate = 30;
    g_settings.print_orientation = true;
    dBodyID chassis = g_sim.bikes[player]->bodies[bike_body_frame];
    const dReal* start = dBodyGetPosition(chassis);
    // Copied out, because the pointer ODE returns moves with the body.
    const double start_x = start[0], start_z = start[2];

    captured_stdout capture(home + "/camera.txt");
    std::vector<camera_line> lines;
    main_loop_begin();
    const int frames = 30 * 8;
    // 240 frames, eight seconds at 30 frames a second.
    for (int k = 0; k < frames; k++) {
        if (k == 10) event_post(key_tab_char, true, clock_seconds());  // to the chase camera
        if (k == 75) post_key("up", true);                             // the gate is down: throttle
        if (k == 90) post_key("w", true);
        // Up is released at frame 150 while W stays held to the end.
        if (k == 150) post_key("up", false);
        // The pose is sampled before the frame runs, so lines[k] pairs with the k-th camera line
        // printed.
        camera_line l = {};
        const dReal* p = dBodyGetPosition(chassis);
        const dReal* r = dBodyGetRotation(chassis);
        for (int i = 0; i < 3; i++) {
            l.rider[i] = (float)p[i];
            // ODE's rotation is a row-major 3x4 matrix, so index i * 4 + 2 reads the body's z
            // axis; its negation is taken as the chassis's forward axis.
            l.forward[i] = (float)-r[i * 4 + 2];
        }
        l.mode = g_game.view_mode;
        lines.push_back(l);
        ASSERT_TRUE(main_loop_frame());
    }
    // No frame runs after this release, so W's binding still reads as held below.
    post_key("w", false);
    std::string text = capture.finish();

    // Read before race_close destroys the chassis body.
    const dReal* end = dBodyGetPosition(chassis);
    double ridden = std::hypot(end[0] - start_x, end[2] - start_z);
    bool released = g_sim.tick > g_sim.gate_drop_tick;
    // Up was released at frame 150, so a sum of 1 means W alone is still held.
    int throttle_held = (int)(g_config.bindings[bind_throttle].value + g_extra_bindings[0].binding.value);

    g_settings.print_orientation = false;
    g_startup.record_video = false;
    g_startup.lock_rate = 0;
    g_frame_hooks = {};
    race_close();
    shape_cache_free();
    scene_release();
    ground_stop();
    fonts_free();
    texture_stop();
    gl_stop();
    offscreen_window_close(w);
    game_reset_for_tests();
    config_defaults();

    EXPECT_TRUE(released);
    EXPECT_GT(ridden, 20) << "the throttle keys ride the bike away from the gate";
    EXPECT_EQ(throttle_held, 1) << "only W is still held";

    // Per frame the camera line (t, eye, right axis, back axis), then the
    // picture.
    size_t at = 0;
    int n = 0, on_bike = 0, chase = 0;
    while (at < text.size() && n < frames) {
        camera_line& l = lines[n];
        float t;
        // Fills the eye, right and back axes of the line stored for this same frame.
        ASSERT_EQ(sscanf(text.c_str() + at, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f", &t, &l.eye[0],
                         &l.eye[1], &l.eye[2], &l.right[0], &l.right[1], &l.right[2], &l.back[0], &l.back[1],
                         &l.back[2]),
                  10);
        at = text.find('\n', at) + 1;
        std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        ASSERT_EQ(text.compare(at, header.size(), header), 0) << "frame " << n;
        // After the header come width * height * 3 RGB bytes, 128 * 96 * 3 = 36864 here.
        at += header.size() + (size_t)width * height * 3;
        ASSERT_LE(at, text.size());
        double to_rider[3], d = 0, horizontal_back = 0, dist = 0;
        for (int i = 0; i < 3; i++) {
            to_rider[i] = l.rider[i] - l.eye[i];
            dist += to_rider[i] * to_rider[i];
        }
        dist = std::sqrt(dist);
        // The camera looks along -back, so d is the cosine between its view and the unit direction
        // from eye to rider; 1 means the rider is dead centre.
        for (int i = 0; i < 3; i++) d += -l.back[i] * to_rider[i] / dist;
        if (l.mode == view_rider) {
            on_bike++;
            EXPECT_LT(dist, 4) << "frame " << n << ": the eye rides on the bike";
        } else if (l.mode == view_chase) {
            chase++;
            EXPECT_GT(d, 0.95) << "frame " << n << ": the chase camera looks at the rider";
            EXPECT_GT(l.eye[1], l.rider[1] + 1) << "frame " << n << ": above him";
            // Only x and z (i = 0, 2) are used; a negative dot with the chassis forward axis puts
            // the eye behind the rider.
            for (int i = 0; i < 3; i += 2) horizontal_back += (l.eye[i] - l.rider[i]) * l.forward[i];
            EXPECT_LT(horizontal_back, 0) << "frame " << n << ": behind him";
            EXPECT_GT(dist, 3);
            EXPECT_LT(dist, 40);
        }
        n++;
    }
    EXPECT_EQ(n, frames);
    EXPECT_GE(on_bike, 5);
    // Tab is posted at frame 10, so apart from the first frames and some slack, all frames are
    // expected on the chase camera.
    EXPECT_GE(chase, frames - 20);
    release_generated_data();
}

}  // namespace
