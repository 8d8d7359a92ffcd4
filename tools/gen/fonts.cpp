// The fonts: "@font.png" with the 94 printable ASCII characters and the two
// digit fonts "@numbers.png" and "@numbers-condensed.png" for the number
// plates. The glyphs are the program's own 5 x 9 pixel design (seven rows
// above the baseline, two below), enlarged and softened at the edges.
//
// A font picture is a grid of glyph cells: the top-left pixel of every cell
// carries the marker colour (the picture's pixel (0, 0)), and a marker in
// column 0 below the last row closes it. The glyphs of one row share their
// top and bottom. A marker after the last cell of a row closes the row (the
// game takes no cell that runs to the picture's right edge).
#include <cstdio>
#include <cstring>

#include "files/image.h"
#include "gen/gen.h"
#include "render/text.h"

namespace {

constexpr int glyph_cols = 5, glyph_rows = 9;
constexpr uint8_t marker[4] = {255, 0, 255, 255};

struct glyph_design {
    char code;
    const char* rows;  // nine rows of five, separated by blanks; '#' is ink
};

const glyph_design designs[] = {
    {'!', "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#.. ..... ....."},
    {'"', ".#.#. .#.#. ..... ..... ..... ..... ..... ..... ....."},
    {'#', ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#. ..... ....."},
    {'$', "..#.. .#### #.#.. .###. ..#.# ####. ..#.. ..... ....."},
    {'%', "##... ##..# ...#. ..#.. .#... #..## ...## ..... ....."},
    {'&', ".##.. #..#. #.#.. .#... #.#.# #..#. .##.# ..... ....."},
    {'\'', "..#.. ..#.. ..... ..... ..... ..... ..... ..... ....."},
    {'(', "...#. ..#.. .#... .#... .#... ..#.. ...#. ..... ....."},
    {')', ".#... ..#.. ...#. ...#. ...#. ..#.. .#... ..... ....."},
    {'*', "..... ..#.. #.#.# .###. #.#.# ..#.. ..... ..... ....."},
    {'+', "..... ..#.. ..#.. ##### ..#.. ..#.. ..... ..... ....."},
    {',', "..... ..... ..... ..... ..... .##.. .##.. ..#.. .#..."},
    {'-', "..... ..... ..... ##### ..... ..... ..... ..... ....."},
    {'.', "..... ..... ..... ..... ..... .##.. .##.. ..... ....."},
    {'/', "....# ...#. ...#. ..#.. .#... .#... #.... ..... ....."},
    {'0', ".###. #...# #..## #.#.# ##..# #...# .###. ..... ....."},
    {'1', "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###. ..... ....."},
    {'2', ".###. #...# ....# ...#. ..#.. .#... ##### ..... ....."},
    {'3', ".###. #...# ....# ..##. ....# #...# .###. ..... ....."},
    {'4', "...#. ..##. .#.#. #..#. ##### ...#. ...#. ..... ....."},
    {'5', "##### #.... ####. ....# ....# #...# .###. ..... ....."},
    {'6', "..##. .#... #.... ####. #...# #...# .###. ..... ....."},
    {'7', "##### ....# ...#. ..#.. .#... .#... .#... ..... ....."},
    {'8', ".###. #...# #...# .###. #...# #...# .###. ..... ....."},
    {'9', ".###. #...# #...# .#### ....# ...#. .##.. ..... ....."},
    {':', "..... .##.. .##.. ..... .##.. .##.. ..... ..... ....."},
    {';', "..... .##.. .##.. ..... .##.. .##.. ..#.. .#... ....."},
    {'<', "...#. ..#.. .#... #.... .#... ..#.. ...#. ..... ....."},
    {'=', "..... ..... ##### ..... ##### ..... ..... ..... ....."},
    {'>', ".#... ..#.. ...#. ....# ...#. ..#.. .#... ..... ....."},
    {'?', ".###. #...# ....# ...#. ..#.. ..... ..#.. ..... ....."},
    {'@', ".###. #...# #.### #.#.# #.### #.... .###. ..... ....."},
    {'A', ".###. #...# #...# ##### #...# #...# #...# ..... ....."},
    {'B', "####. #...# #...# ####. #...# #...# ####. ..... ....."},
    {'C', ".###. #...# #.... #.... #.... #...# .###. ..... ....."},
    {'D', "###.. #..#. #...# #...# #...# #..#. ###.. ..... ....."},
    {'E', "##### #.... #.... ####. #.... #.... ##### ..... ....."},
    {'F', "##### #.... #.... ####. #.... #.... #.... ..... ....."},
    {'G', ".###. #...# #.... #.### #...# #...# .#### ..... ....."},
    {'H', "#...# #...# #...# ##### #...# #...# #...# ..... ....."},
    {'I', ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###. ..... ....."},
    {'J', "..### ...#. ...#. ...#. ...#. #..#. .##.. ..... ....."},
    {'K', "#...# #..#. #.#.. ##... #.#.. #..#. #...# ..... ....."},
    {'L', "#.... #.... #.... #.... #.... #.... ##### ..... ....."},
    {'M', "#...# ##.## #.#.# #.#.# #...# #...# #...# ..... ....."},
    {'N', "#...# #...# ##..# #.#.# #..## #...# #...# ..... ....."},
    {'O', ".###. #...# #...# #...# #...# #...# .###. ..... ....."},
    {'P', "####. #...# #...# ####. #.... #.... #.... ..... ....."},
    {'Q', ".###. #...# #...# #...# #.#.# #..#. .##.# ..... ....."},
    {'R', "####. #...# #...# ####. #.#.. #..#. #...# ..... ....."},
    {'S', ".#### #.... #.... .###. ....# ....# ####. ..... ....."},
    {'T', "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..... ....."},
    {'U', "#...# #...# #...# #...# #...# #...# .###. ..... ....."},
    {'V', "#...# #...# #...# #...# #...# .#.#. ..#.. ..... ....."},
    {'W', "#...# #...# #...# #.#.# #.#.# #.#.# .#.#. ..... ....."},
    {'X', "#...# #...# .#.#. ..#.. .#.#. #...# #...# ..... ....."},
    {'Y', "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.. ..... ....."},
    {'Z', "##### ....# ...#. ..#.. .#... #.... ##### ..... ....."},
    {'[', ".###. .#... .#... .#... .#... .#... .###. ..... ....."},
    {'\\', "#.... .#... .#... ..#.. ...#. ...#. ....# ..... ....."},
    {']', ".###. ...#. ...#. ...#. ...#. ...#. .###. ..... ....."},
    {'^', "..#.. .#.#. #...# ..... ..... ..... ..... ..... ....."},
    {'_', "..... ..... ..... ..... ..... ..... ..... ##### ....."},
    {'`', ".#... ..#.. ..... ..... ..... ..... ..... ..... ....."},
    {'a', "..... ..... .###. ....# .#### #...# .#### ..... ....."},
    {'b', "#.... #.... #.##. ##..# #...# #...# ####. ..... ....."},
    {'c', "..... ..... .###. #.... #.... #...# .###. ..... ....."},
    {'d', "....# ....# .##.# #..## #...# #...# .#### ..... ....."},
    {'e', "..... ..... .###. #...# ##### #.... .###. ..... ....."},
    {'f', "..##. .#..# .#... ###.. .#... .#... .#... ..... ....."},
    {'g', "..... ..... .#### #...# #...# .#### ....# #...# .###."},
    {'h', "#.... #.... #.##. ##..# #...# #...# #...# ..... ....."},
    {'i', "..#.. ..... .##.. ..#.. ..#.. ..#.. .###. ..... ....."},
    {'j', "...#. ..... ..##. ...#. ...#. ...#. ...#. #..#. .##.."},
    {'k', "#.... #.... #..#. #.#.. ##... #.#.. #..#. ..... ....."},
    {'l', ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###. ..... ....."},
    {'m', "..... ..... ##.#. #.#.# #.#.# #.#.# #.#.# ..... ....."},
    {'n', "..... ..... #.##. ##..# #...# #...# #...# ..... ....."},
    {'o', "..... ..... .###. #...# #...# #...# .###. ..... ....."},
    {'p', "..... ..... ####. #...# #...# ####. #.... #.... #...."},
    {'q', "..... ..... .#### #...# #...# .#### ....# ....# ....#"},
    {'r', "..... ..... #.##. ##..# #.... #.... #.... ..... ....."},
    {'s', "..... ..... .###. #.... .###. ....# ####. ..... ....."},
    {'t', ".#... .#... ###.. .#... .#... .#..# ..##. ..... ....."},
    {'u', "..... ..... #...# #...# #...# #..## .##.# ..... ....."},
    {'v', "..... ..... #...# #...# #...# .#.#. ..#.. ..... ....."},
    {'w', "..... ..... #...# #...# #.#.# #.#.# .#.#. ..... ....."},
    {'x', "..... ..... #...# .#.#. ..#.. .#.#. #...# ..... ....."},
    {'y', "..... ..... #...# #...# #...# .#### ....# #...# .###."},
    {'z', "..... ..... ##### ...#. ..#.. .#... ##### ..... ....."},
    {'{', "...## ..#.. ..#.. ##... ..#.. ..#.. ...## ..... ....."},
    {'|', "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ....."},
    {'}', "##... ..#.. ..#.. ...## ..#.. ..#.. ##... ..... ....."},
    {'~', "..... ..... .#... #.#.# ...#. ..... ..... ..... ....."},
};
constexpr int design_count = int(sizeof designs / sizeof designs[0]);
static_assert(design_count == 94, "every printable ASCII character but the space");

const glyph_design* design_of(char c) {
    for (const glyph_design& d : designs)
        if (d.code == c) return &d;
    return nullptr;
}

bool ink(const glyph_design* d, int col, int row) { return d->rows[row * (glyph_cols + 1) + col] == '#'; }

// The columns a glyph uses: first and last inked column (0..4).
void ink_span(const glyph_design* d, int* first, int* last) {
    *first = glyph_cols;
    *last = -1;
    for (int col = 0; col < glyph_cols; col++)
        for (int row = 0; row < glyph_rows; row++)
            if (ink(d, col, row)) {
                if (col < *first) *first = col;
                if (col > *last) *last = col;
            }
    if (*last < 0) *first = *last = 0;
}

// How a font is drawn: the size of one design pixel and the margins of a
// cell around the glyph, in picture pixels.
struct font_style {
    const char* file;
    const char* characters;
    int pixel_w, pixel_h;
    int pad_x, pad_top, pad_bottom;
    bool proportional;  // cells as wide as their glyph, else all five columns
    uint8_t ink[3];
    int width, height;  // picture size; 0 width: the cells of one row exactly
};

void put(image* img, int x, int y, const uint8_t p[4]) {
    if (x < 0 || y < 0 || x >= img->width || y >= img->height) return;
    memcpy(img->pixels + ((size_t)y * img->width + x) * 4, p, 4);
}

// Paints a glyph with its top-left design pixel at (x, y): ink in the
// style's colour, alpha softened over the edges of the enlarged pixels.
// Blended, the ink is laid over the picture's pixels (RGB or RGBA) instead.
void paint_glyph(image* img, const font_style& st, const glyph_design* d, int first_col, int x, int y,
                 bool blend = false) {
    int w = glyph_cols * st.pixel_w, h = glyph_rows * st.pixel_h;
    auto covered = [&](int px, int py) {
        if (px < 0 || py < 0 || px >= w || py >= h) return 0;
        int col = first_col + px / st.pixel_w;
        return col < glyph_cols && ink(d, col, py / st.pixel_h) ? 1 : 0;
    };
    for (int py = -1; py <= h; py++)
        for (int px = -1; px <= w; px++) {
            // 3 x 3 tent filter over the enlarged pixels, weights 1 2 1.
            int sum = 0;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) sum += covered(px + dx, py + dy) * (2 - (dx != 0)) * (2 - (dy != 0));
            if (!sum) continue;
            int a = sum * 255 * 3 / 2 / 16;
            if (a > 255) a = 255;
            if (blend) {
                int qx = x + px, qy = y + py;
                if (qx < 0 || qy < 0 || qx >= img->width || qy >= img->height) continue;
                uint8_t* q = img->pixels + ((size_t)qy * img->width + qx) * img->channels;
                for (int c = 0; c < 3; c++) q[c] = (uint8_t)(q[c] + (st.ink[c] - q[c]) * a / 255);
                if (img->channels == 4 && q[3] < a) q[3] = (uint8_t)a;
                continue;
            }
            uint8_t p[4] = {st.ink[0], st.ink[1], st.ink[2], (uint8_t)a};
            put(img, x + px, y + py, p);
        }
}

struct cell {
    const glyph_design* design;
    int first_col, width;
};

bool write_font(const char* outdir, const font_style& st, char* error, int error_size) {
    int count = (int)strlen(st.characters);
    cell cells[128];
    for (int k = 0; k < count; k++) {
        const glyph_design* d = design_of(st.characters[k]);
        int first = 0, last = glyph_cols - 1;
        if (st.proportional) ink_span(d, &first, &last);
        cells[k] = {d, first, (last - first + 1) * st.pixel_w + 2 * st.pad_x};
    }
    int cell_h = st.pad_top + glyph_rows * st.pixel_h + st.pad_bottom;
    int width = st.width;
    if (!width) {
        for (int k = 0; k < count; k++) width += cells[k].width;
        width++;  // the closing marker
    }
    // Rows of cells, each with room for its closing marker.
    int row_start[128], row_count = 0;
    for (int k = 0; k < count;) {
        row_start[row_count++] = k;
        int used = 0;
        while (k < count && used + cells[k].width < width) used += cells[k++].width;
        if (k == row_start[row_count - 1]) {
            snprintf(error, error_size, "a glyph of '%s' is wider than its picture\n", st.file);
            return false;
        }
    }
    row_start[row_count] = count;
    int height = st.height ? st.height : row_count * cell_h;
    if (row_count * cell_h > height) {
        snprintf(error, error_size, "the glyphs of '%s' do not fit its picture\n", st.file);
        return false;
    }
    image img = {};
    if (!image_alloc(&img, width, height, 4, 1)) return false;
    const uint8_t clear[4] = {255, 255, 255, 0};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) put(&img, x, y, clear);
    for (int r = 0; r < row_count; r++) {
        int x = 0, y = r * cell_h;
        for (int k = row_start[r]; k < row_start[r + 1]; k++) {
            put(&img, x, y, marker);
            int glyph_w = (cells[k].width - 2 * st.pad_x) / st.pixel_w * st.pixel_w;
            int left = x + (cells[k].width - glyph_w) / 2;
            paint_glyph(&img, st, cells[k].design, cells[k].first_col, left, y + st.pad_top);
            x += cells[k].width;
        }
        put(&img, x, y, marker);
    }
    // Close the last row when the picture goes on below it.
    if (row_count * cell_h < height) put(&img, 0, row_count * cell_h, marker);
    // The marker must be the first pixel: nothing painted over it.
    put(&img, 0, 0, marker);
    char path[1024];
    bool ok = gen_path(path, sizeof path, outdir, st.file) && image_save(path, &img);
    image_free(&img);
    if (!ok) snprintf(error, error_size, "can't write '%s/%s'\n", outdir, st.file);
    return ok;
}

}  // namespace

int gen_text_width(const char* text, int pixel) {
    int width = 0;
    for (const char* c = text; *c; c++) {
        const glyph_design* d = design_of(*c);
        int first = 0, last = 2;
        if (d) ink_span(d, &first, &last);
        width += (last - first + 2) * pixel;
    }
    return width > 0 ? width - pixel : 0;
}

int gen_paint_text(image* img, const char* text, int x, int y, int pixel, gen_colour ink) {
    font_style st = {};
    st.pixel_w = st.pixel_h = pixel;
    st.ink[0] = ink.r;
    st.ink[1] = ink.g;
    st.ink[2] = ink.b;
    int start = x;
    for (const char* c = text; *c; c++) {
        const glyph_design* d = design_of(*c);
        int first = 0, last = 2;  // a space: three design pixels
        if (d) {
            ink_span(d, &first, &last);
            paint_glyph(img, st, d, first, x, y, true);
        }
        x += (last - first + 2) * pixel;
    }
    return x - start - pixel;
}

bool gen_write_fonts(const char* outdir, char* error, int error_size) {
    const font_style styles[] = {
        // White text, cells 44 px high, in a 512 x 256 texture.
        {"font.png", font_main_characters(), 4, 4, 2, 4, 4, true, {255, 255, 255}, 512, 256},
        // Plate digits: black, 32 x 64 cells; four fit a plate, five do not.
        {"numbers.png", "0123456789", 5, 6, 3, 5, 5, false, {0, 0, 0}, 0, 0},
        // Condensed: 24 x 64 cells, so that five fit a 128-pixel plate.
        {"numbers-condensed.png", "0123456789", 4, 6, 2, 5, 5, false, {0, 0, 0}, 0, 0},
    };
    for (const font_style& st : styles)
        if (!write_font(outdir, st, error, error_size)) return false;
    return true;
}
