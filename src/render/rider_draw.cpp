// Drawing one bike and its rider.
#include "render/rider_draw.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/rider_slots.h"
#include "files/config.h"
#include "render/gl_ext.h"
#include "render/model.h"
#include "render/render_list.h"
#include "render/rider_pose.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "render/text.h"
#include "render/texture.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "sim/bike_pose.h"
#include "sim/rider.h"
#include "track/terrain.h"

using namespace vecmath;

namespace {

// A picture with its normal and specular companions (0 for none).
struct texture_set {
    uint32_t colour, normal, specular;
    bool opaque;  // the picture lets nothing through
};

enum part_index {
    part_frame,
    part_fork_upper,
    part_fork_lower,
    part_swingarm,
    part_front_wheel,
    part_rear_wheel,
    part_head,
    part_body,
    part_body_first_person,
    part_side_plates,
    part_front_plate,
    part_rider_plate,
    part_count
};

enum set_index { set_bike, set_wheel, set_head, set_body, set_count };

constexpr int name_size = 256;

// What a slot's rider is drawn with, and the bike it was loaded for.
struct rider_looks {
    const bike_state* bike;
    int generation;
    char names[bike_texture_count][name_size];  // the bike's chosen pictures
    char plate_text[bike_plate_text_size];
    model* parts[part_count];
    texture_set sets[set_count];
    uint32_t plate;  // number plate texture, ours to delete
    texture_set plate_set;
};
rider_looks g_looks[max_riders];

struct part_source {
    bike_data_name model;
    int set;  // the texture set whose skin picks a variant, -1 for none
};
const part_source part_sources[part_count] = {
    {bike_data_frame_model, set_bike},         {bike_data_fork_upper_model, set_bike},
    {bike_data_fork_lower_model, set_bike},    {bike_data_swingarm_model, set_bike},
    {bike_data_front_wheel_model, set_wheel},  {bike_data_rear_wheel_model, set_wheel},
    {bike_data_rider_head_model, -1},          {bike_data_rider_body_model, -1},
    {bike_data_rider_body_fp_model, -1},       {bike_data_side_plates_model, -1},
    {bike_data_front_plate_model, -1},         {bike_data_rider_plate_model, -1},
};
// Which of the bike's chosen pictures dresses each set, and the bike spec's own.
const struct {
    int chosen;
    bike_data_name own;
} set_sources[set_count] = {
    {bike_texture_bike, bike_data_bike_texture},
    {bike_texture_wheel, bike_data_wheel_texture},
    {bike_texture_head, bike_data_rider_head_texture},
    {bike_texture_rider, bike_data_rider_body_texture},
};

const char* chosen_name(const bike_state* b, int chosen, bike_data_name own) {
    const char* name = b->texture_names[chosen];
    return name && name[0] ? name : b->spec.data_names[own];
}

bool same_bike(const rider_looks& l, const bike_state* b) {
    if (l.bike != b || l.generation != texture_generation()) return false;
    if (strncmp(l.plate_text, b->plate_text, sizeof l.plate_text) != 0) return false;
    for (int k = 0; k < bike_texture_count; k++)
        if (strncmp(l.names[k], b->texture_names[k] ? b->texture_names[k] : "", name_size - 1) != 0) return false;
    return true;
}

void forget(rider_looks* l) {
    if (l->plate) texture_delete(l->plate);
    *l = {};
}

// A picture of the bike, falling back to the bike spec's own when the
// chosen one does not load.
texture_set load_set(const bike_state* b, int set) {
    const char* own = b->spec.data_names[set_sources[set].own];
    const char* chosen = chosen_name(b, set_sources[set].chosen, set_sources[set].own);
    texture_set s = {};
    s.colour = texture_get(chosen);
    if (!s.colour && own && strcmp(chosen, own) != 0) s.colour = texture_get(own);
    if (g_scene_flags.shaders_active) {
        const char* names[2] = {chosen, own ? own : chosen};
        s.normal = texture_companion_find(names, 2, "_norm");
        s.specular = texture_companion_find(names, 2, "_spec");
    }
    s.opaque = texture_opaque(s.colour);
    return s;
}

void load(rider_looks* l, const bike_state* b) {
    forget(l);
    l->bike = b;
    l->generation = texture_generation();
    snprintf(l->plate_text, sizeof l->plate_text, "%s", b->plate_text);
    for (int k = 0; k < bike_texture_count; k++)
        snprintf(l->names[k], name_size, "%s", b->texture_names[k] ? b->texture_names[k] : "");
    for (int s = 0; s < set_count; s++) l->sets[s] = load_set(b, s);
    for (int p = 0; p < part_count; p++) {
        const char* name = b->spec.data_names[part_sources[p].model];
        if (!name || !name[0]) continue;
        int set = part_sources[p].set;
        const char* skin = nullptr;
        if (set >= 0) {
            const char* own = b->spec.data_names[set_sources[set].own];
            const char* chosen = chosen_name(b, set_sources[set].chosen, set_sources[set].own);
            // Another picture than the bike's own may come with parts of its own.
            if (!own || strcmp(chosen, own) != 0) skin = chosen;
        }
        l->parts[p] = model_get_part(name, skin);
        if (!l->parts[p] && skin) l->parts[p] = model_get(name);
    }
    uint8_t foreground[3], background[3];
    plate_colours(texture_info(l->sets[set_bike].colour), foreground, background);
    l->plate = plate_texture(b->plate_text, plate_side, plate_side, foreground, background);
    l->plate_set = {l->plate, 0, 0, false};
}

rider_looks* looks_for(const bike_state* b) {
    int slot = b->slot;
    if (slot < 0 || slot >= max_riders) return nullptr;
    rider_looks* l = &g_looks[slot];
    if (!same_bike(*l, b)) load(l, b);
    return l;
}

void bind_unit(GLenum unit, uint32_t texture) {
    if (!gl_active_texture) return;
    gl_active_texture(unit);
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    gl_active_texture(GL_TEXTURE0);
}

// The material binding of a part: the picture on unit 0 and, with shader
// programs, the normal map on unit 1 and the specular map on unit 2 (only
// with a normal map).
void bind_set(const texture_set& s) {
    glBindTexture(GL_TEXTURE_2D, s.colour);
    g_render_counters.value[counter_texture_changes]++;
    if (!g_scene_flags.shaders_active) return;
    bool both = s.normal && s.specular;
    bind_unit(GL_TEXTURE2, both ? s.specular : 0);
    bind_unit(GL_TEXTURE1, s.normal);
}

// The program that reads a set's maps; without a normal map the light is
// worked out at the vertices unless the rider is seen up close.
int program_for(const texture_set& s, bool close) {
    if (s.normal && s.specular) return shader_norm_spec_lit;
    if (s.normal) return shader_norm_lit;
    return close ? shader_lit : shader_lit_vertex;
}

// The reflection binding: the normal map on unit 1, and the reflection
// program that reads it or not.
void bind_reflection(const texture_set& s) {
    if (!g_scene_flags.shaders_active) return;
    bind_unit(GL_TEXTURE1, s.normal);
    shader_select(s.normal ? shader_norm_env : shader_env);
}

// A pose as OpenGL's column-major matrix.
void push_pose(const pose& p) {
    vec x = rotate(p.q, {1, 0, 0}), y = rotate(p.q, {0, 1, 0}), z = rotate(p.q, {0, 0, 1});
    double m[16] = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, p.p.x, p.p.y, p.p.z, 1};
    glPushMatrix();
    glMultMatrixd(m);
}

void draw_on(model* m, const pose& p, const float camera[3]) {
    if (!m) return;
    push_pose(p);
    const float at[3] = {(float)p.p.x, (float)p.p.y, (float)p.p.z};
    model_draw(m, at, camera, nullptr, 0);
    glPopMatrix();
}

bool finite_pose(const pose& p) { return finite(p.p) && std::isfinite(p.q.w + p.q.x + p.q.y + p.q.z); }

// The bike's rigid parts with the body each rides on, and its texture set.
struct rigid_part {
    int part, body, set;
    bool near_hidden;  // not drawn in the near view (under the camera)
};
const rigid_part rigid_parts[] = {
    {part_frame, bike_body_frame, set_bike, false},
    {part_fork_upper, bike_body_fork_upper, set_bike, false},
    {part_fork_lower, bike_body_fork_lower, set_bike, false},
    {part_swingarm, bike_body_swingarm, set_bike, true},
    {part_front_wheel, bike_body_front_wheel, set_wheel, false},
    {part_rear_wheel, bike_body_rear_wheel, set_wheel, true},
};

// A horizontal square of side s centred at (x, y, z).
void flat_square(double x, double y, double z, double s) {
    double h = s / 2;
    glVertex3d(x - h, y, z - h);
    glVertex3d(x + h, y, z - h);
    glVertex3d(x + h, y, z + h);
    glVertex3d(x - h, y, z + h);
}

// The robot's line marked on the ground (--super-debug): per point a black
// square with a square of the rider's colour just above and below it,
// further off for the point the robot steers to.
void draw_line_markers(int slot) {
    if (slot < 0 || slot >= max_riders) return;
    const robot_state& r = g_robots[slot];
    if (r.path.size() == 0) return;
    static const float colours[6][3] = {{1, 0.2f, 0.2f}, {0.2f, 1, 0.2f}, {0.3f, 0.5f, 1},
                                        {1, 1, 0.2f},    {1, 0.3f, 1},    {0.2f, 1, 1}};
    const float* colour = colours[slot % 6];
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBegin(GL_QUADS);
    for (int k = 0; k < (int)r.path.size(); k++) {
        const line_point& p = r.path[k];
        double off = k == r.horizon ? 0.25 : 0.125;
        glColor3f(0, 0, 0);
        flat_square(p.x, p.y, p.z, 3);
        glColor3fv(colour);
        flat_square(p.x, p.y + off, p.z, 2);
        flat_square(p.x, p.y - off, p.z, 2);
    }
    glEnd();
}

}  // namespace

int rider_view_for(int slot, int watched) {
    if (slot < 0 || slot != watched) return rider_view_none;
    return g_config.hide_rider.index == 1 ? rider_view_hide : rider_view_first_person;
}

namespace {

// Nearer than this (as the level of detail takes distances) a rider's light
// is worked out per pixel: a highlight could show the vertices.
constexpr float close_distance = 16;

// One rider as drawn this frame: the poses of its bodies, the bones of its
// body and the helmet's place, worked out before anything is drawn.
struct rider_frame {
    const bike_state* bike;
    rider_looks* looks;
    pose poses[bike_body_count];
    pose rider;  // the rider body, leaned back from bars that come too close
    int view;
    bool near_view;
    bool close;      // seen up close: lit per pixel
    float opacity;
    float distance;  // from the camera to the frame body
    bool skinned;
    model_bone bones[rider_bone_count];
    bool head;
    float head_at[3], head_rotation[9];
};
rider_frame s_frames[max_riders];

// One model of one rider.
enum part_place { place_body, place_skinned, place_head };
struct part_draw {
    const texture_set* set;
    model* m;
    int frame;     // index into s_frames
    int place;     // on a body of the bike (body below), skinned by the rider's bones, or the helmet
    int body;
    bool reflects; // a rigid part whose shiny meshes the reflection pass adds
};
render_list<part_draw> s_parts;

bool prepare(rider_frame* f, const bike_state* b, int view, float opacity, const float camera[3]) {
    for (dBodyID body : b->bodies)
        if (!body) return false;
    rider_looks* looks = looks_for(b);
    if (!looks) return false;
    for (int k = 0; k < bike_body_count; k++) {
        f->poses[k] = body_pose(b->bodies[k]);
        if (!finite_pose(f->poses[k])) return false;
    }
    f->bike = b;
    f->looks = looks;
    f->opacity = opacity;
    const bike_skeleton_spec* skeleton = &b->spec.skeleton;
    f->rider = rider_pose_lean_back(f->poses[bike_body_rider], f->poses[bike_body_fork_upper], skeleton);
    // Thrown off, the rider is seen whole from every view.
    f->view = b->crash_timer > 0 ? rider_view_none : view;
    f->near_view = f->view != rider_view_none;
    vec at = f->poses[bike_body_frame].p;
    f->distance = (float)length(at - to_vec(camera));
    f->close = f->near_view || model_lod_distance(f->distance) < close_distance;
    f->skinned = false;
    if (f->view != rider_view_hide) {
        rider_pose_input in = {};
        in.rider = f->rider;
        in.fork_upper = f->poses[bike_body_fork_upper];
        double feet[2][3];
        rider_foot_positions(b, g_terrain.heights ? &g_terrain : nullptr, feet, in.weights);
        in.feet[0] = to_vec(feet[0]);
        in.feet[1] = to_vec(feet[1]);
        in.throttle = b->controls.throttle;
        in.skeleton = skeleton;
        rider_pose_bones(&in, f->bones);
        f->skinned = true;
    }
    f->head = f->view == rider_view_none && looks->parts[part_head];
    if (f->head)
        rider_head_transform(f->rider, to_vec(dBodyGetLinearVel(b->bodies[bike_body_rider])), skeleton, f->head_at,
                             f->head_rotation);
    return true;
}

// Every model of a rider with the texture set it is dressed in.
void add_parts(int index) {
    const rider_frame& f = s_frames[index];
    rider_looks* looks = f.looks;
    for (const rigid_part& r : rigid_parts) {
        if (f.near_view && r.near_hidden) continue;
        model* m = looks->parts[r.part];
        if (m) s_parts.push({&looks->sets[r.set], m, index, place_body, r.body, true});
    }
    if (f.skinned) {
        model* body = looks->parts[part_body];
        if (f.view == rider_view_first_person && looks->parts[part_body_first_person])
            body = looks->parts[part_body_first_person];
        if (body) s_parts.push({&looks->sets[set_body], body, index, place_skinned, 0, false});
    }
    if (f.head) s_parts.push({&looks->sets[set_head], looks->parts[part_head], index, place_head, 0, false});
    // The number plates (none without their picture, rather than black ones).
    if (looks->plate) {
        const texture_set* plate = &looks->plate_set;
        if (looks->parts[part_front_plate])
            s_parts.push({plate, looks->parts[part_front_plate], index, place_body, bike_body_fork_upper, false});
        if (looks->parts[part_side_plates])
            s_parts.push({plate, looks->parts[part_side_plates], index, place_body, bike_body_frame, false});
        if (f.view == rider_view_none && f.skinned && looks->parts[part_rider_plate])
            s_parts.push({plate, looks->parts[part_rider_plate], index, place_skinned, 0, false});
    }
}

bool same_set(const texture_set* a, const texture_set* b) {
    return a && b && a->colour == b->colour && a->normal == b->normal && a->specular == b->specular;
}

void draw_part(const part_draw& d, const float camera[3]) {
    const rider_frame& f = s_frames[d.frame];
    if (d.place == place_body) {
        draw_on(d.m, f.poses[d.body], camera);
    } else if (d.place == place_skinned) {
        const float at[3] = {(float)f.rider.p.x, (float)f.rider.p.y, (float)f.rider.p.z};
        model_draw(d.m, at, camera, f.bones, rider_bone_count);
    } else {
        const float* at = f.head_at;
        const float* r = f.head_rotation;
        double m[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, at[0], at[1], at[2], 1};
        glPushMatrix();
        glMultMatrixd(m);
        model_draw(d.m, at, camera, nullptr, 0);
        glPopMatrix();
    }
}

// Which parts draw_frames draws: all, the solid ones (nothing blended), or
// the rest of the list the solid step made (blended parts, reflections).
enum frames_step { step_all, step_solid, step_rest };

bool blended(const part_draw& d) { return s_frames[d.frame].opacity < 1 || !d.set->opaque; }

// Draws the prepared riders s_frames[first..first + count): their models a
// texture set at a time (in the order given within each), then the
// reflections.
void draw_frames(int first, int count, const float camera[3], const float orientation[9], int step = step_all) {
    if (step != step_rest) {
        s_parts.count = 0;
        for (int k = first; k < first + count; k++) add_parts(k);
        std::stable_sort(s_parts.begin(), s_parts.end(), [](const part_draw& a, const part_draw& b) {
            if (a.set->colour != b.set->colour) return a.set->colour < b.set->colour;
            if (a.set->normal != b.set->normal) return a.set->normal < b.set->normal;
            return a.set->specular < b.set->specular;
        });
    }

    glEnable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    gl_blend_switch blend = {false, false, glIsEnabled(GL_ALPHA_TEST) == GL_TRUE};
    bool alpha_test = blend.alpha_test;
    const texture_set* bound = nullptr;
    float opacity = -1;
    for (const part_draw& d : s_parts) {
        if (step == step_solid && blended(d)) continue;
        if (step == step_rest && !blended(d)) continue;
        float o = s_frames[d.frame].opacity;
        if (o != opacity) {
            const float material[4] = {1, 1, 1, o};
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
            opacity = o;
        }
        if (!same_set(bound, d.set)) {
            bind_set(*d.set);
            bound = d.set;
        }
        if (g_scene_flags.shaders_active) shader_select(program_for(*d.set, s_frames[d.frame].close));
        blend.set(o < 1 || !d.set->opaque);
        draw_part(d, camera);
    }

    // Reflections on the shiny parts.
    if (step != step_solid && g_config.reflections.index == 1 && g_lighting.environment) {
        bool any = false;
        for (const part_draw& d : s_parts) any = any || (d.reflects && d.m->environment_mapped);
        if (any) {
            glDisable(GL_LIGHTING);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            glBindTexture(GL_TEXTURE_2D, g_lighting.environment);
            g_render_counters.value[counter_texture_changes]++;
            bind_unit(GL_TEXTURE2, 0);
            const texture_set* reflecting = nullptr;
            for (const part_draw& d : s_parts) {
                if (!d.reflects || !d.m->environment_mapped) continue;
                if (!reflecting || reflecting->normal != d.set->normal || !g_scene_flags.shaders_active) {
                    bind_reflection(*d.set);
                    reflecting = d.set;
                }
                const pose& p = s_frames[d.frame].poses[d.body];
                push_pose(p);
                const float at[3] = {(float)p.p.x, (float)p.p.y, (float)p.p.z};
                model_draw_reflective(d.m, at, camera, orientation);
                glPopMatrix();
            }
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
    }
    if (g_scene_flags.shaders_active) {
        bind_unit(GL_TEXTURE2, 0);
        bind_unit(GL_TEXTURE1, 0);
        shader_select(shader_none);
    }
    if (g_debug_level >= 2 && step != step_solid)
        for (int k = first; k < first + count; k++) draw_line_markers(s_frames[k].bike->slot);
    glColor4f(1, 1, 1, 1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    if (alpha_test)
        glEnable(GL_ALPHA_TEST);
    else
        glDisable(GL_ALPHA_TEST);
    glDisable(GL_NORMALIZE);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
}

}  // namespace

void rider_draw(const bike_state* b, int view, float opacity, const float camera[3], const float orientation[9]) {
    if (!b) return;
    rider_draw_item item = {b, view, opacity};
    riders_draw(&item, 1, camera, orientation);
}

namespace {

int s_solid_count = -1;  // riders prepared by riders_draw_solid, -1 for none
bool s_rest_whole;       // they hold a translucent one: drawn whole by riders_draw_rest

// Prepares the riders into s_frames; returns how many, and whether any is
// translucent.
int prepare_all(const rider_draw_item* items, int count, const float camera[3], bool* translucent) {
    int n = 0;
    *translucent = false;
    for (int k = 0; k < count && n < max_riders; k++) {
        if (!items[k].bike || !prepare(&s_frames[n], items[k].bike, items[k].view, items[k].opacity, camera)) continue;
        *translucent = *translucent || s_frames[n].opacity < 1;
        n++;
    }
    return n;
}

// Nearest first: what they hide is not shaded.
void sort_nearest_first(int n) {
    std::sort(s_frames, s_frames + n, [](const rider_frame& a, const rider_frame& b) { return a.distance < b.distance; });
}

}  // namespace

void riders_draw_solid(const rider_draw_item* items, int count, const float camera[3], const float orientation[9]) {
    bool translucent = false;
    int n = prepare_all(items, count, camera, &translucent);
    s_solid_count = n > 0 ? n : -1;
    s_rest_whole = translucent;
    if (n == 0 || translucent) return;  // a translucent rider blends over the ground: all of it comes later
    sort_nearest_first(n);
    draw_frames(0, n, camera, orientation, step_solid);
}

void riders_draw_rest(const float camera[3], const float orientation[9]) {
    int n = s_solid_count;
    s_solid_count = -1;
    if (n <= 0) return;
    if (!s_rest_whole) {
        draw_frames(0, n, camera, orientation, step_rest);
        return;
    }
    std::sort(s_frames, s_frames + n, [](const rider_frame& a, const rider_frame& b) { return a.distance > b.distance; });
    for (int k = 0; k < n; k++) draw_frames(k, 1, camera, orientation);
}

void riders_draw(const rider_draw_item* items, int count, const float camera[3], const float orientation[9]) {
    bool translucent = false;
    int n = prepare_all(items, count, camera, &translucent);
    s_solid_count = -1;
    if (n == 0) return;
    if (!translucent) {
        sort_nearest_first(n);
        draw_frames(0, n, camera, orientation);
        return;
    }
    // Translucent riders blend over what is behind them: farthest first,
    // one at a time.
    std::sort(s_frames, s_frames + n, [](const rider_frame& a, const rider_frame& b) { return a.distance > b.distance; });
    for (int k = 0; k < n; k++) draw_frames(k, 1, camera, orientation);
}

void rider_draw_sweep(bike_state* const bikes[], int count) {
    for (int slot = 0; slot < max_riders; slot++)
        if (g_looks[slot].bike && (slot >= count || bikes[slot] != g_looks[slot].bike)) forget(&g_looks[slot]);
}

void rider_draw_release() {
    for (rider_looks& l : g_looks) forget(&l);
    s_parts.release();
}
