// Text: the bitmap font cut out of its picture by marker pixels, text drawing
// with ANSI colour escapes and its shadowed, centred and right-aligned forms,
// the text and menu frames, the flat rectangles and frames, and the riders'
// number plates painted from the two digit fonts.
//
// A text unit is one line height: the first line's glyphs stand on
// y = 0 .. 1 and the pen moves right along x; a line feed goes down by one.
#pragma once

#include <cstdint>

#include "render/texture_file.h"

// A font picture: a grid of glyph cells whose top-left pixels carry the
// marker colour (the pixel at (0, 0)); the cells of one row share their top
// and bottom and are cut at the marker pixels of their top row.
struct font {
    uint32_t texture;  // the main font's texture, 0 when not loaded
    mip_chain pixels;  // the cleaned picture; kept for the digit fonts
    int width, height; // picture size in pixels
    float rect[256][4];     // left, top, right, bottom in 0..1; all 0 when not in the font
    int pixel_rect[256][4]; // the same in pixels
    float advance[256];     // glyph width / glyph height; 2/3 when not in the font
    bool loaded;
};

extern font g_main_font;              // "@font.png", codes 33..126
extern font g_numbers_font;           // "@numbers.png", "0123456789"
extern font g_numbers_condensed_font; // "@numbers-condensed.png"

// The characters of the main font: the printable ASCII codes 33..126.
const char* font_main_characters();

// Cuts the glyphs of characters out of an RGBA picture (rows top to bottom)
// and turns its marker pixels into (255, 255, 255, 0). The scans stay within
// the picture. The picture's pixels are not kept.
void font_cut(font* f, uint8_t* rgba, int width, int height, const char* characters);
// Loads a font picture by data name at its stored size; with make_texture the
// texture is made and the pixels freed, else the pixels are kept. A picture
// that does not load shows "Can't open font '%.512s'" and leaves the font
// empty. False then.
bool font_load(font* f, const char* name, const char* characters, bool make_texture);
void font_free(font* f);
// The three fonts of the game (start-up), and their release (shut-down).
void fonts_load();
void fonts_free();

// ---------------------------------------------------------------------------
// Colour state while drawing: bits 0..3 palette index, then flags.

enum {
    text_bold = 8,
    text_default_colour = 16,  // the caller's colour
    text_shadow_pass = 32,
    text_no_escapes = 64,
};

// The 16-colour palette of the escapes (RGB).
extern const float text_palette[16][3];

// One glyph of a laid-out string.
struct text_glyph {
    float x, y;  // lower-left corner in text units
    unsigned char code;
    int state;   // colour state when it is drawn
};

// Walks a string as text_draw does (escapes, space, tab, CR, LF) and hands
// every glyph but the spaces to emit, in order.
void text_walk(const char* s, int flags, void (*emit)(void* user, const text_glyph* g), void* user);
// The character after an escape sequence that starts at p (ESC, an optional
// "[", everything up to and including the first character in "@".."~").
const char* text_skip_escape(const char* p);
// The colour of a glyph drawn with a colour state and the caller's colour.
void text_state_colour(int state, const float rgb[3], float out[3]);

// Draws at the current model-view transform (a GL context is current).
// Nothing is drawn for an empty or all-blank string or without a font
// texture.
void text_draw(float r, float g, float b, float a, const char* s, int flags);
void text_plain(float r, float g, float b, float a, const char* s);  // flags 16
void text_white(const char* s);
// A black shadow at half alpha shifted by (1/16, -1/16), then the text.
void text_shadowed(float r, float g, float b, float a, const char* s);
void text_grey_shadowed(const char* s);
// Centred between x0 and x1; right-aligned to end at x.
void text_centred(float r, float g, float b, float a, float x0, float x1, const char* s);
void text_centred_shadowed(float r, float g, float b, float a, float x0, float x1, const char* s);
void text_right_shadowed(float r, float g, float b, float a, float x, const char* s);
// The advance of the string's last line.
float text_width(const char* s);

// ---------------------------------------------------------------------------
// Frames (push the model-view matrix; text_frame_pop restores it). tx, ty are
// half the width and height of the view at distance 1.

// n lines over the screen's height, line 1 at the top-left corner.
void text_frame(int lines, float tx, float ty);
void text_frame_pop();

// Turns window pixels (x right, y down) into the units of a menu frame:
// units = offset + pixels * scale per axis.
struct menu_mapping {
    float offset_x, offset_y, scale_x, scale_y;
};
// A 4:3 area centred in the view (full height when the view is wider than
// 4:3, else full width) holding the given number of lines, line 1 at its
// top, moved by (x, y) units. view_width, view_height in pixels.
menu_mapping menu_frame(float lines, float x, float y, float tx, float ty, int view_width, int view_height);

// Untextured, blended with source alpha, one quad at z = 0.
void filled_rectangle(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
// A filled rectangle with a border of the given width in the border colour.
void framed_rectangle(const float fill[4], const float border[4], float border_width, float x0, float y0, float x1,
                      float y1);
// A framed box around one line of text starting at (x, y), with the text.
void framed_text_box(const float fill[4], const float border[4], float border_width, float x, float y, const char* s);

// ---------------------------------------------------------------------------
// Number plates

enum { plate_max_digits = 7, plate_side = 128 };

// The plate colours of a bike texture's info text: "[numberforeground:r,g,b]"
// and "[numberbackground:r,g,b]", components 0..1 clamped and scaled to
// 0..255; black on white when absent or malformed.
void plate_colours(const char* info, uint8_t foreground[3], uint8_t background[3]);
// Paints a plate into an RGBA mip chain (width x height): the digits of the
// regular numbers font, or of the condensed one when they are wider than
// 9/8 of the plate, centred, tinted from foreground to background, the edges
// of every level transparent. False when the size is refused.
bool plate_paint(const char* text, int width, int height, const uint8_t foreground[3], const uint8_t background[3],
                 mip_chain* out);
// The plate as a texture (delete with texture_delete); 0 without a backend.
uint32_t plate_texture(const char* text, int width, int height, const uint8_t foreground[3],
                       const uint8_t background[3]);
