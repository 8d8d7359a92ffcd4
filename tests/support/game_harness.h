// The whole game on the scripted platform, for tests that play it: the
// game's own start-up (command line, configuration, catalogues, the first
// race), then frame after frame of the main loop with key and pointer events
// posted in between, and the game's own shut-down. The generated game data
// is the data folder and a fresh home folder keeps the configuration across
// a restart within the test. Every frame drawn shows the open menu page: the
// harness keeps the last one.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/hooks.h"
#include "platform/input.h"
#include "platform/window.h"
#include "support/generated_data.h"
#include "ui/menu.h"

struct game_harness {
    std::string home;
    bool running = false;
    static inline menu_view s_frame;  // the menu page of the last frame drawn
    static inline int s_frames = 0;

    // Starts the game with these arguments (after the program's name; sound
    // is always off). False when start-up ended the program.
    bool start(std::vector<const char*> args = {}) {
        platform_use(&platform_scripted);
        scripted_reset(1000.0);
        if (g_window) window_close(g_window);
        game_reset_for_tests();
        event_clear();
        std::vector<char*> argv = {(char*)"dirtwake", (char*)"--nosound"};
        for (const char* a : args) argv.push_back((char*)a);
        int code = game_startup((int)argv.size(), argv.data());
        if (code >= 0) return false;
        running = true;
        // The frames the loop draws: the page over the world.
        g_frame_hooks.draw = [](int width, int height) {
            menu_gather(&s_frame);
            s_frames++;
        };
        main_loop_begin();
        return true;
    }

    // Runs one frame of the main loop, a 30th of a second on.
    bool frame(double seconds = 1.0 / 30) {
        scripted_advance(seconds);
        return main_loop_frame();
    }
    void frames(int n) {
        for (int i = 0; i < n && !g_game.quit; i++) frame();
    }

    static int32_t code_of(const char* name) {
        int32_t code = -1;
        EXPECT_TRUE(key_code(name, &code)) << name;
        return code;
    }
    // A key pressed and let go, as the window posts it (enter, space and
    // backspace also type their character), then a frame.
    void press(const char* name) {
        int32_t code = code_of(name);
        event_post(code, true, scripted_now());
        if (strcmp(name, "enter") == 0) event_post(13, true, scripted_now());
        if (strcmp(name, "space") == 0) event_post(' ', true, scripted_now());
        if (strcmp(name, "backspace") == 0) event_post(8, true, scripted_now());
        event_post(code, false, scripted_now());
        frame();
    }
    // Typed characters, then a frame.
    void type(const char* text) {
        for (const char* p = text; *p; p++) event_post((unsigned char)*p, true, scripted_now());
        frame();
    }

    // The open page as the menus see it now.
    static const menu_view& page() {
        static menu_view v;
        menu_gather(&v);
        return v;
    }
    static int find(const char* label) {
        const menu_view& v = page();
        for (int i = 0; i < v.item_count; i++)
            if (strcmp(v.items[i].label, label) == 0) return i;
        return -1;
    }
    static const char* selected() {
        const menu_view& v = page();
        return v.item_count ? v.items[v.selected].label : "";
    }

    // Moves the keyboard's selection to an item with up and down.
    bool select_with_keys(const char* label) {
        int target = find(label);
        if (target < 0) return false;
        for (int guard = 0; guard < 64 && page().selected != target; guard++)
            press(page().selected < target ? "down" : "up");
        return page().selected == target;
    }

    // The pointer onto a point of an item (fx, fy: 0..1 across its row),
    // then a frame for the loop to follow it.
    bool point(const char* label, float fx = 0.1f, float fy = 0.5f) {
        int i = find(label);
        if (i < 0) return false;
        const menu_item& it = page().items[i];
        float px, py;
        menu_units_to_pixels(page().lines, g_window->width, g_window->height, it.x0 + fx * (it.x1 - it.x0),
                             it.y0 + fy * (it.y1 - it.y0), &px, &py);
        pointer_set((int)std::lround(px), (int)std::lround(py));
        frame();
        return true;
    }
    // The pointer onto a point of the page (page units), then a frame.
    void point_units(float x, float y) {
        float px, py;
        menu_units_to_pixels(page().lines, g_window->width, g_window->height, x, y, &px, &py);
        pointer_set((int)std::lround(px), (int)std::lround(py));
        frame();
    }
    // A click of a pointer button where the pointer is.
    void click(int32_t button = key_mouse_left) {
        event_post(button, true, scripted_now());
        event_post(button, false, scripted_now());
        frame();
    }
    bool click(const char* label, float fx = 0.1f) {
        if (!point(label, fx)) return false;
        click();
        return true;
    }

    // Shuts the game down as the program does; the home folder stays.
    int finish() {
        running = false;
        return game_shutdown();
    }
    ~game_harness() {
        if (running) game_shutdown();
    }
};
