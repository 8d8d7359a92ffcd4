// The title picture "title.png" shown behind the loading messages: a dusk sky
// over rolling hills, a rider in the air off a dirt jump, and the game's
// name. It is 2:1 and the game stretches it over the whole view, so nothing
// that matters sits near the left and right edges; the top stays dark for
// the white loading text. The program's icon is the same scene cut down to
// a rounded square: the rider in the air over the dusk sun.
#include <cmath>
#include <cstdio>

#include "files/data.h"
#include "files/image.h"
#include "gen/gen.h"
#include "gen/paint.h"

namespace {

constexpr int width = 1024, height = 512;
constexpr float pi = 3.14159265f;

// A ring (a wheel) as a band between two radii.
void ring(image* img, float cx, float cy, float r0, float r1, gen_colour c) {
    const int steps = 48;
    float pts[2 * steps + 2][2];
    for (int k = 0; k <= steps; k++) {
        float a = 2 * pi * k / steps;
        pts[k][0] = cx + r1 * std::cos(a);
        pts[k][1] = cy + r1 * std::sin(a);
        pts[2 * steps + 1 - k][0] = cx + r0 * std::cos(a);
        pts[2 * steps + 1 - k][1] = cy + r0 * std::sin(a);
    }
    gen_polygon(img, pts, 2 * steps + 2, c);
}

// A ridge line across the picture: height above row `base` from a few waves.
void hills(image* img, float base, float amplitude, float phase, gen_colour c) {
    const int steps = 128;
    float pts[steps + 3][2];
    for (int k = 0; k <= steps; k++) {
        float x = (float)width * k / steps, u = x / width;
        pts[k][0] = x;
        pts[k][1] = base - amplitude * (0.55f * std::sin(u * 7.1f + phase) + 0.3f * std::sin(u * 15.3f + 2 * phase) +
                                        0.15f * std::sin(u * 31.0f + phase));
    }
    pts[steps + 1][0] = width;
    pts[steps + 1][1] = height;
    pts[steps + 2][0] = 0;
    pts[steps + 2][1] = height;
    gen_polygon(img, pts, steps + 3, c);
}

// The rider and bike in the air, nose up, as one dark shape: wheels, frame,
// tank and seat, fork, rider crouched over the bars.
void rider(image* img, float x, float y, float s, gen_colour c) {
    float tilt = -0.35f;  // radians, nose up
    auto at = [&](float u, float v, float out[2]) {
        out[0] = x + s * (u * std::cos(tilt) - v * std::sin(tilt));
        out[1] = y + s * (u * std::sin(tilt) + v * std::cos(tilt));
    };
    float rear[2], front[2];
    at(-1.45f, 0.55f, rear);
    at(1.45f, 0.55f, front);
    ring(img, rear[0], rear[1], 0.42f * s, 0.6f * s, c);
    ring(img, front[0], front[1], 0.42f * s, 0.6f * s, c);
    // Swingarm, frame, fork.
    float p[8][2];
    at(-1.45f, 0.55f, p[0]);
    at(-0.2f, 0.2f, p[1]);
    gen_line(img, p[0][0], p[0][1], p[1][0], p[1][1], 0.14f * s, c);
    at(1.45f, 0.55f, p[0]);
    at(0.95f, -0.55f, p[1]);
    gen_line(img, p[0][0], p[0][1], p[1][0], p[1][1], 0.13f * s, c);
    // Tank, seat and side panel in one outline.
    const float body[][2] = {{-1.5f, -0.42f}, {-0.9f, -0.5f}, {0.1f, -0.55f}, {0.7f, -0.75f},
                             {1.0f, -0.6f},   {0.6f, -0.25f}, {-0.1f, 0.3f},  {-0.7f, 0.05f}};
    for (int k = 0; k < 8; k++) at(body[k][0], body[k][1], p[k]);
    gen_polygon(img, p, 8, c);
    // Front fender and bars.
    at(1.05f, -0.45f, p[0]);
    at(1.85f, -0.2f, p[1]);
    gen_line(img, p[0][0], p[0][1], p[1][0], p[1][1], 0.1f * s, c);
    at(0.9f, -0.6f, p[0]);
    at(0.75f, -0.95f, p[1]);
    gen_line(img, p[0][0], p[0][1], p[1][0], p[1][1], 0.1f * s, c);
    // The rider: legs to the pegs, back along the bike, arms to the bars,
    // helmet forward.
    float hip[2], knee[2], foot[2], shoulder[2], elbow[2], hand[2], head[2];
    at(-0.55f, -0.85f, hip);
    at(0.15f, -0.75f, knee);
    at(-0.15f, 0.05f, foot);
    at(0.25f, -1.65f, shoulder);
    at(0.7f, -1.2f, elbow);
    at(0.78f, -0.95f, hand);
    at(0.55f, -2.0f, head);
    gen_line(img, hip[0], hip[1], knee[0], knee[1], 0.3f * s, c);
    gen_line(img, knee[0], knee[1], foot[0], foot[1], 0.24f * s, c);
    gen_line(img, hip[0], hip[1], shoulder[0], shoulder[1], 0.42f * s, c);
    gen_line(img, shoulder[0], shoulder[1], elbow[0], elbow[1], 0.2f * s, c);
    gen_line(img, elbow[0], elbow[1], hand[0], hand[1], 0.17f * s, c);
    gen_disc(img, head[0], head[1], 0.32f * s, c);
    at(0.85f, -2.05f, p[0]);
    at(1.1f, -1.95f, p[1]);
    gen_line(img, p[0][0], p[0][1], p[1][0], p[1][1], 0.12f * s, c);  // the helmet's peak
}

}  // namespace

bool gen_write_title(const char* outdir, char* error, int error_size) {
    image img = {};
    if (!image_alloc(&img, width, height, 3, 1)) return false;
    // Dusk: deep blue overhead warming to orange at the horizon.
    const int horizon = 360;
    gen_gradient(&img, 0, 0, width, 200, {14, 20, 48}, {60, 52, 98}, true);
    gen_gradient(&img, 0, 200, width, horizon, {60, 52, 98}, {236, 128, 56}, true);
    gen_fill(&img, 0, horizon, width, height, {236, 128, 56});
    // The sun sinking behind the far hills, with a glow.
    for (int k = 40; k >= 1; k--) gen_disc(&img, 700, 352, 30.0f + 3.5f * k, {255, 170, 80}, 0.018f);
    gen_disc(&img, 700, 352, 30, {255, 226, 150});
    // Far, middle and near hills.
    hills(&img, 372, 16, 0.6f, {92, 58, 62});
    hills(&img, 410, 22, 2.1f, {52, 40, 42});
    // The near ground with a dirt jump's take-off on the left.
    const float ground[][2] = {{0, 440},  {170, 440}, {300, 402}, {330, 400}, {345, 440},
                               {width, 444}, {width, height}, {0, height}};
    gen_polygon(&img, ground, 8, {26, 20, 22});
    rider(&img, 520, 250, 34, {18, 14, 16});
    // The name, with a soft shadow, centred in the upper third.
    const char* name = "DIRTWAKE";
    const int pixel = 12;
    int w = gen_text_width(name, pixel);
    int x = (width - w) / 2, y = 44;
    gen_paint_text(&img, name, x + 5, y + 6, pixel, {8, 8, 16});
    gen_paint_text(&img, name, x, y, pixel, {250, 214, 120});
    bool ok = gen_save_image(outdir, "title.png", &img, error, error_size);
    image_free(&img);
    return ok;
}

bool gen_write_icons(const char* outdir, char* error, int error_size) {
    static const int sizes[] = {16, 24, 32, 48, 64, 128, 256, 512};
    for (int size : sizes) {
        image img = {};
        if (!image_alloc(&img, size, size, 4, 1)) return false;
        float u = size / 64.0f;  // drawn on a 64-unit square
        gen_fill(&img, 0, 0, size, size, {0, 0, 0});
        gen_alpha(&img, 0, 0, size, size, 0);
        // The badge: a rounded square of dusk sky, dirt at the bottom.
        image badge = {};
        if (!image_alloc(&badge, size, size, 3, 1)) {
            image_free(&img);
            return false;
        }
        gen_gradient(&badge, 0, 0, size, (int)(40 * u), {40, 40, 86}, {236, 128, 56}, true);
        gen_fill(&badge, 0, (int)(40 * u), size, size, {236, 128, 56});
        gen_disc(&badge, 44 * u, 40 * u, 10 * u, {255, 226, 150});
        const float ground[][2] = {{0, 48 * u}, {22 * u, 48 * u}, {36 * u, 42 * u}, {40 * u, 42 * u},
                                   {42 * u, 50 * u}, {64 * u, 50 * u}, {64 * u, 64 * u}, {0, 64 * u}};
        gen_polygon(&badge, ground, 8, {52, 34, 30});
        rider(&badge, 30 * u, 27 * u, 7.2f * u, {18, 14, 16});
        // Copy the badge in through a rounded-square mask, coverage by 4 x 4
        // samples a pixel.
        const float r = 12 * u;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                int inside = 0;
                for (int sy = 0; sy < 4; sy++)
                    for (int sx = 0; sx < 4; sx++) {
                        float px = x + (sx + 0.5f) / 4, py = y + (sy + 0.5f) / 4;
                        float cx = std::fmin(std::fmax(px, r), size - r), cy = std::fmin(std::fmax(py, r), size - r);
                        float dx = px - cx, dy = py - cy;
                        if (dx * dx + dy * dy <= r * r) inside++;
                    }
                uint8_t* to = img.pixels + ((size_t)y * size + x) * 4;
                const uint8_t* from = badge.pixels + ((size_t)y * size + x) * 3;
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                to[3] = (uint8_t)(inside * 255 / 16);
            }
        image_free(&badge);
        char name[64], path[1024];
        snprintf(name, sizeof name, "icons/dirtwake-%d.png", size);
        if (gen_path(path, sizeof path, outdir, name)) data_make_folders(path);
        bool ok = gen_save_image(outdir, name, &img, error, error_size);
        image_free(&img);
        if (!ok) return false;
    }
    return true;
}
