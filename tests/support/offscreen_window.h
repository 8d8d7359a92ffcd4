// A hidden window with a GL context on SDL's offscreen driver (unless
// SDL_VIDEODRIVER names another) for the tests that draw; null, with the
// scripted platform back in place, on a machine that gives no context (the
// test then skips).
#pragma once

#include <cstdlib>

#include "platform/window.h"

inline window* offscreen_window_open(const char* title, int width, int height, int depth_bits = 24) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    platform_use(&platform_sdl);
    window* w = window_open(title, width, height, 32, 8, depth_bits, 0, 0);
    if (!w) platform_use(&platform_scripted);
    return w;
}

// Closes the window and puts the scripted platform back.
inline void offscreen_window_close(window* w) {
    window_close(w);
    platform_use(&platform_scripted);
}
