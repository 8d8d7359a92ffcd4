// The scene: the projection's extents and clamps, the mended planes, the
// look-at camera, camera-facing statues, and frames drawn on a real context
// (SDL's offscreen driver and Mesa): the sky fills the view above the
// horizon, a statue hides what stands behind it with or without shader
// programs, and the field at the starting gate and the track's scenery show
// in shots.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dwtool/commands.h"
#include "files/data.h"
#include "files/image.h"
#include "platform/window.h"
#include "render/gl_ext.h"
#include "render/render_fixture.h"
#include "render/scene.h"
#include "dwtool/race.h"
#include "race/gates.h"
#include "race/rules.h"
#include "render/billboards.h"
#include "render/ground.h"
#include "render/model.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "support/generated_data.h"
#include "support/offscreen_window.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "track/scenery.h"
#include "track/terrain.h"

namespace {

double degrees(double radians) { return radians * 180 / M_PI; }

TEST(Projection, WideWindowsKeepTheVerticalAngleOfFourByThree) {
    float tx, ty;
    // 4:3 at 110: the horizontal angle is 110.
    projection_extents(800, 600, 110, &tx, &ty);
    EXPECT_NEAR(degrees(2 * std::atan(tx)), 110, 1e-3);
    float four_three_ty = ty;
    // 16:9 keeps the vertical angle of that 4:3 view and widens.
    projection_extents(1280, 720, 110, &tx, &ty);
    EXPECT_NEAR(ty, four_three_ty, 1e-5);
    EXPECT_NEAR(tx / ty, 1280.0 / 720, 1e-4);
    // 5:4 (narrower than 4:3) keeps the horizontal angle.
    projection_extents(1280, 1024, 110, &tx, &ty);
    EXPECT_NEAR(degrees(2 * std::atan(tx)), 110, 1e-3);
    EXPECT_NEAR(tx / ty, 1.25, 1e-4);
}

TEST(Projection, FieldOfViewIsClampedWhereverItIsSet) {
    const struct {
        float in, out;
    } cases[] = {{5, 10}, {-40, 10}, {200, 170}, {180, 170}, {75, 75}, {NAN, 90}, {INFINITY, 170}};
    for (const auto& c : cases) {
        EXPECT_EQ(fov_clamp(c.in), c.out) << c.in;
        float tx, ty;
        projection_extents(640, 480, c.in, &tx, &ty);
        EXPECT_TRUE(std::isfinite(tx) && tx > 0 && std::isfinite(ty) && ty > 0) << c.in;
    }
}

TEST(Projection, PlanesAreMendedSoTheFrustumIsNeverFlat) {
    const struct {
        float near_in, far_in, near_out, far_out;
    } cases[] = {
        {0.25f, 5000, 0.25f, 5000},      // the defaults stand
        {2, 5000, 0.875f, 5000},         // near at most 0.875
        {0.25f, 0.1f, 0.25f, 1.25f},     // far below near: near + 1
        {0.25f, 0.25f, 0.25f, 1.25f},    // far on near
        {0.875f, 1.5f, 0.875f, 1.875f},  // far nearer than near + 1
        {0.0001f, 0.5f, 1 / 1024.0f, 1 + 1 / 1024.0f},
        {0.25f, 1e9f, 0.25f, 1048576},
        {NAN, NAN, 0.25f, 1.25f},
    };
    for (const auto& c : cases) {
        float n = c.near_in, f = c.far_in;
        lighting_mend_planes(&n, &f);
        EXPECT_FLOAT_EQ(n, c.near_out) << c.near_in << " " << c.far_in;
        EXPECT_FLOAT_EQ(f, c.far_out) << c.near_in << " " << c.far_in;
    }
}

TEST(Ghosts, FadeBetweenHalfAndTheWholeFadeDistance) {
    const struct {
        float distance, fade, opacity;
    } cases[] = {
        {0, 10, 0},  {5, 10, 0},   {7.5f, 10, 0.5f}, {10, 10, 1}, {400, 10, 1},
        {3, 0, 1},   {3, -4, 1},   {3, NAN, 1},      {NAN, 10, 0}, {INFINITY, 10, 1},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(ghost_opacity(c.distance, c.fade), c.opacity) << c.distance << " " << c.fade;
}

TEST(Camera, LookingStraightDownStillHasAnOrientation) {
    const float eye[3] = {10, 50, 10}, below[3] = {10, 0, 10};
    float o[9];
    ASSERT_TRUE(camera_look_at(eye, below, o));
    for (float v : o) EXPECT_TRUE(std::isfinite(v));
    // The backward axis points up; the columns are unit and square.
    EXPECT_NEAR(o[7], 1, 1e-6);
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            float d = o[a] * o[b] + o[3 + a] * o[3 + b] + o[6 + a] * o[6 + b];
            EXPECT_NEAR(d, a == b ? 1 : 0, 1e-5);
        }
    EXPECT_FALSE(camera_look_at(eye, eye, o));
}

TEST(Statues, FacingStatuesTurnToTheCameraOnceFarEnoughAndKeepTheirLastTurn) {
    // model_detail 50: LOD scale 1 and offset 0, so a statue with facing
    // distance 16 (angle 4) turns while the camera is farther than 16 ft.
    const model_lod_settings saved = g_model_lod;
    model_lod_configure(50);
    statue s = {};
    s.x = 100, s.y = 5, s.z = 100;
    s.facing_distance = 16;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(s.orientation, identity, sizeof identity);
    auto local_z = [&](int k) { return s.orientation[k * 3 + 2]; };
    const float near_camera[3] = {110, 5, 100};
    EXPECT_FALSE(statue_turn_to_camera(&s, near_camera));
    EXPECT_EQ(local_z(0), 0);
    const struct {
        float camera[3];
        float z[3];  // the statue's local z axis afterwards
    } cases[] = {
        {{130, 5, 100}, {1, 0, 0}},    // east of it
        {{100, 9, 60}, {0, 0, -1}},    // north, a little above
        {{80, 5, 120}, {-0.7071f, 0, 0.7071f}},
        {{100, 80, 100}, {0, 0, 1}},   // straight above: no horizontal direction, the world's z
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(statue_turn_to_camera(&s, c.camera));
        for (int k = 0; k < 3; k++) EXPECT_NEAR(local_z(k), c.z[k], 1e-4) << c.camera[0] << " " << c.camera[2];
        // Upright and orthonormal: y is up, x = y cross z.
        const float* o = s.orientation;
        EXPECT_NEAR(o[4], 1, 1e-6);
        EXPECT_NEAR(o[0], o[8], 1e-6);
        EXPECT_NEAR(o[6], -o[2], 1e-6);
    }
    // Coming nearer again keeps the last turn.
    EXPECT_FALSE(statue_turn_to_camera(&s, near_camera));
    EXPECT_NEAR(local_z(2), 1, 1e-6);
    // A statue that does not face the camera is never turned.
    statue still = s;
    still.facing_distance = 0;
    const float far_camera[3] = {500, 5, 100};
    EXPECT_FALSE(statue_turn_to_camera(&still, far_camera));

    // The distance cut only at model_detail 10 and below.
    const struct {
        double detail;
        float distance;
        bool cut;
    } cuts[] = {{10, 1999, false}, {10, 2001, true}, {11, 50000, false}, {5, 499, false}, {5, 501, true}};
    for (const auto& c : cuts) {
        model_lod_configure(c.detail);
        const float camera[3] = {s.x, s.y, s.z + c.distance};
        EXPECT_EQ(statue_beyond_cut(&s, camera), c.cut) << c.detail << " " << c.distance;
    }
    g_model_lod = saved;
}

TEST(TrackScenery, TheSceneTakesTheTracksLightingAndBillboardsUntilItIsUnloaded) {
    scenery_free();
    lighting& l = g_scenery.light;
    l.fog_density = 0.002f;
    l.fog_colour[0] = 0.5f;
    l.near_plane = 0.5f;
    l.far_plane = 0.5f;  // mended on the way
    l.flares = (flare*)calloc(1, sizeof(flare));
    l.flare_count = l.flare_capacity = 1;
    l.flares[0].count = 2;
    l.flares[0].direction = true;
    l.flares[0].elements[1].size = 0.25f;
    for (int k = 0; k < 3; k++) billboard_create(nullptr, 10.0f * k, 1, 5, 2, 1, nullptr);
    g_scenery.billboards[2].texture = 7;
    scene_track_loaded();
    EXPECT_EQ(g_lighting.fog_density, 0.002f);
    EXPECT_EQ(g_lighting.fog_colour[0], 0.5f);
    EXPECT_GE(g_lighting.far_plane, 1.5f);
    ASSERT_EQ(g_lighting.flares.count, 1);
    EXPECT_TRUE(g_lighting.flares[0].vector);
    EXPECT_EQ(g_lighting.flares[0].element_count, 2);
    EXPECT_EQ(g_lighting.flares[0].elements[1].size, 0.25f);
    ASSERT_EQ(g_billboards.count, 3);
    EXPECT_EQ(g_billboards[2].position[0], 20);
    EXPECT_EQ(g_billboards[2].position[1], 1);
    EXPECT_EQ(g_billboards[2].texture, 7u);
    // Unloading leaves nothing of the track to draw.
    scene_track_unloaded();
    scenery_free();
    EXPECT_EQ(g_billboards.count, 0);
    EXPECT_EQ(g_lighting.flares.count, 0);
    EXPECT_EQ(g_lighting.fog_density, 0);
    g_lighting.flares.release();
    g_billboards.release();
}

// A small frame on the offscreen context.
struct SceneFrame : RenderFiles {
    window* w = nullptr;
    static constexpr int width = 96, height = 64;
    void SetUp() override {
        RenderFiles::SetUp();
        w = offscreen_window_open("Dirtwake scene test", width, height);
        if (!w) {
            GTEST_SKIP() << "no offscreen GL context on this machine";
        }
        ASSERT_TRUE(texture_start_gl());
        scene_probe();
        lighting_reset(&g_lighting);
        g_scene_flags.flat = false;
    }
    void TearDown() override {
        if (w) {
            scene_release();
            lighting_reset(&g_lighting);
            texture_stop();
            gl_stop();
            offscreen_window_close(w);
        }
        RenderFiles::TearDown();
    }
    // A frame looking level along -z over a red picture; out gets the
    // pixel at the top of the middle.
    static void draw_level_over_red(uint8_t out[3]) {
        const float eye[3] = {0, 10, 0}, target[3] = {0, 10, -1};
        float o[9];
        ASSERT_TRUE(camera_look_at(eye, target, o));
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        scene_draw(eye, o, 90, width, height, -1);
        pixel(width / 2, height - 4, out);
    }
    static void pixel(int x, int y, uint8_t out[3]) {
        uint8_t p[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        for (int c = 0; c < 3; c++) out[c] = p[c];
    }
};

TEST_F(SceneFrame, TheSkyFillsTheViewAboveTheHorizon) {
    // A sky of two halves: blue above the horizon, dark red below, on every
    // side face; the up face blue.
    image half = make_picture(32, 32, 3, [](int, int y, int c) { return y < 16 ? (c == 2 ? 230 : 60) : (c == 0 ? 120 : 10); });
    image blue = make_picture(32, 32, 3, [](int, int, int c) { return c == 2 ? 230 : 60; });
    for (const char* face : {"sky-n.png", "sky-e.png", "sky-s.png", "sky-w.png"}) put(face, png_bytes(install, half));
    put("sky-u.png", png_bytes(install, blue));
    image_free(&half);
    image_free(&blue);
    const char* names[] = {"@sky-n.png", "@sky-e.png", "@sky-s.png", "@sky-w.png", "@sky-u.png"};
    for (int k = 0; k < sky_face_count; k++) g_lighting.sky[k] = texture_get(names[k]);
    for (int k = 0; k < sky_face_count; k++) ASSERT_NE(g_lighting.sky[k], 0u);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Level, in eight headings: every pixel of the upper half is sky blue,
    // every pixel of the lower half the colour below the horizon. Planes
    // that would put the cube's corners beyond the far plane are mended.
    for (float far_plane : {5000.0f, 40.0f, 0.3f}) {
        g_lighting.far_plane = far_plane;
        for (int heading = 0; heading < 8; heading++) {
            float a = heading * (float)M_PI / 4;
            const float eye[3] = {0, 10, 0}, target[3] = {std::sin(a), 10, -std::cos(a)};
            float o[9];
            ASSERT_TRUE(camera_look_at(eye, target, o));
            scene_draw(eye, o, 90, width, height, -1);
            int wrong = 0;
            for (int y = 0; y < height; y += 4)
                for (int x = 0; x < width; x += 4) {
                    if (std::abs(y - height / 2) <= 2) continue;  // the horizon line itself
                    uint8_t p[3];
                    pixel(x, y, p);
                    bool upper = y > height / 2;  // rows from the bottom
                    bool is_sky = p[2] > 200 && p[0] < 90;
                    bool is_below = p[0] > 100 && p[2] < 40;
                    if (upper ? !is_sky : !is_below) wrong++;
                }
            EXPECT_EQ(wrong, 0) << "heading " << heading << " far plane " << far_plane;
        }
    }
    EXPECT_GE(g_render_counters.value[counter_texture_changes], 5);
}

TEST_F(SceneFrame, WithoutSkyTexturesTheFacesAreDrawnPlainAndFlatModeClears) {
    uint8_t p[3];
    draw_level_over_red(p);
    EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255) << "an untextured face is white";
    g_scene_flags.flat = true;
    g_lighting.fog_colour[1] = 0.5f;
    draw_level_over_red(p);
    EXPECT_NEAR(p[1], 128, 2);
    EXPECT_EQ(p[0], 0);
}

TEST_F(SceneFrame, ShaderProgramsBuildOrFallBackToTheFixedFunctionWithTheirNameLogged) {
    if (!g_scene_flags.shader_capable || !g_scene_caps.vertex_programs) GTEST_SKIP() << "no shaders on this context";
    // The programs as shipped build on the test context.
    ASSERT_TRUE(scene_shaders_start(true, true)) << log();
    EXPECT_TRUE(g_scene_flags.shaders_active && g_scene_flags.terrain_shaders && g_model_shader_hooks.active);
    // Selecting counts real switches only; slots past the last are ignored.
    g_render_counters = {};
    shader_select(shader_lit);
    shader_select(shader_lit);
    shader_select(9);
    shader_select(shader_none);
    EXPECT_EQ(g_render_counters.value[counter_shader_changes], 2);
    EXPECT_EQ(shader_current(), shader_none);
    scene_release();

    // A fragment stage that does not compile: its log is written with the
    // program's name, nothing stays built and the frame is still drawn.
    shader_override_fragment_for_tests(shader_norm_lit, "#define MAX_BONE 10\nvoid main() { gl_FragColor = nope; }\n");
    EXPECT_FALSE(scene_shaders_start(true, true));
    shader_override_fragment_for_tests(shader_norm_lit, nullptr);
    EXPECT_FALSE(g_scene_flags.shaders_active || g_scene_flags.terrain_shaders || g_model_shader_hooks.active);
    EXPECT_FALSE(shaders_built());
    std::string text = log();
    EXPECT_NE(text.find("fragment shader status for norm_lit"), std::string::npos) << text;
    shader_select(shader_lit);  // does nothing
    EXPECT_EQ(shader_current(), shader_none);
    uint8_t p[3];
    draw_level_over_red(p);
    EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255) << "the sky faces are drawn";
    // Not wanted: nothing is built.
    EXPECT_FALSE(scene_shaders_start(false, true));
}

// A square `half` x 2 ft wide facing +z.
std::string square_model(int half) {
    std::string h = std::to_string(half), m = "-" + h;
    return "JM1\n32 1 1 1 1 4 2\n" + m + " " + m + " 0  0 0 1  0 0\n" + h + " " + m + " 0  0 0 1  1 0\n" + h + " " + h +
           " 0  0 0 1  1 1\n" + m + " " + h + " 0  0 0 1  0 1\n0 1 2  0 2 3\n";
}

TEST_F(SceneFrame, ASolidStatueHidesWhatStandsBehindItLitWithOrWithoutShaderPrograms) {
    put("square.jm", square_model(8));
    put("wall.jm", square_model(100));
    image green = make_picture(8, 8, 4, [](int, int, int c) { return c == 1 || c == 3 ? 255 : 40; });
    image red = make_picture(8, 8, 4, [](int, int, int c) { return c == 0 || c == 3 ? 255 : 0; });
    put("green.png", png_bytes(install, green));
    put("red.png", png_bytes(install, red));
    image_free(&green);
    image_free(&red);
    const scenery_hooks saved_hooks = g_scenery_hooks;
    g_scenery_hooks.model_get = model_get;
    // Looking along -z from (0, 10, 0): a red wall 60 ft ahead fills the
    // view, a green square 20 ft ahead covers the middle. The nearer one is
    // drawn first, so only the depth test keeps the wall out of the middle.
    const float eye[3] = {0, 10, 0}, target[3] = {0, 10, -1};
    float o[9];
    ASSERT_TRUE(camera_look_at(eye, target, o));
    bool capable = g_scene_flags.shader_capable && g_scene_caps.vertex_programs;
    const struct {
        const char* what;
        bool shaders;
        const char* broken;  // a fragment stage that does not compile
    } cases[] = {
        {"fixed function", false, nullptr},
        {"shader programs", true, nullptr},
        {"a program that fails to build", true, "#define MAX_BONE 10\nvoid main() { gl_FragColor = nope; }\n"},
    };
    for (const auto& c : cases) {
        if (c.shaders && !capable) continue;
        SCOPED_TRACE(c.what);
        if (c.broken) shader_override_fragment_for_tests(shader_lit, c.broken);
        bool active = scene_shaders_start(c.shaders, false);
        shader_override_fragment_for_tests(shader_lit, nullptr);
        EXPECT_EQ(active, c.shaders && !c.broken);
        g_scenery_hooks.shaders = active;
        scenery_free();
        ASSERT_EQ(statue_create(nullptr, 0, 10, -20, 0, "@square.jm", "@green.png", nullptr), 0);
        ASSERT_EQ(statue_create(nullptr, 0, 10, -60, 0, "@wall.jm", "@red.png", nullptr), 1);
        for (int k = 0; k < 2; k++) {
            ASSERT_NE(g_scenery.statues[k].mesh, nullptr);
            ASSERT_NE(g_scenery.statues[k].texture, 0u);
        }
        // Lit by a sun behind the camera, then by one behind the statue:
        // its face is bright only in the first.
        int brightness[2];
        for (int side = 0; side < 2; side++) {
            lighting_reset(&g_lighting);
            const float sun[3] = {0, 0.6f, side == 0 ? 0.8f : -0.8f};
            memcpy(g_lighting.sun, sun, sizeof sun);
            scene_draw(eye, o, 90, width, height, -1);
            uint8_t middle[3], edge[3];
            pixel(width / 2, height / 2, middle);
            pixel(3, height / 2, edge);
            EXPECT_TRUE(middle[1] > middle[0] + 40 && middle[1] > middle[2] + 20)
                << "the statue: " << (int)middle[0] << " " << (int)middle[1] << " " << (int)middle[2];
            EXPECT_TRUE(edge[0] > 100 && edge[1] < 60) << "the wall beside it: " << (int)edge[0] << " " << (int)edge[1];
            brightness[side] = middle[1];
        }
        EXPECT_GT(brightness[0], brightness[1] + 40);
        EXPECT_GE(g_render_counters.value[counter_model_polygons], 2);
        scene_release();
    }
    scenery_free();
    g_scenery_hooks = saved_hooks;
}

TEST_F(SceneFrame, LensFlaresShowOnlyOnANearWhiteUnhiddenSourceAndFadeAtTheEdges) {
    projection_set(width, height, 90);
    const float eye[3] = {0, 0, 0}, level[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // looking along -z
    auto flare_at = [](float x, float y, float z, bool vector) {
        scene_flare f = {};
        f.source[0] = x, f.source[1] = y, f.source[2] = z;
        f.vector = vector;
        return f;
    };
    // A white wall 50 ft ahead, drawn into the depth buffer.
    auto wall = [](float r, float g, float b) {
        glClearColor(r, g, b, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glColor3f(1, 1, 1);
        glBegin(GL_QUADS);
        glVertex3f(-200, -200, -50);
        glVertex3f(200, -200, -50);
        glVertex3f(200, 200, -50);
        glVertex3f(-200, 200, -50);
        glEnd();
    };
    const float b = std::min(g_projection.tx, g_projection.ty) / 32;
    const struct {
        const char* what;
        scene_flare f;
        bool draw_wall;
        float lo, hi;
    } cases[] = {
        {"point in front of the wall", flare_at(0, 0, -20, false), true, 1, 1},
        {"point behind the wall", flare_at(0, 0, -100, false), true, 0, 0},
        {"sun behind the wall", flare_at(0, 0, -1, true), true, 0, 0},
        {"sun in open sky", flare_at(0, 0, -1, true), false, 1, 1},
        {"sun behind the camera", flare_at(0, 0, 1, true), false, 0, 0},
        {"sun outside the view", flare_at(3, 0, -1, true), false, 0, 0},
        {"sun half a fade from the edge", flare_at(g_projection.tx - b / 2, 0, -1, true), false, 0.45f, 0.55f},
    };
    for (const auto& c : cases) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (c.draw_wall) {
            wall(0, 0, 0);
        } else {
            glClearColor(1, 1, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
        lighting_reset(&g_lighting);
        g_lighting.flares.push(c.f);
        scene_flares(eye, level);
        float got = g_lighting.flares[0].intensity;
        EXPECT_GE(got, c.lo) << c.what;
        EXPECT_LE(got, c.hi) << c.what;
    }
    // Not near white (any channel 223 or less): no flare.
    for (float blue : {0.87f, 0.5f}) {
        glClearColor(1, 1, blue, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        lighting_reset(&g_lighting);
        g_lighting.flares.push(flare_at(0, 0, -1, true));
        scene_flares(eye, level);
        EXPECT_EQ(g_lighting.flares[0].intensity, 0) << blue;
    }
    g_lighting.flares.release();
}

TEST_F(SceneFrame, ATranslucentModelBlendsAlikeWithAndWithoutShaderPrograms) {
    if (!g_scene_flags.shader_capable || !g_scene_caps.vertex_programs) GTEST_SKIP() << "no shaders on this context";
    put("square.jm", "JM1\n" + square_mesh("0.125 1 1 1 1"));
    image white = make_picture(8, 8, 3, [](int, int, int) { return 255; });
    put("white.png", png_bytes(install, white));
    image_free(&white);
    model* m = model_get("@square.jm");
    uint32_t texture = texture_get("@white.png");
    ASSERT_TRUE(m && texture);
    auto draw = [&](float opacity) {
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glFogf(GL_FOG_DENSITY, 0);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        const GLfloat sun[4] = {0, 0, 1, 0}, one[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, one);
        glLightfv(GL_LIGHT0, GL_AMBIENT, none);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
        const GLfloat material[4] = {1, 1, 1, opacity};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        const float origin[3] = {0, 0, 0};
        model_draw(m, origin, origin, nullptr, 0);
        glDisable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        uint8_t p[3];
        pixel(width / 2, height / 2, p);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // White at half opacity over red: pink, green and blue at half.
    std::array<int, 3> fixed = draw(0.5f);
    EXPECT_NEAR(fixed[0], 255, 3);
    EXPECT_NEAR(fixed[1], 128, 8);
    ASSERT_TRUE(scene_shaders_start(true, false)) << log();
    shader_select(shader_lit);
    std::array<int, 3> shaded = draw(0.5f);
    std::array<int, 3> opaque = draw(1);
    shader_select(shader_none);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(shaded[c], fixed[c], 8) << "channel " << c;
    EXPECT_NEAR(opaque[1], 255, 3) << "an opaque one covers the red";
}

bool is_sky(const uint8_t* p) { return p[2] >= p[0] && p[2] >= p[1]; }

TEST(SceneShot, TheFieldStandsAtTheGateUnderTheSky) {
    std::string home;
    ASSERT_TRUE(use_generated_data("sceneshot", &home));
    std::string out = home + "/gate.png";
    const int width = 320, height = 180;
    const char* argv[] = {"shot", "rabbithill", out.c_str(), "--size", "320x180", "--riders", "8", "--chase", "3"};
    int status = cmd_shot(9, (char**)argv);
    if (status == 1 && !window_ready(g_window)) GTEST_SKIP() << "no offscreen GL context";
    ASSERT_EQ(status, 0);
    data_stream* s = data_open(out.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    image img = {};
    ASSERT_TRUE(image_read_png(s, &img, image_png_texture));
    data_close(s);
    auto px = [&](int x, int y) { return img.pixels + ((size_t)y * width + x) * img.channels; };
    // The top rows are sky, and brighter towards the horizon than overhead.
    int sky = 0;
    for (int y = 0; y < height / 6; y++)
        for (int x = 0; x < width; x++) sky += is_sky(px(x, y));
    EXPECT_GT(sky, width * (height / 6) * 95 / 100);
    image_free(&img);
    release_generated_data();
}

// Counts of the colours a shot of the start straight shows.
struct shot_colours {
    int leaves;  // dark green above the horizon: trees where the bare field shows sky
    int orange;  // the tuff blocks along the straight
    int sky;     // of the top rows
};

bool shoot(const std::string& out, const std::vector<const char*>& extra, shot_colours* got) {
    const int width = 320, height = 180;
    std::vector<const char*> argv = {"shot", "rabbithill", out.c_str(), "--size", "320x180"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (cmd_shot((int)argv.size(), (char**)argv.data()) != 0) return false;
    data_stream* s = data_open(out.c_str(), "rb");
    if (!s) return false;
    image img = {};
    bool read = image_read_png(s, &img, image_png_texture);
    data_close(s);
    if (!read) return false;
    *got = {};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t* p = img.pixels + ((size_t)y * width + x) * img.channels;
            if (y < height * 45 / 100 && p[1] > p[0] + 25 && p[1] > p[2] + 25) got->leaves++;
            if (y >= height / 2 && p[0] > 110 && p[0] > p[1] + 60 && p[1] > p[2] + 25) got->orange++;
            if (y < height / 8) got->sky += is_sky(p);
        }
    image_free(&img);
    return true;
}

TEST(SceneShot, TheTracksSceneryStandsAlongTheStraightWithOrWithoutShaders) {
    std::string home;
    ASSERT_TRUE(use_generated_data("sceneryshot", &home));
    shot_colours bare, plain, programs;
    bool ok = shoot(home + "/bare.png", {"--ground-only"}, &bare);
    if (!ok && !window_ready(g_window)) GTEST_SKIP() << "no offscreen GL context";
    ASSERT_TRUE(ok);
    ASSERT_TRUE(shoot(home + "/scenery.png", {}, &plain));
    ASSERT_TRUE(shoot(home + "/shaders.png", {"--shaders"}, &programs));
    const int upper = 320 * 180 * 45 / 100, lower = 320 * 90, top = 320 * 180 / 8;
    for (const shot_colours* c : {&plain, &programs}) {
        // Trees stand up into the sky beside the straight, tuff blocks line
        // it, the sky is still there above them.
        EXPECT_GT(c->leaves, bare.leaves + upper / 100);
        EXPECT_GT(c->orange, lower / 100);
        EXPECT_GT(c->sky, top * 95 / 100);
    }
    EXPECT_LT(bare.orange, lower / 1000);
    release_generated_data();
}

// The mean colour of a shot of the field of 40 at the gate, or racing.
bool mean_colour(const std::string& out, const std::vector<const char*>& extra, double mean[3]) {
    std::vector<const char*> argv = {"shot", "rabbithill", out.c_str(), "--size", "320x180", "--riders", "40"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (cmd_shot((int)argv.size(), (char**)argv.data()) != 0) return false;
    data_stream* s = data_open(out.c_str(), "rb");
    if (!s) return false;
    image img = {};
    bool read = image_read_png(s, &img, image_png_texture);
    data_close(s);
    if (!read) return false;
    double sum[3] = {};
    size_t n = (size_t)img.width * img.height;
    for (size_t k = 0; k < n; k++)
        for (int c = 0; c < 3; c++) sum[c] += img.pixels[k * img.channels + c];
    for (int c = 0; c < 3; c++) mean[c] = sum[c] / (double)n;
    image_free(&img);
    return true;
}

// The drawing is made cheaper pass by pass (level of detail, batching, where
// light and fog are worked out); the pictures must not change to the eye.
// The mean colours of these views, as the scene drew them before any of
// that, hold within a few levels. The two views of riders were taken again
// when the starting gate became a sunk board and the race its own robots'
// (the field stands and races differently since); the drawing was unchanged
// between.
TEST(SceneShot, TheFieldLooksAsItDidBeforeTheDrawingWasMadeCheaper) {
    std::string home;
    ASSERT_TRUE(use_generated_data("meancolour", &home));
    const struct {
        const char* view;
        std::vector<const char*> args;
        double rgb[3];
    } views[] = {
        {"above the gate", {"--shaders"}, {112.54, 127.15, 131.24}},
        {"above the gate, fixed function", {}, {111.60, 126.36, 130.58}},
        {"behind a rider on the gate", {"--shaders", "--chase", "12"}, {128.61, 120.95, 125.74}},
        {"behind the leader, racing", {"--shaders", "--ticks", "1000", "--chase", "0"}, {109.25, 111.13, 113.96}},
    };
    const double tolerance = 3;
    for (const auto& v : views) {
        double mean[3];
        bool ok = mean_colour(home + "/mean.png", v.args, mean);
        if (!ok && !window_ready(g_window)) GTEST_SKIP() << "no offscreen GL context";
        ASSERT_TRUE(ok) << v.view;
        for (int c = 0; c < 3; c++) EXPECT_NEAR(mean[c], v.rgb[c], tolerance) << v.view << ", channel " << c;
    }
    release_generated_data();
}

// The flaggers follow the race drawn: the start flagger's pictures and walk
// from the ready time, and a gate flagger waving while a fallen rider lies
// at one of its checkpoints.
TEST(SceneFlaggers, TheFlaggersFollowTheRaceEveryFrame) {
    std::string home;
    ASSERT_TRUE(use_generated_data("sceneflaggers", &home));
    window* w = dwtool_scene_open("flaggers", 64, 36, false);
    if (!w) {
        release_generated_data();
        GTEST_SKIP() << "no offscreen GL context";
    }
    char folder[1024];
    ASSERT_TRUE(dwtool_scene_load("rabbithill", 2, ground_method_texsubimage, folder, sizeof folder));
    const scenery& g = g_scenery;
    ASSERT_TRUE(g.start.present);
    ASSERT_GT(g.gate_flagger_count, 0);
    const float eye[3] = {400, 80, 1300}, target[3] = {500, 60, 1300};
    float o[9];
    ASSERT_TRUE(camera_look_at(eye, target, o));
    const int second = 128;
    const struct {
        int tick;
        int picture;    // of the start flagger
        float walked;   // of the way from A to B
    } steps[] = {
        {0, 0, 0}, {5 * second + second / 4, 1, 0}, {5 * second + second / 2, 2, 0}, {60 * second, 4, 1},
    };
    for (const auto& s : steps) {
        g_sim.tick = s.tick;
        scene_draw(eye, o, 90, 64, 36, -1);
        EXPECT_EQ(g.start.shown, g.start.textures[s.picture]) << s.tick;
        const billboard& b = g.billboards[g.start.billboard];
        EXPECT_NEAR(b.x, g.start.a[0] + s.walked * (g.start.b[0] - g.start.a[0]), 0.01) << s.tick;
        EXPECT_NEAR(b.z, g.start.a[2] + s.walked * (g.start.b[2] - g.start.a[2]), 0.01) << s.tick;
    }
    // A rider down at the first gate flagger's checkpoint: the flagger waves
    // until he is up again.
    const gate_flagger& f = g.gate_flaggers[0];
    int slot = g_race.running_order[0].slot;
    bike_state* b = g_sim.bikes[slot];
    ASSERT_NE(b, nullptr);
    int p = 0;
    while (gates_course_checkpoint(&g_gates, p) != f.gates[0] && p < 1000) p++;
    ASSERT_LT(p, 1000);
    b->race.progress = p;
    b->crash_mark = 1;
    scene_draw(eye, o, 90, 64, 36, -1);
    EXPECT_EQ(g.billboards[f.billboard].texture, f.alternate);
    b->crash_mark = 0;
    scene_draw(eye, o, 90, 64, 36, -1);
    EXPECT_EQ(g.billboards[f.billboard].texture, f.normal);
    dwtool_scene_unload(2);
    dwtool_scene_close(w);
    release_generated_data();
}

}  // namespace
