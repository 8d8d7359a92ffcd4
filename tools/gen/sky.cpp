// The sky box and the lens-flare pictures. The sky is painted per face from
// the direction each pixel looks in: a gradient from a pale, hazy horizon to
// a deeper blue overhead, a glow around the sun, and soft clouds from noise
// on a plane high above the ground, thinning towards the horizon. Below the
// horizon the haze darkens towards the ground colour (the terrain hides it).
#include <cmath>
#include <cstdio>

#include "base/maths.h"
#include "files/data.h"
#include "files/image.h"
#include "gen/gen.h"
#include "render/scene.h"

namespace {

constexpr int sky_side = 128, flare_side = 64;  // the sky box insets its faces by 1/128

uint32_t hash3(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float value_noise(float u, float v, uint32_t seed) {
    float fu = std::floor(u), fv = std::floor(v);
    int i = int(fu), j = int(fv);
    float a = u - fu, b = v - fv;
    a = a * a * (3 - 2 * a);
    b = b * b * (3 - 2 * b);
    auto corner = [&](int di, int dj) { return float(hash3(i + di, j + dj, seed) & 0xffff) / 65535.0f; };
    float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * a;
    float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * a;
    return top + (bottom - top) * b;
}

float clouds(float u, float v) {
    float sum = 0, weight = 0.5f, scale = 1;
    for (int octave = 0; octave < 5; octave++) {
        sum += weight * value_noise(u * scale, v * scale, 77 + octave);
        weight *= 0.5f;
        scale *= 2.03f;
    }
    return sum / 0.97f;
}

float mixf(float a, float b, float t) { return a + (b - a) * t; }
float smooth(float e0, float e1, float x) {
    float t = (x - e0) / (e1 - e0);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

// The sky's colour looking along a unit direction d, sun the unit vector
// towards the sun.
void sky_colour(const float d[3], const float sun[3], float rgb[3]) {
    const float zenith[3] = {0.22f, 0.42f, 0.78f}, horizon[3] = {0.70f, 0.80f, 0.90f}, ground[3] = {0.42f, 0.44f, 0.40f};
    float y = d[1];
    if (y >= 0) {
        float t = std::pow(y, 0.45f);
        for (int c = 0; c < 3; c++) rgb[c] = mixf(horizon[c], zenith[c], t);
    } else {
        float t = smooth(0, 0.25f, -y);
        for (int c = 0; c < 3; c++) rgb[c] = mixf(horizon[c], ground[c], t);
    }
    // The sun: a bright disc in a wide warm glow.
    float cosine = d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
    float angle = std::acos(cosine < -1 ? -1 : cosine > 1 ? 1 : cosine);
    float glow = 0.55f * std::exp(-angle * 3.5f) + 0.35f * std::exp(-angle * 18);
    float disc = angle < 0.045f ? 1 : std::exp(-(angle - 0.045f) * 90);
    const float warm[3] = {1.0f, 0.92f, 0.75f};
    for (int c = 0; c < 3; c++) rgb[c] += warm[c] * glow;
    // Clouds on a plane above: the direction meets it at (d.x, d.z) / d.y.
    if (y > 0.02f) {
        float u = d[0] / y * 1.6f, v = d[2] / y * 1.6f;
        float n = clouds(u + 11.3f, v - 4.7f);
        float cover = smooth(0.48f, 0.78f, n) * smooth(0.02f, 0.25f, y);
        float lit = 0.88f + 0.12f * smooth(0.5f, 0.9f, clouds(u * 1.7f + 3, v * 1.7f - 9));
        float shade[3] = {lit, lit, lit * 1.02f};
        for (int c = 0; c < 3; c++) rgb[c] = mixf(rgb[c], shade[c] + warm[c] * glow * 0.5f, cover * 0.85f);
    }
    for (int c = 0; c < 3; c++) rgb[c] += (1 - rgb[c]) * disc;
}


// The environment picture: the whole sphere of directions in the layout the
// reflections read it (the direction's horizontal angle around the centre,
// its angle from straight up as the distance from the centre).
void paint_environment(image* img, const float sun[3]) {
    int side = img->width;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            float tx = (x + 0.5f) / side - 0.5f, ty = (y + 0.5f) / side - 0.5f;
            float r = std::sqrt(tx * tx + ty * ty);
            float polar = r * 2 * 3.14159265f;  // acos(d.y)
            if (polar > 3.14159265f) polar = 3.14159265f;
            float h = r > 1e-6f ? 1 / r : 0;
            float s = std::sin(polar);
            float d[3] = {tx * h * s, std::cos(polar), ty * h * s};
            float rgb[3];
            sky_colour(d, sun, rgb);
            for (int c = 0; c < 3; c++) img->pixels[(y * side + x) * 3 + c] = byte_clamp(rgb[c] * 255);
        }
}

// A flare picture: white, its alpha a function of the distance from the
// centre (0 at the centre, 1 at the edge).
template <class F>
void paint_flare(image* img, F alpha) {
    for (int y = 0; y < flare_side; y++)
        for (int x = 0; x < flare_side; x++) {
            float dx = (x + 0.5f) / flare_side * 2 - 1, dy = (y + 0.5f) / flare_side * 2 - 1;
            float r = std::sqrt(dx * dx + dy * dy);
            float a = r >= 1 ? 0 : alpha(r, std::atan2(dy, dx));
            uint8_t* p = img->pixels + (y * flare_side + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = byte_clamp(a * 255);
        }
}

}  // namespace

bool gen_write_sky(const char* outdir, const float sun_vector[3], char* error, int error_size) {
    float length = std::sqrt(sun_vector[0] * sun_vector[0] + sun_vector[1] * sun_vector[1] + sun_vector[2] * sun_vector[2]);
    float sun[3] = {0, 1, 0};
    if (length > 1e-6f)
        for (int c = 0; c < 3; c++) sun[c] = sun_vector[c] / length;
    static const char* const faces[sky_face_count] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
    image img = {};
    if (!image_alloc(&img, sky_side, sky_side, 3, 1)) return false;
    bool ok = true;
    for (int face = 0; face < sky_face_count && ok; face++) {
        // Pixel (x, y) lies at s = x / side along the last edge and t = y /
        // side down the first, as the sky box maps its faces.
        const float(*c)[3] = sky_face_corners[face];
        for (int y = 0; y < sky_side; y++)
            for (int x = 0; x < sky_side; x++) {
                float s = (x + 0.5f) / sky_side, t = (y + 0.5f) / sky_side;
                float d[3], n = 0;
                for (int k = 0; k < 3; k++) {
                    d[k] = c[0][k] + s * (c[3][k] - c[0][k]) + t * (c[1][k] - c[0][k]);
                    n += d[k] * d[k];
                }
                n = 1 / std::sqrt(n);
                for (int k = 0; k < 3; k++) d[k] *= n;
                float rgb[3];
                sky_colour(d, sun, rgb);
                for (int k = 0; k < 3; k++) img.pixels[(y * sky_side + x) * 3 + k] = byte_clamp(rgb[k] * 255);
            }
        ok = gen_save_image(outdir, faces[face], &img, error, error_size);
    }
    if (ok) {
        paint_environment(&img, sun);
        ok = gen_save_image(outdir, "sky-env.ppm", &img, error, error_size);
    }
    image_free(&img);
    if (!ok) return false;

    if (!image_alloc(&img, flare_side, flare_side, 4, 1)) return false;
    paint_flare(&img, [](float r, float) { return std::pow(1 - r, 2.2f); });
    ok = gen_save_image(outdir, "flare-glow.png", &img, error, error_size);
    paint_flare(&img, [](float r, float) { return 0.8f * std::exp(-std::pow((r - 0.82f) / 0.07f, 2)); });
    ok = ok && gen_save_image(outdir, "flare-ring.png", &img, error, error_size);
    paint_flare(&img, [](float r, float a) {
        // A soft hexagon, the shape of a six-bladed aperture.
        float sector = std::fmod(a + 3.14159265f * 7, 3.14159265f / 3) - 3.14159265f / 6;
        float edge = r * std::cos(sector) / std::cos(3.14159265f / 6);
        return 0.5f * smooth(0.95f, 0.8f, edge);
    });
    ok = ok && gen_save_image(outdir, "flare-hex.png", &img, error, error_size);
    image_free(&img);
    return ok;
}
