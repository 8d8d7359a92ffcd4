// The terrain mesh: split distances of the quadtree, rebuilt in budgeted
// steps as the ground changes, the split marking for a camera and the
// triangle fans of the drawn nodes.
#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "base/maths.h"
#include "render/gl_ext.h"
#include "render/ground.h"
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

void draw_node(ground_renderer* g, const terrain* t, int level, int j, int k, lit_units* lit) {
    int index = ground_node(g, level, j, k);
    if (level < g->n && g->split_bits[index]) {
        for (int dk = 0; dk < 2; dk++)
            for (int dj = 0; dj < 2; dj++) draw_node(g, t, level + 1, 2 * j + dj, 2 * k + dk, lit);
        return;
    }
    int c = node_cells(g, level), h = c / 2;
    int i0 = j * c, j0 = k * c;
    uint32_t handle = 0, companions[2] = {0, 0};
    float ox = 0, oz = 0, span = 1;
    int tiles = c / 2;
    bool textured = ground_texture_for(t, i0 / 2, j0 / 2, tiles, &handle, &ox, &oz, &span, companions);
    if (lit->on) bind_companions(lit, companions);
    if (textured) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, handle);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    auto vertex = [&](int i, int jj) {
        glTexCoord2f(((float)i - ox) / span, ((float)jj - oz) / span);
        glVertex3f((float)i * t->spacing, height_at(t, i, jj), (float)jj * t->spacing);
    };
    // Corners and midpoints round the node (counter-clockwise seen from
    // above with +z towards the viewer: x right, z down).
    bool north = node_split(g, level, j, k - 1), east = node_split(g, level, j + 1, k);
    bool south = node_split(g, level, j, k + 1), west = node_split(g, level, j - 1, k);
    glBegin(GL_TRIANGLE_FAN);
    vertex(i0 + h, j0 + h);
    int fans = 0;
    vertex(i0, j0);
    if (west) vertex(i0, j0 + h), fans++;
    vertex(i0, j0 + c);
    if (south) vertex(i0 + h, j0 + c), fans++;
    vertex(i0 + c, j0 + c);
    if (east) vertex(i0 + c, j0 + h), fans++;
    vertex(i0 + c, j0);
    if (north) vertex(i0 + h, j0), fans++;
    vertex(i0, j0);
    glEnd();
    g->triangles += 4 + fans;
    g->nodes_drawn++;
}

}  // namespace

void terrain_draw(const terrain* t, const ground_camera* camera) {
    ground_renderer* g = &g_ground;
    g->triangles = g->nodes_drawn = 0;
    if (!g->owner || g->owner != t) return;
    ground_mark_splits(t, camera);
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_LIGHTING_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Under terrain normals the "terrain" program lights the ground by the
    // normal and specular companions (light 0 is the sun); otherwise the
    // shading is in the textures.
    lit_units lit = {g->normals && shaders_built() && gl_active_texture, {0, 0}};
    if (lit.on) {
        const float white[4] = {1, 1, 1, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        shader_select(shader_terrain);
    }
    draw_node(g, t, 0, 0, 0, &lit);
    if (lit.on) {
        const uint32_t none[2] = {0, 0};
        bind_companions(&lit, none);
        shader_select(shader_none);
    }
    glPopAttrib();
}
