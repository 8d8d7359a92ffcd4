// The HUD's pictures. The tachometer's dial reads 0 to 16 thousand rpm
// clockwise from 135 degrees left of straight up to 135 right (the needle's
// range), with a red band from 13 thousand; its middle third stays plain for
// the gear cell drawn over it. The gear cells hold the digits 1 to 6 in a 3 x 3
// grid, row by row. The pit board shows its writing surface between 3/16
// and 7/8 of its height, where the game writes the number and the lines.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "files/image.h"
#include "gen/gen.h"
#include "gen/paint.h"

namespace {

constexpr float two_pi = 6.2831853f;

// A point at radius r and an angle clockwise from straight up, picture rows down.
void polar(float cx, float cy, float r, float a, float out[2]) {
    out[0] = cx + r * std::sin(a);
    out[1] = cy - r * std::cos(a);
}

// A band between two radii from angle a0 to a1 (clockwise from up).
void band(image* img, float cx, float cy, float r0, float r1, float a0, float a1, gen_colour c, float opacity = 1) {
    const int steps = 96;
    float pts[2 * steps + 2][2];
    for (int k = 0; k <= steps; k++) {
        float a = a0 + (a1 - a0) * k / steps;
        polar(cx, cy, r1, a, pts[k]);
        polar(cx, cy, r0, a, pts[2 * steps + 1 - k]);
    }
    gen_polygon(img, pts, 2 * steps + 2, c, opacity);
}

void disc(image* img, float cx, float cy, float r, gen_colour c) { band(img, cx, cy, 0, r, 0, two_pi, c); }

// A rectangle with corners rounded by radius q.
void rounded(image* img, float x0, float y0, float x1, float y1, float q, gen_colour c, float opacity = 1) {
    float pts[4 * 9][2];
    const float corners[4][2] = {{x1 - q, y0 + q}, {x1 - q, y1 - q}, {x0 + q, y1 - q}, {x0 + q, y0 + q}};
    int n = 0;
    for (int k = 0; k < 4; k++)
        for (int j = 0; j < 9; j++) {
            float a = (k * 0.25f + j / 32.0f) * two_pi;  // clockwise from up, picture rows down
            polar(corners[k][0], corners[k][1], q, a, pts[n++]);
        }
    gen_polygon(img, pts, n, c, opacity);
}

void clear(image* img) {
    for (int k = 0; k < img->width * img->height; k++) {
        uint8_t* p = img->pixels + (size_t)k * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
    }
}

void centred_text(image* img, const char* text, float cx, float cy, int pixel, gen_colour ink) {
    int w = gen_text_width(text, pixel), h = 7 * pixel;
    gen_paint_text(img, text, (int)std::lround(cx - w / 2.0f), (int)std::lround(cy - h / 2.0f), pixel, ink);
}

bool write_tach(const char* outdir, char* error, int error_size) {
    const int side = 512;
    image img = {};
    if (!image_alloc(&img, side, side, 4, 1)) return false;
    clear(&img);
    const float c = side / 2.0f, R = side / 2.0f - 2;
    const gen_colour rim = {34, 36, 40}, face = {238, 236, 226}, ink = {20, 20, 24}, red = {205, 30, 24};
    disc(&img, c, c, R, rim);
    band(&img, c, c, R - 14, R - 10, 0, two_pi, {150, 152, 158});
    disc(&img, c, c, R - 16, face);
    // The range: -135 degrees at 0 rpm to +135 at 16000.
    auto angle = [](float rpm) { return (rpm * 0.000046875f - 0.375f) * two_pi; };
    band(&img, c, c, R - 60, R - 22, angle(13000), angle(16000), red);
    band(&img, c, c, R - 60, R - 22, angle(11000), angle(13000), {236, 170, 40}, 0.8f);
    for (int rpm = 0; rpm <= 16000; rpm += 500) {
        bool major = rpm % 1000 == 0;
        float a = angle((float)rpm), p0[2], p1[2];
        polar(c, c, R - 22, a, p0);
        polar(c, c, major ? R - 62 : R - 44, a, p1);
        gen_line(&img, p0[0], p0[1], p1[0], p1[1], major ? 7 : 3, ink);
        if (major && rpm % 2000 == 0) {
            char label[8];
            snprintf(label, sizeof label, "%d", rpm / 1000);
            float at[2];
            polar(c, c, R - 100, a, at);
            centred_text(&img, label, at[0], at[1], 5, rpm >= 13000 ? red : ink);
        }
    }
    centred_text(&img, "x1000 rpm", c, c + R * 0.62f, 3, {90, 90, 96});
    // The hub behind the gear cell.
    rounded(&img, c - R * 0.36f, c - R * 0.36f, c + R * 0.36f, c + R * 0.36f, 18, rim);
    bool ok = gen_save_image(outdir, "tach.png", &img, error, error_size);
    image_free(&img);
    return ok;
}

bool write_shifter(const char* outdir, char* error, int error_size) {
    const int side = 256;
    const float cell = side / 3.0f;
    image img = {};
    if (!image_alloc(&img, side, side, 4, 1)) return false;
    clear(&img);
    const char* const labels[9] = {"1", "2", "3", "4", "5", "6", "-", "-", "-"};
    for (int k = 0; k < 9; k++) {
        float x0 = k % 3 * cell, y0 = k / 3 * cell;
        rounded(&img, x0 + 3, y0 + 3, x0 + cell - 3, y0 + cell - 3, 11, {150, 152, 158});
        rounded(&img, x0 + 6, y0 + 6, x0 + cell - 6, y0 + cell - 6, 8, {26, 28, 32});
        centred_text(&img, labels[k], x0 + cell / 2, y0 + cell / 2, 7, {255, 196, 40});
    }
    bool ok = gen_save_image(outdir, "shifter.png", &img, error, error_size);
    image_free(&img);
    return ok;
}

bool write_pit_board(const char* outdir, char* error, int error_size) {
    const int side = 512;
    image img = {};
    if (!image_alloc(&img, side, side, 4, 1)) return false;
    clear(&img);
    // What the game shows: rows 96 .. 448.
    const float top = 100, bottom = 444;
    rounded(&img, 4, top, side - 4, bottom, 22, {28, 30, 34});
    rounded(&img, 16, top + 12, side - 16, bottom - 12, 14, {246, 245, 238});
    // A chequered strip on the left, clear of the writing from x = 0.37.
    const float strip0 = 28, strip1 = 160, sq = 22;
    for (int j = 0; top + 26 + (j + 1) * sq <= bottom - 26; j++)
        for (int i = 0; strip0 + (i + 1) * sq <= strip1; i++)
            if ((i + j) % 2 == 0)
                gen_fill(&img, (int)(strip0 + i * sq), (int)(top + 26 + j * sq), (int)(strip0 + (i + 1) * sq),
                         (int)(top + 26 + (j + 1) * sq), {24, 24, 28});
    gen_line(&img, 176, top + 24, 176, bottom - 24, 3, {200, 200, 194});
    bool ok = gen_save_image(outdir, "pitboard.png", &img, error, error_size);
    image_free(&img);
    return ok;
}

}  // namespace

bool gen_write_hud(const char* outdir, char* error, int error_size) {
    return write_tach(outdir, error, error_size) && write_shifter(outdir, error, error_size) &&
           write_pit_board(outdir, error, error_size);
}
