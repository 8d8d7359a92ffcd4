// Number plates: the rider's number painted from the digit fonts into a
// texture in the plate's colours.
#include <cstdio>
#include <cstring>

#include "base/maths.h"
#include "base/mem.h"
#include "render/text.h"
#include "render/texture.h"

namespace {

// Reads "[tag r,g,b]" (components 0..1) into bytes; false when absent or malformed.
bool tag_colour(const char* info, const char* tag, uint8_t out[3]) {
    if (!info) return false;
    const char* p = strstr(info, tag);
    if (!p) return false;
    float c[3];
    // The three numbers are read straight after the tag; the closing bracket is not checked.
    if (sscanf(p + strlen(tag), "%f,%f,%f", &c[0], &c[1], &c[2]) != 3) return false;
    // Each value is clamped, then scaled and truncated: 0.5 gives 127.
    for (int k = 0; k < 3; k++) out[k] = (uint8_t)(clamp(c[k], 0, 1) * 255.0);
    return true;
}

// Total width and largest height in pixels of the glyphs of a font.
void measure(const font& f, const char* text, int* width, int* height) {
    *width = *height = 0;
    for (const char* p = text; *p; p++) {
        // Each character's rectangle is used as left, top, right, bottom in the font's pixels.
        const int* r = f.pixel_rect[(unsigned char)*p];
        *width += r[2] - r[0];
        if (r[3] - r[1] > *height) *height = r[3] - r[1];
    }
}

// The text with escape sequences removed, at most plate_max_digits characters.
void plain_digits(const char* text, char* out) {
    int n = 0;
    // A null text counts as empty. Copying stops after plate_max_digits characters, so out needs
    // one more byte for the terminator.
    for (const char* p = text ? text : ""; *p && n < plate_max_digits;) {
        if (*p == 27) {
            p = text_skip_escape(p);
            continue;
        }
        out[n++] = *p++;
    }
    out[n] = 0;
}

}  // namespace

void plate_colours(const char* info, uint8_t foreground[3], uint8_t background[3]) {
    // Without tags the plate is black on white.
    if (!tag_colour(info, "[numberforeground:", foreground)) foreground[0] = foreground[1] = foreground[2] = 0;
    if (!tag_colour(info, "[numberbackground:", background)) background[0] = background[1] = background[2] = 255;
}

bool plate_paint(const char* text, int width, int height, const uint8_t foreground[3], const uint8_t background[3],
                 mip_chain* out) {
    *out = {};
    // Both sides must be between 1 and 4096 pixels.
    if (width < 1 || height < 1 || width > 4096 || height > 4096) return false;
    size_t count = (size_t)width * height;
    uint8_t* top = (uint8_t*)mem_alloc_or_die(count * 4);
    for (size_t k = 0; k < count; k++) {
        // The canvas starts as white with zero alpha, which later becomes a clear background.
        top[k * 4] = top[k * 4 + 1] = top[k * 4 + 2] = 255;
        top[k * 4 + 3] = 0;
    }
    char digits[plate_max_digits + 1];
    plain_digits(text, digits);
    const font* f = &g_numbers_font;
    int total, glyph_h;
    measure(*f, digits, &total, &glyph_h);
    // The condensed font is used when the digits are wider than 9/8 of the plate, and only if it
    // is loaded. For example, with width 64 and total 73: 584 > 576.
    if (total * 8 > width * 9 && g_numbers_condensed_font.pixels.pixels) {
        f = &g_numbers_condensed_font;
        measure(*f, digits, &total, &glyph_h);
    }
    // Without font pixels no digits are drawn, and the plate stays fully transparent.
    if (f->pixels.pixels) {
        // The digits are centred as a block, with the tops of all glyphs aligned at y0.
        int x = width / 2 - total / 2, y0 = height / 2 - glyph_h / 2;
        for (const char* p = digits; *p; p++) {
            const int* r = f->pixel_rect[(unsigned char)*p];
            for (int gy = r[1]; gy < r[3]; gy++)
                for (int gx = r[0]; gx < r[2]; gx++) {
                    int px = x + gx - r[0], py = y0 + gy - r[1];
                    if (px < 0 || py < 0 || px >= width || py >= height) continue;
                    const uint8_t* s = f->pixels.pixels + ((size_t)gy * f->pixels.width + gx) * 4;
                    uint8_t* d = top + ((size_t)py * width + px) * 4;
                    int a = s[3];
                    // Each glyph pixel is composited over the canvas by its alpha, with rounding.
                    for (int c = 0; c < 3; c++) d[c] = (uint8_t)((s[c] * a + d[c] * (255 - a) + 127) / 255);
                    d[3] = (uint8_t)(a + d[3] * (255 - a) / 255);
                }
            x += r[2] - r[0];
        }
    }
    // White becomes the background, black the foreground.
    for (size_t k = 0; k < count; k++)
        for (int c = 0; c < 3; c++) {
            int v = top[k * 4 + c];
            // Grey levels map linearly between the two colours. For example, with foreground 0 and
            // background 200, a value of 128 gives 100.
            top[k * 4 + c] = (uint8_t)(foreground[c] + (background[c] - foreground[c]) * v / 255);
        }
    bool ok = mip_chain_build(top, width, height, 4, false, out);
    // The canvas is freed whether or not building the chain succeeded.
    mem_free(top);
    if (!ok) return false;
    // Transparent edges on every level, so the plate does not bleed.
    const uint8_t clear[4] = {255, 255, 255, 0};
    // The outermost ring of pixels is cleared on every level, down to the smallest.
    int levels = mip_level_count(width, height);
    for (int level = 0; level < levels; level++) {
        int w, h;
        mip_level_size(width, height, level, &w, &h);
        uint8_t* p = out->pixels + mip_level_offset(width, height, 4, level);
        for (int x = 0; x < w; x++) {
            memcpy(p + (size_t)x * 4, clear, 4);
            memcpy(p + ((size_t)(h - 1) * w + x) * 4, clear, 4);
        }
        for (int y = 0; y < h; y++) {
            memcpy(p + (size_t)y * w * 4, clear, 4);
            memcpy(p + ((size_t)y * w + w - 1) * 4, clear, 4);
        }
    }
    return true;
}

uint32_t plate_texture(const char* text, int width, int height, const uint8_t foreground[3],
                       const uint8_t background[3]) {
    mip_chain chain;
    // A failed paint returns handle 0 and uploads nothing.
    if (!plate_paint(text, width, height, foreground, background, &chain)) return 0;
    texture_upload job = {chain.pixels, width, height, 4, 0};
    uint32_t handle = texture_create(&job);
    mip_chain_free(&chain);
    return handle;
}
