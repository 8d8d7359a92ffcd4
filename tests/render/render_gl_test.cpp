// Textures and models on a real GL context (SDL's offscreen driver and
// Mesa): uploads, a drawn frame read back pixel by pixel, lighting kinds,
// skinning, animated textures, the reflection pass and screenshots.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/window.h"
#include "render/gl_ext.h"
#include "render/render_fixture.h"
#include "render/settings.h"
#include "support/offscreen_window.h"

namespace {

// The window and viewport are this many pixels square, so each unit of the -2..2 view spans 16
// pixels.
const int side = 64;

// Adds an offscreen GL window and the GL texture path to RenderFiles; every test below draws into
// this one small frame and reads it back with at().
struct GlRender : RenderFiles {
    window* w = nullptr;
    void SetUp() override {
        RenderFiles::SetUp();
        w = offscreen_window_open("Dirtwake render test", side, side, 16);
        if (!w) {
            // Skipping from SetUp leaves w null, which is how TearDown knows no GL state was made.
            GTEST_SKIP() << "no offscreen GL context on this machine";
        }
        ASSERT_TRUE(texture_start_gl());
        g_render_settings.no_vertex_arrays = false;
        // Each test starts with no shader hooks and with vertex arrays on; the tests that change
        // these put them back before they end.
        g_model_shader_hooks = {};
        model_lod_configure(50);
        // Looking down -z at the square -2..2 of the z = 0 plane.
        glViewport(0, 0, side, side);
        // An orthographic -2..2 square in x and y matches the viewport, and the -10..10 depth
        // range keeps both the z = 0 plane and a camera at z = 5 inside the view.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -2, 2, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // With depth testing and culling off, only the order of drawing decides what shows, and
        // triangles of either winding are drawn.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        // A black clear means any pixel nothing was drawn on reads 0, 0, 0, which the "left its
        // rest place" and "nothing where the bone went" checks rely on.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        // Models are reset and textures stopped before the window closes, because their GL objects
        // live in its context.
        if (w) {
            model_reset_for_tests();
            texture_stop();
            gl_stop();
            offscreen_window_close(w);
        }
        RenderFiles::TearDown();
    }
    // The colour at a point of the z = 0 plane.
    static std::array<int, 3> at(float x, float y) {
        // Maps -2..2 to 0..side. For example, x = -1 gives (1 / 4) * 64 = 16, and y = 1 gives 48.
        // glReadPixels counts rows from the bottom, so y up in the plane is y up in pixels. Alpha
        // is dropped.
        int px = (int)((x + 2) / 4 * side), py = (int)((y + 2) / 4 * side);
        unsigned char p[4] = {};
        glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    // Takes the image by value and frees it after the PNG is written, so callers hand over a fresh
    // picture and must not free it again.
    void picture(const std::string& name, image img) {
        put(name, png_bytes(install, img));
        image_free(&img);
    }
    // A square over the whole view, textured top row first.
    static void full_quad() {
        // Texture coordinate (0, 0) goes to the top-left corner, so a texture whose first row is
        // the top of the picture appears upright.
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-2, 2);
        glTexCoord2f(1, 0);
        glVertex2f(2, 2);
        glTexCoord2f(1, 1);
        glVertex2f(2, -2);
        glTexCoord2f(0, 1);
        glVertex2f(-2, -2);
        glEnd();
    }
};

// The default tolerance of 2 absorbs rounding between float colours and bytes.
void expect_colour(std::array<int, 3> got, std::array<int, 3> want, const char* what, int tolerance = 2) {
    for (int c = 0; c < 3; c++) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

// Quarters: red top left, green top right, blue bottom left, white bottom right.
image quarters(int n) {
    return make_picture(n, n, 3, [n](int x, int y, int c) {
        // The right half adds 1 and the lower half adds 2. For example, with n = 4, pixel (3, 0)
        // gives q = 1, which is green, top right.
        int q = (x >= n / 2) + 2 * (y >= n / 2);
        static const int colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        return colours[q][c];
    });
}

TEST_F(GlRender, ATextureIsUploadedCountedAndDrawnTheRightWayUp) {
    picture("quarters.png", quarters(4));
    uint32_t handle = texture_get("@quarters.png");
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(glIsTexture(handle));
    // A 4x4 three-channel picture is counted as its whole mip chain, not as its 48 base bytes.
    EXPECT_EQ(g_texture_memory, mip_chain_bytes(4, 4, 3));
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, handle);
    // GL_REPLACE shows the texel as it is, with no lighting or current colour mixed in.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    full_quad();
    expect_colour(at(-1, 1), {255, 0, 0}, "top left");
    expect_colour(at(1, 1), {0, 255, 0}, "top right");
    expect_colour(at(-1, -1), {0, 0, 255}, "bottom left");
    expect_colour(at(1, -1), {255, 255, 255}, "bottom right");
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    // The test expects the wrap mode to follow the file: the plain name clamps, and the -repeat
    // one repeats.
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);

    // Compressed when asked for (or plain where the driver cannot).
    g_config.texture_compress.index = 2;
    picture("quarters-repeat.png", quarters(8));
    uint32_t packed = texture_get("@quarters-repeat.png");
    ASSERT_NE(packed, 0u);
    glBindTexture(GL_TEXTURE_2D, packed);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    full_quad();
    // The wider tolerance of 16 allows for the colour loss of a compressed format.
    expect_colour(at(-1, -1), {0, 0, 255}, "compressed bottom left", 16);
    // Both textures are now counted, so the total is above the first texture's chain alone.
    EXPECT_GT(g_texture_memory, mip_chain_bytes(4, 4, 3));

    texture_collect(true);
    // After a forced collect the first handle no longer names a GL texture.
    EXPECT_FALSE(glIsTexture(handle));
    glDisable(GL_TEXTURE_2D);
}

TEST_F(GlRender, AnAnimatedTextureShowsTheImageOfTheTick) {
    image red = make_picture(2, 2, 4, [](int, int, int c) { return c == 0 || c == 3 ? 255 : 0; });
    image blue = make_picture(2, 2, 4, [](int, int, int c) { return c == 2 || c == 3 ? 255 : 0; });
    // The sequence file is its text header and then the two encoded pictures back to back. The
    // test expects tick 0 to show red, tick 4 blue and tick 8 red again.
    put("flag.seq", "ANIM1 2 2 4 1\n0 1\n" + j_bytes(install, red, 4) + j_bytes(install, blue, 4));
    image_free(&red);
    image_free(&blue);
    uint32_t handle = texture_get("@flag.seq");
    ASSERT_NE(handle, 0u);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, handle);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    full_quad();
    // at(0, 0) reads the view's centre pixel, (32, 32).
    expect_colour(at(0, 0), {255, 0, 0}, "step 0");
    texture_animate(4);
    full_quad();
    expect_colour(at(0, 0), {0, 0, 255}, "step 1");
    texture_animate(8);
    full_quad();
    expect_colour(at(0, 0), {255, 0, 0}, "looped back");
    glDisable(GL_TEXTURE_2D);
}

// Lighting with the sun along a direction, white materials, and the given
// ambient levels.
void light_from(float x, float y, float z) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // A w of 0 makes the light directional, shining from the given direction. The ambient sum is
    // 0.2 global plus 0.1 from the light, times the white material, which gives 0.3 * 255 ≈ 77.
    const GLfloat sun[4] = {x, y, z, 0}, white[4] = {1, 1, 1, 1}, dim[4] = {0.1f, 0.1f, 0.1f, 1},
                  global[4] = {0.2f, 0.2f, 0.2f, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, dim);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
}

TEST_F(GlRender, LitMeshesFollowTheSunAndSelfLitOnesDoNot) {
    put("lit.jm", "JM1\n" + square_mesh("0.125 1 0 0 0"));
    put("glow.jm", "JM1\n" + square_mesh("-2 1 0.5 0.25 1"));
    model* lit = model_get("@lit.jm");
    model* glow = model_get("@glow.jm");
    ASSERT_NE(lit, nullptr);
    ASSERT_NE(glow, nullptr);
    const float origin[3] = {0, 0, 0}, camera[3] = {0, 0, 5};
    std::array<int, 3> colours[2][2];
    // The square's normal is +z. The first sun gives full diffuse, which clamps to 255; the second
    // gives none, leaving the 77 of ambient alone.
    const float suns[2][3] = {{0, 0, 1}, {0, 0, -1}};  // facing the square, behind it
    for (int s = 0; s < 2; s++) {
        light_from(suns[s][0], suns[s][1], suns[s][2]);
        // The counters are cleared per sun, so the 8 vertices and 4 triangles are the two
        // 4-vertex, 2-triangle squares drawn under that sun.
        g_model_counters = {};
        glClear(GL_COLOR_BUFFER_BIT);
        model_draw(lit, origin, camera, nullptr, 0);
        colours[0][s] = at(0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        model_draw(glow, origin, camera, nullptr, 0);
        colours[1][s] = at(0, 0);
        EXPECT_EQ(g_model_counters.vertices, 8);
        EXPECT_EQ(g_model_counters.triangles, 4);
    }
    // Lit: 0.2 + 0.1 ambient, plus the full diffuse when the sun faces it.
    expect_colour(colours[0][0], {255, 255, 255}, "lit, sun in front");
    expect_colour(colours[0][1], {77, 77, 77}, "lit, sun behind");
    // The self-lit colour is expected to be the same under both suns and to match 0.5, 0.25 and 1
    // of the header, each times 255.
    expect_colour(colours[1][0], {128, 64, 255}, "self-lit, sun in front");
    expect_colour(colours[1][1], {128, 64, 255}, "self-lit, sun behind");
    // The lighting is as it was.
    GLfloat global[4], ambient[4];
    // Reading the light state back checks that drawing the self-lit mesh leaves the caller's
    // ambient settings as light_from set them.
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, global);
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    EXPECT_FLOAT_EQ(global[0], 0.2f);
    EXPECT_FLOAT_EQ(ambient[0], 0.1f);
    EXPECT_NE(lit->meshes->display_list, 0u) << "a rigid lit mesh is compiled";
    glDisable(GL_LIGHTING);
}

TEST_F(GlRender, SkinnedModelsFollowTheirBonesThenReturnToRest) {
    // A small square round (-1, 0) bound wholly to bone 0.
    put("hand.jm",
        "JM2 1 hand\n32 1 1 1 1 4 2\n"
        "-1.5 -0.5 0  0 0 1  0 0  1\n"
        "-0.5 -0.5 0  0 0 1  1 0  1\n"
        "-0.5  0.5 0  0 0 1  1 1  1\n"
        "-1.5  0.5 0  0 0 1  0 1  1\n"
        "0 1 2 0 2 3\n");
    model* hand = model_get("@hand.jm");
    ASSERT_NE(hand, nullptr);
    const float origin[3] = {0, 0, 0}, camera[3] = {0, 0, 5};
    // This bone is expected to carry the square from around (-1, 0) to around (1, 0) with no turn.
    model_bone moved = {{-1, 0, 0}, {1, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    glColor3f(1, 1, 1);
    // Both the vertex-array path and the immediate path must skin the same way.
    for (bool immediate : {false, true}) {
        g_render_settings.no_vertex_arrays = immediate;
        glClear(GL_COLOR_BUFFER_BIT);
        model_draw(hand, origin, camera, &moved, 1);
        expect_colour(at(1, 0), {255, 255, 255}, immediate ? "moved, immediate" : "moved, arrays");
        expect_colour(at(-1, 0), {0, 0, 0}, "left its rest place");
        glClear(GL_COLOR_BUFFER_BIT);
        // The model has one bone, so a count of 2 is rejected and the rest pose is drawn.
        model_draw(hand, origin, camera, &moved, 2);  // not this model's skeleton
        expect_colour(at(-1, 0), {255, 255, 255}, "a wrong bone count draws the rest pose");
        expect_colour(at(1, 0), {0, 0, 0}, "nothing where the bone went");
    }
    EXPECT_EQ(hand->meshes->display_list, 0u) << "skinned on the CPU: drawn from arrays";

    // With shader programs the bones go to the program and the mesh, in its
    // rest pose, is compiled with its tangents, weights and bone indices.
    static int bone_counts[2];
    // The hook is a lambda without captures so that it converts to a plain function. It can reach
    // these statics but no locals, so they are reset by hand for each run.
    static int calls;
    calls = 0;
    // calls % 2 sends the first call's count to slot 0 and the second call's count to slot 1.
    g_model_shader_hooks = {true, [](int count, const model_bone*) { bone_counts[calls++ % 2] = count; }};
    g_render_settings.no_vertex_arrays = false;
    glClear(GL_COLOR_BUFFER_BIT);
    model_draw(hand, origin, camera, &moved, 1);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bone_counts[0], 1);
    EXPECT_NE(hand->meshes->display_list, 0u);
    // Only the hook received the bones, so the fixed pipeline draws the compiled mesh where it
    // rests.
    expect_colour(at(-1, 0), {255, 255, 255}, "the fixed pipeline shows the rest pose the program would move");
    model_draw(hand, origin, camera, nullptr, 0);
    // The second call, a rigid draw, is expected to pass the hook a count of 0.
    EXPECT_EQ(bone_counts[1], 0) << "rigid drawing clears the bones";
    g_model_shader_hooks = {};
}

TEST_F(GlRender, EnvironmentMappedMeshesWaitForTheReflectionPass) {
    // Lit at the left, environment-mapped in the middle, lit again at the
    // right: drawing stops at the environment-mapped mesh.
    auto square_at = [](const char* header, float x) {
        // Builds a 0.8-wide square centred at x. std::to_string writes six decimals, which the
        // mesh reader accepts.
        std::string text = std::string(header) + " 4 2\n";
        const float corners[4][2] = {{-0.4f, -0.4f}, {0.4f, -0.4f}, {0.4f, 0.4f}, {-0.4f, 0.4f}};
        for (auto& c : corners) text += std::to_string(c[0] + x) + " " + std::to_string(c[1]) + " 0 0 0 1 0 0\n";
        return text + "0 1 2 0 2 3\n";
    };
    put("shiny.jm", "JM1\n" + square_at("32 1 1 1 1", -1) + square_at("-1 0.5 1 1 1", 0) + square_at("32 1 1 1 1", 1));
    model* shiny = model_get("@shiny.jm");
    ASSERT_NE(shiny, nullptr);
    EXPECT_TRUE(shiny->environment_mapped);
    const float origin[3] = {0, 0, 0}, camera[3] = {0, 0, 5};
    const float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    glColor3f(1, 1, 1);
    model_draw(shiny, origin, camera, nullptr, 0);
    expect_colour(at(-1, 0), {255, 255, 255}, "first lit mesh");
    expect_colour(at(0, 0), {0, 0, 0}, "environment-mapped mesh");
    // Black at x = 1 shows that the lit mesh after the environment-mapped one is left out of this
    // pass too.
    expect_colour(at(1, 0), {0, 0, 0}, "lit mesh after it");
    image white = make_picture(4, 4, 3, [](int, int, int) { return 255; });
    put("white.png", png_bytes(install, white));
    image_free(&white);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture_get("@white.png"));
    // GL_MODULATE with a white texture makes the reflection show the mesh's own colour, so 128 is
    // about half of 255.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    model_draw_reflective(shiny, origin, camera, orientation);
    glDisable(GL_TEXTURE_2D);
    expect_colour(at(0, 0), {128, 128, 128}, "reflection: colour times a");
    expect_colour(at(1, 0), {0, 0, 0}, "lit meshes are not part of the reflection");
}

TEST_F(GlRender, ScreenshotsWriteTheFrameAsPng) {
    // 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153, the expected top-row bytes.
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);  // a red bottom half
    glVertex2f(-2, -2);
    glVertex2f(2, -2);
    glVertex2f(2, 0);
    glVertex2f(-2, 0);
    glEnd();
    // The frame is shown first, and screenshot_save with no argument is then expected to capture
    // that shown frame.
    ASSERT_TRUE(window_present(w));
    ASSERT_TRUE(screenshot_save());
    // Screenshots are numbered from 000, and the next one is 001.
    data_stream* s = data_open("@screenshot000.png", "rb");
    ASSERT_NE(s, nullptr);
    image img;
    ASSERT_TRUE(image_read_png(s, &img, image_png_native));
    data_close(s);
    EXPECT_EQ(img.width, side);
    EXPECT_EQ(img.height, side);
    const uint8_t* top = img.pixels;
    // The test expects the saved rows top first, so the last row, side - 1, is the red bottom half
    // and row 0 is the clear colour.
    const uint8_t* bottom = img.pixels + (size_t)(side - 1) * side * 3;
    EXPECT_NEAR(top[0], 51, 2);
    EXPECT_NEAR(top[2], 153, 2);
    EXPECT_EQ(bottom[0], 255);
    EXPECT_EQ(bottom[2], 0);
    image_free(&img);

    // A frame drawn and not yet shown, from the back buffer: green.
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(screenshot_save(false));
    s = data_open("@screenshot001.png", "rb");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(image_read_png(s, &img, image_png_native));
    data_close(s);
    EXPECT_EQ(img.pixels[0], 0);
    EXPECT_EQ(img.pixels[1], 255);
    image_free(&img);
    // Showing the green frame leaves the window presented, as the first part of the test did.
    ASSERT_TRUE(window_present(w));
}

}  // namespace
