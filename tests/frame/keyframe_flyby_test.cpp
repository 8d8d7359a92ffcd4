// A keyframe fly-by over the generated demo of rabbithill, driven as a
// player drives it: the console opened with its key, "/readkeys flyby" and
// "/togglekeycam" typed, escape; then the frames recorded as with
// --record-video and the camera lines of --print-orientation show the
// camera standing at each key at its tick and moving between them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "dwtool/commands.h"
#include "files/config.h"
#include "files/data.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "frame/startup.h"
#include "net/chat.h"
#include "platform/input.h"
#include "platform/window.h"
#include "race/gates.h"
#include "render/camera.h"
#include "render/gl_ext.h"
#include "render/ground.h"
#include "render/scene.h"
#include "render/text.h"
#include "render/texture.h"
#include "sim/shape.h"
#include "support/captured_stdout.h"
#include "support/generated_data.h"
#include "support/offscreen_window.h"
#include "track/terrain.h"
#include "ui/console.h"

namespace {

// The size of each recorded frame; parse only accepts a PPM header with exactly these numbers, so
// at 320 by 180 each frame carries 320*180*3 = 172800 pixel bytes.
constexpr int width = 320, height = 180;

// One frame of the captured output: its time, the camera position and its x and z columns from the
// orientation line, and the pixels that follow.
struct recorded_frame {
    float t, eye[3], x[3], z[3];
    std::vector<uint8_t> rgb;  // top row first
};

// Walks the captured stdout frame by frame: a line of ten "name=value" numbers, then a P6 header,
// then the raw RGB bytes. It stops at the first line that does not scan all ten values, a header
// of another size or pixel data cut short, so broken output gives fewer frames and the size check
// on the result fails.
std::vector<recorded_frame> parse(const std::string& out) {
    std::vector<recorded_frame> frames;
    size_t at = 0;
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    while (at < out.size()) {
        recorded_frame f;
        if (sscanf(out.c_str() + at, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", &f.t, &f.eye[0],
                   &f.eye[1], &f.eye[2], &f.x[0], &f.x[1], &f.x[2], &f.z[0], &f.z[1], &f.z[2]) != 10)
            break;
        at = out.find('\n', at) + 1;
        if (out.compare(at, header.size(), header) != 0) break;
        at += header.size();
        size_t n = (size_t)width * height * 3;
        if (at + n > out.size()) break;
        f.rgb.assign(out.begin() + (long)at, out.begin() + (long)(at + n));
        at += n;
        frames.push_back(f);
    }
    return frames;
}

// A press, then the typed character when one is given, then the release, all stamped with the same
// time; typed characters are what the console reads as text.
void post_key(const char* name, int typed, double at) {
    int32_t code = -1;
    key_code(name, &code);
    event_post(code, true, at);
    if (typed) event_post(typed, true, at);
    event_post(code, false, at);
}

// Each character goes in as a typed key, and the line ends with enter carrying 13 so the console
// runs it.
void post_line(const char* text, double at) {
    for (const char* p = text; *p; p++) event_post((unsigned char)*p, true, at);
    post_key("enter", 13, at);
}

// A key looking from eye at a point.
camera_keyframe key_looking(const float eye[3], const float at[3], int tick) {
    // Yaw comes from atan2 of the x and z offsets and pitch from the height over the level
    // distance, so the key looks straight at the point, with a field of view of 70.
    camera_keyframe k = {{eye[0], eye[1], eye[2]}, {}, 70, tick};
    double dx = at[0] - eye[0], dy = at[1] - eye[1], dz = at[2] - eye[2];
    keyframe_rotation((float)std::atan2(dx, dz), (float)std::atan2(dy, std::hypot(dx, dz)), k.rotation);
    return k;
}

// The mean absolute difference per byte over the byte range [from, to).
double mean_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t from, size_t to) {
    double d = 0;
    for (size_t i = from; i < to; i++) d += std::abs((int)a[i] - (int)b[i]);
    return d / (double)(to - from);
}

TEST(KeyframeFlyby, TheCameraPassesThroughBothKeysOverThePlayedDemo) {
    std::string home;
    ASSERT_TRUE(use_generated_data("flyby", &home));
    game_reset_for_tests();
    config_defaults();
    startup_settings_defaults();
    clock_install(nullptr);
    console_clear();
    chat_reset();
    camera_views_reset();
    message_clear();
    event_clear();
    // Without an offscreen context the test is skipped, after the generated data is released.
    window* w = offscreen_window_open("Dirtwake fly-by test", width, height);
    if (!w) {
        release_generated_data();
        GTEST_SKIP() << "no offscreen GL context on this machine";
    }
    ASSERT_TRUE(texture_start_gl());
    scene_probe();
    g_scene_flags.flat = false;
    ground_start();
    fonts_load();
    char folder[1024];
    ASSERT_TRUE(dwtool_scene_load_demo("@demos/rabbithill_race.dwdemo", ground_method_fbo, folder, sizeof folder));
    ASSERT_GT(g_gates.spot_count, 0);
    // Key names are turned into codes so the console key and esc posted below are recognised; a
    // name with no code gets -1.
    for (control_binding& b : g_config.bindings) {
        int32_t code;
        b.code = key_code(b.key_name, &code) ? code : -1;
    }

    // Two keys round the starting gate: behind it at tick 16, off to its
    // side at tick 48, both looking at the gate.
    const gate_spot& spot = g_gates.spots[0];
    const float* s = spot.position;
    // back is the unit vector of the gate's heading in the level plane and side is perpendicular
    // to it: with heading 0, back is (0, 0, 1) and side is (1, 0, 0).
    float back[3] = {std::sin(spot.heading), 0, std::cos(spot.heading)}, side[3] = {back[2], 0, -back[0]};
    float eye1[3], eye2[3];
    for (int k = 0; k < 3; k++) {
        eye1[k] = s[k] + back[k] * 45;
        eye2[k] = s[k] + side[k] * 40 - back[k] * 15;
    }
    eye1[1] += 18;
    eye2[1] += 10;
    camera_keyframe k1 = key_looking(eye1, s, 16), k2 = key_looking(eye2, s, 48);
    data_make_folders((home + "/Dirtwake/keycam/").c_str());
    {
        std::ofstream f(home + "/Dirtwake/keycam/flyby");
        char line[256];
        // The later key is written first, so a pass shows the keys are sorted by tick when read.
        for (const camera_keyframe& k : {k2, k1}) {  // out of order: read in tick order
            snprintf(line, sizeof line, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.2f %d\n", k.position[0], k.position[1],
                     k.position[2], k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3], k.fov, k.tick);
            f << line;
        }
    }

    g_game.track_loaded = true;
    g_game.view_mode = view_chase;
    g_game.menu = -1;
    g_game.watched_slot = 0;
    g_frame_hooks.draw = view_draw;
    g_frame_hooks.record_frame = view_record_frame;
    g_startup.record_video = true;
    g_startup.lock_rate = 32;  // four ticks a frame
    g_settings.print_orientation = true;

    captured_stdout capture(home + "/stdout.bin");
    main_loop_begin();
    double now = clock_seconds();
    post_key("t", 't', now);
    post_line("/readkeys flyby", now);
    post_line("/togglekeycam", now);
    main_loop_frame();  // drawn before the keys: the chase view
    post_key("esc", 27, clock_seconds());
    main_loop_frame();  // drawn with the console open
    const int frames = 16;
    // Frames 2 to 15, which with the two frames above makes all 16.
    for (int k = 2; k < frames; k++) main_loop_frame();
    std::string out = capture.finish();

    std::vector<std::string> said;
    for (int i = 0; i < g_messages.next; i++) said.push_back(g_messages.lines[i]);
    // Everything is torn down before the checks, because a failing ASSERT returns at once and
    // would leave the window, scene and hooks behind.
    g_frame_hooks = {};
    g_startup.record_video = false;
    g_settings.print_orientation = false;
    g_startup.lock_rate = 0;
    g_game.track_loaded = false;
    dwtool_scene_unload(1);
    shape_cache_free();
    scene_release();
    fonts_free();
    ground_stop();
    texture_stop();
    gl_stop();
    offscreen_window_close(w);
    camera_views_reset();
    game_reset_for_tests();

    std::vector<recorded_frame> f = parse(out);
    ASSERT_EQ((int)f.size(), frames);
    // Message lines are kept with their newline, so the expected text gets one added before
    // comparing.
    auto was_said = [&](const std::string& line) {
        for (const std::string& m : said)
            if (m == line + "\n") return true;
        return false;
    };
    EXPECT_TRUE(was_said("Camera keys updated"));
    EXPECT_TRUE(was_said("Keycam mode ON"));

    // When DW_TEST_PICTURES names a folder, every frame is also written there as a PPM picture to
    // look at.
    if (const char* keep = getenv("DW_TEST_PICTURES"))
        for (int k = 0; k < frames; k++) {
            char name[1024];
            snprintf(name, sizeof name, "%s/flyby_%02d.ppm", keep, k);
            FILE* p = fopen(name, "wb");
            if (!p) continue;
            fprintf(p, "P6\n%d %d\n255\n", width, height);
            fwrite(f[k].rgb.data(), 1, f[k].rgb.size(), p);
            fclose(p);
        }

    float o1[9], o2[9];
    // The orientations the keys should give, built from the same yaw and pitch; column 0 is
    // compared with the printed x and column 2 with the printed z.
    camera_yaw_pitch(std::atan2(s[0] - eye1[0], s[2] - eye1[2]),
                     std::atan2(s[1] - eye1[1], std::hypot(s[0] - eye1[0], s[2] - eye1[2])), o1);
    camera_yaw_pitch(std::atan2(s[0] - eye2[0], s[2] - eye2[2]),
                     std::atan2(s[1] - eye2[1], std::hypot(s[0] - eye2[0], s[2] - eye2[2])), o2);
    auto expect_pose = [&](const recorded_frame& r, const float eye[3], const float o[9], const char* what) {
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(r.eye[c], eye[c], 1e-3) << what << " " << c;
            EXPECT_NEAR(r.x[c], o[c * 3], 1e-3) << what << " " << c;
            EXPECT_NEAR(r.z[c], o[c * 3 + 2], 1e-3) << what << " " << c;
        }
    };
    // Frame k is drawn at tick 4k.
    for (int k = 0; k < frames; k++) EXPECT_NEAR(f[k].t, 4 * k * tick_length, 1e-6) << k;
    // At four ticks a frame, tick 16 is frame 4 and tick 48 is frame 12; before the first key and
    // after the last one the camera holds the nearer key.
    expect_pose(f[1], eye1, o1, "before the first key");
    expect_pose(f[4], eye1, o1, "at the first key's tick");
    expect_pose(f[12], eye2, o2, "at the second key's tick");
    expect_pose(f[15], eye2, o2, "after the last key");
    // Halfway the camera is halfway along, easing in and out of the keys.
    for (int c = 0; c < 3; c++) EXPECT_NEAR(f[8].eye[c], (eye1[c] + eye2[c]) / 2, 1e-2) << c;
    // By frame 6 the eye has left the first key by more than half a foot, and by frame 10 it is
    // further still.
    double d6 = std::hypot(f[6].eye[0] - eye1[0], f[6].eye[2] - eye1[2]);
    double d10 = std::hypot(f[10].eye[0] - eye1[0], f[10].eye[2] - eye1[2]);
    EXPECT_GT(d6, 0.5);
    EXPECT_GT(d10, d6);

    // The pictures: the camera moved between the keys; the console darkened
    // the top of the frame it was open in and nothing else.
    const size_t row = (size_t)width * 3, top = row * (height / 3);
    // The two key views are different pictures.
    EXPECT_GT(mean_difference(f[4].rgb, f[12].rgb, 0, f[4].rgb.size()), 10);
    EXPECT_GT(mean_difference(f[1].rgb, f[2].rgb, 0, top), 20);
    // The bottom ten rows of those two frames match, so the console changed only the top.
    EXPECT_LT(mean_difference(f[1].rgb, f[2].rgb, row * (height - 10), f[1].rgb.size()), 8);
    release_generated_data();
}

}  // namespace
