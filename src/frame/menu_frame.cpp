// The menus in the game's frame: the main loop hands them the keys, the
// pointer and the binding capture's ticks; the frame draws the open page
// over the world; settings edited there are kept once the menus are left.
#include "editor/editor.h"
#include "files/config.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "frame/startup.h"
#include "platform/window.h"
#include "sim/state.h"
#include "ui/menu.h"

namespace {

bool s_pointer_seen = false;
int s_pointer_x = 0, s_pointer_y = 0;

// Once a frame with a menu open: the selection follows the pointer when it
// moves; with the button held, a grabbed slider follows it.
void menu_pointer_frame(bool button_held) {
    int x, y;
    if (!g_window || !startup_pointer(&x, &y)) return;
    bool moved = !s_pointer_seen || x != s_pointer_x || y != s_pointer_y;
    s_pointer_seen = true;
    s_pointer_x = x;
    s_pointer_y = y;
    if (button_held) {
        if (moved) menu_drag(x, y, g_window->width, g_window->height);
    } else {
        menu_pointer(x, y, g_window->width, g_window->height);
    }
}

void capture_tick() { menu_capture_tick(g_sim.game_clock); }

// Settings edited in the menus are written once the menus are left, so a
// game that is killed later keeps them too.
void keep_settings() {
    if (g_game.menu < 0 && menu_take_edits()) config_write();
}

}  // namespace

void menu_frame_install() {
    g_frame_hooks.menu_key = menu_key;
    g_frame_hooks.menu_pointer = menu_pointer_frame;
    g_frame_hooks.capture_key = menu_capture_key;
    g_frame_hooks.watch_pots = capture_tick;
    g_frame_hooks.after_frame = keep_settings;
    g_menu_hooks.bindings_changed = extra_bindings_resolve;
    // The quit page warns of editor changes not saved yet.
    g_menu_hooks.track_modified = editor_has_unsaved_changes;
    s_pointer_seen = false;
}

void frame_draw(int width, int height) {
    view_draw(width, height);
    menu_draw(width, height);
}
