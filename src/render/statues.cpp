// Statues: the track's placed models (hay bales, tuff blocks, the start
// tower, the gate bars), drawn after the riders. A lit pass binds each
// statue's texture and, with shader programs, its normal and specular maps;
// a second pass adds the environment-mapped meshes on top.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "base/maths.h"
#include "render/gl_ext.h"
#include "render/model.h"
#include "render/render_list.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "track/scenery.h"

namespace {

// How far a statue's model reaches from its origin, kept per statue and
// worked out again when the statue's model changes.
struct statue_reach {
    const model* mesh;
    float radius;
};
render_list<statue_reach> s_reach;

float model_reach(const model* m) {
    float lo[3], hi[3];
    if (!model_bounds(m, lo, hi)) return 0;
    float r2 = 0;
    for (int k = 0; k < 3; k++) {
        float a = std::max(std::fabs(lo[k]), std::fabs(hi[k]));
        r2 += a * a;
    }
    return std::sqrt(r2);
}

float reach_of(int index, const model* m) {
    while (s_reach.count <= index) s_reach.push({nullptr, 0});
    statue_reach& r = s_reach[index];
    if (r.mesh != m) {
        r.mesh = m;
        r.radius = model_reach(m);
    }
    return r.radius;
}

// The texture bound on each of the first three units by this pass, so that
// unchanged binds are skipped (0 with texturing off on that unit).
struct unit_binds {
    uint32_t bound[3];
    bool known[3];
};

void bind_unit(unit_binds* u, int unit, uint32_t texture) {
    if (u->known[unit] && u->bound[unit] == texture) return;
    if (unit > 0 && !gl_active_texture) return;
    if (unit > 0) gl_active_texture(GL_TEXTURE0 + unit);
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        g_render_counters.value[counter_texture_changes]++;
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    if (unit > 0) gl_active_texture(GL_TEXTURE0);
    u->bound[unit] = texture;
    u->known[unit] = true;
}

// Turns units 1 and 2 off again after a pass that used them.
void release_units(unit_binds* u) {
    for (int unit = 2; unit >= 1; unit--)
        if (u->known[unit] && u->bound[unit]) {
            u->known[unit] = false;
            bind_unit(u, unit, 0);
        }
}

void draw_one(statue* s, const float camera[3], bool reflective) {
    const float position[3] = {s->x, s->y, s->z};
    statue_turn_to_camera(s, camera);
    const float* o = s->orientation;
    const float m[16] = {o[0], o[3], o[6], 0, o[1], o[4], o[7], 0, o[2], o[5], o[8], 0, s->x, s->y, s->z, 1};
    glPushMatrix();
    glMultMatrixf(m);
    glColor4f(1, 1, 1, 1);
    int64_t before = g_model_counters.triangles;
    if (reflective)
        model_draw_reflective(s->mesh, position, camera, o);
    else
        model_draw(s->mesh, position, camera, nullptr, 0);
    g_render_counters.value[counter_model_polygons] += g_model_counters.triangles - before;
    glPopMatrix();
}

}  // namespace

void statue_facing(const float position[3], const float camera[3], float out[9]) {
    double dx = (double)camera[0] - position[0], dz = (double)camera[2] - position[2];
    double len = std::sqrt(dx * dx + dz * dz);
    // Straight above or below the statue there is no way to face: its local
    // z takes the world's.
    if (!(len > 1e-6)) {
        dx = 0;
        dz = 1;
        len = 1;
    }
    float zx = (float)(dx / len), zz = (float)(dz / len);
    // Columns: x = (zz, 0, -zx), y = up, z = (zx, 0, zz).
    const float r[9] = {zz, 0, zx, 0, 1, 0, -zx, 0, zz};
    for (int k = 0; k < 9; k++) out[k] = r[k];
}

bool statue_turn_to_camera(statue* s, const float camera[3]) {
    if (s->facing_distance == 0) return false;
    double dx = (double)camera[0] - s->x, dy = (double)camera[1] - s->y, dz = (double)camera[2] - s->z;
    double d2 = dx * dx + dy * dy + dz * dz;
    double near = (double)s->facing_distance - g_model_lod.offset;
    double scale = g_model_lod.scale;
    if (!(near * near < d2 * scale * scale)) return false;
    const float position[3] = {s->x, s->y, s->z};
    statue_facing(position, camera, s->orientation);
    return true;
}

bool statue_beyond_cut(const statue* s, const float camera[3]) {
    if (!g_model_lod.statue_cut_active) return false;
    double dx = (double)camera[0] - s->x, dy = (double)camera[1] - s->y, dz = (double)camera[2] - s->z;
    double cut = g_model_lod.statue_cut;
    return dx * dx + dy * dy + dz * dz > cut * cut;
}

namespace {

// A statue drawn this frame, with what its drawing binds.
struct statue_draw {
    statue* s;
    bool close;  // lit per pixel
};
render_list<statue_draw> s_drawn;

// Nearer than this (as the level of detail takes distances) a statue's
// light is worked out per pixel.
constexpr float close_distance = 16;

int lit_program(const statue* s, bool close) {
    if (s->normal_map && s->specular_map) return shader_norm_spec_lit;
    if (s->normal_map) return shader_norm_lit;
    return close ? shader_lit : shader_lit_vertex;
}

}  // namespace

int statues_draw(statue* list, int n, const float camera[3], const float orientation[9]) {
    if (n <= 0) return 0;
    bool shaders = g_scene_flags.shaders_active;

    // Which statues are drawn this frame: those with a model and a texture,
    // inside the distance cut and not wholly outside the view; grouped by
    // their pictures and model, so that each picture is bound once.
    s_drawn.count = 0;
    bool reflections = false;
    for (int k = 0; k < n; k++) {
        statue* s = &list[k];
        if (!s->mesh || !s->texture) continue;
        if (statue_beyond_cut(s, camera)) continue;
        const float centre[3] = {s->x, s->y, s->z};
        if (!scene_sphere_visible(centre, reach_of(k, s->mesh), camera, orientation)) continue;
        float dx = s->x - camera[0], dy = s->y - camera[1], dz = s->z - camera[2];
        float d = std::sqrt(dx * dx + dy * dy + dz * dz) - reach_of(k, s->mesh);
        s_drawn.push({s, model_lod_distance(d) < close_distance});
        if (s->mesh->environment_mapped) reflections = true;
    }
    std::stable_sort(s_drawn.begin(), s_drawn.end(), [](const statue_draw& a, const statue_draw& b) {
        if (a.s->texture != b.s->texture) return a.s->texture < b.s->texture;
        if (a.s->normal_map != b.s->normal_map) return a.s->normal_map < b.s->normal_map;
        if (a.s->specular_map != b.s->specular_map) return a.s->specular_map < b.s->specular_map;
        return a.s->mesh < b.s->mesh;
    });
    if (s_drawn.count == 0) return 0;

    const float white[4] = {1, 1, 1, 1};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Blending and the alpha test only for pictures that let something
    // through.
    gl_blend_switch blend = {false, false, glIsEnabled(GL_ALPHA_TEST) == GL_TRUE};
    unit_binds units = {};
    for (const statue_draw& d : s_drawn) {
        statue* s = d.s;
        bind_unit(&units, 0, s->texture);
        if (shaders) {
            // The specular map only counts together with a normal map.
            bool spec = s->normal_map && s->specular_map;
            bind_unit(&units, 1, s->normal_map);
            bind_unit(&units, 2, spec ? s->specular_map : 0);
            shader_select(lit_program(s, d.close));
        }
        blend.set(!texture_opaque(s->texture));
        draw_one(s, camera, false);
    }
    if (blend.alpha_test) glEnable(GL_ALPHA_TEST);
    if (shaders) release_units(&units);

    if (reflections) {
        // The reflections add light to what the lit pass drew.
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glDepthMask(GL_FALSE);
        unit_binds env = {};
        uint32_t environment = g_lighting.environment;
        if (environment) {
            bind_unit(&env, 0, environment);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        for (const statue_draw& d : s_drawn) {
            statue* s = d.s;
            if (!s->mesh->environment_mapped) continue;
            if (shaders) {
                bind_unit(&env, 1, s->normal_map);
                shader_select(s->normal_map ? shader_norm_env : shader_env);
            }
            draw_one(s, camera, true);
        }
        if (shaders) release_units(&env);
        glDepthMask(GL_TRUE);
    }
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    if (shaders) shader_select(shader_none);
    return s_drawn.count;
}

void statues_release() {
    s_reach.release();
    s_drawn.release();
}
