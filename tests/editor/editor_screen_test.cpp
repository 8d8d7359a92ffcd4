// The editor drawn by the game on SDL's offscreen driver: the top-down view
// with its panel down the left and the status line at the bottom, and a
// stroke that shows on the ground where the pointer made it.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clock.h"
#include "editor/editor.h"
#include "editor/panel.h"
#include "files/data.h"
#include "files/image.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "game/game.h"
#include "platform/input.h"
#include "platform/window.h"
#include "support/generated_data.h"
#include "track/terrain.h"

namespace {

constexpr int width = 640, height = 480;
std::vector<uint8_t> s_frame;  // RGB rows from the bottom

void read_frame() {
    s_frame.assign((size_t)width * height * 3, 0);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, s_frame.data());
}

// Brightness at window pixel (x, y) with y down.
int brightness(int x, int y) {
    const uint8_t* p = &s_frame[((size_t)(height - 1 - y) * width + x) * 3];
    return p[0] + p[1] + p[2];
}

// The frame as a PNG in the test folder, to be looked at.
void keep_frame(const char* name) {
    image img = {};
    if (!image_alloc(&img, width, height, 3, 1)) return;
    for (int y = 0; y < height; y++)
        memcpy(img.pixels + (size_t)y * width * 3, &s_frame[(size_t)(height - 1 - y) * width * 3], (size_t)width * 3);
    std::string path = testing::TempDir() + name;
    data_stream* s = data_open(path.c_str(), "wb");
    if (s) {
        image_write_png(s, &img, false);
        data_close(s);
    }
    image_free(&img);
}

struct EditorScreen : ::testing::Test {
    void SetUp() override {
        std::string xdg;
        ASSERT_TRUE(use_generated_data("editorscreen", &xdg));
        data_make_folders((xdg + "/Dirtwake/").c_str());
        FILE* f = fopen((xdg + "/Dirtwake/config").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("video_mode=Windowed\ntrack=testramp\n", f);
        fclose(f);
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        platform_use(&platform_sdl);
        clock_install(nullptr);  // a scripted clock left by a test before would never move
        game_reset_for_tests();
        event_clear();
    }
    void TearDown() override {
        game_reset_for_tests();
        platform_use(&platform_scripted);
        release_generated_data();
    }
    bool start() {
        std::vector<std::string> args = {"dirtwake", "--nosound", "--editor", "--track", "testramp", "--lock-fps", "64", "--width",
                                         std::to_string(width), "--height", std::to_string(height)};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (game_startup((int)args.size(), argv.data()) != -1) return false;
        if (!g_window || g_window->width != width || g_window->height != height) {
            game_shutdown();
            return false;
        }
        // The loop's clock starts now, not where an earlier game in this
        // process (on the scripted clock) left it.
        main_loop_begin();
        return true;
    }
    void key(int32_t code) {
        event_post(code, true, clock_seconds());
        if (code >= 256) event_post(code, false, clock_seconds());
        ASSERT_TRUE(main_loop_frame());
    }
};

TEST_F(EditorScreen, TheViewShowsThePanelTheStatusAndTheStroke) {
    if (!start()) GTEST_SKIP() << "no offscreen GL context on this machine";
    ASSERT_TRUE(g_game.track_loaded);
    for (int k = 0; k < 6 && g_game.view_mode != view_editor; k++) key(key_tab_char);
    ASSERT_EQ(g_game.view_mode, view_editor);
    // The pointer is kept across games in one process: put it in the corner,
    // where the "after" picture has it too, so its brush outline is in
    // neither picture.
    pointer_set(width - 5, 5);
    g_frame_hooks.before_present = read_frame;
    ASSERT_TRUE(main_loop_frame());
    keep_frame("editor_view.png");
    std::vector<uint8_t> before = s_frame;
    // The panel is dark with light writing; the ground right of it is lit.
    int panel_light = 0, panel_dark = 0;
    for (int y = 0; y < panel_row_pixels * 16; y++)
        for (int x = 0; x < panel_width_pixels; x++) (brightness(x, y) > 500 ? panel_light : panel_dark)++;
    EXPECT_GT(panel_light, 300) << "the mode names are written";
    EXPECT_GT(panel_dark, panel_light * 3);
    EXPECT_GT(brightness(width * 3 / 4, height / 2), 150);

    // A deep stroke at (180, 150) on the ground, right of the panel.
    g_editor_panel.strength = 5;
    panel_press(panel_row_of("Lower"), 10);
    float p[2];
    editor_ground_to_screen(&g_editor, &g_editor_panel, 180, 150, p);
    ASSERT_GT(p[0], panel_width_pixels + 70);
    pointer_set((int)p[0], (int)p[1]);
    event_post(key_mouse_left, true, clock_seconds());
    for (int k = 0; k < 4; k++) ASSERT_TRUE(main_loop_frame());
    event_post(key_mouse_left, false, clock_seconds());
    ASSERT_TRUE(main_loop_frame());
    EXPECT_NEAR(terrain_height(&g_terrain, 180, 150), -32, 0.01);
    // The pointer back in the corner, the brush outline out of the picture.
    pointer_set(width - 5, 5);
    ASSERT_TRUE(main_loop_frame());
    keep_frame("editor_stroke.png");
    int changed_near = 0, changed_far = 0;
    double radius = g_editor_panel.radius;
    for (int y = 0; y < height - 24; y++)
        for (int x = panel_width_pixels; x < width; x++) {
            size_t k = ((size_t)(height - 1 - y) * width + x) * 3;
            int d = std::abs(before[k] - s_frame[k]) + std::abs(before[k + 1] - s_frame[k + 1]) +
                    std::abs(before[k + 2] - s_frame[k + 2]);
            if (d < 30) continue;
            double from = std::hypot(x - p[0], y - p[1]);
            (from < radius + 4 ? changed_near : changed_far)++;
        }
    EXPECT_GT(changed_near, 3000) << "the hollow shows where it was made";
    EXPECT_LT(changed_far, 200) << "and nowhere else";
    EXPECT_EQ(game_shutdown(), 0);
}

}  // namespace
