// The generated models and their pictures, as the game will ask for them:
// every ".jm" data name of the catalogue and the starting gate reads as the
// file format says (checked here by a strict reader of its own), each part
// sits where its body is, the numbers on the plates read the right way round,
// the rider's vertices follow the right bones, every picture the bikes, the
// robots' skins and the gate name loads, and it all stays small.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/data.h"
#include "files/image.h"
#include "gen/gen_fixture.h"
#include "race/gates.h"
#include "render/texture_file.h"
#include "sim/catalogue.h"
#include "sim/shape.h"

namespace {

namespace fs = std::filesystem;

// --- A strict reader of the ".jm" text ---------------------------------------

struct jm_vertex {
    double p[3], n[3], uv[2];
    std::vector<double> w;
};
struct jm_mesh {
    double shininess, alpha, rgb[3];
    std::vector<jm_vertex> verts;
    std::vector<int> tris;
};
struct jm_model {
    int version = 0, bones = 0;
    std::string skeleton;
    std::vector<jm_mesh> meshes;
    int triangles() const {
        size_t n = 0;
        for (const jm_mesh& m : meshes) n += m.tris.size() / 3;
        return int(n);
    }
};

struct vec {
    double x, y, z;
};
vec sub(const double* a, const double* b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
vec cross(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len(vec a) { return std::sqrt(dot(a, a)); }

// The whole content of a data name (through the game's streams, so a
// compressed file reads as its plain name).
bool read_data(const std::string& name, std::string* out) {
    data_stream* s = data_open(name.c_str(), "rb");
    if (!s) return false;
    out->clear();
    char block[65536];
    size_t n;
    while ((n = data_read(s, block, sizeof block)) > 0) out->append(block, n);
    data_close(s);
    return true;
}

// Parses the text and checks it against the format and what the game relies
// on; returns the first fault, or "" when it is a good model.
std::string parse_jm(const std::string& text, jm_model* m) {
    std::vector<std::string> tokens;
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && isspace((unsigned char)text[i])) i++;
        size_t j = i;
        while (j < text.size() && !isspace((unsigned char)text[j])) j++;
        if (j > i) tokens.push_back(text.substr(i, j - i));
        i = j;
    }
    size_t at = 0;
    auto number = [&](double* v) {
        if (at >= tokens.size()) return false;
        const char* t = tokens[at].c_str();
        char* end = nullptr;
        *v = strtod(t, &end);
        if (*end != 0 || end == t || !std::isfinite(*v)) return false;
        at++;
        return true;
    };
    auto integer = [&](int* v) {
        if (at >= tokens.size()) return false;
        const char* t = tokens[at].c_str();
        char* end = nullptr;
        long x = strtol(t, &end, 10);
        if (*end != 0 || end == t) return false;
        *v = int(x);
        at++;
        return true;
    };
    if (tokens.empty() || (tokens[0] != "JM1" && tokens[0] != "JM2")) return "no JM1 or JM2 header";
    m->version = tokens[0][2] - '0';
    at = 1;
    if (m->version == 2) {
        if (!integer(&m->bones) || m->bones < 1 || at >= tokens.size()) return "no bone count and skeleton";
        m->skeleton = tokens[at++];
    }
    while (at < tokens.size()) {
        jm_mesh mesh;
        int v_count, t_count;
        if (!number(&mesh.shininess) || !number(&mesh.alpha) || !number(&mesh.rgb[0]) || !number(&mesh.rgb[1]) ||
            !number(&mesh.rgb[2]) || !integer(&v_count) || !integer(&t_count))
            return "bad mesh header";
        if (mesh.shininess < 0 && mesh.shininess != -1 && mesh.shininess != -2)
            return "shininess neither >= 0, -1 nor -2";
        for (double c : {mesh.alpha, mesh.rgb[0], mesh.rgb[1], mesh.rgb[2]})
            if (c < 0 || c > 1) return "colour outside 0..1";
        if (v_count < 3 || t_count < 1) return "empty mesh";
        mesh.verts.resize((size_t)v_count);
        for (jm_vertex& v : mesh.verts) {
            bool ok = true;
            for (double& x : v.p) ok = ok && number(&x);
            for (double& x : v.n) ok = ok && number(&x);
            for (double& x : v.uv) ok = ok && number(&x);
            v.w.resize((size_t)m->bones);
            for (double& x : v.w) ok = ok && number(&x);
            if (!ok) return "vertex data cut short or not numbers";
            if (std::fabs(len({v.n[0], v.n[1], v.n[2]}) - 1) > 0.005) return "normal not of unit length";
            if (v.uv[0] < 0 || v.uv[0] > 1 || v.uv[1] < 0 || v.uv[1] > 1) return "texture coordinate outside 0..1";
            if (m->bones > 0) {
                double sum = 0;
                int used = 0;
                for (double x : v.w) {
                    if (x < 0) return "negative bone weight";
                    sum += x;
                    used += x > 0;
                }
                if (std::fabs(sum - 1) > 0.002) return "bone weights do not sum to 1";
                if (used > 4) return "more than 4 bone influences";
            }
        }
        mesh.tris.resize((size_t)t_count * 3);
        for (int& t : mesh.tris)
            if (!integer(&t) || t < 0 || t >= v_count) return "triangle index missing or out of range";
        for (size_t k = 0; k < mesh.tris.size(); k += 3) {
            const jm_vertex& a = mesh.verts[(size_t)mesh.tris[k]];
            const jm_vertex& b = mesh.verts[(size_t)mesh.tris[k + 1]];
            const jm_vertex& c = mesh.verts[(size_t)mesh.tris[k + 2]];
            vec face = cross(sub(b.p, a.p), sub(c.p, a.p));
            // The game drops these ("degenerate triangles deleted").
            if (dot(face, face) < std::ldexp(1.0, -80)) return "degenerate triangle";
            // Wound the way the normals face (front faces counter-clockwise);
            // an edge seen side on may be square to them, never against them.
            vec normals = {a.n[0] + b.n[0] + c.n[0], a.n[1] + b.n[1] + c.n[1], a.n[2] + b.n[2] + c.n[2]};
            if (len(normals) > 0.5 && dot(face, normals) < -0.3 * len(face) * len(normals))
                return "triangle wound against its normals";
        }
        m->meshes.push_back(std::move(mesh));
    }
    if (m->meshes.empty()) return "no mesh";
    return "";
}

std::string load_jm(const std::string& name, jm_model* m) {
    std::string text;
    if (!read_data(name, &text)) return "cannot be opened";
    return parse_jm(text, m);
}

// Every vertex of the model, moved by an offset (a body's rest position).
template <class F>
void each_vertex(const jm_model& m, F f) {
    for (const jm_mesh& mesh : m.meshes)
        for (const jm_vertex& v : mesh.verts) f(v);
}

struct box {
    double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
    void add(const double* p) {
        for (int k = 0; k < 3; k++) lo[k] = std::fmin(lo[k], p[k]), hi[k] = std::fmax(hi[k], p[k]);
    }
};
box bounds(const jm_model& m) {
    box b;
    each_vertex(m, [&](const jm_vertex& v) { b.add(v.p); });
    return b;
}

// The box round a collision shape's spheres, as the game reads the file.
bool shape_bounds(const std::string& name, box* out) {
    const collision_shape* shape = shape_get(name.c_str());
    if (!shape) return false;
    *out = box();
    for (int k = 0; k < shape->count; k++) {
        const shape_sphere& s = shape->spheres[k];
        double lo[3], hi[3];
        for (int c = 0; c < 3; c++) lo[c] = s.centre[c] - s.radius, hi[c] = s.centre[c] + s.radius;
        out->add(lo);
        out->add(hi);
    }
    return true;
}

vec v3(const bike_vec3& b) { return {b.x, b.y, b.z}; }
vec v3(const double* p) { return {p[0], p[1], p[2]}; }
vec add(vec a, vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec minus(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec scale(vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }

// Distance from p to the triangle abc (the closest point by regions of the
// triangle's vertices, edges and face).
double point_triangle(vec p, vec a, vec b, vec c) {
    vec ab = minus(b, a), ac = minus(c, a), ap = minus(p, a);
    double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return len(ap);
    vec bp = minus(p, b);
    double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return len(bp);
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return len(minus(p, add(a, scale(ab, d1 / (d1 - d3)))));
    vec cp = minus(p, c);
    double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return len(cp);
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return len(minus(p, add(a, scale(ac, d2 / (d2 - d6)))));
    double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return len(minus(p, add(b, scale(minus(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))))));
    double denom = 1 / (va + vb + vc);
    return len(minus(p, add(a, add(scale(ab, vb * denom), scale(ac, vc * denom)))));
}

// Distance from a point to the model's surface.
double nearest(const jm_model& m, vec p) {
    double best = 1e9;
    for (const jm_mesh& mesh : m.meshes)
        for (size_t k = 0; k < mesh.tris.size(); k += 3)
            best = std::fmin(best, point_triangle(p, v3(mesh.verts[(size_t)mesh.tris[k]].p),
                                                  v3(mesh.verts[(size_t)mesh.tris[k + 1]].p),
                                                  v3(mesh.verts[(size_t)mesh.tris[k + 2]].p)));
    return best;
}

// The model names the catalogue gives a bike.
const bike_data_name model_names[] = {
    bike_data_frame_model,       bike_data_fork_upper_model,  bike_data_fork_lower_model,
    bike_data_swingarm_model,    bike_data_front_wheel_model, bike_data_rear_wheel_model,
    bike_data_rider_head_model,  bike_data_rider_body_model,  bike_data_rider_body_fp_model,
    bike_data_side_plates_model, bike_data_front_plate_model, bike_data_rider_plate_model,
};

bool skinned(bike_data_name n) {
    return n == bike_data_rider_body_model || n == bike_data_rider_body_fp_model || n == bike_data_rider_plate_model;
}

}  // namespace

struct ModelData : GameData {};

TEST_F(ModelData, EveryModelTheGameNamesReadsByTheFormat) {
    std::map<std::string, bool> names;  // name -> skinned
    for (int i = 0; i < bike_catalogue_size; i++)
        for (bike_data_name n : model_names) names[bike_catalogue_entry(i)->data_names[n]] = skinned(n);
    names["@startgate.jm"] = false;
    EXPECT_GE(names.size(), 40u * 6 + 7);
    for (const auto& [name, is_skinned] : names) {
        SCOPED_TRACE(name);
        jm_model m;
        ASSERT_EQ(load_jm(name, &m), "");
        // The rider's body and back number follow the nine bones of the
        // rider pose; everything else is rigid.
        EXPECT_EQ(m.version, is_skinned ? 2 : 1);
        EXPECT_EQ(m.bones, is_skinned ? 9 : 0);
        bool plate = name.find("plate") != std::string::npos;
        EXPECT_GE(m.triangles(), plate ? 2 : 100);
        EXPECT_LE(m.triangles(), 5000);
    }
}

TEST_F(ModelData, LowerDetailCopiesMatchTheirModels) {
    // Every "<model>_lod<k>.jm" beside a model: the same bones, fewer triangles.
    int found = 0;
    for (const auto& e : fs::directory_iterator(data)) {
        std::string file = e.path().filename().string();
        size_t lod = file.find("_lod");
        if (lod == std::string::npos) continue;
        SCOPED_TRACE(file);
        // "_lod", the distance exponent, then the extension.
        std::string rest = file.substr(lod + 4);
        size_t digits = strspn(rest.c_str(), "0123456789");
        ASSERT_GT(digits, 0u);
        int k = atoi(rest.c_str());
        EXPECT_GE(k, 3);
        EXPECT_LE(k, 10);
        EXPECT_TRUE(rest.substr(digits) == ".jm" || rest.substr(digits) == ".jm.gz");
        std::string base = file.substr(0, lod) + ".jm";
        std::string plain = file.substr(0, lod + 4 + digits) + ".jm";
        jm_model full, low;
        ASSERT_EQ(load_jm("@" + base, &full), "");
        ASSERT_EQ(load_jm("@" + plain, &low), "");
        EXPECT_EQ(low.bones, full.bones);
        EXPECT_LT(low.triangles(), full.triangles());
        found++;
    }
    // The wheels, the rider, the gate and every bike's frame, fork and
    // swing arm have them.
    EXPECT_GE(found, 40 * 4 + 5);
}

TEST_F(ModelData, WheelsAreTheCatalogueTyres) {
    const bike_spec* b = bike_catalogue_entry(0);
    for (const auto& [name, w] : {std::pair{"@front_wheel", b->front_wheel}, std::pair{"@rear_wheel", b->rear_wheel}})
        for (const char* lod : {"", "_lod4", "_lod5", "_lod6"}) {
            std::string file = std::string(name) + lod + ".jm";
            SCOPED_TRACE(file);
            jm_model m;
            ASSERT_EQ(load_jm(file, &m), "");
            // Round the axle (x): the outside of the knobs is the torus'
            // outer radius, the tread is no wider than the section, and it
            // faces out, away from the section's centre.
            double outer = 0, tread = 0;
            int inwards = 0;
            each_vertex(m, [&](const jm_vertex& v) {
                double r = std::hypot(v.p[1], v.p[2]);
                outer = std::fmax(outer, r);
                if (r <= w.ring_radius) return;
                tread = std::fmax(tread, std::fabs(v.p[0]));
                vec out = {v.p[0], v.p[1] * (1 - w.ring_radius / r), v.p[2] * (1 - w.ring_radius / r)};
                if (dot(out, v3(v.n)) < -0.3 * len(out)) inwards++;
            });
            EXPECT_NEAR(outer, w.ring_radius + w.section_radius, 0.01);
            EXPECT_LE(tread, w.section_radius + 0.005);
            EXPECT_EQ(inwards, 0);
        }
}

TEST_F(ModelData, PartsSitOnTheirBodies) {
    // Each model is in its body's own coordinates: placed at the body's rest
    // position it reaches the points the rider and the joints use, and no
    // rigid part pokes into a tyre of the bike standing at rest.
    for (int i = 0; i < bike_catalogue_size; i++) {
        const bike_spec* b = bike_catalogue_entry(i);
        const bike_skeleton_spec& k = b->skeleton;
        vec frame = v3(b->frame_position), fork_up = v3(b->fork_upper_position), fork_lo = v3(b->fork_lower_position),
            arm = v3(b->swingarm_position), front = v3(b->front_wheel.position), rear = v3(b->rear_wheel.position);
        struct anchor {
            vec point;  // bike rest frame
            double within;
        };
        double half = b->fork_tube_spacing / 2;
        struct part {
            bike_data_name name;
            vec body;
            std::vector<anchor> anchors;
        } parts[] = {
            // Foot pegs under the foot points.
            {bike_data_frame_model,
             frame,
             {{add(frame, v3(k.points[bike_skeleton_left_foot])), 0.1},
              {add(frame, v3(k.points[bike_skeleton_right_foot])), 0.1}}},
            // Grips round the hand points.
            {bike_data_fork_upper_model,
             fork_up,
             {{add(fork_up, v3(k.points[bike_skeleton_left_hand])), 0.12},
              {add(fork_up, v3(k.points[bike_skeleton_right_hand])), 0.12}}},
            // Axle lugs at the ends of the axle.
            {bike_data_fork_lower_model,
             fork_lo,
             {{add(front, {-half, 0, 0}), 0.15}, {add(front, {half, 0, 0}), 0.15}}},
            // The arms from the pivot to the rear axle.
            {bike_data_swingarm_model,
             arm,
             {{add(v3(b->swingarm_pivot), {-0.45, 0, 0}), 0.2},
              {add(v3(b->swingarm_pivot), {0.45, 0, 0}), 0.2},
              {add(rear, {-0.45, 0, 0}), 0.2},
              {add(rear, {0.45, 0, 0}), 0.2}}},
        };
        for (const part& p : parts) {
            std::string name = b->data_names[p.name];
            SCOPED_TRACE(std::string(b->name) + " " + name);
            jm_model m;
            ASSERT_EQ(load_jm(name, &m), "");
            for (const anchor& a : p.anchors) EXPECT_LE(nearest(m, minus(a.point, p.body)), a.within);
            int in_tyre = 0;
            each_vertex(m, [&](const jm_vertex& v) {
                vec q = add({v.p[0], v.p[1], v.p[2]}, p.body);
                for (const bike_wheel_spec* w : {&b->front_wheel, &b->rear_wheel}) {
                    vec r = minus(q, v3(w->position));
                    double ring = std::hypot(r.y, r.z) - w->ring_radius;
                    if (std::hypot(ring, r.x) < w->section_radius - 0.01) in_tyre++;
                }
                // And nothing below the ground the bike stands on.
                if (q.y < 0.3) in_tyre++;
            });
            EXPECT_EQ(in_tyre, 0);
        }
        if (i > 0) continue;  // the rest below is the same for every bike
        // The seat and the rider's hips: the frame's top under the rider.
        jm_model f;
        ASSERT_EQ(load_jm(b->data_names[bike_data_frame_model], &f), "");
        box fb = bounds(f);
        double hip_y = b->rider_position.y + k.points[bike_skeleton_left_hip].y;
        EXPECT_LT(fb.hi[1] + frame.y, hip_y);
        EXPECT_GT(fb.hi[1] + frame.y, hip_y - 1);
    }
}

TEST_F(ModelData, NumbersReadTheRightWayRound) {
    // The number plate texture is drawn across u to the viewer's right and v
    // up. For each plate surface: which way it faces (in its body's
    // coordinates, or the rider's rest model), and the direction of its
    // viewer's right.
    const bike_spec* b = bike_catalogue_entry(33);
    struct plate {
        std::string name;
        vec facing;
        vec right;
        int surfaces;
    } plates[] = {
        {b->data_names[bike_data_front_plate_model], {0, 0, -1}, {-1, 0, 0}, 1},
        {b->data_names[bike_data_side_plates_model], {1, 0, 0}, {0, 0, -1}, 2},  // and the mirror on the left
        {"@rider_plate.jm", {0, 0, 1}, {1, 0, 0}, 1},
    };
    for (const plate& p : plates) {
        SCOPED_TRACE(p.name);
        jm_model m;
        ASSERT_EQ(load_jm(p.name, &m), "");
        int checked = 0;
        for (const jm_mesh& mesh : m.meshes)
            for (size_t k = 0; k < mesh.tris.size(); k += 3) {
                const jm_vertex& a = mesh.verts[(size_t)mesh.tris[k]];
                const jm_vertex& c1 = mesh.verts[(size_t)mesh.tris[k + 1]];
                const jm_vertex& c2 = mesh.verts[(size_t)mesh.tris[k + 2]];
                vec n = cross(sub(c1.p, a.p), sub(c2.p, a.p));
                // The side plates: the left one is the mirror image.
                double mirror = p.surfaces == 2 && a.p[0] < 0 ? -1 : 1;
                vec facing = {p.facing.x * mirror, p.facing.y, p.facing.z};
                vec right = {p.right.x, p.right.y, p.right.z * mirror};
                EXPECT_GT(dot(n, facing), 0.5 * len(n)) << "triangle " << k / 3;
                // u grows towards the viewer's right: solve the triangle's
                // u gradient along the right direction.
                vec e1 = sub(c1.p, a.p), e2 = sub(c2.p, a.p);
                double du1 = c1.uv[0] - a.uv[0], du2 = c2.uv[0] - a.uv[0];
                double dv1 = c1.uv[1] - a.uv[1], dv2 = c2.uv[1] - a.uv[1];
                double det = du1 * dv2 - du2 * dv1;
                ASSERT_GT(std::fabs(det), 1e-9);
                // Direction of increasing u in space.
                vec along_u = {(e1.x * dv2 - e2.x * dv1) / det, (e1.y * dv2 - e2.y * dv1) / det,
                               (e1.z * dv2 - e2.z * dv1) / det};
                vec along_v = {(e2.x * du1 - e1.x * du2) / det, (e2.y * du1 - e1.y * du2) / det,
                               (e2.z * du1 - e1.z * du2) / det};
                EXPECT_GT(dot(along_u, right), 0.7 * len(along_u)) << "triangle " << k / 3;
                EXPECT_GT(along_v.y, 0.4 * len(along_v)) << "triangle " << k / 3;
                checked++;
            }
        EXPECT_GE(checked, 2 * p.surfaces);
    }
}

TEST_F(ModelData, RiderFollowsTheBonesOfThePose) {
    // The rest model stands on the rest centres: hands at the ends of the
    // forearms, soles at the ends of the shins; each region's vertices
    // follow its own bone (0, 1 forearms; 2, 3 upper arms; 4, 5 shins; 6, 7
    // thighs, which also carry the hips; 8 torso; left before right).
    const bike_skeleton_spec& k = bike_catalogue_entry(0)->skeleton;
    const bike_vec3* c = k.rest_centres;
    double hand = c[1].x + k.forearm, sole = c[5].y - k.shin;
    struct region {
        double x0, x1, y0, y1;
        int bone;
    } regions[] = {
        {-3, -1.7, -1, 2, 0},      {1.7, 3, -1, 2, 1},          {-1.25, -0.8, 0.5, 1.3, 2}, {0.8, 1.25, 0.5, 1.3, 3},
        {-1, -0.05, -4, -2.5, 4},  {0.05, 1, -4, -2.5, 5},      {-1, -0.05, -1.9, -1.2, 6}, {0.05, 1, -1.9, -1.2, 7},
        {-0.3, 0.3, -0.5, 0.6, 8}, {-1, -0.2, -1.05, -0.95, 6}, {0.2, 1, -1.05, -0.95, 7},
    };
    for (const char* name : {"@rider_body.jm", "@rider_body_fp.jm", "@rider_body_lod6.jm"}) {
        SCOPED_TRACE(name);
        jm_model m;
        ASSERT_EQ(load_jm(name, &m), "");
        box bb = bounds(m);
        EXPECT_NEAR(bb.lo[1], sole, 0.03);
        EXPECT_GT(bb.lo[0], -hand - 0.3);
        EXPECT_LT(bb.hi[0], hand + 0.3);
        EXPECT_LE(nearest(m, {-hand, c[0].y, c[0].z}), 0.2);
        EXPECT_LE(nearest(m, {hand, c[1].y, c[1].z}), 0.2);
        std::vector<int> counted(9);
        each_vertex(m, [&](const jm_vertex& v) {
            int strongest = 0;
            for (int b = 1; b < 9; b++)
                if (v.w[(size_t)b] > v.w[(size_t)strongest]) strongest = b;
            for (const region& r : regions)
                if (v.p[0] >= r.x0 && v.p[0] <= r.x1 && v.p[1] >= r.y0 && v.p[1] <= r.y1) {
                    EXPECT_EQ(strongest, r.bone) << v.p[0] << ", " << v.p[1] << ", " << v.p[2];
                    counted[(size_t)r.bone]++;
                }
        });
        // Every bone has vertices of its own (the first-person body's upper
        // arms begin past the shoulders and may have none in their region).
        for (int b = 0; b < 9; b++) {
            if (b == 2 || b == 3) continue;
            EXPECT_GT(counted[(size_t)b], 0) << "bone " << b;
        }
    }
    // The helmet round the head point, facing -z with its chin bar and peak.
    jm_model head;
    ASSERT_EQ(load_jm("@rider_head.jm", &head), "");
    box hb = bounds(head);
    for (int a = 0; a < 3; a++) {
        EXPECT_LT(hb.lo[a], 0);
        EXPECT_GT(hb.hi[a], 0);
    }
    EXPECT_GT(hb.hi[0] - hb.lo[0], 0.7);
    EXPECT_LT(hb.hi[0] - hb.lo[0], 1.1);
    EXPECT_LT(hb.lo[2], -hb.hi[2] - 0.1);
}

TEST_F(ModelData, PartsFillTheirCollisionShapes) {
    // Each model and the spheres its body collides with are in the same
    // coordinates: the spheres stand nowhere the model does not reach, and
    // the model goes past them only by thin parts (bar ends, pegs, axle
    // ends; the fenders' tips). Reach per side: low x, y, z, high x, y, z.
    struct part {
        bike_data_name model;
        const char* shape;
        double reach[6];
    } parts[] = {
        {bike_data_frame_model, "@generic_frame.shp", {0.35, 0.35, 0.35, 0.35, 0.35, 0.75}},  // rear fender
        {bike_data_fork_upper_model, "@generic_fork_upper.shp", {0.35, 0.35, 1.2, 0.35, 0.35, 0.35}},  // front fender
        {bike_data_fork_lower_model, "@generic_fork_lower.shp", {0.35, 0.35, 0.35, 0.35, 0.35, 0.35}},
        {bike_data_swingarm_model, "@generic_swingarm.shp", {0.35, 0.35, 0.35, 0.35, 0.35, 0.35}},
        {bike_data_front_wheel_model, "@front_wheel.shp", {0.1, 0.02, 0.02, 0.1, 0.02, 0.02}},
        {bike_data_rear_wheel_model, "@rear_wheel.shp", {0.1, 0.02, 0.02, 0.1, 0.02, 0.02}},
    };
    // The spheres may stand out of the model by `fat`, the model out of
    // the spheres by `reach`.
    auto fits = [](const box& model, const box& shape, const double* fat, const double* reach) {
        for (int a = 0; a < 3; a++) {
            EXPECT_GE(shape.lo[a], model.lo[a] - fat[a]) << "axis " << a;
            EXPECT_LE(shape.hi[a], model.hi[a] + fat[3 + a]) << "axis " << a;
            EXPECT_GE(model.lo[a], shape.lo[a] - reach[a]) << "axis " << a;
            EXPECT_LE(model.hi[a], shape.hi[a] + reach[3 + a]) << "axis " << a;
        }
    };
    const double fat[6] = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
    std::set<std::string> checked;
    for (int i = 0; i < bike_catalogue_size; i++) {
        const bike_spec* b = bike_catalogue_entry(i);
        for (const part& p : parts) {
            std::string name = b->data_names[p.model];
            if (!checked.insert(name).second) continue;
            SCOPED_TRACE(name);
            EXPECT_STREQ(b->data_names[p.model + 1], p.shape);  // each model name is followed by its shape's
            jm_model m;
            ASSERT_EQ(load_jm(name, &m), "");
            box shape;
            ASSERT_TRUE(shape_bounds(p.shape, &shape));
            fits(bounds(m), shape, fat, p.reach);
        }
    }
    EXPECT_GE(checked.size(), 40u * 4);
    // The helmet on the first sphere of the rider's shape (the rider's other
    // spheres follow the posed rider, not the rest model). The shell sits up
    // to a quarter of a foot higher, clear of the shoulders, and its chin
    // bar and peak reach forward.
    const collision_shape* rider = shape_get("@generic_rider.shp");
    ASSERT_NE(rider, nullptr);
    const bike_vec3& head = bike_catalogue_entry(0)->skeleton.points[bike_skeleton_head];
    const shape_sphere& helmet = rider->spheres[0];
    jm_model h;
    ASSERT_EQ(load_jm("@rider_head.jm", &h), "");
    box hb = bounds(h), sphere;
    const double at[3] = {head.x, head.y, head.z};
    for (int a = 0; a < 3; a++) {
        hb.lo[a] += at[a];
        hb.hi[a] += at[a];
        sphere.lo[a] = helmet.centre[a] - helmet.radius;
        sphere.hi[a] = helmet.centre[a] + helmet.radius;
    }
    const double helmet_fat[6] = {0.1, 0.3, 0.1, 0.1, 0.1, 0.1}, helmet_reach[6] = {0.1, 0.1, 0.35, 0.1, 0.3, 0.15};
    fits(hb, sphere, helmet_fat, helmet_reach);
}

// The gate as the game shows it raised: its files hold it fallen, so every
// point is tilted by the raise about the object's x axis.
void raise_gate(const double* p, double out[3]) {
    double c = std::cos(gate_bar_tilt), s = std::sin(gate_bar_tilt);
    out[0] = p[0];
    out[1] = p[1] * c - p[2] * s;
    out[2] = p[1] * s + p[2] * c;
}

TEST_F(ModelData, GateIsTheSizeOfItsShape) {
    jm_model m;
    ASSERT_EQ(load_jm("@startgate.jm", &m), "");
    const collision_shape* shape = shape_get("@startgate.shp");
    ASSERT_NE(shape, nullptr);
    // Raised, the board and its shape fill the same box across the rider's
    // way (the arms back to the hinge at the gate line aside).
    box g, sb;
    each_vertex(m, [&](const jm_vertex& v) {
        double p[3];
        raise_gate(v.p, p);
        if (p[2] < -2) g.add(p);
    });
    for (int k = 0; k < shape->count; k++) {
        const shape_sphere& s = shape->spheres[k];
        double p[3];
        raise_gate(s.centre, p);
        double lo[3] = {p[0] - s.radius, p[1] - s.radius, p[2] - s.radius},
               hi[3] = {p[0] + s.radius, p[1] + s.radius, p[2] + s.radius};
        sb.add(lo);
        sb.add(hi);
    }
    for (int k = 0; k < 2; k++) {
        EXPECT_NEAR(g.lo[k], sb.lo[k], 0.25) << k;
        EXPECT_NEAR(g.hi[k], sb.hi[k], 0.25) << k;
    }
    EXPECT_GE(g.lo[2], sb.lo[2] - 0.05);
    EXPECT_LE(g.hi[2], sb.hi[2] + 0.05);
}

TEST_F(ModelData, PicturesTheGameNamesLoad) {
    std::set<std::string> names = {"@wheels.png", "@rider_body.png", "@rider_head.png", "@startgate.ppm"};
    for (int i = 0; i < bike_catalogue_size; i++) {
        const bike_spec* b = bike_catalogue_entry(i);
        for (bike_data_name n : {bike_data_bike_texture, bike_data_wheel_texture, bike_data_rider_head_texture,
                                 bike_data_rider_body_texture})
            names.insert(b->data_names[n]);
    }
    // The skins the robot riders wear, which also fill the menus' lists.
    for (int k = 1; k <= 3; k++) {
        names.insert("@rider_body-alt" + std::to_string(k) + ".png");
        names.insert("@rider_head-alt" + std::to_string(k) + ".png");
    }
    for (const char* s :
         {"@wheels-alt1.png", "@wheels-alt2.png", "@kx125-alt1.png", "@yz125-alt1.png", "@cr125-alt1.png",
          "@rm125-alt1.png", "@crf250-alt1.png", "@crf250-alt2.png", "@kx250f-alt1.png", "@kx250f-alt2.png",
          "@yz250f-alt1.png", "@yz250f-alt2.png", "@rmz250-alt1.png", "@rmz250-alt2.png"})
        names.insert(s);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        image img = {};
        ASSERT_TRUE(image_load(name.c_str(), &img));
        EXPECT_EQ(img.channels, 3);
        EXPECT_EQ(img.width & (img.width - 1), 0);
        EXPECT_EQ(img.height & (img.height - 1), 0);
        image_free(&img);
        // Bike pictures carry their number plate colours.
        bool bike = name.find("rider_") == std::string::npos && name.find("wheels") == std::string::npos &&
                    name.find("startgate") == std::string::npos;
        if (!bike) continue;
        std::string info;
        ASSERT_TRUE(read_data(name + ".info", &info));
        for (const char* tag : {"[numberbackground:", "[numberforeground:"}) {
            const char* at = strstr(info.c_str(), tag);
            ASSERT_NE(at, nullptr) << tag;
            float c[3];
            ASSERT_EQ(sscanf(at + strlen(tag), "%f,%f,%f", &c[0], &c[1], &c[2]), 3);
            for (float v : c) {
                EXPECT_GE(v, 0);
                EXPECT_LE(v, 1);
            }
        }
    }
}

TEST_F(ModelData, TheFlagSequenceAndTheLinkFallbackLoadAsTextures) {
    // The animated example: four 64 x 64 RGBA frames in turn, looping, each
    // a different phase of the wave, with clear pixels round the cloth.
    texture_file f;
    bool opened;
    ASSERT_TRUE(texture_file_load("@flag.seq", &f, &opened));
    ASSERT_EQ(f.format, texture_format_anim);
    const texture_sequence& q = f.sequence;
    EXPECT_EQ(q.length, 4);
    EXPECT_EQ(q.image_count, 4);
    EXPECT_TRUE(q.loop);
    EXPECT_EQ(texture_sequence_image(&q, 0, 4 * q.ticks_per_step + 1), q.steps[0]);
    for (int k = 0; k < q.image_count; k++) {
        const mip_chain& c = q.images[k];
        EXPECT_EQ(c.width, 64);
        EXPECT_EQ(c.height, 64);
        ASSERT_EQ(c.channels, 4);
        int clear = 0, opaque = 0;
        for (int p = 0; p < 64 * 64; p++) (c.pixels[p * 4 + 3] == 0 ? clear : opaque)++;
        EXPECT_GT(clear, 64 * 64 / 4) << "frame " << k;
        EXPECT_GT(opaque, 64 * 64 / 4) << "frame " << k;
        if (k > 0) {
            EXPECT_NE(0, memcmp(c.pixels, q.images[k - 1].pixels, 64 * 64 * 4)) << "frame " << k;
        }
    }
    texture_file_free(&f);
    image white = {};
    ASSERT_TRUE(image_load("@colors/white.png", &white));
    for (int k = 0; k < white.width * white.height * white.channels; k++) ASSERT_EQ(white.pixels[k], 255);
    image_free(&white);
}

TEST_F(ModelData, StaySmall) {
    // The models and their pictures together stay within a few megabytes.
    uintmax_t bytes = 0;
    int files = 0;
    for (const auto& e : fs::directory_iterator(data)) {
        std::string f = e.path().filename().string();
        bool model = f.find(".jm") != std::string::npos;
        bool picture = (f.size() > 4 && (f.substr(f.size() - 4) == ".png" || f.substr(f.size() - 4) == ".ppm")) ||
                       f.find(".png.info") != std::string::npos;
        if (!e.is_regular_file() || !(model || picture)) continue;
        bytes += e.file_size();
        files++;
    }
    EXPECT_GT(files, 300);
    EXPECT_LT(bytes, uintmax_t(4) << 20);
}
