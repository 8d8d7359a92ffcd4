// The modelling kit and the ".jm" text format.
#include "gen/model.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/data.h"

namespace {

constexpr float pi = 3.14159265f;

// Starts from an empty vertex, so every bone weight is 0 unless the caller sets it later, for
// example through gen_weigh.
gen_vertex make_vertex(gen_vec p, gen_vec n, float u, float v) {
    gen_vertex x = {};
    x.p = p;
    x.n = n;
    x.u = u;
    x.v = v;
    return x;
}

// Returns the index of the vertex just appended, ready to be passed to tri.
int push(gen_mesh* m, const gen_vertex& v) {
    m->verts.push_back(v);
    return int(m->verts.size()) - 1;
}

void tri(gen_mesh* m, int a, int b, int c) {
    m->tris.push_back(a);
    m->tris.push_back(b);
    m->tris.push_back(c);
}

// A quad of four new vertices sharing the normal of its diagonals; corners
// counter-clockwise seen from the front.
void flat_quad(gen_mesh* m, gen_vec p0, gen_vec p1, gen_vec p2, gen_vec p3, const float (*uv)[2]) {
    // The cross product of the two diagonals gives a face normal even when the four corners are
    // not quite planar. With counter-clockwise corners it points to the front; for a degenerate
    // quad it becomes the zero vector.
    gen_vec n = normalise(cross(p2 - p0, p3 - p1));
    // Index of the first of the four vertices about to be pushed. Both triangles, (0,1,2) and
    // (0,2,3), are built from it.
    int b = int(m->verts.size());
    const gen_vec p[4] = {p0, p1, p2, p3};
    for (int k = 0; k < 4; k++) push(m, make_vertex(p[k], n, uv[k][0], uv[k][1]));
    tri(m, b, b + 1, b + 2);
    tri(m, b, b + 2, b + 3);
}

float signed_power(float c, float e) {
    float a = std::pow(std::fabs(c), 2 / e);
    return c < 0 ? -a : a;
}

gen_vec ring_point(const gen_ring& r, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    // An exponent of 2 gives a power of 1, so the costly pow calls are skipped and the ring stays
    // an exact ellipse.
    if (r.exponent != 2) {
        c = signed_power(c, r.exponent);
        s = signed_power(s, r.exponent);
    }
    return r.c + r.a * (r.ra * c) + r.b * (r.rb * s);
}

// Unit normal of the ring's plane. It is zero when a and b are parallel.
gen_vec ring_axis(const gen_ring& r) { return normalise(cross(r.a, r.b)); }

// The grid of a loft: rows are the rings, columns the angles a0..a1 in
// `segments` steps (a closed loop when it goes all the way round).
void loft_grid(gen_mesh* m, const gen_ring* rings, int count, int segments, float a0, float a1, bool closed,
               const gen_rect& uv, int flags) {
    // A loft needs at least two rings and one segment; otherwise nothing is added to the mesh.
    if (count < 2 || segments < 1) return;
    // One more column than segments, so a closed loop gets a second column at the seam with u = 1
    // while u = 0 stays on the first.
    int cols = segments + 1;
    dw_vector<gen_vec> p((size_t)count * cols);
    for (int i = 0; i < count; i++)
        for (int j = 0; j < cols; j++) {
            // On a closed loop the last column reuses angle 0, so the seam positions match column
            // 0 exactly rather than through the rounding of cos(2π).
            int jj = closed && j == segments ? 0 : j;
            p[(size_t)i * cols + j] = ring_point(rings[i], a0 + (a1 - a0) * jj / segments);
        }
    auto at = [&](int i, int j) { return p[(size_t)i * cols + j]; };
    // Column j takes the fraction j / segments of the rectangle's width; row i takes its ring's t.
    auto u_of = [&](int j) { return gen_rect_u(uv, float(j) / segments); };
    auto v_of = [&](int i) { return gen_rect_v(uv, rings[i].t); };

    if (flags & gen_faceted) {
        for (int i = 0; i + 1 < count; i++)
            for (int j = 0; j < segments; j++) {
                const float t[4][2] = {
                    {u_of(j), v_of(i)}, {u_of(j + 1), v_of(i)}, {u_of(j + 1), v_of(i + 1)}, {u_of(j), v_of(i + 1)}};
                gen_vec q0 = at(i, j), q1 = at(i, j + 1), q2 = at(i + 1, j + 1), q3 = at(i + 1, j);
                // Skips quads whose diagonals are parallel or vanish, such as one between two
                // zero-radius rings. Without this, flat_quad would be given a zero normal.
                if (length(cross(q2 - q0, q3 - q1)) < 1e-12f) continue;
                flat_quad(m, q0, q1, q2, q3, t);
            }
    } else {
        // Smooth shading: one shared vertex per grid point. Its normal is the cross product of
        // central differences around the ring (du) and along the loft (dv).
        int base = int(m->verts.size());
        for (int i = 0; i < count; i++)
            for (int j = 0; j < cols; j++) {
                int jn, jp;
                if (closed) {
                    int jj = j == segments ? 0 : j;
                    // Neighbours wrap around the loop. With segments = 8, the seam column j = 8
                    // maps to jj = 0, giving jn = 1 and jp = 7, so both seam copies get the same
                    // normal.
                    jn = (jj + 1) % segments;
                    jp = (jj + segments - 1) % segments;
                } else {
                    // An open sheet uses one-sided differences at its first and last column.
                    jn = j < segments ? j + 1 : j;
                    jp = j > 0 ? j - 1 : j;
                }
                gen_vec du = at(i, jn) - at(i, jp);
                // The first and last rings likewise take the difference to their single neighbour.
                gen_vec dv = at(i < count - 1 ? i + 1 : i, j) - at(i > 0 ? i - 1 : i, j);
                gen_vec n = cross(du, dv);
                // A ring of zero radius leaves du at zero, so the normal points from the
                // neighbouring ring's centre to this one. It falls back to the ring's axis when
                // the centres coincide.
                if (length(du) < 1e-7f) {
                    // A pole: away from the neighbouring ring.
                    gen_vec away = rings[i].c - rings[i == 0 ? 1 : i - 1].c;
                    n = length(away) > 1e-9f ? away : ring_axis(rings[i]);
                }
                push(m, make_vertex(at(i, j), normalise(n), u_of(j), v_of(i)));
            }
        for (int i = 0; i + 1 < count; i++)
            for (int j = 0; j < segments; j++) {
                // The quad's corners are a (i,j), b (i,j+1), c (i+1,j+1) and d (i+1,j), indexed in
                // the row-major grid pushed above.
                int a = base + i * cols + j, b = a + 1, c = a + cols + 1, d = a + cols;
                bool top_pole = rings[i].ra == 0 && rings[i].rb == 0;
                bool bottom_pole = rings[i + 1].ra == 0 && rings[i + 1].rb == 0;
                // At a pole ring, a and b share a position (as c and d do at the next ring), so
                // that triangle would have no area and is left out.
                if (!top_pole) tri(m, a, b, c);
                if (!bottom_pole) tri(m, a, c, d);
            }
    }

    // Flat caps.
    for (int end = 0; end < 2; end++) {
        // Caps exist only on closed loops; gen_loft_arc also clears both cap flags before calling.
        if (!(flags & (end ? gen_cap_end : gen_cap_start)) || !closed) continue;
        const gen_ring& r = rings[end ? count - 1 : 0];
        // A pole ring already closes the surface, so it gets no cap.
        if (r.ra == 0 && r.rb == 0) continue;
        // With a × b along the loft, the end cap faces along the axis and the start cap against
        // it.
        gen_vec n = end ? ring_axis(r) : -ring_axis(r);
        // The cap's texture is the ellipse inscribed in the rectangle, centred on its middle.
        float cu = (uv.u0 + uv.u1) / 2, cv = (uv.v0 + uv.v1) / 2;
        float hu = (uv.u1 - uv.u0) / 2, hv = (uv.v1 - uv.v0) / 2;
        int centre = push(m, make_vertex(r.c, n, cu, cv));
        // The rim vertices are pushed right after the centre, so rim vertex j sits at index centre
        // + 1 + j. There is no seam copy, because the disc mapping is continuous.
        for (int j = 0; j < segments; j++) {
            float a = a0 + (a1 - a0) * j / segments;
            push(m, make_vertex(ring_point(r, a), n, cu + hu * std::cos(a), cv + hv * std::sin(a)));
        }
        for (int j = 0; j < segments; j++) {
            int p0 = centre + 1 + j, p1 = centre + 1 + (j + 1) % segments;
            // The two caps are wound in opposite directions so that each faces along its own
            // normal.
            if (end)
                tri(m, centre, p0, p1);
            else
                tri(m, centre, p1, p0);
        }
    }
}

gen_vec any_perpendicular(gen_vec d) {
    // Uses the y axis unless d is nearly along it, then the x axis. Projecting d off assumes d is
    // unit. The result is unit and perpendicular to d.
    gen_vec t = std::fabs(d.y) < 0.9f ? gen_vec{0, 1, 0} : gen_vec{1, 0, 0};
    return normalise(t - d * dot(t, d));
}

}  // namespace

gen_rect gen_pixels(int x0, int y0, int x1, int y1, int w, int h) {
    // Pixel centres, with rows flipped into v-up. For x0 = 0, x1 = 4, w = 4 this gives u0 = 0.125
    // and u1 = 0.875. For y0 = 0, y1 = 4, h = 4 it gives v0 = 0.875 (top) and v1 = 0.125.
    return {(x0 + 0.5f) / w, 1 - (y0 + 0.5f) / h, (x1 - 0.5f) / w, 1 - (y1 - 0.5f) / h};
}

gen_mesh* gen_add_mesh(gen_model* m, const gen_material& material) {
    // Room for every mesh up front, so that the pointers handed out stay valid.
    if (m->meshes.capacity() < gen_max_meshes) m->meshes.reserve(gen_max_meshes);
    // Once the limit is reached, the last mesh is returned as it is, and the new material is not
    // applied.
    if (m->meshes.size() >= gen_max_meshes) return &m->meshes.back();
    m->meshes.emplace_back();
    m->meshes.back().material = material;
    return &m->meshes.back();
}

void gen_model_translate(gen_model* m, gen_vec d) {
    // Only positions change, since normals are unaffected by a translation.
    for (gen_mesh& mesh : m->meshes)
        for (gen_vertex& v : mesh.verts) v.p = v.p + d;
}

int gen_model_triangles(const gen_model* m) {
    size_t n = 0;
    // Counts whole triangles from three indices each, including any that gen_jm_text would later
    // leave out.
    for (const gen_mesh& mesh : m->meshes) n += mesh.tris.size() / 3;
    return int(n);
}

// The fields are read as exponent, detail, all_parts and per_bike. The first level is the _lod4
// copy from 16 ft at detail 0.6, keeping every part. The last is _lod6 from 64 ft at 0.25,
// dropping the small parts and built per bike.
const gen_lod_level gen_lod_chain[gen_lod_levels] = {{4, 0.6f, true, false}, {5, 0.35f, true, true}, {6, 0.25f, false, true}};

int gen_model_vertices(const gen_model* m) {
    size_t n = 0;
    for (const gen_mesh& mesh : m->meshes) n += mesh.verts.size();
    return int(n);
}

void gen_loft(gen_mesh* m, const gen_ring* rings, int count, int segments, const gen_rect& uv, int flags) {
    // A full turn as a closed loop.
    loft_grid(m, rings, count, segments, 0, 2 * pi, true, uv, flags);
}

void gen_loft_arc(gen_mesh* m, const gen_ring* rings, int count, int segments, float a0, float a1, const gen_rect& uv,
                  int flags) {
    // An open sheet: no seam wrapping and never any caps.
    loft_grid(m, rings, count, segments, a0, a1, false, uv, flags & ~(gen_cap_start | gen_cap_end));
}

void gen_sweep(gen_mesh* m, const gen_vec* points, const float* radii, int count, int segments, const gen_rect& uv,
               int flags, gen_vec up, float exponent, float squash) {
    // A single point has no direction, so nothing is added.
    if (count < 2) return;
    dw_vector<gen_ring> rings((size_t)count);
    float total = 0;
    // Total path length, used to spread texture v by arc length.
    for (int i = 1; i < count; i++) total += length(points[i] - points[i - 1]);
    gen_vec normal = {0, 0, 0};
    float run = 0;
    for (int i = 0; i < count; i++) {
        // Central-difference tangent, one-sided at the two ends.
        gen_vec tangent = normalise(points[i < count - 1 ? i + 1 : i] - points[i > 0 ? i - 1 : i]);
        if (i == 0) {
            // The first frame's angle 0 is `up` with its component along the tangent removed. If
            // `up` lies along the path, normalise gives a zero vector and any perpendicular is
            // used instead.
            normal = normalise(up - tangent * dot(up, tangent));
            if (length(normal) < 0.5f) normal = any_perpendicular(tangent);
        } else {
            run += length(points[i] - points[i - 1]);
            // Each later normal is the previous one projected onto the new tangent's plane. This
            // carries the frame along without twisting it about the path.
            gen_vec n = normal - tangent * dot(normal, tangent);
            normal = length(n) > 1e-6f ? normalise(n) : any_perpendicular(tangent);
        }
        gen_ring& r = rings[(size_t)i];
        r.c = points[i];
        r.a = normal;
        // b = tangent × normal, so a × b points along the tangent, which is the direction gen_loft
        // needs for outward faces.
        r.b = cross(tangent, normal);
        r.ra = radii[i];
        r.rb = radii[i] * squash;
        // t is the fraction of path length covered so far. For points at z = 0, 1 and 3, the rings
        // get t = 0, 1/3 and 1.
        r.t = total > 0 ? run / total : 0;
        r.exponent = exponent;
    }
    gen_loft(m, rings.data(), count, segments, uv, flags);
}

void gen_tube(gen_mesh* m, gen_vec a, gen_vec b, float ra, float rb, int segments, const gen_rect& uv, int flags) {
    const gen_vec p[2] = {a, b};
    const float r[2] = {ra, rb};
    // An up vector perpendicular to the axis means the first frame can never degenerate.
    gen_sweep(m, p, r, 2, segments, uv, flags, any_perpendicular(normalise(b - a)));
}

void gen_lathe(gen_mesh* m, gen_vec origin, gen_vec axis, const float (*profile)[2], int count, int segments,
               const gen_rect& uv, int flags) {
    if (count < 2) return;
    gen_vec d = normalise(axis);
    gen_vec a = any_perpendicular(d);
    // d × a = b, so a × b = d: profiles whose distance grows along the axis face outwards.
    gen_vec b = cross(d, a);
    dw_vector<gen_ring> rings((size_t)count);
    float total = 0;
    for (int i = 1; i < count; i++)
        total += std::hypot(profile[i][0] - profile[i - 1][0], profile[i][1] - profile[i - 1][1]);
    float run = 0;
    for (int i = 0; i < count; i++) {
        if (i > 0) run += std::hypot(profile[i][0] - profile[i - 1][0], profile[i][1] - profile[i - 1][1]);
        // Both radii equal the profile radius, so rings are circles. The exponent keeps its
        // default of 2.
        rings[(size_t)i] = {origin + d * profile[i][1], a, b, profile[i][0], profile[i][0],
                            total > 0 ? run / total : 0};
    }
    gen_loft(m, rings.data(), count, segments, uv, flags);
}

void gen_ellipsoid(gen_mesh* m, gen_vec centre, gen_vec x, gen_vec y, gen_vec z, gen_vec r, int segments, int rings,
                   const gen_rect& uv) {
    // One more ring than the rings count, from pole to pole.
    dw_vector<gen_ring> list((size_t)rings + 1);
    for (int i = 0; i <= rings; i++) {
        float phi = pi * i / rings;
        // Forced to exactly 0 at the poles, because a computed sin(π) is not exactly 0 in floats.
        // The loft's pole checks compare the radii with 0.
        float s = i == 0 || i == rings ? 0 : std::sin(phi);
        // Ring 0 lies at the -z pole and the last ring at +z. With x × y = z, the loft then faces
        // outwards.
        list[(size_t)i] = {centre - z * (r.z * std::cos(phi)), x, y, r.x * s, r.y * s, float(i) / rings};
    }
    gen_loft(m, list.data(), rings + 1, segments, uv);
}

void gen_box(gen_mesh* m, gen_vec c, gen_vec x, gen_vec y, gen_vec z, gen_vec h, const gen_rect& uv) {
    struct face {
        gen_vec n, e1, e2;
        float hn, h1, h2;
    };
    // Each face is listed with its normal and two in-plane edges where e1 × e2 equals the normal,
    // given right-handed axes. Its corners then run counter-clockwise seen from outside.
    const face faces[6] = {
        {x, y, z, h.x, h.y, h.z},  {-x, z, y, h.x, h.z, h.y}, {y, z, x, h.y, h.z, h.x},
        {-y, x, z, h.y, h.x, h.z}, {z, x, y, h.z, h.x, h.y},  {-z, y, x, h.z, h.y, h.x},
    };
    // Corner 0 is at -e1, -e2, which maps to the rectangle's bottom-left, so e2 points up the
    // picture.
    const float t[4][2] = {{uv.u0, uv.v1}, {uv.u1, uv.v1}, {uv.u1, uv.v0}, {uv.u0, uv.v0}};
    for (const face& f : faces) {
        // A face with no extent along either of its edges is skipped. A box with h.z = 0 therefore
        // leaves only the two back-to-back z faces.
        if (f.h1 <= 0 || f.h2 <= 0) continue;
        gen_vec o = c + f.n * f.hn;
        flat_quad(m, o - f.e1 * f.h1 - f.e2 * f.h2, o + f.e1 * f.h1 - f.e2 * f.h2, o + f.e1 * f.h1 + f.e2 * f.h2,
                  o - f.e1 * f.h1 + f.e2 * f.h2, t);
    }
}

void gen_box(gen_mesh* m, gen_vec lo, gen_vec hi, const gen_rect& uv) {
    // Where hi is below lo on an axis, the half size comes out negative and the faces spanning
    // that axis are skipped.
    gen_box(m, (lo + hi) * 0.5f, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, (hi - lo) * 0.5f, uv);
}

void gen_frustum(gen_mesh* m, gen_vec base, gen_vec x, gen_vec y, gen_vec z, float bx, float bz, float tx, float tz,
                 float height, const gen_rect& uv) {
    gen_vec top = base + y * height;
    // Corners counter-clockwise seen from +y: (-x,+z), (+x,+z), (+x,-z), (-x,-z).
    gen_vec b[4] = {base - x * bx + z * bz, base + x * bx + z * bz, base + x * bx - z * bz, base - x * bx - z * bz};
    gen_vec t[4] = {top - x * tx + z * tz, top + x * tx + z * tz, top + x * tx - z * tz, top - x * tx - z * tz};
    const float q[4][2] = {{uv.u0, uv.v1}, {uv.u1, uv.v1}, {uv.u1, uv.v0}, {uv.u0, uv.v0}};
    // With right-handed axes, the diagonals of the top quad give a normal along +y.
    flat_quad(m, t[0], t[1], t[2], t[3], q);
    for (int k = 0; k < 4; k++) {
        int n = (k + 1) % 4;
        // Side k runs from bottom corner k to k + 1, then up. Every side quad maps to the whole
        // rectangle.
        flat_quad(m, b[k], b[n], t[n], t[k], q);
    }
}

int gen_triangulate(const float (*pts)[2], int count, int* out) {
    if (count < 3) return 0;
    float area = 0;
    // The shoelace sum gives twice the signed area: positive for a counter-clockwise outline.
    for (int k = 0; k < count; k++) {
        int n = (k + 1) % count;
        area += pts[k][0] * pts[n][1] - pts[n][0] * pts[k][1];
    }
    dw_vector<int> idx((size_t)count);
    // A clockwise outline is walked in reverse, so the clipping below only ever sees
    // counter-clockwise order. Indices still refer to the caller's points.
    for (int k = 0; k < count; k++) idx[(size_t)k] = area >= 0 ? k : count - 1 - k;
    auto cross2 = [&](int a, int b, int c) {
        return (pts[b][0] - pts[a][0]) * (pts[c][1] - pts[a][1]) - (pts[b][1] - pts[a][1]) * (pts[c][0] - pts[a][0]);
    };
    auto inside = [&](int p, int a, int b, int c) {
        // Points on an edge count as inside, so a vertex touching a candidate ear blocks it.
        return cross2(a, b, p) >= 0 && cross2(b, c, p) >= 0 && cross2(c, a, p) >= 0;
    };
    int written = 0;
    int guard = 0;
    // Each pass clips one ear. The guard bounds the number of passes whatever the outline.
    while (idx.size() > 3 && guard++ < 10000) {
        int n = int(idx.size());
        bool clipped = false;
        for (int k = 0; k < n; k++) {
            int a = idx[(size_t)((k + n - 1) % n)], b = idx[(size_t)k], c = idx[(size_t)((k + 1) % n)];
            // Reflex or collinear corners cannot be ears.
            if (cross2(a, b, c) <= 0) continue;
            bool ear = true;
            for (int q = 0; q < n && ear; q++) {
                int p = idx[(size_t)q];
                if (p == a || p == b || p == c) continue;
                if (inside(p, a, b, c)) ear = false;
            }
            if (!ear) continue;
            // out must hold (count - 2) * 3 ints, the most this can write.
            out[written * 3] = a;
            out[written * 3 + 1] = b;
            out[written * 3 + 2] = c;
            written++;
            // Removing the ear's tip leaves a smaller counter-clockwise polygon, and the search
            // restarts from its first corner.
            idx.erase(idx.begin() + k);
            clipped = true;
            break;
        }
        // Example: for the square (0,0), (1,0), (1,1), (0,1), corner 0 is an ear because (1,1)
        // falls outside it. This gives (3,0,1), and the remaining 1, 2, 3 form the second
        // triangle.
        if (!clipped) {
            // Not simple (or collinear leftovers): fan out what is left.
            for (int k = 1; k + 1 < int(idx.size()); k++) {
                out[written * 3] = idx[0];
                out[written * 3 + 1] = idx[(size_t)k];
                out[written * 3 + 2] = idx[(size_t)k + 1];
                written++;
            }
            return written;
        }
    }
    if (idx.size() == 3) {
        out[written * 3] = idx[0];
        out[written * 3 + 1] = idx[1];
        out[written * 3 + 2] = idx[2];
        written++;
    }
    return written;
}

void gen_panel_mapped(gen_mesh* m, const float (*outline)[2], int count, gen_vec origin, gen_vec s, gen_vec t,
                      float thickness, const gen_rect& uv, float s0, float t0, float s1, float t1) {
    if (count < 3) return;
    // The front faces along s × t, and the extrusion goes the other way.
    gen_vec n = normalise(cross(s, t));
    // Sized for the most triangles gen_triangulate writes.
    dw_vector<int> tris((size_t)(count - 2) * 3);
    int made = gen_triangulate(outline, count, tris.data());
    // Position of outline point k, pushed back by depth along -n.
    auto point = [&](int k, float depth) { return origin + s * outline[k][0] + t * outline[k][1] - n * depth; };
    // Front: t1 at the top of the rectangle; back: mirrored across s.
    auto u_of = [&](int k, bool back) {
        // The fraction across the box from s0 to s1. The back face mirrors it, so the picture
        // reads the right way round from behind.
        float f = (outline[k][0] - s0) / (s1 - s0);
        return gen_rect_u(uv, back ? 1 - f : f);
    };
    // t1 maps to the rectangle's top row: with t0 = 0 and t1 = 2, a point at t = 2 gets v0.
    auto v_of = [&](int k) { return gen_rect_v(uv, (t1 - outline[k][1]) / (t1 - t0)); };
    int front = int(m->verts.size());
    for (int k = 0; k < count; k++) push(m, make_vertex(point(k, 0), n, u_of(k, false), v_of(k)));
    // gen_triangulate returns counter-clockwise triangles in (s, t), which face along n.
    for (int q = 0; q < made; q++) tri(m, front + tris[q * 3], front + tris[q * 3 + 1], front + tris[q * 3 + 2]);
    // With no thickness, the panel is a single front face.
    if (thickness <= 0) return;
    int back = int(m->verts.size());
    for (int k = 0; k < count; k++) push(m, make_vertex(point(k, thickness), -n, u_of(k, true), v_of(k)));
    // The back uses mirrored winding and normal -n, so it faces away from the front.
    for (int q = 0; q < made; q++) tri(m, back + tris[q * 3], back + tris[q * 3 + 2], back + tris[q * 3 + 1]);
    // The edge strip, wound to face outwards whichever way the outline runs.
    // On a thin panel it joins the front and back vertices themselves: an
    // edge that narrow is not worth four more vertices per side.
    float area = 0;
    // Same shoelace sign as in gen_triangulate, used to choose the strip's winding.
    for (int k = 0; k < count; k++) {
        int j = (k + 1) % count;
        area += outline[k][0] * outline[j][1] - outline[j][0] * outline[k][1];
    }
    if (thickness > 0.06f) {
        // A block: its edges are faces of their own.
        const float e[4][2] = {{uv.u0, uv.v0}, {uv.u0, uv.v1}, {uv.u0, uv.v1}, {uv.u0, uv.v0}};
        for (int k = 0; k < count; k++) {
            int j = (k + 1) % count;
            gen_vec f0 = point(k, 0), f1 = point(j, 0), b0 = point(k, thickness), b1 = point(j, thickness);
            // Repeated outline points would give a zero-length edge and a flat quad, so they are
            // skipped.
            if (length(f1 - f0) < 1e-6f) continue;
            if (area >= 0)
                flat_quad(m, f0, b0, b1, f1, e);
            else
                flat_quad(m, f1, b1, b0, f0, e);
        }
        return;
    }
    // A thin edge reuses the front and back vertices, so its shading follows the face normals.
    for (int k = 0; k < count; k++) {
        int j = (k + 1) % count;
        int f0 = front + k, f1 = front + j, b0 = back + k, b1 = back + j;
        if (area >= 0) {
            tri(m, f0, b0, b1);
            tri(m, f0, b1, f1);
        } else {
            tri(m, f1, b1, b0);
            tri(m, f1, b0, f0);
        }
    }
}

void gen_panel(gen_mesh* m, const float (*outline)[2], int count, gen_vec origin, gen_vec s, gen_vec t, float thickness,
               const gen_rect& uv) {
    // Bounds of the outline, passed on as the mapping box.
    float s0 = 1e30f, t0 = 1e30f, s1 = -1e30f, t1 = -1e30f;
    for (int k = 0; k < count; k++) {
        s0 = std::fmin(s0, outline[k][0]);
        s1 = std::fmax(s1, outline[k][0]);
        t0 = std::fmin(t0, outline[k][1]);
        t1 = std::fmax(t1, outline[k][1]);
    }
    gen_panel_mapped(m, outline, count, origin, s, t, thickness, uv, s0, t0, s1, t1);
}

// --- Files ----------------------------------------------------------------------

namespace {

// Appends without a terminator; the buffer is not a C string.
void put_text(dw_vector<char>* out, const char* text) { out->insert(out->end(), text, text + strlen(text)); }

// A number rounded to `decimals` places without trailing zeros ("0", "-1.25").
void put_number(dw_vector<char>* out, float value, int decimals) {
    // decimals must be 0 to 6 to index this table.
    static const long long scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    long long q = std::llround(double(value) * scale[decimals]);
    // A value that rounds to zero is written as "0", never "-0".
    if (q == 0) {
        out->push_back('0');
        return;
    }
    if (q < 0) {
        out->push_back('-');
        q = -q;
    }
    char digits[32];
    int n = snprintf(digits, sizeof digits, "%lld", q / scale[decimals]);
    out->insert(out->end(), digits, digits + n);
    // Example: -1.25 at 3 places gives q = 1250 after the sign, integer part "1" and fraction 250.
    long long frac = q % scale[decimals];
    if (frac == 0) return;
    int places = decimals;
    // The fraction is trimmed to 25 over 2 places, giving "-1.25". Zero-padding keeps 0.05 as
    // "0.05".
    while (frac % 10 == 0) {
        frac /= 10;
        places--;
    }
    n = snprintf(digits, sizeof digits, ".%0*lld", places, frac);
    out->insert(out->end(), digits, digits + n);
}

// Places kept for every number: a thousandth of a foot, of a unit normal, of
// the texture's width.
constexpr int gen_jm_decimals = 3;

void put_int(dw_vector<char>* out, long long v) {
    char digits[32];
    int n = snprintf(digits, sizeof digits, "%lld", v);
    out->insert(out->end(), digits, digits + n);
}

}  // namespace

void gen_jm_text(const gen_model* m, dw_vector<char>* out) {
    // The output replaces any previous content.
    out->clear();
    if (m->bones > 0) {
        put_text(out, "JM2\n");
        put_int(out, m->bones);
        out->push_back(' ');
        // An empty skeleton name is written as "skeleton".
        put_text(out, m->skeleton[0] ? m->skeleton : "skeleton");
        out->push_back('\n');
    } else {
        put_text(out, "JM1\n");
    }
    for (const gen_mesh& mesh : m->meshes) {
        // Triangles that the rounding of the positions would flatten, or
        // that name a vertex twice, are left out.
        dw_vector<int> tris;
        tris.reserve(mesh.tris.size());
        auto rounded = [&](int k) {
            const gen_vec& p = mesh.verts[(size_t)k].p;
            const double one = 1000;
            // Positions in whole thousandths, as put_number will write them at 3 places.
            return gen_vec{float(std::llround(p.x * one)), float(std::llround(p.y * one)),
                           float(std::llround(p.z * one))};
        };
        int vcount = int(mesh.verts.size());
        for (size_t k = 0; k + 2 < mesh.tris.size(); k += 3) {
            int a = mesh.tris[k], b = mesh.tris[k + 1], c = mesh.tris[k + 2];
            // Indices out of range or repeated cannot form a triangle in the file.
            if (a < 0 || b < 0 || c < 0 || a >= vcount || b >= vcount || c >= vcount) continue;
            if (a == b || b == c || a == c) continue;
            gen_vec pa = rounded(a);
            gen_vec e = cross(rounded(b) - pa, rounded(c) - pa);
            // On whole-thousandth coordinates, a squared cross product below 0.5 means the written
            // triangle would be flat.
            if (dot(e, e) < 0.5f) continue;
            tris.push_back(a);
            tris.push_back(b);
            tris.push_back(c);
        }
        const gen_material& mat = mesh.material;
        // Material first, at 4 places, in the order gen_jm_read passes to gen_add_mesh.
        const float head[5] = {mat.shininess, mat.alpha, mat.r, mat.g, mat.b};
        for (float h : head) {
            put_number(out, h, 4);
            out->push_back(' ');
        }
        // Every vertex is written, including those used only by dropped triangles, so indices stay
        // unchanged.
        put_int(out, (long long)mesh.verts.size());
        out->push_back(' ');
        put_int(out, (long long)(tris.size() / 3));
        out->push_back('\n');
        for (const gen_vertex& v : mesh.verts) {
            gen_vec n = normalise(v.n);
            // A zero normal is written as +y.
            if (length(n) < 0.5f) n = {0, 1, 0};
            const float fields[8] = {v.p.x, v.p.y, v.p.z, n.x, n.y, n.z, v.u, v.v};
            for (int k = 0; k < 8; k++) {
                put_number(out, fields[k], gen_jm_decimals);
                // Without bones the eighth field ends the line; with bones the weights follow on
                // it.
                out->push_back(k < 7 || m->bones > 0 ? ' ' : '\n');
            }
            if (m->bones > 0) {
                // Weights rounded to the places written, the largest taking
                // up the rounding so that they still sum to 1.
                float w[gen_max_bones] = {};
                float sum = 0;
                int largest = 0;
                for (int b = 0; b < m->bones && b < gen_max_bones; b++) {
                    // Negative weights count as 0.
                    w[b] = v.w[b] > 0 ? v.w[b] : 0;
                    sum += w[b];
                    if (w[b] > w[largest]) largest = b;
                }
                // A vertex with no weight at all goes wholly to bone 0.
                if (sum <= 0) {
                    w[0] = sum = 1;
                    largest = 0;
                }
                const long long one = 1000;
                long long q[gen_max_bones] = {}, total = 0;
                for (int b = 0; b < m->bones && b < gen_max_bones; b++) {
                    q[b] = std::llround(double(w[b] / sum) * one);
                    total += q[b];
                }
                // Example: three weights of 1/3 round to 333 each, a total of 999. The first
                // largest takes the missing 1, giving 0.334, 0.333 and 0.333.
                q[largest] += one - total;
                for (int b = 0; b < m->bones; b++) {
                    put_number(out, b < gen_max_bones ? float(q[b]) / one : 0, gen_jm_decimals);
                    out->push_back(b + 1 < m->bones ? ' ' : '\n');
                }
            }
        }
        for (size_t k = 0; k + 2 < tris.size(); k += 3) {
            // Indices are zero-based within this mesh's own vertices.
            put_int(out, tris[k]);
            out->push_back(' ');
            put_int(out, tris[k + 1]);
            out->push_back(' ');
            put_int(out, tris[k + 2]);
            out->push_back('\n');
        }
    }
}

namespace {

bool write_bytes(const char* path, const void* data, size_t size) {
    data_stream* s = data_open(path, "wb");
    if (!s) return false;
    // True only when every byte went out with no stream error. The stream is closed either way.
    bool ok = data_write(s, data, size) == size && !data_error(s);
    data_close(s);
    return ok;
}

}  // namespace

bool gen_jm_write(const char* path, const gen_model* m, bool compressed) {
    dw_vector<char> text;
    gen_jm_text(m, &text);
    char other[1100];
    // Fails when path plus ".gz" does not fit the buffer.
    if (snprintf(other, sizeof other, "%s.gz", path) >= (int)sizeof other) return false;
    // Only one of the two may exist: the game takes the plain file first.
    remove(compressed ? path : other);
    if (!compressed) return write_bytes(path, text.data(), text.size());
    // gzip with zlib's fixed header (no name, no time): the same bytes on
    // every run.
    z_stream z = {};
    // Level 6; adding 16 to the 15-bit window selects the gzip wrapper.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // deflateBound makes the buffer big enough for one Z_FINISH call to finish the stream.
    dw_vector<unsigned char> packed(deflateBound(&z, (uLong)text.size()));
    z.next_in = reinterpret_cast<Bytef*>(text.data());
    z.avail_in = (uInt)text.size();
    z.next_out = packed.data();
    z.avail_out = (uInt)packed.size();
    int result = deflate(&z, Z_FINISH);
    size_t size = z.total_out;
    deflateEnd(&z);
    // Z_STREAM_END confirms all the input was compressed into the buffer, and total_out is its
    // length.
    return result == Z_STREAM_END && write_bytes(other, packed.data(), size);
}

bool gen_jm_read(const char* path, gen_model* m) {
    *m = gen_model{};
    data_stream* s = data_open(path, "rb");
    if (!s) return false;
    dw_vector<char> text;
    char block[65536];
    size_t n;
    while ((n = data_read(s, block, sizeof block)) > 0) text.insert(text.end(), block, block + n);
    data_close(s);
    // The terminator stops strtol and strtof at the end of the text.
    text.push_back(0);
    const char* p = text.data();
    char* end = nullptr;
    int version = 0;
    if (strncmp(p, "JM", 2) != 0) return false;
    // Only versions 1 and 2 are accepted.
    version = int(strtol(p + 2, &end, 10));
    p = end;
    if (version == 2) {
        m->bones = int(strtol(p, &end, 10));
        // Bone counts outside 0 to gen_max_bones reject the file.
        if (end == p || m->bones < 0 || m->bones > gen_max_bones) return false;
        p = end;
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
        int k = 0;
        while (*p && *p != ' ' && *p != '\n' && *p != '\r' && *p != '\t' && k < 31) m->skeleton[k++] = *p++;
        m->skeleton[k] = 0;
    } else if (version != 1) {
        return false;
    }
    auto number = [&](float* v) {
        *v = strtof(p, &end);
        if (end == p) return false;
        p = end;
        return true;
    };
    for (;;) {
        float head[5], count[2];
        bool ok = true;
        // ok short-circuits, so nothing more is parsed after the first failure.
        for (float& h : head) ok = ok && number(&h);
        for (float& c : count) ok = ok && number(&c);
        // Running out of numbers at a mesh header is the normal end of the file.
        if (!ok) break;
        gen_mesh* mesh = gen_add_mesh(m, {head[0], head[1], head[2], head[3], head[4]});
        // Counts are parsed as floats and truncated.
        int verts = int(count[0]), tris = int(count[1]);
        mesh->verts.resize((size_t)verts);
        for (gen_vertex& v : mesh->verts) {
            float f[8] = {};
            for (float& x : f) ok = ok && number(&x);
            v = make_vertex({f[0], f[1], f[2]}, {f[3], f[4], f[5]}, f[6], f[7]);
            for (int b = 0; b < m->bones; b++) ok = ok && number(&v.w[b]);
        }
        mesh->tris.resize((size_t)tris * 3);
        for (int& t : mesh->tris) {
            float x = 0;
            ok = ok && number(&x);
            t = int(x);
        }
        // A mesh that stops partway is dropped, but earlier meshes are kept.
        if (!ok) {
            m->meshes.pop_back();
            break;
        }
    }
    // The file counts as read if at least one whole mesh was parsed.
    return !m->meshes.empty();
}
