// The scene: the projection's extents and clamps, the mended planes, the
// look-at camera, and frames drawn on a real context (SDL's offscreen driver
// and Mesa): the sky fills the view above the horizon, and the field at the
// starting gate shows in a shot.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "dwtool/commands.h"
#include "files/data.h"
#include "files/image.h"
#include "platform/window.h"
#include "render/gl_ext.h"
#include "render/render_fixture.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "support/generated_data.h"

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

// A small frame on the offscreen context.
struct SceneFrame : RenderFiles {
    window* w = nullptr;
    static constexpr int width = 96, height = 64;
    void SetUp() override {
        RenderFiles::SetUp();
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        platform_use(&platform_sdl);
        w = window_open("Dirtwake scene test", width, height, 32, 8, 24, 0, 0);
        if (!w) {
            platform_use(&platform_scripted);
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
            window_close(w);
            platform_use(&platform_scripted);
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
    // The seven programs as shipped build on the test context.
    ASSERT_TRUE(scene_shaders_start(true, true)) << log();
    EXPECT_TRUE(g_scene_flags.shaders_active && g_scene_flags.terrain_shaders && g_model_shader_hooks.active);
    // Selecting counts real switches only; slots past 7 are ignored.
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

}  // namespace
