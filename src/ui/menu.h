// The menus: full-screen pages drawn over the 3-D view to start races, play
// demos, run a points series or a time trial, join a server, and edit the
// bike setup, the graphics and sound settings and the control bindings.
//
// Every editable item is an option object of the configuration (files/
// config.h): editing the item edits the setting that the configuration
// file keeps. The open page is g_game.menu (-1: none).
//
// Like the HUD, a page is first worked out into a plain view record
// (menu_gather: the items with their texts and rectangles), then drawn from
// it (menu_draw_view), so what a page shows and where the pointer hits it
// are tested without a screen. Keys and the pointer act on the same
// records.
//
// Page units: x right, y down, from the top-left corner of a 4:3 area
// centred in the window (the full height when the window is wider than
// 4:3, else the full width); one unit is one line of the page's height in
// lines.
#pragma once

#include <cstdint>

enum menu_page {
    menu_none = -1,
    menu_main = 0,
    menu_new_race = 1,
    menu_chooser = 2,
    menu_playback = 3,
    menu_series_list = 4,
    menu_series = 5,
    menu_time_trial = 6,
    menu_suspension = 7,
    menu_bike_setup = 8,
    menu_stability = 9,
    menu_controls = 10,
    menu_graphics = 11,
    menu_advanced_graphics = 12,
    menu_multiplayer = 13,
    menu_console = 16,  // the console's own page: not drawn nor keyed here
    menu_quit = 18,
    menu_pages = 19,
};

enum menu_item_kind {
    menu_item_button,   // enter, keypad enter, space or a click
    menu_item_choice,   // a choice option: next, previous, search as you type
    menu_item_number,   // a number option with its slider
    menu_item_text,     // a text option with its cursor
    menu_item_binding,  // a control binding, captured from a key or an axis
    menu_item_blank,    // an empty row of a list's last page: never selected
};

enum {
    menu_items_most = 64,
    menu_lines_most = 64,
    menu_list_rows = 20,  // list rows a page
    menu_search_size = 32,
    menu_label_size = 128,
    menu_value_size = 1040,
};

constexpr float menu_base_lines = 32;  // a page's height in lines, unless its content needs more
constexpr float menu_slider_margin_px = 15;  // clicks farther beyond a slider's ends are ignored

struct menu_item {
    menu_item_kind kind;
    char label[menu_label_size];
    char value[menu_value_size];  // the choice, number, text or binding shown; a button's current pick
    char note[64];                // beside the value: "15.00 teeth", "Available"
    void* option;                 // the option object edited (choice, number, text, binding), or null
    int action;                   // what a button does (menu_pages.cpp)
    int arg;                      // its argument: a page, a list index
    // Where it was laid out, in page units.
    float x0, y0, x1, y1;      // the whole row: the pointer selects it here
    float value_x;             // where the value column starts
    float note_x;              // where the note stands
    float track_x0, track_x1;  // a number's slider track
    float fraction;            // a number's value on its track, 0..1
    int match_from, match_length;  // a choice being searched: the match in `value`, -1 none
    int cursor;                    // a text being edited: the cursor in `value`, -1 none
    bool capturing;                // a binding waiting for its key or axis
};

// A line of text on the page that is no item (notices, headings, tables).
struct menu_line {
    float x, y, height;  // top-left corner and text height, page units
    float colour[4];
    bool right_aligned;  // x is its right end
    char text[256];
};

struct menu_view {
    int page;
    float lines;  // the page's height in lines
    char title[1024];
    menu_item items[menu_items_most];
    int item_count;
    int selected;
    menu_line texts[menu_lines_most];
    int text_count;
};

// ---------------------------------------------------------------------------
// Opening and closing

// Opens a page (keeping the item last selected on it); -1 closes.
void menu_open(int page);
void menu_close();
// The open page's view record, gathered afresh.
void menu_gather(menu_view* v);
// Frees what the pages keep (the picture list of a chooser).
void menu_free();
// Whether settings were edited since the last call (the caller keeps them:
// the configuration is written once the menus are left).
bool menu_take_edits();

// ---------------------------------------------------------------------------
// Input

// A pressed key or pointer button for the open page (key codes of
// platform/input.h): the pointer buttons act at the last pointer position.
void menu_key(int32_t code);
// The pointer moved to (x, y) window pixels of a width x height window: the
// item under it becomes the selected one. A window of no size is ignored.
void menu_pointer(int x, int y, int width, int height);
// The pointer moved with its button held: a slider grabbed by the click
// follows it.
void menu_drag(int x, int y, int width, int height);
// Window pixels to page units for a page of `lines` lines; false for a
// window of no size.
bool menu_pixels_to_units(float lines, int width, int height, float px, float py, float* x, float* y);
// Page units to window pixels (x right, y down).
void menu_units_to_pixels(float lines, int width, int height, float x, float y, float* px, float* py);

// Binding capture (the controls page), driven by the main loop while
// g_game.watching_pots is set: a named key pressed meanwhile, and every
// tick's look at the axes. Capturing ends when a key or an axis is bound,
// or when the main loop clears the flag (escape).
void menu_capture_key(int32_t code, double game_clock);
void menu_capture_tick(double game_clock);
// The binding being captured, or -1.
int menu_capturing();

// The server item's history keys ("page up", "page down"); true when the
// key moved through the history, false when it goes to the text editor.
bool menu_server_history_key(int32_t code, int* cursor);

// ---------------------------------------------------------------------------
// Drawing (a GL context is current)

// Draws the open page over the whole window: the half-transparent grey, the
// build label and the page. Nothing for no page and the console's page.
void menu_draw(int width, int height);
void menu_draw_view(const menu_view* v, int width, int height);

// ---------------------------------------------------------------------------
// What the menus need of the layers above them; an empty entry is skipped.

struct menu_hooks {
    // A binding changed: the second set of keys gives way to it.
    void (*bindings_changed)();
    // The track editor's track has changes not saved (the quit page warns).
    bool (*track_modified)();
};
extern menu_hooks g_menu_hooks;

// The graphics driver's description for the graphics page ("Driver info:").
extern char g_menu_driver_info[3][128];

// ---------------------------------------------------------------------------
// Multiplayer as the menus see it (menu_net.cpp), over the race server
// client's connection.

// A connection exists or is being made (Connect shows "Disconnect").
bool menu_net_connected();
// Hands the server address to the connection (the next network step
// connects); false with a message when there is none to try.
bool menu_net_connect(const char* server);
// Ends the connection (one under way goes to its leaving state).
void menu_net_disconnect();
// Asks the server to restart its race, when one runs there.
void menu_net_request_restart();
// The player's description changed (bike, name, number, gear, graphics).
void menu_net_description_changed();
// The riders on the server, for the page's table: number, slot, ping (ms),
// bike, name; the player's own row among them. Returns how many were written (at most `most`).
struct menu_net_rider {
    char number[8], slot[8], ping[16], bike[64], name[64];
};
int menu_net_riders(menu_net_rider* rows, int most);
