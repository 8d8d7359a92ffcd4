// The menu pages on the offscreen context with the generated font: an item
// is drawn where the pointer hits it (the row the pointer selects is the row
// drawn highlighted, at 800x600, 1280x720 and 1920x1080), the race shows
// through the half-transparent page, and the text is drawn inside the
// window. With DW_MENU_PICTURES naming a folder, every page is written
// there as a PNG at each size to be looked at.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/config.h"
#include "files/data.h"
#include "game/game.h"
#include "render/gl_ext.h"
#include "render/text.h"
#include "render/texture.h"
#include "support/offscreen_window.h"
#include "support/scripted_game.h"
#include "ui/menu.h"

namespace {

constexpr int window_w = 1920, window_h = 1080;
const float clear_colour[3] = {0.1f, 0.6f, 0.2f};  // what stands for the race behind the page

struct shot {
    int width, height;
    std::vector<uint8_t> rgb;  // bottom row first
    const uint8_t* at(int x, int y_down) const {
        int y = height - 1 - y_down;
        return rgb.data() + ((size_t)y * width + x) * 3;
    }
};

shot draw_page(int width, int height) {
    glViewport(0, 0, window_w, window_h);
    glClearColor(clear_colour[0], clear_colour[1], clear_colour[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    menu_draw(width, height);
    shot s{width, height, std::vector<uint8_t>((size_t)width * height * 3)};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, s.rgb.data());
    return s;
}

// The colour a highlighted row's empty part has: the grey page over the
// race, the highlight over that.
void expected_colours(float highlighted[3], float plain[3]) {
    const float hl[4] = {0.2f, 0.35f, 0.75f, 0.8f};
    for (int k = 0; k < 3; k++) {
        plain[k] = clear_colour[k] * 0.5f + 0.2f * 0.5f;
        highlighted[k] = plain[k] * (1 - hl[3]) + hl[k] * hl[3];
    }
}

bool near_colour(const uint8_t* p, const float c[3]) {
    for (int k = 0; k < 3; k++)
        if (std::fabs(p[k] / 255.0f - c[k]) > 0.04f) return false;
    return true;
}

struct MenuScreen : ::testing::Test {
    window* w = nullptr;
    void SetUp() override {
        scripted_game_begin(100.0);
        std::string data = DW_DATA_DIR;
        ASSERT_EQ(access((data + "/font.png").c_str(), R_OK), 0) << "build the gamedata target";
        setenv("DW_HOME", data.c_str(), 1);
        data_reset_for_tests();
        if (g_window) window_close(g_window);
        w = offscreen_window_open("Dirtwake menu test", window_w, window_h);
        if (!w) GTEST_SKIP() << "no offscreen GL context on this machine";
        ASSERT_TRUE(texture_start_gl());
        fonts_load();
        ASSERT_TRUE(g_main_font.loaded);
    }
    void TearDown() override {
        menu_close();
        menu_free();
        if (w) {
            fonts_free();
            texture_stop();
            gl_stop();
            offscreen_window_close(w);
        }
        unsetenv("DW_HOME");
        data_reset_for_tests();
    }
};

TEST_F(MenuScreen, ItemsAreDrawnWhereThePointerHitsThem) {
    float highlighted[3], plain[3];
    expected_colours(highlighted, plain);
    const int sizes[][2] = {{800, 600}, {1280, 720}, {1920, 1080}};
    const int pages[] = {menu_main, menu_new_race, menu_bike_setup, menu_graphics, menu_controls};
    for (const auto& size : sizes) {
        for (int page : pages) {
            menu_open(page);
            static menu_view v;
            menu_gather(&v);
            SCOPED_TRACE(std::string(v.title) + " at " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
            // The first, a middle and the last item: the pointer on the row's
            // left margin (where no text is) selects it, and the frame shows
            // that row highlighted there and the others not.
            int picks[3] = {0, v.item_count / 2, v.item_count - 1};
            for (int i : picks) {
                const menu_item& it = v.items[i];
                float px, py, ox, oy;
                menu_units_to_pixels(v.lines, size[0], size[1], it.x0 + 0.1f, (it.y0 + it.y1) / 2, &px, &py);
                menu_pointer((int)px, (int)py, size[0], size[1]);
                menu_view now;
                menu_gather(&now);
                ASSERT_EQ(now.selected, i) << it.label;
                shot s = draw_page(size[0], size[1]);
                EXPECT_TRUE(near_colour(s.at((int)px, (int)py), highlighted)) << it.label;
                const menu_item& other = v.items[i == 0 ? v.item_count - 1 : 0];
                menu_units_to_pixels(v.lines, size[0], size[1], other.x0 + 0.1f, (other.y0 + other.y1) / 2, &ox, &oy);
                EXPECT_TRUE(near_colour(s.at((int)ox, (int)oy), plain)) << other.label;
            }
            // The labels are drawn: ink in the selected row beyond its margin.
            int ink = 0;
            const menu_item& it = v.items[picks[2]];
            float x0, y0, x1, y1;
            menu_units_to_pixels(v.lines, size[0], size[1], it.x0, it.y0, &x0, &y0);
            float label_end = it.value_x > it.x0 + 1 ? it.value_x : it.x1;
            menu_units_to_pixels(v.lines, size[0], size[1], label_end, it.y1, &x1, &y1);
            shot s = draw_page(size[0], size[1]);
            for (int y = (int)y0; y < (int)y1; y++)
                for (int x = (int)x0; x < (int)x1; x++)
                    if (s.at(x, y)[0] > 200 && s.at(x, y)[1] > 200) ink++;
            EXPECT_GT(ink, 10) << "the label of " << it.label;
        }
    }
}

TEST_F(MenuScreen, ThePagesArePictured) {
    const char* folder = getenv("DW_MENU_PICTURES");
    if (!folder || !folder[0]) GTEST_SKIP() << "DW_MENU_PICTURES names no folder";
    const int sizes[][2] = {{800, 600}, {1280, 720}, {1920, 1080}};
    for (const auto& size : sizes) {
        for (int page = 0; page < menu_pages; page++) {
            menu_open(page);
            static menu_view v;
            menu_gather(&v);
            if (!v.title[0]) continue;
            shot s = draw_page(size[0], size[1]);
            char name[1024];
            snprintf(name, sizeof name, "%s/page%02d_%dx%d.png", folder, page, size[0], size[1]);
            EXPECT_TRUE(png_write_rgb_bottom_up(name, s.rgb.data(), size[0], size[1])) << name;
        }
    }
}

}  // namespace
