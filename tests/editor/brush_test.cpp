// The editor's height brushes, undo ring, gradients and "edinfo" on a flat
// field in memory: 129 x 129 samples 1 ft apart, seen in a 512 pixel square
// window at zoom 1 (an eighth of a foot per pixel).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/panel.h"
#include "support/temp_path.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

constexpr int window = 512;

struct Editor : ::testing::Test {
    std::string folder;
    void SetUp() override {
        folder = test_temp_path("editor");
        snprintf(g_track.folder, sizeof g_track.folder, "%s", folder.c_str());
        terrain_lighting light = {{0, 1, 0}, {1, 1, 1}, {0.2f, 0.2f, 0.2f}, false};
        ASSERT_TRUE(terrain_create(&g_terrain, 6, 1.0f, &light));
        editor_panel_defaults();
        editor_setup();
        ASSERT_NE(g_editor.ground, nullptr);
        g_editor.width = g_editor.height = window;
    }
    void TearDown() override {
        editor_free();
        terrain_free(&g_terrain);
        g_track.folder[0] = 0;
        remove_test_temp(folder);
    }
    float h(int i, int j) const { return g_terrain.heights[i + j * g_terrain.size]; }
    std::vector<float> heights() const {
        return std::vector<float>(g_terrain.heights, g_terrain.heights + (size_t)g_terrain.size * g_terrain.size);
    }
    // A stroke as the pointer makes it: pressed, `applications` brush
    // applications at ground x, z, released.
    void stroke(int mode, float x, float z, int applications = 1) {
        editor_set_mode(mode);
        float p[2];
        editor_ground_to_screen(&g_editor, &g_editor_panel, x, z, p);
        g_editor.pointer[0] = (int)std::lround(p[0]);
        g_editor.pointer[1] = (int)std::lround(p[1]);
        editor_stroke_begin();
        for (int k = 0; k < applications; k++) editor_brush_apply(x, z);
        editor_stroke_end();
        g_editor.has_previous = false;
    }
    double pixel() const { return editor_pixel_size(&g_editor, &g_editor_panel); }
};

// The brush rules at a glance: each row sets the panel up, shapes the
// ground, strokes, and checks what the ground became.
TEST_F(Editor, BrushRules) {
    struct rule {
        const char* what;
        std::function<void(Editor&)> run;
    };
    const rule rules[] = {
        {"Strength 3: Raise lifts the centre by 8 at most however long it is held",
         [](Editor& t) {
             t.stroke(editor_mode_raise, 64, 64, 20);
             EXPECT_FLOAT_EQ(t.h(64, 64), 8);
             // Pressed again, it lifts again.
             t.stroke(editor_mode_raise, 64, 64, 3);
             EXPECT_FLOAT_EQ(t.h(64, 64), 16);
         }},
        {"Focus 1: a hard edge at Radius x u",
         [](Editor& t) {
             g_editor_panel.focus = 1;
             g_editor_panel.radius = 80;  // 10 ft
             t.stroke(editor_mode_raise, 64, 64);
             EXPECT_FLOAT_EQ(t.h(64, 64), 8);
             EXPECT_FLOAT_EQ(t.h(64 + 9, 64), 8);
             EXPECT_FLOAT_EQ(t.h(64, 64 - 9), 8);
             EXPECT_FLOAT_EQ(t.h(64 + 10, 64), 0);
             EXPECT_FLOAT_EQ(t.h(64 + 7, 64 + 7), 8);  // 9.9 ft away
         }},
        {"Focus 0: a smooth bump over the whole radius",
         [](Editor& t) {
             g_editor_panel.focus = 0;
             g_editor_panel.radius = 80;
             t.stroke(editor_mode_raise, 64, 64);
             EXPECT_FLOAT_EQ(t.h(64, 64), 8);
             EXPECT_NEAR(t.h(64 + 5, 64), 4, 1e-5);  // halfway: 2t^3 - 3t^2 + 1 = 1/2
             for (int d = 1; d < 10; d++) EXPECT_LT(t.h(64 + d, 64), t.h(64 + d - 1, 64)) << d;
             EXPECT_GT(t.h(64 + 9, 64), 0);
             EXPECT_EQ(t.h(64 + 10, 64), 0);
         }},
        {"Raise Only with Smooth never lowers a point",
         [](Editor& t) {
             t.stroke(editor_mode_raise, 64, 64);
             std::vector<float> before = t.heights();
             g_editor_panel.submode = editor_raise_only;
             t.stroke(editor_mode_smooth, 64, 64, 3);
             std::vector<float> after = t.heights();
             bool raised = false;
             for (size_t k = 0; k < before.size(); k++) {
                 EXPECT_GE(after[k], before[k]) << k;
                 raised = raised || after[k] > before[k];
             }
             EXPECT_TRUE(raised);
         }},
        {"Lower Only with Smooth never raises, and the peak comes down",
         [](Editor& t) {
             t.stroke(editor_mode_raise, 64, 64);
             std::vector<float> before = t.heights();
             g_editor_panel.submode = editor_lower_only;
             t.stroke(editor_mode_smooth, 64, 64);
             std::vector<float> after = t.heights();
             for (size_t k = 0; k < before.size(); k++) EXPECT_LE(after[k], before[k]) << k;
             EXPECT_LT(t.h(64, 64), 8);
         }},
        {"No gradient selected: Linear Paint flattens the brushed area to 0",
         [](Editor& t) {
             t.stroke(editor_mode_raise, 64, 64);
             g_editor_panel.focus = 1;
             g_editor_panel.strength = 0;  // the per-application limit is then the whole step
             t.stroke(editor_mode_linear_paint, 64, 64);
             for (int d = 0; d < 8; d++) EXPECT_NEAR(t.h(64 + d, 64), 0, 1e-5) << d;  // 8 ft of radius
         }},
        {"A gradient shorter than 1/1000 ft counts as none",
         [](Editor& t) {
             int g = editor_gradient_add(60, 60, 60.0005f, 60);
             gradient_point_add(&g_editor.gradients[g], 0, 0, 5);
             g_editor.gradient = g;
             g_editor_panel.strength = 0;
             t.stroke(editor_mode_linear_paint, 64, 64);
             EXPECT_EQ(t.h(64, 64), 0);
             EXPECT_FALSE(std::isnan(t.h(64, 64)));
         }},
        {"Linear Paint follows the profile along the gradient",
         [](Editor& t) {
             int g = editor_gradient_add(40, 64, 90, 64);
             gradient_point_add(&g_editor.gradients[g], 0, 0, 0);
             gradient_point_add(&g_editor.gradients[g], 0, 50, 10);
             g_editor.gradient = g;
             g_editor_panel.strength = 0;
             g_editor_panel.focus = 1;
             t.stroke(editor_mode_linear_paint, 64, 64);
             EXPECT_NEAR(t.h(64, 64), 24 * 10 / 50.0, 1e-4);
             EXPECT_NEAR(t.h(70, 60), 30 * 10 / 50.0, 1e-4);
         }},
        {"At Zoom -3 the radius spans the field: a stroke at a corner stays inside it",
         [](Editor& t) {
             g_editor_panel.zoom = -3;
             g_editor_panel.radius = 128;
             t.stroke(editor_mode_raise, 0, 0);
             t.stroke(editor_mode_smooth, 128, 128);
             t.stroke(editor_mode_smudge, 0, 128, 2);
             EXPECT_FLOAT_EQ(t.h(0, 0), 8);
             EXPECT_GT(t.h(128, 128), 0);
         }},
        {"Smudge with the pointer on its anchor changes nothing and makes no NaN",
         [](Editor& t) {
             t.stroke(editor_mode_raise, 64, 64);
             std::vector<float> before = t.heights();
             t.stroke(editor_mode_smudge, 64, 64, 5);
             EXPECT_EQ(t.heights(), before);
         }},
        {"Snap at the far edge keeps its block inside the grid",
         [](Editor& t) {
             t.stroke(editor_mode_raise, 128, 128);
             g_editor_panel.strength = -5;  // the smallest block, k = 1
             t.stroke(editor_mode_snap, 128, 128);
             t.stroke(editor_mode_snap, 500, -500);
             g_editor_panel.strength = 5;  // a block of 32
             t.stroke(editor_mode_snap, 127.9f, 127.9f);
             // The block 96..128 is the plane through its corners.
             EXPECT_NEAR(t.h(112, 112), (t.h(96, 96) + t.h(128, 128)) / 2, 1e-4);
         }},
        {"A window of no size divides by nothing",
         [](Editor& t) {
             g_editor.width = g_editor.height = 0;
             EXPECT_TRUE(std::isfinite(t.pixel()));
             t.stroke(editor_mode_raise, 64, 64);
             for (float v : t.heights()) ASSERT_FALSE(std::isnan(v));
         }},
    };
    for (const rule& r : rules) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        r.run(*this);
    }
}

TEST_F(Editor, TenUndosAfterEightStrokesRestoreSevenThenSayThereAreNoMore) {
    std::vector<std::vector<float>> after;
    after.push_back(heights());
    for (int k = 0; k < 8; k++) {
        stroke(editor_mode_raise, 20.0f + 12 * k, 64);
        after.push_back(heights());
    }
    for (int k = 7; k >= 1; k--) {
        editor_undo();
        EXPECT_STREQ(g_editor.status, "Undo!");
        EXPECT_EQ(heights(), after[k]) << k;
    }
    for (int k = 0; k < 3; k++) {
        editor_undo();
        EXPECT_STREQ(g_editor.status, "No more undo levels!");
        EXPECT_EQ(heights(), after[1]);
    }
}

TEST_F(Editor, UndoBringsBackTheShadingToo) {
    size_t bytes = (size_t)g_terrain.size * g_terrain.size * 3;
    stroke(editor_mode_raise, 64, 64);
    std::vector<uint8_t> shading(g_terrain.shading, g_terrain.shading + bytes);
    std::vector<float> raised = heights();
    stroke(editor_mode_lower, 60, 64);
    stroke(editor_mode_smooth, 64, 64, 2);
    editor_undo();
    editor_undo();
    EXPECT_EQ(heights(), raised);
    EXPECT_EQ(std::vector<uint8_t>(g_terrain.shading, g_terrain.shading + bytes), shading);
    // And back to the ground as it was loaded.
    editor_undo();
    for (float v : heights()) ASSERT_EQ(v, 0);
    editor_undo();
    EXPECT_STREQ(g_editor.status, "No more undo levels!");
}

TEST_F(Editor, ZoomAndStrengthKeysStayInTheirRanges) {
    for (int k = 0; k < 40; k++) editor_key('=', true);
    EXPECT_EQ(g_editor_panel.zoom, 8);
    for (int k = 0; k < 40; k++) editor_key('-', true);
    EXPECT_EQ(g_editor_panel.zoom, -3);
    for (int k = 0; k < 60; k++) editor_key(']', true);
    EXPECT_EQ(g_editor_panel.strength, 5);
    for (int k = 0; k < 60; k++) editor_key('[', true);
    EXPECT_EQ(g_editor_panel.strength, -5);
    EXPECT_STREQ(g_editor.status, "Pressed 0x5b ('[')");
}

TEST_F(Editor, SetFromTerrainMakesAStraightRampOneLine) {
    // A ramp of 1 in 8 along x.
    for (int j = 0; j < g_terrain.size; j++)
        for (int i = 0; i < g_terrain.size; i++) g_terrain.heights[i + j * g_terrain.size] = i / 8.0f;
    int g = editor_gradient_add(10, 64, 110, 64);
    g_editor.gradient = g;
    editor_gradient_from_terrain(g);
    const editor_gradient& r = g_editor.gradients[g];
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.points[0].type, 0);
    EXPECT_NEAR(r.points[1].position, 100, 1e-4);
    EXPECT_NEAR(gradient_profile(&r, 50), 60 / 8.0, 1e-3);
    // A ramp with a bend keeps the bend.
    for (int j = 0; j < g_terrain.size; j++)
        for (int i = 0; i < g_terrain.size; i++) g_terrain.heights[i + j * g_terrain.size] = i < 60 ? 0 : (i - 60) / 4.0f;
    editor_gradient_from_terrain(g);
    ASSERT_GE(r.count, 3);
    EXPECT_NEAR(gradient_profile(&r, 20), 0, 0.05);
    EXPECT_NEAR(gradient_profile(&r, 90), 10, 0.05);
}

TEST_F(Editor, ProfileCurvesAndSlopes) {
    int g = editor_gradient_add(0, 0, 30, 0);
    editor_gradient* r = &g_editor.gradients[g];
    gradient_point_add(r, 0, 0, 0);
    gradient_point_add(r, 1, 10, 10);
    gradient_point_add(r, 0, 20, 10);
    gradient_point_add(r, 0, 30, 0);
    EXPECT_EQ(gradient_profile(r, -5), 0);
    EXPECT_NEAR(gradient_profile(r, 5), 5, 1e-5);
    EXPECT_EQ(gradient_profile(r, 40), 0);
    // Point 1 takes the line segment before it; point 2, after a curve,
    // the line segment after it.
    EXPECT_NEAR(gradient_slope(r, 1), 1, 1e-6);
    EXPECT_NEAR(gradient_slope(r, 2), -1, 1e-6);
    // The curve from point 1 leaves at slope 1 and arrives at slope -1.
    EXPECT_NEAR(gradient_profile(r, 10.01f), 10.01f, 1e-3);
    EXPECT_NEAR(gradient_profile(r, 19.99f), 10.01f, 1e-3);
    EXPECT_GT(gradient_profile(r, 15), 10);
    EXPECT_NEAR(gradient_profile(r, 25), 5, 1e-5);
}

TEST_F(Editor, EdinfoIsReadForgivinglyAndWrittenBack) {
    std::string path = folder + "_edinfo";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("add_point 1 5 5\n"            // before any gradient: dropped
          "add_gradient 1 2 3 4\n"
          "add_point 0 20 2\n"
          "add_point 1 10 1\n"
          "add_point 0 10 9\n"           // the same position again: dropped
          "add_point 7 0 0\n"            // any type but 1 is a line
          "add_gradient 1 2 nan 4\n"     // not finite: skipped
          "comment line\n"
          "add_gradient 5 6 7\n"         // short: skipped
          "add_point 1 3\n",             // short: skipped
          f);
    fclose(f);
    editor_gradients_free();
    ASSERT_TRUE(editor_read_edinfo(path.c_str()));
    ASSERT_EQ(g_editor.gradient_count, 1);
    const editor_gradient& g = g_editor.gradients[0];
    EXPECT_EQ(g.start[0], 1);
    EXPECT_EQ(g.end[1], 4);
    ASSERT_EQ(g.count, 3);
    EXPECT_EQ(g.points[0].position, 0);
    EXPECT_EQ(g.points[0].type, 0);
    EXPECT_EQ(g.points[1].position, 10);
    EXPECT_EQ(g.points[1].height, 1);
    EXPECT_EQ(g.points[1].type, 1);
    EXPECT_EQ(g.points[2].position, 20);

    ASSERT_TRUE(editor_write_edinfo(path.c_str()));
    editor_gradients_free();
    ASSERT_TRUE(editor_read_edinfo(path.c_str()));
    ASSERT_EQ(g_editor.gradient_count, 1);
    EXPECT_EQ(g_editor.gradients[0].count, 3);
    EXPECT_EQ(g_editor.gradients[0].points[1].type, 1);
    remove(path.c_str());
}

TEST_F(Editor, SceneIdentifiers) {
    const struct {
        const char* name;
        const char* id;
    } cases[] = {
        {"@9tree.jm", "_9tree"},           // a leading digit gets "_"
        {"@models/9tree.jm", "_9tree"},    // the "/" is kept, as "_"
        {"@bale.jm", "bale"},
        {"@a.b/hay-bale.v2.jm", "_hay_bale_v2"},
        {"plain", "plain"},
        {"@", "_"},
    };
    for (const auto& c : cases) {
        char out[64];
        editor_pov_identifier(c.name, out, sizeof out);
        EXPECT_STREQ(out, c.id) << c.name;
    }
}

TEST_F(Editor, PanelPressesSelectModesAndStepValues) {
    int row = panel_row_of("Smudge");
    ASSERT_GE(row, 0);
    panel_press(row, 10);
    EXPECT_EQ(g_editor.mode, editor_mode_smudge);
    row = panel_row_of("Radius");
    ASSERT_GE(row, 0);
    panel_press(row, panel_width_pixels - 1);
    EXPECT_EQ(g_editor_panel.radius, 65);
    panel_press(row, 1);
    panel_press(row, 1);
    EXPECT_EQ(g_editor_panel.radius, 63);
    // A gradient stroke leaves its change pending; a mode change keeps it
    // as an undo level.
    int g = editor_gradient_add(0, 64, 128, 64);
    gradient_point_add(&g_editor.gradients[g], 0, 0, 5);
    g_editor.gradient = g;
    stroke(editor_mode_linear_add, 64, 64);
    EXPECT_TRUE(g_editor.pending);
    EXPECT_EQ(g_editor.step_count, 0);
    panel_press(panel_row_of("Lower"), 10);
    EXPECT_EQ(g_editor.mode, editor_mode_lower);
    EXPECT_FALSE(g_editor.pending);
    EXPECT_EQ(g_editor.step_count, 1);
    editor_undo();
    EXPECT_EQ(h(64, 64), 0);
}

}  // namespace
