// Riders drawn in the scene: the field at rabbithill's gate seen from the
// chase camera of one rider, with that rider on its bike and then moved out
// of the way, so the pixels that change are the watched rider's own; and the
// on-bike views that hide the rider or show the first-person body.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dwtool/commands.h"
#include "files/config.h"
#include "platform/window.h"
#include "render/ground.h"
#include "render/scene.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "track/terrain.h"
#include "support/generated_data.h"

namespace {

constexpr int width = 320, height = 180, watched = 3;

std::vector<uint8_t> frame(const float eye[3], const float orientation[9], int watched_slot) {
    scene_draw(eye, orientation, 90, width, height, watched_slot);
    glFinish();
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// The pixels where two frames differ clearly, their count and centre
// (x from the left, y from the bottom).
struct changed {
    int count = 0;
    int lit = 0;  // of them, pixels of a lit colour in the first frame (not near black)
    double x = 0, y = 0;
};
changed compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    changed c;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            size_t k = ((size_t)y * width + x) * 3;
            int d = std::abs(a[k] - b[k]) + std::abs(a[k + 1] - b[k + 1]) + std::abs(a[k + 2] - b[k + 2]);
            if (d < 48) continue;
            c.count++;
            if (std::max(a[k], std::max(a[k + 1], a[k + 2])) > 90) c.lit++;
            c.x += x;
            c.y += y;
        }
    if (c.count) {
        c.x /= c.count;
        c.y /= c.count;
    }
    return c;
}

TEST(RiderDrawing, TheChasedRiderSitsOnItsBikeInTheMiddleOfTheView) {
    std::string home;
    ASSERT_TRUE(use_generated_data("riderdraw", &home));
    window* w = dwtool_scene_open("rider drawing test", width, height, false);
    if (!w) {
        release_generated_data();
        GTEST_SKIP() << "no offscreen GL context";
    }
    char folder[1024];
    ASSERT_TRUE(dwtool_scene_load("rabbithill", 8, ground_method_fbo, folder, sizeof folder));
    float eye[3], o[9];
    ASSERT_TRUE(camera_chase(watched, eye, o));
    dwtool_scene_settle(eye, o);
    int hide = g_config.hide_rider.index;

    std::vector<uint8_t> seen = frame(eye, o, -1);
    // The same view with the watched bike far below the ground: only its
    // own pixels change.
    bike_state* b = g_sim.bikes[watched];
    const double away[3] = {0, -400, 0}, back[3] = {0, 400, 0};
    bike_translate(b, away);
    std::vector<uint8_t> empty = frame(eye, o, -1);
    bike_translate(b, back);
    changed all = compare(seen, empty);
    // A bike and rider some 14 ft ahead: a patch of the view's middle.
    EXPECT_GT(all.count, width * height / 150);
    EXPECT_NEAR(all.x, width / 2.0, width / 8.0);
    EXPECT_LT(all.y, height * 0.6) << "below the horizon";
    EXPECT_GT(all.y, height * 0.2);
    // It is drawn lit in the bike's and rider's colours, not as a dark blot.
    EXPECT_GT(all.lit, all.count / 2);

    // From its own bike: hidden, the rider body, the helmet, the swing arm
    // and the rear wheel go; in first person only the helmet does.
    g_config.hide_rider.index = 1;
    changed hidden = compare(frame(eye, o, watched), empty);
    g_config.hide_rider.index = 0;
    changed first_person = compare(frame(eye, o, watched), empty);
    g_config.hide_rider.index = hide;
    EXPECT_LT(hidden.count, first_person.count);
    EXPECT_LT(first_person.count, all.count);
    EXPECT_GT(hidden.count, 0) << "the frame and the front of the bike stay";
    // Crashed, everything is drawn again.
    b->crash_timer = 600;
    g_config.hide_rider.index = 1;
    changed crashed = compare(frame(eye, o, watched), empty);
    g_config.hide_rider.index = hide;
    b->crash_timer = 0;
    EXPECT_GT(crashed.count, hidden.count);

    // With the shader programs, too.
    if (g_scene_flags.shader_capable && scene_shaders_start(true, false)) {
        std::vector<uint8_t> shaded_seen = frame(eye, o, -1);
        bike_translate(b, away);
        std::vector<uint8_t> shaded_empty = frame(eye, o, -1);
        bike_translate(b, back);
        changed shaded = compare(shaded_seen, shaded_empty);
        EXPECT_NEAR(shaded.count, all.count, all.count / 3);
        EXPECT_GT(shaded.lit, shaded.count / 2) << "with shaders";
        EXPECT_NEAR(shaded.x, all.x, 8);
        scene_release();
    }

    dwtool_scene_unload(8);
    dwtool_scene_close(w);
    release_generated_data();
}

}  // namespace
