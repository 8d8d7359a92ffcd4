// Preview pictures of the models: a small software rasteriser (z-buffered,
// textured, lit per vertex, drawn at twice the size and averaged down) that
// shows a model, or a whole bike with its rider posed on it, from four sides.
//
// Faces seen from behind are drawn in magenta, so that a part built inside
// out stands out at once.
//
// The rider is posed the way the game poses it: the nine bones from the
// bodies at rest (shoulders and hips on the rider body, hands on the fork
// upper body, feet on the frame body), elbows and knees from the two-bone
// solve, the helmet turned by the head rule for a rider at rest.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/maths.h"
#include "files/data.h"
#include "files/image.h"
#include "gen/bikes.h"
#include "gen/gen.h"
#include "gen/model.h"
#include "sim/catalogue.h"

namespace {

// Four 640 x 480 panels in a 2 x 2 grid. Each is rendered at twice the size on both axes, so the
// canvas is 2560 x 1920 and the saved picture 1280 x 960.
constexpr int panel_w = 640, panel_h = 480, scale = 2;

struct mat3 {
    gen_vec x, y, z;  // columns: the images of the model's axes
};
const mat3 identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Each column is scaled by the matching component of v and the three are summed, so m maps the
// model's axes onto its columns.
gen_vec apply(const mat3& m, gen_vec v) { return m.x * v.x + m.y * v.y + m.z * v.z; }

// A skinned point is rotated about centre (its place in the rest pose) and then moved so that
// centre lands on position.
struct bone {
    gen_vec centre, position;
    mat3 rotation;
};

// Owns its image and frees it on destruction. While loaded is false, sample gives flat grey.
struct texture {
    image img = {};
    bool loaded = false;
    ~texture() { image_free(&img); }
};

struct instance {
    const gen_model* model;
    mat3 rotation;
    gen_vec position;
    const texture* tex;
    const bone* bones;  // gen_max_bones of them, or null
};

struct camera {
    gen_vec eye, right, up, back;
    float focal;
    int x0, y0, w, h;  // the panel in the big picture
};

// depth holds 1/z per canvas pixel: larger means nearer, and 0 means nothing drawn yet.
struct canvas {
    int w, h;
    dw_vector<float> depth;
    dw_vector<float> rgb;
};

// A vertex on its way to the screen.
struct screen_vertex {
    float x, y, inv_z;
    float u, v, light;
};

gen_vec light_dir() { return normalise({-0.45f, 0.8f, -0.4f}); }

// u wraps to its fractional part, so 1.25 samples at 0.25. v is flipped because image rows run top
// to bottom, then clamped. The nearest texel is used. One- and two-channel images repeat channel 0
// as grey. Alpha below 128 marks a hole.
void sample(const texture* t, float u, float v, float* rgb, bool* hole) {
    *hole = false;
    if (!t || !t->loaded) {
        rgb[0] = rgb[1] = rgb[2] = 0.7f;
        return;
    }
    const image& img = t->img;
    float fu = u - std::floor(u), fv = 1 - v;
    fv = fv < 0 ? 0 : fv > 1 ? 1 : fv;
    // fv can be exactly 1, which makes y equal to height; these clamps keep the index inside the
    // image.
    int x = int(fu * img.width), y = int(fv * img.height);
    if (x >= img.width) x = img.width - 1;
    if (y >= img.height) y = img.height - 1;
    const uint8_t* p = img.pixels + ((size_t)y * img.width + x) * img.channels;
    for (int k = 0; k < 3; k++) rgb[k] = p[img.channels >= 3 ? k : 0] / 255.0f;
    if (img.channels == 4 && p[3] < 128) *hole = true;
}

void draw_triangle(canvas* c, const camera& cam, const screen_vertex* v, const texture* tex) {
    // Twice the signed area of the screen triangle; it is the denominator for the barycentric
    // weights below.
    float area = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    // Edge-on triangles would divide by almost zero.
    if (std::fabs(area) < 1e-9f) return;
    bool back = area > 0;  // rows grow downwards: counter-clockwise faces have a negative area
    int x0 = int(std::floor(std::fmin(v[0].x, std::fmin(v[1].x, v[2].x))));
    int x1 = int(std::ceil(std::fmax(v[0].x, std::fmax(v[1].x, v[2].x))));
    int y0 = int(std::floor(std::fmin(v[0].y, std::fmin(v[1].y, v[2].y))));
    int y1 = int(std::ceil(std::fmax(v[0].y, std::fmax(v[1].y, v[2].y))));
    // The box is clipped to this camera's panel, so a triangle never spills into a neighbouring
    // view.
    x0 = x0 < cam.x0 ? cam.x0 : x0;
    y0 = y0 < cam.y0 ? cam.y0 : y0;
    x1 = x1 > cam.x0 + cam.w ? cam.x0 + cam.w : x1;
    y1 = y1 > cam.y0 + cam.h ? cam.y0 + cam.h : y1;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            float px = x + 0.5f, py = y + 0.5f;
            // Each weight is a sub-triangle's area over the whole. The sign of area cancels out,
            // so both windings rasterise, which is what lets back faces be drawn at all.
            float b0 = ((v[1].x - px) * (v[2].y - py) - (v[2].x - px) * (v[1].y - py)) / area;
            float b1 = ((v[2].x - px) * (v[0].y - py) - (v[0].x - px) * (v[2].y - py)) / area;
            float b2 = 1 - b0 - b1;
            if (b0 < 0 || b1 < 0 || b2 < 0) continue;
            // 1/z varies linearly across the screen, unlike z itself.
            float iz = b0 * v[0].inv_z + b1 * v[1].inv_z + b2 * v[2].inv_z;
            size_t k = (size_t)y * c->w + x;
            // Keeps the nearer surface. On equal depth the surface drawn first wins.
            if (iz <= c->depth[k]) continue;
            float z = 1 / iz;
            // Perspective-correct texturing: u/z and v/z are interpolated, then multiplied back by
            // z.
            float u = (b0 * v[0].u * v[0].inv_z + b1 * v[1].u * v[1].inv_z + b2 * v[2].u * v[2].inv_z) * z;
            float tv = (b0 * v[0].v * v[0].inv_z + b1 * v[1].v * v[1].inv_z + b2 * v[2].v * v[2].inv_z) * z;
            float light = b0 * v[0].light + b1 * v[1].light + b2 * v[2].light;
            float rgb[3];
            bool hole;
            sample(tex, u, tv, rgb, &hole);
            // A hole leaves depth untouched, so surfaces behind it can still be drawn there.
            if (hole) continue;
            c->depth[k] = iz;
            for (int q = 0; q < 3; q++) {
                // Back faces get (0.9, 0.1, 0.9), unlit and untextured.
                float col = back ? (q == 1 ? 0.1f : 0.9f) : rgb[q] * light;
                c->rgb[k * 3 + q] = col;
            }
        }
}

// Blends each bone's transform of the vertex by its weight, skipping non-positive weights; the
// weights are used as given. Points go through the offset from the bone's centre plus the bone's
// position, while normals are only rotated. Without bones the input comes back unchanged.
gen_vec skin(const instance& in, const gen_vertex& v, gen_vec p, bool normal) {
    if (!in.bones) return p;
    gen_vec out = {0, 0, 0};
    for (int b = 0; b < gen_max_bones; b++) {
        if (v.w[b] <= 0) continue;
        const bone& k = in.bones[b];
        out = out + (normal ? apply(k.rotation, p) : apply(k.rotation, p - k.centre) + k.position) * v.w[b];
    }
    return out;
}

void draw_instance(canvas* c, const camera& cam, const instance& in) {
    gen_vec l = light_dir();
    for (const gen_mesh& mesh : in.model->meshes) {
        if (mesh.material.shininess == -1) continue;  // gloss layers: reflection pass only
        // Screen data are indexed like mesh.verts, so the triangle indices can look them up
        // directly.
        dw_vector<screen_vertex> sv(mesh.verts.size());
        dw_vector<char> visible(mesh.verts.size());
        for (size_t k = 0; k < mesh.verts.size(); k++) {
            const gen_vertex& v = mesh.verts[k];
            gen_vec p = apply(in.rotation, skin(in, v, v.p, false)) + in.position;
            gen_vec n = normalise(apply(in.rotation, skin(in, v, v.n, true)));
            gen_vec d = p - cam.eye;
            float z = -dot(d, cam.back);
            // Vertices behind the eye or closer than 0.05 are flagged, and any triangle using one
            // is dropped whole: there is no clipping.
            visible[k] = z > 0.05f;
            if (!visible[k]) continue;
            screen_vertex& s = sv[k];
            // Pinhole projection about the panel's centre. Screen y subtracts because rows grow
            // downwards.
            s.x = cam.x0 + cam.w / 2.0f + cam.focal * dot(d, cam.right) / z;
            s.y = cam.y0 + cam.h / 2.0f - cam.focal * dot(d, cam.up) / z;
            s.inv_z = 1 / z;
            s.u = v.u;
            s.v = v.v;
            float diffuse = dot(n, l);
            // An ambient 0.38 plus a diffuse 0.62 puts light in 0.38..1; surfaces facing away from
            // the light get only the ambient part.
            s.light = 0.38f + 0.62f * (diffuse > 0 ? diffuse : 0);
        }
        // tris is a flat list of index triples; an incomplete trailing triple is ignored.
        for (size_t t = 0; t + 2 < mesh.tris.size(); t += 3) {
            int a = mesh.tris[t], b = mesh.tris[t + 1], d = mesh.tris[t + 2];
            if (!visible[(size_t)a] || !visible[(size_t)b] || !visible[(size_t)d]) continue;
            const screen_vertex tri[3] = {sv[(size_t)a], sv[(size_t)b], sv[(size_t)d]};
            draw_triangle(c, cam, tri, in.tex);
        }
    }
}

// Bounds of everything drawn, for framing.
void bounds(const instance* list, int n, gen_vec* centre, float* radius) {
    gen_vec lo = {1e9f, 1e9f, 1e9f}, hi = {-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < n; i++)
        for (const gen_mesh& mesh : list[i].model->meshes)
            for (const gen_vertex& v : mesh.verts) {
                // Uses the same skinning and placement as draw_instance, so the framing matches
                // what is drawn.
                gen_vec p = apply(list[i].rotation, skin(list[i], v, v.p, false)) + list[i].position;
                lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
                hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
            }
    *centre = (lo + hi) * 0.5f;
    *radius = length(hi - lo) * 0.5f;
}

bool render(const instance* list, int n, const char* out_png, char* error, int error_size) {
    canvas c;
    c.w = panel_w * 2 * scale;
    c.h = panel_h * 2 * scale;
    // Starting depth at 0 lets any vertex in front of the camera pass, since its 1/z is positive.
    c.depth.assign((size_t)c.w * c.h, 0);
    c.rgb.resize((size_t)c.w * c.h * 3);
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            // y modulo the panel height restarts the sky gradient in each row of panels: t runs
            // from 0 at a panel's top towards 1 at its bottom.
            float t = float(y % (panel_h * scale)) / (panel_h * scale);
            float* p = &c.rgb[((size_t)y * c.w + x) * 3];
            p[0] = 0.62f + 0.2f * t;
            p[1] = 0.7f + 0.15f * t;
            p[2] = 0.8f + 0.08f * t;
        }
    gen_vec centre;
    float radius;
    bounds(list, n, &centre, &radius);
    // Three-quarter front left, right side, three-quarter rear right, front.
    const gen_vec from[4] = {{-1, 0.55f, -1.15f}, {1, 0.08f, 0}, {1, 0.6f, 1.2f}, {0, 0.2f, -1}};
    for (int view = 0; view < 4; view++) {
        camera cam;
        cam.back = normalise(from[view]);
        // right = up x back and up = back x right make an orthonormal basis. None of the
        // directions in from is vertical, so the cross product never vanishes.
        cam.right = normalise(cross({0, 1, 0}, cam.back));
        cam.up = cross(cam.back, cam.right);
        const float half_fov = 0.36f;
        // At radius / sin(half_fov) the bounding sphere just touches the top and bottom of the
        // view; 0.78 brings the eye closer so the model fills more of the panel. A radius of 10
        // puts the eye about 22.1 away.
        cam.eye = centre + cam.back * (radius / std::sin(half_fov) * 0.78f);
        // Views 0 and 1 fill the top row and 2 and 3 the bottom, left then right.
        cam.x0 = (view % 2) * panel_w * scale;
        cam.y0 = (view / 2) * panel_h * scale;
        cam.w = panel_w * scale;
        cam.h = panel_h * scale;
        // Makes half_fov reach the panel's top edge: 480 / tan(0.36) is about 1275 pixels.
        cam.focal = (cam.h / 2.0f) / std::tan(half_fov);
        // Every view draws every instance into the shared buffers; the panels do not overlap, so
        // their depths never compete.
        for (int i = 0; i < n; i++) draw_instance(&c, cam, list[i]);
    }
    image out = {};
    if (!image_alloc(&out, panel_w * 2, panel_h * 2, 3, 1)) {
        snprintf(error, error_size, "out of memory\n");
        return false;
    }
    for (int y = 0; y < out.height; y++)
        for (int x = 0; x < out.width; x++)
            for (int q = 0; q < 3; q++) {
                float sum = 0;
                // Box filter: the scale x scale canvas samples under each output pixel are
                // averaged and mapped to 0..255.
                for (int sy = 0; sy < scale; sy++)
                    for (int sx = 0; sx < scale; sx++)
                        sum += c.rgb[(((size_t)y * scale + sy) * c.w + (size_t)x * scale + sx) * 3 + q];
                out.pixels[((size_t)y * out.width + x) * 3 + q] = byte_clamp(sum / (scale * scale) * 255);
            }
    bool ok = image_save(out_png, &out);
    image_free(&out);
    if (!ok) snprintf(error, error_size, "can't write '%s'\n", out_png);
    return ok;
}

bool load_texture(const char* path, texture* t) {
    // Only 8-bit images with at least three channels are accepted; anything else stays unloaded
    // and draws grey.
    t->loaded = path && image_load(path, &t->img) && t->img.sample_bytes == 1 && t->img.channels >= 3;
    return t->loaded;
}

// --- The rider pose -----------------------------------------------------------------

gen_vec v3(const bike_vec3& b) { return {b.x, b.y, b.z}; }

// Joint of a two-bone chain from a toward b, lengths l1 at a and l2 at b,
// bent towards the hint.
gen_vec two_bone(gen_vec a, gen_vec b, float l1, float l2, gen_vec hint) {
    float f = length(b - a);
    gen_vec u = (b - a) * (1 / f);
    // The target distance is capped at 95% of the chain's reach so the joint always keeps some
    // bend. u is taken before the cap, so the direction is unchanged.
    if (f > 0.95f * (l1 + l2)) f = 0.95f * (l1 + l2);
    // Law of cosines for the joint's distance along a to b. With l1 = l2 = 1 and f = 1: along =
    // 0.5, and the sideways offset is sqrt(1 - 0.25), about 0.866.
    float along = (l1 * l1 + f * f - l2 * l2) / (2 * f);
    gen_vec h = hint - a;
    // The part of the hint square to the line a to b chooses which way the joint bends.
    gen_vec p = normalise(h - u * dot(h, u));
    // Clamped at 0 so rounding past full reach cannot feed sqrt a negative number.
    float side = l1 * l1 - along * along;
    return a + u * along + p * std::sqrt(side > 0 ? side : 0);
}

// Bones and the head transform for a bike standing at rest (every body at
// its rest position, unturned), throttle 0, feet on the pegs.
void rest_pose(const bike_spec* b, bone* bones, gen_vec* head_pos, mat3* head_rot) {
    const bike_skeleton_spec& k = b->skeleton;
    gen_vec pts[bike_skeleton_points];
    for (int i = 0; i < bike_skeleton_points; i++) pts[i] = v3(k.points[i]);
    gen_vec rider = v3(b->rider_position), fork = v3(b->fork_upper_position), frame = v3(b->frame_position);
    gen_vec SL = rider + pts[1], SR = rider + pts[2], HiL = rider + pts[3], HiR = rider + pts[4];
    gen_vec HL = fork + pts[5], HR = fork + pts[6];
    gen_vec FL = frame + pts[7], FR = frame + pts[8];
    // U and D lie on x = 0 at the heights and depths of points 1 and 3; the torso bone runs from D
    // towards U.
    gen_vec U = rider + gen_vec{0, pts[1].y, pts[1].z}, D = rider + gen_vec{0, pts[3].y, pts[3].z};
    gen_vec s = {0, pts[1].y - pts[3].y, pts[1].z - pts[3].z};
    gen_vec d = HiR - HiL;
    // Height difference between the two shoulder points. A positive e lowers the left elbow hint,
    // and a negative one the right.
    float e = (SR - SL).y;
    float throttle = 0;
    // Elbow hints sit outside and below the shoulders, 2 towards +z, and are pushed outwards by
    // the vector between the hand points.
    gen_vec hint_l =
        rider + gen_vec{pts[1].x - 0.5f, pts[1].y - (1 + 1.5f * std::fmax(e, 0.0f)), pts[1].z + 2} - (HR - HL);
    gen_vec hint_r =
        rider +
        gen_vec{pts[2].x + 0.5f, pts[2].y - (0.9f + 1.5f * std::fmax(-e, 0.0f) + 0.125f * throttle), pts[2].z + 2} +
        (HR - HL);
    gen_vec EL = two_bone(SL, HL, k.upper_arm, k.forearm, hint_l);
    gen_vec ER = two_bone(SR, HR, k.upper_arm, k.forearm, hint_r);
    // Knee hints sit 0.5 outside the hip points and 2 towards -z.
    gen_vec KL = two_bone(HiL, FL, k.thigh, k.shin, rider + gen_vec{pts[3].x - 0.5f, pts[3].y, pts[3].z - 2});
    gen_vec KR = two_bone(HiR, FR, k.thigh, k.shin, rider + gen_vec{pts[4].x + 0.5f, pts[4].y, pts[4].z - 2});
    gen_vec rL = d, rR = d;

    // rest_centres gives each bone its pivot in the rest pose, which skin rotates about before
    // moving it to t.
    auto set = [&](int i, gen_vec t, gen_vec x, gen_vec y, gen_vec z) {
        bones[i].centre = v3(k.rest_centres[i]);
        bones[i].position = t;
        bones[i].rotation = {x, y, z};
    };
    {
        // Each bone's axes are built as an orthonormal frame from two directions on the posed
        // limb, with the third completing it by a cross product; the bone sits at the joint given
        // as t.
        gen_vec x = normalise(EL - HL), y = normalise(cross(HL - HR, x));
        set(0, EL, x, y, cross(x, y));
    }
    {
        gen_vec x = normalise(HR - ER), y = normalise(cross(HR - HL, x));
        set(1, ER, x, y, cross(x, y));
    }
    {
        gen_vec x = normalise(SL - EL), z = normalise(cross(x, s));
        set(2, SL, x, cross(z, x), z);
    }
    {
        gen_vec x = normalise(ER - SR), z = normalise(cross(x, s));
        set(3, SR, x, cross(z, x), z);
    }
    {
        gen_vec y = normalise(KL - FL), z = normalise(cross(rL, y));
        set(4, KL, cross(y, z), y, z);
    }
    {
        gen_vec y = normalise(KR - FR), z = normalise(cross(rR, y));
        set(5, KR, cross(y, z), y, z);
    }
    {
        gen_vec y = normalise(HiL - KL), z = normalise(cross(d, y));
        set(6, HiL, cross(y, z), y, z);
    }
    {
        gen_vec y = normalise(HiR - KR), z = normalise(cross(d, y));
        set(7, HiR, cross(y, z), y, z);
    }
    {
        // The torso keeps world +x and tilts its y axis along the line from D to U.
        gen_vec x = {1, 0, 0}, y = normalise(U - D);
        set(8, D, x, y, cross(x, y));
    }

    // The head of a rider at rest: looking along its own back axis, tipped
    // by the head rule.
    *head_pos = rider + pts[0];
    // The head rule is evaluated with no velocity. Then h = 1 and L = normalise(0, 59 *
    // 0.0058333334 + 0.25, 1), about (0, 0.594, 1) before normalising.
    gen_vec yb = {0, 1, 0}, zb = {0, 0, 1};
    gen_vec w = zb;  // no velocity
    float h = std::sqrt(w.x * w.x + w.z * w.z);
    gen_vec L = normalise({w.x, std::fmax((60 - h) * h * 0.0058333334f, 0.0f) + 0.25f * h, w.z});
    gen_vec A = (yb * 1.5f - zb) * 0.5547002f, B = (yb * 1.5f + zb) * 0.5547002f;
    gen_vec Up = {0, 1, 0};
    // Up is pulled to within 0.5 of A.
    if (length(Up - A) > 0.5f) Up = A + (Up - A) * (0.5f / length(Up - A));
    // L is then shifted by twice its component along A, and the result L1 is kept within 0.75 of
    // B.
    gen_vec L1 = L + A * (2 * dot(L, A));
    if (length(L1 - B) > 0.75f) L1 = B + (L1 - B) * (0.75f / length(L1 - B));
    // Two thirds of L1's component along A is removed.
    gen_vec L2 = L1 - A * ((2.0f / 3) * dot(L1, A));
    // The head's x and y axes are built from Up and L2 so that its z axis looks along L2.
    gen_vec hx = normalise(cross(Up, L2));
    gen_vec hy = normalise(cross(L2, hx));
    *head_rot = {hx, hy, normalise(L2)};
}

// A number plate picture like the game paints: the plate colour with two
// digits ("23", in bars) and a clear edge.
void plate_picture(texture* t, const float* background, const float* digits) {
    image& img = t->img;
    // If allocation fails, loaded stays false and the plates draw grey.
    if (!image_alloc(&img, 128, 128, 4, 1)) return;
    auto put = [&](int x0, int y0, int x1, int y1, const float* c, int alpha) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                uint8_t* p = img.pixels + ((size_t)y * 128 + x) * 4;
                for (int q = 0; q < 3; q++) p[q] = uint8_t(c[q] * 255);
                p[3] = uint8_t(alpha);
            }
    };
    // The whole square gets alpha 0, then all but a one-pixel border gets 255. sample treats the
    // border as a hole.
    put(0, 0, 128, 128, background, 0);
    put(1, 1, 127, 127, background, 255);
    // "2": top, upper right, middle, lower left, bottom; "3": top, right, middle, bottom.
    const int two[][4] = {{18, 30, 58, 40}, {48, 30, 58, 64}, {18, 59, 58, 69}, {18, 64, 28, 98}, {18, 88, 58, 98}};
    const int three[][4] = {{70, 30, 110, 40}, {100, 30, 110, 98}, {76, 59, 110, 69}, {70, 88, 110, 98}};
    for (const auto& r : two) put(r[0], r[1], r[2], r[3], digits, 255);
    for (const auto& r : three) put(r[0], r[1], r[2], r[3], digits, 255);
    t->loaded = true;
}

void read_plate_colours(const char* info_path, float* background, float* foreground) {
    // White plate with black digits unless the info file sets the colours.
    for (int q = 0; q < 3; q++) background[q] = 1, foreground[q] = 0;
    data_stream* s = data_open(info_path, "rb");
    if (!s) return;
    char text[512];
    // Only the first 511 bytes are read, and the text is terminated for strstr; tags past that
    // point are not found.
    size_t n = data_read(s, text, sizeof text - 1);
    data_close(s);
    text[n] = 0;
    const char* b = strstr(text, "[numberbackground:");
    const char* f = strstr(text, "[numberforeground:");
    // sscanf stops at the first field that fails to parse, so later components keep their
    // defaults.
    if (b) sscanf(b, "[numberbackground:%f,%f,%f", &background[0], &background[1], &background[2]);
    if (f) sscanf(f, "[numberforeground:%f,%f,%f", &foreground[0], &foreground[1], &foreground[2]);
}

bool load_model(const char* data_dir, const char* name, gen_model* m, char* error, int error_size) {
    char path[1024];
    // A leading '@' is dropped before the path is built.
    if (name[0] == '@') name++;
    if (!gen_path(path, sizeof path, data_dir, name) || !gen_jm_read(path, m)) {
        snprintf(error, error_size, "can't read the model '%s/%s'\n", data_dir, name);
        return false;
    }
    return true;
}

}  // namespace

bool gen_preview_model(const char* model_path, const char* texture_path, const char* out_png, char* error,
                       int error_size) {
    gen_model m;
    if (!gen_jm_read(model_path, &m)) {
        snprintf(error, error_size, "can't read the model '%s'\n", model_path);
        return false;
    }
    texture tex;
    // An explicitly given picture that cannot be read is an error, while a null path previews the
    // model in flat grey.
    if (texture_path && !load_texture(texture_path, &tex)) {
        snprintf(error, error_size, "can't read the picture '%s'\n", texture_path);
        return false;
    }
    instance in = {&m, identity, {0, 0, 0}, &tex, nullptr};
    return render(&in, 1, out_png, error, error_size);
}

bool gen_preview_bike(const char* data_dir, const char* bike_name, int skin, const char* out_png, char* error,
                      int error_size) {
    const bike_spec* b = bike_find(bike_name);
    if (!b) {
        snprintf(error, error_size, "no bike '%s' in the catalogue\n", bike_name);
        return false;
    }
    // names, at and tex share one index per part; the helmet goes in the extra slot after them.
    const int parts = 10;
    const bike_data_name names[parts] = {bike_data_frame_model,       bike_data_fork_upper_model,
                                         bike_data_fork_lower_model,  bike_data_swingarm_model,
                                         bike_data_front_wheel_model, bike_data_rear_wheel_model,
                                         bike_data_side_plates_model, bike_data_front_plate_model,
                                         bike_data_rider_body_model,  bike_data_rider_plate_model};
    gen_model models[parts + 1];
    for (int i = 0; i < parts; i++)
        if (!load_model(data_dir, b->data_names[names[i]], &models[i], error, error_size)) return false;
    if (!load_model(data_dir, b->data_names[bike_data_rider_head_model], &models[parts], error, error_size))
        return false;

    char path[1024], file[256];
    texture bike_tex, wheels, body, head, plate;
    // The texture name is used from its second character on, as the first is skipped.
    const char* bike_texture = b->data_names[bike_data_bike_texture] + 1;
    gen_path(path, sizeof path, data_dir, bike_texture);
    load_texture(path, &bike_tex);
    // Alternative wheels exist only for skins 1 and 2; the body and head use alternatives for any
    // skin above 0. Textures that fail to load are not errors: those parts draw grey.
    snprintf(file, sizeof file, skin > 0 && skin < 3 ? "wheels-alt%d.png" : "wheels.png", skin);
    gen_path(path, sizeof path, data_dir, file);
    load_texture(path, &wheels);
    snprintf(file, sizeof file, skin > 0 ? "rider_body-alt%d.png" : "rider_body.png", skin);
    gen_path(path, sizeof path, data_dir, file);
    load_texture(path, &body);
    snprintf(file, sizeof file, skin > 0 ? "rider_head-alt%d.png" : "rider_head.png", skin);
    gen_path(path, sizeof path, data_dir, file);
    load_texture(path, &head);
    snprintf(file, sizeof file, "%s.info", bike_texture);
    gen_path(path, sizeof path, data_dir, file);
    float background[3], foreground[3];
    read_plate_colours(path, background, foreground);
    plate_picture(&plate, background, foreground);

    bone bones[gen_max_bones];
    gen_vec head_pos;
    mat3 head_rot;
    rest_pose(b, bones, &head_pos, &head_rot);
    // Side plates ride with the frame and the front plate with the fork upper body. The rider body
    // and its plate sit at the origin because their bones already carry the posed positions.
    const gen_vec at[parts] = {v3(b->frame_position),
                               v3(b->fork_upper_position),
                               v3(b->fork_lower_position),
                               v3(b->swingarm_position),
                               v3(b->front_wheel.position),
                               v3(b->rear_wheel.position),
                               v3(b->frame_position),
                               v3(b->fork_upper_position),
                               {0, 0, 0},
                               {0, 0, 0}};
    const texture* tex[parts] = {&bike_tex, &bike_tex, &bike_tex, &bike_tex, &wheels,
                                 &wheels,   &plate,    &plate,    &body,     &plate};
    instance list[parts + 1];
    // Only the rider body and rider plate (indices 8 and 9) are skinned.
    for (int i = 0; i < parts; i++) list[i] = {&models[i], identity, at[i], tex[i], i >= 8 ? bones : nullptr};
    // The helmet is placed by the head transform rather than by bones.
    list[parts] = {&models[parts], head_rot, head_pos, &head, nullptr};
    return render(list, parts + 1, out_png, error, error_size);
}
