// The terrain mesh: split distances of the quadtree, rebuilt in budgeted
// steps as the ground changes, the split marking for a camera and the
// triangle fans of the drawn nodes.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/maths.h"
#include "render/gl_ext.h"
#include "render/ground.h"
#include "render/render_list.h"
#include "render/shaders.h"
#include "track/terrain.h"

namespace {

float height_at(const terrain* t, int i, int j) { return t->heights[(size_t)i + (size_t)j * t->size]; }

// Cells a side of a node of a level.
int node_cells(const ground_renderer* g, int level) { return 1 << (g->n + 1 - level); }

// The node's own value before the neighbours are taken in: (H/tau + half
// diagonal)^2, with H accumulated in g->build_partial row by row.
// Examines one row of samples of node (level, index); returns the samples.
int node_row_error(const ground_renderer* g, const terrain* t, int level, int index, int row) {
    int c = node_cells(g, level);
    int side = 1 << level;
    int local = index - g->level_start[level];
    int j = local & (side - 1), k = local >> level;
    int i0 = j * c, j0 = k * c;
    float h00 = height_at(t, i0, j0), h10 = height_at(t, i0 + c, j0);
    float h01 = height_at(t, i0, j0 + c), h11 = height_at(t, i0 + c, j0 + c);
    int jj = j0 + row;
    float v = (float)row / (float)c;
    float worst = g->build_partial;
    for (int u = 0; u <= c; u++) {
        float a = (float)u / (float)c;
        // The diagonal from (i0, j0) to (i0 + c, j0 + c): the parity rule
        // gives it for every node corner, which is even.
        float plane = a >= v ? h00 + a * (h10 - h00) + v * (h11 - h10) : h00 + v * (h01 - h00) + a * (h11 - h01);
        float e = std::fabs(height_at(t, i0 + u, jj) - plane);
        if (e > worst) worst = e;
    }
    ((ground_renderer*)g)->build_partial = worst;
    return c + 1;
}

// The finished value of a node from its error and the finer level.
float node_value(const ground_renderer* g, const float* values, int level, int index, float error) {
    double size = std::ldexp((double)g->owner->world_size, -level);
    double own = error / g->tolerance + size * std::sqrt(0.5);
    own *= own;
    if (level == g->n) return (float)own;
    int side = 1 << level;
    int local = index - g->level_start[level];
    int j = local & (side - 1), k = local >> level;
    int fine = level + 1, fine_side = side * 2;
    int cj = 2 * j, ck = 2 * k;
    double q = 0, o = 0;
    for (int dk = 0; dk < 2; dk++)
        for (int dj = 0; dj < 2; dj++) q = std::fmax(q, values[ground_node(g, fine, cj + dj, ck + dk)]);
    static const int ring[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
    for (const auto& r : ring) {
        int nj = cj + r[0], nk = ck + r[1];
        if (nj < 0 || nk < 0 || nj >= fine_side || nk >= fine_side) continue;
        o = std::fmax(o, values[ground_node(g, fine, nj, nk)]);
    }
    double reach = std::sqrt(o) + size * std::sqrt(10.0) * 0.50048828125;
    return (float)std::fmax(std::fmax(own, reach * reach), q);
}

}  // namespace

bool ground_rebuild_step(const terrain* t, int64_t budget) {
    ground_renderer* g = &g_ground;
    if (!g->owner || g->owner != t || !g->split[0]) return true;
    if (!g->build_counter) {
        if (g->built_counter == t->change_counter) return true;
        g->build_counter = t->change_counter;
        g->build_level = g->n;
        g->build_node = g->level_start[g->n];
        g->build_row = 0;
        g->build_partial = 0;
        g->build_work = 0;
    } else if (g->build_counter != t->change_counter) {
        // The ground changed under the rebuild: start again from the finest level.
        g->build_counter = 0;
        return ground_rebuild_step(t, budget);
    }
    float* values = g->split[1 - g->active];
    while (budget > 0) {
        int level = g->build_level;
        int c = node_cells(g, level);
        if (g->build_row == 0) {
            budget -= 40;  // four edges
            g->build_work += 40;
        }
        int spent = node_row_error(g, t, level, g->build_node, g->build_row);
        budget -= spent;
        g->build_work += spent;
        if (++g->build_row <= c) continue;
        values[g->build_node] = node_value(g, values, level, g->build_node, g->build_partial);
        g->build_row = 0;
        g->build_partial = 0;
        g->build_node++;
        if (g->build_node < g->level_start[level] + (1 << (2 * level))) continue;
        if (level == 0) {
            g->active = 1 - g->active;
            g->built_counter = g->build_counter;
            g->build_counter = 0;
            return true;
        }
        g->build_level = level - 1;
        g->build_node = g->level_start[level - 1];
    }
    return false;
}


// ---------------------------------------------------------------------------
// Split marking

namespace {

void set_split(ground_renderer* g, int level, int j, int k) {
    // A forced split needs its ancestors split too.
    for (; level >= 0; level--, j >>= 1, k >>= 1) {
        uint8_t& bit = g->split_bits[ground_node(g, level, j, k)];
        if (bit) return;
        bit = 1;
    }
}

float distance_squared(const terrain* t, const float* eye, int i, int j) {
    float dx = (float)i * t->spacing - eye[0], dz = (float)j * t->spacing - eye[2];
    float dy = height_at(t, i, j) - eye[1];
    return dx * dx + dy * dy + dz * dz;
}

void test_splits(ground_renderer* g, const terrain* t, const float* values, const float* eye, int level, int j,
                 int k) {
    int index = ground_node(g, level, j, k);
    if (level == g->n) {
        g->split_bits[index] = 0;  // single tiles are never split
        return;
    }
    int c = node_cells(g, level);
    if (!g->split_bits[index]) {
        if (!(values[index] > distance_squared(t, eye, j * c + c / 2, k * c + c / 2))) return;
        g->split_bits[index] = 1;
    }
    for (int dk = 0; dk < 2; dk++)
        for (int dj = 0; dj < 2; dj++) test_splits(g, t, values, eye, level + 1, 2 * j + dj, 2 * k + dk);
}

}  // namespace

void ground_mark_splits(const terrain* t, const ground_camera* camera) {
    ground_renderer* g = &g_ground;
    if (!g->owner || g->owner != t) return;
    memset(g->split_bits, 0, (size_t)g->node_count);
    // Every node of 64 x 64 tiles or more, and the first of the next level.
    int forced = g->n >= 6 ? ((1 << (2 * (g->n - 5))) - 1) / 3 + 1 : 1;
    for (int k = 0; k < forced && k < g->node_count; k++) g->split_bits[k] = 1;
    // Full detail around the camera: at every level the nodes within three
    // of the camera's node, clamped to the field. On flat ground the split
    // distances reach about 3.2 node sizes from a node's centre, so this
    // window holds every split they would make there, from any height.
    float ci = camera->position[0] * t->inv_spacing, cj = camera->position[2] * t->inv_spacing;
    for (int level = g->n - 1; level >= 1; level--) {
        int c = node_cells(g, level), side = 1 << level;
        int j0 = (int)std::floor(ci / c) - 3, k0 = (int)std::floor(cj / c) - 3;
        for (int k = k0; k <= k0 + 6; k++)
            for (int j = j0; j <= j0 + 6; j++)
                if (j >= 0 && k >= 0 && j < side && k < side) set_split(g, level, j, k);
    }
    test_splits(g, t, g->split[g->active], camera->position, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Drawing

// Which ground texture covers a node, and the origin and span (cells) of it;
// companions (may be null) gets its normal and specular companions.
bool ground_texture_for(const terrain* t, int x0_tile, int z0_tile, int tiles, uint32_t* handle, float* ox,
                        float* oz, float* span, uint32_t* companions);

namespace {

bool node_split(const ground_renderer* g, int level, int j, int k) {
    int side = 1 << level;
    if (j < 0 || k < 0 || j >= side || k >= side) return true;  // outside the field: as split
    return g->split_bits[ground_node(g, level, j, k)] != 0;
}

// A node to draw, with the ground texture that covers it and that
// texture's normal and specular companions.
struct fan {
    uint32_t handle;
    uint32_t companions[2];
    int level, j, k;
    float ox, oz, span;
};

struct fan_vertex {
    float position[3];
    float texcoord[2];
    uint8_t colour[4];
};

// The frame's nodes, then their vertices and triangles a texture at a time.
render_list<fan> s_fans;
render_list<fan> s_sorted;
render_list<fan_vertex> s_vertices;
render_list<uint32_t> s_indices;

// Where the view is: the camera and the planes of its sides.
struct view_cone {
    bool active;
    float eye[3], right[3], up[3], ahead[3];
    float tx, ty, sx, sy;  // unit extents and the secants that widen a side by a radius
    float low, high;       // the ground's heights
};

bool in_view(const view_cone& v, const ground_renderer* g, const terrain* t, int level, int j, int k) {
    if (!v.active) return true;
    float c = (float)(1 << (g->n + 1 - level)) * t->spacing;
    float centre[3] = {((float)j + 0.5f) * c, (v.low + v.high) / 2, ((float)k + 0.5f) * c};
    float h = (v.high - v.low) / 2;
    float radius = std::sqrt(c * c / 2 + h * h);
    float d[3] = {centre[0] - v.eye[0], centre[1] - v.eye[1], centre[2] - v.eye[2]};
    float x = d[0] * v.right[0] + d[1] * v.right[1] + d[2] * v.right[2];
    float y = d[0] * v.up[0] + d[1] * v.up[1] + d[2] * v.up[2];
    float z = d[0] * v.ahead[0] + d[1] * v.ahead[1] + d[2] * v.ahead[2];
    if (z < -radius) return false;
    if (std::fabs(x) - v.tx * z > radius * v.sx) return false;
    if (std::fabs(y) - v.ty * z > radius * v.sy) return false;
    return true;
}

void collect(ground_renderer* g, const terrain* t, const view_cone& v, int level, int j, int k) {
    if (!in_view(v, g, t, level, j, k)) return;
    int index = ground_node(g, level, j, k);
    if (level < g->n && g->split_bits[index]) {
        for (int dk = 0; dk < 2; dk++)
            for (int dj = 0; dj < 2; dj++) collect(g, t, v, level + 1, 2 * j + dj, 2 * k + dk);
        return;
    }
    int c = node_cells(g, level);
    fan f = {0, {0, 0}, level, j, k, 0, 0, 1};
    if (!ground_texture_for(t, j * c / 2, k * c / 2, c / 2, &f.handle, &f.ox, &f.oz, &f.span, f.companions)) {
        f.handle = 0;
        f.companions[0] = f.companions[1] = 0;
    }
    s_fans.push(f);
}

// The fog at a point: the share of its own colour left, as a byte.
struct vertex_fog {
    bool on;
    float density;
    float eye[3], ahead[3];
    uint8_t at(const float p[3]) const {
        if (!on) return 255;
        float z = (p[0] - eye[0]) * ahead[0] + (p[1] - eye[1]) * ahead[1] + (p[2] - eye[2]) * ahead[2];
        float f = std::exp(-density * std::fabs(z));
        return (uint8_t)std::lround(clamp(f, 0, 1) * 255);
    }
};

// A node's triangle fan round its centre, through its corners and the
// midpoints of the sides whose neighbour is split (no cracks between levels).
void emit(ground_renderer* g, const terrain* t, const fan& f, const vertex_fog& fog) {
    int c = node_cells(g, f.level), h = c / 2;
    int i0 = f.j * c, j0 = f.k * c;
    uint32_t first = (uint32_t)s_vertices.count;
    auto vertex = [&](int i, int jj) {
        fan_vertex v;
        v.position[0] = (float)i * t->spacing;
        v.position[1] = height_at(t, i, jj);
        v.position[2] = (float)jj * t->spacing;
        v.texcoord[0] = ((float)i - f.ox) / f.span;
        v.texcoord[1] = ((float)jj - f.oz) / f.span;
        v.colour[0] = v.colour[1] = v.colour[2] = 255;
        v.colour[3] = fog.at(v.position);
        s_vertices.push(v);
    };
    // Corners and midpoints round the node (counter-clockwise seen from
    // above with +z towards the viewer: x right, z down).
    bool north = node_split(g, f.level, f.j, f.k - 1), east = node_split(g, f.level, f.j + 1, f.k);
    bool south = node_split(g, f.level, f.j, f.k + 1), west = node_split(g, f.level, f.j - 1, f.k);
    vertex(i0 + h, j0 + h);
    vertex(i0, j0);
    if (west) vertex(i0, j0 + h);
    vertex(i0, j0 + c);
    if (south) vertex(i0 + h, j0 + c);
    vertex(i0 + c, j0 + c);
    if (east) vertex(i0 + c, j0 + h);
    vertex(i0 + c, j0);
    if (north) vertex(i0 + h, j0);
    uint32_t ring = (uint32_t)s_vertices.count - first - 1;
    for (uint32_t r = 0; r < ring; r++) {
        s_indices.push(first);
        s_indices.push(first + 1 + r);
        s_indices.push(first + 1 + (r + 1) % ring);
    }
    g->triangles += (int)ring;
    g->nodes_drawn++;
}

// The terrain program's normal and specular companions, bound on units 1
// and 2 only when they change.
struct lit_units {
    bool on;
    uint32_t bound[2];
};

void bind_companions(lit_units* lit, const uint32_t companions[2]) {
    for (int k = 0; k < 2; k++) {
        if (lit->bound[k] == companions[k]) continue;
        gl_active_texture(GL_TEXTURE1 + k);
        glBindTexture(GL_TEXTURE_2D, companions[k]);
        lit->bound[k] = companions[k];
    }
    gl_active_texture(GL_TEXTURE0);
}

bool same_textures(const fan& a, const fan& b) {
    return a.handle == b.handle && a.companions[0] == b.companions[0] && a.companions[1] == b.companions[1];
}

// The combining texture environment that lays the fog over the ground's
// picture by the vertex colour's alpha: picture x alpha + fog x (1 - alpha).
void fog_environment(const float colour[4]) {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
}

}  // namespace

void terrain_draw(const terrain* t, const ground_camera* camera) {
    ground_renderer* g = &g_ground;
    g->triangles = g->nodes_drawn = 0;
    if (!g->owner || g->owner != t) return;
    ground_mark_splits(t, camera);

    const float* o = camera->orientation;
    view_cone v = {};
    v.active = camera->tx > 0 && camera->ty > 0;
    for (int k = 0; k < 3; k++) {
        v.eye[k] = camera->position[k];
        v.right[k] = o[k * 3];
        v.up[k] = o[k * 3 + 1];
        v.ahead[k] = -o[k * 3 + 2];
    }
    v.tx = camera->tx;
    v.ty = camera->ty;
    v.sx = std::sqrt(1 + v.tx * v.tx);
    v.sy = std::sqrt(1 + v.ty * v.ty);
    v.low = t->min_height;
    v.high = t->max_height;
    s_fans.count = 0;
    collect(g, t, v, 0, 0, 0);

    // A draw per ground texture: the nodes in texture order (stable, so the
    // nodes of a texture keep the tree's order).
    s_sorted.count = 0;
    for (const fan& f : s_fans) s_sorted.push(f);
    std::stable_sort(s_sorted.begin(), s_sorted.end(), [](const fan& a, const fan& b) {
        if (a.handle != b.handle) return a.handle < b.handle;
        if (a.companions[0] != b.companions[0]) return a.companions[0] < b.companions[0];
        return a.companions[1] < b.companions[1];
    });

    // Under terrain normals the "terrain" program lights the ground by the
    // normal and specular companions (light 0 is the sun) and lays on the
    // fog itself; otherwise the shading is in the textures.
    lit_units lit = {g->normals && shaders_built() && gl_active_texture, {0, 0}};

    // The fog the scene set: exponential fog is laid on at the vertices
    // (the ground's triangles are small against the fog's distances), any
    // other kind is left to GL.
    vertex_fog fog = {};
    float fog_colour[4] = {0, 0, 0, 1};
    if (!lit.on && glIsEnabled(GL_FOG) && g_gl.combine) {
        GLint mode = 0;
        glGetIntegerv(GL_FOG_MODE, &mode);
        glGetFloatv(GL_FOG_DENSITY, &fog.density);
        glGetFloatv(GL_FOG_COLOR, fog_colour);
        fog.on = mode == GL_EXP;
        for (int k = 0; k < 3; k++) {
            fog.eye[k] = camera->position[k];
            fog.ahead[k] = -o[k * 3 + 2];
        }
    }

    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_LIGHTING_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    if (lit.on) {
        const float white[4] = {1, 1, 1, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        shader_select(shader_terrain);
    }
    if (fog.on) {
        glDisable(GL_FOG);
        fog_environment(fog_colour);
    } else {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    if (gl_client_active_texture) gl_client_active_texture(GL_TEXTURE0);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    for (int a = 0; a < s_sorted.count;) {
        int b = a;
        const fan& first = s_sorted[a];
        uint32_t handle = first.handle;
        s_vertices.count = s_indices.count = 0;
        for (; b < s_sorted.count && same_textures(s_sorted[b], first); b++) emit(g, t, s_sorted[b], fog);
        if (lit.on) bind_companions(&lit, first.companions);
        a = b;
        if (handle) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, handle);
        } else {
            glDisable(GL_TEXTURE_2D);
            // Without a picture the fog goes into the colour itself.
            if (fog.on)
                for (fan_vertex& v : s_vertices) {
                    float f = v.colour[3] / 255.0f;
                    for (int c = 0; c < 3; c++)
                        v.colour[c] = (uint8_t)std::lround(255 * (f + (1 - f) * clamp(fog_colour[c], 0, 1)));
                }
        }
        const fan_vertex* base = s_vertices.items;
        glVertexPointer(3, GL_FLOAT, sizeof(fan_vertex), base->position);
        glTexCoordPointer(2, GL_FLOAT, sizeof(fan_vertex), base->texcoord);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(fan_vertex), base->colour);
        glDrawElements(GL_TRIANGLES, s_indices.count, GL_UNSIGNED_INT, s_indices.items);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (lit.on) {
        const uint32_t none[2] = {0, 0};
        bind_companions(&lit, none);
        shader_select(shader_none);
    }
    glPopAttrib();
}

void ground_mesh_release() {
    s_fans.release();
    s_sorted.release();
    s_vertices.release();
    s_indices.release();
}
