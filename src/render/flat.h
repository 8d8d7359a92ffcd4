// Flat drawing over the scene: pictures on rectangles, coloured triangles and
// line strips, all blended with source alpha at z = 0 of the current
// transform. The HUD and the menus draw with these and with the rectangles
// of render/text.h.
#pragma once

#include <cstdint>

// A picture (0: the quad alone, untextured) on the rectangle x0..x1, y0..y1
// (y up), the picture's top row at y1. u0..u1 and v0..v1 pick the part of
// the picture, v from its top row down. The colour modulates the picture.
void flat_picture(uint32_t texture, const float rgba[4], float x0, float y0, float x1, float y1, float u0 = 0,
                  float v0 = 0, float u1 = 1, float v1 = 1);

// Untextured triangles: count triangles of three (x, y) points each, one
// colour per point.
void flat_triangles(const float (*points)[2], const float (*colours)[4], int count);

// A connected line through count (x, y) points, one colour per point (null:
// the one colour given).
void flat_line_strip(const float (*points)[2], const float (*colours)[4], const float rgba[4], int count);

// The flat screen frame over a whole window: the origin at its centre, x
// right, y up, y from -1 to 1 and x from -W to W with W = width / height;
// no depth test, lighting, fog or culling. Returns W. flat_screen_push
// keeps the caller's matrices, viewport and enables first, flat_screen_pop
// puts them back.
float flat_screen_set(int width, int height);
void flat_screen_push();
void flat_screen_pop();
