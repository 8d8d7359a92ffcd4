// Billboards: the depth keys stay inside the sort's range, the radix sort is
// a stable ascending sort, batching moves a billboard up only past ones it
// cannot cover, and the drawing keeps only what is in front of the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "platform/window.h"
#include "render/billboards.h"
#include "render/gl_ext.h"
#include "render/scene.h"
#include "render/texture.h"
#include "support/offscreen_window.h"

namespace {

TEST(Billboards, DepthKeysStayInsideTheSortsRange) {
    const float d[3] = {0, 0, 1};
    const struct {
        float z, extra;
        uint32_t key;
    } cases[] = {
        {0, 0, 1u << 24},
        {1, 0, (1u << 24) + 1024},
        {-1, 0.5f, (1u << 24) - 512},
        {-1e9f, 0, 0},                 // far behind the origin: clamped, not wrapped
        {1e9f, 0, UINT32_MAX},         // beyond the top
        {NAN, 0, UINT32_MAX},          // never in front of anything
        {INFINITY, 0, UINT32_MAX},
        {-INFINITY, 0, 0},
    };
    for (const auto& c : cases) {
        const float p[3] = {0, 0, c.z};
        EXPECT_EQ(billboard_depth_key(d, p, c.extra), c.key) << c.z;
    }
}

TEST(Billboards, RadixSortIsStableAndAscending) {
    std::mt19937 random(5);
    for (int n : {0, 1, 2, 7, 1000}) {
        std::vector<uint32_t> keys(n);
        // Few distinct values in every byte, so ties are common.
        for (uint32_t& k : keys) k = (random() % 4) << 24 | (random() % 3) << 16 | (random() % 3) << 8 | random() % 2;
        std::vector<int> order(n), scratch(2 * n + 1), expected(n);
        billboard_radix_sort(keys.data(), n, order.data(), scratch.data());
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return keys[a] < keys[b]; });
        EXPECT_EQ(order, expected) << n;
    }
}

TEST(Billboards, BatchingMovesASameTextureBillboardUpOnlyPastOnesItCannotCover) {
    // Seen from the origin looking along -z, right = +x. Order: A (tex 1),
    // F (tex 2), S (tex 1).
    const float camera[3] = {0, 0, 0}, right[3] = {1, 0, 0};
    auto at = [](float x, float z, uint32_t texture) {
        scene_billboard b = {};
        b.position[0] = x;
        b.position[2] = z;
        b.height = 2;
        b.aspect = 1;
        b.texture = texture;
        b.rgba[3] = 255;
        return b;
    };
    const struct {
        const char* what;
        float f_x, s_x;
        int lookahead;
        std::vector<int> order;
    } cases[] = {
        {"apart: S passes F", -20, 20, 8, {0, 2, 1}},
        {"overlapping: S stays behind F", 0, 0.5f, 8, {0, 1, 2}},
        {"lookahead 1: no reordering", -20, 20, 1, {0, 1, 2}},
        {"lookahead 2: S is out of reach", -20, 20, 2, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        const scene_billboard list[3] = {at(0, -100, 1), at(c.f_x, -60, 2), at(c.s_x, -50, 1)};
        std::vector<int> order = {0, 1, 2};
        billboard_batch(order.data(), 3, list, c.lookahead, camera, right);
        EXPECT_EQ(order, c.order) << c.what;
    }
}

struct BillboardFrame : ::testing::Test {
    window* w = nullptr;
    void SetUp() override {
        w = offscreen_window_open("Dirtwake billboard test", 64, 64);
        if (!w) {
            GTEST_SKIP() << "no offscreen GL context on this machine";
        }
        ASSERT_TRUE(texture_start_gl());
        projection_set(64, 64, 90);
    }
    void TearDown() override {
        if (w) {
            billboards_release();
            texture_stop();
            gl_stop();
            offscreen_window_close(w);
        }
    }
};

TEST_F(BillboardFrame, OnlyBillboardsInFrontOfTheCameraAreDrawn) {
    const float camera[3] = {0, 0, 0}, level[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<scene_billboard> list(billboard_roost_count + 3);
    auto place = [&](int k, float z, float width) {
        scene_billboard& b = list[k];
        b.position[2] = z;
        b.height = 1;
        b.aspect = width;
        b.texture = 1;
        b.rgba[3] = 255;
    };
    place(0, 0, 0);                          // a roost particle exactly at the camera plane
    place(billboard_roost_count, -10, 1);    // in front
    place(billboard_roost_count + 1, 0, 1);  // scenery at the camera plane
    place(billboard_roost_count + 2, 5, 1);  // behind
    EXPECT_EQ(billboards_draw(list.data(), (int)list.size(), camera, level, 8), 1);
    EXPECT_EQ(g_render_counters.value[counter_billboards], 1);
    // Looking straight down: nothing this frame.
    const float down[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    EXPECT_EQ(billboards_draw(list.data(), (int)list.size(), camera, down, 8), 0);
}

}  // namespace
