// The console page on the offscreen context at 1280 x 720 and 1920 x 1080
// with the generated font: a dark panel over the top of the screen that
// leaves the rest of the picture alone, the message lines in white at a
// legible size, newest at the bottom, the input line under them and the
// grey cursor box at the cursor.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "files/data.h"
#include "platform/window.h"
#include "render/gl_ext.h"
#include "render/text.h"
#include "render/texture.h"
#include "support/offscreen_window.h"
#include "ui/console.h"

namespace {

struct picture {
    int width, height;
    std::vector<uint8_t> rgb;  // bottom row first
    const uint8_t* at(int x, int y_down) const {
        return rgb.data() + ((size_t)(height - 1 - y_down) * width + x) * 3;
    }
};

picture grab(int width, int height) {
    picture p = {width, height, std::vector<uint8_t>((size_t)width * height * 3)};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, p.rgb.data());
    return p;
}

bool ink(const uint8_t* c) { return c[0] > 200 && c[1] > 200 && c[2] > 200; }

// The ink of a band of rows (y down from the top): its left and right
// columns and its top and bottom rows; false when there is none.
bool ink_box(const picture& p, int y0, int y1, int* left, int* right, int* top, int* bottom) {
    *left = p.width;
    *right = -1;
    *top = p.height;
    *bottom = -1;
    for (int y = y0; y < y1 && y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            if (ink(p.at(x, y))) {
                if (x < *left) *left = x;
                if (x > *right) *right = x;
                if (y < *top) *top = y;
                if (y > *bottom) *bottom = y;
            }
    return *right >= 0;
}

class ConsoleScreen : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ConsoleScreen, PanelLinesInputAndCursorAreLegible) {
    const int width = GetParam().first, height = GetParam().second;
    std::string data = DW_DATA_DIR;
    ASSERT_EQ(access((data + "/font.png").c_str(), R_OK), 0) << "build the gamedata target";
    setenv("DW_HOME", data.c_str(), 1);
    data_reset_for_tests();
    window* w = offscreen_window_open("Dirtwake console test", width, height);
    if (!w) GTEST_SKIP() << "no offscreen GL context on this machine";
    ASSERT_TRUE(texture_start_gl());
    fonts_load();

    console_view v = {};
    const int rows = console_rows(height);
    ASSERT_GE(rows, 12);
    v.line_count = rows;
    snprintf(v.lines[rows - 1], sizeof v.lines[0], "Keycam mode ON");
    snprintf(v.lines[rows - 3], sizeof v.lines[0], "pos = { 12.50, 30.00, -4.25 }, time = 2.00");
    snprintf(v.input, sizeof v.input, "/readkeys flyby");
    v.cursor = 3;

    // A sky-blue backdrop, as the scene would leave it.
    glClearColor(0.2f, 0.6f, 0.8f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    console_draw_view(&v, width, height);
    picture p = grab(width, height);
    if (const char* keep = getenv("DW_TEST_PICTURES")) {
        std::string name = std::string(keep) + "/console_" + std::to_string(width) + "x" + std::to_string(height) + ".png";
        png_write_rgb_bottom_up(name.c_str(), p.rgb.data(), width, height);
    }

    // The lines are 1/40 of the height from 720 pixels up.
    const float unit = height / 40.0f;
    // The panel: dark over its rows, the backdrop untouched below it.
    const int panel_bottom = (int)((rows + 1) * unit);
    const uint8_t* inside = p.at(width - 5, (int)(unit * 2.5f));
    EXPECT_LT(inside[2], 80) << "the panel darkens the scene";
    const uint8_t* below = p.at(width / 2, panel_bottom + (int)unit);
    EXPECT_NEAR(below[0], 51, 2);
    EXPECT_NEAR(below[1], 153, 2);
    EXPECT_NEAR(below[2], 204, 2);

    // The newest line stands in the last message row, in white, its letters
    // over half a line high and as wide as the font says.
    int left, right, top, bottom;
    auto row_band = [&](int row, int* y0, int* y1) {
        *y0 = (int)(row * unit);
        *y1 = (int)((row + 1) * unit);
    };
    int y0, y1;
    row_band(rows - 1, &y0, &y1);
    ASSERT_TRUE(ink_box(p, y0, y1, &left, &right, &top, &bottom));
    EXPECT_NEAR(left, 0.5f * unit, unit * 0.2f);
    EXPECT_NEAR(right - left, text_width("Keycam mode ON") * unit, unit * 0.5f);
    EXPECT_GE(bottom - top, (int)(0.5f * unit));
    EXPECT_GE(bottom - top, 9) << "taller than the font's own design";
    // The empty row between the two lines holds nothing.
    row_band(rows - 2, &y0, &y1);
    EXPECT_FALSE(ink_box(p, y0 + 1, y1 - 1, &left, &right, &top, &bottom));
    row_band(rows - 3, &y0, &y1);
    ASSERT_TRUE(ink_box(p, y0, y1, &left, &right, &top, &bottom));
    EXPECT_NEAR(right - left, text_width("pos = { 12.50, 30.00, -4.25 }, time = 2.00") * unit, unit * 0.5f);

    // The input line under the messages, after the prompt, with the grey
    // cursor box over its fourth character.
    float input_top = (rows + 0.5f) * unit;
    ASSERT_TRUE(ink_box(p, (int)input_top, (int)(input_top + unit), &left, &right, &top, &bottom));
    float text_left = (0.5f + text_width("> ")) * unit;
    EXPECT_NEAR(right, text_left + text_width("/readkeys flyby") * unit, unit * 0.5f);
    int cursor_x = (int)(text_left + (text_width("/re") + text_width("a") / 2) * unit);
    int grey = 0;
    for (int y = (int)input_top; y < (int)(input_top + unit); y++) {
        const uint8_t* c = p.at(cursor_x, y);
        grey += c[0] > 100 && c[0] < 180 && abs(c[0] - c[2]) < 12;
    }
    EXPECT_GT(grey, unit / 4) << "the cursor box";
    const uint8_t* after = p.at((int)(text_left + text_width("/readkeys fl") * unit), (int)(input_top + unit * 0.05f));
    EXPECT_LT(after[0], 60) << "no cursor box elsewhere on the line";

    fonts_free();
    texture_stop();
    gl_stop();
    offscreen_window_close(w);
    unsetenv("DW_HOME");
    data_reset_for_tests();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConsoleScreen,
                         ::testing::Values(std::make_pair(1280, 720), std::make_pair(1920, 1080)));

}  // namespace
