// Terrain rendering on a real GL context: the quadtree's split distances and
// their budgeted rebuild, the split marking, ground textures by each method,
// their refresh after the ground changes, small fields, and a shot of the
// start straight of the default course.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dwtool/commands.h"
#include "files/data.h"
#include "files/image.h"
#include "base/mem.h"
#include "platform/window.h"
#include "render/gl_ext.h"
#include "render/ground.h"
#include "render/scene.h"
#include "render/texture.h"
#include "support/generated_data.h"
#include "support/offscreen_window.h"
#include "track/terrain.h"

namespace {

// Each test gets a generated data home, a 128 x 128 offscreen GL window, the texture system and
// the ground renderer, started in that order; the test is skipped when no window opens.
struct Ground : ::testing::Test {
    std::string home;
    window* w = nullptr;
    terrain t = {};
    // Copied when the fixture is built, before SetUp overwrites the global settings, and put back
    // in TearDown so that no test leaves its settings behind.
    ground_settings saved = g_ground_settings;
    void SetUp() override {
        ASSERT_TRUE(use_generated_data("ground", &home));
        texture_reset_for_tests();
        w = offscreen_window_open("Dirtwake ground test", 128, 128);
        if (!w) {
            GTEST_SKIP() << "no offscreen GL context on this machine";
        }
        ASSERT_TRUE(texture_start_gl());
        ground_start();
        g_ground_settings = {ground_method_texsubimage, 64, 0, 50, false};
    }
    void TearDown() override {
        // terrain_free runs even when the test was skipped, on the zeroed terrain; the GL side is
        // torn down only when the window opened.
        terrain_free(&t);
        if (w) {
            ground_stop();
            texture_stop();
            gl_stop();
            offscreen_window_close(w);
        }
        g_ground_settings = saved;
        release_generated_data();
    }
    // Uses the default setup with only the texture method changed; loading also makes this terrain
    // the ground renderer's owner, as the first test checks.
    bool load(const char* track, int method) {
        terrain_setup setup;
        terrain_setup_defaults(&setup);
        setup.method = method;
        return terrain_load(&t, track, &setup);
    }
    static ground_camera camera_at(float x, float y, float z) {
        ground_camera c = {{x, y, z}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
        return c;
    }
    void settle(const ground_camera& c) {
        // Updates until no textures are pending, capped at 500 calls so that a queue that never
        // drains fails the later check instead of hanging.
        for (int k = 0; k < 500 && ground_textures_pending() > 0; k++) ground_textures_update(&t, &c);
    }
    // Level 0 of a texture.
    static std::vector<uint8_t> texels(uint32_t handle, int dim) {
        std::vector<uint8_t> p((size_t)dim * dim * 3);
        glBindTexture(GL_TEXTURE_2D, handle);
        // Pack alignment 1 keeps the rows tightly packed to match the dim * dim * 3 buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
};

int drawn_nodes(const terrain* t, const ground_camera& c) {
    ground_mark_splits(t, &c);
    // Unsplit nodes whose parent is split.
    const ground_renderer& g = g_ground;
    // Counts the drawn leaves: nodes whose parent is split and that are either at the deepest
    // level n or not split themselves. Node (j, k) at level L has its parent at (j / 2, k / 2) one
    // level up, and a root left unsplit gives 0.
    int count = 0;
    for (int level = 1; level <= g.n; level++)
        for (int k = 0; k < (1 << level); k++)
            for (int j = 0; j < (1 << level); j++)
                if (g.split_bits[ground_node(&g, level - 1, j / 2, k / 2)] &&
                    (level == g.n || !g.split_bits[ground_node(&g, level, j, k)]))
                    count++;
    return count;
}

TEST_F(Ground, AFlatFieldDrawsTheSameMeshFromAnyHeight) {
    ASSERT_TRUE(load("@testflat", ground_method_none));
    ASSERT_EQ(g_ground.owner, &t);
    // On flat ground the split marking gives the same cut at height 2 as at height 400.
    int low = drawn_nodes(&t, camera_at(128, 2, 128));
    int high = drawn_nodes(&t, camera_at(128, 400, 128));
    EXPECT_EQ(low, high);
    // Rough ground splits more near the camera than far from it.
    for (int k = 0; k < 40; k++) terrain_deform(&t, 20.0f + 5 * k, 30.0f + 4 * k, 6, (k % 2 ? 1.5f : -1.5f));
    // The loop above places 40 bumps along a diagonal, alternately raised and dug by 1.5; an
    // unlimited budget lets the rebuild finish in this one call.
    ground_rebuild_step(&t, INT64_MAX);
    EXPECT_GT(drawn_nodes(&t, camera_at(100, 3, 100)), drawn_nodes(&t, camera_at(100, 3000, 100)));
}

TEST_F(Ground, TheToleranceFollowsTheGroundDetail) {
    g_ground_settings.ground_detail = 100;
    ASSERT_TRUE(load("@testflat", ground_method_none));
    // The tolerance falls in proportion to the detail: 0.125 / 100 at detail 100, and twice that,
    // 0.0025, at detail 50.
    float fine = g_ground.tolerance;
    g_ground_settings.ground_detail = 50;
    ASSERT_TRUE(load("@testflat", ground_method_none));
    EXPECT_FLOAT_EQ(fine * 2, g_ground.tolerance);
    EXPECT_FLOAT_EQ(g_ground.tolerance, 0.125f / 50);
}

TEST_F(Ground, TheTreeCatchesUpWithAChangeWithinItsBudget) {
    ASSERT_TRUE(load("@testflat", ground_method_none));
    int root = ground_node(&g_ground, 0, 0, 0);
    // The root's split value is read from the copy that active names, before the ground changes.
    float before = g_ground.split[g_ground.active][root];
    terrain_deform(&t, 128, 128, 20, 6);
    // Each step does one budget's worth of work and returns true once the rebuild is done; the
    // 100000 cap stops a loop that never finishes.
    int steps = 0;
    while (!ground_rebuild_step(&t, ground_lod_budget) && steps < 100000) steps++;
    EXPECT_GT(steps, 2);  // spread over several passes
    // Done means built_counter has caught up with the terrain's change_counter, and the root's
    // split value has grown with the bump.
    EXPECT_EQ(g_ground.built_counter, t.change_counter);
    EXPECT_GT(g_ground.split[g_ground.active][root], before);
    // A change in the middle of a rebuild starts it again.
    terrain_deform(&t, 60, 60, 10, 2);
    // A change right after a finished rebuild makes the next step report not done. The second
    // change then lands in the middle of that rebuild, and stepping still ends with the two
    // counters equal.
    EXPECT_FALSE(ground_rebuild_step(&t, ground_lod_budget));
    terrain_deform(&t, 70, 60, 10, 2);
    while (!ground_rebuild_step(&t, ground_lod_budget)) {
    }
    EXPECT_EQ(g_ground.built_counter, t.change_counter);
}

TEST_F(Ground, EveryMethodRendersTheSameGroundAndARutShowsAfterTheRefresh) {
    std::vector<uint8_t> first;
    const int methods[] = {ground_method_texsubimage, ground_method_copy, ground_method_fbo};
    for (int method : methods) {
        ASSERT_TRUE(load("@testflat", method));
        ASSERT_GT(g_ground.dim, 0);
        ground_camera c = camera_at(128, 10, 128);
        settle(c);
        EXPECT_EQ(ground_textures_pending(), 0);
        const ground_texture& block = g_ground.blocks[0];
        std::vector<uint8_t> p = texels(block.handle, g_ground.dim);
        // The generated flat track's ground: not the placeholder, not black.
        long sum = 0;
        for (uint8_t v : p) sum += v;
        // The mean byte must be above 40, and each later method must stay within a mean difference
        // of 12 from the first one.
        EXPECT_GT(sum / (long)p.size(), 40) << "method " << g_ground.method;
        if (first.empty()) {
            first = p;
        } else {
            long diff = 0;
            for (size_t k = 0; k < p.size(); k++) diff += std::abs(p[k] - first[k]);
            EXPECT_LT(diff / (long)p.size(), 12) << "method " << g_ground.method;
        }
    }
    // A dug rut darkens its side of the hole once the refresh reaches it.
    ASSERT_TRUE(load("@testflat", ground_method_texsubimage));
    ground_camera c = camera_at(128, 10, 128);
    settle(c);
    int block_tiles = g_ground.block_tiles;
    std::vector<uint8_t> before = texels(g_ground.blocks[0].handle, g_ground.dim);
    terrain_deform(&t, 100, 100, 12, -4);
    // The dig marks block 0 stale with a nonzero stamp; the 40 updates bring the stamp back to 0.
    EXPECT_NE(g_ground.blocks[0].stamp, 0);
    for (int k = 0; k < 40; k++) ground_textures_update(&t, &c);
    EXPECT_EQ(g_ground.blocks[0].stamp, 0);
    std::vector<uint8_t> after = texels(g_ground.blocks[0].handle, g_ground.dim);
    // World feet per texel: the block's tiles times the tile size, divided by the texture side.
    float texel_ft = block_tiles * t.tile_size / g_ground.dim;
    long changed = 0;
    for (int y = 0; y < g_ground.dim; y++)
        for (int x = 0; x < g_ground.dim; x++) {
            size_t k = ((size_t)y * g_ground.dim + x) * 3;
            // A texel counts as moved when its red and green together change by more than 6; the
            // centre of each moved texel, at x + 0.5, must lie within 20 ft of the dig's centre.
            bool moved = std::abs(after[k] - before[k]) + std::abs(after[k + 1] - before[k + 1]) > 6;
            float dx = (x + 0.5f) * texel_ft - 100, dz = (y + 0.5f) * texel_ft - 100;
            if (moved) {
                changed++;
                EXPECT_LT(dx * dx + dz * dz, 20.0f * 20.0f) << x << "," << y;
            }
        }
    EXPECT_GT(changed, 5);
}

TEST_F(Ground, SmallFieldsAndABigCopySizeStayInBounds) {
    // Fields smaller than the texture layout: no negative windows, every
    // node textured by something, nothing drawn outside.
    for (int n = 1; n <= 6; n++) {
        // Each n makes a fresh small field. The window at LOD level L must start at 0 or later and
        // end within 1 << (n - L).
        ASSERT_TRUE(terrain_create(&t, n, 2.0f, nullptr));
        t.method = ground_method_texsubimage;
        ground_load(&t);
        ground_camera c = camera_at(3, 5, 3);
        settle(c);
        EXPECT_EQ(ground_textures_pending(), 0) << n;
        for (int level = 0; level < g_ground.lod_levels; level++) {
            EXPECT_GE(g_ground.window_x[level], 0) << n;
            EXPECT_LE(g_ground.window_x[level] + g_ground.window_side[level], 1 << (n - level)) << n;
        }
        terrain_draw(&t, &c);
        // Every size of field must draw some triangles.
        EXPECT_GT(g_ground.triangles, 0) << n;
    }
    // CopyTexSubImage never copies from beyond the 128 x 128 window.
    g_ground_settings.texture_dim = 1024;
    // With texture_dim 1024 the copy method stops at 128, while TexSubImage gets 256 under the
    // same setting.
    ASSERT_TRUE(load("@testflat", ground_method_copy));
    EXPECT_EQ(g_ground.method, ground_method_copy);
    EXPECT_EQ(g_ground.dim, 128);
    ASSERT_TRUE(load("@testflat", ground_method_texsubimage));
    EXPECT_EQ(g_ground.dim, 256);
}

// Mean brightness of a texel's neighbourhood (3 x 3).
int brightness(const std::vector<uint8_t>& p, int dim, int x, int y) {
    // Nine texels of three channels each, so the sum covers 27 values; x and y must be at least 1
    // from the texture's edges.
    int sum = 0;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            const uint8_t* q = &p[((size_t)(y + dy) * dim + x + dx) * 3];
            sum += q[0] + q[1] + q[2];
        }
    return sum / 27;
}

TEST_F(Ground, ANewDecalIsPaintedAtItsPlaceAndAngleByEveryMethod) {
    const int methods[] = {ground_method_texsubimage, ground_method_fbo, ground_method_copy};
    for (int method : methods) {
        ASSERT_TRUE(load("@testflat", method));
        ground_camera c = camera_at(128, 10, 128);
        settle(c);
        int dim = g_ground.dim;
        std::vector<uint8_t> before = texels(g_ground.blocks[0].handle, dim);
        // A white blob 20 ft along x and 10 ft along z, centred at (60, 60).
        tile_set& set = t.tiles;
        // One decal is set up by hand. Cosine 1 leaves it unturned, width 10 with ratio 2 gives
        // the 20 by 10 ft blob, and the regions are built before the area is marked dirty.
        set.decals = (decal*)mem_alloc_or_die(sizeof(decal));
        set.decal_count = set.decal_capacity = 1;
        set.decals[0] = {};
        set.decals[0].texture_name = mem_strdup("@roost.png");
        set.decals[0].texture = texture_get("@roost.png");
        ASSERT_NE(set.decals[0].texture, 0u);
        set.decals[0].x = set.decals[0].z = 60;
        set.decals[0].cosine = 1;
        set.decals[0].width = 10;
        set.decals[0].ratio = 2;
        tile_build_decal_regions(&set, t.world_size);
        // The marked rectangle, x 45 to 75 and z 50 to 70, reaches 15 ft from the decal's centre
        // along x and 10 ft along z.
        ground_mark_dirty(45, 50, 75, 70);
        for (int k = 0; k < 20; k++) ground_textures_update(&t, &c);
        std::vector<uint8_t> after = texels(g_ground.blocks[0].handle, dim);
        float texel = g_ground.block_tiles * t.tile_size / dim;
        // Maps world x and z to a texel by dividing by the feet per texel; these points lie in
        // block 0, so no offset is needed.
        auto at = [&](const std::vector<uint8_t>& p, float x, float z) {
            return brightness(p, dim, (int)(x / texel), (int)(z / texel));
        };
        // The centre must brighten by over 40, and a point 6 ft along x, inside the 10 ft
        // half-length, by over 15. A point 9 ft along z is past the 5 ft half-width and one 20 ft
        // along x is past the end, and both stay within 3 or 4 of before.
        EXPECT_GT(at(after, 60, 60), at(before, 60, 60) + 40) << "method " << method;
        EXPECT_GT(at(after, 66, 60), at(before, 66, 60) + 15) << "method " << method;
        EXPECT_NEAR(at(after, 60, 69), at(before, 60, 69), 3) << "method " << method;
        EXPECT_NEAR(at(after, 80, 60), at(before, 80, 60), 4) << "method " << method;
    }
}

TEST_F(Ground, UnderTerrainNormalsTexturesGetTheirCompanionsAndNoBakedShading) {
    terrain_setup setup;
    terrain_setup_defaults(&setup);
    setup.method = ground_method_fbo;
    setup.shaders = true;
    setup.light.dynamic = true;
    // Shaders with a dynamic light make the terrain keep normals, and then each ground block has
    // normal and specular textures besides its colour.
    ASSERT_TRUE(terrain_load(&t, "@testflat", &setup));
    ASSERT_TRUE(t.normals);
    ASSERT_TRUE(g_ground.normals);
    ground_camera c = camera_at(128, 10, 128);
    settle(c);
    const ground_texture& block = g_ground.blocks[0];
    ASSERT_NE(block.normal, 0u);
    ASSERT_NE(block.specular, 0u);
    int dim = g_ground.dim;
    // Flat ground: the normal points up (x and z parts at the middle, 128);
    // no tile of the flat track shines.
    std::vector<uint8_t> n = texels(block.normal, dim);
    // Normals are stored as bytes with 128 standing for zero, so flat ground reads near 128 in x
    // and z and above 128 in y.
    const uint8_t* mid = &n[((size_t)dim / 2 * dim + dim / 2) * 3];
    EXPECT_NEAR(mid[0], 128, 2);
    EXPECT_NEAR(mid[2], 128, 2);
    EXPECT_GT(mid[1], 128);
    std::vector<uint8_t> spec = texels(block.specular, dim);
    // Every byte of the specular texture is zero.
    EXPECT_EQ(*std::max_element(spec.begin(), spec.end()), 0);
    // The colour is the tile pictures alone: brighter than with the
    // shading of the default light multiplied in.
    std::vector<uint8_t> lit_by_shader = texels(block.handle, dim);
    // Reloading without shaders gives no normal textures and a colour texture different from the
    // shader case.
    ASSERT_TRUE(load("@testflat", ground_method_fbo));
    settle(c);
    EXPECT_FALSE(g_ground.normals);
    EXPECT_EQ(g_ground.blocks[0].normal, 0u);
    std::vector<uint8_t> baked = texels(g_ground.blocks[0].handle, dim);
    long a = 0, b = 0;
    // Only the sums are compared, and they must differ.
    for (size_t k = 0; k < baked.size(); k++) a += lit_by_shader[k], b += baked[k];
    EXPECT_NE(a, b);
}

TEST_F(Ground, TheShadingTexturesFollowTheGroundOnePerPass) {
    // low_dirty flags cells of the low-resolution shading grid, low_side cells per side; the dig
    // flags some of them.
    ASSERT_TRUE(load("@testflat", ground_method_copy));
    ASSERT_GT(g_ground.low_side, 0);
    terrain_deform(&t, 100, 100, 12, -4);
    int dirty = 0;
    for (int k = 0; k < g_ground.low_side * g_ground.low_side; k++) dirty += g_ground.low_dirty[k];
    EXPECT_GT(dirty, 0);
    // Each ground_refresh clears one flagged cell, so as many passes as there were flags leave
    // none.
    for (int pass = 0; pass < dirty; pass++) ground_refresh(&t);
    for (int k = 0; k < g_ground.low_side * g_ground.low_side; k++) EXPECT_EQ(g_ground.low_dirty[k], 0);
}

// ---------------------------------------------------------------------------
// The start straight of the default course

TEST(GroundShot, UsageErrorsExitWithTwo) {
    // Each case misuses the command: no track or output, a tiny or half-given size, --at without
    // --look or with a word in it, an unknown method or option, an extra word, zero riders, a
    // chase of 4 with 4 riders or of 0, and a fov that is not a number. Every one returns 2.
    const std::vector<std::vector<const char*>> cases = {
        {"shot"},
        {"shot", "rabbithill"},
        {"shot", "rabbithill", "out.png", "--size", "10x10"},
        {"shot", "rabbithill", "out.png", "--size", "640x"},
        {"shot", "rabbithill", "out.png", "--at", "1", "2", "3"},          // --at without --look
        {"shot", "rabbithill", "out.png", "--at", "1", "x", "3", "--look", "0", "0", "0"},
        {"shot", "rabbithill", "out.png", "--method", "magic"},
        {"shot", "rabbithill", "out.png", "extra"},
        {"shot", "rabbithill", "out.png", "--frobnicate"},
        {"shot", "rabbithill", "out.png", "--riders", "0"},
        {"shot", "rabbithill", "out.png", "--riders", "4", "--chase", "4"},
        {"shot", "rabbithill", "out.png", "--chase", "0"},
        {"shot", "rabbithill", "out.png", "--fov", "wide"},
    };
    // c.data() supplies the array of const char* that cmd_shot takes as argv.
    for (const auto& c : cases) EXPECT_EQ(cmd_shot((int)c.size(), (char**)c.data()), 2) << c.size();
}

TEST(GroundShot, TheStartStraightShowsGroundBelowAndSkyAboveTheHorizon) {
    std::string home;
    ASSERT_TRUE(use_generated_data("groundshot", &home));
    std::string out = home + "/start.png";
    const int width = 320, height = 180;
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The ground alone: no fog, trees or fences in the way.
    const char* argv[] = {"shot", "rabbithill", out.c_str(), "--size", size.c_str(), "--ground-only"};
    int status = cmd_shot(6, (char**)argv);
    // An exit of 1 with no ready window means there is no GL context, so the test is skipped
    // rather than failed.
    if (status == 1 && !window_ready(g_window)) GTEST_SKIP() << "no offscreen GL context";
    ASSERT_EQ(status, 0);
    // Where the horizon must be: the camera looks down by its pitch, and the
    // field's far edge lies a little below the true horizon.
    terrain t = {};
    ASSERT_TRUE(terrain_load(&t, "@rabbithill", nullptr));
    float eye[3], look[3];
    shot_default_view(&t, "@rabbithill", eye, look);
    terrain_free(&t);
    float dx = look[0] - eye[0], dy = look[1] - eye[1], dz = look[2] - eye[2];
    // The pitch is positive when the camera looks down.
    float pitch = std::atan2(-dy, std::sqrt(dx * dx + dz * dz));
    float tx, ty;
    projection_extents(width, height, 90, &tx, &ty);  // dwtool shot's default field of view
    // tan(pitch) / ty is the horizon's offset as a fraction of the half height, measured up from
    // the centre row. If it were 0.2, for example, the horizon would sit 90 - 0.2 * 90 = 72 rows
    // from the top.
    float horizon = height / 2.0f - std::tan(pitch) / ty * height / 2;  // rows from the top

    data_stream* s = data_open(out.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    image img = {};
    ASSERT_TRUE(image_read_png(s, &img, image_png_texture));
    data_close(s);
    ASSERT_EQ(img.width, width);
    auto px = [&](int x, int y) { return img.pixels + ((size_t)y * width + x) * img.channels; };
    // Sky above the horizon (blue or white cloud: blue the strongest
    // channel), ground from the horizon down in every column.
    auto sky = [](const uint8_t* p) { return p[2] >= p[0] && p[2] >= p[1]; };
    int first_ground_sum = 0;
    // Every eighth column, 40 in all: y stops at the first non-sky pixel from the top, and every
    // pixel below it must be non-sky as well.
    for (int x = 0; x < width; x += 8) {
        int y = 0;
        while (y < height && sky(px(x, y))) y++;
        first_ground_sum += y;
        for (int yy = y; yy < height; yy++) EXPECT_FALSE(sky(px(x, yy))) << x << "," << yy;
    }
    // The mean first ground row may lie up to 2 rows above the computed horizon, or up to 21.6
    // rows (0.12 of 180) below it.
    float seen = (float)first_ground_sum / (width / 8);
    EXPECT_GT(seen, horizon - 2);
    EXPECT_LT(seen, horizon + height * 0.12f);
    // The lower half is ground in the tile colours: the brown dirt of the
    // straight in the middle, grass green at the sides, nothing grey or blue.
    int brown = 0, green = 0, other = 0;
    // The lower half has 320 x 90 = 28800 pixels. A pixel is brown when red > green > blue with
    // red minus blue over 20, and green when green tops red and also tops blue by more than 10.
    for (int y = height / 2; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t* p = px(x, y);
            if (p[0] > p[1] && p[1] > p[2] && p[0] - p[2] > 20)
                brown++;
            else if (p[1] > p[0] && p[1] > p[2] + 10)
                green++;
            else
                other++;
        }
    // Other must stay under 576 (a 50th of the lower half), brown must pass 7200 (a quarter) and
    // green must pass 1440 (a 20th).
    EXPECT_LT(other, width * height / 2 / 50);
    EXPECT_GT(brown, width * height / 2 / 4);
    EXPECT_GT(green, width * height / 2 / 20);
    const uint8_t* middle = px(width / 2, height - 10);
    EXPECT_TRUE(middle[0] > middle[1] && middle[1] > middle[2]) << "the straight is dirt";
    image_free(&img);
    release_generated_data();
}

}  // namespace
