// Menu keys and the pointer: whatever is pressed, typed, pointed at or
// dragged on whatever page, in a window of whatever size (minimised too),
// the open page stays a page, the selection stays on an item, and every
// setting edited stays within its option: a choice on one of its choices, a
// number in its range, a text within its maximum. Bytes below 128 are typed
// characters; 0x80..0x8f the named keys and pointer buttons; 0x90..0x9f
// open a page; 0xa0..0xff move the pointer (the next two bytes say where)
// in one of a few window sizes, dragging when the high bit pair says so.
#include <cmath>
#include <cstring>

#include "files/config.h"
#include "fuzz_files.h"
#include "game/game.h"
#include "platform/input.h"
#include "sim/state.h"
#include "ui/menu.h"

namespace {

void check_number(const number_option& o) {
    if (!(o.value >= o.minimum && o.value <= o.maximum)) abort();
}

void check_choice(const choice_option& c) {
    if (c.index < 0 || c.index >= c.count) abort();
}

void check_text(const text_option& t) {
    size_t n = strnlen(t.text, sizeof t.text);
    if (n >= sizeof t.text || (int)n > t.max_length) abort();
}

void check() {
    int page = g_game.menu;
    if (page < menu_none || page >= menu_pages) abort();
    static menu_view v;
    menu_gather(&v);
    if (v.item_count < 0 || v.item_count > menu_items_most) abort();
    if (v.item_count > 0 && (v.selected < 0 || v.selected >= v.item_count)) abort();
    if (!(v.lines > 0) || !std::isfinite(v.lines)) abort();
    for (int i = 0; i < v.item_count; i++) {
        const menu_item& it = v.items[i];
        if (!it.option) continue;
        switch (it.kind) {
        case menu_item_choice: check_choice(*(const choice_option*)it.option); break;
        case menu_item_number: check_number(*(const number_option*)it.option); break;
        case menu_item_text: check_text(*(const text_option*)it.option); break;
        default: break;
        }
        if (it.cursor > (int)strlen(it.value)) abort();
        if (it.match_from >= 0 && it.match_from + it.match_length > (int)strlen(it.value)) abort();
    }
    check_text(g_setup.name);
    check_text(g_setup.number);
    check_text(g_config.server_name);
    for (const text_option& h : g_config.server_name_hist) check_text(h);
    if (g_config.server_name_selected < -1 || g_config.server_name_selected >= server_history_size) abort();
}

const int pages[16] = {menu_main,       menu_new_race,  menu_chooser,  menu_playback,  menu_series_list, menu_series,
                       menu_time_trial, menu_suspension, menu_bike_setup, menu_stability, menu_controls,
                       menu_graphics,   menu_advanced_graphics, menu_multiplayer, menu_quit, menu_none};
const int sizes[4][2] = {{0, 0}, {800, 600}, {1280, 720}, {1920, 1080}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start_with_empty_data();
    static const int32_t keys[16] = {
        fuzz_key("up"),        fuzz_key("down"),    fuzz_key("left"),    fuzz_key("right"),
        fuzz_key("enter"),     fuzz_key("keypad enter"), fuzz_key("space"), fuzz_key("page up"),
        fuzz_key("page down"), fuzz_key("home"),    fuzz_key("end"),     fuzz_key("delete"),
        key_tab_char,          key_mouse_left,      key_mouse_right,     8,
    };
    menu_open(menu_main);
    g_game.quit = false;
    g_sim.game_clock = 0;
    for (size_t i = 0; i < size; i++) {
        uint8_t b = data[i];
        if (b < 0x80) {
            menu_key(b);
        } else if (b < 0x90) {
            menu_key(keys[b & 15]);
        } else if (b < 0xa0) {
            menu_open(pages[b & 15]);
        } else {
            int x = i + 1 < size ? data[i + 1] : 0, y = i + 2 < size ? data[i + 2] : 0;
            i += 2;
            const int* s = sizes[b & 3];
            int px = s[0] * x / 255, py = s[1] * y / 255;
            if ((b & 0x30) == 0x30)
                menu_drag(px, py, s[0], s[1]);
            else
                menu_pointer(px, py, s[0], s[1]);
        }
        // The binding capture's ticks, and escape ending it as the main loop does.
        g_sim.game_clock += 0.125;
        if (b == 0x1b) g_game.watching_pots = false;
        menu_capture_tick(g_sim.game_clock);
        check();
    }
    g_game.watching_pots = false;
    menu_capture_tick(g_sim.game_clock);
    menu_close();
    menu_free();
    return 0;
}
