// The model pictures: each bike's paint in its make's team colours, the bike
// skins the robot riders ask for, the wheels, the rider's gear and helmet
// with their skins, and the starting gate.
//
// The pictures are flat colours with simple shapes (they compress to a few
// kilobytes each); the layout of every picture is in gen/looks.h, shared with
// the models that map onto it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/data.h"
#include "gen/bikes.h"
#include "gen/gen.h"
#include "gen/looks.h"
#include "gen/paint.h"
#include "sim/catalogue.h"

namespace {

// --- Bike kinds --------------------------------------------------------------------

struct make_prefix {
    const char* prefix;
    gen_make make;
};
// Longest prefixes first.
const make_prefix make_prefixes[] = {
    {"crf", make_honda}, {"cr", make_honda},  {"kx", make_kawasaki}, {"rmz", make_suzuki},
    {"rm", make_suzuki}, {"yz", make_yamaha}, {"fc", make_swedish},  {"tc", make_swedish},
};

// --- Paint -----------------------------------------------------------------------

struct bike_paint {
    gen_colour primary;    // plastics
    gen_colour secondary;  // graphics
    gen_colour accent;     // pinstripes, logo blocks
    gen_colour frame;
    gen_colour fork;  // outer fork tubes
    gen_colour seat_band;
    gen_colour side;    // side panels (white on some makes)
    gen_colour plate;   // number plate background
    gen_colour digits;  // number plate digits
    int style;          // 0..2: which graphics
};

const gen_colour c_white = {238, 238, 236}, c_black = {24, 24, 26}, c_silver = {178, 180, 186}, c_gold = {204, 160, 64};

bike_paint make_paint(gen_make make) {
    switch (make) {
        case make_yamaha:
            return {{22, 62, 178}, {240, 240, 240}, {20, 20, 24},  {70, 96, 170},   c_gold,
                    {22, 62, 178}, {22, 62, 178},   {22, 62, 178}, {245, 245, 245}, 0};
        case make_honda:
            return {{206, 22, 28}, {240, 240, 240}, {20, 20, 24},    c_silver,     c_gold,
                    {206, 22, 28}, {240, 240, 240}, {240, 240, 240}, {20, 20, 24}, 1};
        case make_kawasaki:
            return {{104, 196, 36}, {20, 20, 24},   {240, 240, 240}, {70, 150, 40}, c_gold,
                    {104, 196, 36}, {104, 196, 36}, {104, 196, 36},  {20, 20, 24},  2};
        case make_suzuki:
            return {{246, 206, 20}, {24, 44, 150},  {20, 20, 24},   c_silver,     c_gold,
                    {24, 44, 150},  {246, 206, 20}, {246, 206, 20}, {20, 20, 24}, 0};
        case make_austrian:
            return {{244, 112, 12}, {20, 20, 24},    {240, 240, 240}, {232, 100, 18}, c_black,
                    {244, 112, 12}, {240, 240, 240}, {240, 240, 240}, {20, 20, 24},   1};
        case make_swedish:
        default:
            return {{240, 240, 240}, {200, 28, 34},   {26, 40, 104},   {30, 58, 140}, c_gold,
                    {200, 28, 34},   {240, 240, 240}, {240, 240, 240}, {26, 40, 104}, 2};
    }
}

uint32_t name_hash(const char* s) {
    uint32_t h = 2166136261u;
    for (; *s; s++) h = (h ^ uint8_t(*s)) * 16777619u;
    return h;
}

void px_fill(image* img, const gen_px_box& b, gen_colour c) { gen_fill(img, b.x0, b.y0, b.x1, b.y1, c); }
void px_gradient(image* img, const gen_px_box& b, gen_colour from, gen_colour to, bool vertical) {
    gen_gradient(img, b.x0, b.y0, b.x1, b.y1, from, to, vertical);
}

// A slanted band across a box, from fraction f0 to f1 of its width at the
// top, leaning by `lean` of the width towards the bottom.
void band(image* img, const gen_px_box& b, float f0, float f1, float lean, gen_colour c) {
    float w = float(b.x1 - b.x0), h = float(b.y1 - b.y0);
    const float p[4][2] = {{b.x0 + f0 * w, float(b.y0)},
                           {b.x0 + f1 * w, float(b.y0)},
                           {b.x0 + (f1 + lean) * w, b.y0 + h},
                           {b.x0 + (f0 + lean) * w, b.y0 + h}};
    gen_polygon(img, p, 4, c);
}

// An invented maker's mark: a row of slanted blocks of varying widths (no
// letters, no real maker's sign).
void mark(image* img, float x, float y, float h, int blocks, gen_colour c, uint32_t seed) {
    float cx = x;
    for (int k = 0; k < blocks; k++) {
        uint32_t r = (seed >> (k * 3)) & 7;
        float w = h * (0.35f + 0.15f * (r & 3));
        float lean = h * 0.35f;
        const float p[4][2] = {{cx + lean, y}, {cx + lean + w, y}, {cx + w, y + h}, {cx, y + h}};
        gen_polygon(img, p, 4, c);
        cx += w + h * 0.2f;
    }
}

void paint_bike(image* img, const bike_paint& p, uint32_t seed) {
    using namespace bike_tex;
    // Shrouds: the team colour with a swoosh and a mark.
    px_fill(img, shroud, p.primary);
    if (p.style == 0) {
        band(img, shroud, 0.55f, 0.8f, -0.3f, p.secondary);
        band(img, shroud, 0.82f, 0.86f, -0.3f, p.accent);
    } else if (p.style == 1) {
        const float swoosh[][2] = {{4, 44}, {70, 30}, {127, 8}, {127, 26}, {80, 44}, {4, 60}};
        float pts[6][2];
        for (int k = 0; k < 6; k++) pts[k][0] = shroud.x0 + swoosh[k][0], pts[k][1] = shroud.y0 + swoosh[k][1];
        gen_polygon(img, pts, 6, p.secondary);
        gen_line(img, shroud.x0 + 4, shroud.y0 + 62, shroud.x0 + 127, shroud.y0 + 30, 3, p.accent);
    } else {
        gen_fill(img, shroud.x0, shroud.y0 + 40, shroud.x1, shroud.y1, p.secondary);
        band(img, shroud, 0.1f, 0.22f, 0.1f, p.accent);
        band(img, shroud, 0.26f, 0.3f, 0.1f, p.accent);
    }
    mark(img, shroud.x0 + 34, shroud.y0 + 16, 12, 4, p.style == 2 ? p.accent : p.secondary, seed);

    // Side panels, with the number plate's backing where the plate sits.
    px_fill(img, side_panel, p.side);
    band(img, side_panel, 0.7f, 1.0f, 0.25f, p.secondary);
    {
        auto px_x = [&](float z) {
            return side_panel.x0 + (z - bike_side::panel_z0) / (bike_side::panel_z1 - bike_side::panel_z0) *
                                       (side_panel.x1 - side_panel.x0);
        };
        auto px_y = [&](float y) {
            return side_panel.y0 + (bike_side::panel_y1 - y) / (bike_side::panel_y1 - bike_side::panel_y0) *
                                       (side_panel.y1 - side_panel.y0);
        };
        float x0 = px_x(bike_side::plate_z0) - 3, x1 = px_x(bike_side::plate_z1) + 3;
        float y0 = px_y(bike_side::plate_y1) - 3, y1 = px_y(bike_side::plate_y0) + 3;
        const float plate[][2] = {{x0 + 4, y0}, {x1, y0}, {x1, y1 - 4}, {x1 - 4, y1}, {x0, y1}, {x0, y0 + 4}};
        gen_polygon(img, plate, 6, p.plate);
    }

    // Fenders with a stripe down the middle, the tank, the frame.
    px_fill(img, fender, p.primary);
    gen_fill(img, fender.x0, fender.y0 + 12, fender.x1, fender.y0 + 20, p.secondary);
    px_fill(img, rear_fender, p.primary);
    gen_fill(img, rear_fender.x0 + 28, rear_fender.y0, rear_fender.x0 + 36, rear_fender.y1, p.secondary);
    gen_fill(img, rear_fender.x0 + 92, rear_fender.y0, rear_fender.x0 + 100, rear_fender.y1, p.secondary);
    px_gradient(img, tank, gen_shade(p.primary, 0.9f), p.primary, true);
    px_gradient(img, frame, p.frame, gen_shade(p.frame, 0.75f), true);

    // Seat: black with ribs on the top and a coloured band low on each side
    // (u: right side at 0, top at a quarter, left side at a half).
    px_fill(img, seat, {28, 28, 30});
    for (int x = seat.x0 + 20; x < seat.x0 + 44; x += 4) gen_fill(img, x, seat.y0, x + 1, seat.y1, {44, 44, 46});
    gen_fill(img, seat.x0 + 116, seat.y0, seat.x1, seat.y1, p.seat_band);
    gen_fill(img, seat.x0, seat.y0, seat.x0 + 4, seat.y1, p.seat_band);
    gen_fill(img, seat.x0 + 58, seat.y0, seat.x0 + 70, seat.y1, p.seat_band);

    // Engine, cylinder, exhaust.
    px_gradient(img, engine, {70, 72, 76}, {44, 46, 50}, true);
    px_fill(img, cylinder, {150, 152, 156});
    for (int y = cylinder.y0 + 2; y < cylinder.y1; y += 6)
        gen_fill(img, cylinder.x0, y, cylinder.x1, y + 2, {90, 92, 96});
    px_gradient(img, header, {120, 96, 80}, {170, 170, 176}, false);
    gen_gradient(img, header.x0, header.y0, header.x0 + 16, header.y1, {92, 74, 110}, {120, 96, 80}, false);
    px_fill(img, silencer, {196, 198, 204});
    gen_fill(img, silencer.x0, silencer.y0 + 20, silencer.x1, silencer.y1, {40, 40, 44});
    mark(img, silencer.x0 + 14, silencer.y0 + 6, 8, 4, {30, 30, 34}, seed >> 7);

    px_gradient(img, fork_outer, p.fork, gen_shade(p.fork, 0.7f), false);
    px_gradient(img, chrome, {236, 236, 240}, {150, 152, 160}, false);
    px_fill(img, black, {26, 26, 28});
    px_fill(img, dark_metal, {62, 64, 68});
    px_fill(img, bar, p.style == 1 ? gen_shade(p.primary, 0.8f) : c_silver);
    px_fill(img, grip, {30, 30, 32});
    gen_fill(img, grip.x0, grip.y0 + 12, grip.x1, grip.y0 + 18, p.primary);
    px_fill(img, radiator, {40, 42, 46});
    for (int x = radiator.x0; x < radiator.x1; x += 3) gen_fill(img, x, radiator.y0, x + 1, radiator.y1, {70, 72, 78});
    px_gradient(img, swingarm, {200, 202, 206}, {150, 152, 158}, true);
    px_fill(img, plate_back, p.plate);
    px_fill(img, guard, p.style == 2 ? p.primary : c_black);
    px_fill(img, chain, {60, 58, 56});
    for (int x = chain.x0; x < chain.x1; x += 4) gen_fill(img, x, chain.y0 + 4, x + 2, chain.y1 - 4, {120, 118, 112});
    px_fill(img, spring, p.seat_band);
    for (int y = spring.y0; y < spring.y1; y += 4)
        gen_fill(img, spring.x0, y, spring.x1, y + 2, gen_shade(p.seat_band, 0.35f));
    px_fill(img, alloy, c_silver);
    px_fill(img, accent, p.accent);
    px_fill(img, airbox, {34, 34, 36});
}

// --- Wheels --------------------------------------------------------------------------

struct wheel_paint {
    gen_colour rim, hub, sprocket, letters;
};

void paint_wheels(image* img, const wheel_paint& p) {
    using namespace wheel_tex;
    // The tyre: v across the tread, from one bead to the other; light letters
    // on both sidewalls.
    px_fill(img, tyre, {38, 38, 40});
    gen_fill(img, tyre.x0, tyre.y0 + 14, tyre.x1, tyre.y1 - 14, {46, 46, 48});
    for (int k = 0; k < 4; k++) {
        int x = tyre.x0 + 8 + k * 64;
        mark(img, float(x), float(tyre.y0 + 4), 5, 5, p.letters, 0x5a3c1u * (k + 1));
        mark(img, float(x + 20), float(tyre.y1 - 9), 5, 5, p.letters, 0x93a77u * (k + 1));
    }
    px_fill(img, knob, {50, 50, 52});
    px_fill(img, rim, p.rim);
    gen_fill(img, rim.x0, rim.y0 + 6, rim.x1, rim.y0 + 10, gen_shade(p.rim, 0.7f));
    px_fill(img, hub, p.hub);
    px_fill(img, spoke, {176, 178, 184});
    // Disc: v from the inner edge (top) out; a dark carrier, then the
    // braking band with holes.
    px_fill(img, disc, {70, 72, 76});
    gen_fill(img, disc.x0, disc.y0 + 14, disc.x1, disc.y1, {190, 192, 198});
    for (int x = disc.x0 + 4; x < disc.x1; x += 8) gen_disc(img, float(x), disc.y0 + 23.0f, 2.2f, {60, 60, 64});
    px_fill(img, sprocket, p.sprocket);
    px_fill(img, axle, {60, 62, 66});
    px_fill(img, nipple, {200, 200, 204});
}

// --- Rider -------------------------------------------------------------------------------

struct gear_paint {
    gen_colour main, second, trim, pants, boots;
};

void paint_body(image* img, const gear_paint& p, int style) {
    using namespace body_tex;
    // Jersey: u round the torso from the right side (front half then back
    // half), v from the collar down to the crotch; the lowest part is the
    // pants' top with the belt.
    px_fill(img, jersey, p.main);
    gen_fill(img, jersey.x0, jersey.y0, jersey.x1, jersey.y0 + 16, p.second);  // shoulder yoke
    if (style % 2 == 0) {
        // Side panels down both flanks.
        for (int x : {0, 120, 248})
            gen_fill(img, jersey.x0 + x - 8, jersey.y0 + 16, jersey.x0 + x + 8, jersey.y0 + 66, p.second);
    } else {
        band(img, {jersey.x0, jersey.y0 + 24, jersey.x0 + 128, jersey.y0 + 56}, 0.2f, 0.55f, 0.2f, p.second);
        band(img, {jersey.x0 + 128, jersey.y0 + 24, jersey.x1, jersey.y0 + 56}, 0.2f, 0.55f, 0.2f, p.second);
    }
    gen_fill(img, jersey.x0 + 8, jersey.y0 + 16, jersey.x0 + 10, jersey.y0 + 66, p.trim);
    mark(img, jersey.x0 + 44, jersey.y0 + 26, 10, 3, p.trim, 0xa5c3u + style);  // chest mark
    gen_fill(img, jersey.x0, jersey.y0 + 66, jersey.x1, jersey.y0 + 72, p.trim);
    gen_fill(img, jersey.x0, jersey.y0 + 72, jersey.x1, jersey.y1, p.pants);
    gen_fill(img, jersey.x0, jersey.y0 + 72, jersey.x1, jersey.y0 + 76, {26, 26, 28});  // belt
    // Sleeves: v from the shoulder out to the wrist.
    px_fill(img, sleeve, p.main);
    gen_fill(img, sleeve.x0, sleeve.y0, sleeve.x1, sleeve.y0 + 6, p.second);
    gen_fill(img, sleeve.x0, sleeve.y0 + 14, sleeve.x1, sleeve.y0 + 18, p.second);
    gen_fill(img, sleeve.x0, sleeve.y1 - 5, sleeve.x1, sleeve.y1, p.trim);
    px_fill(img, collar, p.trim);
    px_fill(img, belt, {26, 26, 28});
    px_fill(img, glove, p.second);
    gen_fill(img, glove.x0, glove.y0, glove.x0 + 24, glove.y1, p.trim);
    px_fill(img, cuff, p.trim);
    // Pants: u round the leg from the outside, v from the hip to the boot top.
    px_fill(img, pants, p.pants);
    gen_fill(img, pants.x0, pants.y0, pants.x0 + 14, pants.y1, p.second);
    gen_fill(img, pants.x1 - 14, pants.y0, pants.x1, pants.y1, p.second);
    gen_fill(img, pants.x0 + 56, pants.y0 + 30, pants.x0 + 72, pants.y1, p.trim);
    px_fill(img, seat_pants, p.pants);
    px_fill(img, knee, {40, 40, 44});
    // Boots: v from the top down.
    px_fill(img, boot, p.boots);
    gen_fill(img, boot.x0, boot.y1 - 10, boot.x1, boot.y1, {36, 36, 38});
    gen_fill(img, boot.x0, boot.y0, boot.x1, boot.y0 + 4, p.second);
    px_fill(img, sole, {30, 30, 30});
    px_fill(img, buckle, {150, 152, 158});
    px_fill(img, skin, {210, 160, 130});
}

struct helmet_paint {
    gen_colour shell, stripe, trim, lens, strap;
};

void paint_head(image* img, const helmet_paint& p, int style) {
    using namespace head_tex;
    // Shell: u round from the back (right side at a quarter, front at a
    // half), v from the crown down.
    px_fill(img, shell, p.shell);
    // A stripe over the top from front to back, and one round the rim.
    gen_fill(img, shell.x0 + 120, shell.y0, shell.x0 + 136, shell.y1, p.stripe);
    gen_fill(img, shell.x0, shell.y0, shell.x0 + 8, shell.y1, p.stripe);
    gen_fill(img, shell.x1 - 8, shell.y0, shell.x1, shell.y1, p.stripe);
    gen_fill(img, shell.x0, shell.y1 - 8, shell.x1, shell.y1, p.trim);
    if (style == 1) {
        for (int k = 0; k < 4; k++) band(img, shell, 0.05f + 0.25f * k, 0.12f + 0.25f * k, 0.05f, p.trim);
    } else if (style == 2) {
        gen_fill(img, shell.x0, shell.y0 + 34, shell.x1, shell.y0 + 46, p.trim);
    } else {
        for (float cx : {64.0f, 192.0f}) gen_disc(img, shell.x0 + cx, shell.y0 + 40, 14, p.stripe);
    }
    px_fill(img, peak, p.shell);
    gen_fill(img, peak.x0, peak.y0 + 12, peak.x1, peak.y0 + 20, p.stripe);
    px_fill(img, chin, p.stripe);
    gen_fill(img, chin.x0 + 36, chin.y0, chin.x0 + 60, chin.y1, {40, 40, 44});
    px_fill(img, strap, p.strap);
    for (int x = strap.x0 + 6; x < strap.x1; x += 20) gen_fill(img, x, strap.y0 + 4, x + 10, strap.y1 - 4, p.trim);
    px_gradient(img, lens, gen_shade(p.lens, 1.3f), gen_shade(p.lens, 0.6f), true);
    px_fill(img, frame, {28, 28, 30});
    px_fill(img, lining, {36, 36, 38});
}

// --- Files ----------------------------------------------------------------------------------

bool write_text(const char* outdir, const char* file, const char* text, char* error, int error_size) {
    char path[1024];
    data_stream* s = gen_path(path, sizeof path, outdir, file) ? data_open(path, "wb") : nullptr;
    bool ok = s && data_puts(s, text) >= 0 && !data_error(s);
    if (s) data_close(s);
    if (!ok) snprintf(error, error_size, "can't write '%s/%s'\n", outdir, file);
    return ok;
}

// A picture painted into a fresh image and saved.
template <class F>
bool picture(const char* outdir, const char* file, int w, int h, F paint, char* error, int error_size) {
    image img = {};
    if (!image_alloc(&img, w, h, 3, 1)) {
        snprintf(error, error_size, "out of memory for '%s'\n", file);
        return false;
    }
    paint(&img);
    bool ok = gen_save_image(outdir, file, &img, error, error_size);
    image_free(&img);
    return ok;
}

bool write_bike_picture(const char* outdir, const char* file, bike_paint p, char* error, int error_size) {
    uint32_t seed = name_hash(file);
    if (!picture(
            outdir, file, bike_tex::size, bike_tex::size, [&](image* img) { paint_bike(img, p, seed); }, error,
            error_size))
        return false;
    char info_name[160], info[200];
    snprintf(info_name, sizeof info_name, "%s.info", file);
    snprintf(info, sizeof info, "[numberbackground:%.3f,%.3f,%.3f]\n[numberforeground:%.3f,%.3f,%.3f]\n",
             p.plate.r / 255.0, p.plate.g / 255.0, p.plate.b / 255.0, p.digits.r / 255.0, p.digits.g / 255.0,
             p.digits.b / 255.0);
    return write_text(outdir, info_name, info, error, error_size);
}

}  // namespace

gen_bike_kind gen_bike_kind_of(const char* stem) {
    gen_bike_kind k = {make_austrian, false, false};
    for (const make_prefix& m : make_prefixes)
        if (strncmp(stem, m.prefix, strlen(m.prefix)) == 0) {
            k.make = m.make;
            break;
        }
    // Two-strokes: a displacement with no "f" after it ("cr250", "125sx",
    // "yz125"), as opposed to "crf250", "250sxf", "yz250f".
    const char* digits = stem;
    while (*digits && (*digits < '0' || *digits > '9')) digits++;
    const char* after = digits;
    while (*after >= '0' && *after <= '9') after++;
    bool four = strncmp(stem, "crf", 3) == 0 || strncmp(stem, "rmz", 3) == 0 || strncmp(stem, "fc", 2) == 0 ||
                *after == 'f' || strncmp(after, "sxf", 3) == 0;
    k.two_stroke = *digits && !four;
    // Later bodywork: a "v" year from 2013 on.
    const char* v = strstr(stem, "v20");
    k.newer = v && atoi(v + 1) >= 2013;
    return k;
}

bool gen_write_model_textures(const char* outdir, char* error, int error_size) {
    // Each bike picture the catalogue names, once.
    const char* done[bike_catalogue_size];
    int done_count = 0;
    for (int i = 0; i < bike_catalogue_size; i++) {
        const char* name = bike_catalogue_entry(i)->data_names[bike_data_bike_texture] + 1;  // past "@"
        bool seen = false;
        for (int k = 0; k < done_count && !seen; k++) seen = strcmp(done[k], name) == 0;
        if (seen) continue;
        done[done_count++] = name;
        bike_paint p = make_paint(gen_bike_kind_of(name).make);
        if (strstr(name, "_se")) {
            // The special edition: white plastics with the team colour as graphics.
            p.secondary = p.primary;
            p.primary = c_white;
            p.side = c_white;
            p.plate = c_white;
            p.digits = c_black;
            p.style = 1;
        }
        if (!write_bike_picture(outdir, name, p, error, error_size)) return false;
    }
    // Bike skins: "<bike>-alt1.png" and "-alt2.png", the base colours with
    // the other graphics and the colours turned round.
    const struct {
        const char* bike;
        int variants;
    } skins[] = {{"cr125", 1},  {"kx125", 1},  {"rm125", 1},  {"yz125", 1},
                 {"crf250", 2}, {"kx250f", 2}, {"rmz250", 2}, {"yz250f", 2}};
    for (const auto& s : skins)
        for (int v = 1; v <= s.variants; v++) {
            bike_paint p = make_paint(gen_bike_kind_of(s.bike).make);
            p.style = (p.style + v) % 3;
            if (v == 1) {
                p.secondary = p.accent;
                p.accent = c_white;
            } else {
                gen_colour c = p.primary;
                p.primary = c_black;
                p.secondary = c;
                p.side = c_black;
                p.fork = c_black;
            }
            char name[64];
            snprintf(name, sizeof name, "%s-alt%d.png", s.bike, v);
            if (!write_bike_picture(outdir, name, p, error, error_size)) return false;
        }

    // Wheels and their skins.
    const struct {
        const char* file;
        wheel_paint paint;
    } wheels[] = {
        {"wheels.png", {c_silver, {70, 72, 76}, c_silver, {120, 120, 124}}},
        {"wheels-alt1.png", {c_gold, {30, 70, 170}, c_gold, {200, 170, 60}}},
        {"wheels-alt2.png", {{34, 70, 180}, {30, 30, 32}, {230, 100, 20}, {200, 200, 204}}},
    };
    for (const auto& w : wheels)
        if (!picture(
                outdir, w.file, wheel_tex::width, wheel_tex::height, [&](image* img) { paint_wheels(img, w.paint); },
                error, error_size))
            return false;

    // Riding gear and helmets.
    const gear_paint gear[] = {
        {{200, 30, 36}, c_white, c_black, {40, 40, 44}, c_white},
        {{30, 80, 190}, c_white, {240, 200, 30}, {30, 40, 90}, c_white},
        {{30, 30, 34}, {110, 200, 40}, c_white, {30, 30, 34}, c_black},
        {{240, 120, 20}, {90, 92, 100}, c_black, {60, 62, 70}, {240, 120, 20}},
    };
    const helmet_paint helmets[] = {
        {c_white, {200, 30, 36}, c_black, {70, 90, 120}, {200, 30, 36}},
        {c_black, {250, 210, 20}, c_white, {150, 100, 40}, {250, 210, 20}},
        {{30, 80, 190}, c_white, {240, 200, 30}, {60, 70, 80}, c_white},
        {{150, 230, 30}, c_black, c_white, {40, 110, 60}, c_black},
    };
    for (int k = 0; k < 4; k++) {
        char name[64];
        if (k == 0)
            snprintf(name, sizeof name, "rider_body.png");
        else
            snprintf(name, sizeof name, "rider_body-alt%d.png", k);
        if (!picture(
                outdir, name, body_tex::size, body_tex::size, [&](image* img) { paint_body(img, gear[k], k); }, error,
                error_size))
            return false;
        if (k == 0)
            snprintf(name, sizeof name, "rider_head.png");
        else
            snprintf(name, sizeof name, "rider_head-alt%d.png", k);
        if (!picture(
                outdir, name, head_tex::width, head_tex::height, [&](image* img) { paint_head(img, helmets[k], k); },
                error, error_size))
            return false;
    }

    // The starting gate: a steel board with hazard bands top and bottom.
    return picture(
        outdir, "startgate.ppm", gate_tex::width, gate_tex::height,
        [](image* img) {
            using namespace gate_tex;
            px_gradient(img, board, {200, 202, 206}, {150, 152, 158}, true);
            for (int band_y : {board.y0, board.y1 - 10}) {
                gen_fill(img, board.x0, band_y, board.x1, band_y + 10, {240, 200, 20});
                for (int x = -10; x < board.x1; x += 16) {
                    const float stripe[][2] = {{float(x), float(band_y)},
                                               {float(x + 8), float(band_y)},
                                               {float(x + 18), float(band_y + 10)},
                                               {float(x + 10), float(band_y + 10)}};
                    gen_polygon(img, stripe, 4, {24, 24, 26});
                }
            }
            for (int x = board.x0 + 8; x < board.x1 - 4; x += 12)
                gen_fill(img, x, board.y0 + 14, x + 2, board.y1 - 14, {120, 122, 128});
            px_fill(img, steel, {120, 124, 130});
            px_fill(img, hinge, {70, 72, 76});
        },
        error, error_size);
}
