// The loading screen on a real GL context: the step's text at the top left,
// the version at the bottom right, over the title picture; a loading frame drops the keys
// pressed meanwhile but keeps the close request. And the track-camera
// overlay's ticker.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/config.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render/camera_overlay.h"
#include "render/gl_ext.h"
#include "render/loading_screen.h"
#include "render/scene.h"
#include "render/text.h"
#include "render/texture.h"
#include "support/generated_data.h"
#include "support/offscreen_window.h"

namespace {

struct LoadingScreen : ::testing::Test {
    std::string home;
    window* w = nullptr;
    static constexpr int width = 320, height = 200;
    void SetUp() override {
        ASSERT_TRUE(use_generated_data("loadingscreen", &home));
        texture_reset_for_tests();
        config_defaults();
        w = offscreen_window_open("Dirtwake loading test", width, height, 16);
        if (!w) {
            GTEST_SKIP() << "no offscreen GL context on this machine";
        }
        ASSERT_TRUE(texture_start_gl());
        fonts_load();
    }
    void TearDown() override {
        if (w) {
            fonts_free();
            texture_stop();
            gl_stop();
            offscreen_window_close(w);
        }
        g_loading_screen.version = nullptr;
        release_generated_data();
    }
    static std::vector<uint8_t> frame() {
        std::vector<uint8_t> p((size_t)width * height * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    // Pixels in a box (x right, y down from the top-left) that pass a test.
    template <typename Test>
    static int count(const std::vector<uint8_t>& p, int x0, int y0, int x1, int y1, Test test) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += test(&p[((size_t)(height - 1 - y) * width + x) * 3]);
        return n;
    }
};

bool white(const uint8_t* c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; }
// The version's light grey, over the dark ground at the picture's foot.
bool grey(const uint8_t* c) {
    return c[0] > 100 && c[0] < 230 && std::abs(c[0] - c[1]) < 16 && std::abs(c[1] - c[2]) < 16;
}
bool lit(const uint8_t* c) { return c[0] + c[1] + c[2] > 60; }

TEST_F(LoadingScreen, StepAtTopLeftVersionAtBottomRightOverTheTitle) {
    g_loading_screen.version = "2017-04-19-1346 snapshot";
    glClearColor(1, 0, 0, 1);  // whatever was there before goes
    glClear(GL_COLOR_BUFFER_BIT);
    loading_screen_draw(width, height, 90, "Loading terrain...");
    std::vector<uint8_t> p = frame();
    // 25 lines a screen: the first line is the top 8 pixels.
    EXPECT_GT(count(p, 0, 0, width / 2, height / 25 + 1, white), 20) << "the step's text";
    EXPECT_EQ(count(p, width / 2, 0, width, height / 25, white), 0) << "a short text stays at the left";
    EXPECT_GT(count(p, width / 2, height - height / 16, width, height, grey), 20) << "the version";
    EXPECT_GT(count(p, 0, height / 4, width, height * 3 / 4, lit), width * height / 4) << "the title picture in between";
    EXPECT_EQ(count(p, 0, 0, width, height, [](const uint8_t* c) { return c[0] > 200 && c[1] < 50; }), 0);
}

TEST_F(LoadingScreen, FrameDropsKeysButNotClose) {
    event_clear();
    event_post_now(0x1048, true);  // a key pressed while loading
    event_post_now(key_close, true);
    event_post_now(0x1048, false);
    g_config.bindings[bind_throttle].value = 1;
    int before = g_loading_screen.frames;
    loading_screen("Loading tilemap");
    EXPECT_EQ(g_loading_screen.frames, before + 1);
    key_event e;
    ASSERT_TRUE(event_take(&e));
    EXPECT_EQ(e.code, key_close);
    EXPECT_FALSE(event_take(&e));
    EXPECT_EQ(g_config.bindings[bind_throttle].value, 0) << "a key held while loading does not act afterwards";
}

TEST(CameraOverlay, TickerScrollsOneEntryEveryTwoSecondsWithABlankAfterTheLast) {
    struct scroll_case {
        double clock;
        int entries, first;
        double shift;
    } cases[] = {{0, 3, 0, 0}, {1, 3, 0, 0.5}, {2, 3, 1, 0}, {6.5, 3, 3, 0.25}, {8, 3, 0, 0}, {100, 0, 0, 0},
                 {-5, 3, 0, 0}, {NAN, 3, 0, 0}};
    for (const scroll_case& c : cases) {
        int first;
        double shift;
        ticker_scroll(c.clock, c.entries, &first, &shift);
        EXPECT_EQ(first, c.first) << c.clock;
        EXPECT_NEAR(shift, c.shift, 1e-9) << c.clock;
    }
}

}  // namespace
