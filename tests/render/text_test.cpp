// Fonts cut from their pictures, the layout of text with colour escapes, its
// width, text drawn on a real GL context, and number plates.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window.h"
#include "render/gl_ext.h"
#include "render/render_fixture.h"
#include "render/text.h"
#include "support/generated_data.h"
#include "support/offscreen_window.h"

namespace {

const uint8_t mark[4] = {255, 0, 255, 255};

// A w x h RGBA picture of grey ink with marker pixels at the given places.
std::vector<uint8_t> marked_picture(int w, int h, std::vector<std::pair<int, int>> markers) {
    std::vector<uint8_t> p((size_t)w * h * 4, 90);
    for (auto [x, y] : markers) memcpy(&p[((size_t)y * w + x) * 4], mark, 4);
    return p;
}

TEST(FontCut, CellsAreCutAtTheMarkersRowByRowAndTheMarkersCleared) {
    // Row 0: cells at x 0, 3, 5, closed at 7 (what follows the last marker
    // is not a cell); row 1 starts at y 2 with cells at x 0 and 4, closed
    // by nothing: the last cell of the picture runs to the edge.
    std::vector<uint8_t> p = marked_picture(8, 4, {{0, 0}, {3, 0}, {5, 0}, {7, 0}, {0, 2}, {4, 2}, {6, 2}});
    font f = {};
    font_cut(&f, p.data(), 8, 4, "ab-de");
    struct cell {
        char c;
        int l, t, r, b;
    } want[] = {{'a', 0, 0, 3, 2}, {'b', 3, 0, 5, 2}, {'-', 5, 0, 7, 2}, {'d', 0, 2, 4, 4}, {'e', 4, 2, 6, 4}};
    for (const cell& w : want) {
        const int* r = f.pixel_rect[(unsigned char)w.c];
        EXPECT_EQ(r[0], w.l) << w.c;
        EXPECT_EQ(r[1], w.t) << w.c;
        EXPECT_EQ(r[2], w.r) << w.c;
        EXPECT_EQ(r[3], w.b) << w.c;
        EXPECT_FLOAT_EQ(f.rect[(unsigned char)w.c][2], w.r / 8.0f) << w.c;
        EXPECT_FLOAT_EQ(f.rect[(unsigned char)w.c][3], w.b / 4.0f) << w.c;
        EXPECT_FLOAT_EQ(f.advance[(unsigned char)w.c], float(w.r - w.l) / float(w.b - w.t)) << w.c;
    }
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)' '], f.advance[(unsigned char)'-']);
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)'z'], 2.0f / 3.0f);
    EXPECT_EQ(f.rect[(unsigned char)'z'][2], 0.0f);
    for (size_t k = 0; k < p.size(); k += 4)
        EXPECT_FALSE(memcmp(&p[k], mark, 4) == 0) << "marker left at pixel " << k / 4;
    EXPECT_EQ(p[3 * 4 + 3], 0);  // the cleared marker at (3, 0) is transparent
}

TEST(FontCut, MoreCharactersThanCellsStayInsideThePicture) {
    // One marker only: the whole picture is one cell; later characters wrap
    // round to the top again. A 1 x 1 picture works the same way.
    std::vector<uint8_t> p = marked_picture(5, 3, {{0, 0}});
    font f = {};
    font_cut(&f, p.data(), 5, 3, "abcdefghijklmnopqrstuvwxyz0123456789");
    for (char c : std::string("az9")) {
        EXPECT_EQ(f.pixel_rect[(unsigned char)c][2], 5) << c;
        EXPECT_EQ(f.pixel_rect[(unsigned char)c][3], 3) << c;
    }
    std::vector<uint8_t> one = marked_picture(1, 1, {{0, 0}});
    font_cut(&f, one.data(), 1, 1, "xyz");
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)'z'], 1.0f);
}

// ---------------------------------------------------------------------------
// The generated fonts

struct Fonts : ::testing::Test {
    std::string home;
    void SetUp() override {
        ASSERT_TRUE(use_generated_data("fonts", &home));
        texture_reset_for_tests();
        font_load(&g_main_font, "@font.png", font_main_characters(), false);
        font_load(&g_numbers_font, "@numbers.png", "0123456789", false);
        font_load(&g_numbers_condensed_font, "@numbers-condensed.png", "0123456789", false);
    }
    void TearDown() override {
        fonts_free();
        release_generated_data();
    }
};

TEST_F(Fonts, TheGeneratedPicturesHoldEveryGlyph) {
    ASSERT_TRUE(g_main_font.loaded);
    for (int c = 33; c <= 126; c++) {
        const float* r = g_main_font.rect[c];
        EXPECT_GT(r[2], r[0]) << char(c);
        EXPECT_GT(r[3], r[1]) << char(c);
        EXPECT_GT(g_main_font.advance[c], 0.1f) << char(c);
        EXPECT_LT(g_main_font.advance[c], 1.0f) << char(c);
    }
    EXPECT_LT(g_main_font.advance[(unsigned char)'i'], g_main_font.advance[(unsigned char)'W']);
    EXPECT_LT(g_main_font.advance[(unsigned char)'.'], g_main_font.advance[(unsigned char)'M']);
    // Every row of cells is the same height: one line.
    EXPECT_EQ(g_main_font.pixel_rect['A'][3] - g_main_font.pixel_rect['A'][1],
              g_main_font.pixel_rect['~'][3] - g_main_font.pixel_rect['~'][1]);
    // Ink somewhere in the cell of "A", none left of the marker colour.
    const mip_chain& m = g_main_font.pixels;
    const int* a = g_main_font.pixel_rect['A'];
    int inked = 0;
    for (int y = a[1]; y < a[3]; y++)
        for (int x = a[0]; x < a[2]; x++) inked += m.pixels[((size_t)y * m.width + x) * 4 + 3] > 128;
    EXPECT_GT(inked, 50);
    // Four regular digits fit a plate with room; five do not, but fit condensed.
    int regular = 0, condensed = 0;
    for (char c : std::string("0123456789")) {
        int w = g_numbers_font.pixel_rect[(unsigned char)c][2] - g_numbers_font.pixel_rect[(unsigned char)c][0];
        int cw = g_numbers_condensed_font.pixel_rect[(unsigned char)c][2] -
                 g_numbers_condensed_font.pixel_rect[(unsigned char)c][0];
        regular = std::max(regular, w);
        condensed = std::max(condensed, cw);
        EXPECT_GT(cw, 0) << c;
    }
    EXPECT_LE(4 * regular, 144);
    EXPECT_GT(5 * regular, 144);
    EXPECT_LE(5 * condensed, 128);
}

// Colour of each glyph of a string, drawn in the caller's colour (0.2, 0.4, 0.6).
std::vector<std::array<float, 3>> colours_of(const char* s, int flags) {
    std::vector<std::array<float, 3>> out;
    text_walk(
        s, flags,
        [](void* user, const text_glyph* g) {
            const float caller[3] = {0.2f, 0.4f, 0.6f};
            std::array<float, 3> c;
            text_state_colour(g->state, caller, c.data());
            ((std::vector<std::array<float, 3>>*)user)->push_back(c);
        },
        &out);
    return out;
}

TEST_F(Fonts, ColourEscapesFollowThePaletteAndTheShadowPass) {
    struct row {
        const char* text;
        int flags;
        std::array<float, 3> first, last;
    } rows[] = {
        {"\x1b[31mr\x1b[0mk", 16, {0.75f, 0, 0}, {0.2f, 0.4f, 0.6f}},
        {"\x1b[1;31mr\x1b[mk", 16, {1, 0, 0}, {0.2f, 0.4f, 0.6f}},
        {"\x1b[1mb\x1b[22mk", 16, {0.45f, 0.65f, 0.85f}, {0.2f, 0.4f, 0.6f}},
        // The shadow pass keeps its black through 31 and takes 44 as blue;
        // a reset inside the shadow keeps it a shadow.
        {"\x1b[31mr\x1b[44mk", 48, {0.2f, 0.4f, 0.6f}, {0, 0, 0.75f}},
        {"\x1b[44mb\x1b[0m\x1b[31mk", 48, {0, 0, 0.75f}, {0.2f, 0.4f, 0.6f}},
        // Escapes not obeyed are still not drawn.
        {"\x1b[31mr", 16 | 64, {0.2f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f}},
    };
    for (const row& r : rows) {
        auto got = colours_of(r.text, r.flags);
        ASSERT_FALSE(got.empty()) << r.text + 1;
        for (int c = 0; c < 3; c++) {
            EXPECT_NEAR(got.front()[c], r.first[c], 1e-5) << r.text + 1;
            EXPECT_NEAR(got.back()[c], r.last[c], 1e-5) << r.text + 1;
        }
    }
    EXPECT_EQ(colours_of("\x1b[31mr\x1b[0mk", 16).size(), 2u);
    // A sequence without "[" or cut off at the end draws nothing.
    EXPECT_EQ(colours_of("a\x1b" "cb", 16).size(), 2u);
    EXPECT_EQ(colours_of("ab\x1b[3", 16).size(), 2u);
}

TEST_F(Fonts, WidthsCountTabsLinesAndSkipEscapes) {
    float space = g_main_font.advance[(unsigned char)' '];
    float a = g_main_font.advance[(unsigned char)'A'];
    EXPECT_FLOAT_EQ(text_width("\t"), 8 * space);
    EXPECT_FLOAT_EQ(text_width("A\tA"), 8 * space + a);
    EXPECT_FLOAT_EQ(text_width("AAAA\nA"), a);
    EXPECT_FLOAT_EQ(text_width("\x1b[31mA\x1b[0m A"), 2 * a + space);
    EXPECT_FLOAT_EQ(text_width(""), 0);
    // Laid out glyphs: a tab at 0 goes to 8 spaces, LF one line down.
    std::vector<text_glyph> glyphs;
    text_walk(
        "\tA\nB", 16, [](void* u, const text_glyph* g) { ((std::vector<text_glyph>*)u)->push_back(*g); }, &glyphs);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_FLOAT_EQ(glyphs[0].x, 8 * space);
    EXPECT_FLOAT_EQ(glyphs[1].x, 0);
    EXPECT_FLOAT_EQ(glyphs[1].y, -1);
}

// Share of plate pixels near a colour, inside a box.
double share_near(const mip_chain& c, int x0, int y0, int x1, int y1, std::array<int, 3> rgb, int tolerance) {
    int n = 0, hit = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const uint8_t* p = c.pixels + ((size_t)y * c.width + x) * 4;
            n++;
            hit += abs(p[0] - rgb[0]) <= tolerance && abs(p[1] - rgb[1]) <= tolerance && abs(p[2] - rgb[2]) <= tolerance;
        }
    return n ? double(hit) / n : 0;
}

TEST_F(Fonts, PlatesShowTheirDigitsInThePlateColours) {
    const uint8_t fg[3] = {200, 20, 20}, bg[3] = {250, 240, 20};
    mip_chain plate;
    ASSERT_TRUE(plate_paint("18", 128, 128, fg, bg, &plate));
    // Digits in the middle band: foreground ink among the background.
    double ink = share_near(plate, 30, 40, 98, 88, {200, 20, 20}, 40);
    double ground = share_near(plate, 30, 40, 98, 88, {250, 240, 20}, 10);
    EXPECT_GT(ink, 0.15);
    EXPECT_GT(ground, 0.2);
    // Above the digits only the empty plate, tinted to the background.
    EXPECT_GT(share_near(plate, 4, 4, 124, 28, {250, 240, 20}, 1), 0.99);
    // Transparent edges on every level, down to 2 x 2.
    for (int level = 0; level < mip_level_count(128, 128); level++) {
        int w, h;
        mip_level_size(128, 128, level, &w, &h);
        const uint8_t* p = plate.pixels + mip_level_offset(128, 128, 4, level);
        EXPECT_EQ(p[3], 0) << level;
        EXPECT_EQ(p[((size_t)(h - 1) * w + w - 1) * 4 + 3], 0) << level;
    }
    // Escapes in the number paint nothing.
    mip_chain escaped;
    ASSERT_TRUE(plate_paint("\x1b[31m1\x1b[0m8", 128, 128, fg, bg, &escaped));
    EXPECT_EQ(memcmp(escaped.pixels, plate.pixels, 128 * 128 * 4), 0);
    mip_chain_free(&escaped);
    mip_chain_free(&plate);

    // Five digits are too wide for the regular font: the condensed one
    // fits them on the plate, so both outer columns of the band stay clear
    // while ink reaches near them.
    const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    ASSERT_TRUE(plate_paint("88888", 128, 128, black, white, &plate));
    EXPECT_GT(share_near(plate, 1, 40, 4, 88, {255, 255, 255}, 0), 0.99);
    EXPECT_GT(share_near(plate, 8, 40, 20, 88, {0, 0, 0}, 60), 0.1);
    mip_chain_free(&plate);
    // Colours from the bike texture's tags, clamped; defaults otherwise.
    uint8_t f[3], b[3];
    plate_colours("[numberforeground:1,0.5,2] [numberbackground:0,0,-1]", f, b);
    EXPECT_EQ(f[0], 255);
    EXPECT_EQ(f[1], 127);
    EXPECT_EQ(f[2], 255);
    EXPECT_EQ(b[2], 0);
    plate_colours("[numberforeground:x]", f, b);
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(b[0], 255);
}

TEST_F(Fonts, AMissingFontPictureIsReportedAndLeavesTheFontEmpty) {
    int mark = g_messages.next;
    font f = {};
    EXPECT_FALSE(font_load(&f, "@nofont.png", "0123456789", false));
    EXPECT_TRUE(shown(messages_since(mark), "Can't open font '@nofont.png'"));
    EXPECT_FALSE(f.loaded);
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)'5'], 2.0f / 3.0f);
    // Plates without digit fonts are blank: only the background tint.
    font_free(&g_numbers_font);
    font_free(&g_numbers_condensed_font);
    const uint8_t fg[3] = {0, 0, 0}, bg[3] = {10, 200, 30};
    mip_chain plate;
    ASSERT_TRUE(plate_paint("12", 64, 64, fg, bg, &plate));
    EXPECT_GT(share_near(plate, 1, 1, 63, 63, {10, 200, 30}, 0), 0.99);
    mip_chain_free(&plate);
}

// ---------------------------------------------------------------------------
// Drawn text

struct GlText : ::testing::Test {
    std::string home;
    window* w = nullptr;
    static constexpr int width = 320, height = 64;
    void SetUp() override {
        ASSERT_TRUE(use_generated_data("gltext", &home));
        texture_reset_for_tests();
        w = offscreen_window_open("Dirtwake text test", width, height, 16);
        if (!w) {
            GTEST_SKIP() << "no offscreen GL context on this machine";
        }
        ASSERT_TRUE(texture_start_gl());
        fonts_load();
        ASSERT_NE(g_main_font.texture, 0u);
        // One text unit is 32 pixels: two lines of text fill the view.
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width / 32.0, 0, height / 32.0, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        if (w) {
            fonts_free();
            texture_stop();
            gl_stop();
            offscreen_window_close(w);
        }
        release_generated_data();
    }
    std::vector<uint8_t> frame() {
        std::vector<uint8_t> p((size_t)width * height * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
};

TEST_F(GlText, ALineOfTextCoversItsGlyphsInItsColour) {
    glTranslatef(0.25f, 0.5f, 0);
    text_draw(1, 0.5f, 0, 1, "HIT \x1b[32mgo", text_default_colour);
    std::vector<uint8_t> p = frame();
    png_write_rgb_bottom_up((home + "/text.png").c_str(), p.data(), width, height);
    auto px = [&](int x, int y) { return &p[((size_t)y * width + x) * 3]; };
    // Pixels in the text's colour, only inside the glyph cells.
    float h_adv = g_main_font.advance['H'] * 32, i_adv = g_main_font.advance['I'] * 32;
    int orange_in_h = 0, green = 0, outside = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t* c = px(x, y);
            bool lit = c[0] + c[1] + c[2] > 60;
            bool in_line = y >= 16 && y < 48;
            if (lit && !in_line) outside++;
            if (c[0] > 200 && c[1] > 100 && c[1] < 160 && c[2] < 40 && x >= 8 && x < 8 + h_adv) orange_in_h++;
            if (c[1] > 120 && c[0] < 40 && c[2] < 40) green++;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(orange_in_h, 60);
    EXPECT_GT(green, 60);
    // The "I" of the font is narrow: the middle of its cell is inked, the
    // columns right of "T" and before "g" are the gap of the space.
    int mid_i = int(8 + h_adv + i_adv / 2);
    int inked = 0;
    for (int y = 16; y < 48; y++) inked += px(mid_i, y)[0] > 200;
    EXPECT_GT(inked, 10);
    // Nothing drawn for blank strings, and an empty font draws nothing.
    glClear(GL_COLOR_BUFFER_BIT);
    text_draw(1, 1, 1, 1, " \t\n", text_default_colour);
    font_free(&g_main_font);
    text_white("HIT");
    p = frame();
    int any = 0;
    for (uint8_t v : p) any += v > 0;
    EXPECT_EQ(any, 0);
}

TEST_F(GlText, AShadowFallsBelowRightOfTheText) {
    glTranslatef(0.5f, 0.5f, 0);
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    text_shadowed(1, 1, 1, 1, "|");
    std::vector<uint8_t> p = frame();
    // Darker than the grey background just right of the white bar.
    int white_right = -1;
    for (int x = 0; x < width; x++)
        if (p[((size_t)32 * width + x) * 3] > 240) white_right = x;
    ASSERT_GE(white_right, 0);
    int darkest = 255;
    for (int y = 26; y <= 30; y++)
        for (int x = white_right + 1; x <= white_right + 3; x++) darkest = std::min<int>(darkest, p[((size_t)y * width + x) * 3]);
    EXPECT_LT(darkest, 110);
}

}  // namespace

namespace {

// Frames on a perspective view: what text_frame and menu_frame put where, and
// the pointer mapping back from pixels.
TEST_F(GlText, FramesPlaceLinesAndMapThePointerBack) {
    const float tx = 1.0f, ty = 0.2f;  // the view at distance 1: 320 x 64 pixels
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-tx * 0.5, tx * 0.5, -ty * 0.5, ty * 0.5, 0.5, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Two lines over the height: the first line's box is the top half, from
    // the left edge, one line high and one unit wide (32 pixels).
    text_frame(2, tx, ty);
    filled_rectangle(1, 0, 0, 1, 0, 0, 1, 1);
    text_frame_pop();
    std::vector<uint8_t> p = frame();
    auto red = [&](int x, int y) { return p[((size_t)y * width + x) * 3] > 200; };
    EXPECT_TRUE(red(2, height - 2));
    EXPECT_TRUE(red(29, height / 2 + 2));
    EXPECT_FALSE(red(36, height - 2));
    EXPECT_FALSE(red(2, height / 2 - 3));

    // The menu frame: a 4:3 area centred in this wide view, 4 lines high.
    glClear(GL_COLOR_BUFFER_BIT);
    menu_mapping m = menu_frame(4, 0.5f, -1, tx, ty, width, height);
    filled_rectangle(0, 1, 0, 1, 0, 0, 2, 1);
    text_frame_pop();
    p = frame();
    // Every green pixel maps back into the rectangle's units, and the
    // rectangle's middle is green.
    int green = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            if (p[((size_t)y * width + x) * 3 + 1] < 200) continue;
            green++;
            float ux = m.offset_x + (x + 0.5f) * m.scale_x, uy = m.offset_y + (height - 1 - y + 0.5f) * m.scale_y;
            EXPECT_GT(ux, -0.1f);
            EXPECT_LT(ux, 2.1f);
            EXPECT_GT(uy, -0.1f);
            EXPECT_LT(uy, 1.1f);
        }
    EXPECT_GT(green, 100);
}

}  // namespace
