// Texture painting helpers.
#include "gen/paint.h"

#include <cmath>

#include "base/maths.h"

namespace {

// Moves each colour channel of one pixel from its current value towards c by the fraction a. For
// example, a stored 100 with c = 200 and a = 0.25 gives 100 + 100 * 0.25 = 125. With a = 1 the
// colour is replaced. Points outside the image and a <= 0 are skipped, so callers can pass
// unclipped coordinates and zero coverage. On 4-channel images alpha moves towards 255 by the same
// fraction, so painting never makes a pixel more transparent.
void blend(image* img, int x, int y, gen_colour c, float a) {
    if (x < 0 || y < 0 || x >= img->width || y >= img->height || a <= 0) return;
    // Rows are width * channels bytes apart. The size_t cast comes before the multiply, so the
    // offset is computed in size_t rather than int.
    uint8_t* p = img->pixels + ((size_t)y * img->width + x) * img->channels;
    p[0] = byte_clamp(p[0] + (c.r - p[0]) * a);
    p[1] = byte_clamp(p[1] + (c.g - p[1]) * a);
    p[2] = byte_clamp(p[2] + (c.b - p[2]) * a);
    if (img->channels == 4) p[3] = byte_clamp(p[3] + (255 - p[3]) * a);
}

}  // namespace

gen_colour gen_shade(gen_colour c, float f) { return {byte_clamp(c.r * f), byte_clamp(c.g * f), byte_clamp(c.b * f)}; }

// t = 0 gives a and t = 1 gives b; values of t outside 0..1 extrapolate before byte_clamp.
gen_colour gen_mix(gen_colour a, gen_colour b, float t) {
    return {byte_clamp(a.r + (b.r - a.r) * t), byte_clamp(a.g + (b.g - a.g) * t), byte_clamp(a.b + (b.b - a.b) * t)};
}

void gen_fill(image* img, int x0, int y0, int x1, int y1, gen_colour c) {
    // The start is clipped to 0 and the loop stops at whichever comes first, the box's end or the
    // image edge. An empty or inverted box paints nothing.
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < img->height; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < img->width; x++) blend(img, x, y, c, 1);
}

void gen_gradient(image* img, int x0, int y0, int x1, int y1, gen_colour from, gen_colour to, bool vertical) {
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < img->height; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < img->width; x++) {
            // t is measured from the unclipped y0 or x0 and reaches exactly 1 on the last row or
            // column, so both end colours appear. With y0 = 0 and y1 = 5 the rows get 0, 0.25,
            // 0.5, 0.75, 1. A box one pixel thick uses t = 0 to avoid dividing by zero.
            float t = vertical ? (y1 - y0 > 1 ? float(y - y0) / (y1 - y0 - 1) : 0)
                               : (x1 - x0 > 1 ? float(x - x0) / (x1 - x0 - 1) : 0);
            blend(img, x, y, gen_mix(from, to, t), 1);
        }
}

void gen_polygon(image* img, const float (*pts)[2], int count, gen_colour c, float opacity) {
    // Fewer than three points enclose no area.
    if (count < 3) return;
    float minx = pts[0][0], maxx = minx, miny = pts[0][1], maxy = miny;
    for (int k = 1; k < count; k++) {
        minx = std::fmin(minx, pts[k][0]);
        maxx = std::fmax(maxx, pts[k][0]);
        miny = std::fmin(miny, pts[k][1]);
        maxy = std::fmax(maxy, pts[k][1]);
    }
    // floor and ceil take in every pixel the outline touches even partly; the box is then clipped
    // to the image.
    int x0 = int(std::floor(minx)), x1 = int(std::ceil(maxx)), y0 = int(std::floor(miny)), y1 = int(std::ceil(maxy));
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > img->width) x1 = img->width;
    if (y1 > img->height) y1 = img->height;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            int hits = 0;
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++) {
                    // The samples sit at 0.125, 0.375, 0.625 and 0.875 across the pixel on each
                    // axis.
                    float px = x + (sx + 0.5f) / 4, py = y + (sy + 0.5f) / 4;
                    bool in = false;
                    // Even-odd test with a ray towards +x. An edge counts only if exactly one end
                    // is above py, which also guarantees its two y values differ, so the division
                    // is never by zero.
                    for (int i = 0, j = count - 1; i < count; j = i++) {
                        if ((pts[i][1] > py) != (pts[j][1] > py) &&
                            px < (pts[j][0] - pts[i][0]) * (py - pts[i][1]) / (pts[j][1] - pts[i][1]) + pts[i][0])
                            in = !in;
                    }
                    hits += in;
                }
            // hits / 16 is the covered fraction. For example, 8 hits at opacity 0.5 blend at 0.25,
            // and 0 hits leave the pixel alone.
            blend(img, x, y, c, opacity * hits / 16.0f);
        }
}

void gen_disc(image* img, float cx, float cy, float radius, gen_colour c, float opacity) {
    // 32 points spaced evenly round the centre stand in for the circle.
    float pts[32][2];
    for (int k = 0; k < 32; k++) {
        float a = k * 6.2831853f / 32;
        pts[k][0] = cx + radius * std::cos(a);
        pts[k][1] = cy + radius * std::sin(a);
    }
    gen_polygon(img, pts, 32, c, opacity);
}

void gen_line(image* img, float x0, float y0, float x1, float y1, float width, gen_colour c, float opacity) {
    float dx = x1 - x0, dy = y1 - y0, l = std::sqrt(dx * dx + dy * dy);
    // A zero-length line has no direction to widen, so nothing is drawn.
    if (l <= 0) return;
    // Perpendicular to the line, half the width long. From (0,0) to (10,0) with width 4: nx = 0
    // and ny = 2, so the band spans y -2..2.
    float nx = -dy / l * width / 2, ny = dx / l * width / 2;
    // The corners go round the band in order, so the outline does not cross itself.
    const float pts[4][2] = {{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}};
    gen_polygon(img, pts, 4, c, opacity);
}

void gen_grain(image* img, int x0, int y0, int x1, int y1, float amount, uint32_t seed) {
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < img->height; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < img->width; x++) {
            // The hash depends only on x, y and seed, so the same seed gives the same grain
            // whatever order the painting is done in.
            uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
            h = (h ^ (h >> 13)) * 1274126177u;
            h ^= h >> 16;
            // The low 16 bits map to about -1..+1, with 0 giving -1 and 65535 giving +1, then
            // scale by amount. amount = 8 gives offsets of -8..+8.
            float d = (float(h & 0xffff) / 32767.5f - 1) * amount;
            uint8_t* p = img->pixels + ((size_t)y * img->width + x) * img->channels;
            // Only the three colour channels change; alpha is left as it was.
            for (int k = 0; k < 3; k++) p[k] = byte_clamp(p[k] + d);
        }
}

void gen_alpha(image* img, int x0, int y0, int x1, int y1, uint8_t alpha) {
    // RGB images have no alpha byte to set.
    if (img->channels != 4) return;
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < img->height; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < img->width; x++)
            img->pixels[((size_t)y * img->width + x) * 4 + 3] = alpha;
}
