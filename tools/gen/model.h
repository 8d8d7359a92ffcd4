// Triangle models for the ".jm" files: the record the generator builds, a
// small procedural modelling kit (boxes, tubes along paths, lathes, lofts of
// rounded cross-sections, flat extruded panels) and the writer and reader of
// the text format.
//
// Everything is built in one set of coordinates (for the bike parts, the
// bike's frame at rest: x to the rider's right, y up from the ground, the
// front wheel at the smaller z) and moved into a body's own coordinates with
// gen_model_translate before it is written.
//
// Texture coordinates are kept as the file holds them: v grows upwards, so
// v = 1 is the top row of the picture (the game flips v when it loads).
#pragma once

#include <cmath>
#include <cstdint>

#include "base/mem.h"

struct gen_vec {
    float x, y, z;
};
inline gen_vec operator+(gen_vec a, gen_vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline gen_vec operator-(gen_vec a, gen_vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline gen_vec operator-(gen_vec a) { return {-a.x, -a.y, -a.z}; }
inline gen_vec operator*(gen_vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline gen_vec operator*(float s, gen_vec a) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(gen_vec a, gen_vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline gen_vec cross(gen_vec a, gen_vec b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(gen_vec a) { return std::sqrt(dot(a, a)); }
inline gen_vec normalise(gen_vec a) {
    float l = length(a);
    return l > 1e-12f ? a * (1 / l) : gen_vec{0, 0, 0};
}
inline gen_vec lerp(gen_vec a, gen_vec b, float t) { return a + (b - a) * t; }

enum { gen_max_bones = 9, gen_max_meshes = 16 };

// A rectangle of a texture in file coordinates (v up).
struct gen_rect {
    float u0, v0, u1, v1;
};
// The texture coordinates of pixel box [x0, x1) x [y0, y1) of a w x h
// picture (rows top to bottom), pulled in by half a pixel so that filtering
// stays inside it.
gen_rect gen_pixels(int x0, int y0, int x1, int y1, int w, int h);
inline float gen_rect_u(const gen_rect& r, float s) { return r.u0 + (r.u1 - r.u0) * s; }
// t = 0 at the rectangle's top row, 1 at its bottom row.
inline float gen_rect_v(const gen_rect& r, float t) { return r.v0 + (r.v1 - r.v0) * t; }

// Shininess s >= 0: lit (specular exponent, colour = specular colour);
// -1: environment-mapped, colour times alpha; -2: self-lit.
struct gen_material {
    float shininess, alpha, r, g, b;
};

struct gen_vertex {
    gen_vec p, n;
    float u, v;
    float w[gen_max_bones];  // bone weights, used when the model has bones
};

struct gen_mesh {
    gen_material material;
    dw_vector<gen_vertex> verts;
    dw_vector<int> tris;  // three vertex indices per triangle
};

struct gen_model {
    dw_vector<gen_mesh> meshes;
    int bones = 0;           // 0: version 1 file
    char skeleton[32] = "";  // written after the bone count
};

// A new mesh at the end of the chain; its pointer stays valid while further
// meshes are added (up to gen_max_meshes; past that the last one is reused).
gen_mesh* gen_add_mesh(gen_model* m, const gen_material& material);
// Moves every vertex by d.
void gen_model_translate(gen_model* m, gen_vec d);
int gen_model_triangles(const gen_model* m);
int gen_model_vertices(const gen_model* m);

// The levels of detail of the bike parts, the wheels and the rider: the
// "_lod<k>" copies, taken from 2^k ft at the default model detail (as far as
// it looks in a 1280 x 720 view seen through 90 degrees), each built with fewer segments
// (detail 1 is the full model) and, below 0.75, without the small parts and
// the tyres' knobs unless all_parts. The shared wheels and rider have every
// level; each bike's own parts (forty of them) only those marked per_bike,
// which keeps the game data small.
struct gen_lod_level {
    int exponent;
    float detail;
    bool all_parts;
    bool per_bike;
};
enum { gen_lod_levels = 3 };
extern const gen_lod_level gen_lod_chain[gen_lod_levels];

// --- The kit ----------------------------------------------------------------

// One cross-section of a loft: centre c, the directions a (angle 0) and b
// (a quarter turn on), radii along them, a superellipse exponent (2: an
// ellipse; larger: squarer corners) and the v of the ring within the
// texture rectangle (0 top .. 1 bottom). a x b should point along the loft
// so that the surface faces outwards.
struct gen_ring {
    gen_vec c, a, b;
    float ra, rb;
    float t;
    float exponent = 2;
};

enum {
    gen_cap_start = 1,  // close the first ring with a flat cap
    gen_cap_end = 2,    // close the last ring
    gen_faceted = 4,    // one normal per quad instead of smooth shading
};

// Joins the rings into a tube of `segments` quads around; texture u runs
// around it once (from angle 0), v along the rings' t.
void gen_loft(gen_mesh* m, const gen_ring* rings, int count, int segments, const gen_rect& uv, int flags = 0);
// Only the part of every ring from angle a0 to a1 (radians, a0 < a1), as an
// open sheet (both sides are not drawn: use it where the back is hidden).
void gen_loft_arc(gen_mesh* m, const gen_ring* rings, int count, int segments, float a0, float a1, const gen_rect& uv,
                  int flags = 0);

// A round tube through points along a path, radius per point, with frames
// carried along the path without twisting. `up` picks the direction of
// angle 0 at the start (any vector not along the first segment).
void gen_sweep(gen_mesh* m, const gen_vec* points, const float* radii, int count, int segments, const gen_rect& uv,
               int flags = 0, gen_vec up = {0, 1, 0}, float exponent = 2, float squash = 1);
// A straight tube from a to b with radii ra and rb (a cone when they differ).
void gen_tube(gen_mesh* m, gen_vec a, gen_vec b, float ra, float rb, int segments, const gen_rect& uv,
              int flags = gen_cap_start | gen_cap_end);
// A surface of revolution about the axis through `origin` along `axis`:
// profile points are (radius, distance along the axis); a radius of 0 makes
// a pole. u runs around, v along the profile.
void gen_lathe(gen_mesh* m, gen_vec origin, gen_vec axis, const float (*profile)[2], int count, int segments,
               const gen_rect& uv, int flags = 0);
// An ellipsoid of half sizes r along the axes x, y, z (unit, right-handed).
void gen_ellipsoid(gen_mesh* m, gen_vec centre, gen_vec x, gen_vec y, gen_vec z, gen_vec r, int segments, int rings,
                   const gen_rect& uv);

// A box with faceted sides; the axes are unit and right-handed. Every face
// maps to the whole rectangle.
void gen_box(gen_mesh* m, gen_vec centre, gen_vec x, gen_vec y, gen_vec z, gen_vec half, const gen_rect& uv);
void gen_box(gen_mesh* m, gen_vec lo, gen_vec hi, const gen_rect& uv);  // axis-aligned
// A block whose +y face is smaller than its -y face (a knob, a foot peg
// tooth): half sizes at the bottom and at the top, height along y. No
// bottom face.
void gen_frustum(gen_mesh* m, gen_vec base, gen_vec x, gen_vec y, gen_vec z, float bx, float bz, float tx, float tz,
                 float height, const gen_rect& uv);

// A flat panel: a simple polygon (counter-clockwise seen from +normal) in the
// plane through `origin` spanned by unit s and t, extruded by `thickness`
// towards -normal (normal = s x t). The faces map the polygon's bounding box
// to the rectangle, seen from the front (the back face mirrored). A thin
// panel's edge strip shares the faces' vertices; a thicker one (a block)
// gets faceted edges in the rectangle's first column of pixels.
void gen_panel(gen_mesh* m, const float (*outline)[2], int count, gen_vec origin, gen_vec s, gen_vec t, float thickness,
               const gen_rect& uv);
// The same, mapping the polygon through an explicit box of the plane
// (s0, t0)..(s1, t1) instead of its own bounds.
void gen_panel_mapped(gen_mesh* m, const float (*outline)[2], int count, gen_vec origin, gen_vec s, gen_vec t,
                      float thickness, const gen_rect& uv, float s0, float t0, float s1, float t1);

// Triangulates a simple polygon (either winding) by ear clipping; writes
// (count - 2) triangles of indices into the outline, counter-clockwise.
// Returns the number of triangles written.
int gen_triangulate(const float (*outline)[2], int count, int* out);

// Sets the weights of vertices [first, end of mesh) from a function of the
// rest position: f(p, w) fills w[0..gen_max_bones).
template <class F>
void gen_weigh(gen_mesh* m, int first, F f) {
    for (size_t k = (size_t)first; k < m->verts.size(); k++) {
        gen_vertex& v = m->verts[k];
        for (float& w : v.w) w = 0;
        f(v.p, v.w);
    }
}

// --- Files --------------------------------------------------------------------

// Writes the model as a ".jm" file: "JM1" without bones, "JM2" with the bone
// count and skeleton name otherwise. Normals are written at unit length and
// bone weights summing to 1; triangles that the rounding to thousandths
// would flatten are left out. compressed: written gzip-compressed as
// path + ".gz" (which the game's data streams read as the plain name), and
// a plain file of the same name removed. False when it cannot be written.
bool gen_jm_write(const char* path, const gen_model* m, bool compressed = false);
// The file's text (what gen_jm_write writes), for the tests.
void gen_jm_text(const gen_model* m, dw_vector<char>* out);
// Reads a ".jm" file written by gen_jm_write (versions 1 and 2, plain or
// compressed) back into a model (for the preview). False when it does not
// read.
bool gen_jm_read(const char* path, gen_model* m);
