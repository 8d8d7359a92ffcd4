// Fonts, text drawing and the flat primitives.
#include "render/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "base/mem.h"
#include "render/gl_ext.h"
#include "render/texture.h"

// The only font that gets a texture and is used by layout, width and drawing; font_cut sets every
// advance in units of the line height, so one text line is 1 tall.
font g_main_font;
font g_numbers_font;
font g_numbers_condensed_font;

// text_state_colour picks an entry with the low four bits of the state; the first eight entries
// are the 0.75 shades and the last eight the full-strength ones.
const float text_palette[16][3] = {
    {0, 0, 0},       {0.75f, 0, 0},    {0, 0.75f, 0},    {0.75f, 0.75f, 0}, {0, 0, 0.75f}, {0.75f, 0, 0.75f},
    {0, 0.75f, 0.75f}, {0.75f, 0.75f, 0.75f}, {0, 0, 0},  {1, 0, 0},         {0, 1, 0},     {1, 1, 0},
    {0, 0, 1},       {1, 0, 1},        {0, 1, 1},        {1, 1, 1},
};

namespace {

const char* const digits = "0123456789";

bool same_pixel(const uint8_t* a, const uint8_t* b) { return memcmp(a, b, 4) == 0; }

// First x >= from in row y with the marker colour, or the width.
int next_marker_x(const uint8_t* rgba, int width, int y, int from, const uint8_t* m) {
    for (int x = from; x < width; x++)
        if (same_pixel(rgba + ((size_t)y * width + x) * 4, m)) return x;
    return width;
}

// First y >= from in column 0 with the marker colour, or the height.
int next_marker_y(const uint8_t* rgba, int width, int height, int from, const uint8_t* m) {
    for (int y = from; y < height; y++)
        if (same_pixel(rgba + (size_t)y * width * 4, m)) return y;
    return height;
}

// An empty string also counts as blank, so text_draw does no state work for it.
bool all_blank(const char* s) {
    for (; *s; s++)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
    return true;
}

// Skips an escape sequence starting at ESC; returns the character after it.
// With obey, a colour sequence ("m") changes the state.
const char* escape(const char* p, int* state, bool obey) {
    p++;  // ESC
    bool bracket = *p == '[';
    if (bracket) p++;
    int numbers[64], count = 0;
    bool have = false;
    int value = 0;
    const char* q = p;
    for (; *q && !(*q >= '@' && *q <= '~'); q++) {
        if (!bracket) continue;
        if (*q >= '0' && *q <= '9') {
            if (value < 100000) value = value * 10 + (*q - '0');
            have = true;
        } else if (*q == ';') {
            if (count < 64) numbers[count++] = have ? value : 0;
            value = 0;
            have = false;
        }
    }
    if (have && count < 64) numbers[count++] = value;
    if (!*q) return q;  // the string ended inside the sequence
    // Foreground codes 30–37 apply only outside the shadow pass and background codes 40–47 only
    // inside it. Either one replaces the state, which drops text_default_colour and keeps bold.
    // For example, "ESC[1;31m" first sets bold, then gives palette entry 1 plus the bold bit.
    if (bracket && *q == 'm' && obey) {
        // The shadow and no-escape flags belong to the pass, not to the
        // colour: a reset keeps them.
        int keep = *state & (text_shadow_pass | text_no_escapes);
        if (count == 0) *state = text_default_colour | keep;
        for (int k = 0; k < count; k++) {
            int n = numbers[k];
            int bold = *state & text_bold;
            if (n == 0)
                *state = text_default_colour | keep;
            else if (n == 1)
                *state |= text_bold;
            else if (n == 22)
                *state &= ~text_bold;
            else if (n >= 30 && n <= 37 && !(*state & text_shadow_pass))
                *state = ((n - 30) + bold) | keep;
            else if (n >= 40 && n <= 47 && (*state & text_shadow_pass))
                *state = ((n - 40) + bold) | keep;
        }
    }
    // Returning the byte after the final one lets callers continue straight from there; the return
    // at the string's end instead leaves them on the terminator.
    return q + 1;
}

// font_cut copies the advance of '-' to ' ', so this is the hyphen's width.
float space_advance() { return g_main_font.advance[(unsigned char)' ']; }

}  // namespace

const char* font_main_characters() {
    // The list holds the 94 printable characters from '!' to '~'; the space has no cell of its
    // own. It is filled once, and a non-zero first byte shows it is already filled.
    static char list[95];
    if (!list[0]) {
        for (int c = 33; c <= 126; c++) list[c - 33] = (char)c;
        list[94] = 0;
    }
    return list;
}

void font_cut(font* f, uint8_t* rgba, int width, int height, const char* characters) {
    // Every code starts with an empty cell and an advance of 2/3, so characters missing from the
    // sheet still take up room.
    for (int c = 0; c < 256; c++) {
        for (int k = 0; k < 4; k++) {
            f->rect[c][k] = 0;
            f->pixel_rect[c][k] = 0;
        }
        f->advance[c] = 2.0f / 3.0f;
    }
    f->width = width;
    f->height = height;
    if (!rgba || width < 1 || height < 1) return;
    uint8_t m[4];
    memcpy(m, rgba, 4);
    int x_start = 0, y_start = 0;
    int x_end = next_marker_x(rgba, width, 0, 1, m);
    int y_end = next_marker_y(rgba, width, height, 1, m);
    // Characters take the cells left to right. The stretch after a row's last marker is never a
    // cell: once x_end reaches the width, the next character starts the row below, or row 0 again
    // if no marker was found further down.
    for (const char* p = characters; *p; p++) {
        if (x_end >= width) {
            // The row is used up: the next row of glyphs.
            y_start = y_end >= height ? 0 : y_end;
            x_start = 0;
            x_end = next_marker_x(rgba, width, y_start, 1, m);
            y_end = next_marker_y(rgba, width, height, y_start + 1, m);
        }
        unsigned char c = (unsigned char)*p;
        f->rect[c][0] = (float)x_start / width;
        f->rect[c][1] = (float)y_start / height;
        f->rect[c][2] = (float)x_end / width;
        f->rect[c][3] = (float)y_end / height;
        f->pixel_rect[c][0] = x_start;
        f->pixel_rect[c][1] = y_start;
        f->pixel_rect[c][2] = x_end;
        f->pixel_rect[c][3] = y_end;
        // The advance is the cell's width over its height. For example, a cell 24 pixels wide and
        // 32 tall advances 0.75 line heights. y_end is searched from y_start + 1, so the height is
        // never 0.
        f->advance[c] = (float)(x_end - x_start) / (float)(y_end - y_start);
        x_start = x_end;
        x_end = next_marker_x(rgba, width, y_start, x_start + 1, m);
    }
    f->advance[(unsigned char)' '] = f->advance[(unsigned char)'-'];
    // The marker pixels become transparent white, so the cell borders do not show in the texture
    // built from this buffer, which is changed in place.
    const uint8_t clear[4] = {255, 255, 255, 0};
    for (int64_t k = 0; k < (int64_t)width * height; k++)
        if (same_pixel(rgba + k * 4, m)) memcpy(rgba + k * 4, clear, 4);
}

bool font_load(font* f, const char* name, const char* characters, bool make_texture) {
    // Freeing first means a failed load leaves a font with the default empty cells and loaded
    // still false.
    font_free(f);
    texture_file file;
    bool opened = false;
    bool ok = texture_file_load(name, &file, &opened) && file.picture.pixels && file.picture.sample_bytes == 1 &&
              (file.picture.channels == 3 || file.picture.channels == 4);
    if (!ok) {
        if (opened) texture_file_free(&file);
        message_printf("Can't open font '%.512s'", name);
        font_cut(f, nullptr, 0, 0, characters);
        return false;
    }
    // The picture as RGBA at its stored size: the cells are cut from what
    // the file holds, never from a reduced copy.
    const image& p = file.picture;
    // The pixel count is computed as size_t, so large pictures do not overflow int before the
    // multiply by 4.
    size_t count = (size_t)p.width * p.height;
    uint8_t* rgba = (uint8_t*)mem_alloc_or_die(count * 4);
    for (size_t k = 0; k < count; k++) {
        const uint8_t* s = p.pixels + k * p.channels;
        uint8_t* d = rgba + k * 4;
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = p.channels == 4 ? s[3] : 255;
    }
    font_cut(f, rgba, p.width, p.height, characters);
    bool built = mip_chain_build(rgba, p.width, p.height, 4, false, &f->pixels);
    mem_free(rgba);
    texture_file_free(&file);
    if (!built) {
        message_printf("Can't open font '%.512s'", name);
        font_cut(f, nullptr, 0, 0, characters);
        return false;
    }
    f->loaded = true;
    // With a texture, the pixel chain is freed after upload; the number fonts keep theirs in
    // f->pixels.
    if (make_texture) {
        texture_upload job = {f->pixels.pixels, f->pixels.width, f->pixels.height, 4, 0};
        f->texture = texture_create(&job);
        mip_chain_free(&f->pixels);
    }
    return true;
}

// Resetting to {} zeroes every advance as well, so a freed font lays out all text at width 0.
void font_free(font* f) {
    if (f->texture) texture_delete(f->texture);
    mip_chain_free(&f->pixels);
    *f = {};
}

// Failures are only logged by font_load; the start-up goes on with whatever loaded.
void fonts_load() {
    font_load(&g_main_font, "@font.png", font_main_characters(), true);
    font_load(&g_numbers_font, "@numbers.png", digits, false);
    font_load(&g_numbers_condensed_font, "@numbers-condensed.png", digits, false);
}

void fonts_free() {
    font_free(&g_main_font);
    font_free(&g_numbers_font);
    font_free(&g_numbers_condensed_font);
}

// ---------------------------------------------------------------------------
// Layout

void text_walk(const char* s, int flags, void (*emit)(void* user, const text_glyph* g), void* user) {
    if (!s) return;
    const font& f = g_main_font;
    int state = flags;
    float x = 0, y = 0;
    float space = space_advance();
    for (const char* p = s; *p;) {
        unsigned char c = (unsigned char)*p;
        if (c == 27) {
            p = escape(p, &state, !(flags & text_no_escapes));
            continue;
        }
        p++;
        if (c == ' ') {
            x += space;
        } else if (c == '\t') {
            float stop = 8 * space;
            if (stop > 0) x = (std::floor(x / stop) + 1) * stop;
        } else if (c == '\r') {
            x = 0;
        } else if (c == '\n') {
            x = 0;
            y -= 1;
        } else {
            text_glyph g = {x, y, c, state};
            emit(user, &g);
            x += f.advance[c];
        }
    }
}

const char* text_skip_escape(const char* p) {
    int state = 0;
    return escape(p, &state, false);
}

// For the default colour, bold brightens each channel by 0.25 capped at 1, so 0.9 becomes 1.0.
void text_state_colour(int state, const float rgb[3], float out[3]) {
    if (state & text_default_colour) {
        for (int k = 0; k < 3; k++) out[k] = (state & text_bold) ? std::fmin(rgb[k] + 0.25f, 1.0f) : rgb[k];
    } else {
        for (int k = 0; k < 3; k++) out[k] = text_palette[state & 15][k];
    }
}

// '\r' and '\n' reset x, so this measures only the last line. Escapes are skipped without changing
// any colour.
float text_width(const char* s) {
    if (!s) return 0;
    float x = 0;
    float space = space_advance();
    int state = 0;
    for (const char* p = s; *p;) {
        unsigned char c = (unsigned char)*p;
        if (c == 27) {
            p = escape(p, &state, false);
            continue;
        }
        p++;
        if (c == '\t') {
            float stop = 8 * space;
            if (stop > 0) x = (std::floor(x / stop) + 1) * stop;
        } else if (c == '\r' || c == '\n') {
            x = 0;
        } else {
            x += g_main_font.advance[c];
        }
    }
    return x;
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

// Each glyph is two triangles, so a full batch holds 1536 vertices.
enum { batch_glyphs = 256 };

struct text_batch {
    float rgb[3], alpha;
    int count;
    float positions[batch_glyphs * 6 * 2];
    float coords[batch_glyphs * 6 * 2];
    float colours[batch_glyphs * 6 * 4];
};

// This relies on the vertex, texture-coordinate and colour arrays that text_draw enables.
void flush(text_batch* b) {
    if (!b->count) return;
    glVertexPointer(2, GL_FLOAT, 0, b->positions);
    glTexCoordPointer(2, GL_FLOAT, 0, b->coords);
    glColorPointer(4, GL_FLOAT, 0, b->colours);
    glDrawArrays(GL_TRIANGLES, 0, b->count * 6);
    b->count = 0;
}

// The quad spans from (x, y) to (x + advance, y + 1). The batch is flushed as soon as it is full,
// so the arrays never take more than batch_glyphs glyphs.
void add_glyph(void* user, const text_glyph* g) {
    text_batch* b = (text_batch*)user;
    const float* r = g_main_font.rect[g->code];
    float x0 = g->x, x1 = g->x + g_main_font.advance[g->code], y0 = g->y, y1 = g->y + 1;
    // Top of the cell at the quad's upper edge.
    const float corners[6][4] = {{x0, y0, r[0], r[3]}, {x1, y0, r[2], r[3]}, {x1, y1, r[2], r[1]},
                                 {x0, y0, r[0], r[3]}, {x1, y1, r[2], r[1]}, {x0, y1, r[0], r[1]}};
    float colour[3];
    text_state_colour(g->state, b->rgb, colour);
    for (int k = 0; k < 6; k++) {
        int v = b->count * 6 + k;
        b->positions[v * 2] = corners[k][0];
        b->positions[v * 2 + 1] = corners[k][1];
        b->coords[v * 2] = corners[k][2];
        b->coords[v * 2 + 1] = corners[k][3];
        b->colours[v * 4] = colour[0];
        b->colours[v * 4 + 1] = colour[1];
        b->colours[v * 4 + 2] = colour[2];
        b->colours[v * 4 + 3] = b->alpha;
    }
    if (++b->count == batch_glyphs) flush(b);
}

// A single static batch of about 48 KB of floats is kept off the stack and shared by every
// text_draw call.
text_batch g_batch;

}  // namespace

void text_draw(float r, float g, float b, float a, const char* s, int flags) {
    // Number fonts never get a texture, and a main font that failed to load has none, so such text
    // draws nothing.
    if (!s || !*s || all_blank(s) || !g_main_font.texture) return;
    // The enable, colour-buffer, texture, current and client-array state is saved here and
    // restored at the end, so the caller's blending and binding come back.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, g_main_font.texture);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    text_batch* batch = &g_batch;
    batch->rgb[0] = r;
    batch->rgb[1] = g;
    batch->rgb[2] = b;
    batch->alpha = a;
    batch->count = 0;
    text_walk(s, flags, add_glyph, batch);
    flush(batch);
    glPopClientAttrib();
    glPopAttrib();
}

void text_plain(float r, float g, float b, float a, const char* s) { text_draw(r, g, b, a, s, text_default_colour); }
void text_white(const char* s) { text_plain(1, 1, 1, 1, s); }

// The shadow is drawn first, in black at half alpha, 1/16 right and down. Its shadow pass ignores
// foreground escapes and lets background escapes colour it, and then the text is drawn on top.
void text_shadowed(float r, float g, float b, float a, const char* s) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    text_draw(0, 0, 0, a * 0.5f, s, text_default_colour | text_shadow_pass);
    glPopMatrix();
    text_draw(r, g, b, a, s, text_default_colour);
}

void text_grey_shadowed(const char* s) { text_shadowed(0.75f, 0.75f, 0.75f, 1, s); }

namespace {
void shifted(float dx, void (*draw)(float, float, float, float, const char*), float r, float g, float b, float a,
             const char* s) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(dx, 0, 0);
    draw(r, g, b, a, s);
    glPopMatrix();
}
}  // namespace

// The shift is x0 + (x1 - x0 - width) / 2; for example, x0 = 0, x1 = 10 and a width of 4 start the
// text at 3.
void text_centred(float r, float g, float b, float a, float x0, float x1, const char* s) {
    shifted(x0 + (x1 - x0 - text_width(s)) / 2, text_plain, r, g, b, a, s);
}
void text_centred_shadowed(float r, float g, float b, float a, float x0, float x1, const char* s) {
    shifted(x0 + (x1 - x0 - text_width(s)) / 2, text_shadowed, r, g, b, a, s);
}
void text_right_shadowed(float r, float g, float b, float a, float x, const char* s) {
    shifted(x - text_width(s), text_shadowed, r, g, b, a, s);
}

void text_frame(int lines, float tx, float ty) {
    if (lines < 1) lines = 1;
    float unit = 2 * ty / (float)lines;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-tx, ty - unit, -1);
    glScalef(unit, unit, unit);
}

void text_frame_pop() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

menu_mapping menu_frame(float lines, float x, float y, float tx, float ty, int view_width, int view_height) {
    if (!(lines > 0)) lines = 1;
    // The 4:3 area at distance 1.
    float half_w = tx, half_h = ty;
    // This centres the largest 4:3 area that fits. For example, tx = 1.6 and ty = 0.9 give 4.8 >
    // 3.6, so half_w becomes 1.2.
    if (tx * 3 > ty * 4)
        half_w = ty * 4 / 3;
    else
        half_h = tx * 3 / 4;
    float unit = 2 * half_h / lines;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-half_w, half_h - unit, -1);
    glScalef(unit, unit, unit);
    glTranslatef(x, y, 0);
    // Window pixels to units: a pixel spans 2 tx / width at distance 1.
    menu_mapping m = {};
    if (view_width < 1 || view_height < 1) return m;
    float px_w = 2 * tx / (float)view_width, px_h = 2 * ty / (float)view_height;
    m.scale_x = px_w / unit;
    m.scale_y = -px_h / unit;
    m.offset_x = (half_w - tx) / unit - x;
    m.offset_y = (ty - half_h + unit) / unit - y;
    return m;
}

// The quad is flat, untextured and blended at z = 0, and the attributes it changes are restored
// afterwards.
void filled_rectangle(float r, float g, float b, float a, float x0, float y0, float x1, float y1) {
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0);
    glVertex3f(x1, y0, 0);
    glVertex3f(x1, y1, 0);
    glVertex3f(x0, y1, 0);
    glEnd();
    glPopAttrib();
}

void framed_rectangle(const float fill[4], const float border[4], float w, float x0, float y0, float x1, float y1) {
    // The corners may be given in either order. The fill is inset by w, and the side bars run only
    // between the top and bottom bars, so a translucent border's corners are not blended twice.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    filled_rectangle(fill[0], fill[1], fill[2], fill[3], x0 + w, y0 + w, x1 - w, y1 - w);
    const float* c = border;
    filled_rectangle(c[0], c[1], c[2], c[3], x0, y1 - w, x1, y1);  // top
    filled_rectangle(c[0], c[1], c[2], c[3], x0, y0, x1, y0 + w);  // bottom
    filled_rectangle(c[0], c[1], c[2], c[3], x0, y0 + w, x0 + w, y1 - w);
    filled_rectangle(c[0], c[1], c[2], c[3], x1 - w, y0 + w, x1, y1 - w);
}

void framed_text_box(const float fill[4], const float border[4], float w, float x, float y, const char* s) {
    float width = text_width(s);
    // The box covers one line from y to y + 1 plus the text's width, with a margin of w + 0.25;
    // the text is drawn in white and still obeys its escapes.
    float margin = w + 0.25f;
    framed_rectangle(fill, border, w, x - margin, y - margin, x + width + margin, y + 1 + margin);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(x, y, 0);
    text_white(s);
    glPopMatrix();
}
