// What the menu files share: the pages' remembered state, the page builder
// the pages describe themselves with, and the actions of their buttons.
#pragma once

#include <cstdint>

#include "files/config.h"
#include "game/catalogues.h"
#include "ui/menu.h"

// Button actions.
enum menu_action {
    act_none,
    act_open,            // arg: the page
    act_start_race,      // New Race's Start
    act_start_time_trial,
    act_choose,          // opens the chooser of list `arg`
    act_list_cancel,
    act_list_prev,       // the page's list one page back / on
    act_list_next,
    act_list_row,        // arg: the list index
    act_preset,          // arg: the graphics preset
    act_switch_mode,
    act_connect,         // Connect / Disconnect
    act_request_restart,
    act_reset_points,
    act_practice_event,
    act_enter_event,
    act_keep_playing,    // the quit page's way back for the pointer
    act_exit,
};

// The lists a chooser shows.
enum menu_list {
    list_tracks,
    list_bikes,
    list_riding_gear,
    list_helmets,
    list_bike_graphics,
    list_wheel_graphics,
    list_count,
};

struct menu_state {
    int selected[menu_pages];
    // The list chooser.
    int chooser_list;      // menu_list
    int chooser_page;      // list page
    int chooser_return;    // the page it returns to
    skin_list skins;       // the pictures of a picture chooser
    // The other pages' list pages, and the series shown on page 5.
    int demo_page, series_page, series;
    // Search as you type: the text, and the choice it belongs to.
    char search[menu_search_size];
    const void* search_owner;
    // The text item being edited and its cursor.
    const void* text_owner;
    int text_cursor;
    // A slider grabbed by a click, followed while the pointer button is held.
    const void* drag_owner;
    // The pointer's last position in window pixels, and the window's size.
    int pointer_x, pointer_y, pointer_width, pointer_height;
    bool pointer_known;
    // The character a key that was just acted on also types (enter: 13,
    // space: 32): dropped when it comes next, -1 none.
    int32_t echo;
    bool edited;  // settings edited since the menus were last left
};
extern menu_state g_menu;

// ---------------------------------------------------------------------------
// The page builder: a page is a title, then blocks of items and lines of
// text stacked from the top; a block lays its items out in columns, filled
// top to bottom.

struct menu_builder;
void build_title(menu_builder* b, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Starts a block of items in `columns` columns.
void build_block(menu_builder* b, int columns);
menu_item* build_button(menu_builder* b, const char* label, int action, int arg = 0, const char* value = nullptr);
menu_item* build_choice(menu_builder* b, const char* label, choice_option* option);
menu_item* build_number(menu_builder* b, const char* label, number_option* option, const char* note = nullptr);
menu_item* build_text(menu_builder* b, const char* label, text_option* option);
menu_item* build_binding(menu_builder* b, control_binding* binding);
menu_item* build_blank(menu_builder* b);
// A line of text in the flow, left-aligned with the blocks (or centred).
void build_line(menu_builder* b, const char* text, const float colour[4], bool centred = false, float height = 0.75f);
// A row of a table: cells at the given offsets (page units from the
// content's left edge); a heading row is drawn in the heading colour.
void build_table_row(menu_builder* b, const char* const* cells, const float* offsets, int count, bool heading);
// An empty half row.
void build_gap(menu_builder* b);

// The pages (menu_pages.cpp): each describes itself to the builder.
void pages_build(int page, menu_builder* b);
// Runs a button's action.
void pages_act(const menu_item& item);
// An option changed through its item: the settings it feeds are brought up
// to date (the bike setup applied, the roost and flares switched at once).
void pages_option_changed(const void* option);
// Opens the chooser of a list, returning to the open page.
void chooser_open(int list);
// Entries of the chooser's list.
int chooser_count();
const char* chooser_entry(int index);

// The binding capture (menu_capture.cpp) starts for a binding.
void capture_start(int binding);
// Ends a capture the main loop stopped (escape): the axes are closed.
void capture_sync();

// Colours of the pages.
extern const float menu_white[4], menu_grey[4], menu_heading[4], menu_value_colour[4], menu_notice[4];
