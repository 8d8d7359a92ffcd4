// The main loop draws the scene: with a track and riders loaded, every frame
// shows the watched rider's chase view, --record-video writes it to standard
// output as a PPM and --print-orientation prints the camera line, on the
// offscreen context.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "dwtool/commands.h"
#include "dwtool/race.h"
#include "files/config.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "frame/startup.h"
#include "platform/window.h"
#include "render/gl_ext.h"
#include "render/ground.h"
#include "render/scene.h"
#include "render/texture.h"
#include "support/captured_stdout.h"
#include "support/generated_data.h"
#include "support/offscreen_window.h"
#include "track/terrain.h"

namespace {

// Loads rabbithill's scene with dwtool_scene_load into an offscreen GL window, sets the game to
// the chase view of slot 2, and runs three main-loop frames with video recording and orientation
// printing on. The captured standard output holds, per frame, a camera line and a P6 picture; the
// test parses each pair in turn, checks that the camera's right axis is a level unit vector and
// that sky fills the top row but not the bottom, and finally checks that the eye stands above
// height 0. Globals are reset before the checks, so a failed assertion leaves no window open.
TEST(MainLoopView, FramesShowTheChaseViewAndAreRecordedWithTheCameraLine) {
    std::string home;
    ASSERT_TRUE(use_generated_data("mainloopview", &home));
    // Whatever the tests before left: the game's records, the settings, a
    // scripted clock.
    game_reset_for_tests();
    startup_settings_defaults();
    clock_install(nullptr);
    const int width = 160, height = 90;
    window* w = offscreen_window_open("Dirtwake view test", width, height);
    if (!w) {
        release_generated_data();
        GTEST_SKIP() << "no offscreen GL context on this machine";
    }
    ASSERT_TRUE(texture_start_gl());
    scene_probe();
    g_scene_flags.flat = false;
    ground_start();
    char folder[1024];
    ASSERT_TRUE(dwtool_scene_load("rabbithill", 4, ground_method_fbo, folder, sizeof folder));
    g_game.track_loaded = true;
    g_game.view_mode = view_chase;
    g_game.menu = -1;
    g_game.watched_slot = 2;
    g_config.fov.value = 90;
    g_frame_hooks.draw = view_draw;
    g_frame_hooks.record_frame = view_record_frame;
    g_startup.record_video = true;
    g_startup.lock_rate = 30;
    g_settings.print_orientation = true;

    captured_stdout capture(home + "/stdout.bin");
    main_loop_begin();
    const int frames = 3;
    for (int k = 0; k < frames; k++) main_loop_frame();
    std::string out = capture.finish();

    g_frame_hooks = {};
    g_startup.record_video = false;
    g_settings.print_orientation = false;
    g_startup.lock_rate = 0;
    g_game.track_loaded = false;
    dwtool_scene_unload(4);
    scene_release();
    ground_stop();
    texture_stop();
    gl_stop();
    offscreen_window_close(w);
    game_reset_for_tests();

    // Each frame: the camera line, then the picture.
    size_t at = 0;
    int seen = 0;
    float eye_y = 0;
    while (at < out.size() && seen < frames) {
        float t, p[3], x[3], z[3];
        ASSERT_EQ(sscanf(out.c_str() + at, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", &t, &p[0],
                         &p[1], &p[2], &x[0], &x[1], &x[2], &z[0], &z[1], &z[2]),
                  10)
            << out.substr(at, 80);
        eye_y = p[1];
        EXPECT_NEAR(x[0] * x[0] + x[1] * x[1] + x[2] * x[2], 1, 1e-3);
        EXPECT_NEAR(x[1], 0, 1e-3) << "the chase view stays level";
        at = out.find('\n', at) + 1;
        std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        ASSERT_EQ(out.compare(at, header.size(), header), 0) << seen;
        at += header.size();
        ASSERT_LE(at + (size_t)width * height * 3, out.size());
        const uint8_t* px = (const uint8_t*)out.data() + at;
        // Sky along the top row, not sky along the bottom row.
        int sky_top = 0, sky_bottom = 0;
        for (int x0 = 0; x0 < width; x0++) {
            const uint8_t* top = px + x0 * 3;
            const uint8_t* bottom = px + ((size_t)(height - 1) * width + x0) * 3;
            sky_top += top[2] > top[0] && top[2] >= top[1];
            sky_bottom += bottom[2] > bottom[0] && bottom[2] >= bottom[1];
        }
        EXPECT_GT(sky_top, width * 9 / 10) << seen;
        EXPECT_LT(sky_bottom, width / 10) << seen;
        at += (size_t)width * height * 3;
        seen++;
    }
    EXPECT_EQ(seen, frames);
    EXPECT_GT(eye_y, 0);
    release_generated_data();
}

}  // namespace
