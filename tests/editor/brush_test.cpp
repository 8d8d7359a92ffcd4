// The editor's height brushes, undo ring, gradients and "edinfo" on a flat
// field in memory: 129 x 129 samples 1 ft apart, seen in a 512 pixel square
// window at zoom 1 (an eighth of a foot per pixel).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/mem.h"
#include "editor/editor.h"
#include "editor/panel.h"
#include "support/messages.h"
#include "support/temp_path.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

constexpr int window = 512;

struct Editor : ::testing::Test {
    std::string folder;
    void SetUp() override {
        // Every block is tracked, so a test ends with none of the editor's
        // left behind.
        setenv("DW_CHECK_ALLOC", "1", 1);
        mem_reset_for_tests();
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
        g_editor_undo_budget = editor_undo_budget;
        mem_fail_for_tests(-1);
        editor_free();
        terrain_free(&g_terrain);
        g_track.folder[0] = 0;
        remove_test_temp(folder);
        EXPECT_EQ(mem_tracked_count(), 0) << "blocks left after the editor and the ground were freed";
        unsetenv("DW_CHECK_ALLOC");
        mem_reset_for_tests();
    }
    float h(int i, int j) const { return g_terrain.heights[i + j * g_terrain.size]; }
    std::vector<float> heights() const {
        return std::vector<float>(g_terrain.heights, g_terrain.heights + (size_t)g_terrain.size * g_terrain.size);
    }
    std::vector<uint8_t> shading() const {
        return std::vector<uint8_t>(g_terrain.shading, g_terrain.shading + (size_t)g_terrain.size * g_terrain.size * 3);
    }
    // A stroke as the pointer makes it: pressed, `applications` brush
    // applications at ground x, z, released.
    void stroke(int mode, float x, float z, int applications = 1) {
        brush(mode, x, z, applications);
        release();
    }
    // The stroke up to the release.
    void brush(int mode, float x, float z, int applications = 1) {
        editor_set_mode(mode);
        float p[2];
        editor_ground_to_screen(&g_editor, &g_editor_panel, x, z, p);
        g_editor.pointer[0] = (int)std::lround(p[0]);
        g_editor.pointer[1] = (int)std::lround(p[1]);
        editor_stroke_begin();
        for (int k = 0; k < applications; k++) editor_brush_apply(x, z);
    }
    void release() {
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

// What a level over the whole field holds: a height and three shading
// bytes for every sample.
long long whole_field_bytes() { return (long long)g_terrain.size * g_terrain.size * (sizeof(float) + 3); }

// What the kept levels hold, rectangle by rectangle.
long long bytes_held() {
    long long sum = 0;
    for (int k = 0; k < g_editor.step_count; k++) {
        const editor_undo_step& s = g_editor.steps[k];
        if (s.heights) sum += (long long)(s.i1 - s.i0 + 1) * (s.j1 - s.j0 + 1) * (sizeof(float) + 3);
    }
    return sum;
}

// Strokes whose levels are small (8 ft brush) or cover the whole field (the
// view zoomed out until the brush reaches every sample).
enum { small_change, whole_change };
void sized_stroke(Editor& t, int size, int k) {
    g_editor_panel.zoom = size == whole_change ? -3 : 1;
    // Raise and lower by turns, so every level differs from the one before.
    t.stroke(k % 2 ? editor_mode_lower : editor_mode_raise, 40.0f + 8 * (k % 7), 64);
}

// Past the budget the oldest levels go, as many as the new one needs and no
// more; undo takes back the levels kept, exactly, and the bytes held come
// down with them.
TEST_F(Editor, PastTheUndoBudgetTheOldestLevelsGo) {
    struct run {
        const char* what;
        double budget;  // in whole-field levels
        std::vector<int> sizes;
        int kept;
    };
    const run runs[] = {
        {"room for three whole-field levels", 3.5, {whole_change, whole_change, whole_change, whole_change,
                                                    whole_change, whole_change}, 3},
        {"a whole-field level pushes out only the one before the small ones", 1.5,
         {whole_change, small_change, small_change, whole_change}, 3},
        {"a whole-field level that fills the budget lets every small one go", 1.0,
         {small_change, small_change, small_change, small_change, whole_change}, 1},
        {"well within the budget the ring still stops at eight levels", 100,
         std::vector<int>(9, small_change), editor_undo_levels - 1},
    };
    for (const run& r : runs) {
        SCOPED_TRACE(r.what);
        TearDown();
        SetUp();
        g_editor_undo_budget = (long long)(r.budget * whole_field_bytes());
        std::vector<std::vector<float>> after{heights()};
        std::vector<std::vector<uint8_t>> shaded{shading()};
        for (size_t k = 0; k < r.sizes.size(); k++) {
            sized_stroke(*this, r.sizes[k], (int)k);
            ASSERT_NE(heights(), after.back()) << k;
            after.push_back(heights());
            shaded.push_back(shading());
            EXPECT_LE(g_editor.step_bytes, g_editor_undo_budget) << k;
            EXPECT_EQ(g_editor.step_bytes, bytes_held()) << k;
        }
        ASSERT_EQ(g_editor.step_count, r.kept);
        size_t n = r.sizes.size();
        for (int k = 1; k <= r.kept; k++) {
            long long held = g_editor.step_bytes;
            editor_undo();
            EXPECT_STREQ(g_editor.status, "Undo!");
            ASSERT_EQ(heights(), after[n - k]) << k;
            EXPECT_EQ(shading(), shaded[n - k]) << k;
            EXPECT_LT(g_editor.step_bytes, held) << k;
            EXPECT_EQ(g_editor.step_bytes, bytes_held()) << k;
        }
        EXPECT_EQ(g_editor.step_bytes, 0);
        editor_undo();
        EXPECT_STREQ(g_editor.status, "No more undo levels!");
        EXPECT_EQ(heights(), after[n - r.kept]);
        // The ring takes levels again from there.
        sized_stroke(*this, whole_change, 0);
        std::vector<float> again = heights();
        sized_stroke(*this, small_change, 1);
        editor_undo();
        EXPECT_EQ(heights(), again);
        EXPECT_EQ(g_editor.step_bytes, bytes_held());
    }
}

// A level that cannot be kept (too big for the budget on its own, or its
// memory refused) leaves the ground as the player made it, says so on
// screen and lets go of the levels behind it, which would lead back through
// it. The ring goes on from the ground as it is: the next stroke works from
// it, and its undo comes back to it.
TEST_F(Editor, AChangeThatCannotBeKeptForUndoLeavesTheGroundAndTheRingWhole) {
    struct failure {
        const char* what;
        double budget;      // in whole-field levels; 0: the game's own
        long long refused;  // the allocation refused at the release, counted from 0; -1: none
    };
    const failure failures[] = {
        {"a change larger than the whole budget", 0.5, -1},
        {"the heights' memory refused", 0, 0},
        {"the shading's memory refused", 0, 1},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.what);
        TearDown();
        SetUp();
        message_clear();
        if (f.budget > 0) g_editor_undo_budget = (long long)(f.budget * whole_field_bytes());
        sized_stroke(*this, small_change, 0);
        sized_stroke(*this, small_change, 1);
        ASSERT_EQ(g_editor.step_count, 2);
        ASSERT_FALSE(message_shown("Not enough memory"));

        g_editor_panel.zoom = -3;
        brush(editor_mode_raise, 64, 64);
        std::vector<float> made = heights();
        std::vector<uint8_t> made_shading = shading();
        mem_fail_for_tests(f.refused);
        release();
        mem_fail_for_tests(-1);
        EXPECT_TRUE(message_shown("Not enough memory to keep this change for undo"));
        EXPECT_EQ(heights(), made);
        EXPECT_EQ(shading(), made_shading);
        EXPECT_FALSE(g_editor.pending);
        EXPECT_EQ(g_editor.step_count, 0);
        EXPECT_EQ(g_editor.step_bytes, 0);
        editor_undo();
        EXPECT_STREQ(g_editor.status, "No more undo levels!");
        EXPECT_EQ(heights(), made);

        // Lowering where it was raised starts from the raised ground.
        g_editor_panel.zoom = 1;
        float top = h(64, 64);
        stroke(editor_mode_lower, 64, 64);
        EXPECT_FLOAT_EQ(h(64, 64), top - 8);
        EXPECT_EQ(g_editor.step_count, 1);
        EXPECT_EQ(g_editor.step_bytes, bytes_held());
        editor_undo();
        EXPECT_STREQ(g_editor.status, "Undo!");
        EXPECT_EQ(heights(), made);
        EXPECT_EQ(shading(), made_shading);
        EXPECT_EQ(g_editor.step_bytes, 0);
        editor_undo();
        EXPECT_STREQ(g_editor.status, "No more undo levels!");
    }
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
