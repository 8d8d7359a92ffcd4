// Models without GL: the ".jm" reader, broken triangles, tangents, texel
// density, skinning on the CPU, the POV-Ray writer, the LOD chain and the
// cache by name.
#include "render/model.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/log.h"
#include "base/mem.h"
#include "base/text.h"
#include "files/data.h"
#include "render/render_list.h"
#include "render/texture.h"

// Overwritten by model_lod_configure and model_lod_view; model_lod_choose reads scale, offset and
// view from here.
model_lod_settings g_model_lod = {1.0f, 0.0f, false, 0.0f};

namespace {

// The squared cross product is (2·area)², so a triangle is broken when its area is below 2^-41 (or
// when an index is out of range).
const double broken_area = 0x1p-80;        // squared cross product below this: broken
// Compared with |du1·dv2 − du2·dv1|, the texture-space area of a triangle's edges.
const double flat_texture = 0x1p-20;       // texture-coordinate determinant below this: no mapping
// Length of the fallback tangent, kept small so it barely moves a vertex sum that also holds real
// tangents.
const float tiny_tangent = 0x1p-20f;

// Every model loaded by model_get, searched by name in order and pruned by model_collect.
render_list<model*> g_models;

// ---------------------------------------------------------------------------
// Small vector helpers

void sub(const float* a, const float* b, double* out) {
    // Computed in double so small differences of large coordinates keep their precision.
    for (int k = 0; k < 3; k++) out[k] = (double)a[k] - b[k];
}

void cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// ---------------------------------------------------------------------------
// Reading

// A float array that grows as the file delivers its data, so a header
// claiming millions of vertices costs nothing until they arrive.
template <class T>
bool grow(T** array, int* capacity, int needed, int per_item) {
    // Capacity counts items, each per_item elements wide; from 0 it starts at 256 and doubles, so
    // needing 300 gives 512. An allocation failure ends the program rather than returning false.
    if (needed <= *capacity) return true;
    int c = *capacity ? *capacity : 256;
    while (c < needed) c *= 2;
    *array = (T*)mem_realloc_or_die(*array, sizeof(T) * (size_t)c * per_item);
    *capacity = c;
    return true;
}

// Releases the GL objects first, then every array and the mesh; read failures rely on it to free
// partly grown arrays.
void mesh_free(model_mesh* mesh) {
    model_mesh_release_gl(mesh);
    mem_free(mesh->positions);
    mem_free(mesh->normals);
    mem_free(mesh->texcoords);
    mem_free(mesh->tangents);
    mem_free(mesh->rest_positions);
    mem_free(mesh->rest_normals);
    mem_free(mesh->rest_tangents);
    mem_free(mesh->weights);
    mem_free(mesh->bones);
    mem_free(mesh->bone_values);
    mem_free(mesh->triangles);
    mem_free(mesh);
}

// bones is zero except for JM2 files; warned_influences limits the too-many-influences warning to
// once per model.
struct read_state {
    const char* name;
    int bones;
    bool warned_influences;
};

// Spreads one vertex's B weights over the four slots: a positive weight
// takes the slot holding the smallest weight (the first on ties), a used
// slot only when it is larger than the weight there; the four are then made
// to sum to 1.
void read_weights(read_state* r, const float* file_weights, float* weights, int* bones) {
    bool used[model_bone_slots] = {};
    for (int k = 0; k < model_bone_slots; k++) {
        weights[k] = 0;
        bones[k] = 0;
    }
    for (int b = 0; b < r->bones; b++) {
        float w = file_weights[b];
        if (!(w > 0)) continue;
        // Finds the slot holding the smallest weight. With weights 0.5, 0.3, 0.2, 0.1, 0.4 for
        // bones 0 to 4, bone 4 replaces the 0.1 in slot 3 and the warning is printed.
        int slot = 0;
        for (int k = 1; k < model_bone_slots; k++)
            if (weights[k] < weights[slot]) slot = k;
        if (used[slot] && !r->warned_influences) {
            message_printf("Warning: vertex with more than 4 bone influences in '%.900s'\n", r->name);
            r->warned_influences = true;
        }
        // A weight not larger than the smallest kept one is dropped, so the four largest weights
        // survive.
        if (used[slot] && w <= weights[slot]) continue;
        weights[slot] = w;
        bones[slot] = b;
        used[slot] = true;
    }
    double sum = 0;
    for (int k = 0; k < model_bone_slots; k++) sum += weights[k];
    // A vertex with no positive weight, or a sum that overflows, gets 0.25 in each slot; all four
    // slots then point at bone 0.
    for (int k = 0; k < model_bone_slots; k++)
        weights[k] = sum > 0 && std::isfinite(sum) ? (float)(weights[k] / sum) : 0.25f;
}

// Reads the vertices and triangles of a mesh whose counts are known; false
// when the data ends early or breaks (the mesh is then freed).
bool read_mesh_body(data_stream* s, read_state* r, int vertices, int triangles, model_mesh* mesh) {
    int capacity = 0;
    // Scratch for one vertex's weights, one float per bone.
    float* file_weights = r->bones ? (float*)mem_alloc_or_die(sizeof(float) * (size_t)r->bones) : nullptr;
    bool ok = true;
    for (int v = 0; v < vertices && ok; v++) {
        // All arrays share one capacity. Each grow starts from a copy of it with the same target,
        // so all reach the same new size, which is kept at the end.
        if (v >= capacity) {
            int c = capacity;
            grow(&mesh->positions, &c, v + 1, 3);
            c = capacity;
            grow(&mesh->normals, &c, v + 1, 3);
            c = capacity;
            grow(&mesh->texcoords, &c, v + 1, 2);
            if (r->bones) {
                c = capacity;
                grow(&mesh->weights, &c, v + 1, model_bone_slots);
                c = capacity;
                grow(&mesh->bones, &c, v + 1, model_bone_slots);
            }
            capacity = c;
        }
        float* p = mesh->positions + (size_t)v * 3;
        float* n = mesh->normals + (size_t)v * 3;
        float* t = mesh->texcoords + (size_t)v * 2;
        // Eight floats per vertex: position, normal, texture coordinate.
        if (data_scanf(s, "%f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &n[0], &n[1], &n[2], &t[0], &t[1]) != 8) {
            ok = false;
            break;
        }
        // Flipped so the stored v runs down the picture; model_write_pov flips it back.
        t[1] = 1.0f - t[1];
        for (int b = 0; b < r->bones && ok; b++)
            if (data_scanf(s, "%f", &file_weights[b]) != 1) ok = false;
        if (ok && r->bones)
            read_weights(r, file_weights, mesh->weights + (size_t)v * model_bone_slots,
                         mesh->bones + (size_t)v * model_bone_slots);
    }
    mem_free(file_weights);
    // vertex_count is set only when every vertex was read; on failure the caller frees the mesh.
    if (!ok) return false;
    mesh->vertex_count = vertices;
    capacity = 0;
    // Indices are not range-checked here; remove_broken drops triangles whose indices fall outside
    // the vertices.
    for (int k = 0; k < triangles && ok; k++) {
        grow(&mesh->triangles, &capacity, k + 1, 3);
        int* tri = mesh->triangles + (size_t)k * 3;
        if (data_scanf(s, "%d %d %d", &tri[0], &tri[1], &tri[2]) != 3) ok = false;
    }
    if (ok) mesh->triangle_count = triangles;
    return ok;
}

// Removes the broken triangles of a mesh; returns how many.
int remove_broken(model_mesh* mesh) {
    // Compacts in place, keeping order; memmove because source and destination can be the same
    // triangle.
    int kept = 0;
    for (int k = 0; k < mesh->triangle_count; k++) {
        const int* tri = mesh->triangles + (size_t)k * 3;
        if (model_triangle_broken(mesh, tri)) continue;
        memmove(mesh->triangles + (size_t)kept * 3, tri, sizeof(int) * 3);
        kept++;
    }
    int removed = mesh->triangle_count - kept;
    mesh->triangle_count = kept;
    return removed;
}

float* copy_floats(const float* from, int count) {
    // Null for no source or no elements, so unboned arrays stay null.
    if (!from || count <= 0) return nullptr;
    float* to = (float*)mem_alloc_or_die(sizeof(float) * (size_t)count);
    memcpy(to, from, sizeof(float) * (size_t)count);
    return to;
}

// What every mesh gets once read: broken triangles out, tangents, and for a
// boned model the rest copies and the float bone indices.
int finish_mesh(model_mesh* mesh, int bones) {
    int removed = remove_broken(mesh);
    int v = mesh->vertex_count;
    // At least one vector, so a mesh without vertices still gets a non-null, zeroed array.
    mesh->tangents = (float*)mem_calloc_or_die((size_t)(v > 0 ? v : 1) * 3, sizeof(float));
    model_compute_tangents(mesh);
    // Rest copies are taken after the tangents exist, so rest_tangents holds them; model_skin
    // reads only the rest arrays and model_unskin copies them back.
    if (bones > 0 && v > 0) {
        mesh->rest_positions = copy_floats(mesh->positions, v * 3);
        mesh->rest_normals = copy_floats(mesh->normals, v * 3);
        mesh->rest_tangents = copy_floats(mesh->tangents, v * 3);
        mesh->bone_values = (float*)mem_alloc_or_die(sizeof(float) * (size_t)v * model_bone_slots);
        for (int k = 0; k < v * model_bone_slots; k++) mesh->bone_values[k] = (float)mesh->bones[k];
    }
    return removed;
}

bool counts_fit(int vertices, int triangles) {
    return vertices >= 0 && vertices <= model_max_vertices && triangles >= 0 && triangles <= model_max_triangles;
}

void refuse(const char* name, const char* why) { log_printf("Model '%.900s' not read: %s\n", name, why); }

void print_vectors(data_stream* s, const char* title, const float* values, int count, int size, bool flip_v) {
    data_printf(s, "\t%s {\n\t\t%d\n", title, count);
    for (int k = 0; k < count; k++) {
        const float* v = values + (size_t)k * size;
        const char* comma = k + 1 < count ? "," : "";
        if (size == 3)
            data_printf(s, "\t\t<%f,%f,%f>%s\n", (double)v[0], (double)v[1], (double)v[2], comma);
        else
            data_printf(s, "\t\t<%f,%f>%s\n", (double)v[0], (double)(flip_v ? 1.0f - v[1] : v[1]), comma);
    }
    data_printf(s, "\t}\n");
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

int model_mesh_kind(const model_mesh* mesh) {
    // Shininess picks the kind: 0 or more is lit, −1.5 or less is self-lit, and between them, e.g.
    // −1, is environment-mapped.
    if (mesh->shininess >= 0) return mesh_lit;
    if (mesh->shininess <= -1.5f) return mesh_self_lit;
    return mesh_environment;
}

model* model_read(data_stream* s, const char* name) {
    if (!s) return nullptr;
    model* m = (model*)mem_calloc_or_die(1, sizeof(model));
    read_state r = {name, 0, false};
    model_mesh** tail = &m->meshes;
    // A leading 'J' means a "JM" header; anything else is read as the older form starting with two
    // counts.
    bool older = data_peekc(s) != 'J';
    if (older) {
        int vertices, triangles;
        if (data_scanf(s, "%d %d", &vertices, &triangles) != 2 || !counts_fit(vertices, triangles)) {
            refuse(name, "no model header");
            mem_free(m);
            return nullptr;
        }
        model_mesh* mesh = (model_mesh*)mem_calloc_or_die(1, sizeof(model_mesh));
        // The older form holds one mesh and has no material, so it gets shininess 32 and opaque
        // white.
        mesh->shininess = 32;
        for (float& c : mesh->colour) c = 1;
        if (!read_mesh_body(s, &r, vertices, triangles, mesh)) {
            mesh_free(mesh);
            refuse(name, "the mesh data ends early");
            mem_free(m);
            return nullptr;
        }
        *tail = mesh;
    } else {
        int version;
        if (data_scanf(s, "JM%d", &version) != 1 || (version != 1 && version != 2)) {
            refuse(name, "not a JM1 or JM2 file");
            mem_free(m);
            return nullptr;
        }
        m->version = version;
        if (version == 2) {
            char skeleton[1024];
            // JM2 adds a bone count and a skeleton name; the name is read only to get past it.
            if (data_scanf(s, "%d %1023s", &r.bones, skeleton) != 2 || r.bones < 0 || r.bones > model_max_bones) {
                refuse(name, "bad bone count or skeleton name");
                mem_free(m);
                return nullptr;
            }
        }
        // Meshes are read until a header no longer scans. A bad or cut-short mesh ends the model,
        // but the meshes before it are kept.
        for (;;) {
            float shininess, a, red, green, blue;
            int vertices, triangles;
            if (data_scanf(s, "%f %f %f %f %f %d %d", &shininess, &a, &red, &green, &blue, &vertices, &triangles) != 7)
                break;
            if (!counts_fit(vertices, triangles)) {
                log_printf("Model '%.900s': a mesh of %d vertices and %d triangles ends the model\n", name, vertices,
                           triangles);
                break;
            }
            model_mesh* mesh = (model_mesh*)mem_calloc_or_die(1, sizeof(model_mesh));
            mesh->shininess = shininess;
            mesh->colour[0] = red;
            mesh->colour[1] = green;
            mesh->colour[2] = blue;
            // Lit meshes are always opaque; the other kinds take the alpha from the file.
            mesh->colour[3] = shininess >= 0 ? 1.0f : a;
            if (!read_mesh_body(s, &r, vertices, triangles, mesh)) {
                log_printf("Model '%.900s': a mesh cut short ends the model\n", name);
                mesh_free(mesh);
                break;
            }
            *tail = mesh;
            // Appending through tail keeps the meshes in file order.
            tail = &mesh->next;
        }
        if (!m->meshes) {
            refuse(name, "no complete mesh");
            mem_free(m);
            return nullptr;
        }
    }
    m->bone_count = r.bones;
    m->name = mem_strdup(name);
    for (model_mesh* mesh = m->meshes; mesh; mesh = mesh->next) {
        // removed_triangles totals the broken triangles over all meshes; one environment-mapped
        // mesh flags the whole model.
        m->removed_triangles += finish_mesh(mesh, r.bones);
        if (model_mesh_kind(mesh) == mesh_environment) m->environment_mapped = true;
    }
    if (m->removed_triangles > 0)
        message_printf("%d degenerate triangles deleted in %.100s\n", m->removed_triangles, name);
    model_mesh_texel_density(m, m->texel_density);
    return m;
}

model* model_load(const char* name) {
    data_stream* s = data_open(name, "rb");
    // A missing file returns null without a log line, unlike a file that fails to read.
    if (!s) return nullptr;
    model* m = model_read(s, name);
    data_close(s);
    return m;
}

void model_free(model* m) {
    // Follows lod_next, so freeing the top model frees every lower level linked under it.
    while (m) {
        model* lower = m->lod_next;
        for (model_mesh* mesh = m->meshes; mesh;) {
            model_mesh* next = mesh->next;
            mesh_free(mesh);
            mesh = next;
        }
        mem_free(m->name);
        mem_free(m);
        m = lower;
    }
}

// ---------------------------------------------------------------------------
// Geometry

bool model_triangle_broken(const model_mesh* mesh, const int* tri) {
    // An out-of-range index counts as broken, so remove_broken runs before anything indexes
    // positions with it.
    for (int k = 0; k < 3; k++)
        if (tri[k] < 0 || tri[k] >= mesh->vertex_count) return true;
    const float* p0 = mesh->positions + (size_t)tri[0] * 3;
    double e1[3], e2[3], c[3];
    sub(mesh->positions + (size_t)tri[1] * 3, p0, e1);
    sub(mesh->positions + (size_t)tri[2] * 3, p0, e2);
    cross(e1, e2, c);
    return dot(c, c) < broken_area;
}

// One tangent per triangle from how its texture coordinates change along its edges, summed at each
// corner, then made orthogonal to each vertex normal and normalised.
void model_compute_tangents(model_mesh* mesh) {
    int v = mesh->vertex_count;
    double* sum = (double*)mem_calloc_or_die((size_t)(v > 0 ? v : 1) * 3, sizeof(double));
    for (int k = 0; k < mesh->triangle_count; k++) {
        const int* tri = mesh->triangles + (size_t)k * 3;
        const float* p0 = mesh->positions + (size_t)tri[0] * 3;
        const float* t0 = mesh->texcoords + (size_t)tri[0] * 2;
        const float* t1 = mesh->texcoords + (size_t)tri[1] * 2;
        const float* t2 = mesh->texcoords + (size_t)tri[2] * 2;
        double e1[3], e2[3], tangent[3];
        sub(mesh->positions + (size_t)tri[1] * 3, p0, e1);
        sub(mesh->positions + (size_t)tri[2] * 3, p0, e2);
        double du1 = (double)t1[0] - t0[0], dv1 = (double)t1[1] - t0[1];
        double du2 = (double)t2[0] - t0[0], dv2 = (double)t2[1] - t0[1];
        double det = du1 * dv2 - du2 * dv1;
        if (std::fabs(det) < flat_texture) {
            // No usable mapping: a tiny vector along the longer edge, so it
            // only decides where nothing else does.
            const double* edge = dot(e1, e1) >= dot(e2, e2) ? e1 : e2;
            double length = std::sqrt(dot(edge, edge));
            for (int c = 0; c < 3; c++) tangent[c] = length > 0 ? edge[c] / length * tiny_tangent : 0;
        } else {
            // Position change per unit of u, solved from the two edges and their uv differences.
            for (int c = 0; c < 3; c++) tangent[c] = (dv2 * e1[c] - dv1 * e2[c]) / det;
            // A mirrored mapping (its handedness against the normals) is
            // turned round so that all tangents agree. The stored v runs down
            // the picture, so the file's determinant is minus this one.
            double face[3], normal[3] = {0, 0, 0};
            cross(e1, e2, face);
            for (int corner = 0; corner < 3; corner++)
                for (int c = 0; c < 3; c++) normal[c] += mesh->normals[(size_t)tri[corner] * 3 + c];
            // With a zero normal sum the product is 0 and the tangent is kept as it is.
            if (-det * dot(face, normal) < 0)
                for (double& c : tangent) c = -c;
        }
        for (int corner = 0; corner < 3; corner++)
            for (int c = 0; c < 3; c++) sum[(size_t)tri[corner] * 3 + c] += tangent[c];
    }
    for (int k = 0; k < v; k++) {
        double* t = sum + (size_t)k * 3;
        double n[3] = {mesh->normals[k * 3], mesh->normals[k * 3 + 1], mesh->normals[k * 3 + 2]};
        double n_length = std::sqrt(dot(n, n));
        // A vertex that no triangle used starts from (1, 0, 0).
        if (dot(t, t) == 0) t[0] = 1;
        if (n_length > 0 && std::isfinite(n_length)) {
            // Orthogonal to the normal, as the shaders use it.
            for (double& c : n) c /= n_length;
            double along = dot(t, n);
            double projected[3] = {t[0] - along * n[0], t[1] - along * n[1], t[2] - along * n[2]};
            if (dot(projected, projected) < 1e-24) {
                // Along the normal: any direction across it.
                double axis[3] = {std::fabs(n[0]) < 0.9 ? 1.0 : 0.0, std::fabs(n[0]) < 0.9 ? 0.0 : 1.0, 0};
                along = dot(axis, n);
                for (int c = 0; c < 3; c++) projected[c] = axis[c] - along * n[c];
            }
            for (int c = 0; c < 3; c++) t[c] = projected[c];
        }
        double length = std::sqrt(dot(t, t));
        float* out = mesh->tangents + (size_t)k * 3;
        if (length > 0 && std::isfinite(length)) {
            for (int c = 0; c < 3; c++) out[c] = (float)(t[c] / length);
        } else {
            out[0] = 1;
            out[1] = out[2] = 0;
        }
    }
    mem_free(sum);
}

// Largest change of u, and separately of v, per unit of edge length over all edges. An edge of
// length 2 spanning 0.5 in u gives 0.25.
void model_mesh_texel_density(const model* m, float density[2]) {
    double du_max = 0, dv_max = 0;
    for (const model_mesh* mesh = m->meshes; mesh; mesh = mesh->next) {
        for (int k = 0; k < mesh->triangle_count; k++) {
            const int* tri = mesh->triangles + (size_t)k * 3;
            for (int e = 0; e < 3; e++) {
                int a = tri[e], b = tri[(e + 1) % 3];
                double d[3];
                sub(mesh->positions + (size_t)b * 3, mesh->positions + (size_t)a * 3, d);
                double length = std::sqrt(dot(d, d));
                // Edges shorter than 1/16, and NaN lengths, are skipped so tiny edges cannot give
                // huge ratios.
                if (!(length >= 1.0 / 16)) continue;
                double du = std::fabs((double)mesh->texcoords[b * 2] - mesh->texcoords[a * 2]) / length;
                double dv = std::fabs((double)mesh->texcoords[b * 2 + 1] - mesh->texcoords[a * 2 + 1]) / length;
                if (du > du_max) du_max = du;
                if (dv > dv_max) dv_max = dv;
            }
        }
    }
    density[0] = (float)du_max;
    density[1] = (float)dv_max;
}

bool model_bounds(const model* m, float lo[3], float hi[3]) {
    bool any = false;
    for (const model_mesh* mesh = m->meshes; mesh; mesh = mesh->next)
        for (int k = 0; k < mesh->vertex_count; k++)
            for (int c = 0; c < 3; c++) {
                float v = mesh->positions[k * 3 + c];
                if (!any || v < lo[c]) lo[c] = v;
                if (!any || v > hi[c]) hi[c] = v;
                // any turns true after a vertex's last axis, so the first vertex sets all three
                // bounds. An empty model returns false and leaves lo and hi untouched.
                if (c == 2) any = true;
            }
    return any;
}

int model_mesh_count(const model* m) {
    int n = 0;
    for (const model_mesh* mesh = m->meshes; mesh; mesh = mesh->next) n++;
    return n;
}

// Linear blend: for each weighted slot, the rest position is taken relative to the bone centre,
// rotated with r[c], r[3+c], r[6+c] as row c, moved by the translation and weighted. Normals and
// tangents are only rotated and are not renormalised.
void model_skin(model_mesh* mesh, const model_bone* bones) {
    if (!mesh->rest_positions) return;
    for (int k = 0; k < mesh->vertex_count; k++) {
        const float* rp = mesh->rest_positions + (size_t)k * 3;
        const float* rn = mesh->rest_normals + (size_t)k * 3;
        const float* rt = mesh->rest_tangents + (size_t)k * 3;
        float p[3] = {0, 0, 0}, n[3] = {0, 0, 0}, t[3] = {0, 0, 0};
        for (int slot = 0; slot < model_bone_slots; slot++) {
            float w = mesh->weights[k * model_bone_slots + slot];
            if (w == 0) continue;
            const model_bone& b = bones[mesh->bones[k * model_bone_slots + slot]];
            float local[3] = {rp[0] - b.centre[0], rp[1] - b.centre[1], rp[2] - b.centre[2]};
            for (int c = 0; c < 3; c++) {
                const float* r = b.rotation;
                p[c] += w * (r[c] * local[0] + r[3 + c] * local[1] + r[6 + c] * local[2] + b.translation[c]);
                n[c] += w * (r[c] * rn[0] + r[3 + c] * rn[1] + r[6 + c] * rn[2]);
                t[c] += w * (r[c] * rt[0] + r[3 + c] * rt[1] + r[6 + c] * rt[2]);
            }
        }
        memcpy(mesh->positions + (size_t)k * 3, p, sizeof p);
        memcpy(mesh->normals + (size_t)k * 3, n, sizeof n);
        memcpy(mesh->tangents + (size_t)k * 3, t, sizeof t);
    }
    // Lets model_unskin restore the rest pose.
    mesh->skinned = true;
}

void model_unskin(model_mesh* mesh) {
    if (!mesh->skinned || !mesh->rest_positions) return;
    size_t bytes = sizeof(float) * (size_t)mesh->vertex_count * 3;
    memcpy(mesh->positions, mesh->rest_positions, bytes);
    memcpy(mesh->normals, mesh->rest_normals, bytes);
    memcpy(mesh->tangents, mesh->rest_tangents, bytes);
    mesh->skinned = false;
}

bool model_write_pov(const model* m, data_stream* s) {
    // A union wraps the output only when there is more than one mesh.
    bool several = m->meshes && m->meshes->next;
    if (several) data_printf(s, "union {\n");
    for (const model_mesh* mesh = m->meshes; mesh; mesh = mesh->next) {
        data_printf(s, "mesh2 {\n");
        print_vectors(s, "vertex_vectors", mesh->positions, mesh->vertex_count, 3, false);
        print_vectors(s, "normal_vectors", mesh->normals, mesh->vertex_count, 3, false);
        // POV-Ray's v runs up the picture, as in the file.
        print_vectors(s, "uv_vectors", mesh->texcoords, mesh->vertex_count, 2, true);
        data_printf(s, "\tface_indices {\n\t\t%d\n", mesh->triangle_count);
        for (int k = 0; k < mesh->triangle_count; k++) {
            const int* t = mesh->triangles + (size_t)k * 3;
            data_printf(s, "\t\t<%d,%d,%d>%s\n", t[0], t[1], t[2], k + 1 < mesh->triangle_count ? "," : "");
        }
        data_printf(s, "\t}\n}\n");
    }
    if (several) data_printf(s, "}\n");
    return !data_error(s);
}

// ---------------------------------------------------------------------------
// Level of detail

void model_lod_configure(double detail) {
    // NaN becomes 0 through the negated test; the range is 0 to 100.
    if (!(detail >= 0)) detail = 0;
    if (detail > 100) detail = 100;
    // Detail 100 gives 0, 50 gives 1, 25 gives 1.5 cubed = 3.375, and 0 gives 2 cubed = 8.
    double scale = (100 - detail) * 0.02;
    if (scale > 1) scale = scale * scale * scale;
    // The offset is 50 up to detail 10, falls to 25 at detail 20 and is 0 from detail 30.
    double c = (detail - 10) * 0.05;
    c = c < 0 ? 0 : (c > 1 ? 1 : c);
    g_model_lod.scale = (float)scale;
    g_model_lod.offset = (float)(50 * (1 - c));
    g_model_lod.statue_cut_active = detail <= 10;
    // Active only at detail 10 or less, where it is at most 2000.
    g_model_lod.statue_cut = (float)(20 * detail * detail);
}

void model_lod_view(float pixels_per_unit) {
    // Non-positive input gives 1; the result is kept between 1/64 and 64.
    float v = pixels_per_unit > 0 ? model_lod_reference_pixels / pixels_per_unit : 1;
    g_model_lod.view = v > 1.0f / 64 ? (v < 64 ? v : 64) : 1.0f / 64;
}

float model_lod_distance(float distance) { return distance * g_model_lod.view; }

const model* model_lod_choose(const model* m, float distance) {
    float seen = model_lod_distance(distance);
    // Steps down while the next level's distance minus the offset is within scale times the seen
    // distance. At detail 100 the scale and offset are 0, and levels from model_lod_find are at
    // least 1 away, so the top model stays.
    while (m && m->lod_next && m->lod_next->lod_distance - g_model_lod.offset <= g_model_lod.scale * seen)
        m = m->lod_next;
    return m;
}

void model_lod_insert(model* m, model* lower, float distance) {
    lower->lod_distance = distance;
    model* at = m;
    while (at->lod_next && at->lod_next->lod_distance <= distance) at = at->lod_next;
    lower->lod_next = at->lod_next;
    at->lod_next = lower;
}

int model_lod_find(model* m) {
    // Only data names beginning with '@' get levels.
    if (!m->name || m->name[0] != '@') return 0;
    const char* base = m->name + 1;
    const char* slash = strrchr(base, '/');
    // The extension is looked for only after the last slash, so dots in folder names don't count.
    const char* dot = strrchr(slash ? slash : base, '.');
    size_t stem = dot ? (size_t)(dot - base) : strlen(base);
    int added = 0;
    for (const char* const* p = file_list_names(); *p && (*p)[0]; p++) {
        const char* name = *p;
        if (strncmp(name, base, stem) != 0 || strncmp(name + stem, "_lod", 4) != 0) continue;
        const char* digits = name + stem + 4;
        int k = 0, n = 0;
        while (isdigit((unsigned char)digits[n]) && n < 3) k = k * 10 + (digits[n++] - '0');
        if (n == 0 || k > 100) continue;
        // The data name without the storage suffixes the stream adds itself.
        char data_name[1100];
        // Names that would be cut short are skipped.
        if (snprintf(data_name, sizeof data_name, "@%s", name) >= (int)sizeof data_name) continue;
        for (const char* suffix : {".scram", ".gz"})
            if (ends_with(data_name, suffix)) data_name[strlen(data_name) - strlen(suffix)] = 0;
        // Only files of the model's own kind ("frame_lod2.png" is a picture).
        if (strcmp(data_name + 1 + (digits + n - name), dot ? dot : "") != 0) continue;
        // The model itself and levels already linked are skipped, so a second call adds nothing
        // twice.
        bool known = strcmp(data_name, m->name) == 0;
        for (model* l = m->lod_next; l && !known; l = l->lod_next) known = strcmp(l->name, data_name) == 0;
        if (known) continue;
        model* lower = model_load(data_name);
        if (!lower) {
            log_printf("Can't load level of detail '%.900s'\n", data_name);
            continue;
        }
        model_lod_insert(m, lower, std::ldexp(1.0f, k));
        added++;
    }
    return added;
}

// ---------------------------------------------------------------------------
// The cache

model* model_get(const char* name) {
    if (!name || !name[0]) return nullptr;
    // Stamped on every model looked up, so model_collect keeps those used in the current
    // generation.
    int generation = texture_generation();
    model* found = nullptr;
    for (model* m : g_models)
        if (strcmp(m->name, name) == 0) {
            found = m;
            break;
        }
    // A match differing only in case is used, with a warning, when no exact match exists.
    if (!found)
        for (model* m : g_models)
            if (strcasecmp(m->name, name) == 0) {
                message_printf("Warning: case mismatch on '%.900s'\n", name);
                found = m;
                break;
            }
    if (found) {
        found->generation = generation;
        return found;
    }
    model* m = model_load(name);
    if (!m) return nullptr;
    m->generation = generation;
    // Levels are searched only when a model is first loaded. Its texel density then becomes the
    // largest found across all its levels.
    model_lod_find(m);
    for (model* l = m->lod_next; l; l = l->lod_next) {
        if (l->texel_density[0] > m->texel_density[0]) m->texel_density[0] = l->texel_density[0];
        if (l->texel_density[1] > m->texel_density[1]) m->texel_density[1] = l->texel_density[1];
    }
    g_models.push(m);
    return m;
}

void model_collect(bool all) {
    int current = texture_generation();
    // Walks backwards so erasing entry k does not skip the next one.
    for (int k = g_models.count; k-- > 0;) {
        model* m = g_models[k];
        // Unless all are collected, models stamped 0 or with the current generation are kept.
        if (!all && (m->generation == 0 || m->generation == current)) continue;
        if (g_debug_level >= 1) message_printf("deleting model %.900s\n", m->name);
        model_free(m);
        g_models.erase(k);
    }
    // A full collection also releases the list's storage and the drawing resources.
    if (all) {
        g_models.release();
        model_draw_release();
    }
}

void model_reset_for_tests() { model_collect(true); }

// ---------------------------------------------------------------------------
// Bike parts

bool model_part_variant_name(const char* part, const char* skin, char* out, size_t size) {
    // Builds the part's path up to the first '-' or last '.' of its file name, then the skin's
    // '-segment' and ".jm". Part "bikes/frame.jm" with skin "skins/frame-red.png" gives
    // "bikes/frame-red.jm".
    const char* part_slash = strrchr(part, '/');
    const char* part_file = part_slash ? part_slash + 1 : part;
    const char* part_dash = strchr(part_file, '-');
    const char* part_dot = strrchr(part_file, '.');
    const char* part_end = part_dash ? part_dash : (part_dot ? part_dot : part_file + strlen(part_file));
    int segment = 0;
    const char* skin_dash = nullptr;
    if (skin) {
        const char* skin_slash = strrchr(skin, '/');
        const char* skin_file = skin_slash ? skin_slash + 1 : skin;
        const char* skin_dot = strrchr(skin_file, '.');
        skin_dash = strchr(skin_file, '-');
        // A dash after the skin's extension dot is ignored, giving no segment.
        if (skin_dash && (!skin_dot || skin_dash < skin_dot)) {
            const char* end = skin_dash + 1;
            while (*end && *end != '-' && end != skin_dot) end++;
            segment = (int)(end - skin_dash);
        }
    }
    int n = snprintf(out, size, "%.*s%.*s.jm", (int)(part_end - part), part, segment, skin_dash ? skin_dash : "");
    // True only when the whole name fit in out.
    return n >= 0 && (size_t)n < size;
}

model* model_get_part(const char* part, const char* skin) {
    if (!part || !part[0]) return nullptr;
    // Without a skin the part name is looked up as given.
    if (!skin || !skin[0]) {
        model* m = model_get(part);
        if (!m) message_printf("Warning: Can't load %.900s\n", part);
        return m;
    }
    char variant[1100], in_folder[1100];
    if (model_part_variant_name(part, skin, variant, sizeof variant))
        if (model* m = model_get(variant)) return m;
    const char* part_slash = strrchr(part, '/');
    const char* skin_slash = strrchr(skin, '/');
    int folder = skin_slash ? (int)(skin_slash + 1 - skin) : 0;
    // The part's file name in the skin's folder: "skins/frame.jm" for the example above.
    snprintf(in_folder, sizeof in_folder, "%.*s%s", folder, skin, part_slash ? part_slash + 1 : part);
    if (model* m = model_get(in_folder)) return m;
    message_printf("Warning: Can't load %.450s or %.450s\n", variant, in_folder);
    return nullptr;
}
