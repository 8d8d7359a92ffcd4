// The menus' engine: the page builder and its layout, the view records, and
// the keys and the pointer acting on them.
#include "ui/menu.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/maths.h"
#include "game/game.h"
#include "platform/input.h"
#include "render/text.h"
#include "ui/menu_internal.h"
#include "ui/text_edit.h"

// Shared by every call in this file: the selected item of each page, the choice search and its
// owner, the text cursor and its owner, the slider being dragged, the last pointer position and
// window size, the echo to swallow and the edited flag.
menu_state g_menu = {};
menu_hooks g_menu_hooks = {};
char g_menu_driver_info[3][128] = {};

const float menu_white[4] = {1, 1, 1, 1};
const float menu_grey[4] = {0.75f, 0.75f, 0.75f, 1};
const float menu_heading[4] = {1, 0.85f, 0.35f, 1};
const float menu_value_colour[4] = {0.6f, 0.9f, 1, 1};
const float menu_notice[4] = {0.85f, 0.85f, 0.85f, 1};

namespace {

constexpr float text_height = 0.75f;   // of a row
constexpr float title_height = 1.5f;
constexpr float title_top = 1.0f;
constexpr float content_top = 3.5f;
constexpr float bottom_margin = 2.0f;  // rows kept free below the content (the build label)
constexpr float side_margin = 1.0f;
constexpr float column_gap = 1.5f;
constexpr float value_gap = 1.0f;      // between a label and its value
constexpr float slider_length = 7.0f;
constexpr float text_field_chars = 22; // a text item's field shows this many characters

// The layout flow: blocks of items and lines of text, top to bottom.
enum flow_kind { flow_block, flow_line, flow_gap };
// For a line, `first` indexes the view's texts and `count` is 1. An `offset_x` of -1 marks a plain
// line or a table row's first cell, which takes a row of its own. Layout reads the text's own
// height, not `height`.
struct flow_entry {
    flow_kind kind;
    int first, count;  // items of a block, or the text line
    int columns;
    bool centred;
    float height;
    float offset_x;  // a table cell's offset from the content's left edge
};

}  // namespace

// Holds the flow only while one page is built. gather_page keeps a single static builder, so
// gathering is not reentrant.
struct menu_builder {
    menu_view* v;
    flow_entry flow[menu_items_most + menu_lines_most];
    int flow_count;
};

namespace {

// Returns -1 when the name is unknown to key_code.
int32_t named(const char* name) {
    int32_t code;
    return key_code(name, &code) ? code : -1;
}

struct menu_keys {
    int32_t up, down, left, right, enter, keypad_enter, space, page_up, page_down;
};
// The codes are looked up once, on the first call, and kept in a function-local static.
const menu_keys& keys() {
    static const menu_keys k = {named("up"),    named("down"),         named("left"),
                                named("right"), named("enter"),        named("keypad enter"),
                                named("space"), named("page up"),      named("page down")};
    return k;
}

float scaled_width(const char* s, float h) { return text_width(s) * h; }


// Returns the fewest decimals, up to 5, that show the step exactly within 1e-6. For example, step
// 0.25 gives 0.25, then 2.5, then 25, so it returns 2. Returns 6 when none does.
int decimals_of(double step) {
    for (int d = 0; d < 6; d++) {
        double scaled = step * std::pow(10.0, d);
        if (std::fabs(scaled - std::round(scaled)) < 1e-6) return d;
    }
    return 6;
}

// With as many decimals as the step has, trailing zeros dropped.
void format_number(const number_option* o, double value, char* out, size_t size) {
    // With step 0.25, value 1.5 prints "1.50", which trims to "1.5". Value 2 prints "2.00", which
    // goes to "2." and then "2".
    int n = snprintf(out, size, "%.*f", decimals_of(o->step), value);
    // Stops on an error, on truncation, or when there is no decimal point, so that an integer such
    // as "100" never loses its zeros.
    if (n <= 0 || (size_t)n >= size || !strchr(out, '.')) return;
    while (n > 0 && out[n - 1] == '0') out[--n] = 0;
    if (n > 0 && out[n - 1] == '.') out[--n] = 0;
    // A small negative value can round to "-0", which is shown as "0".
    if (strcmp(out, "-0") == 0) snprintf(out, size, "0");
}

// The width an item's value needs, whatever it is set to, without its note.
float main_width(const menu_item& it) {
    // A choice measures its widest choice, so the value column does not shift as the choice
    // changes. A number measures the slider plus the wider of its formatted minimum and maximum.
    switch (it.kind) {
    case menu_item_choice: {
        const choice_option* c = (const choice_option*)it.option;
        float w = 0;
        for (int i = 0; i < c->count; i++) w = std::fmax(w, scaled_width(c->choices[i], text_height));
        return w;
    }
    case menu_item_number: {
        const number_option* o = (const number_option*)it.option;
        char a[64], b[64];
        format_number(o, o->minimum, a, sizeof a);
        format_number(o, o->maximum, b, sizeof b);
        return slider_length + 0.25f + std::fmax(scaled_width(a, text_height), scaled_width(b, text_height));
    }
    case menu_item_text: {
        const text_option* t = (const text_option*)it.option;
        // Room for max_length characters plus one for the cursor, capped at 22. For example,
        // max_length 8 gives 9 widths of "0".
        int chars = t->max_length < text_field_chars ? t->max_length + 1 : (int)text_field_chars;
        return chars * scaled_width("0", text_height) + 0.5f;
    }
    case menu_item_binding: return std::fmax(10.0f, scaled_width(it.value, text_height));
    // A button with no value has no value column.
    case menu_item_button: return it.value[0] ? std::fmax(8.0f, scaled_width(it.value, text_height)) : 0;
    default: break;
    }
    return scaled_width(it.value, text_height);
}

// The value and the note beside it.
float value_width(const menu_item& it) {
    float w = main_width(it);
    if (it.note[0]) w += value_gap + scaled_width(it.note, text_height) + 0.5f;
    return w;
}

// Blanks, and buttons whose value is empty, are laid out as label only.
bool has_value(const menu_item& it) { return it.kind != menu_item_blank && (it.kind != menu_item_button || it.value[0]); }

struct block_size {
    float label_w, value_w, main_w, width;
    int rows;
};

// The label column is the widest label that has a value, plus the gap. A column is as wide as that
// label plus the widest value, or as wide as the widest plain label. Rows are ceil(count /
// columns): for example, 7 items in 3 columns give 3 rows.
block_size measure_block(const menu_view* v, const flow_entry& f) {
    block_size s = {0, 0, 0, 0, 0};
    float plain = 0;  // the widest item without a value column
    for (int i = f.first; i < f.first + f.count; i++) {
        const menu_item& it = v->items[i];
        float label = scaled_width(it.label, text_height);
        if (has_value(it)) {
            s.label_w = std::fmax(s.label_w, label + value_gap);
            s.value_w = std::fmax(s.value_w, value_width(it));
            s.main_w = std::fmax(s.main_w, main_width(it));
        } else {
            plain = std::fmax(plain, label + 1);
        }
    }
    float column = std::fmax(s.label_w + s.value_w, plain);
    s.rows = (f.count + f.columns - 1) / (f.columns > 0 ? f.columns : 1);
    s.width = column * f.columns + column_gap * (f.columns - 1);
    return s;
}

// When the last flow entry is not a block, opens a one-column block first, so items after a line
// or gap start a new block. Returns null once menu_items_most items exist.
menu_item* add_item(menu_builder* b, menu_item_kind kind, const char* label) {
    menu_view* v = b->v;
    if (v->item_count >= menu_items_most) return nullptr;
    if (b->flow_count == 0 || b->flow[b->flow_count - 1].kind != flow_block) build_block(b, 1);
    menu_item* it = &v->items[v->item_count++];
    memset(it, 0, sizeof *it);
    it->kind = kind;
    snprintf(it->label, sizeof it->label, "%s", label ? label : "");
    // -1 means no search match and no cursor, until fill_value and gather_page set them.
    it->match_from = -1;
    it->cursor = -1;
    b->flow[b->flow_count - 1].count++;
    return it;
}

// The next selectable item from `from` in direction `step` (1 or -1), or
// `from` when there is none.
int next_selectable(const menu_view* v, int from, int step) {
    // Skips blanks and stops at either end without wrapping.
    for (int i = from + step; i >= 0 && i < v->item_count; i += step)
        if (v->items[i].kind != menu_item_blank) return i;
    return from;
}

// The stored index may lie past a page whose item count shrank. It is clamped, then moved to the
// nearest non-blank item below, else above. An empty page gives 0.
int clamp_selection(const menu_view* v, int selected) {
    if (v->item_count == 0) return 0;
    selected = clamp_int(selected, 0, v->item_count - 1);
    if (v->items[selected].kind != menu_item_blank) return selected;
    int down = next_selectable(v, selected, 1);
    return down != selected ? down : next_selectable(v, selected, -1);
}

// Lays the flow out: the page's height in lines grows when the content
// needs more rows or more width than its base height gives.
void layout(menu_builder* b) {
    // The first pass sums the rows and the widest width. The second places lines and items from
    // content_top down, using the sizes the first pass measured.
    menu_view* v = b->v;
    float rows = 0, width = 0;
    block_size sizes[menu_items_most + menu_lines_most];
    for (int k = 0; k < b->flow_count; k++) {
        const flow_entry& f = b->flow[k];
        if (f.kind == flow_block) {
            sizes[k] = measure_block(v, f);
            rows += (float)sizes[k].rows;
            width = std::fmax(width, sizes[k].width);
        } else if (f.kind == flow_line) {
            const menu_line& l = v->texts[f.first];
            if (f.offset_x < 0) rows += 1;  // a table row's first cell takes the row
            width = std::fmax(width, std::fmax(f.offset_x, 0.0f) + scaled_width(l.text, l.height));
        } else {
            rows += 0.5f;
        }
    }
    // For example, 30 rows give 3.5 + 30 + 2 = 35.5 lines. That is more than the base 32, so every
    // unit shrinks on screen.
    float lines = std::fmax(menu_base_lines, content_top + rows + bottom_margin);
    // The 4:3 area is lines * 4/3 wide, so a content width w needs (w + 2) * 0.75 lines. For
    // example, width 50 needs 39 lines, whose area is 52 units wide.
    lines = std::fmax(lines, (width + 2 * side_margin) * 0.75f);
    v->lines = lines;
    float area_w = lines * 4 / 3;
    // Uncentred lines and table cells start at the whole content's left edge, centred within the
    // area but never nearer than side_margin.
    float left = std::fmax(side_margin, (area_w - width) / 2);
    float y = content_top;
    for (int k = 0; k < b->flow_count; k++) {
        const flow_entry& f = b->flow[k];
        if (f.kind == flow_gap) {
            y += 0.5f;
            continue;
        }
        if (f.kind == flow_line) {
            menu_line& l = v->texts[f.first];
            // By then the row's first cell has already advanced y, so y - 1 puts the later cells
            // back on that row.
            float row_y = f.offset_x < 0 ? y : y - 1;  // further cells of a table row share its row
            // Centres the text in its row. For example, height 0.75 sits 0.125 below the row's
            // top.
            l.y = row_y + (1 - l.height) / 2;
            l.x = f.centred ? area_w / 2 - scaled_width(l.text, l.height) / 2 : left + std::fmax(f.offset_x, 0.0f);
            if (f.offset_x < 0) y += 1;
            continue;
        }
        const block_size& s = sizes[k];
        float column = (s.width - column_gap * (f.columns - 1)) / f.columns;
        float block_left = std::fmax(side_margin, (area_w - s.width) / 2);
        for (int n = 0; n < f.count; n++) {
            menu_item& it = v->items[f.first + n];
            // Items fill column by column. With 3 rows, item 4 goes to column 1, row 1.
            int c = s.rows > 0 ? n / s.rows : 0, r = s.rows > 0 ? n % s.rows : 0;
            it.x0 = block_left + c * (column + column_gap);
            it.x1 = it.x0 + column;
            it.y0 = y + r;
            it.y1 = it.y0 + 1;
            it.value_x = it.x0 + s.label_w;
            // Values and notes line up across the block: notes start after the widest main value,
            // not after each item's own.
            it.note_x = it.value_x + s.main_w + value_gap;
            if (it.kind == menu_item_number) {
                it.track_x0 = it.value_x + 0.25f;
                // The track is inset 0.25 from each end of the slider's length, leaving 6.5 units.
                it.track_x1 = it.track_x0 + slider_length - 0.5f;
            }
        }
        y += (float)s.rows;
    }
}

// The texts an item shows, from its option.
void fill_value(menu_item& it) {
    // Reads the option afresh on each gather, so any edit shows on the next gather.
    switch (it.kind) {
    case menu_item_choice: {
        const choice_option* c = (const choice_option*)it.option;
        snprintf(it.value, sizeof it.value, "%s", choice_text(c));
        // Only the choice that owns the search highlights it, and only at the match found first.
        if (g_menu.search_owner == it.option && g_menu.search[0]) {
            // The matching part, found without regard to case.
            int n = (int)strlen(g_menu.search);
            for (int i = 0; it.value[i]; i++) {
                if (strncasecmp(it.value + i, g_menu.search, (size_t)n) == 0) {
                    it.match_from = i;
                    it.match_length = n;
                    break;
                }
            }
        }
        break;
    }
    case menu_item_number: {
        const number_option* o = (const number_option*)it.option;
        format_number(o, o->value, it.value, sizeof it.value);
        double span = o->maximum - o->minimum;
        // A range of zero or less puts the slider at its start.
        it.fraction = span > 0 ? (float)clamp((o->value - o->minimum) / span, 0, 1) : 0;
        break;
    }
    case menu_item_text: {
        const text_option* t = (const text_option*)it.option;
        snprintf(it.value, sizeof it.value, "%s", t->text);
        break;
    }
    case menu_item_binding: {
        const control_binding* b = (const control_binding*)it.option;
        // The binding must be an element of g_config.bindings: its position there is what capture
        // compares.
        int index = (int)(b - g_config.bindings);
        if (menu_capturing() == index) {
            it.capturing = true;
            snprintf(it.value, sizeof it.value, "<<PRESS A KEY>>");
        } else if (b->axis_name) {
            // The precision cap keeps the axis name within the value buffer. The sign of `high`
            // picks the direction shown.
            snprintf(it.value, sizeof it.value, "%.1000s %s", b->axis_name, b->high >= 0 ? "(Positive)" : "(Negative)");
        } else {
            // Prefers the name of the key code, then the stored key name, then "None".
            const char* name = b->code >= 0 ? key_name(b->code) : nullptr;
            if (!name || !name[0]) name = b->key_name;
            snprintf(it.value, sizeof it.value, "%s", name && name[0] ? name : "None");
        }
        break;
    }
    default: break;
    }
}

// Clears the view, then, for a page that is built here, has pages_build add the items and lines.
// It then fills their values, sets the text cursor and lays the page out. Any other page gives an
// empty view of the base height.
void gather_page(int page, menu_view* v) {
    memset(v, 0, sizeof *v);
    v->page = page;
    v->lines = menu_base_lines;
    static menu_builder b;
    b.v = v;
    b.flow_count = 0;
    if (page < 0 || page >= menu_pages || page == menu_console) return;
    pages_build(page, &b);
    for (int i = 0; i < v->item_count; i++) fill_value(v->items[i]);
    // The text being edited shows its cursor.
    int sel = clamp_selection(v, g_menu.selected[page]);
    if (sel < v->item_count && v->items[sel].kind == menu_item_text) {
        menu_item& it = v->items[sel];
        // When a different text item becomes selected, its cursor starts at the end. It then stays
        // wherever editing leaves it while that item remains the owner.
        if (g_menu.text_owner != it.option) {
            g_menu.text_owner = it.option;
            g_menu.text_cursor = (int)strlen(it.value);
        }
        it.cursor = clamp_int(g_menu.text_cursor, 0, (int)strlen(it.value));
    }
    layout(&b);
    v->selected = sel;
}

// --- Editing ---------------------------------------------------------------------------------

void edited(const void* option) {
    // Read and cleared by menu_take_edits.
    g_menu.edited = true;
    // The search belongs to the choice edited last.
    if (option != g_menu.search_owner) {
        g_menu.search[0] = 0;
        g_menu.search_owner = nullptr;
    }
    pages_option_changed(option);
}

void choice_step(choice_option* c, int step) {
    if (c->count <= 0) return;
    // Wraps both ways. For example, index 0 stepped by -1 with 4 choices gives ((-1 % 4) + 4) % 4
    // = 3.
    c->index = ((c->index + step) % c->count + c->count) % c->count;
    // Empties the search but keeps its owner, so the search can start again on this choice.
    g_menu.search[0] = 0;
    edited(c);
}

bool contains_text(const char* text, const char* part) {
    size_t n = strlen(part);
    for (const char* p = text; *p; p++)
        if (strncasecmp(p, part, n) == 0) return true;
    // An empty part counts as contained, even in an empty text.
    return n == 0;
}

// The first choice from `start` on (wrapping) that holds the search text;
// -1 when none does.
int choice_matching(const choice_option* c, int start) {
    // With no choices the loop never runs and -1 is returned, so the modulo by count is never
    // reached.
    for (int k = 0; k < c->count; k++) {
        int i = (start + k) % c->count;
        if (contains_text(c->choices[i], g_menu.search)) return i;
    }
    return -1;
}

void choice_key(choice_option* c, int32_t code) {
    const menu_keys& k = keys();
    if (code == k.enter || code == k.keypad_enter || code == k.space || code == k.right) {
        choice_step(c, +1);
    } else if (code == k.left) {
        choice_step(c, -1);
    } else if (code == 8) {
        g_menu.search[0] = 0;
    } else if (code == key_tab_char) {
        // Tab moves on to the next matching choice after the current one, wrapping, and only when
        // this choice owns the search.
        if (c->count <= 0 || g_menu.search_owner != c) return;
        int i = choice_matching(c, (c->index + 1) % c->count);
        if (i >= 0 && i != c->index) {
            c->index = i;
            edited(c);
        }
    } else if (code > 32 && code <= 126) {
        // A space is the key that steps the choice; it is not searched for.
        if (g_menu.search_owner != c) {
            g_menu.search[0] = 0;
            g_menu.search_owner = c;
        }
        size_t n = strlen(g_menu.search);
        if (n + 1 >= sizeof g_menu.search || c->count <= 0) return;
        g_menu.search[n] = (char)code;
        g_menu.search[n + 1] = 0;
        // Searching from the current index keeps the current choice while it still matches the
        // longer search.
        int i = choice_matching(c, c->index);
        if (i < 0) {
            g_menu.search[n] = 0;  // no choice holds it: the character is dropped
            return;
        }
        if (i != c->index) {
            c->index = i;
            edited(c);
        }
    }
}

void number_to(number_option* o, double value) {
    // Marks an edit only when number_set leaves a value different from before, so a set with no
    // effect marks nothing.
    double before = o->value;
    number_set(o, value);
    if (o->value != before) edited(o);
}

void number_key(number_option* o, int32_t code) {
    const menu_keys& k = keys();
    if (code == k.left) number_to(o, o->value - o->step);
    if (code == k.right) number_to(o, o->value + o->step);
}

// The slider's value at x (page units): the nearest whole number of steps.
void slider_set(const menu_item& it, float x) {
    number_option* o = (number_option*)it.option;
    float span_x = it.track_x1 - it.track_x0;
    // For example, with minimum 0, maximum 10 and step 0.5, a point 43% along the track gives 4.3.
    // That is 8.6 steps, which rounds to 9, giving 4.5.
    double f = span_x > 0 ? clamp((x - it.track_x0) / span_x, 0, 1) : 0;
    double range = o->maximum - o->minimum;
    double value = o->minimum + f * range;
    if (o->step > 0) value = o->minimum + std::round(f * range / o->step) * o->step;
    number_to(o, value);
}

void text_key(const menu_item& it, int32_t code) {
    text_option* t = (text_option*)it.option;
    // The server name's field first offers the key to the history. The history may move the shared
    // cursor, and then the key goes no further.
    if (t == &g_config.server_name && menu_server_history_key(code, &g_menu.text_cursor)) return;
    g_menu.text_owner = t;
    // Limits max_length to what the option's buffer can hold, leaving room for the terminator.
    int most = clamp_int(t->max_length, 0, text_option_size - 1);
    text_edit e = {t->text, most, &g_menu.text_cursor};
    char before[text_option_size];
    // The snapshot lets edited run only when the text really changed, not on cursor moves.
    memcpy(before, t->text, sizeof before);
    if (text_edit_key(e, code) && strcmp(before, t->text) != 0) edited(t);
}

void activate(const menu_item& it) {
    if (it.kind == menu_item_button) pages_act(it);
    // Capture is started by the binding's position in g_config.bindings.
    if (it.kind == menu_item_binding) capture_start((int)((const control_binding*)it.option - g_config.bindings));
}

// The item under the pointer, or -1.
int item_at(const menu_view* v, float x, float y) {
    for (int i = 0; i < v->item_count; i++) {
        const menu_item& it = v->items[i];
        // Rectangles are half-open, and the first hit wins. Blanks can be returned, so callers
        // filter them out.
        if (x >= it.x0 && x < it.x1 && y >= it.y0 && y < it.y1) return i;
    }
    return -1;
}

bool pointer_units(const menu_view* v, float* x, float* y) {
    // False until menu_pointer or menu_drag has recorded a position.
    if (!g_menu.pointer_known) return false;
    return menu_pixels_to_units(v->lines, g_menu.pointer_width, g_menu.pointer_height, (float)g_menu.pointer_x,
                                (float)g_menu.pointer_y, x, y);
}

void click(menu_view* v, int32_t code) {
    float x, y;
    if (!pointer_units(v, &x, &y)) return;
    int i = item_at(v, x, y);
    // Every click drops any earlier drag, so only a slider grabbed by this click follows
    // menu_drag.
    g_menu.drag_owner = nullptr;
    if (i < 0 || v->items[i].kind == menu_item_blank) return;
    g_menu.selected[v->page] = i;
    menu_item& it = v->items[i];
    // The right button steps a choice back and only selects other items. The middle button only
    // selects.
    if (code == key_mouse_right) {
        if (it.kind == menu_item_choice) choice_step((choice_option*)it.option, -1);
        return;
    }
    if (code != key_mouse_left) return;
    switch (it.kind) {
    case menu_item_choice: choice_step((choice_option*)it.option, +1); break;
    case menu_item_number: {
        // Within 15 pixels of the track's ends the click counts.
        float px0, px1, py;
        // The margin is in pixels, so the track's ends are converted to pixels for the test. The
        // value itself comes from the unit x, which slider_set clamps to the track.
        menu_units_to_pixels(v->lines, g_menu.pointer_width, g_menu.pointer_height, it.track_x0, it.y0, &px0, &py);
        menu_units_to_pixels(v->lines, g_menu.pointer_width, g_menu.pointer_height, it.track_x1, it.y0, &px1, &py);
        float px = (float)g_menu.pointer_x;
        if (px < px0 - menu_slider_margin_px || px > px1 + menu_slider_margin_px) break;
        slider_set(it, x);
        g_menu.drag_owner = it.option;
        break;
    }
    case menu_item_text:
        // Clicking a text makes it the one edited, with its cursor at the end.
        g_menu.text_owner = it.option;
        g_menu.text_cursor = (int)strlen(it.value);
        break;
    default: activate(it); break;
    }
}

}  // namespace

// --- The builder -----------------------------------------------------------------------------

void build_title(menu_builder* b, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The title is printf-formatted and truncated to the title buffer.
    vsnprintf(b->v->title, sizeof b->v->title, format, args);
    va_end(args);
}

void build_block(menu_builder* b, int columns) {
    if (b->flow_count >= (int)(sizeof b->flow / sizeof b->flow[0])) return;
    flow_entry& f = b->flow[b->flow_count++];
    // The block starts at the current item count and grows as add_item counts each item into it.
    // Fewer than one column counts as one.
    f = {flow_block, b->v->item_count, 0, columns < 1 ? 1 : columns, false, 0, 0};
}

menu_item* build_button(menu_builder* b, const char* label, int action, int arg, const char* value) {
    menu_item* it = add_item(b, menu_item_button, label);
    if (!it) return nullptr;
    it->action = action;
    it->arg = arg;
    // Without a value the button gets no value column (see has_value). `action` and `arg` are what
    // pages_act is given.
    if (value) snprintf(it->value, sizeof it->value, "%s", value);
    return it;
}

namespace {
// An item that edits a setting.
menu_item* add_option_item(menu_builder* b, menu_item_kind kind, const char* label, void* option) {
    menu_item* it = add_item(b, kind, label);
    if (it) it->option = option;
    return it;
}
}  // namespace

menu_item* build_choice(menu_builder* b, const char* label, choice_option* option) {
    return add_option_item(b, menu_item_choice, label, option);
}

menu_item* build_number(menu_builder* b, const char* label, number_option* option, const char* note) {
    menu_item* it = add_option_item(b, menu_item_number, label, option);
    if (it && note) snprintf(it->note, sizeof it->note, "%s", note);
    return it;
}

menu_item* build_text(menu_builder* b, const char* label, text_option* option) {
    return add_option_item(b, menu_item_text, label, option);
}

menu_item* build_binding(menu_builder* b, control_binding* binding) {
    return add_option_item(b, menu_item_binding, binding->label, binding);
}

menu_item* build_blank(menu_builder* b) { return add_item(b, menu_item_blank, ""); }

namespace {
menu_line* add_line(menu_builder* b, const char* text, const float colour[4], float height) {
    menu_view* v = b->v;
    // Returns null when either the texts or the flow are full, and nothing is added.
    if (v->text_count >= menu_lines_most || b->flow_count >= (int)(sizeof b->flow / sizeof b->flow[0])) return nullptr;
    menu_line* l = &v->texts[v->text_count];
    memset(l, 0, sizeof *l);
    snprintf(l->text, sizeof l->text, "%s", text);
    memcpy(l->colour, colour, sizeof l->colour);
    l->height = height;
    // Marked with offset -1 as a line that takes a row. build_table_row overwrites this for later
    // cells.
    b->flow[b->flow_count++] = {flow_line, v->text_count, 1, 1, false, height, -1};
    v->text_count++;
    return l;
}
}  // namespace

void build_line(menu_builder* b, const char* text, const float colour[4], bool centred, float height) {
    // Sets `centred` on the flow entry add_line just appended.
    if (add_line(b, text, colour, height)) b->flow[b->flow_count - 1].centred = centred;
}

// offsets[0] is never read. A row stops at the first cell that cannot be added.
void build_table_row(menu_builder* b, const char* const* cells, const float* offsets, int count, bool heading) {
    for (int c = 0; c < count; c++) {
        if (!add_line(b, cells[c], heading ? menu_heading : menu_white, text_height)) return;
        // The first cell takes the row; the others stand beside it.
        b->flow[b->flow_count - 1].offset_x = c == 0 ? -1 : offsets[c];
    }
}

void build_gap(menu_builder* b) {
    // A gap takes half a row. It is dropped silently when the flow is full.
    if (b->flow_count < (int)(sizeof b->flow / sizeof b->flow[0])) b->flow[b->flow_count++] = {flow_gap, 0, 0, 1, false, 0, 0};
}

// --- Pixels and units ------------------------------------------------------------------------

bool menu_pixels_to_units(float lines, int width, int height, float px, float py, float* x, float* y) {
    // The negated test also turns away a NaN line count.
    if (width <= 0 || height <= 0 || !(lines > 0)) return false;
    // The 4:3 area: the full height when the window is wider than 4:3.
    float area_h = (float)height, area_w = area_h * 4 / 3;
    if (area_w > (float)width) {
        area_w = (float)width;
        area_h = area_w * 3 / 4;
    }
    float unit = area_h / lines;
    *x = (px - ((float)width - area_w) / 2) / unit;
    *y = (py - ((float)height - area_h) / 2) / unit;
    return true;
}

void menu_units_to_pixels(float lines, int width, int height, float x, float y, float* px, float* py) {
    float area_h = (float)height, area_w = area_h * 4 / 3;
    if (area_w > (float)width) {
        area_w = (float)width;
        area_h = area_w * 3 / 4;
    }
    // With no lines the unit is 0, so every point maps to the area's top-left corner.
    float unit = lines > 0 ? area_h / lines : 0;
    *px = ((float)width - area_w) / 2 + x * unit;
    *py = ((float)height - area_h) / 2 + y * unit;
}

// --- The interface ---------------------------------------------------------------------------

void menu_open(int page) {
    // Any page out of range closes the menus.
    if (page < 0 || page >= menu_pages) {
        menu_close();
        return;
    }
    g_game.menu = page;
    // g_menu.selected is not touched, so the page reopens on its last selection.
    g_menu.drag_owner = nullptr;
}

void menu_close() {
    g_game.menu = menu_none;
    g_menu.drag_owner = nullptr;
}

bool menu_take_edits() {
    bool e = g_menu.edited;
    // Reading clears the flag, so each batch of edits is reported once.
    g_menu.edited = false;
    return e;
}

void menu_gather(menu_view* v) {
    // Brings the capture state up to date first, so a binding being captured shows as such.
    capture_sync();
    gather_page(g_game.menu, v);
}

void menu_key(int32_t code) {
    capture_sync();
    int page = g_game.menu;
    if (page < 0 || page >= menu_pages || page == menu_console) return;
    // The character the key just acted on types as well.
    int32_t echo = g_menu.echo;
    g_menu.echo = -1;
    if (echo >= 0 && code == echo) return;

    // Static because the view record is large. It is regathered on every key, so hits and the
    // selection match the current settings.
    static menu_view v;
    gather_page(page, &v);
    const menu_keys& k = keys();
    if (page == menu_quit) {
        // Any key but escape (the main loop's) ends the game; its typed
        // character is no key of its own. The pointer may keep playing.
        if (code < 256) return;
        if (code == key_mouse_left) {
            float x, y;
            int i = pointer_units(&v, &x, &y) ? item_at(&v, x, y) : -1;
            if (i >= 0 && v.items[i].action == act_keep_playing) {
                menu_close();
                return;
            }
        }
        g_game.quit = true;
        return;
    }
    if (code == key_mouse_left || code == key_mouse_right || code == key_mouse_middle) {
        click(&v, code);
        return;
    }
    // Nothing beyond the pointer acts on a page with no items.
    if (v.item_count == 0) return;
    int sel = v.selected;
    if (code == k.up || code == k.down) {
        // Moves stop at the first and last selectable items; they do not wrap.
        g_menu.selected[page] = next_selectable(&v, sel, code == k.up ? -1 : +1);
        return;
    }
    // The selection is clamp_selection's, which can still be a blank on an all-blank page. The
    // default case then does nothing.
    menu_item& it = v.items[sel];
    bool activation = code == k.enter || code == k.keypad_enter || code == k.space;
    switch (it.kind) {
    case menu_item_button:
    case menu_item_binding:
        if (activation) {
            // The echo is set before activating, so the following character event is swallowed
            // even if the action changes the page.
            g_menu.echo = code == k.space ? ' ' : 13;
            activate(it);
        }
        break;
    case menu_item_choice:
        // A choice still gets the key: activation keys step it forward.
        if (activation) g_menu.echo = code == k.space ? ' ' : 13;
        choice_key((choice_option*)it.option, code);
        break;
    case menu_item_number: number_key((number_option*)it.option, code); break;
    case menu_item_text: text_key(it, code); break;
    default: break;
    }
}

void menu_pointer(int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return;  // minimised: the menus wait
    // Only an actual move hovers a new selection, so a still pointer never overrides selection
    // made by keys.
    bool moved = !g_menu.pointer_known || x != g_menu.pointer_x || y != g_menu.pointer_y;
    g_menu.pointer_x = x;
    g_menu.pointer_y = y;
    g_menu.pointer_width = width;
    g_menu.pointer_height = height;
    g_menu.pointer_known = true;
    int page = g_game.menu;
    if (!moved || page < 0 || page >= menu_pages || page == menu_console) return;
    static menu_view v;
    gather_page(page, &v);
    float ux, uy;
    if (!pointer_units(&v, &ux, &uy)) return;
    int i = item_at(&v, ux, uy);
    // Blanks under the pointer leave the selection as it was.
    if (i >= 0 && v.items[i].kind != menu_item_blank) g_menu.selected[page] = i;
}

void menu_drag(int x, int y, int width, int height) {
    // Each move is recorded. Only the number items whose option was grabbed by the last left click
    // follow it, and only while that grab lasts.
    if (width <= 0 || height <= 0) return;
    g_menu.pointer_x = x;
    g_menu.pointer_y = y;
    g_menu.pointer_width = width;
    g_menu.pointer_height = height;
    g_menu.pointer_known = true;
    int page = g_game.menu;
    if (!g_menu.drag_owner || page < 0 || page >= menu_pages) return;
    static menu_view v;
    gather_page(page, &v);
    float ux, uy;
    if (!pointer_units(&v, &ux, &uy)) return;
    for (int i = 0; i < v.item_count; i++)
        if (v.items[i].kind == menu_item_number && v.items[i].option == g_menu.drag_owner) slider_set(v.items[i], ux);
}
