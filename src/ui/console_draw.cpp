// Drawing the console page from its view record.
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "base/maths.h"
#include "render/flat.h"
#include "render/text.h"
#include "ui/console.h"

namespace {

constexpr int line_pixels = 18;  // a text line is at least this high where the window allows it
constexpr char prompt[] = "> ";

// Text lines per screen height: 40 from 720 pixels up, never lines under
// 18 pixels below that, at least 24.
int lines_per_screen(int height) { return clamp_int(height / line_pixels, 24, 40); }

void text_line(float x, float y, const float rgba[4], const char* s) {
    glPushMatrix();
    glTranslatef(x, y, 0);
    text_plain(rgba[0], rgba[1], rgba[2], rgba[3], s);
    glPopMatrix();
}

}  // namespace

int console_rows(int height) { return clamp_int(lines_per_screen(height) * 11 / 20 - 1, 1, console_view_lines_most); }

void console_draw_view(const console_view* v, int width, int height) {
    static const float white[4] = {1, 1, 1, 1};
    static const float grey[4] = {0.7f, 0.7f, 0.7f, 1};
    flat_screen_push();
    float w = flat_screen_set(width, height);
    int lines = lines_per_screen(height);
    text_frame(lines, w, 1);
    // In the text frame a unit is a line; line k (from 0) stands on y = -k
    // and the screen's right edge is at x = w * lines.
    const float right = w * (float)lines, margin = 0.5f;
    float input_y = -(float)v->line_count - 0.5f;
    filled_rectangle(0, 0, 0, 0.78f, 0, input_y - 0.5f, right, 1);
    filled_rectangle(0.35f, 0.35f, 0.35f, 0.9f, 0, input_y + 1.1f, right, input_y + 1.2f);
    for (int j = 0; j < v->line_count; j++) text_line(margin, -(float)j, white, v->lines[j]);
    if (v->scroll > 0) {
        char back[48];
        snprintf(back, sizeof back, "%d lines back", v->scroll);
        text_line(right - margin - text_width(back), -(float)(v->line_count - 1), grey, back);
    }

    // The input line with its cursor: a grey box over the character at it.
    char before[console_line_max + 1];
    int cursor = clamp_int(v->cursor, 0, (int)strlen(v->input));
    snprintf(before, sizeof before, "%.*s", cursor, v->input);
    float x = margin + text_width(prompt);
    float cx = x + text_width(before);
    char at[2] = {v->input[cursor] ? v->input[cursor] : 'M', 0};
    float cw = at[0] == ' ' ? text_width("M") : text_width(at);
    filled_rectangle(0.55f, 0.55f, 0.55f, 0.85f, cx, input_y - 0.1f, cx + cw, input_y + 0.95f);
    text_line(margin, input_y, grey, prompt);
    text_line(x, input_y, white, v->input);

    text_frame_pop();
    flat_screen_pop();
}

void console_draw(int width, int height) {
    static console_view v;
    console_gather(console_rows(height), &v);
    console_draw_view(&v, width, height);
}
