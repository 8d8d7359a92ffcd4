// The bike's models: frame, fork upper and lower, swing arm, number plate
// surfaces and the two wheels, built from the catalogue's geometry.
//
// Each part is modelled in the bike's frame at rest (x to the rider's right,
// y up from the ground, the front wheel at the smaller z) and then moved into
// its body's own coordinates, whose origin is the body's rest position in the
// catalogue: the frame, side panels and side plates on the frame body, the
// triple clamps, handlebar, front fender and front plate on the fork upper
// body (they steer), the sliders and axle lugs on the fork lower body (they
// move with the front wheel), the arms, chain and axle blocks on the
// swing arm body, and each wheel about its axle (the x axis).
//
// All bikes share the catalogue's geometry, so the parts differ only by make
// and engine: a two-stroke has a finned cylinder and an expansion chamber, a
// four-stroke a square head and a header pipe, and the later bodywork has
// sharper shrouds.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "gen/bikes.h"
#include "gen/gen.h"
#include "gen/looks.h"
#include "sim/catalogue.h"

namespace {

constexpr float pi = 3.14159265f;

const gen_material plastic = {20, 1, 0.3f, 0.3f, 0.3f};
const gen_material metal = {40, 1, 0.65f, 0.65f, 0.65f};
const gen_material matte = {6, 1, 0.08f, 0.08f, 0.08f};
const gen_material chrome_gloss = {-1, 0.45f, 1, 1, 1};

gen_vec v3(const bike_vec3& b) { return {b.x, b.y, b.z}; }

gen_rect bt(const gen_px_box& b) { return gen_uv(b, bike_tex::size, bike_tex::size); }
gen_rect wt(const gen_px_box& b) { return gen_uv(b, wheel_tex::width, wheel_tex::height); }

// Segment counts scale with the detail (1 full, lower for the "_lod" files);
// the small parts and the tyres' knobs are left out below 0.75 unless all
// parts are asked for.
struct detail {
    float q;
    bool all_parts;
    bool fine() const { return q >= 0.75f || all_parts; }
    int operator()(int n) const {
        int k = int(n * q + 0.5f);
        return k < 3 ? 3 : k;
    }
};

// The shared geometry from the catalogue.
struct geometry {
    gen_vec front_axle, rear_axle, head, fork_lower, pivot, swingarm, frame;
    float front_ring, front_section, rear_ring, rear_section, spacing;
    gen_vec steer;  // unit, from the fork lower position up to the steering head
    gen_vec ahead;  // unit, square to the steering axis, forward and up
    // A point on fork tube `side` (-1 left, +1 right) at s ft up the tube from
    // the axle; the tubes run parallel to the steering axis through the axle.
    gen_vec tube(float s, float side) const { return front_axle + steer * s + gen_vec{side * spacing / 2, 0, 0}; }
    // A point on the steering axis t ft above the steering head.
    gen_vec axis(float t) const { return head + steer * t; }
};

geometry catalogue_geometry() {
    const bike_spec* b = bike_catalogue_entry(0);
    geometry g;
    g.front_axle = v3(b->front_wheel.position);
    g.rear_axle = v3(b->rear_wheel.position);
    g.head = v3(b->fork_upper_position);
    g.fork_lower = v3(b->fork_lower_position);
    g.pivot = v3(b->swingarm_pivot);
    g.swingarm = v3(b->swingarm_position);
    g.frame = v3(b->frame_position);
    g.front_ring = b->front_wheel.ring_radius;
    g.front_section = b->front_wheel.section_radius;
    g.rear_ring = b->rear_wheel.ring_radius;
    g.rear_section = b->rear_wheel.section_radius;
    g.spacing = b->fork_tube_spacing;
    g.steer = normalise(g.head - g.fork_lower);
    g.ahead = normalise(cross(g.steer, {1, 0, 0}));  // (0, steer.z, -steer.y)
    return g;
}

// A flat panel standing beside the bike: an outline of (z, y) points placed
// at x = side * (x_rear + flare * (z_rear - z)), facing outwards. With
// `graphics` the texture runs from the front of the bike (u0) to the rear on
// both sides; otherwise u grows to the viewer's right on each side (for
// numbers).
void side_panel(gen_mesh* m, const float (*zy)[2], int count, float side, float x_rear, float z_rear, float flare,
                float thickness, const gen_rect& uv, bool graphics) {
    // s runs along the panel's plane (to the front on the right, to the rear
    // on the left) so that s x t points away from the bike.
    gen_vec s = side > 0 ? normalise(gen_vec{flare, 0, -1}) : normalise(gen_vec{flare, 0, 1});
    gen_vec t = {0, 1, 0};
    gen_vec origin = {side * x_rear, 0, z_rear};
    float pts[64][2];
    float zmin = 1e9f, zmax = -1e9f, ymin = 1e9f, ymax = -1e9f;
    for (int k = 0; k < count && k < 64; k++) {
        float z = zy[k][0], y = zy[k][1];
        gen_vec p = {side * (x_rear + flare * (z_rear - z)), y, z};
        pts[k][0] = dot(p - origin, s);
        pts[k][1] = y;
        zmin = std::fmin(zmin, z);
        zmax = std::fmax(zmax, z);
        ymin = std::fmin(ymin, y);
        ymax = std::fmax(ymax, y);
    }
    auto s_of = [&](float z) {
        gen_vec p = {side * (x_rear + flare * (z_rear - z)), 0, z};
        return dot(p - origin, s);
    };
    float s0 = s_of(zmin), s1 = s_of(zmax);
    if (!graphics && s0 > s1) std::swap(s0, s1);
    gen_panel_mapped(m, pts, count, origin, s, t, thickness, uv, s0, ymin, s1, ymax);
}

// --- Frame -----------------------------------------------------------------------

// Shroud outlines (z, y): rounder older bodywork, sharper later one.
const float shroud_old[][2] = {{2.35f, 3.02f}, {2.36f, 2.6f}, {2.5f, 2.18f}, {2.82f, 2.02f}, {3.05f, 2.22f},
                               {3.3f, 2.62f},  {3.6f, 2.88f}, {3.7f, 3.08f}, {3.2f, 3.2f},   {2.7f, 3.17f}};
const float shroud_new[][2] = {{2.33f, 3.05f}, {2.38f, 2.45f}, {2.62f, 2.02f}, {2.9f, 2.1f},
                               {3.15f, 2.5f},  {3.72f, 2.92f}, {3.74f, 3.12f}, {2.9f, 3.2f}};
const float side_outline[][2] = {{4.4f, 3.1f},  {5.9f, 3.17f}, {6.0f, 2.95f}, {5.75f, 2.45f},
                                 {5.0f, 2.32f}, {4.5f, 2.42f}, {4.35f, 2.7f}};
static_assert(bike_side::panel_z0 == 4.35f && bike_side::panel_z1 == 6.0f && bike_side::panel_y0 == 2.32f &&
                  bike_side::panel_y1 == 3.17f,
              "the side panel picture spans the outline's bounds");
using bike_side::plate_y0;
using bike_side::plate_y1;
using bike_side::plate_z0;
using bike_side::plate_z1;
constexpr float side_panel_x = 0.37f, side_panel_flare = 0.03f, side_panel_z_rear = 6.0f;

void build_frame(gen_model* model, const geometry& g, const gen_bike_kind& kind, detail d) {
    gen_mesh* body = gen_add_mesh(model, plastic);
    gen_mesh* steel = gen_add_mesh(model, metal);
    gen_mesh* dull = gen_add_mesh(model, matte);
    const int round = d(8), thin = d(5);
    const bool fine = d.fine();  // the small parts

    // Head tube and the main spars down to the swing arm pivot.
    gen_tube(steel, g.axis(-0.3f), g.axis(0.2f), 0.085f, 0.085f, round, bt(bike_tex::frame));
    for (float sx : {-1.0f, 1.0f}) {
        const gen_vec spar[] = {{sx * 0.07f, 2.98f, 2.26f}, {sx * 0.25f, 2.9f, 2.6f},  {sx * 0.33f, 2.74f, 3.2f},
                                {sx * 0.34f, 2.45f, 3.85f}, {sx * 0.34f, 2.0f, 4.12f}, {sx * 0.33f, 1.55f, 4.12f},
                                {sx * 0.3f, 1.2f, 3.98f}};
        const float spar_r[] = {0.08f, 0.1f, 0.11f, 0.1f, 0.09f, 0.1f, 0.08f};
        gen_sweep(steel, spar, spar_r, 7, d(5), bt(bike_tex::frame), gen_cap_start | gen_cap_end, {0, 1, 0}, 3, 0.5f);
        // Engine cradle (the subframe under the seat is hidden by the side
        // panels and the airbox, and left out).
        const gen_vec cradle[] = {{sx * 0.02f, 1.9f, 2.5f},  {sx * 0.15f, 1.5f, 2.72f}, {sx * 0.18f, 1.05f, 3.02f},
                                  {sx * 0.18f, 0.9f, 3.45f}, {sx * 0.2f, 0.95f, 3.95f}, {sx * 0.3f, 1.2f, 4.02f}};
        const float cradle_r[] = {0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.05f};
        if (fine) gen_sweep(steel, cradle, cradle_r, 6, thin, bt(bike_tex::frame), gen_cap_start | gen_cap_end);
    }
    const gen_vec down[] = {g.axis(-0.2f), {0, 2.2f, 2.32f}, {0, 1.8f, 2.52f}};
    const float down_r[] = {0.065f, 0.065f, 0.06f};
    gen_sweep(steel, down, down_r, 3, round, bt(bike_tex::frame), gen_cap_start | gen_cap_end);
    // Swing arm pivot bolt.
    if (fine)
        gen_tube(steel, {-0.5f, g.pivot.y, g.pivot.z}, {0.5f, g.pivot.y, g.pivot.z}, 0.04f, 0.04f, thin,
                 bt(bike_tex::dark_metal));

    // Engine: crankcases with the clutch and ignition covers, cylinder and head.
    const float cases[][2] = {{-2.95f, 1.78f}, {-2.85f, 1.45f}, {-2.95f, 1.1f}, {-3.2f, 0.95f}, {-3.75f, 0.95f},
                              {-4.02f, 1.1f},  {-4.1f, 1.4f},   {-4.0f, 1.75f}, {-3.6f, 1.95f}, {-3.2f, 1.97f}};
    gen_panel(steel, cases, 10, {0.26f, 0, 0}, {0, 0, -1}, {0, 1, 0}, 0.52f, bt(bike_tex::engine));
    if (fine) {
        const float cover[][2] = {{0, 0.26f}, {0.24f, 0.26f}, {0.28f, 0.3f}, {0.28f, 0.34f}, {0, 0.34f}};
        gen_lathe(steel, {0, 1.4f, 3.35f}, {1, 0, 0}, cover, 5, d(10), bt(bike_tex::engine));
        const float ignition[][2] = {{0, -0.32f}, {0.2f, -0.32f}, {0.22f, -0.3f}, {0.22f, -0.26f}, {0, -0.26f}};
        gen_lathe(steel, {0, 1.45f, 3.45f}, {1, 0, 0}, ignition, 5, d(9), bt(bike_tex::engine));
    }
    gen_vec cyl_axis = normalise({0, 0.55f, -0.18f});
    gen_vec cyl_z = cross({1, 0, 0}, cyl_axis);
    gen_vec cyl_base = {0, 1.85f, 3.3f};
    if (kind.two_stroke) {
        // Finned barrel and head.
        float fins[24][2];
        int n = 0;
        fins[n][0] = 0.0f, fins[n++][1] = 0;
        for (int k = 0; k < 5; k++) {
            float h = 0.08f + k * 0.12f;
            fins[n][0] = 0.17f, fins[n++][1] = h;
            fins[n][0] = 0.25f, fins[n++][1] = h + 0.01f;
            fins[n][0] = 0.25f, fins[n++][1] = h + 0.05f;
            fins[n][0] = 0.17f, fins[n++][1] = h + 0.06f;
        }
        fins[n][0] = 0.15f, fins[n++][1] = 0.72f;
        fins[n][0] = 0.0f, fins[n++][1] = 0.74f;
        gen_lathe(steel, cyl_base, cyl_axis, fins, n, d(12), bt(bike_tex::cylinder));
        // Spark plug.
        if (fine)
            gen_tube(dull, cyl_base + cyl_axis * 0.72f, cyl_base + cyl_axis * 0.82f, 0.03f, 0.03f, thin,
                     bt(bike_tex::black));
    } else {
        gen_box(steel, cyl_base + cyl_axis * 0.3f, {1, 0, 0}, cyl_axis, cyl_z, {0.19f, 0.3f, 0.2f},
                bt(bike_tex::cylinder));
        gen_box(steel, cyl_base + cyl_axis * 0.7f, {1, 0, 0}, cyl_axis, cyl_z, {0.22f, 0.12f, 0.23f},
                bt(bike_tex::engine));
        gen_box(dull, cyl_base + cyl_axis * 0.85f, {1, 0, 0}, cyl_axis, cyl_z, {0.16f, 0.04f, 0.18f},
                bt(bike_tex::black));
    }
    gen_box(steel, {-0.22f, 0.86f, 3.05f}, {0.22f, 0.92f, 3.95f}, bt(bike_tex::alloy));  // skid plate

    // Radiators behind the shrouds.
    for (float sx : {-1.0f, 1.0f})
        gen_box(steel, {sx * 0.31f, 2.45f, 2.62f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.05f, 0.3f, 0.2f},
                bt(bike_tex::radiator));

    // Fuel tank, seat and rear fender.
    {
        const float z[] = {2.42f, 2.5f, 2.9f, 3.3f, 3.55f};
        const float y[] = {2.86f, 2.9f, 2.93f, 2.92f, 2.85f};
        const float ra[] = {0.16f, 0.27f, 0.32f, 0.3f, 0.2f};
        const float rb[] = {0.14f, 0.22f, 0.26f, 0.25f, 0.18f};
        gen_ring r[5];
        for (int k = 0; k < 5; k++) r[k] = {{0, y[k], z[k]}, {1, 0, 0}, {0, 1, 0}, ra[k], rb[k], k / 4.0f, 3};
        gen_loft(body, r, 5, d(12), bt(bike_tex::tank), gen_cap_start | gen_cap_end);
        if (fine) gen_tube(dull, {0, 3.15f, 2.85f}, {0, 3.21f, 2.85f}, 0.07f, 0.07f, thin, bt(bike_tex::black));
    }
    {
        const float z[] = {3.2f, 3.4f, 3.8f, 4.6f, 5.4f, 5.95f, 6.05f};
        const float y[] = {3.02f, 3.14f, 3.2f, 3.22f, 3.24f, 3.25f, 3.23f};
        const float ra[] = {0.1f, 0.18f, 0.23f, 0.25f, 0.24f, 0.2f, 0.12f};
        const float rb[] = {0.06f, 0.1f, 0.12f, 0.12f, 0.12f, 0.11f, 0.06f};
        gen_ring r[7];
        for (int k = 0; k < 7; k++) r[k] = {{0, y[k], z[k]}, {1, 0, 0}, {0, 1, 0}, ra[k], rb[k], k / 6.0f, 3.5f};
        gen_loft(dull, r, 7, d(12), bt(bike_tex::seat), gen_cap_start | gen_cap_end);
    }
    {
        const float z[] = {5.35f, 5.8f, 6.4f, 6.9f, 7.2f};
        const float y[] = {3.1f, 3.12f, 3.16f, 3.25f, 3.36f};
        const float ra[] = {0.28f, 0.28f, 0.25f, 0.2f, 0.13f};
        gen_ring r[5];
        for (int k = 0; k < 5; k++) r[k] = {{0, y[k], z[k]}, {1, 0, 0}, {0, 1, 0}, ra[k], 0.035f, k / 4.0f, 5};
        gen_loft(body, r, 5, d(10), bt(bike_tex::rear_fender), gen_cap_start | gen_cap_end);
    }
    // Airbox and the shock with its spring, under the seat.
    gen_box(dull, {0, 2.62f, 4.72f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.22f, 0.3f, 0.4f}, bt(bike_tex::airbox));
    if (fine) {
        gen_vec top = {0, 2.88f, 4.3f}, bottom = {0, 1.75f, 4.5f};
        gen_tube(steel, top, lerp(top, bottom, 0.35f), 0.08f, 0.08f, thin, bt(bike_tex::fork_outer));
        gen_tube(steel, lerp(top, bottom, 0.2f), lerp(top, bottom, 0.95f), 0.13f, 0.13f, d(8), bt(bike_tex::spring), 0);
        gen_tube(steel, lerp(top, bottom, 0.5f), bottom, 0.05f, 0.05f, thin, bt(bike_tex::chrome));
        gen_tube(steel, {0.09f, 2.75f, 4.4f}, {0.09f, 2.45f, 4.5f}, 0.06f, 0.06f, thin, bt(bike_tex::fork_outer));
    }

    // Shrouds and side panels.
    const float(*shroud)[2] = kind.newer ? shroud_new : shroud_old;
    int shroud_count =
        kind.newer ? int(sizeof shroud_new / sizeof shroud_new[0]) : int(sizeof shroud_old / sizeof shroud_old[0]);
    for (float sx : {-1.0f, 1.0f}) {
        side_panel(body, shroud, shroud_count, sx, 0.4f, 3.75f, 0.09f, 0.03f, bt(bike_tex::shroud), true);
        side_panel(body, side_outline, int(sizeof side_outline / sizeof side_outline[0]), sx, side_panel_x,
                   side_panel_z_rear, side_panel_flare, 0.03f, bt(bike_tex::side_panel), true);
    }

    // Exhaust: header or expansion chamber, then the silencer on the right.
    if (kind.two_stroke) {
        const gen_vec pipe[] = {{0, 2.05f, 2.98f},     {0, 1.92f, 2.66f},     {0.08f, 1.62f, 2.48f},
                                {0.26f, 1.48f, 2.66f}, {0.37f, 1.68f, 3.15f}, {0.38f, 1.98f, 3.7f},
                                {0.38f, 2.18f, 4.15f}, {0.4f, 2.3f, 4.45f}};
        const float pipe_r[] = {0.07f, 0.08f, 0.11f, 0.15f, 0.17f, 0.14f, 0.07f, 0.05f};
        gen_sweep(steel, pipe, pipe_r, 8, d(8), bt(bike_tex::header), 0, {0, 0, 1});
    } else {
        gen_vec port = cyl_base + cyl_axis * 0.68f - cyl_z * 0.22f;
        const gen_vec pipe[] = {port,
                                port + gen_vec{0.05f, -0.08f, -0.14f},
                                {0.18f, 2.2f, 2.62f},
                                {0.3f, 1.85f, 2.8f},
                                {0.38f, 1.82f, 3.3f},
                                {0.4f, 2.05f, 3.95f},
                                {0.42f, 2.3f, 4.45f}};
        const float pipe_r[] = {0.06f, 0.065f, 0.07f, 0.07f, 0.07f, 0.075f, 0.07f};
        gen_sweep(steel, pipe, pipe_r, 7, d(7), bt(bike_tex::header), 0, {0, 0, 1});
    }
    {
        gen_vec a = {0.42f, 2.3f, 4.42f}, b = {0.47f, 2.72f, 5.98f};
        gen_vec axis = normalise(b - a);
        const float can[][2] = {{0.0f, 0},     {0.1f, 0},      {0.145f, 0.12f}, {0.145f, 1.45f},
                                {0.12f, 1.6f}, {0.04f, 1.61f}, {0.04f, 1.72f},  {0, 1.72f}};
        gen_lathe(steel, a, axis, can, 8, d(9), bt(bike_tex::silencer));
    }

    // Foot pegs (under the rider's foot points), brake pedal and gear lever.
    for (float sx : {-1.0f, 1.0f}) {
        if (!fine) break;
        gen_box(steel, {sx * 0.58f, 1.38f, 4.19f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.16f, 0.035f, 0.08f},
                bt(bike_tex::dark_metal));
        gen_box(steel, {sx * 0.38f, 1.4f, 4.15f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.06f, 0.08f, 0.1f},
                bt(bike_tex::dark_metal));
    }
    if (!fine) {
        gen_model_translate(model, -g.frame);
        return;
    }
    gen_tube(steel, {0.42f, 1.42f, 4.05f}, {0.5f, 1.32f, 3.6f}, 0.03f, 0.025f, thin, bt(bike_tex::dark_metal));
    gen_tube(steel, {-0.36f, 1.6f, 3.85f}, {-0.52f, 1.5f, 3.55f}, 0.025f, 0.025f, thin, bt(bike_tex::dark_metal));
    // Countershaft sprocket, where the chain on the swing arm starts.
    gen_tube(steel, {-0.38f, g.pivot.y - 0.1f, 3.9f}, {-0.34f, g.pivot.y - 0.1f, 3.9f}, 0.11f, 0.11f, d(8),
             bt(bike_tex::dark_metal));
    gen_model_translate(model, -g.frame);
}

// Number plates on the side panels, readable from each side.
void build_side_plates(gen_model* model, const geometry& g) {
    gen_mesh* m = gen_add_mesh(model, plastic);
    const float quad[][2] = {{plate_z0, plate_y0}, {plate_z1, plate_y0}, {plate_z1, plate_y1}, {plate_z0, plate_y1}};
    const gen_rect whole = {0, 1, 1, 0};
    for (float sx : {-1.0f, 1.0f}) {
        // Just outside the panel's outer face; the quad's winding is fixed
        // by side_panel (it triangulates either way round).
        side_panel(m, quad, 4, sx, side_panel_x + 0.006f, side_panel_z_rear, side_panel_flare, 0, whole, false);
    }
    gen_model_translate(model, -g.frame);
}

// --- Fork upper -------------------------------------------------------------------

// The front plate: on the fork tubes, facing forward and up square to the
// steering axis; s to the viewer's right (-x), t up along the axis.
constexpr float plate_up = 0.32f;     // centre, ft above the steering head along the axis
constexpr float plate_ahead = 0.36f;  // and ahead of the axis
constexpr float plate_half = 0.34f;   // half size of the number patch

void plate_frame(const geometry& g, gen_vec* origin, gen_vec* s, gen_vec* t) {
    *origin = g.axis(plate_up) + g.ahead * plate_ahead;
    *s = {-1, 0, 0};
    *t = g.steer;
}

void build_fork_upper(gen_model* model, const geometry& g, detail d) {
    gen_mesh* body = gen_add_mesh(model, plastic);
    gen_mesh* steel = gen_add_mesh(model, metal);
    gen_mesh* dull = gen_add_mesh(model, matte);
    const int round = d(8), thin = d(5);

    // Triple clamps square to the steering axis, holding both tubes.
    const float clamp[][2] = {{-0.54f, 0.06f}, {-0.5f, -0.06f}, {-0.3f, -0.1f}, {0, -0.14f},
                              {0.3f, -0.1f},   {0.5f, -0.06f},  {0.54f, 0.06f}, {0.5f, 0.22f},
                              {0.3f, 0.22f},   {0, 0.16f},      {-0.3f, 0.22f}, {-0.5f, 0.22f}};
    for (float t : {-0.36f, 0.28f}) {
        gen_panel(steel, clamp, 12, g.axis(t), {1, 0, 0}, g.ahead, 0.1f, bt(bike_tex::alloy));
    }
    gen_tube(steel, g.axis(0.28f), g.axis(0.34f), 0.07f, 0.07f, thin, bt(bike_tex::dark_metal));  // stem nut
    // Outer fork tubes, between and above the clamps.
    float top_s = dot(g.axis(0.4f) - g.front_axle, g.steer);
    for (float side : {-1.0f, 1.0f}) {
        gen_tube(steel, g.tube(1.2f, side), g.tube(top_s, side), 0.1f, 0.1f, round, bt(bike_tex::fork_outer));
        gen_tube(dull, g.tube(top_s, side), g.tube(top_s + 0.05f, side), 0.085f, 0.06f, round, bt(bike_tex::black));
    }

    // Handlebar: risers on the top clamp, the bend up and back to the grips.
    const bike_spec* b = bike_catalogue_entry(0);
    gen_vec hand_r = v3(b->fork_upper_position) + v3(b->skeleton.points[bike_skeleton_right_hand]);
    gen_vec clamp_top = g.axis(0.34f);
    gen_vec bar_mid = {0, hand_r.y - 0.42f, hand_r.z - 0.4f};
    for (float sx : {-1.0f, 1.0f}) {
        gen_vec foot = clamp_top + gen_vec{sx * 0.16f, 0, 0};
        gen_tube(steel, foot, {sx * 0.16f, bar_mid.y - 0.02f, bar_mid.z}, 0.05f, 0.05f, thin, bt(bike_tex::dark_metal));
    }
    {
        gen_vec end_l = {-hand_r.x - 0.22f, hand_r.y + 0.01f, hand_r.z + 0.03f};
        gen_vec end_r = {hand_r.x + 0.22f, hand_r.y + 0.01f, hand_r.z + 0.03f};
        const gen_vec bar[] = {end_l,
                               {-hand_r.x + 0.25f, hand_r.y - 0.02f, hand_r.z - 0.02f},
                               {-0.55f, bar_mid.y + 0.12f, bar_mid.z + 0.12f},
                               {-0.3f, bar_mid.y, bar_mid.z},
                               {0.3f, bar_mid.y, bar_mid.z},
                               {0.55f, bar_mid.y + 0.12f, bar_mid.z + 0.12f},
                               {hand_r.x - 0.25f, hand_r.y - 0.02f, hand_r.z - 0.02f},
                               end_r};
        const float bar_r[] = {0.04f, 0.04f, 0.045f, 0.05f, 0.05f, 0.045f, 0.04f, 0.04f};
        gen_sweep(steel, bar, bar_r, 8, thin, bt(bike_tex::bar), gen_cap_start | gen_cap_end, {0, 1, 0});
        // Grips round the riders' hand points, and the bar pad.
        for (float sx : {-1.0f, 1.0f}) {
            gen_vec c = {sx * hand_r.x, hand_r.y, hand_r.z};
            gen_vec dir = normalise(sx > 0 ? end_r - bar[6] : end_l - bar[1]);
            gen_tube(dull, c - dir * 0.2f, c + dir * 0.22f, 0.065f, 0.065f, round, bt(bike_tex::grip));
            // Levers ahead of the grips.
            gen_vec pivot = c - dir * 0.28f + gen_vec{0, 0.02f, -0.08f};
            gen_tube(steel, pivot, pivot + dir * 0.45f + gen_vec{0, -0.06f, -0.12f}, 0.025f, 0.02f, thin,
                     bt(bike_tex::alloy));
            gen_box(dull, c - dir * 0.33f + gen_vec{0, 0.04f, 0.02f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                    {0.06f, 0.05f, 0.05f}, bt(bike_tex::black));
        }
        gen_tube(body, {-0.3f, bar_mid.y + 0.07f, bar_mid.z}, {0.3f, bar_mid.y + 0.07f, bar_mid.z}, 0.06f, 0.06f, round,
                 bt(bike_tex::accent));
    }

    // Front fender: high under the lower clamp, clear of the tyre, from
    // between the fork tubes to a beak well ahead of the wheel (points along
    // it from the front, relative to the axle at rest as (z, y)). It steers
    // with the bars and stays put as the fork compresses.
    {
        const float path[][2] = {{-1.22f, 1.27f}, {-0.92f, 1.37f}, {-0.56f, 1.44f}, {-0.15f, 1.48f},
                                 {0.25f, 1.49f},  {0.55f, 1.48f},  {0.8f, 1.45f}};
        const float half[] = {0.12f, 0.19f, 0.24f, 0.26f, 0.26f, 0.24f, 0.2f};
        const int n = 7;
        gen_ring r[n];
        for (int k = 0; k < n; k++) {
            int a = k > 0 ? k - 1 : k, b2 = k < n - 1 ? k + 1 : k;
            gen_vec dir = normalise({0, path[b2][1] - path[a][1], path[b2][0] - path[a][0]});
            gen_vec out = {0, dir.z, -dir.y};
            r[k] = {g.front_axle + gen_vec{0, path[k][1], path[k][0]}, {1, 0, 0}, out, half[k], 0.03f,
                    float(k) / (n - 1), 5};
        }
        gen_loft(body, r, n, d(8), bt(bike_tex::fender), gen_cap_start | gen_cap_end);
        // The mount from the fender's tail up to the lower clamp.
        gen_vec tail = g.front_axle + gen_vec{0, 1.47f, 0.62f};
        gen_tube(dull, tail, g.axis(-0.4f) + g.ahead * 0.02f, 0.07f, 0.07f, thin, bt(bike_tex::black));
    }

    // Front plate backing, a little larger than the number patch.
    gen_vec origin, s, t;
    plate_frame(g, &origin, &s, &t);
    const float back[][2] = {{-0.4f, -0.3f}, {-0.28f, -0.46f}, {0, -0.5f},     {0.28f, -0.46f}, {0.4f, -0.3f},
                             {0.42f, 0.36f}, {0.3f, 0.44f},    {-0.3f, 0.44f}, {-0.42f, 0.36f}};
    gen_panel(body, back, 9, origin - normalise(cross(s, t)) * 0.004f, s, t, 0.04f, bt(bike_tex::plate_back));
    gen_model_translate(model, -g.head);
}

void build_front_plate(gen_model* model, const geometry& g) {
    gen_mesh* m = gen_add_mesh(model, plastic);
    gen_vec origin, s, t;
    plate_frame(g, &origin, &s, &t);
    const float quad[][2] = {
        {-plate_half, -plate_half}, {plate_half, -plate_half}, {plate_half, plate_half}, {-plate_half, plate_half}};
    gen_panel(m, quad, 4, origin + normalise(cross(s, t)) * 0.002f, s, t, 0, {0, 1, 1, 0});
    gen_model_translate(model, -g.head);
}

// --- Fork lower -------------------------------------------------------------------

void build_fork_lower(gen_model* model, const geometry& g, detail d) {
    gen_mesh* body = gen_add_mesh(model, plastic);
    gen_mesh* steel = gen_add_mesh(model, metal);
    gen_mesh* dull = gen_add_mesh(model, matte);
    const int round = d(8), thin = d(5);
    // The inner tubes slide a full fork travel into the outer ones: from the
    // axle lugs up to 0.15 ft inside the outer tubes' lower ends.
    const float inner_top = 1.35f;
    for (float side : {-1.0f, 1.0f}) {
        gen_tube(steel, g.tube(0.1f, side), g.tube(inner_top, side), 0.075f, 0.075f, round, bt(bike_tex::chrome));
        // Axle lug.
        const float lug[][2] = {{0, -0.16f},   {0.06f, -0.16f}, {0.1f, -0.12f},
                                {0.1f, 0.16f}, {0.085f, 0.24f}, {0, 0.25f}};
        gen_lathe(steel, g.tube(0, side), g.steer, lug, 6, round, bt(bike_tex::dark_metal));
        // Guard ahead of the slider.
        gen_vec gc = g.tube(0.45f, side) + g.ahead * 0.11f;
        gen_box(body, gc, {1, 0, 0}, g.steer, -g.ahead, {0.07f, 0.3f, 0.025f}, bt(bike_tex::guard));
    }
    // Axle and the brake caliper on the left, behind the slider.
    gen_tube(steel, g.front_axle + gen_vec{-0.5f, 0, 0}, g.front_axle + gen_vec{0.5f, 0, 0}, 0.035f, 0.035f, thin,
             bt(bike_tex::dark_metal));
    {
        gen_vec c = g.front_axle + normalise({0, 0.55f, 0.83f}) * 0.38f + gen_vec{-0.29f, 0, 0};
        gen_vec y = normalise({0, 0.55f, 0.83f});
        gen_box(dull, c, {1, 0, 0}, cross(y, {1, 0, 0}), y, {0.06f, 0.14f, 0.08f}, bt(bike_tex::black));
        // Caliper bracket to the lug.
        gen_tube(steel, g.tube(0.05f, -1) + gen_vec{0.06f, 0, 0}, c + gen_vec{0.02f, 0, 0}, 0.035f, 0.035f, thin,
                 bt(bike_tex::dark_metal));
    }
    // Chrome gloss on the inner tubes, drawn in the reflection pass.
    gen_mesh* gloss = gen_add_mesh(model, chrome_gloss);
    for (float side : {-1.0f, 1.0f})
        gen_tube(gloss, g.tube(0.25f, side), g.tube(inner_top, side), 0.076f, 0.076f, round, bt(bike_tex::chrome), 0);
    gen_model_translate(model, -g.fork_lower);
}

// --- Swing arm --------------------------------------------------------------------

constexpr float chain_x = -0.36f;  // chain line, left of the tyre
constexpr float arm_x = 0.46f;     // centre of each arm
constexpr float rear_sprocket_r = 0.4f;
constexpr float front_sprocket_r = 0.11f;

void build_swingarm(gen_model* model, const geometry& g, detail d) {
    gen_mesh* steel = gen_add_mesh(model, metal);
    gen_mesh* dull = gen_add_mesh(model, matte);
    const int thin = d(6);
    gen_vec p = g.pivot, a = g.rear_axle;
    for (float sx : {-1.0f, 1.0f}) {
        const gen_vec arm[] = {{sx * arm_x, p.y, p.z + 0.02f},
                               {sx * arm_x, lerp(p, a, 0.3f).y - 0.03f, lerp(p, a, 0.3f).z},
                               {sx * arm_x, lerp(p, a, 0.75f).y, lerp(p, a, 0.75f).z},
                               {sx * arm_x, a.y, a.z + 0.16f}};
        const float r[] = {0.13f, 0.13f, 0.1f, 0.08f};
        gen_sweep(steel, arm, r, 4, d(6), bt(bike_tex::swingarm), gen_cap_start | gen_cap_end, {0, 1, 0}, 3, 0.4f);
        // Axle block.
        gen_box(steel, {sx * arm_x, a.y, a.z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.06f, 0.085f, 0.13f},
                bt(bike_tex::dark_metal));
    }
    // Pivot tube and the brace in front of the tyre.
    gen_tube(steel, {-arm_x - 0.04f, p.y, p.z}, {arm_x + 0.04f, p.y, p.z}, 0.085f, 0.085f, d(8),
             bt(bike_tex::swingarm));
    gen_box(steel, {0, lerp(p, a, 0.22f).y, lerp(p, a, 0.22f).z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
            {arm_x, 0.07f, 0.06f}, bt(bike_tex::swingarm));
    // Linkage under the pivot.
    gen_box(steel, {0, p.y - 0.32f, p.z + 0.35f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.12f, 0.08f, 0.22f},
            bt(bike_tex::alloy));
    gen_tube(steel, {0, p.y - 0.25f, p.z + 0.2f}, {0, p.y - 0.05f, p.z + 0.55f}, 0.05f, 0.05f, thin,
             bt(bike_tex::alloy));
    // Rear axle.
    gen_tube(steel, a + gen_vec{-arm_x - 0.08f, 0, 0}, a + gen_vec{arm_x + 0.08f, 0, 0}, 0.04f, 0.04f, thin,
             bt(bike_tex::dark_metal));
    // Chain: top and bottom runs between the countershaft sprocket (beside
    // the pivot, on the frame) and the rear sprocket.
    gen_vec front = {chain_x, p.y - 0.1f, 3.9f};
    gen_vec rear = {chain_x, a.y, a.z};
    for (float sy : {1.0f, -1.0f}) {
        gen_vec f = front + gen_vec{0, sy * front_sprocket_r, 0};
        gen_vec r = rear + gen_vec{0, sy * rear_sprocket_r, 0};
        gen_vec dir = normalise(r - f);
        gen_vec up = cross(dir, {1, 0, 0});
        gen_box(dull, lerp(f, r, 0.5f), {1, 0, 0}, up, dir, {0.035f, 0.025f, length(r - f) / 2}, bt(bike_tex::chain));
    }
    // Chain slider on the left arm, brake caliper on the right.
    gen_box(dull, {-arm_x + 0.03f, lerp(p, a, 0.2f).y + 0.1f, lerp(p, a, 0.2f).z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
            {0.07f, 0.04f, 0.3f}, bt(bike_tex::black));
    gen_box(dull, {0.28f, a.y + 0.3f, a.z - 0.12f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.06f, 0.12f, 0.1f},
            bt(bike_tex::black));
    gen_model_translate(model, -g.swingarm);
}

// --- Wheels -------------------------------------------------------------------------

struct wheel_build {
    float ring, section;  // the catalogue's torus
    float disc_x, disc_in, disc_out;
    bool sprocket;  // rear: sprocket on the left
};

void build_wheel(gen_model* model, const geometry& g, const wheel_build& w, detail d) {
    (void)g;
    gen_mesh* rubber = gen_add_mesh(model, {4, 1, 0.06f, 0.06f, 0.06f});
    gen_mesh* steel = gen_add_mesh(model, metal);
    // The knobs stand 0.06 ft proud of the tread: under a pixel beyond about
    // 20 ft, so the copies drawn from 32 ft (as distances look in the
    // reference view) leave them out, and their 960 triangles a bike.
    const bool knobs = d.q >= 0.5f;
    const float knob_h = knobs ? 0.06f : 0;
    // Carcass: a motocross tyre on a large rim, narrower and flatter than the
    // catalogue's torus but reaching as far out (with its knobs, the torus'
    // outer radius). Its section is half an ellipse in (radius, x) round
    // (mid, 0) from bead to bead; the rim sits at three quarters of the
    // outer radius.
    const float top = w.ring + w.section - knob_h;
    const float rim_r = 0.75f * (w.ring + w.section);
    const float bead = 125 * pi / 180;
    const float half_x = 0.52f * w.section;
    const float half_r = (top - rim_r) / (1 - std::cos(bead));
    const float mid = top - half_r;
    const int around = d(32);
    // The full-detail wheel is seen from about 6 ft: there the rim and the
    // disc with 24 sides, the hub with 8 and the tyre's section with 8
    // facets stay within a third of a pixel of round in the largest view
    // (the tread's outline keeps its 32). The copies keep the counts they
    // had.
    const bool full = d.q >= 1;
    const int round_parts = full ? 24 : around;
    {
        float prof[16][2];
        int n = full ? 8 : (d(10) < 6 ? 6 : d(10));
        for (int k = 0; k <= n; k++) {
            float a = -bead + 2 * bead * k / n;
            prof[k][0] = mid + half_r * std::cos(a);
            prof[k][1] = half_x * std::sin(a);
        }
        gen_lathe(rubber, {0, 0, 0}, {1, 0, 0}, prof, n + 1, around, wt(wheel_tex::tyre));
    }
    float rim_out = rim_r + 0.01f;
    float rim_in = rim_out - 0.08f;
    float rim_half = half_x * std::sin(bead) + 0.02f;
    {
        // The rim: a channel, profile counter-clockwise in (radius, x).
        const float prof[][2] = {{rim_in, -rim_half * 0.7f},
                                 {rim_out, -rim_half},
                                 {rim_out, -rim_half},
                                 {rim_out - 0.02f, -rim_half * 0.6f},
                                 {rim_out - 0.02f, rim_half * 0.6f},
                                 {rim_out, rim_half},
                                 {rim_out, rim_half},
                                 {rim_in, rim_half * 0.7f},
                                 {rim_in, rim_half * 0.7f},
                                 {rim_in, -rim_half * 0.7f}};
        gen_lathe(steel, {0, 0, 0}, {1, 0, 0}, prof, 10, round_parts, wt(wheel_tex::rim));
    }
    if (knobs) {
        // Alternating knobs: one on the centre line, then a pair on the
        // shoulders, at 32 places round a carcass of any segments.
        const int places = 32;
        for (int k = 0; k < places; k++) {
            float phi = 2 * pi * (k + 0.5f) / places;
            gen_vec radial = {0, std::cos(phi), std::sin(phi)};
            gen_vec along = {0, -std::sin(phi), std::cos(phi)};
            const float centre_only[] = {0};
            const float shoulders[] = {-0.8f, 0.8f};
            const float* list = k % 2 ? shoulders : centre_only;
            int count = k % 2 ? 2 : 1;
            for (int q = 0; q < count; q++) {
                float a = list[q];
                // Base on the carcass, standing square to it.
                gen_vec out = normalise(radial * (std::cos(a) / half_r) + gen_vec{std::sin(a) / half_x, 0, 0});
                gen_vec base = radial * (mid + half_r * std::cos(a)) + gen_vec{half_x * std::sin(a), 0, 0} - out * 0.01f;
                gen_vec x = normalise(cross(out, along));
                gen_frustum(rubber, base, x, out, along, 0.06f, 0.07f, 0.05f, 0.055f, knob_h + 0.01f,
                            wt(wheel_tex::knob));
            }
        }
    }
    // Hub and spokes.
    {
        const float hub[][2] = {{0.05f, -0.34f}, {0.1f, -0.34f},  {0.1f, -0.22f}, {0.16f, -0.2f},
                                {0.16f, -0.15f}, {0.09f, -0.12f}, {0.09f, 0.12f}, {0.16f, 0.15f},
                                {0.16f, 0.2f},   {0.1f, 0.22f},   {0.1f, 0.34f},  {0.05f, 0.34f}};
        gen_lathe(steel, {0, 0, 0}, {1, 0, 0}, hub, 12, full ? 8 : d(12), wt(wheel_tex::hub));
        int spokes = d.fine() ? 32 : 16;
        for (int k = 0; k < spokes; k++) {
            float phi = 2 * pi * k / spokes;
            float side = k % 2 ? 1.0f : -1.0f;
            float lean = (k / 2) % 2 ? 0.5f : -0.5f;
            gen_vec a = {side * 0.17f, 0.15f * std::cos(phi), 0.15f * std::sin(phi)};
            gen_vec b = {side * 0.04f, rim_in * std::cos(phi + lean * 0.6f), rim_in * std::sin(phi + lean * 0.6f)};
            gen_tube(steel, a, b, 0.014f, 0.012f, 3, wt(wheel_tex::spoke), 0);
        }
    }
    // Brake disc: a flat ring (profile counter-clockwise), carried by the hub.
    {
        float x = w.disc_x, t = 0.012f;
        const float disc[][2] = {{w.disc_in, x - t},  {w.disc_out, x - t}, {w.disc_out, x - t}, {w.disc_out, x + t},
                                 {w.disc_out, x + t}, {w.disc_in, x + t},  {w.disc_in, x + t},  {w.disc_in, x - t}};
        gen_lathe(steel, {0, 0, 0}, {1, 0, 0}, disc, 8, round_parts, wt(wheel_tex::disc));
    }
    if (w.sprocket) {
        // Teeth round a plate square to the axle on the left.
        const int teeth = d.fine() ? 24 : 12;
        float outline[96][2];
        for (int k = 0; k < teeth * 2; k++) {
            float a = 2 * pi * k / (teeth * 2);
            float r = k % 2 ? rear_sprocket_r - 0.03f : rear_sprocket_r + 0.02f;
            outline[k][0] = r * std::cos(a);
            outline[k][1] = r * std::sin(a);
        }
        // s along +z, t along +y: faces -x (outwards on the left).
        gen_panel(steel, outline, teeth * 2, {chain_x - 0.015f, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0.03f,
                  wt(wheel_tex::sprocket));
    }
    gen_tube(steel, {-0.36f, 0, 0}, {0.36f, 0, 0}, 0.045f, 0.045f, d(8), wt(wheel_tex::axle));
}

void add_name(char* out, int size, const char* stem, const char* part, const char* suffix) {
    snprintf(out, size, "%s%s%s.jm", stem, part, suffix);
}

}  // namespace

// --- The files ----------------------------------------------------------------------

int gen_bike_stems(const char** stems, int max) {
    // The frame model's data name is "@" + stem + "_frame.jm".
    static char store[bike_catalogue_size][64];
    const size_t suffix = strlen("_frame.jm");
    int n = 0;
    for (int i = 0; i < bike_catalogue_size && n < max; i++) {
        const char* frame = bike_catalogue_entry(i)->data_names[bike_data_frame_model];
        size_t len = strlen(frame);
        if (len < suffix + 2 || len - suffix - 1 >= sizeof store[0]) continue;
        char stem[64];
        memcpy(stem, frame + 1, len - suffix - 1);
        stem[len - suffix - 1] = 0;
        bool seen = false;
        for (int k = 0; k < n && !seen; k++) seen = strcmp(stems[k], stem) == 0;
        if (seen) continue;
        memcpy(store[n], stem, sizeof stem);
        stems[n] = store[n];
        n++;
    }
    return n;
}

void gen_bike_part_model(gen_bike_part part, const char* stem, float detail_level, gen_model* out, bool all_parts) {
    *out = gen_model{};
    geometry g = catalogue_geometry();
    gen_bike_kind kind = gen_bike_kind_of(stem);
    detail d = {detail_level, all_parts};
    switch (part) {
        case gen_part_frame:
            build_frame(out, g, kind, d);
            break;
        case gen_part_fork_upper:
            build_fork_upper(out, g, d);
            break;
        case gen_part_fork_lower:
            build_fork_lower(out, g, d);
            break;
        case gen_part_swingarm:
            build_swingarm(out, g, d);
            break;
        case gen_part_side_plates:
            build_side_plates(out, g);
            break;
        case gen_part_front_plate:
            build_front_plate(out, g);
            break;
        case gen_part_front_wheel:
            build_wheel(out, g, {g.front_ring, g.front_section, -0.24f, 0.16f, 0.44f, false}, d);
            break;
        case gen_part_rear_wheel:
            build_wheel(out, g, {g.rear_ring, g.rear_section, 0.26f, 0.14f, 0.36f, true}, d);
            break;
        default:
            break;
    }
}

const char* gen_bike_part_suffix(gen_bike_part part) {
    static const char* const suffixes[] = {
        "_frame", "_fork_upper", "_fork_lower", "_swingarm", "_side_plates", "_front_plate", "", ""};
    return part >= 0 && part < gen_part_count ? suffixes[part] : "";
}

// The part files are written gzip-compressed: 40 model stems of four
// textured parts, with their lower-detail copies, are some 10 MB of text, a
// fifth of that packed.

bool gen_write_bike_models(const char* outdir, char* error, int error_size) {
    const char* stems[bike_catalogue_size];
    int count = gen_bike_stems(stems, bike_catalogue_size);
    auto write = [&](const gen_model& m, const char* name) {
        char path[1024];
        if (!gen_path(path, sizeof path, outdir, name) || !gen_jm_write(path, &m, true)) {
            snprintf(error, error_size, "can't write '%s/%s'\n", outdir, name);
            return false;
        }
        return true;
    };
    // A part with its lower-detail copies (the number plates have none; a
    // bike's own parts only the levels every bike has).
    auto write_chain = [&](gen_bike_part p, const char* stem, const char* part_name, bool shared) {
        gen_model m;
        gen_bike_part_model(p, stem, 1, &m);
        char name[128];
        add_name(name, sizeof name, stem, part_name, "");
        if (!write(m, name)) return false;
        if (p == gen_part_side_plates || p == gen_part_front_plate) return true;
        for (const gen_lod_level& l : gen_lod_chain) {
            if (!shared && !l.per_bike) continue;
            gen_model low;
            gen_bike_part_model(p, stem, l.detail, &low, l.all_parts);
            char suffix[16];
            snprintf(suffix, sizeof suffix, "_lod%d", l.exponent);
            add_name(name, sizeof name, stem, part_name, suffix);
            if (!write(low, name)) return false;
        }
        return true;
    };
    for (int i = 0; i < count; i++)
        for (int p = gen_part_frame; p <= gen_part_front_plate; p++)
            if (!write_chain(gen_bike_part(p), stems[i], gen_bike_part_suffix(gen_bike_part(p)), false)) return false;
    // The wheels every bike shares.
    if (!write_chain(gen_part_front_wheel, "", "front_wheel", true)) return false;
    if (!write_chain(gen_part_rear_wheel, "", "rear_wheel", true)) return false;
    return true;
}
