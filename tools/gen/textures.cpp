// The ground textures of the surface tiles and the roost particle: small
// pictures of periodic noise, so that they repeat across the ground without
// seams. Also the plain white picture that a texture LINK stands for while
// its target loads, and an animated sequence: a chequered flag waving on its
// pole, four J7 frames in one ".seq" file.
#include <cmath>
#include <cstdio>

#include "base/maths.h"
#include "files/data.h"
#include "files/image.h"
#include "gen/gen.h"

namespace {

constexpr int ground_side = 128;
constexpr int roost_side = 32;

uint32_t hash2(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Value noise in -1..1 with `cells` lattice cells across the picture,
// repeating at its edges.
float tiled_noise(int x, int y, int cells, uint32_t seed) {
    float u = float(x) * cells / ground_side, v = float(y) * cells / ground_side;
    int i = int(u), j = int(v);
    float a = u - i, b = v - j;
    a = a * a * (3 - 2 * a);
    b = b * b * (3 - 2 * b);
    auto corner = [&](int di, int dj) {
        return float(hash2((i + di) % cells, (j + dj) % cells, seed) & 0xffff) / 32767.5f - 1;
    };
    float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * a;
    float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * a;
    return top + (bottom - top) * b;
}

struct ground_look {
    const char* file;
    uint8_t base[3];
    float coarse, fine;    // brightness variation of the broad and the fine noise
    float speckle;         // share of pixels that are pebbles or tufts
    int8_t speckle_shift;  // their brightness change
    uint32_t seed;
};

const ground_look looks[course_surface_count] = {
    {"grass.png", {74, 112, 48}, 18, 14, 0.06f, -30, 11},
    {"hardpack.png", {128, 98, 70}, 10, 8, 0.02f, 25, 12},
    {"loose.png", {142, 108, 76}, 16, 18, 0.08f, -28, 13},
    {"sand.png", {206, 184, 138}, 8, 10, 0.03f, -20, 14},
};


// The flag: a chequered cloth on a pole at the left, its free end rippling
// by a wave that travels along it; outside the cloth and the pole the
// picture is clear.
constexpr int flag_side = 64, flag_frames = 4;

void paint_flag(image* img, int frame) {
    const float pi = 3.14159265f;
    for (int y = 0; y < flag_side; y++)
        for (int x = 0; x < flag_side; x++) {
            uint8_t* p = img->pixels + (y * flag_side + x) * 4;
            p[0] = p[1] = p[2] = 90;
            p[3] = 0;
            if (x < 4) {  // the pole
                p[0] = p[1] = p[2] = 200;
                p[3] = 255;
                continue;
            }
            // The cloth hangs from the top of the pole; away from it each
            // column is shifted by the wave and shaded by its slope.
            float along = float(x - 4) / (flag_side - 4);
            float phase = 2 * pi * (along * 1.5f - float(frame) / flag_frames);
            float shift = 5 * along * std::sin(phase);
            float v = (float(y) - 4 - shift) / 34;
            if (v < 0 || v >= 1) continue;
            bool dark = (int(along * 6) + int(v * 4)) % 2;
            float shade = 0.85f + 0.15f * std::cos(phase);
            p[0] = p[1] = p[2] = byte_clamp((dark ? 30 : 245) * shade);
            p[3] = 255;
        }
}

// An animated sequence file: "ANIM1", length, image count, ticks per step,
// loop, the steps, then each image as "J7" and its data.
bool write_flag(const char* outdir, char* error, int error_size) {
    const int steps[] = {0, 1, 2, 3};
    char path[1024];
    data_stream* s = gen_path(path, sizeof path, outdir, "flag.seq") ? data_open_replace(path) : nullptr;
    bool ok = s != nullptr;
    if (ok) {
        data_printf(s, "ANIM1 %d %d %d %d\n", int(sizeof steps / sizeof steps[0]), flag_frames, 10, 1);
        for (int k : steps) data_printf(s, "%d ", k);
        data_printf(s, "\n");
    }
    for (int frame = 0; frame < flag_frames && ok; frame++) {
        image img = {};
        ok = image_alloc(&img, flag_side, flag_side, 4, 1);
        if (ok) {
            paint_flag(&img, frame);
            ok = image_write_j(s, &img, 4) && data_printf(s, "\n") > 0;
        }
        image_free(&img);
    }
    if (s && !ok) data_close(s);
    if (ok) ok = data_close_replace(s);
    if (!ok) snprintf(error, error_size, "can't write '%s/flag.seq'\n", outdir);
    return ok;
}

}  // namespace

bool gen_save_image(const char* outdir, const char* file, const image* img, char* error, int error_size) {
    char path[1024];
    if (!gen_path(path, sizeof path, outdir, file) || !image_save(path, img)) {
        snprintf(error, error_size, "can't write '%s/%s'\n", outdir, file);
        return false;
    }
    return true;
}


bool gen_write_textures(const char* outdir, char* error, int error_size) {
    for (const ground_look& look : looks) {
        image img = {};
        if (!image_alloc(&img, ground_side, ground_side, 3, 1)) return false;
        for (int y = 0; y < ground_side; y++)
            for (int x = 0; x < ground_side; x++) {
                float shade =
                    look.coarse * tiled_noise(x, y, 8, look.seed) + look.fine * tiled_noise(x, y, 64, look.seed + 7);
                if (float(hash2(x, y, look.seed + 99) & 0xffff) / 65536.0f < look.speckle) shade += look.speckle_shift;
                uint8_t* p = img.pixels + (y * ground_side + x) * 3;
                for (int c = 0; c < 3; c++) p[c] = byte_clamp(look.base[c] + shade);
            }
        bool ok = gen_save_image(outdir, look.file, &img, error, error_size);
        image_free(&img);
        if (!ok) return false;
    }
    // The roost particle: a white blob whose alpha fades to its edge; the
    // roost colour of each surface tints it.
    image img = {};
    if (!image_alloc(&img, roost_side, roost_side, 4, 1)) return false;
    for (int y = 0; y < roost_side; y++)
        for (int x = 0; x < roost_side; x++) {
            float dx = (x + 0.5f) / roost_side * 2 - 1, dy = (y + 0.5f) / roost_side * 2 - 1;
            float d = 1 - (dx * dx + dy * dy);
            float a = d > 0 ? d * d : 0;
            uint8_t* p = img.pixels + (y * roost_side + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = byte_clamp(a * 255);
        }
    bool ok = gen_save_image(outdir, "roost.png", &img, error, error_size);
    image_free(&img);
    if (!ok) return false;
    // What a texture LINK shows until its target is loaded.
    if (!image_alloc(&img, 8, 8, 3, 1)) return false;
    for (int k = 0; k < 8 * 8 * 3; k++) img.pixels[k] = 255;
    char path[1024];
    if (gen_path(path, sizeof path, outdir, "colors/white.png")) data_make_folders(path);
    ok = gen_save_image(outdir, "colors/white.png", &img, error, error_size);
    image_free(&img);
    return ok && write_flag(outdir, error, error_size);
}
