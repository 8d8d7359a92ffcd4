// The editor's tool panel: the items of the current mode, laid out in rows
// down the left of the window, shared by the drawing and the pointer.
#pragma once

enum {
    panel_mode,    // selects a mode
    panel_number,  // a value with a step and a range
    panel_choice,  // one of a few names
    panel_button,
    panel_text,    // a line to read
};

// Buttons.
enum {
    button_save,
    button_new_gradient,
    button_copy_gradient,
    button_from_terrain,
    button_flatten,
    button_set_switch,
    button_clear_switch,
    button_snap_to_gradient,
};

constexpr int panel_items_most = 48;
constexpr int panel_row_pixels = 18;
constexpr int panel_width_pixels = 250;
constexpr int panel_text_size = 64;

struct panel_item {
    int kind;
    int id;                 // mode or button
    char label[panel_text_size];
    double* number;         // panel_number
    double step, low, high;
    int* choice;            // panel_choice
    const char* const* names;
    int name_count;
};

// The items of the current mode, top row first; returns how many.
int panel_layout(panel_item* items, int most);
// The row under a window pixel (y down), -1 outside the panel.
int panel_row_at(int x, int y);
// The row of the item with that label (the first), -1 when not shown.
int panel_row_of(const char* label);
// Acts on a press on item `row` at window x (numbers: the left half steps
// down, the right half up).
void panel_press(int row, int x);
// The text of an item as shown ("Zoom: 1.000", "SubMode: Assign").
void panel_item_text(const panel_item* item, char* out, int size);
