// Capturing a control binding from a key or an axis, and the server item's
// history.
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/mem.h"
#include "base/strpool.h"
#include "game/game.h"
#include "platform/input.h"
#include "sim/state.h"
#include "ui/menu_internal.h"

namespace {

// The game clock passed to menu_capture_tick is what is timed: a key must have been pressed this
// long ago, and an axis must have gone this long without reaching farther from its rest.
constexpr double settle_seconds = 0.25;  // a key or an axis must rest this long before it binds
constexpr double axis_moved = 0.5;       // of the axis's full throw from its rest

// One axis watched during a capture. rest is its reading when the capture started and farthest is
// the reading farthest from rest seen since. grown_at is the clock time farthest last changed.
// handle is negative when the axis failed to open, and such an axis is skipped.
struct watched_axis {
    const char* name;
    int handle;
    double rest, farthest, grown_at;
};

// The one capture in progress, shared by every function here. axes is an owned array that
// close_axes frees. key_taken latches the first nameable key, and later keys are ignored until the
// capture ends.
struct capture_state {
    int binding;  // -1: not capturing
    watched_axis* axes;
    int axis_count;
    bool key_taken;
    int32_t key;
    double key_at;
};
capture_state s_capture = {-1, nullptr, 0, false, -1, 0};

double axis_position(int handle) { return axis_read(handle) / 32768.0; }

// Resetting axis_count to zero matters: capture_start appends with axis_count++ into a freshly
// sized array, so a stale count would write past its end.
void close_axes() {
    for (int i = 0; i < s_capture.axis_count; i++) axis_close(s_capture.axes[i].handle);
    mem_free(s_capture.axes);
    s_capture.axes = nullptr;
    s_capture.axis_count = 0;
}

// Clearing watching_pots makes menu_capturing report -1. log is true only when a binding was made,
// so an abandoned capture closes quietly.
void finish(bool log) {
    close_axes();
    s_capture.binding = -1;
    s_capture.key_taken = false;
    g_game.watching_pots = false;
    if (log && g_debug_level >= 1) log_text("Done watching pots\n");
}

void bound(control_binding& b) {
    b.value = 0;
    g_menu.edited = true;
    if (g_menu_hooks.bindings_changed) g_menu_hooks.bindings_changed();
}

// A key without a name is dropped here as well as in menu_capture_key. Any axis the binding held
// is closed, and a key always spans 0 to 1.
void bind_key(control_binding& b, int32_t code) {
    const char* name = key_name(code);
    if (!name) return;
    axis_close(b.axis);
    b.axis = -1;
    b.axis_name = nullptr;
    b.key_name = string_shared(name);
    b.low = 0;
    b.high = 1;
    b.code = code;
    bound(b);
}

// The axis binds over the middle of the way it was moved, so it works in
// whichever direction that was.
void bind_axis(control_binding& b, const watched_axis& a) {
    axis_close(b.axis);
    b.key_name = nullptr;
    b.code = -1;
    b.axis_name = string_shared(a.name);
    // Worked example: rest 0 and farthest -0.8 give low = -0.05 and high = -0.75. So low is above
    // high when the axis was moved towards negative readings.
    b.low = a.rest + 0.0625 * (a.farthest - a.rest);
    b.high = a.rest + 0.9375 * (a.farthest - a.rest);
    // The binding opens its own handle by name, because finish closes the watched handles right
    // after this.
    b.axis = axis_open(b.axis_name);
    bound(b);
}

}  // namespace

// A binding index out of range is ignored. A capture already running is abandoned without logging.
// Each axis's rest is whatever it reads at this moment, so an axis held off centre when the
// capture starts has that position as its rest.
void capture_start(int binding) {
    if (binding < 0 || binding >= binding_count) return;
    if (s_capture.binding >= 0) finish(false);
    s_capture.binding = binding;
    s_capture.key_taken = false;
    int count = 0;
    const char* const* names = axis_names(&count);
    if (g_debug_level >= 1) log_text("Watching pots\n");
    // With no axes the array stays null and the loop below does nothing.
    if (count > 0) s_capture.axes = (watched_axis*)mem_calloc_or_die((size_t)count, sizeof(watched_axis));
    for (int i = 0; i < count; i++) {
        watched_axis& a = s_capture.axes[s_capture.axis_count++];
        a.name = names[i];
        a.handle = axis_open(names[i]);
        a.rest = a.farthest = a.handle >= 0 ? axis_position(a.handle) : 0;
        a.grown_at = g_sim.game_clock;
        if (g_debug_level >= 1) log_printf("\t%s %s\n", names[i], a.handle >= 0 ? "Ok" : "Failed");
    }
    g_game.watching_pots = true;
}

void capture_sync() {
    // Escape in the main loop ends the capture: the axes close here.
    if (s_capture.binding >= 0 && !g_game.watching_pots) finish(false);
}

// This reports -1 as soon as the main loop clears watching_pots on escape, even before
// capture_sync has closed the axes.
int menu_capturing() { return g_game.watching_pots ? s_capture.binding : -1; }

// Only the first key with a name counts, stamped with the clock so menu_capture_tick can wait
// settle_seconds before binding it.
void menu_capture_key(int32_t code, double game_clock) {
    if (s_capture.binding < 0 || s_capture.key_taken || !key_name(code)) return;
    s_capture.key_taken = true;
    s_capture.key = code;
    s_capture.key_at = game_clock;
}

// capture_sync runs first so an escape ends the capture before any binding is made. Axes are
// checked before the key, and the first axis that qualifies wins.
void menu_capture_tick(double game_clock) {
    capture_sync();
    if (s_capture.binding < 0) return;
    control_binding& b = g_config.bindings[s_capture.binding];
    for (int i = 0; i < s_capture.axis_count; i++) {
        watched_axis& a = s_capture.axes[i];
        if (a.handle < 0) continue;
        double v = axis_position(a.handle);
        // farthest grows in either direction, and each growth restarts that axis's settle timer.
        if (std::fabs(v - a.rest) > std::fabs(a.farthest - a.rest)) {
            a.farthest = v;
            a.grown_at = game_clock;
        }
        // Example: with rest 0 and the axis held at 0.7 since its last growth at clock 3.0, it
        // binds at 3.25. An axis still moving farther keeps restarting its timer.
        if (std::fabs(v - a.rest) > axis_moved && game_clock - a.grown_at >= settle_seconds) {
            bind_axis(b, a);
            finish(true);
            return;
        }
    }
    // The key binds only once it has waited settle_seconds, and an axis that qualifies during that
    // wait is bound instead.
    if (s_capture.key_taken && game_clock - s_capture.key_at >= settle_seconds) {
        bind_key(b, s_capture.key);
        finish(true);
    }
}

// Page up steps to older entries of the server history (higher indexes) and page down steps back
// towards -1, the text being typed. The key codes are looked up once, with -2 meaning not yet
// looked up and -1 meaning the key is unknown. The code >= 0 tests keep an unknown code of -1 from
// matching a missing key. Returns true only when the selection moved.
bool menu_server_history_key(int32_t code, int* cursor) {
    static int32_t page_up = -2, page_down = -2;
    if (page_up == -2) {
        if (!key_code("page up", &page_up)) page_up = -1;
        if (!key_code("page down", &page_down)) page_down = -1;
    }
    text_option* hist = g_config.server_name_hist;
    int& at = g_config.server_name_selected;
    at = clamp_int(at, -1, server_history_size - 1);
    bool moved = false;
    if (code == page_up && code >= 0) {
        int next = at + 1;
        // From the text being typed, an entry 0 that holds the same text is skipped.
        if (at == -1 && strcmp(hist[0].text, g_config.server_name.text) == 0) next = 1;
        // The walk stops at the end of the history or at the first empty entry.
        if (next >= server_history_size || !hist[next].text[0]) return false;
        at = next;
        text_set(&g_config.server_name, hist[at].text);
        moved = true;
    } else if (code == page_down && code >= 0) {
        if (at < 0) return false;
        at--;
        // Stepping down to -1 leaves the field holding the entry it last showed.
        if (at >= 0) text_set(&g_config.server_name, hist[at].text);
        moved = true;
    }
    // After a move, the caller's cursor is kept within the new text's length and the settings are
    // marked edited.
    if (!moved) return false;
    *cursor = clamp_int(*cursor, 0, (int)strlen(g_config.server_name.text));
    g_menu.edited = true;
    return true;
}
