// The tool panel: which items the current mode shows, and a press on one.
#include "editor/panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/maths.h"
#include "editor/editor.h"
#include "editor/objects.h"
#include "track/scenery.h"
#include "track/terrain.h"

namespace {

const char* const mode_names[editor_mode_count] = {
    "Raise",           "Lower",           "Smooth",         "Smudge",
    "Snap",            "Gradient Linear Paint", "Gradient Linear Add", "Gradient Radial Paint",
    "Gradient Radial Add", "Gradient Placement", "Gradient Edit", "Timing Gate",
    "Billboards",      "Statues",         "Tilemap Edit",   "Decals",
};
const char* const submode_names[] = {"Assign", "Raise Only", "Lower Only"};
const char* const segment_names[] = {"Line", "Curve"};
const char* const level_names[] = {"Top", "Under Current", "Over Current", "Bottom"};
const char* const yes_no[] = {"No", "Yes"};
const char* const orientation_names[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};

// Choice values are kept as doubles for the number items only; these hold
// the few numbers the panel steps that live as ints.
double s_tile_value;

// Appends items into a caller's fixed array; once count reaches most, next returns null and every
// adder drops its item, so a layout stops at most items.
struct layout {
    panel_item* items;
    int most, count;
    // Zeroes the slot so fields a kind does not set (number, choice, names) are null rather than
    // left over from an earlier layout in the same array.
    panel_item* next() {
        if (count >= most) return nullptr;
        panel_item* it = &items[count++];
        *it = {};
        return it;
    }
    // mode_names is indexed by m, so its order must follow the editor's mode numbering; snprintf
    // here and in the other adders cuts a label longer than panel_text_size - 1 characters.
    void mode(int m) {
        if (panel_item* it = next()) {
            it->kind = panel_mode, it->id = m;
            snprintf(it->label, sizeof it->label, "%s", mode_names[m]);
        }
    }
    // v points at live state; panel_press adds or subtracts step and clamps the result to [low,
    // high].
    void number(const char* label, double* v, double step, double low, double high) {
        if (panel_item* it = next()) {
            it->kind = panel_number, it->number = v, it->step = step, it->low = low, it->high = high;
            snprintf(it->label, sizeof it->label, "%s", label);
        }
    }
    // count_ must equal the length of names, since panel_press wraps the choice modulo name_count
    // and panel_item_text indexes names with it.
    void choice(const char* label, int* v, const char* const* names, int count_) {
        if (panel_item* it = next()) {
            it->kind = panel_choice, it->choice = v, it->names = names, it->name_count = count_;
            snprintf(it->label, sizeof it->label, "%s", label);
        }
    }
    void button(const char* label, int id) {
        if (panel_item* it = next()) {
            it->kind = panel_button, it->id = id;
            snprintf(it->label, sizeof it->label, "%s", label);
        }
    }
    void text(const char* t) {
        if (panel_item* it = next()) {
            it->kind = panel_text;
            snprintf(it->label, sizeof it->label, "%s", t);
        }
    }
};

}  // namespace

// Rebuilds the whole list from g_editor and g_editor_panel on each call: the mode rows first, then
// the shared tools and their text lines, then the current mode's extras, so a row's index depends
// on the mode and on how many items fit. Returns how many were written, never more than most.
int panel_layout(panel_item* items, int most) {
    editor_state& e = g_editor;
    editor_panel& p = g_editor_panel;
    layout l = {items, most, 0};
    for (int m = 0; m < editor_mode_count; m++) l.mode(m);
    l.choice("SubMode", &p.submode, submode_names, 3);
    l.button("Save", button_save);
    l.number("Zoom", &p.zoom, 0.125, -3, 8);
    l.number("Strength", &p.strength, 0.25, -5, 5);
    l.number("Focus", &p.focus, 0.03125, 0, 1);
    l.number("Radius", &p.radius, 1, 1, 128);
    // Turns the brush radius into world units; e.g. radius 8, focus 0.5 and a pixel size of 0.25
    // show "Actual Radius: 2.00 (1.00)".
    double u = editor_pixel_size(&e, &p);
    char line[panel_text_size];
    snprintf(line, sizeof line, "Actual Radius: %.2f (%.2f)", p.radius * u, p.radius * p.focus * u);
    l.text(line);
    // Strength is shown as two to its power: 0 shows 1.000, -1 shows 0.500, 2 shows 4.000.
    snprintf(line, sizeof line, "Actual Strength: %.3f", std::exp2(p.strength));
    l.text(line);
    // Null when the selected gradient index is out of range, so each case below checks g before
    // using it.
    const editor_gradient* g =
        e.gradient >= 0 && e.gradient < e.gradient_count ? &e.gradients[e.gradient] : nullptr;
    switch (e.mode) {
    case editor_mode_billboards: {
        l.number("Spacing", &p.billboard_spacing, 0.25, 0.25, 1000);
        l.number("Height", &p.height, 0.25, -50, 50);
        const char* name = nullptr;
        // Only an index inside the scenery's billboard list gives a texture name; otherwise
        // "[none]" is shown.
        if (e.billboard >= 0 && e.billboard < g_scenery.billboard_count)
            name = g_scenery.billboards[e.billboard].texture_name;
        l.text(name ? name : "[none]");
        break;
    }
    case editor_mode_gradient_placement:
        l.button("New Gradient", button_new_gradient);
        l.button("Copy Gradient", button_copy_gradient);
        snprintf(line, sizeof line, "Length: %.2f", g ? gradient_length(g) : 0.0f);
        l.text(line);
        break;
    case editor_mode_gradient_edit:
        l.choice("Segment Type", &p.segment_type, segment_names, 2);
        l.number("Granularity", &p.granularity, 0.0625, 0, 1);
        l.button("Set From Terrain", button_from_terrain);
        l.button("Flatten", button_flatten);
        if (g && e.gradient_point >= 0 && e.gradient_point < g->count) {
            int k = e.gradient_point;
            // A point of type 1 reports its own slope, any other the next point's, held at the
            // last point; e.g. with 5 points and k = 2 (not type 1) the slope of point 3 is shown,
            // and with k = 4 that of point 4.
            int at = g->points[k].type == 1 ? k : std::min(k + 1, g->count - 1);
            snprintf(line, sizeof line, "Slope: %.3f", gradient_slope(g, at));
            l.text(line);
            snprintf(line, sizeof line, "Height: %.2f", g->points[k].height);
            l.text(line);
        }
        break;
    case editor_mode_timing_gate:
        l.text(editor_switch_point_state());
        l.button("Set AI Switch Point", button_set_switch);
        l.button("Clear AI Switch Point", button_clear_switch);
        break;
    case editor_mode_statues:
        l.choice("Show Collidable", &p.show_collidable, yes_no, 2);
        l.button("Snap to Gradient", button_snap_to_gradient);
        break;
    case editor_mode_tilemap:
        // The tile is an int but number items step doubles, so it is copied into s_tile_value here
        // and copied back in panel_press.
        s_tile_value = p.tile;
        l.number("Tile", &s_tile_value, 1, 0, p.largest_tile);
        break;
    case editor_mode_decals:
        l.number("Spacing", &p.decal_spacing, 0.0625, 0.25, 4);
        l.choice("Orientation", &p.orientation, orientation_names, 5);
        l.choice("Hide different", &p.hide_different, yes_no, 2);
        l.choice("Level", &p.level, level_names, 4);
        break;
    default: break;
    }
    return l.count;
}

// Rows are panel_row_pixels tall from the window's top; e.g. y = 40 gives row 2 (40 / 18), and any
// row past the last item gives -1.
int panel_row_at(int x, int y) {
    if (x < 0 || x >= panel_width_pixels || y < 0) return -1;
    // The layout is rebuilt for each call, so the row matches what the current mode shows at that
    // moment.
    static panel_item items[panel_items_most];
    int count = panel_layout(items, panel_items_most);
    int row = y / panel_row_pixels;
    return row < count ? row : -1;
}

// Compares whole labels exactly, so a number item matches "Zoom", not the shown "Zoom: 1.000".
int panel_row_of(const char* label) {
    static panel_item items[panel_items_most];
    int count = panel_layout(items, panel_items_most);
    for (int i = 0; i < count; i++)
        if (strcmp(items[i].label, label) == 0) return i;
    return -1;
}

// Recomputes the layout so row names the same item panel_row_at would give now; an out-of-range
// row does nothing.
void panel_press(int row, int x) {
    static panel_item items[panel_items_most];
    int count = panel_layout(items, panel_items_most);
    if (row < 0 || row >= count) return;
    panel_item& it = items[row];
    switch (it.kind) {
    case panel_mode: editor_set_mode(it.id); break;
    case panel_number: {
        // The left half (x below 125) steps down, the right half up; e.g. Zoom at 1.0 pressed at x
        // = 200 becomes 1.125, and it never passes 8.
        double v = *it.number + (x < panel_width_pixels / 2 ? -it.step : it.step);
        *it.number = clamp(v, it.low, it.high);
        // Copies the stepped double back into the int tile, truncating toward zero.
        if (it.number == &s_tile_value) g_editor_panel.tile = (int)s_tile_value;
        if (it.number == &g_editor_panel.height) editor_billboard_height_changed();
        break;
    }
    case panel_choice:
        *it.choice = (*it.choice + 1) % it.name_count;
        if (it.choice == &g_editor_panel.segment_type) editor_segment_type_changed();
        break;
    case panel_button: editor_button(it.id); break;
    default: break;
    }
}

void panel_item_text(const panel_item* it, char* out, int size) {
    switch (it->kind) {
    case panel_number: snprintf(out, (size_t)size, "%s: %.3f", it->label, *it->number); break;
    case panel_choice:
        // The index is clamped for display only, so a stored out-of-range choice still prints one
        // of the names.
        snprintf(out, (size_t)size, "%s: %s", it->label, it->names[clamp_int(*it->choice, 0, it->name_count - 1)]);
        break;
    default: snprintf(out, (size_t)size, "%s", it->label); break;
    }
}
