// The HUD on the offscreen context with the generated pictures and font: the
// tachometer's needle turns with the engine speed, the map puts the watched
// rider's arrow where his bike stands on rabbithill, and the results table
// writes the riders' numbers in the order of the results.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dwtool/commands.h"
#include "dwtool/race.h"
#include "files/config.h"
#include "frame/frame.h"
#include "platform/window.h"
#include "race/race_fixture.h"
#include "render/gl_ext.h"
#include "render/ground.h"
#include "render/scene.h"
#include "render/text.h"
#include "render/texture.h"
#include "sim/bike.h"
#include "support/generated_data.h"
#include "support/offscreen_window.h"
#include "track/terrain.h"
#include "track/track.h"
#include "ui/hud.h"

#include <ode/ode.h>

namespace {

constexpr int width = 1280, height = 720;

// Pixels of the frame, bottom row first, RGB.
struct frame_pixels {
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return rgb.data() + ((size_t)y * width + x) * 3; }
};

frame_pixels grab() {
    frame_pixels f;
    f.rgb.resize((size_t)width * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, f.rgb.data());
    return f;
}

// A point of the flat screen frame (H = 1) as a pixel, y up from the bottom.
void to_pixel(float w, float x, float y, float* px, float* py) {
    *px = (x + w) / (2 * w) * width;
    *py = (y + 1) / 2 * height;
}

// Centroid of the pixels in a box that pass a test; false when too few.
template <class Test>
bool centroid(const frame_pixels& f, int x0, int y0, int x1, int y1, Test test, float* cx, float* cy, int* count) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < height; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < width; x++)
            if (test(f.at(x, y))) {
                sx += x + 0.5;
                sy += y + 0.5;
                n++;
            }
    *count = n;
    if (n < 4) return false;
    *cx = (float)(sx / n);
    *cy = (float)(sy / n);
    return true;
}

// Each row's rider number (as the table writes it, padded to three), drawn
// alone where the row's number ends, matches
// the table's ink there best of all the numbers, and matches it closely. Ink
// is brightness above the box's median (the row's background).
void expect_rows_read(const frame_pixels& table, float sw, const std::vector<std::string>& expected) {
    const float unit = height / 50.0f;  // one text unit of the 50-line grid in pixels
    const int rows = (int)expected.size();
    for (int r = 0; r < rows; r++) {
        float right, top;
        hud_results_row_place(r, &right, &top);
        int x0 = (int)((right - 1.9f) * unit), x1 = (int)(right * unit) + 2;  // clear of the place column
        int y1 = height - (int)(top * unit), y0 = height - (int)((top + 1) * unit);
        auto ink_of = [&](const frame_pixels& f) {
            std::vector<int> lum;
            for (int y = y0; y < y1; y++)
                for (int x = x0; x < x1; x++) lum.push_back(f.at(x, y)[0] + f.at(x, y)[1] + f.at(x, y)[2]);
            std::vector<int> sorted = lum;
            std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
            int median = sorted[sorted.size() / 2];
            for (int& l : lum) l = l > median ? l - median : 0;
            return lum;
        };
        std::vector<int> row_ink = ink_of(table);
        int best = -1;
        long best_score = 1L << 40, own_ink = 0;
        for (int k = 0; k < rows; k++) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            text_frame(50, sw, 1);
            glTranslatef(right - text_width(expected[k].c_str()), -top, 0);
            text_plain(0.75f, 0.75f, 0.75f, 1, expected[k].c_str());
            text_frame_pop();
            std::vector<int> alone = ink_of(grab());
            long score = 0;
            for (size_t i = 0; i < alone.size(); i++) {
                score += std::abs(alone[i] - row_ink[i]);
                if (k == r) own_ink += alone[i];
            }
            if (score < best_score) {
                best_score = score;
                best = k;
            }
        }
        EXPECT_EQ(best, r) << "row " << r << " should read " << expected[r];
        EXPECT_GT(own_ink, 0) << "row " << r;
        EXPECT_LT(best_score, own_ink / 2) << "row " << r;
    }
}

// An offscreen window, the generated data, the GL textures and the fonts.
struct HudScreen : RaceTable {
    window* w = nullptr;
    void SetUp() override {
        RaceTable::SetUp();
        std::string data = DW_DATA_DIR;
        ASSERT_EQ(access((data + "/tach.png").c_str(), R_OK), 0) << "build the gamedata target";
        setenv("DW_HOME", data.c_str(), 1);
        data_reset_for_tests();
        w = offscreen_window_open("Dirtwake HUD test", width, height);
        if (!w) {
            GTEST_SKIP() << "no offscreen GL context on this machine";
        }
        ASSERT_TRUE(texture_start_gl());
        fonts_load();
        hud_release_pictures();
    }
    void TearDown() override {
        if (w) {
            hud_release_pictures();
            fonts_free();
            texture_stop();
            gl_stop();
            offscreen_window_close(w);
        }
        RaceTable::TearDown();
    }
    static float clear_and_frame() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return hud_screen(width, height);
    }
};

bool needle_red(const uint8_t* p) { return p[0] > 140 && p[1] < 25 && p[2] < 25; }
bool arrow_red(const uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }

TEST_F(HudScreen, TachometerNeedleTurnsWithTheEngineSpeed) {
    struct row {
        double rpm;
        float degrees;  // clockwise from straight up
    } rows[] = {{0, -135}, {3000, -84.375f}, {8000, 0}, {11000, 50.625f}, {16000, 135}};
    for (const row& r : rows) {
        float sw = clear_and_frame();
        static hud_rider_view v;
        v = hud_rider_view{};
        v.present = true;
        v.rpm = r.rpm;
        v.gear = 2;
        hud_draw_rider_view(&v, sw);
        frame_pixels f = grab();
        float cx, cy;
        to_pixel(sw, sw - hud_gauge_unit, -1 + hud_gauge_unit, &cx, &cy);
        int radius = (int)(hud_gauge_unit * height / 2);
        float nx, ny;
        int count;
        ASSERT_TRUE(centroid(f, (int)cx - radius, (int)cy - radius, (int)cx + radius, (int)cy + radius, needle_red,
                             &nx, &ny, &count))
            << r.rpm << " rpm: no needle";
        float degrees = std::atan2(nx - cx, ny - cy) * 180 / (float)pi;
        EXPECT_NEAR(degrees, r.degrees, 5) << r.rpm << " rpm";
        // Out along the needle, not over the hub.
        EXPECT_GT(std::hypot(nx - cx, ny - cy), radius * 0.35f) << r.rpm;
    }
}

TEST_F(HudScreen, LeanArcStandsOnTheSideOfTheLeanAndTurnsRedBeyond36Degrees) {
    struct row {
        float degrees;
        bool left, red;
    } rows[] = {{40, true, true}, {30, true, false}, {-40, false, true}, {-20, false, false}};
    for (const row& r : rows) {
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        float sw = hud_screen(width, height);
        static hud_rider_view v;
        v = hud_rider_view{};
        v.present = true;
        v.lean_shown = true;
        v.lean = r.degrees * (float)pi / 180;
        hud_draw_rider_view(&v, sw);
        frame_pixels f = grab();
        // Just above the horizontal through the centre, three quarters of the
        // way out along the ring, on either side.
        float lx, rx, y;
        to_pixel(sw, -0.8f * hud_lean_radius, 0.05f, &lx, &y);
        to_pixel(sw, 0.8f * hud_lean_radius, 0.05f, &rx, &y);
        const uint8_t* on = f.at((int)(r.left ? lx : rx), (int)y);
        const uint8_t* off = f.at((int)(r.left ? rx : lx), (int)y);
        const int grey = f.at(1, height / 2)[0];  // the background
        EXPECT_EQ(off[0], grey) << r.degrees << ": nothing on the other side";
        EXPECT_EQ(off[1], grey) << r.degrees;
        if (r.red) {
            EXPECT_GT(on[0], grey) << r.degrees;
            EXPECT_LT(on[1], grey - 10) << r.degrees;
        } else {
            EXPECT_LT(on[0], grey - 10) << r.degrees;
            EXPECT_EQ(on[0], on[1]) << r.degrees << ": black";
        }
    }
}

TEST_F(HudScreen, ResultsTableWritesTheNumbersInResultsOrder) {
    add(0, "3");
    add(1, "118");
    add(2, "23");
    race_control_reset(0, 2, 0);
    give(2, steady(9, 100, 200));
    give(0, steady(9, 356, 200));
    give(1, steady(9, 100, 250));
    for (int slot = 0; slot < 3; slot++) g_sim.bikes[slot]->race.finished = true;
    g_sim.tick = 3000;
    race_update_order_and_results();
    ASSERT_TRUE(g_results.written);
    float sw = clear_and_frame();
    static hud_overlay_view v;
    hud_gather_overlay(no_slot, nullptr, &v);  // every row grey
    ASSERT_EQ(v.row_count, 3);
    hud_draw_overlay_view(&v, sw);
    frame_pixels table = grab();

    expect_rows_read(table, sw, {" 23", "  3", "118"});
}

}  // namespace

// The map with a race on rabbithill: the arrow stands over the watched
// rider's chassis, and marks keep their size on screen at any map scale.
TEST(HudMap, TheWatchedRidersArrowIsWhereHisBikeIsOnTheMapPicture) {
    std::string home;
    ASSERT_TRUE(use_generated_data("hudmap", &home));
    game_reset_for_tests();
    window* w = offscreen_window_open("Dirtwake HUD map test", width, height);
    if (!w) {
        release_generated_data();
        GTEST_SKIP() << "no offscreen GL context on this machine";
    }
    ASSERT_TRUE(texture_start_gl());
    scene_probe();
    ground_start();
    char folder[1024];
    ASSERT_TRUE(dwtool_scene_load("rabbithill", 3, ground_method_fbo, folder, sizeof folder));
    const int watched = 1;
    ASSERT_NE(g_sim.bikes[watched], nullptr);
    const dReal* p = dBodyGetPosition(g_sim.bikes[watched]->bodies[bike_body_frame]);
    float size = g_terrain.world_size;
    ASSERT_GT(size, 0);
    // The scene's track is the terrain alone: the map picture as the track load takes it.
    g_track.map_texture = texture_get("@rabbithill/map.png");
    ASSERT_NE(g_track.map_texture, 0u);

    int counts[2] = {0, 0};
    const double scales[2] = {1, 2};
    for (int k = 0; k < 2; k++) {
        g_config.map_scale = scales[k];
        static hud_rider_view v;
        hud_gather_rider(watched, &v);
        ASSERT_TRUE(v.map_shown);
        EXPECT_EQ(v.rider_count, 3);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        float sw = hud_screen(width, height);
        hud_draw_rider_view(&v, sw);
        frame_pixels f = grab();
        float side = (float)scales[k] * hud_map_side;
        float ex, ey;
        to_pixel(sw, sw - side + (float)p[0] / size * side, 1 - (float)p[2] / size * side, &ex, &ey);
        float ax, ay;
        ASSERT_TRUE(centroid(f, (int)ex - 12, (int)ey - 12, (int)ex + 13, (int)ey + 13, arrow_red, &ax, &ay, &counts[k]))
            << "no arrow near (" << ex << ", " << ey << ") at map scale " << scales[k];
        EXPECT_NEAR(ax, ex, 2) << scales[k];
        EXPECT_NEAR(ay, ey, 2) << scales[k];
    }
    EXPECT_NEAR(counts[1], counts[0], counts[0] * 0.3) << "the arrow keeps its size on screen";
    g_config.map_scale = 1;

    g_track.map_texture = 0;
    dwtool_scene_unload(3);
    hud_release_pictures();
    scene_release();
    ground_stop();
    texture_stop();
    gl_stop();
    offscreen_window_close(w);
    release_generated_data();
    game_reset_for_tests();
}

// A race of three riders over one lap of rabbithill to the flag: the
// results table is final and lists every classified rider in results order.
TEST(HudRace, AtTheFlagTheResultsTableListsEveryClassifiedRider) {
    std::string home;
    ASSERT_TRUE(use_generated_data("hudrace", &home));
    game_reset_for_tests();
    headless_race_options o;
    headless_race_options_defaults(&o);
    o.riders = 3;
    o.laps = 1;
    char error[256];
    ASSERT_TRUE(headless_race_begin("rabbithill", &o, error, sizeof error)) << error;
    int limit = headless_race_tick_limit(&o);
    while (!headless_race_done() && g_sim.tick < limit) headless_race_tick();
    ASSERT_TRUE(headless_race_done()) << "no flag after " << g_sim.tick << " ticks";

    static hud_overlay_view v;
    hud_gather_overlay(0, nullptr, &v);
    EXPECT_TRUE(v.results_shown);
    EXPECT_TRUE(v.final_results);
    ASSERT_EQ(v.row_count, g_results.count);
    ASSERT_EQ(v.row_count, 3);
    std::vector<std::string> numbers;
    for (int r = 0; r < v.row_count; r++) {
        EXPECT_EQ(v.rows[r].slot, g_results.order[r].slot) << r;
        EXPECT_EQ(std::string(v.rows[r].number).find(g_sim.bikes[v.rows[r].slot]->plate_text), 3 - strlen(g_sim.bikes[v.rows[r].slot]->plate_text));
        numbers.push_back(v.rows[r].number);
    }
    EXPECT_NE(std::string(v.total).find("Total Race Time: "), std::string::npos);

    window* w = offscreen_window_open("Dirtwake HUD race test", width, height);
    if (w) {
        EXPECT_TRUE(texture_start_gl());
        fonts_load();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        float sw = hud_screen(width, height);
        v.watched = no_slot;  // every row grey
        hud_draw_overlay_view(&v, sw);
        expect_rows_read(grab(), sw, numbers);
        fonts_free();
        texture_stop();
        gl_stop();
        offscreen_window_close(w);
    }
    headless_race_end();
    release_generated_data();
    game_reset_for_tests();
}
