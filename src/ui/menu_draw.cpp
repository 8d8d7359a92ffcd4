// Drawing a page from its view record.
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "game/game.h"
#include "render/text.h"
#include "ui/menu.h"

namespace {

// Height of item text in page units, where one unit is a line. Example: (1 - 0.75) / 2 puts the
// text's top 0.125 below the item's top, centring it.
constexpr float text_h = 0.75f;
const float highlight[4] = {0.2f, 0.35f, 0.75f, 0.8f};
const float label_colour[4] = {1, 1, 1, 1};
const float selected_label[4] = {1, 1, 0.6f, 1};
const float value_colour[4] = {0.6f, 0.9f, 1, 1};
const float note_colour[4] = {0.75f, 0.75f, 0.75f, 1};
const float match_colour[4] = {1, 0, 0, 1};
const float field_colour[4] = {0, 0, 0, 0.55f};
const float track_colour[4] = {0.55f, 0.55f, 0.55f, 1};
const float knob_colour[4] = {1, 1, 1, 1};
const float cursor_colour[4] = {0.6f, 0.6f, 0.6f, 0.9f};
const float capture_colour[4] = {1, 0.8f, 0.2f, 1};

// Text of height h whose top stands at y (page units, y down).
void text_at(float x, float y, float h, const float c[4], const char* s, bool shadow = true) {
    if (!s || !s[0]) return;
    glPushMatrix();
    // The origin moves to the text's baseline at y + h. The negative y scale flips the page's
    // downward y so the text functions draw upright glyphs one unit high, scaled to h.
    glTranslatef(x, y + h, 0);
    glScalef(h, -h, 1);
    if (shadow)
        text_shadowed(c[0], c[1], c[2], c[3], s);
    else
        text_plain(c[0], c[1], c[2], c[3], s);
    glPopMatrix();
}

void rect(const float c[4], float x0, float y0, float x1, float y1) {
    filled_rectangle(c[0], c[1], c[2], c[3], x0, y0, x1, y1);
}

// The first n characters are measured at text_h. n is kept within 0 and one less than the buffer
// so the copy and its terminator fit. Example: n = -3 measures an empty string, giving 0.
float width_of(const char* s, int n) {
    char part[menu_value_size];
    if (n < 0) n = 0;
    if (n > (int)sizeof part - 1) n = (int)sizeof part - 1;
    memcpy(part, s, (size_t)n);
    part[n] = 0;
    return text_width(part) * text_h;
}

// The tail of a text that fits `room` with the cursor (or the end) in view.
int visible_from(const char* s, int cursor, float room) {
    // A cursor of -1 measures up to the end of the string. Characters are dropped from the front
    // one at a time until the part up to the cursor fits room, so a long text scrolls left as the
    // cursor moves right.
    int end = cursor >= 0 ? cursor : (int)strlen(s);
    int from = 0;
    while (from < end && width_of(s + from, end - from) > room) from++;
    return from;
}

void draw_item(const menu_item& it, bool selected) {
    float ty = it.y0 + (1 - text_h) / 2;
    if (selected) rect(highlight, it.x0, it.y0, it.x1, it.y1);
    // A blank item draws only its highlight.
    if (it.kind == menu_item_blank) return;
    text_at(it.x0 + 0.25f, ty, text_h, selected ? selected_label : label_colour, it.label);
    float vx = it.value_x;
    // after is where a note may start: 0.75 past the value. The number and text cases move it.
    float after = vx + width_of(it.value, (int)strlen(it.value)) + 0.75f;
    switch (it.kind) {
    case menu_item_button:
    case menu_item_binding:
        text_at(vx, ty, text_h, it.capturing ? capture_colour : value_colour, it.value);
        break;
    case menu_item_choice:
        text_at(vx, ty, text_h, value_colour, it.value);
        // match_from is -1 when there is no match. The length is capped at menu_search_size so it
        // fits part. The matched part is drawn without shadow, starting at the width of the text
        // before it.
        if (it.match_from >= 0) {
            // The part the search text matches, in red over the value.
            char part[menu_search_size + 1];
            int n = it.match_length < menu_search_size ? it.match_length : menu_search_size;
            memcpy(part, it.value + it.match_from, (size_t)n);
            part[n] = 0;
            text_at(vx + width_of(it.value, it.match_from), ty, text_h, match_colour, part, false);
        }
        break;
    case menu_item_number: {
        float mid = it.y0 + 0.5f;
        rect(track_colour, it.track_x0, mid - 0.08f, it.track_x1, mid + 0.08f);
        // The knob sits at fraction of the track. Example: fraction 0.5 on a track from 10 to 20
        // gives 15, and the knob spans 14.85 to 15.15.
        float k = it.track_x0 + it.fraction * (it.track_x1 - it.track_x0);
        rect(knob_colour, k - 0.15f, it.y0 + 0.2f, k + 0.15f, it.y1 - 0.2f);
        float x = it.track_x1 + 0.75f;
        text_at(x, ty, text_h, value_colour, it.value);
        after = x + width_of(it.value, (int)strlen(it.value)) + 0.75f;
        break;
    }
    case menu_item_text: {
        float room = it.x1 - vx - 0.5f;
        rect(field_colour, vx - 0.15f, it.y0 + 0.05f, it.x1 - 0.15f, it.y1 - 0.05f);
        // The width is given 0.5 less than the field so the 0.4-wide cursor block stays inside it.
        int from = visible_from(it.value, it.cursor, room - 0.5f);
        text_at(vx, ty, text_h, value_colour, it.value + from);
        if (it.cursor >= 0) {
            // The cursor is measured from the first visible character, because the text is drawn
            // from there.
            float cx = vx + width_of(it.value + from, it.cursor - from);
            rect(cursor_colour, cx, ty, cx + 0.4f, ty + text_h);
        }
        after = it.x1;
        break;
    }
    default: break;
    }
    // The note stands at note_x unless the value reaches past it; then it starts at after.
    if (it.note[0]) text_at(it.note_x > after ? it.note_x : after, ty, text_h, note_colour, it.note);
}

}  // namespace

// All attributes and both matrices are pushed here and popped at the end, so the race drawn
// beneath keeps its state. A zero-sized window draws nothing.
void menu_draw_view(const menu_view* v, int width, int height) {
    if (width <= 0 || height <= 0) return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);  // window pixels, y down
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);

    // The race shows through the grey; the build label in its corner.
    filled_rectangle(0.2f, 0.2f, 0.2f, 0.5f, 0, 0, (float)width, (float)height);
    // The label is 1/32 of the window high and right-aligned half a label height from the edge.
    // Example: a 480-pixel-high window gives 15-pixel text.
    float label_h = (float)height / 32;
    const float grey[4] = {0.75f, 0.75f, 0.75f, 1};
    glPushMatrix();
    glTranslatef((float)width - label_h * 0.5f - text_width(game_version) * label_h, (float)height - label_h * 1.25f, 0);
    text_at(0, 0, label_h, grey, game_version);
    glPopMatrix();

    // Page units: the 4:3 area's top-left corner, one unit a line.
    float x0, y0, x1, y1;
    // Mapping the page corners (0,0) and (1,1) to pixels gives one page unit in pixels on each
    // axis. The translate and scale that follow let everything below be drawn in page units.
    menu_units_to_pixels(v->lines, width, height, 0, 0, &x0, &y0);
    menu_units_to_pixels(v->lines, width, height, 1, 1, &x1, &y1);
    glTranslatef(x0, y0, 0);
    glScalef(x1 - x0, y1 - y0, 1);

    // Example: 24 lines give an area 32 units wide, so the title is centred at 16.
    float area_w = v->lines * 4 / 3;
    const float title_h = 1.5f;
    text_at(area_w / 2 - text_width(v->title) * title_h / 2, 1.0f, title_h, label_colour, v->title);
    for (int i = 0; i < v->item_count; i++) draw_item(v->items[i], i == v->selected);
    for (int i = 0; i < v->text_count; i++) {
        const menu_line& l = v->texts[i];
        // A right-aligned line ends at x instead of starting there.
        float x = l.right_aligned ? l.x - text_width(l.text) * l.height : l.x;
        text_at(x, l.y, l.height, l.colour, l.text);
    }

    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

// Out-of-range pages and the console page are not drawn here. The static view is gathered again on
// every frame.
void menu_draw(int width, int height) {
    int page = g_game.menu;
    if (page < 0 || page >= menu_pages || page == menu_console) return;
    static menu_view v;
    menu_gather(&v);
    menu_draw_view(&v, width, height);
}
