// The rider: body, first-person body and back number (skinned by the nine
// bones of the rider pose), and the helmet.
//
// The skinned models stand in the rest pose the bones expect: facing -z, arms
// stretched out sideways at the shoulders' height, legs straight down. The
// joints sit on the bike spec's table of rest centres: shoulders at
// (+-0.556, 0.875), elbows at (+-1.456, 0.875), hips at (+-0.269, -0.88),
// knees at (+-0.269, -2.208), with the limb lengths of the skeleton
// reference, so the hands end at x = +-2.606 (the grip points) and the soles
// at y = -3.909 (the foot points). Vertices near a joint are shared between
// the two bones meeting there so that elbows and knees bend smoothly.
//
// The helmet is drawn at the head point with the head's own axes (faces -z,
// y up); the head point is the pivot at the top of the neck, so the shell
// sits above and slightly behind it.
#include <cmath>
#include <cstdio>

#include "base/maths.h"
#include "gen/bikes.h"
#include "gen/gen.h"
#include "gen/looks.h"
#include "sim/catalogue.h"

namespace {

constexpr float pi = 3.14159265f;

// Bones, in the order of the rider pose.
enum {
    bone_left_forearm,
    bone_right_forearm,
    bone_left_upper_arm,
    bone_right_upper_arm,
    bone_left_shin,
    bone_right_shin,
    bone_left_thigh,
    bone_right_thigh,
    bone_torso,
};

const gen_material cloth = {4, 1, 0.08f, 0.08f, 0.08f};
const gen_material leather = {16, 1, 0.25f, 0.25f, 0.25f};
const gen_material shell_paint = {40, 1, 0.55f, 0.55f, 0.55f};
const gen_material glass = {60, 1, 0.9f, 0.9f, 0.9f};

gen_rect body_uv(const gen_px_box& b) { return gen_uv(b, body_tex::size, body_tex::size); }
gen_rect head_uv(const gen_px_box& b) { return gen_uv(b, head_tex::width, head_tex::height); }

struct detail {
    float q;
    int operator()(int n) const {
        int k = int(n * q + 0.5f);
        return k < 3 ? 3 : k;
    }
};

float clamp01(float v) { return (float)clamp(v, 0, 1); }
float smooth(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// The skeleton's figures from the catalogue (every bike shares them).
struct skeleton {
    float shoulder_x, shoulder_y, elbow_x, hand_x, hip_x, hip_y, knee_y, sole_y;
};

skeleton rest_skeleton() {
    const bike_skeleton_spec& s = bike_catalogue_entry(0)->skeleton;
    const bike_vec3* c = s.rest_centres;
    skeleton k;
    k.shoulder_x = c[bone_right_upper_arm].x;
    k.shoulder_y = c[bone_right_upper_arm].y;
    k.elbow_x = c[bone_right_forearm].x;
    k.hand_x = k.elbow_x + s.forearm;
    k.hip_x = c[bone_right_thigh].x;
    k.hip_y = c[bone_right_thigh].y;
    k.knee_y = c[bone_right_shin].y;
    k.sole_y = k.knee_y - s.shin;
    return k;
}

// --- Torso ------------------------------------------------------------------------

// The torso's cross-sections from the crotch to the collar: height, half
// width, half depth, and how far the centre sits behind z = 0.
struct section {
    float y, ra, rb, back;
};
const section torso_sections[] = {
    {-1.05f, 0.4f, 0.29f, 0.04f}, {-0.85f, 0.47f, 0.33f, 0.03f}, {-0.55f, 0.44f, 0.3f, 0.02f},
    {-0.2f, 0.46f, 0.31f, 0.01f}, {0.2f, 0.52f, 0.34f, 0.01f},   {0.55f, 0.58f, 0.34f, 0.02f},
    {0.8f, 0.56f, 0.3f, 0.03f},   {0.95f, 0.38f, 0.24f, 0.04f},  {1.04f, 0.18f, 0.16f, 0.06f},
    {1.12f, 0.15f, 0.14f, 0.07f},
};
constexpr int torso_count = int(sizeof torso_sections / sizeof torso_sections[0]);
constexpr float torso_top = 1.12f, torso_bottom = -1.05f;

section torso_at(float y) {
    for (int k = 0; k + 1 < torso_count; k++) {
        const section& a = torso_sections[k];
        const section& b = torso_sections[k + 1];
        if (y <= b.y || k + 2 == torso_count) {
            float t = clamp01((y - a.y) / (b.y - a.y));
            return {y, a.ra + (b.ra - a.ra) * t, a.rb + (b.rb - a.rb) * t, a.back + (b.back - a.back) * t};
        }
    }
    return torso_sections[0];
}

// Rings going up (a x b = +y): angle 0 on the right side, a quarter turn at
// the front (-z), half at the left, three quarters at the back. The jersey
// picture's v runs from the collar (top) to the crotch.
gen_ring torso_ring(const section& s, float grow) {
    return {{0, s.y, s.back},
            {1, 0, 0},
            {0, 0, -1},
            s.ra + grow,
            s.rb + grow,
            (torso_top - s.y) / (torso_top - torso_bottom),
            2.5f};
}

void torso_weights(const skeleton& k, gen_vec p, float* w) {
    // The hips follow the thighs a little, the shoulders the upper arms.
    float hip = smooth(-0.7f, -1.05f, p.y) * 0.7f;
    float left = clamp01(0.5f - p.x / 0.4f);
    float shoulder = smooth(0.38f, 0.62f, std::fabs(p.x)) * smooth(0.45f, 0.7f, p.y) * 0.5f;
    w[bone_left_thigh] = hip * left;
    w[bone_right_thigh] = hip * (1 - left);
    w[p.x < 0 ? bone_left_upper_arm : bone_right_upper_arm] = shoulder;
    w[bone_torso] = 1 - hip - shoulder;
    (void)k;
}

void build_torso(gen_model* model, const skeleton& k, detail d, float top) {
    gen_mesh* m = gen_add_mesh(model, cloth);
    int first = int(m->verts.size());
    gen_ring r[16];
    int n = 0;
    for (int i = 0; i < torso_count && n < 16; i++) {
        if (torso_sections[i].y > top + 1e-4f) {
            r[n++] = torso_ring(torso_at(top), 0);
            break;
        }
        r[n++] = torso_ring(torso_sections[i], 0);
    }
    gen_loft(m, r, n, d(16), body_uv(body_tex::jersey), gen_cap_start | gen_cap_end);
    gen_weigh(m, first, [&](gen_vec p, float* w) { torso_weights(k, p, w); });
}

// --- Limbs ------------------------------------------------------------------------

void build_arm(gen_model* model, const skeleton& k, float side, detail d, float from_x) {
    gen_mesh* m = gen_add_mesh(model, cloth);
    int first = int(m->verts.size());
    // Along the arm (x grows outwards on the right, inwards on the left);
    // rings with a = up and b towards the front or back so that a x b points
    // along the arm.
    const float xs[] = {0.36f, 0.62f, 0.95f, 1.3f, k.elbow_x, 1.62f, 2.0f, 2.36f, 2.42f};
    const float rs[] = {0.2f, 0.2f, 0.17f, 0.145f, 0.135f, 0.14f, 0.13f, 0.105f, 0.1f};
    gen_ring r[9];
    int n = 0;
    for (int i = 0; i < 9; i++) {
        if (xs[i] < from_x) continue;
        float x = xs[i];
        r[n++] = {{side * x, k.shoulder_y - 0.02f * (x > 1 ? 1 : x), 0.01f},
                  {0, 1, 0},
                  {0, 0, side > 0 ? 1.0f : -1.0f},
                  rs[i],
                  rs[i] * 1.05f,
                  clamp01((x - 0.36f) / (2.42f - 0.36f))};
    }
    gen_loft(m, r, n, d(10), body_uv(body_tex::sleeve), gen_cap_start | gen_cap_end);
    // The glove: a fist round the grip point, with a cuff.
    gen_mesh* g = gen_add_mesh(model, leather);
    int glove_first = int(g->verts.size());
    gen_tube(g, {side * 2.34f, k.shoulder_y - 0.02f, 0.01f}, {side * 2.5f, k.shoulder_y - 0.02f, 0.01f}, 0.125f, 0.12f,
             d(10), body_uv(body_tex::cuff));
    gen_ellipsoid(g, {side * (k.hand_x + 0.02f), k.shoulder_y - 0.03f, 0.0f}, {0, 1, 0},
                  {0, 0, side > 0 ? 1.0f : -1.0f}, {side, 0, 0}, {0.13f, 0.14f, 0.17f}, d(10), d(6),
                  body_uv(body_tex::glove));
    // Thumb over the grip.
    gen_tube(g, {side * 2.5f, k.shoulder_y + 0.06f, -0.1f}, {side * 2.66f, k.shoulder_y + 0.04f, -0.14f}, 0.045f, 0.04f,
             d(6), body_uv(body_tex::glove));
    auto arm_weights = [&](gen_vec p, float* w) {
        float x = std::fabs(p.x);
        int upper = side < 0 ? bone_left_upper_arm : bone_right_upper_arm;
        int fore = side < 0 ? bone_left_forearm : bone_right_forearm;
        float shoulder = smooth(0.36f, 0.7f, x);  // 0 at the torso, 1 on the arm
        float elbow = smooth(k.elbow_x - 0.12f, k.elbow_x + 0.12f, x);
        w[bone_torso] = 1 - shoulder;
        w[upper] = shoulder * (1 - elbow);
        w[fore] = shoulder * elbow;
    };
    gen_weigh(m, first, arm_weights);
    gen_weigh(g, glove_first, arm_weights);
}

void build_leg(gen_model* model, const skeleton& k, float side, detail d) {
    float x = side * k.hip_x;
    // Rings going down (a x b = -y): a = +x, b = +z.
    auto ring = [&](float y, float ra, float rb, float front, float t) {
        return gen_ring{{x + side * 0.0f, y, 0.01f - front}, {1, 0, 0}, {0, 0, 1}, ra, rb, t};
    };
    gen_mesh* m = gen_add_mesh(model, cloth);
    int first = int(m->verts.size());
    {
        const float ys[] = {-0.72f, -1.05f, -1.5f, -1.95f, -2.2f, -2.45f, -2.62f};
        const float ra[] = {0.27f, 0.26f, 0.22f, 0.19f, 0.19f, 0.17f, 0.165f};
        const float rb[] = {0.29f, 0.27f, 0.23f, 0.2f, 0.21f, 0.18f, 0.17f};
        const float fr[] = {0, 0, 0, 0.01f, 0.03f, 0.01f, 0};
        gen_ring r[7];
        for (int i = 0; i < 7; i++) r[i] = ring(ys[i], ra[i], rb[i], fr[i], clamp01((-0.72f - ys[i]) / 1.9f));
        gen_loft(m, r, 7, d(12), body_uv(body_tex::pants), gen_cap_start | gen_cap_end);
    }
    // Knee brace over the knee.
    gen_ellipsoid(m, {x, k.knee_y + 0.05f, -0.21f}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0.15f, 0.06f, 0.2f}, d(8), d(4),
                  body_uv(body_tex::knee));
    gen_mesh* b = gen_add_mesh(model, leather);
    int boot_first = int(b->verts.size());
    {
        const float ys[] = {-2.5f, -2.56f, -3.0f, -3.45f, -3.66f};
        const float ra[] = {0.19f, 0.2f, 0.18f, 0.155f, 0.15f};
        const float rb[] = {0.2f, 0.21f, 0.19f, 0.16f, 0.16f};
        gen_ring r[5];
        for (int i = 0; i < 5; i++) r[i] = ring(ys[i], ra[i], rb[i], 0, clamp01((-2.5f - ys[i]) / 1.16f));
        gen_loft(b, r, 5, d(12), body_uv(body_tex::boot), gen_cap_start);
    }
    // The foot from heel to toe (rings going forward, a x b = -z), the sole
    // under the foot point.
    {
        const float zs[] = {0.2f, 0.12f, -0.1f, -0.32f, -0.5f, -0.56f};
        const float ys[] = {-3.7f, -3.72f, -3.75f, -3.79f, -3.81f, -3.82f};
        const float ra[] = {0.12f, 0.15f, 0.155f, 0.14f, 0.1f, 0.05f};
        const float rb[] = {0.16f, 0.17f, 0.14f, 0.1f, 0.07f, 0.04f};
        gen_ring r[6];
        for (int i = 0; i < 6; i++) r[i] = {{x, ys[i], zs[i]}, {1, 0, 0}, {0, -1, 0}, ra[i], rb[i], float(i) / 5, 3};
        gen_loft(b, r, 6, d(10), body_uv(body_tex::boot), gen_cap_start | gen_cap_end);
        gen_box(b, {x, k.sole_y + 0.03f, -0.15f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.15f, 0.03f, 0.37f},
                body_uv(body_tex::sole));
    }
    // Buckles round the boot: bands that rise from the boot and fall back.
    for (float y : {-2.75f, -3.15f}) {
        float f = (-2.56f - y) / 0.44f, ra = 0.2f - 0.02f * f, rb = 0.21f - 0.02f * f;
        gen_ring r[3] = {ring(y + 0.05f, ra - 0.01f, rb - 0.01f, 0, 0), ring(y, ra + 0.015f, rb + 0.015f, 0, 0.5f),
                         ring(y - 0.05f, ra - 0.01f, rb - 0.01f, 0, 1)};
        gen_loft(b, r, 3, d(12), body_uv(body_tex::buckle));
    }
    auto leg_weights = [&](gen_vec p, float* w) {
        int thigh = side < 0 ? bone_left_thigh : bone_right_thigh;
        int shin = side < 0 ? bone_left_shin : bone_right_shin;
        float hip = smooth(-0.72f, -1.0f, p.y);  // 0 at the hip, 1 down the thigh
        float knee = smooth(k.knee_y + 0.14f, k.knee_y - 0.14f, p.y);
        w[bone_torso] = (1 - hip) * 0.5f;
        w[thigh] = (1 - knee) * (0.5f + 0.5f * hip);
        w[shin] = knee * (0.5f + 0.5f * hip);
    };
    gen_weigh(m, first, leg_weights);
    gen_weigh(b, boot_first, leg_weights);
}

void build_body(gen_model* model, bool first_person, detail d) {
    model->bones = gen_rider_bones;
    snprintf(model->skeleton, sizeof model->skeleton, "rider");
    skeleton k = rest_skeleton();
    // Seen from the rider's own eyes, the collar and the shoulders would sit
    // on the camera: the first-person body stops below the chest and its
    // arms start past the shoulders.
    build_torso(model, k, d, first_person ? 0.3f : torso_top);
    for (float side : {-1.0f, 1.0f}) {
        build_arm(model, k, side, d, first_person ? 0.9f : 0);
        build_leg(model, k, side, d);
    }
}

// The back number: a patch on the jersey's back, on the torso's own
// cross-sections pushed out a little, from the left (u 0) to the right.
void build_plate(gen_model* model) {
    model->bones = gen_rider_bones;
    snprintf(model->skeleton, sizeof model->skeleton, "rider");
    gen_mesh* m = gen_add_mesh(model, cloth);
    const float y0 = 0.0f, y1 = 0.62f;
    gen_ring r[2] = {torso_ring(torso_at(y0), 0.012f), torso_ring(torso_at(y1), 0.012f)};
    r[0].t = 1;
    r[1].t = 0;
    gen_loft_arc(m, r, 2, 8, 1.5f * pi - 0.62f, 1.5f * pi + 0.62f, {0, 1, 1, 0});
    gen_weigh(m, 0, [](gen_vec, float* w) { w[bone_torso] = 1; });
}

// --- Helmet --------------------------------------------------------------------------

void build_helmet(gen_model* model, detail d) {
    gen_mesh* shell = gen_add_mesh(model, shell_paint);
    gen_mesh* soft = gen_add_mesh(model, cloth);
    gen_mesh* lens = gen_add_mesh(model, glass);
    // Shell: rings going up with angle 0 at the back, a quarter on the right
    // (a = +z, b = +x, a x b = +y); u runs round from the back, v from the
    // crown down.
    struct ring_spec {
        float y, ra, rb, back;
    };
    const ring_spec rs[] = {{-0.2f, 0.3f, 0.36f, 0.07f}, {-0.05f, 0.38f, 0.45f, 0.04f}, {0.15f, 0.42f, 0.5f, 0.02f},
                            {0.35f, 0.4f, 0.47f, 0.03f}, {0.52f, 0.3f, 0.36f, 0.05f},   {0.62f, 0.16f, 0.2f, 0.06f},
                            {0.665f, 0, 0, 0.06f}};
    const int n = int(sizeof rs / sizeof rs[0]);
    gen_ring r[8];
    const float top = 0.665f, bottom = -0.2f;
    for (int k = 0; k < n; k++)
        r[k] = {{0, rs[k].y, rs[k].back},         {0, 0, 1}, {1, 0, 0}, rs[k].rb, rs[k].ra,
                (top - rs[k].y) / (top - bottom), 2.2f};
    gen_loft(shell, r, n, d(18), head_uv(head_tex::shell));
    // Chin bar round the front, under the goggles.
    {
        const gen_vec path[] = {{-0.39f, 0.02f, -0.18f},
                                {-0.31f, -0.03f, -0.44f},
                                {0, -0.07f, -0.6f},
                                {0.31f, -0.03f, -0.44f},
                                {0.39f, 0.02f, -0.18f}};
        const float rad[] = {0.08f, 0.095f, 0.11f, 0.095f, 0.08f};
        gen_sweep(shell, path, rad, 5, d(8), head_uv(head_tex::chin), gen_cap_start | gen_cap_end, {0, 1, 0}, 2.5f,
                  0.75f);
    }
    // Peak over the eye port, tipped up a little, its back edge in the shell.
    {
        gen_vec s = {1, 0, 0}, t = normalise(gen_vec{0, 0.3f, -1});
        const float peak[][2] = {{-0.4f, 0},     {-0.37f, 0.18f}, {-0.22f, 0.36f}, {0, 0.42f},
                                 {0.22f, 0.36f}, {0.37f, 0.18f},  {0.4f, 0}};
        gen_panel(shell, peak, 7, {0, 0.37f, -0.3f}, s, t, 0.03f, head_uv(head_tex::peak));
    }
    // Goggles: the strap round the shell, and the lens with its frame
    // wrapping round the front to the temples. The lens bulges forward in
    // the middle and meets the strap at its edges, so that no gap shows.
    {
        auto band = [&](float y, float grow, float ahead, float t) {
            float tt = clamp01((y - 0.06f) / 0.22f);
            float ra = 0.42f + grow - std::fabs(tt - 0.4f) * 0.03f, rb = 0.5f + grow - std::fabs(tt - 0.4f) * 0.03f;
            return gen_ring{{0, y, 0.02f - ahead}, {0, 0, 1}, {1, 0, 0}, rb, ra, t, 2.2f};
        };
        gen_ring sr[2] = {band(0.1f, 0.012f, 0, 1), band(0.24f, 0.012f, 0, 0)};
        gen_loft(soft, sr, 2, d(18), head_uv(head_tex::strap));
        gen_ring fr[3] = {band(0.02f, 0.008f, 0.0f, 1), band(0.17f, 0.02f, 0.035f, 0.5f), band(0.32f, 0.008f, 0.0f, 0)};
        gen_loft_arc(soft, fr, 3, d(12), pi - 1.4f, pi + 1.4f, head_uv(head_tex::frame));
        // The lens stands 0.012 ft proud of the frame everywhere.
        const float t_low = (0.06f - 0.02f) / 0.15f;
        gen_ring lr[3] = {band(0.06f, 0.02f + 0.012f * t_low, 0.035f * t_low, 1), band(0.17f, 0.032f, 0.035f, 0.5f),
                          band(0.28f, 0.02f + 0.012f * t_low, 0.035f * t_low, 0)};
        gen_loft_arc(lens, lr, 3, d(12), pi - 1.25f, pi + 1.25f, head_uv(head_tex::lens));
    }
    // The lining seen through the neck opening: a shallow cone from a point
    // inside the shell down to the shell's rim, facing down.
    {
        const gen_ring lining[2] = {{{0, -0.1f, 0.06f}, {0, 0, 1}, {1, 0, 0}, 0, 0, 0, 2.2f},
                                    {{0, -0.2f, 0.07f}, {0, 0, 1}, {1, 0, 0}, 0.36f, 0.3f, 1, 2.2f}};
        gen_loft(soft, lining, 2, d(18), head_uv(head_tex::lining));
    }
}

}  // namespace

void gen_rider_model(gen_rider_part part, float level, gen_model* out) {
    *out = gen_model{};
    detail d = {level};
    switch (part) {
        case gen_rider_body:
            build_body(out, false, d);
            break;
        case gen_rider_body_fp:
            build_body(out, true, d);
            break;
        case gen_rider_plate:
            build_plate(out);
            break;
        case gen_rider_head:
            build_helmet(out, d);
            break;
        default:
            break;
    }
}

bool gen_write_rider_models(const char* outdir, char* error, int error_size) {
    const struct {
        gen_rider_part part;
        const char* stem;
        bool chain;  // with the lower-detail copies
    } files[] = {
        {gen_rider_body, "rider_body", true},
        {gen_rider_body_fp, "rider_body_fp", false},
        {gen_rider_plate, "rider_plate", false},
        {gen_rider_head, "rider_head", true},
    };
    // Written gzip-compressed, as the bike parts are.
    auto write = [&](const gen_model& m, const char* name) {
        char path[1024];
        if (!gen_path(path, sizeof path, outdir, name) || !gen_jm_write(path, &m, true)) {
            snprintf(error, error_size, "can't write '%s/%s'\n", outdir, name);
            return false;
        }
        return true;
    };
    for (const auto& f : files) {
        gen_model m;
        gen_rider_model(f.part, 1, &m);
        char name[128];
        snprintf(name, sizeof name, "%s.jm", f.stem);
        if (!write(m, name)) return false;
        if (!f.chain) continue;
        for (const gen_lod_level& l : gen_lod_chain) {
            gen_model low;
            gen_rider_model(f.part, l.detail, &low);
            snprintf(name, sizeof name, "%s_lod%d.jm", f.stem, l.exponent);
            if (!write(low, name)) return false;
        }
    }
    return true;
}
