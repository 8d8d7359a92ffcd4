// The scenery of a course: trees and fences as billboards (pictures drawn
// here, with alpha), hay bales, tuff blocks, banners and a start tower as
// statues (models built with the modelling kit; bales and blocks solid),
// flaggers at the start, the lap line and the jumps, the lighting with sky
// and fog, a few trackside cameras and the HUD's "map.png".
//
// Everything is placed from the course's own tables with a fixed seed, so
// every run writes the same files.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "files/data.h"
#include "files/image.h"
#include "gen/gen.h"
#include "gen/model.h"
#include "gen/paint.h"
#include "race/gates.h"
#include "track/terrain.h"

namespace {

// --- Pictures ---------------------------------------------------------------------------------

struct rng {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    float unit() { return (float)(next() & 0xFFFF) / 65536.0f; }
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
};

bool save_picture(const char* outdir, const char* file, image* img, char* error, int error_size) {
    char path[1024];
    bool ok = gen_path(path, sizeof path, outdir, file) && image_save(path, img);
    image_free(img);
    if (!ok) snprintf(error, (size_t)error_size, "can't write '%s/%s'\n", outdir, file);
    return ok;
}

template <class F>
bool picture(const char* outdir, const char* file, int w, int h, int channels, F paint, char* error, int error_size) {
    image img = {};
    if (!image_alloc(&img, w, h, channels, 1)) {
        snprintf(error, (size_t)error_size, "out of memory for '%s'\n", file);
        return false;
    }
    if (channels == 4) gen_alpha(&img, 0, 0, w, h, 0);
    paint(&img);
    return save_picture(outdir, file, &img, error, error_size);
}

// A tree: a trunk and a crown of overlapping leaf clusters; clear around it.
void paint_tree(image* img) {
    int w = img->width, h = img->height;
    gen_line(img, w * 0.5f, h * 0.98f, w * 0.5f, h * 0.45f, w * 0.07f, {92, 64, 40});
    rng r = {12345};
    gen_disc(img, w * 0.5f, h * 0.42f, w * 0.34f, {50, 92, 40});
    gen_disc(img, w * 0.5f, h * 0.24f, w * 0.26f, {50, 92, 40});
    for (int k = 0; k < 60; k++) {
        float t = r.unit();
        float y = h * (0.1f + 0.6f * t);
        float spread = w * (0.12f + 0.3f * std::sin(3.14159f * (0.15f + 0.85f * t)));
        float x = w * 0.5f + r.range(-spread, spread);
        float radius = w * r.range(0.08f, 0.15f);
        gen_colour leaf = gen_shade({58, 104, 44}, r.range(0.7f, 1.15f));
        gen_disc(img, x, y, radius, leaf);
    }
}

// A fence panel: posts and three rails; clear between them.
void paint_fence(image* img) {
    int w = img->width, h = img->height;
    const gen_colour wood = {150, 120, 84};
    for (float x : {0.04f, 0.5f, 0.96f}) gen_fill(img, (int)(x * w) - 3, (int)(h * 0.05f), (int)(x * w) + 3, h, gen_shade(wood, 0.8f));
    for (float y : {0.15f, 0.45f, 0.75f}) gen_fill(img, 0, (int)(y * h), w, (int)(y * h) + h / 10, wood);
    gen_grain(img, 0, 0, w, h, 10, 7);
    // The grain touched the clear pixels' colour only; alpha stays.
}

// A flag marshal: a figure in a vest holding a flag or a board.
enum flag_kind { flag_none, flag_board, flag_green, flag_yellow, flag_white, flag_chequer, flag_walking };
void paint_flagger(image* img, flag_kind kind) {
    int w = img->width, h = img->height;
    auto px = [&](float x) { return x * w; };
    auto py = [&](float y) { return y * h; };
    const gen_colour skin = {224, 180, 140}, vest = {250, 120, 20}, trousers = {40, 44, 60};
    float lean = kind == flag_walking ? 0.06f : 0;
    // Legs, body, head.
    gen_line(img, px(0.45f), py(0.98f), px(0.47f + lean), py(0.62f), px(0.07f), trousers);
    gen_line(img, px(0.55f + 2 * lean), py(0.98f), px(0.53f + lean), py(0.62f), px(0.07f), trousers);
    const float body[][2] = {{px(0.38f + lean), py(0.64f)}, {px(0.62f + lean), py(0.64f)}, {px(0.6f + lean), py(0.3f)},
                             {px(0.4f + lean), py(0.3f)}};
    gen_polygon(img, body, 4, vest);
    gen_disc(img, px(0.5f + lean), py(0.22f), px(0.08f), skin);
    // The arm that holds the flag goes up; the other hangs.
    gen_line(img, px(0.42f + lean), py(0.33f), px(0.36f + lean), py(0.58f), px(0.05f), vest);
    if (kind == flag_none || kind == flag_walking) {
        gen_line(img, px(0.58f + lean), py(0.33f), px(0.64f + lean), py(0.58f), px(0.05f), vest);
        return;
    }
    gen_line(img, px(0.58f), py(0.33f), px(0.72f), py(0.12f), px(0.05f), vest);
    gen_line(img, px(0.72f), py(0.15f), px(0.72f), py(0.0f), px(0.015f), {60, 60, 60});
    int x0 = (int)px(0.73f), y0 = (int)py(0.0f), x1 = (int)px(0.99f), y1 = (int)py(0.14f);
    switch (kind) {
        case flag_board:
            gen_fill(img, x0, y0, x1, y1, {240, 240, 240});
            gen_fill(img, x0 + 3, y0 + 3, x1 - 3, y1 - 3, {20, 20, 20});
            break;
        case flag_green: gen_fill(img, x0, y0, x1, y1, {30, 170, 60}); break;
        case flag_yellow: gen_fill(img, x0, y0, x1, y1, {250, 220, 20}); break;
        case flag_white: gen_fill(img, x0, y0, x1, y1, {250, 250, 250}); break;
        case flag_chequer: {
            int step = (x1 - x0) / 4 > 1 ? (x1 - x0) / 4 : 1;
            for (int y = y0; y < y1; y += step)
                for (int x = x0; x < x1; x += step)
                    gen_fill(img, x, y, x + step < x1 ? x + step : x1, y + step < y1 ? y + step : y1,
                             (((x - x0) / step + (y - y0) / step) & 1) ? gen_colour{20, 20, 20} : gen_colour{250, 250, 250});
            break;
        }
        default: break;
    }
}

// Straw: yellow with darker stalks and two strings round the bale.
void paint_bale(image* img) {
    int w = img->width, h = img->height;
    gen_fill(img, 0, 0, w, h, {214, 186, 104});
    rng r = {99};
    for (int k = 0; k < 120; k++) {
        float x = r.range(0, (float)w), y = r.range(0, (float)h);
        gen_line(img, x, y, x + r.range(-6, 6), y + r.range(2, 8), 1, gen_shade({214, 186, 104}, r.range(0.6f, 1.1f)));
    }
    for (float x : {0.3f, 0.7f}) gen_fill(img, (int)(x * w) - 1, 0, (int)(x * w) + 1, h, {90, 70, 40});
}

// A tuff block: orange with a white band and the maker's dark strip.
void paint_block(image* img) {
    int w = img->width, h = img->height;
    gen_fill(img, 0, 0, w, h, {236, 96, 24});
    gen_fill(img, 0, h * 3 / 8, w, h * 5 / 8, {245, 245, 245});
    gen_fill(img, w / 4, h * 7 / 16, w * 3 / 4, h * 9 / 16, {40, 40, 44});
    gen_grain(img, 0, 0, w, h, 6, 3);
}

// The border wall: weathered concrete panels with a painted band along the top.
void paint_wall(image* img) {
    int w = img->width, h = img->height;
    gen_fill(img, 0, 0, w, h, {168, 166, 158});
    gen_grain(img, 0, 0, w, h, 10, 5);
    gen_fill(img, 0, 0, w, h / 8, {200, 40, 36});
    for (int x : {0, w / 2}) gen_fill(img, x, 0, x + 1, h, {120, 118, 112});  // joints between the panels
}

// A banner: a coloured sheet with a bold stripe and blocks of lettering.
void paint_banner(image* img) {
    int w = img->width, h = img->height;
    gen_gradient(img, 0, 0, w, h, {20, 60, 160}, {10, 30, 100}, true);
    gen_fill(img, 0, h * 2 / 3, w, h * 5 / 6, {250, 200, 20});
    for (int k = 0; k < 6; k++) {
        int x = w / 10 + k * w * 13 / 100;
        gen_fill(img, x, h / 6, x + w / 10, h / 2, {245, 245, 245});
    }
    gen_fill(img, 0, h - 8, 128, h, {90, 90, 96});  // the posts' grey in the bottom-left corner
}

// The start tower: planks, a window band and a roof colour.
void paint_tower(image* img) {
    int w = img->width, h = img->height;
    gen_fill(img, 0, 0, w, h / 2, {170, 140, 100});
    for (int y = 0; y < h / 2; y += 8) gen_fill(img, 0, y, w, y + 1, {120, 96, 66});
    gen_fill(img, 0, h / 2, w, h * 3 / 4, {60, 90, 120});
    gen_fill(img, 0, h * 3 / 4, w, h, {120, 40, 30});
}

// --- Models -------------------------------------------------------------------------------------

constexpr int model_tex = 64;

gen_rect whole() { return gen_pixels(0, 0, model_tex, model_tex, model_tex, model_tex); }

bool write_model(const char* outdir, const char* name, const gen_model& m, char* error, int error_size) {
    char path[1024];
    if (!gen_path(path, sizeof path, outdir, name) || !gen_jm_write(path, &m)) {
        snprintf(error, (size_t)error_size, "can't write '%s/%s'\n", outdir, name);
        return false;
    }
    return true;
}

// Sizes in ft; every model stands on y = 0, its length along x.
constexpr float bale_half[3] = {2.0f, 1.1f, 1.25f};
constexpr float block_half[3] = {3.0f, 0.85f, 0.75f};
constexpr float wall_half[3] = {12.0f, 2.25f, 0.75f};  // a section of the border wall

void bale_model(gen_model* m) {
    gen_mesh* straw = gen_add_mesh(m, {2, 1, 0.2f, 0.2f, 0.2f});
    gen_box(straw, {0, bale_half[1], 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {bale_half[0], bale_half[1], bale_half[2]},
            whole());
}

void block_model(gen_model* m) {
    gen_mesh* plastic = gen_add_mesh(m, {20, 1, 0.5f, 0.5f, 0.5f});
    gen_frustum(plastic, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, block_half[0], block_half[2], block_half[0] - 0.2f,
                block_half[2] - 0.25f, 2 * block_half[1], whole());
}

void wall_model(gen_model* m) {
    gen_mesh* concrete = gen_add_mesh(m, {4, 1, 0.25f, 0.25f, 0.25f});
    gen_box(concrete, {0, wall_half[1], 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {wall_half[0], wall_half[1], wall_half[2]},
            whole());
}

void banner_model(gen_model* m) {
    gen_mesh* sheet = gen_add_mesh(m, {4, 1, 0.3f, 0.3f, 0.3f});
    const float outline[][2] = {{-5, 2.5f}, {5, 2.5f}, {5, 6}, {-5, 6}};
    gen_panel(sheet, outline, 4, {0, 0, 0.05f}, {1, 0, 0}, {0, 1, 0}, 0.1f,
              gen_pixels(0, 0, model_tex, model_tex - 8, model_tex, model_tex));
    gen_rect grey = gen_pixels(0, model_tex - 8, 8, model_tex, model_tex, model_tex);
    for (float x : {-5.1f, 5.1f}) gen_tube(sheet, {x, 0, 0}, {x, 6.2f, 0}, 0.12f, 0.12f, 6, grey);
}

void tower_model(gen_model* m) {
    gen_mesh* wood = gen_add_mesh(m, {2, 1, 0.2f, 0.2f, 0.2f});
    gen_rect planks = gen_pixels(0, 0, model_tex, model_tex / 2, model_tex, model_tex);
    gen_rect window = gen_pixels(0, model_tex / 2, model_tex, model_tex * 3 / 4, model_tex, model_tex);
    gen_rect roof = gen_pixels(0, model_tex * 3 / 4, model_tex, model_tex, model_tex, model_tex);
    for (float x : {-3.5f, 3.5f})
        for (float z : {-3.5f, 3.5f}) gen_tube(wood, {x, 0, z}, {x, 10, z}, 0.3f, 0.3f, 6, planks);
    gen_box(wood, {-4, 10, -4}, {4, 13, 4}, planks);
    gen_box(wood, {-4, 13, -4}, {4, 16, 4}, window);
    gen_box(wood, {-4.8f, 15.9f, -4.8f}, {4.8f, 16, 4.8f}, roof);  // the eaves from below
    gen_frustum(wood, {0, 16, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 4.8f, 4.8f, 0.4f, 0.4f, 3, roof);
}

// A row of spheres along x through the middle of a box, for its shape.
bool write_row_shape(const char* outdir, const char* name, const float half[3], char* error, int error_size) {
    float radius = half[1] < half[2] ? half[1] : half[2];
    int count = (int)std::ceil(half[0] / radius);
    dw_vector<gen_sphere> spheres;
    for (int k = 0; k < count; k++) {
        float x = count == 1 ? 0 : -half[0] + radius + k * (2 * (half[0] - radius)) / (count - 1);
        spheres.push_back({x, half[1], 0, radius, 0.6f, 25000, 2500});
    }
    return gen_write_shape(outdir, gen_shape{name, count, spheres.data()}, error, error_size);
}

// Rows of spheres along x filling a box from the ground up, for a wall a
// bike must not pass: the spheres of a row overlap, the rows cover the
// box's height.
bool write_wall_shape(const char* outdir, const char* name, const float half[3], char* error, int error_size) {
    float radius = 1.0f;
    int rows = (int)std::ceil(half[1] / radius);
    int per_row = (int)std::ceil(half[0] / (0.75f * radius)) + 1;
    dw_vector<gen_sphere> spheres;
    for (int row = 0; row < rows; row++) {
        float y = rows == 1 ? half[1] : radius + row * (2 * half[1] - 2 * radius) / (rows - 1);
        for (int k = 0; k < per_row; k++) {
            float x = -half[0] + radius + k * (2 * (half[0] - radius)) / (per_row - 1);
            spheres.push_back({x, y, 0, radius, 0.6f, 25000, 2500});
        }
    }
    return gen_write_shape(outdir, gen_shape{name, (int)spheres.size(), spheres.data()}, error, error_size);
}

// --- Placing ------------------------------------------------------------------------------------

struct scenery_text {
    dw_vector<char> billboards, statues, cameras;
};

void append(dw_vector<char>* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(dw_vector<char>* out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    for (int k = 0; k < n && k < (int)sizeof line - 1; k++) out->push_back(line[k]);
}

// The angle that turns a statue's length (its x axis) along a direction.
float along(float dx, float dz) { return std::atan2(-dz, dx); }

// Whether a point is at least `clear` ft outside every part of the track.
bool clear_of_track(const course* c, float x, float z, float clear) {
    course_place p = course_locate(c, x, z);
    course_sample at = course_at(c, p.s);
    return p.distance >= at.width / 2 + clear;
}

bool inside_field(const course* c, float x, float z, float margin) {
    float w = course_world_size(c->def);
    return x > margin && z > margin && x < w - margin && z < w - margin;
}

void place_fences(const course* c, scenery_text* out) {
    const float pitch = 12, height = 3.5f;
    for (float s = 0; s < c->length; s += pitch) {
        course_sample at = course_at(c, s);
        for (int side : {-1, 1}) {
            float lateral = side * (at.width / 2 + 6);
            float x = at.x + at.rx * lateral, z = at.z + at.rz * lateral;
            if (!clear_of_track(c, x, z, 5) || !inside_field(c, x, z, 10)) continue;
            append(&out->billboards, "[%.2f %.2f %.2f] %.2f %.3f @fence.png\n", (double)x, 0.0, (double)z,
                   (double)height, (double)(pitch / height));
        }
    }
}

void place_trees(const course* c, scenery_text* out) {
    rng r = {2024};
    float w = course_world_size(c->def);
    int placed = 0;
    for (int tries = 0; tries < 4000 && placed < 320; tries++) {
        float x = r.range(20, w - 20), z = r.range(20, w - 20);
        float height = r.range(22, 42);
        if (!clear_of_track(c, x, z, 40)) continue;
        // A darker or lighter green now and then.
        float tint = r.range(0.75f, 1.0f);
        int g = (int)(255 * tint), rb = (int)(235 * tint);
        append(&out->billboards, "[%.2f %.2f %.2f] %.2f %.3f #%02x%02x%02x#@tree.png\n", (double)x, -0.5, (double)z,
               (double)height, 0.62, rb, g, rb);
        placed++;
    }
}

void statue(scenery_text* out, float x, float y, float z, float angle, const char* model, const char* texture,
            const char* shape) {
    append(&out->statues, "[%.2f %.2f %.2f] %.4f %s %s %s\n", (double)x, (double)y, (double)z, (double)angle, model,
           texture, shape);
}

// The wall round the field: sections end to end along every side, standing
// course_wall_inset ft in from the edge at the foot of the bank (course.h),
// so no rider leaves the field.
void place_border_wall(const course* c, scenery_text* out) {
    float w = course_world_size(c->def), in = course_wall_inset;
    float side = w - 2 * in;
    int sections = (int)std::ceil(side / (2 * wall_half[0]));
    float pitch = side / sections;
    for (int k = 0; k < sections; k++) {
        float along_side = in + (k + 0.5f) * pitch;
        statue(out, along_side, 0, in, 0, "@wall.jm", "@wall.png", "@wall.shp");
        statue(out, along_side, 0, w - in, 0, "@wall.jm", "@wall.png", "@wall.shp");
        statue(out, in, 0, along_side, along(0, 1), "@wall.jm", "@wall.png", "@wall.shp");
        statue(out, w - in, 0, along_side, along(0, 1), "@wall.jm", "@wall.png", "@wall.shp");
    }
}

void place_statues(const course* c, scenery_text* out) {
    const course_def* def = c->def;
    // Hay bales round the outside of every berm, end to end.
    for (int i = 0; i < def->feature_count; i++) {
        if (def->features[i].kind != course_berm) continue;
        float s0 = course_feature_start(c, i), len = course_feature_length(c, i);
        for (float d = 10; d < len - 10; d += 2 * bale_half[0] + 0.5f) {
            course_sample at = course_at(c, s0 + d);
            float side = at.curvature > 0 ? -1.0f : 1.0f;  // the outside of the turn
            float lateral = side * (at.width / 2 + 4);
            float x = at.x + at.rx * lateral, z = at.z + at.rz * lateral;
            if (!clear_of_track(c, x, z, 2.5f)) continue;
            statue(out, x, 0, z, along(at.tx, at.tz), "@bale.jm", "@bale.png", "@bale.shp");
        }
    }
    // Tuff blocks along both sides of the starting pad.
    float gate = course_gate_s(c);
    for (float d = -60; d <= 150; d += 2 * block_half[0] + 0.5f) {
        course_sample at = course_at(c, gate + d);
        for (int side : {-1, 1}) {
            float lateral = side * (at.width / 2 + 2);
            float x = at.x + at.rx * lateral, z = at.z + at.rz * lateral;
            if (!clear_of_track(c, x, z, 1)) continue;
            statue(out, x, 0, z, along(at.tx, at.tz), "@tuffblock.jm", "@tuffblock.png", "@tuffblock.shp");
        }
    }
    // The start tower beside the gate, facing the riders.
    course_sample g = course_at(c, gate);
    float lateral = -(g.width / 2 + 25);
    statue(out, g.x + g.rx * lateral, 0, g.z + g.rz * lateral, along(g.tx, g.tz), "@tower.jm", "@tower.png", "null");
    // Banners facing the track beside every jump and along the start straight.
    for (int i = 0; i < def->feature_count; i++) {
        const course_feature& f = def->features[i];
        if (!course_feature_is_jump(f.kind) && f.kind != course_start) continue;
        course_sample at = course_at(c, course_feature_start(c, i) + (f.kind == course_start ? 60 : 0));
        float l = at.width / 2 + 14;
        float x = at.x + at.rx * l, z = at.z + at.rz * l;
        if (!clear_of_track(c, x, z, 8)) continue;
        // Its face (+z) towards the track: x along the course.
        statue(out, x, 0, z, along(-at.tx, -at.tz), "@banner.jm", "@banner.png", "null");
    }
}

// The checkpoint nearest to distance s along the course.
int nearest_checkpoint(const course* c, const timing_gates* g, float s) {
    course_sample at = course_at(c, s);
    int best = -1;
    float best_d = 1e30f;
    for (int k = 0; k < g->checkpoint_count; k++) {
        float dx = g->checkpoints[k].point[0] - at.x, dz = g->checkpoints[k].point[2] - at.z;
        float d = dx * dx + dz * dz;
        if (d < best_d) {
            best_d = d;
            best = k;
        }
    }
    return best;
}

void flaggers_text(const course* c, const timing_gates* g, dw_vector<char>* out) {
    const course_def* def = c->def;
    const float height = 6, aspect = 0.5f;  // the pictures are 64 x 128
    // The start flagger stands before the gate and walks off the pad.
    course_sample at = course_at(c, course_gate_s(c) + 15);
    float l0 = -(at.width / 2 - 4), l1 = -(at.width / 2 + 6);
    append(out, "[ %.2f 0 %.2f ] [ %.2f 0 %.2f ] %.1f %.2f 3\n", (double)(at.x + at.rx * l0), (double)(at.z + at.rz * l0),
           (double)(at.x + at.rx * l1), (double)(at.z + at.rz * l1), (double)height, (double)aspect);
    append(out, "@flagger_board.png @flagger_board.png @flagger_green.png @flagger_walk.png @flagger.png\n");
    // The finish flagger at the lap line.
    const checkpoint& line = g->checkpoints[0];
    course_place p = course_locate(c, line.point[0], line.point[2]);
    at = course_at(c, p.s);
    float l = at.width / 2 + 5;
    append(out, "[ %.2f 0 %.2f ] %.1f %.2f @flagger.png @flagger_board.png @flagger_white.png @flagger_chequer.png\n",
           (double)(at.x + at.rx * l), (double)(at.z + at.rz * l), (double)height, (double)aspect);
    // A gate flagger at the landing of every jump, for the checkpoints
    // round it.
    for (int i = 0; i < def->feature_count; i++) {
        if (!course_feature_is_jump(def->features[i].kind)) continue;
        float s = course_feature_start(c, i) + course_feature_length(c, i);
        at = course_at(c, s);
        float lat = -(at.width / 2 + 5);
        float x = at.x + at.rx * lat, z = at.z + at.rz * lat;
        if (!clear_of_track(c, x, z, 3)) continue;
        int k = nearest_checkpoint(c, g, s);
        int before = (k + g->checkpoint_count - 1) % g->checkpoint_count;
        append(out, "[ %.2f 0 %.2f ] %.1f %.2f %d %d -1 -1 @flagger.png @flagger_yellow.png\n", (double)x, (double)z,
               (double)height, (double)aspect, before, k);
    }
}

void place_cameras(const course* c, const timing_gates* g, scenery_text* out) {
    // A camera high beside the gate and beside every other jump; each gate
    // is watched by the camera nearest to it.
    dw_vector<float> cx, cz;
    auto add = [&](float s, float side) {
        course_sample at = course_at(c, s);
        float l = side * (at.width / 2 + 30);
        float x = at.x + at.rx * l, z = at.z + at.rz * l;
        if (!inside_field(c, x, z, 10)) return;
        cx.push_back(x);
        cz.push_back(z);
    };
    add(course_gate_s(c) + 40, -1);
    int jumps = 0;
    for (int i = 0; i < c->def->feature_count; i++)
        if (course_feature_is_jump(c->def->features[i].kind) && jumps++ % 2 == 0)
            add(course_feature_start(c, i) + course_feature_length(c, i) / 2, 1);
    for (size_t k = 0; k < cx.size(); k++) {
        append(&out->cameras, "gate");
        for (int q = 0; q < g->checkpoint_count; q++) {
            size_t best = 0;
            float best_d = 1e30f;
            for (size_t m = 0; m < cx.size(); m++) {
                float dx = g->checkpoints[q].point[0] - cx[m], dz = g->checkpoints[q].point[2] - cz[m];
                if (dx * dx + dz * dz < best_d) {
                    best_d = dx * dx + dz * dz;
                    best = m;
                }
            }
            if (best == k) append(&out->cameras, " %d", q);
        }
        append(&out->cameras, "\n%saddcamera %.2f 14 %.2f\n", k == 0 ? "fov 70\n" : "", (double)cx[k], (double)cz[k]);
    }
}

// The HUD's map: the track's surfaces seen from above, clear elsewhere.
void paint_map(const course* c, image* img) {
    int side = img->width;
    float w = course_world_size(c->def);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            float wx = (x + 0.5f) * w / side, wz = (y + 0.5f) * w / side;
            course_place p = course_locate(c, wx, wz);
            course_sample at = course_at(c, p.s);
            float edge = at.width / 2 - p.distance;
            if (edge < -1.5f) continue;
            uint8_t* px = img->pixels + ((size_t)y * side + x) * 4;
            course_surface kind = course_surface_at(c, p.s, p.lateral);
            gen_colour col = kind == surface_sand ? gen_colour{220, 200, 150} : gen_colour{235, 235, 235};
            if (edge < 0) col = {40, 40, 40};  // a dark rim round the track
            px[0] = col.r;
            px[1] = col.g;
            px[2] = col.b;
            px[3] = edge < 0 ? (uint8_t)(255 * (1 + edge / 1.5f)) : 255;
        }
}

bool write_file(const char* folder, const char* name, const dw_vector<char>& text, char* error, int error_size) {
    char path[1100];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    data_stream* s = data_open(path, "wb");
    bool ok = s && (text.empty() || data_write(s, text.data(), text.size()) == text.size()) && !data_error(s);
    if (s) data_close(s);
    if (!ok) snprintf(error, (size_t)error_size, "can't write '%s'\n", path);
    return ok;
}

}  // namespace

bool gen_write_scenery_models(const char* outdir, char* error, int error_size) {
    struct {
        const char* file;
        void (*build)(gen_model*);
    } models[] = {{"bale.jm", bale_model}, {"tuffblock.jm", block_model}, {"banner.jm", banner_model},
                  {"tower.jm", tower_model}, {"wall.jm", wall_model}};
    for (const auto& m : models) {
        gen_model model;
        m.build(&model);
        if (!write_model(outdir, m.file, model, error, error_size)) return false;
    }
    if (!write_row_shape(outdir, "bale.shp", bale_half, error, error_size) ||
        !write_row_shape(outdir, "tuffblock.shp", block_half, error, error_size) ||
        !write_wall_shape(outdir, "wall.shp", wall_half, error, error_size))
        return false;
    struct {
        const char* file;
        void (*paint)(image*);
    } textures[] = {{"bale.png", paint_bale}, {"tuffblock.png", paint_block}, {"banner.png", paint_banner},
                    {"tower.png", paint_tower}, {"wall.png", paint_wall}};
    for (const auto& t : textures)
        if (!picture(outdir, t.file, model_tex, model_tex, 3, t.paint, error, error_size)) return false;
    if (!picture(outdir, "tree.png", 128, 256, 4, paint_tree, error, error_size) ||
        !picture(outdir, "fence.png", 256, 64, 4, paint_fence, error, error_size))
        return false;
    const struct {
        const char* file;
        flag_kind kind;
    } flaggers[] = {{"flagger.png", flag_none},          {"flagger_board.png", flag_board},
                    {"flagger_green.png", flag_green},   {"flagger_yellow.png", flag_yellow},
                    {"flagger_white.png", flag_white},   {"flagger_chequer.png", flag_chequer},
                    {"flagger_walk.png", flag_walking}};
    for (const auto& f : flaggers)
        if (!picture(outdir, f.file, 64, 128, 4, [&](image* img) { paint_flagger(img, f.kind); }, error, error_size))
            return false;
    // The sky pictures are the generator's sky (sky.cpp).
    return true;
}

bool gen_write_course_scenery(const char* outdir, const course* c, const terrain* t, const timing_gates* g,
                              char* error, int error_size) {
    char folder[1024];
    if (!gen_path(folder, sizeof folder, outdir, c->def->folder)) {
        snprintf(error, (size_t)error_size, "output folder name too long\n");
        return false;
    }
    scenery_text text;
    place_fences(c, &text);
    place_trees(c, &text);
    place_statues(c, &text);
    place_border_wall(c, &text);
    place_cameras(c, g, &text);
    dw_vector<char> flaggers;
    flaggers_text(c, g, &flaggers);

    // The lighting: the sun of the shading, with sky, haze and the planes.
    const terrain_lighting& l = t->light;
    dw_vector<char> lighting;
    append(&lighting, "sun_vector [ %.6f %.6f %.6f ]\nsun_color [ %.6f %.6f %.6f ]\nambient [ %.6f %.6f %.6f ]\n",
           (double)l.sun[0], (double)l.sun[1], (double)l.sun[2], (double)l.sun_colour[0], (double)l.sun_colour[1],
           (double)l.sun_colour[2], (double)l.ambient[0], (double)l.ambient[1], (double)l.ambient[2]);
    append(&lighting, "global_ambient [ 0.2 0.2 0.2 ]\nsky_n @sky-n.ppm\nsky_e @sky-e.ppm\nsky_s @sky-s.ppm\n"
                      "sky_w @sky-w.ppm\nsky_u @sky-u.ppm\nsky_env @sky-env.ppm\nfog [ 0.77 0.84 0.9 ] 0.0006\n"
                      "near_plane 0.25\nfar_plane 5000\n"
                      // The sun's lens flare: a glow on the sun, then rings and
                      // aperture shapes along the line through the screen's centre.
                      "flare_element [ 0 1 ] [ 1 0.95 0.85 ] 0.35 @flare-glow.png\n"
                      "flare_element [ 0 0.5 ] [ 0.45 0.55 0.9 ] 0.12 @flare-ring.png\n"
                      "flare_element [ 0 -0.3 ] [ 0.4 0.8 0.5 ] 0.08 @flare-hex.png\n"
                      "flare_element [ 0 -0.7 ] [ 0.7 0.5 0.3 ] 0.15 @flare-hex.png\n"
                      "flare_element [ 0 -1.1 ] [ 0.4 0.5 0.9 ] 0.25 @flare-ring.png\n");
    append(&lighting, "flare_vector [ %.6f %.6f %.6f ]\n", (double)l.sun[0], (double)l.sun[1], (double)l.sun[2]);

    image map = {};
    if (!image_alloc(&map, 512, 512, 4, 1)) {
        snprintf(error, (size_t)error_size, "out of memory for the map\n");
        return false;
    }
    paint_map(c, &map);
    char map_path[1100];
    snprintf(map_path, sizeof map_path, "%s/map.png", folder);
    bool map_ok = image_save(map_path, &map);
    image_free(&map);
    if (!map_ok) {
        snprintf(error, (size_t)error_size, "can't write '%s'\n", map_path);
        return false;
    }
    return write_file(folder, "billboards", text.billboards, error, error_size) &&
           write_file(folder, "statues", text.statues, error, error_size) &&
           write_file(folder, "cameras", text.cameras, error, error_size) &&
           write_file(folder, "flaggers", flaggers, error, error_size) &&
           write_file(folder, "lighting", lighting, error, error_size);
}
