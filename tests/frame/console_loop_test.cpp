// The console through the main loop on the scripted platform: the console
// key opens it without typing its own letter, typed lines run with "enter",
// escape closes it, and a race watched from a robot goes on behind it.
#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "files/config.h"
#include "net/chat.h"
#include "render/camera.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "support/scripted_game.h"
#include "ui/console.h"

namespace {

bike_state s_rider;

std::string last_message() {
    std::string s = g_messages.lines[(g_messages.next + message_ring_lines - 1) % message_ring_lines];
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// A key as the window sends it: the key going down, the character it
// types (when it types one) with the same stamp, and the key coming up.
void press(const char* name, int typed, double at) {
    event_post(test_key(name), true, at);
    if (typed) event_post(typed, true, at);
    event_post(test_key(name), false, at + 0.001);
}

void type_line(const char* text, double at) {
    for (const char* p = text; *p; p++) event_post((unsigned char)*p, true, at);
    press("enter", 13, at);
}

struct ConsoleLoop : ::testing::Test {
    void SetUp() override {
        scripted_game_begin(100.0);
        console_clear();
        chat_reset();
        camera_views_reset();
        message_clear();
        g_game.track_loaded = true;
        s_rider = {};
        g_sim.bikes[0] = &s_rider;
        g_sim.control_kind[0] = control_robot;  // watching a robot: the race runs behind menus
        g_game.watched_slot = 0;
        g_game.view_mode = view_chase;
    }
    void TearDown() override {
        chat_reset();
        camera_views_reset();
        game_reset_for_tests();
    }
};

TEST_F(ConsoleLoop, TheConsoleKeyOpensItAndTypedLinesRun) {
    double t = scripted_now();
    press("t", 't', t);
    type_line("/togglefps", t + 0.002);
    scripted_advance(0.05);
    int before = g_sim.tick;
    main_loop_frame();
    EXPECT_EQ(g_game.menu, console_page);
    EXPECT_EQ(last_message(), "FPS display ON");  // not "t/togglefps"
    EXPECT_EQ(g_config.draw_fps, 1);
    EXPECT_STREQ(g_console.input, "");
    EXPECT_STREQ(g_console.history[1], "/togglefps");
    EXPECT_GT(g_sim.tick, before);  // the robot's race went on

    // A "t" typed later is part of the line; the key stays a letter while
    // the console is open.
    t = scripted_now();
    press("t", 't', t);
    event_post('x', true, t);
    scripted_advance(0.05);
    main_loop_frame();
    EXPECT_STREQ(g_console.input, "tx");
    EXPECT_EQ(g_game.menu, console_page);

    // Up brings the last line back; escape closes the page with the half
    // typed line kept for next time.
    t = scripted_now();
    press("up", 0, t);
    press("esc", 27, t + 0.01);
    scripted_advance(0.05);
    main_loop_frame();
    EXPECT_EQ(g_game.menu, -1);
    EXPECT_STREQ(g_console.input, "/togglefps");

    // Keys with the console closed do not reach it.
    t = scripted_now();
    event_post('q', true, t);
    scripted_advance(0.05);
    main_loop_frame();
    EXPECT_STREQ(g_console.input, "/togglefps");
}

TEST_F(ConsoleLoop, RefusedChatStaysAndTheKeycamSwitchesFromTheConsole) {
    // A chat line goes (nowhere yet), the next within two seconds is
    // refused and stays in the input.
    double t = scripted_now();
    press("t", 't', t);
    type_line("first", t + 0.01);
    type_line("second", t + 0.02);
    scripted_advance(0.05);
    main_loop_frame();
    EXPECT_EQ(g_game.menu, console_page);
    EXPECT_EQ(last_message(), "No one likes a spammer");
    EXPECT_STREQ(g_console.input, "second");
    EXPECT_STREQ(g_console.history[1], "first");

    // Rubbed out with backspace, and a command instead.
    t = scripted_now();
    for (int k = 0; k < 6; k++) press("backspace", 8, t);
    type_line("/togglekeycam", t + 0.01);
    scripted_advance(0.05);
    main_loop_frame();
    EXPECT_TRUE(g_camera_views.keyframe_mode);
    EXPECT_EQ(last_message(), "Keycam mode ON");
    EXPECT_STREQ(g_console.input, "");
}

}  // namespace
