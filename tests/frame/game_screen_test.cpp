// The game started as a player starts it, on SDL's offscreen driver: what it
// draws. A track that cannot load shows why in the frame, and a track whose
// lighting is dynamic, with the shader ground method, is lit by the terrain
// programs: the slopes facing the sun are the bright ones wherever the sun
// stands.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "files/config.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "frame/startup.h"
#include "game/game.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render/ground.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "replay/playback.h"
#include "sim/state.h"
#include "support/generated_data.h"
#include "support/offscreen_window.h"
#include "track/terrain.h"
#include "support/run_command.h"

namespace {

constexpr int width = 320, height = 240;

std::vector<uint8_t> s_frame;  // the last frame drawn, RGB rows from the bottom

// Reads the finished frame before it is shown.
void read_frame() {
    s_frame.assign((size_t)width * height * 3, 0);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, s_frame.data());
}

struct GameScreen : ::testing::Test {
    std::string home;
    void SetUp() override {
        std::string xdg;
        ASSERT_TRUE(use_generated_data("gamescreen", &xdg));
        home = xdg + "/Dirtwake/";
        data_make_folders(home.c_str());
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        platform_use(&platform_sdl);
        clock_install(nullptr);  // a scripted clock left by a test before would never move
        game_reset_for_tests();
        event_clear();
    }
    void TearDown() override {
        shader_override_fragment_for_tests(shader_terrain, nullptr);
        game_reset_for_tests();
        platform_use(&platform_scripted);
        release_generated_data();
    }
    void write(const std::string& name, const std::string& bytes) {
        std::string path = home + name;
        data_make_folders(path.substr(0, path.rfind('/') + 1).c_str());
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // Starts the game in a small window; false when this machine gives no
    // offscreen context (the caller skips).
    bool start(std::vector<std::string> args) {
        args.insert(args.begin(), {"dirtwake", "--nosound", "--width", std::to_string(width), "--height",
                                   std::to_string(height)});
        int r = run_command(game_startup, args);
        if (r != -1) return false;
        if (!g_window || g_window->width != width || g_window->height != height) {
            game_shutdown();
            return false;
        }
        return true;
    }
};

TEST_F(GameScreen, ATrackThatCannotLoadSaysWhyOnTheDrawnFrame) {
    // A track folder whose height field is there but whose shading is not.
    FILE* in = fopen((std::string(DW_DATA_DIR) + "/testflat/terrain.hf").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::string hf;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, in)) > 0) hf.append(block, n);
    fclose(in);
    write("brokentrack/terrain.hf", hf);
    write("config", "video_mode=Windowed\n");
    if (!start({"--track", "brokentrack"})) GTEST_SKIP() << "no offscreen GL context on this machine";
    EXPECT_FALSE(g_game.track_loaded);
    bool said = false;
    for (const auto& line : g_messages.lines) said = said || strstr(line, "Can't open") != nullptr;
    EXPECT_TRUE(said);
    g_frame_hooks.before_present = read_frame;
    ASSERT_TRUE(main_loop_frame());
    // Light text on the plain backdrop (whose red is 50), at the top left
    // where the message lines are.
    int light = 0, light_below = 0, backdrop = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t* p = &s_frame[((size_t)y * width + x) * 3];
            bool text = p[0] > 120 && p[1] > 120 && p[2] > 120;
            (y >= height * 9 / 10 ? light : light_below) += text;
            backdrop += p[0] == 50 && p[1] == 153 && p[2] == 204;
        }
    EXPECT_GT(light, 100) << "the message lines are drawn";
    EXPECT_EQ(light_below, 0);
    EXPECT_GT(backdrop, width * height / 2);
    EXPECT_EQ(game_shutdown(), 0);
}

TEST_F(GameScreen, PausedIsWrittenOverTheStillRaceUnlessHidden) {
    write("config", "video_mode=Windowed\n");
    if (!start({"--track", "testflat"})) GTEST_SKIP() << "no offscreen GL context on this machine";
    ASSERT_TRUE(g_game.track_loaded);
    int32_t pause = g_config.bindings[bind_pause].code;
    ASSERT_GE(pause, 0);
    event_post(pause, true, clock_seconds());
    event_post(pause, false, clock_seconds());
    ASSERT_TRUE(main_loop_frame());
    ASSERT_TRUE(g_game.paused);
    g_frame_hooks.before_present = read_frame;
    ASSERT_TRUE(main_loop_frame());
    std::vector<uint8_t> shown = s_frame;
    g_startup.show_paused = false;  // as with --hidden-pause
    ASSERT_TRUE(main_loop_frame());
    // The world stands still: only the text differs, just below the middle.
    int differ = 0, elsewhere = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            size_t k = ((size_t)y * width + x) * 3;
            bool d = std::abs(shown[k] - s_frame[k]) + std::abs(shown[k + 1] - s_frame[k + 1]) +
                         std::abs(shown[k + 2] - s_frame[k + 2]) > 60;
            bool near_middle = y < height / 2 && y > height / 2 - height / 8 && std::abs(x - width / 2) < width / 4;
            (near_middle ? differ : elsewhere) += d;
        }
    EXPECT_GT(differ, 50) << "\"Paused\" is drawn";
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(game_shutdown(), 0);
}

TEST_F(GameScreen, ReplayedRidersWithoutStatesAreNotDrawn) {
    write("config", "video_mode=Windowed\n");
    if (!start({"--warp", "@demos/rabbithill_race.dwdemo"})) GTEST_SKIP() << "no offscreen GL context on this machine";
    ASSERT_TRUE(playback_is_open(&g_playback));
    int last = playback_last_tick(&g_playback);
    for (int frames = 0; g_sim.tick < last - 100 && frames < 100; frames++) ASSERT_TRUE(main_loop_frame());
    // Half a second past their last states the riders stand still (from the
    // watched one's own view, the same picture), drawn for up to a second.
    g_startup.warp = false;
    int64_t there = -1, gone = -1;
    for (int frames = 0; gone < 0 && frames < 10000; frames++) {
        int tick = g_sim.tick;
        ASSERT_TRUE(main_loop_frame());
        if (tick > last + 70 && tick < last + ticks_per_second) there = g_render_counters.value[counter_model_polygons];
        if (tick > last + ticks_per_second + 10) gone = g_render_counters.value[counter_model_polygons];
    }
    ASSERT_GT(there, 0);
    // What stays is the trackside statues in view.
    EXPECT_LT(gone * 4, there) << "no rider is drawn once none has a state within a second";
    EXPECT_EQ(game_shutdown(), 0);
}

// Where a world point lands in the window for a camera (columns right, up,
// back), with the projection the scene set.
void project(const float eye[3], const float o[9], const float p[3], int* x, int* y) {
    float d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    float cx = d[0] * o[0] + d[1] * o[3] + d[2] * o[6];
    float cy = d[0] * o[1] + d[1] * o[4] + d[2] * o[7];
    float cz = d[0] * o[2] + d[1] * o[5] + d[2] * o[8];
    float sx = -cx / cz, sy = -cy / cz;
    *x = (int)((sx / g_projection.tx + 1) / 2 * width);
    *y = (int)((sy / g_projection.ty + 1) / 2 * height);
}

// The mean brightness of a few pixels around a world point.
double brightness_at(const float eye[3], const float o[9], const float p[3]) {
    int x, y;
    project(eye, o, p, &x, &y);
    double sum = 0;
    int n = 0;
    for (int v = y - 1; v <= y + 1; v++)
        for (int u = x - 3; u <= x + 3; u++) {
            if (u < 0 || v < 0 || u >= width || v >= height) continue;
            const uint8_t* px = &s_frame[((size_t)v * width + u) * 3];
            sum += px[0] + px[1] + px[2];
            n++;
        }
    return n ? sum / n : 0;
}

// Looks straight down on testramp's table-top until the ground textures are
// rendered; the brightness on its take-off face (which faces +z) and on its
// landing (which faces -z).
void look_at_the_jump(double* face, double* landing) {
    const float eye[3] = {200, 60, 130};
    // Right +x, up -z, back +y: the view looks down.
    const float o[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    for (int k = 0; k < 200; k++) {
        scene_draw(eye, o, 90, width, height, -1);
        if (ground_textures_pending() == 0) break;
    }
    scene_draw(eye, o, 90, width, height, -1);
    read_frame();
    const float on_face[3] = {200, 2, 146}, on_landing[3] = {200, 2, 116};
    *face = brightness_at(eye, o, on_face);
    *landing = brightness_at(eye, o, on_landing);
}

const char dynamic_lighting[] =
    "sun_vector [ 0 0.5 0.8660254 ]\n"
    "sun_color [ 0.8 0.8 0.8 ]\n"
    "ambient [ 0.3 0.3 0.3 ]\n"
    "dynamic_lighting 1\n";

TEST_F(GameScreen, WithDynamicLightingTheTerrainProgramsLightTheSlopesFacingTheSun) {
    write("config", "video_mode=Windowed\nuse_shader=Yes\nrender_texture=Shaders/Direct\n");
    write("testramp/lighting", dynamic_lighting);
    if (!start({"--track", "testramp"})) GTEST_SKIP() << "no offscreen GL context on this machine";
    if (!g_scene_flags.shader_capable || !g_scene_caps.vertex_programs) {
        game_shutdown();
        GTEST_SKIP() << "no shader programs on this context";
    }
    ASSERT_TRUE(g_game.track_loaded);
    EXPECT_TRUE(g_scene_flags.terrain_shaders);
    EXPECT_TRUE(g_terrain.normals);
    EXPECT_TRUE(g_ground.normals);
    EXPECT_NE(g_ground.base_normals, 0u) << "the normal companions are drawn by the terrain_normals program";

    double face, landing;
    look_at_the_jump(&face, &landing);
    EXPECT_GT(face, landing * 1.3) << "the sun stands towards +z";
    // The sun moves to the other side: the lighting follows at once.
    g_lighting.sun[2] = -g_lighting.sun[2];
    look_at_the_jump(&face, &landing);
    EXPECT_GT(landing, face * 1.3) << "the sun stands towards -z";
    EXPECT_EQ(game_shutdown(), 0);
}

TEST_F(GameScreen, WhenTheTerrainProgramsDoNotBuildTheShadingIsBakedIn) {
    write("config", "video_mode=Windowed\nuse_shader=Yes\nrender_texture=Shaders/Direct\n");
    write("testramp/lighting", dynamic_lighting);
    shader_override_fragment_for_tests(shader_terrain, "this is not a shader");
    if (!start({"--track", "testramp"})) GTEST_SKIP() << "no offscreen GL context on this machine";
    ASSERT_TRUE(g_game.track_loaded);
    EXPECT_FALSE(g_scene_flags.terrain_shaders);
    EXPECT_FALSE(g_settings.terrain_shaders);
    EXPECT_FALSE(g_terrain.normals) << "the configuration alone does not light the ground";
    // The generator's shading is baked into the textures: moving the sun
    // changes nothing.
    double face, landing, face_after, landing_after;
    look_at_the_jump(&face, &landing);
    g_lighting.sun[2] = -g_lighting.sun[2];
    look_at_the_jump(&face_after, &landing_after);
    EXPECT_NEAR(face_after, face, 3);
    EXPECT_NEAR(landing_after, landing, 3);
    EXPECT_EQ(game_shutdown(), 0);
}

// Esc opens the menus over a race: the race stays drawn behind the
// half-transparent grey page (each pixel half the race, half the grey),
// and Esc again takes the page away.
TEST_F(GameScreen, TheRaceShowsThroughTheMenuPage) {
    write("config", "video_mode=Windowed\n");
    if (!start({"--track", "testramp"})) GTEST_SKIP() << "no offscreen GL context on this machine";
    ASSERT_TRUE(g_game.track_loaded);
    ASSERT_EQ(g_game.menu, -1);
    g_frame_hooks.before_present = read_frame;
    ASSERT_TRUE(main_loop_frame());
    std::vector<uint8_t> race = s_frame;
    int32_t esc = -1;
    ASSERT_TRUE(key_code("esc", &esc));
    event_post(esc, true, clock_seconds());
    event_post(esc, false, clock_seconds());
    ASSERT_TRUE(main_loop_frame());
    ASSERT_EQ(g_game.menu, 0);
    ASSERT_TRUE(main_loop_frame());
    std::vector<uint8_t> page = s_frame;
    int through = 0, varied = 0, lit = 0;
    const int pixels = width * height;
    for (int k = 0; k < pixels; k++) {
        bool half = true, brighter = true;
        for (int c = 0; c < 3; c++) {
            double want = race[k * 3 + c] * 0.5 + 0.2 * 0.5 * 255;
            if (std::fabs(page[k * 3 + c] - want) > 8) half = false;
            if (page[k * 3 + c] < want + 60) brighter = false;
        }
        through += half;
        varied += std::abs(race[k * 3 + 1] - race[1]) > 20;
        lit += brighter;  // the page's light text
    }
    EXPECT_GT(varied, pixels / 10) << "the race is more than a flat colour";
    EXPECT_GT(through, pixels * 6 / 10) << "the race shows through the page";
    EXPECT_GT(lit, 200) << "the page's text is drawn";

    event_post(esc, true, clock_seconds());
    event_post(esc, false, clock_seconds());
    ASSERT_TRUE(main_loop_frame());
    EXPECT_EQ(g_game.menu, -1);
    EXPECT_EQ(game_shutdown(), 0);
}

}  // namespace
