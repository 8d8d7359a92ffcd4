// Painting the model textures: filled rectangles, gradients, anti-aliased
// polygons and discs, and a little grain, on 8-bit RGB or RGBA images.
// Coordinates are pixels, x to the right and y down (rows top to bottom).
#pragma once

#include <cstdint>

#include "files/image.h"

struct gen_colour {
    uint8_t r, g, b;
};

// Multiplies each channel by f (clamped).
gen_colour gen_shade(gen_colour c, float f);
// a + (b - a) * t
gen_colour gen_mix(gen_colour a, gen_colour b, float t);

// Covers [x0, x1) x [y0, y1) with the colour (alpha 255 on RGBA images).
void gen_fill(image* img, int x0, int y0, int x1, int y1, gen_colour c);
// A gradient from `from` to `to` down the rows (vertical) or across the columns.
void gen_gradient(image* img, int x0, int y0, int x1, int y1, gen_colour from, gen_colour to, bool vertical);
// A polygon (any winding, simple or not: even-odd rule), blended over the
// picture by its coverage of 4 x 4 samples per pixel; opacity 0..1.
void gen_polygon(image* img, const float (*points)[2], int count, gen_colour c, float opacity = 1);
void gen_disc(image* img, float cx, float cy, float radius, gen_colour c, float opacity = 1);
// A straight band of the given width between two points.
void gen_line(image* img, float x0, float y0, float x1, float y1, float width, gen_colour c, float opacity = 1);
// Brightness grain of +-amount (in 0..255 steps) over a box, from a seed.
void gen_grain(image* img, int x0, int y0, int x1, int y1, float amount, uint32_t seed);
// Sets alpha (RGBA images) over a box.
void gen_alpha(image* img, int x0, int y0, int x1, int y1, uint8_t alpha);
