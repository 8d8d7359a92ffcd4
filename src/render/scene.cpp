// The scene's frame and what it needs around it: capabilities, projection,
// lighting defaults, counters, the sky box and the rider passes.
#include "render/scene.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "render/billboards.h"
#include "render/gl_ext.h"
#include "render/ground.h"
#include "render/rider_draw.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "sim/bike.h"
#include "game/game.h"
#include "race/gates.h"
#include "race/rules.h"
#include "replay/history.h"
#include "sim/state.h"
#include "sound/mixer.h"
#include "track/scenery.h"
#include "track/terrain.h"

scene_capabilities g_scene_caps;
scene_flags g_scene_flags = {false, false, false, false, true, 8, 10};
// The default sun direction is the unit vector along (1, 1, 1), each component 1/√3; these values
// match what lighting_reset writes.
scene_lighting g_lighting = {{0.57735027f, 0.57735027f, 0.57735027f},
                             {1, 1, 1},
                             {0.5f, 0.5f, 0.5f},
                             {0.2f, 0.2f, 0.2f},
                             0.25f,
                             5000,
                             false,
                             {0, 0, 0},
                             0,
                             {},
                             0,
                             {}};
scene_projection g_projection;
render_counters g_render_counters;
void (*g_scene_pass_hook)(int pass);

namespace {

// snprintf truncates to size and always ends the text, and a null string from GL is written as
// "NULL", so each capability field is a valid C string.
void copy_string(char* out, size_t size, const GLubyte* s) { snprintf(out, size, "%s", s ? (const char*)s : "NULL"); }

void pass_begins(int pass) {
    if (g_scene_pass_hook) g_scene_pass_hook(pass);
}

}  // namespace

// Fills g_scene_caps from the current GL context, then derives shader_capable; scene_shaders_start
// relies on that flag, so it must run after this probe.
void scene_probe() {
    scene_capabilities& c = g_scene_caps;
    // The struct is zeroed first, so probing again leaves no flag or count from an earlier
    // context.
    c = {};
    copy_string(c.vendor, sizeof c.vendor, glGetString(GL_VENDOR));
    copy_string(c.renderer, sizeof c.renderer, glGetString(GL_RENDERER));
    copy_string(c.version, sizeof c.version, glGetString(GL_VERSION));
    const char* ext = (const char*)glGetString(GL_EXTENSIONS);
    c.extensions = ext ? ext : "";
    // A version such as "2.1 ..." gives major 2 and minor 1; if two numbers cannot be read, both
    // are set to 0 rather than left half parsed.
    if (sscanf(c.version, "%d.%d", &c.major, &c.minor) != 2) c.major = c.minor = 0;
    c.mipmap_generation = gl_has_extension(c.extensions, "GL_SGIS_generate_mipmap");
    c.framebuffer_objects = gl_has_extension(c.extensions, "GL_EXT_framebuffer_object");
    c.multitexture = gl_has_extension(c.extensions, "GL_ARB_multitexture");
    c.fragment_programs = gl_has_extension(c.extensions, "GL_ARB_fragment_shader");
    c.vertex_programs = gl_has_extension(c.extensions, "GL_ARB_vertex_shader");
    c.texture_units = 1;
    if (c.multitexture) {
        GLint units = 1;
        // A zero or negative reply falls back to 1 unit, so texture_units is always at least 1.
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        c.texture_units = units > 0 ? units : 1;
        log_printf("%d texture units\n", c.texture_units);
    }
    // Fragment shaders need at least 4 texture units; vertex shader support is checked separately
    // in scene_shaders_start.
    g_scene_flags.shader_capable = c.fragment_programs && c.texture_units >= 4;
}

bool scene_shaders_start(bool wanted, bool terrain_method_shaders) {
    scene_flags& f = g_scene_flags;
    // Short-circuit order matters: shaders_build is only attempted once the wish, the capability
    // and vertex program support all hold.
    f.shaders_active = wanted && f.shader_capable && g_scene_caps.vertex_programs && shaders_build();
    f.terrain_shaders = f.shaders_active && terrain_method_shaders;
    // Models get the bone-upload hook only while shaders are active; otherwise the hook is null.
    g_model_shader_hooks = {f.shaders_active, f.shaders_active ? shader_set_bones : nullptr};
    log_printf("Shaders %s\n", f.shaders_active ? "on" : "off");
    return f.shaders_active;
}

// ---------------------------------------------------------------------------
// Lighting

void lighting_reset(scene_lighting* l) {
    // The flares list is held aside and put back with a count of 0, so zeroing the rest of the
    // struct empties the list in place instead of dropping it.
    render_list<scene_flare> flares = l->flares;
    flares.count = 0;
    *l = {};
    const float s = 0.57735027f;
    for (int k = 0; k < 3; k++) {
        l->sun[k] = s;
        l->sun_colour[k] = 1;
        l->ambient[k] = 0.5f;
        l->global_ambient[k] = 0.2f;
    }
    l->near_plane = 0.25f;
    l->far_plane = 5000;
    l->flares = flares;
}

// Only empty faces and an empty environment are filled, so textures a track supplied are kept; the
// names are in the same north, east, south, west, up order as sky_face_corners.
void lighting_default_sky(scene_lighting* l) {
    static const char* const names[sky_face_count] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                                      "@sky-u.ppm"};
    for (int k = 0; k < sky_face_count; k++)
        if (!l->sky[k]) l->sky[k] = texture_get(names[k]);
    if (!l->environment) l->environment = texture_get("@sky-env.ppm");
}

// Example: near 0.25 gives least = max(0.5, 1.25) = 1.25, so a far of 0.5 or NaN becomes 1.25.
// Near is clamped to 1/1024..0.875 (NaN becomes 0.25), and far is capped at 1048576.
void lighting_mend_planes(float* near_plane, float* far_plane) {
    float n = std::isnan(*near_plane) ? 0.25f : (float)clamp(*near_plane, 1.0 / 1024, 0.875);
    float f = *far_plane;
    float least = std::max(2 * n, n + 1);
    // A far plane on or next to the near one makes a singular projection.
    if (!(f >= least)) f = least;
    // The cap keeps far/near, and with it the loss of depth precision, bounded.
    if (f > 1048576) f = 1048576;
    *near_plane = n;
    *far_plane = f;
}

// The faces of a unit cube seen from inside. Each face lists its corners top, bottom, bottom, top,
// which lines up with the tex coordinates draw_sky gives them in the same order.
const float sky_face_corners[sky_face_count][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},  // north
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},      // east
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},      // south
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},  // west
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},      // up
};

// ---------------------------------------------------------------------------
// Projection

float fov_clamp(float degrees) { return std::isnan(degrees) ? 90.0f : (float)clamp(degrees, 10, 170); }

// Zero or negative sizes count as 1, and a is half the clamped field of view. Up to 4:3 the width
// gets tan(a); on wider screens the height stays at 0.75 tan(a) and the width grows. Example: fov
// 90 on 800x600 gives tx 1, ty 0.75; on 1920x1080 it gives ty 0.75, tx 1.333.
void projection_extents(int width, int height, float fov, float* tx, float* ty) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    double a = fov_clamp(fov) * M_PI / 360;
    double aspect = (double)width / height;
    if (aspect > 4.0 / 3.0) {
        *ty = (float)(0.75 * std::tan(a));
        *tx = (float)(*ty * aspect);
    } else {
        *tx = (float)std::tan(a);
        *ty = (float)(*tx / aspect);
    }
}

// tx and ty are the frustum's half-extents at distance 1, so multiplying them by n gives the
// near-plane edges. The planes are mended on copies, leaving g_lighting unchanged, and the
// modelview matrix is left at identity for the caller to load.
void projection_set(int width, int height, float fov) {
    scene_projection& p = g_projection;
    p.width = width;
    p.height = height;
    p.fov = fov_clamp(fov);
    projection_extents(width, height, p.fov, &p.tx, &p.ty);
    float n = g_lighting.near_plane, f = g_lighting.far_plane;
    lighting_mend_planes(&n, &f);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-p.tx * n, p.tx * n, -p.ty * n, p.ty * n, n, f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Turns a window depth in 0..1 (depth range 0..1) back into distance, as a fraction of near..far:
// 0 at the near plane, 1 at the far. Example: n 1, f 101, z 0.5 gives 101/51 - 1 = 0.98, over 100,
// so about 0.0098.
float linear_depth(float z) {
    float n = g_lighting.near_plane, f = g_lighting.far_plane;
    lighting_mend_planes(&n, &f);
    return (n * f / (f - (f - n) * z) - n) / (f - n);
}

// ---------------------------------------------------------------------------
// Counters

void render_counters_line(int counter, char* out, int size) {
    static const char* const names[counter_count] = {"Model polygons", "Ground polygons", "Billboards",
                                                     "Decals",         "Texture Changes", "Shader Changes"};
    // An out-of-range counter writes an empty string.
    if (counter < 0 || counter >= counter_count) {
        snprintf(out, size, "%s", "");
        return;
    }
    // value is this frame's count; max is the largest value any closed frame has reached.
    snprintf(out, size, "%s - %d max=%d", names[counter], (int)g_render_counters.value[counter],
             (int)g_render_counters.max[counter]);
}

namespace {

// Only the values are zeroed, so the maxima survive across frames.
void counters_clear() {
    for (int k = 0; k < counter_count; k++) g_render_counters.value[k] = 0;
}

// Must be called after all counted drawing, or that frame's tail is missing from the maxima.
void counters_close() {
    render_counters& c = g_render_counters;
    for (int k = 0; k < counter_count; k++)
        if (c.value[k] > c.max[k]) c.max[k] = c.value[k];
}

// Every bind is counted, including a rebind of the texture already bound.
void bind_counted(uint32_t texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    g_render_counters.value[counter_texture_changes]++;
}

// ---------------------------------------------------------------------------
// Sky box

// The sky box round the eye, drawn behind everything drawn so far: at the
// depth of the far plane, where the depth buffer still holds it (where
// nothing stands), so that no pixel of it is shaded only to be drawn over.
void draw_sky(const float* view) {
    // The cube's corners stay just inside the far plane.
    float n = g_lighting.near_plane, f = g_lighting.far_plane;
    lighting_mend_planes(&n, &f);
    // A corner lies √3·scale from the eye, so 0.577 × 1.732 ≈ 0.9994 places it just inside f.
    float scale = f * 0.577f;
    // Coordinates stop 1/128 short of each edge, so the linear filter does not reach past the
    // picture's border.
    const float lo = 1.0f / 128, hi = 127.0f / 128;
    const float tex[4][2] = {{lo, lo}, {lo, hi}, {hi, hi}, {hi, lo}};
    // With depth range (1, 1) every sky fragment has depth 1. Under LEQUAL it passes only where
    // the buffer still holds its cleared 1, and with depth writes off it leaves the buffer
    // unchanged.
    glDepthFunc(GL_LEQUAL);
    glDepthRange(1, 1);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    // With DECAL the texture replaces the lit or fogged colour, so the sky shows its pictures as
    // they are.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    // The view holds rotation only, so the box stays centred on the eye whatever the camera
    // position.
    glLoadMatrixf(view);
    glScalef(scale, scale, scale);
    for (int face = 0; face < sky_face_count; face++) {
        uint32_t t = g_lighting.sky[face];
        if (t) {
            glEnable(GL_TEXTURE_2D);
            bind_counted(t);
            // A face spreads its picture over the better part of the view, so
            // it is only ever magnified: filtered one way only, the software
            // rasteriser needs no level of detail per pixel.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        } else {
            // A face with no texture is drawn in the plain white set above.
            glDisable(GL_TEXTURE_2D);
        }
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; k++) {
            glTexCoord2fv(tex[k]);
            glVertex3fv(sky_face_corners[face][k]);
        }
        glEnd();
    }
    glPopMatrix();
    // Puts back the modulate mode, depth writes and full depth range that the later passes draw
    // with.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    glDepthRange(0, 1);
}

// ---------------------------------------------------------------------------
// Riders

constexpr float rider_radius = 5;  // ft around the frame body that holds a whole bike and rider

// Whether a sphere (world centre, radius) can be seen by the camera: in
// front of the near plane and inside the four side planes of the frustum.
bool sphere_visible(const float centre[3], float radius, const float camera[3], const float* o) {
    // The camera-space coordinates are the dot products of the offset with the orientation's
    // columns; the camera looks along its -z, so z is the distance ahead.
    float d[3] = {centre[0] - camera[0], centre[1] - camera[1], centre[2] - camera[2]};
    float x = d[0] * o[0] + d[1] * o[3] + d[2] * o[6];
    float y = d[0] * o[1] + d[1] * o[4] + d[2] * o[7];
    float z = -(d[0] * o[2] + d[1] * o[5] + d[2] * o[8]);  // ahead
    // Rejects only spheres lying wholly behind the near plane.
    if (z + radius < g_lighting.near_plane) return false;
    const scene_projection& p = g_projection;
    // A side plane through the eye with slope t: the sphere is outside when
    // its centre lies more than the radius beyond it.
    auto inside = [&](float across, float t) { return (std::fabs(across) - t * z) / std::sqrt(1 + t * t) <= radius; };
    return inside(x, p.tx) && inside(y, p.ty);
}

}  // namespace

// Public entry point for the same test that draw_riders uses internally.
bool scene_sphere_visible(const float centre[3], float radius, const float camera[3], const float orientation[9]) {
    return sphere_visible(centre, radius, camera, orientation);
}

namespace {

// How draw_riders draws the opaque riders: whole, or their solid parts
// before the ground and the rest after it (render/rider_draw.h).
enum riders_step { riders_whole, riders_solid, riders_rest };

// Opaque riders (opacity 1), or the translucent ones with their opacity as
// the material alpha; the watched one with its view.
void draw_riders(bool translucent, const float camera[3], const float* orientation, int watched,
                 int step = riders_whole) {
    // The rest step builds no list here; only the triangles it adds are counted.
    if (step == riders_rest) {
        int64_t before = g_model_counters.triangles;
        riders_draw_rest(camera, orientation);
        g_render_counters.value[counter_model_polygons] += g_model_counters.triangles - before;
        return;
    }
    // The sweep runs once per frame, on the opaque pass, whether that pass is solid or whole.
    if (!translucent) rider_draw_sweep(g_sim.bikes, max_riders);
    int64_t before = g_model_counters.triangles;
    // Each slot adds at most one item, so n never exceeds max_riders.
    static rider_draw_item items[max_riders];
    int n = 0;
    for (int slot = 0; slot < max_riders; slot++) {
        const bike_state* b = g_sim.bikes[slot];
        if (!b || !b->bodies[bike_body_frame]) continue;
        // A replayed rider without states near this tick is not there.
        if (history_absent(slot, g_game.watched_slot)) continue;
        float opacity = rider_opacity(slot);
        // Opaque passes take opacity 1 or above; the translucent pass takes 0 < opacity < 1.
        // Example: 0.4 is drawn only translucent, 0 is never drawn. A NaN opacity is drawn opaque.
        if (translucent ? !(opacity < 1) || opacity <= 0 : opacity < 1) continue;
        const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
        const float centre[3] = {(float)p[0], (float)p[1], (float)p[2]};
        // The sphere is centred on the frame body with rider_radius, so a bike partly in view is
        // still drawn.
        if (!sphere_visible(centre, rider_radius, camera, orientation)) continue;
        items[n++] = {b, rider_view_for(slot, watched), opacity};
    }
    if (step == riders_solid && !translucent)
        riders_draw_solid(items, n, camera, orientation);
    else
        riders_draw(items, n, camera, orientation);
    g_render_counters.value[counter_model_polygons] += g_model_counters.triangles - before;
}

// A w of 0 makes GL_LIGHT0 directional, pointing along sun. The position is transformed by the
// current modelview, which is why scene_draw calls this after the view is loaded.
void set_lights() {
    const scene_lighting& l = g_lighting;
    glEnable(GL_LIGHT0);
    // A local viewer makes specular highlights follow the eye position rather than a fixed
    // direction.
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    float position[4] = {l.sun[0], l.sun[1], l.sun[2], 0};
    float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    float sun[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
}

void set_fog() {
    const scene_lighting& l = g_lighting;
    if (!(l.fog_density > 0)) {
        // The shader programs fog by the density whether fog is on or not
        // (and GL's own default is 1).
        glFogf(GL_FOG_DENSITY, 0);
        glDisable(GL_FOG);
        return;
    }
    // EXP fog: each pixel keeps e^(-density × distance) of its own colour.
    float colour[4] = {l.fog_colour[0], l.fog_colour[1], l.fog_colour[2], 1};
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, l.fog_density);
    glFogfv(GL_FOG_COLOR, colour);
    glEnable(GL_FOG);
}

// ---------------------------------------------------------------------------
// The track's scenery

bool s_track_scenery;  // the billboards follow the loaded track's

void flagger_pause(uint32_t texture) { texture_animation_pause(texture); }
void flagger_restart(uint32_t texture, int tick) { texture_animation_restart(texture, tick); }

// The flaggers' pictures from the race: the start flagger walks off after
// the ready time, the finish flagger shows the leader's lap, and a gate
// flagger waves the alternate flag while a fallen rider lies at one of its
// checkpoints.
void update_flaggers() {
    // Static storage, cleared on each call, marks which checkpoints have a fallen rider this
    // frame.
    static bool flagged[max_checkpoints];
    const timing_gates& g = g_gates;
    for (bool& f : flagged) f = false;
    for (int k = 0; k < g_race.running_count; k++) {
        int slot = g_race.running_order[k].slot;
        // Slots outside the table are skipped rather than indexed.
        if (slot < 0 || slot >= max_riders) continue;
        const bike_state* b = g_sim.bikes[slot];
        if (!b) continue;
        // A remote rider the server has not heard of for a second may lie
        // anywhere by now.
        if (g_race.on_server && g_sim.control_kind[slot] == control_replayed &&
            (g_sim.tick - g_server_race.newest_data_tick[slot]) >= ticks_per_second)
            continue;
        // Only riders marked as crashed and not yet finished raise a flag.
        if (!b->crash_mark || b->race.finished) continue;
        int c = gates_course_checkpoint(&g, b->race.progress);
        // Checkpoints outside the flag array are ignored.
        if (c >= 0 && c < max_checkpoints) flagged[c] = true;
    }
    flagger_race r = {};
    r.tick = g_sim.tick;
    // The ready time is fixed at five seconds of ticks.
    r.ready_tick = 5 * ticks_per_second;
    r.gate_drop_tick = g_sim.gate_drop_tick;
    r.time_limit = g_race_length.time_limit;
    // -1 stands for no leader when nobody is running.
    r.leader_progress = g_race.running_count > 0 ? g_race.running_order[0].progress : -1;
    r.first_lap = g.first_count;
    r.normal_lap = g.normal_count;
    r.finish_lap = g_race_length.finish_lap;
    r.halfway_lap = g_race_length.halfway_lap;
    r.extra_laps = g_race_length.extra_laps;
    r.flagged = flagged;
    // Clamped so that flaggers_update never reads past flagged.
    r.checkpoints = g.checkpoint_count < max_checkpoints ? g.checkpoint_count : max_checkpoints;
    flaggers_update(&g_terrain, &r);
}

// The billboard list from the track's, roost particles first.
void refresh_billboards() {
    // The list is rebuilt from the loaded scenery on each call, and scene_draw calls this every
    // frame.
    const scenery& g = g_scenery;
    g_billboards.count = 0;
    for (int k = 0; k < g.billboard_count; k++) {
        const billboard& b = g.billboards[k];
        scene_billboard s = {{b.x, b.y, b.z}, b.height, b.aspect, b.texture, {b.colour[0], b.colour[1], b.colour[2], b.colour[3]}};
        g_billboards.push(s);
    }
}

}  // namespace

// Starts from lighting_reset so that nothing from the previous track survives, then copies the
// track's lighting.
void scene_track_loaded() {
    const lighting& from = g_scenery.light;
    scene_lighting& l = g_lighting;
    lighting_reset(&l);
    for (int k = 0; k < 3; k++) {
        l.sun[k] = from.sun[k];
        l.sun_colour[k] = from.sun_colour[k];
        l.ambient[k] = from.ambient[k];
        l.global_ambient[k] = from.global_ambient[k];
        l.fog_colour[k] = from.fog_colour[k];
    }
    l.near_plane = from.near_plane;
    l.far_plane = from.far_plane;
    // A track's planes are mended once here; projection_set and the others mend their own copies
    // again anyway.
    lighting_mend_planes(&l.near_plane, &l.far_plane);
    l.dynamic = from.dynamic;
    // A zero, negative or NaN density turns fog off.
    l.fog_density = from.fog_density > 0 ? from.fog_density : 0;
    for (int k = 0; k < sky_face_count; k++) l.sky[k] = from.sky[k];
    l.environment = from.environment;
    for (int i = 0; i < from.flare_count; i++) {
        const flare& f = from.flares[i];
        scene_flare s = {};
        for (int k = 0; k < 3; k++) s.source[k] = f.source[k];
        s.vector = f.direction;
        // The track's element count is clamped into 0..scene_flare_max_elements, so a bad count
        // cannot overrun elements.
        s.element_count = f.count < scene_flare_max_elements ? (f.count > 0 ? f.count : 0) : scene_flare_max_elements;
        for (int j = 0; j < s.element_count; j++) {
            const flare_element& e = f.elements[j];
            s.elements[j] = {e.a, e.b, {e.colour[0], e.colour[1], e.colour[2]}, e.size, e.texture};
        }
        l.flares.push(s);
    }
    // Texture animation pause and restart are routed to the flaggers' hooks while a track is
    // loaded.
    g_flagger_texture_hooks = {flagger_pause, flagger_restart};
    s_track_scenery = true;
    refresh_billboards();
}

// Clears the scenery flag first, so scene_draw stops touching flaggers and billboards.
void scene_track_unloaded() {
    s_track_scenery = false;
    lighting_reset(&g_lighting);
    g_billboards.count = 0;
}

// Draws one frame in a fixed order: opaque rider parts, ground, the rest of the opaque riders and
// statues, sky, billboards, translucent riders, then flares. Each pass is announced through
// g_scene_pass_hook.
void scene_draw(const float position[3], const float orientation[9], float fov, int width, int height, int watched) {
    counters_clear();
    if (s_track_scenery) {
        // Flaggers are only animated on a timed course with terrain loaded.
        if (g_gates.timed && g_terrain.heights) update_flaggers();
        texture_animate(g_sim.tick);
        refresh_billboards();
    }
    g_listener.position = vecmath::to_vec(position);
    // The listener's right vector is the camera's x axis, the orientation's first column.
    g_listener.right = {orientation[0], orientation[3], orientation[6]};
    g_listener.placed = true;

    terrain* t = &g_terrain;
    ground_camera camera;
    memcpy(camera.position, position, sizeof camera.position);
    memcpy(camera.orientation, orientation, sizeof camera.orientation);
    // The ground is drawn only when the ground state belongs to this terrain.
    bool has_ground = t->heights && g_ground.owner == t;
    pass_begins(scene_pass_ground_textures);
    if (has_ground) ground_textures_update(t, &camera);

    projection_set(width, height, fov);
    camera.tx = g_projection.tx;
    camera.ty = g_projection.ty;
    // Pixels per unit of tangent: 1080 rows with ty 0.75 give 720.
    model_lod_view(g_projection.height / (2 * g_projection.ty));
    const float* o = orientation;
    // GL reads the array column by column, so the loaded matrix is the orientation's transpose:
    // world to camera, rotation only.
    float view[16] = {o[0], o[1], o[2], 0, o[3], o[4], o[5], 0, o[6], o[7], o[8], 0, 0, 0, 0, 1};
    glLoadMatrixf(view);
    if (g_scene_flags.shaders_active) shader_set_environment(orientation);

    pass_begins(scene_pass_terrain);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_ALPHA_TEST);
    // Flat mode paints the background in the fog colour and skips the sky box.
    if (g_scene_flags.flat) {
        glClearColor(g_lighting.fog_colour[0], g_lighting.fog_colour[1], g_lighting.fog_colour[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        // The sky box covers every pixel the world leaves (after the
        // opaque passes).
        glClear(GL_DEPTH_BUFFER_BIT);
    }

    set_fog();
    // Applied after the rotation, so vertices are moved relative to the eye before they are
    // turned.
    glTranslatef(-position[0], -position[1], -position[2]);
    set_lights();

    // The riders' solid parts go first: the ground is then not shaded where
    // they stand, and nothing is blended over a ground not yet drawn.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // Fragments with alpha of 0.75 or less are discarded rather than blended, keeping cut-out
    // edges out of the depth buffer.
    glAlphaFunc(GL_GREATER, 0.75f);
    pass_begins(scene_pass_riders);
    draw_riders(false, position, orientation, watched, riders_solid);
    glDisable(GL_ALPHA_TEST);

    if (has_ground) {
        pass_begins(scene_pass_terrain);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_CULL_FACE);
        int before = g_ground.triangles;
        (void)before;
        terrain_draw(t, &camera);
        // Adds the ground module's triangle count to the ground counter.
        g_render_counters.value[counter_ground_polygons] += g_ground.triangles;
    }

    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.75f);
    pass_begins(scene_pass_riders);
    draw_riders(false, position, orientation, watched, riders_rest);
    pass_begins(scene_pass_statues);
    statues_draw(g_scenery.statues, g_scenery.statue_count, position, orientation);
    glDisable(GL_ALPHA_TEST);
    // Drawn after the opaque passes, so the sky shades only pixels that nothing covered.
    if (!g_scene_flags.flat) {
        pass_begins(scene_pass_sky);
        // The sky is drawn with the fixed pipeline, not a shader program.
        if (g_scene_flags.shaders_active) shader_select(shader_none);
        draw_sky(view);
        // draw_sky turned fog off, so it is set up again for the billboards and translucent
        // riders.
        set_fog();
        glDepthFunc(GL_LEQUAL);
    }
    pass_begins(scene_pass_billboards);
    billboards_draw(g_billboards.items, g_billboards.count, position, orientation, g_scene_flags.billboard_lookahead);
    pass_begins(scene_pass_riders);
    // Translucent riders come last among the world's passes, so they blend over everything already
    // drawn.
    draw_riders(true, position, orientation, watched);
    if (g_scene_flags.shaders_active) shader_select(shader_none);

    glDisable(GL_FOG);
    // With identity modelview and depth test ALWAYS, flare quads are placed straight in eye space
    // over the finished picture.
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    pass_begins(scene_pass_flares);
    if (g_scene_flags.lens_flares && g_lighting.flares.count > 0) scene_flares(position, orientation);
    // Closed before the flares, so binds made by scene_flares do not enter this frame's maxima.
    counters_close();
    pass_begins(scene_pass_count);
}

namespace {

// Where a flare is on the screen and how bright, or intensity 0.
void flare_place(scene_flare* f, const float camera[3], const float* o) {
    // A flare with vector set treats source as a direction; otherwise source is a world point.
    // Intensity stays 0 if any test fails.
    const scene_projection& p = g_projection;
    f->intensity = 0;
    float v[3];
    for (int k = 0; k < 3; k++) v[k] = f->vector ? f->source[k] : f->source[k] - camera[k];
    float vx = v[0] * o[0] + v[1] * o[3] + v[2] * o[6];
    float vy = v[0] * o[1] + v[1] * o[4] + v[2] * o[7];
    float vz = v[0] * o[2] + v[1] * o[5] + v[2] * o[8];
    // Rejected when not ahead (vz must be negative) or outside the frustum's side slopes.
    if (!(vz < 0) || std::fabs(vx) > -vz * p.tx || std::fabs(vy) > -vz * p.ty) return;
    // sx and sy are screen positions in tangent units, in -tx..tx and -ty..ty.
    float sx = -vx / vz, sy = -vy / vz;
    f->sx = sx;
    f->sy = sy;
    int px = (int)(clamp((sx + p.tx) / (2 * p.tx), 0, 1) * p.width);
    int py = (int)(clamp((sy + p.ty) / (2 * p.ty), 0, 1) * p.height);
    if (px < 0 || py < 0 || px >= p.width || py >= p.height) return;
    uint8_t rgb[4] = {};
    glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgb);
    // The source counts as unhidden only when its pixel is bright on all three channels, each
    // above 223.
    if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223) return;
    float depth = 1;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    float h = linear_depth(depth);
    if (f->vector) {
        // A direction flare needs nothing within the nearest 40% of the depth range at its pixel.
        if (h < 0.4f) return;
    } else {
        // The source's own place in the near..far range of these planes.
        float n = g_lighting.near_plane, fa = g_lighting.far_plane;
        lighting_mend_planes(&n, &fa);
        // A point flare is hidden when the stored depth is nearer than its own place in the range.
        if (h < (float)clamp((-vz - n) / (fa - n), 0, 1)) return;
    }
    // Intensity fades over a band of width b inside the screen edges. Example: tx 1.333, ty 0.75
    // gives b ≈ 0.0234, and sx 1.32 gives (1.333 - 1.32)/0.0234 ≈ 0.56.
    float b = std::min(p.tx, p.ty) / 32;
    auto edge = [b](float s, float t) {
        if (s < b - t) return (float)clamp((s + t) / b, 0, 1);
        if (s > t - b) return (float)clamp((t - s) / b, 0, 1);
        return 1.0f;
    };
    f->intensity = std::min(edge(sx, p.tx), edge(sy, p.ty));
}

}  // namespace

void scene_flares(const float position[3], const float orientation[9]) {
    render_list<scene_flare>& list = g_lighting.flares;
    // All flares are placed first, reading the finished frame, before any is drawn; otherwise one
    // flare's quads could change another's pixel test.
    for (scene_flare& f : list) flare_place(&f, position, orientation);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_BLEND);
    // Additive blending, scaled by source alpha, only brightens the picture.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (const scene_flare& f : list) {
        if (f.intensity == 0) continue;
        for (int j = 0; j < f.element_count && j < scene_flare_max_elements; j++) {
            const scene_flare_element& e = f.elements[j];
            if (!e.texture) continue;
            bind_counted(e.texture);
            // b runs along the line through the screen centre, a across it.
            float x = e.a * f.sy + e.b * f.sx, y = -e.a * f.sx + e.b * f.sy, s = e.size;
            glColor4f(f.intensity * e.colour[0], f.intensity * e.colour[1], f.intensity * e.colour[2], 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(x - s, y + s, -1);
            glTexCoord2f(0, 0);
            glVertex3f(x - s, y - s, -1);
            glTexCoord2f(1, 0);
            glVertex3f(x + s, y - s, -1);
            glTexCoord2f(1, 1);
            glVertex3f(x + s, y + s, -1);
            glEnd();
        }
    }
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    glColor4f(1, 1, 1, 1);
}

// Frees the billboard, statue, shader and rider drawing resources, and clears the shader flags and
// model hooks so nothing calls into deleted programs.
void scene_release() {
    billboards_release();
    statues_release();
    if (shaders_built()) shaders_delete();
    g_scene_flags.shaders_active = g_scene_flags.terrain_shaders = false;
    g_model_shader_hooks = {};
    rider_draw_release();
}

// ---------------------------------------------------------------------------
// Ghosts

float ghost_opacity(float distance, float fade_distance) {
    // Example: with fade 20, a distance of 10 or less gives 0, 15 gives 0.5, and 20 or more gives
    // 1. A NaN distance is fully hidden.
    if (!(fade_distance > 0)) return 1;  // no fading (and no division by zero)
    if (std::isnan(distance)) return 0;
    float half = fade_distance / 2;
    return (float)clamp((distance - half) / (fade_distance - half), 0, 1);
}

float rider_opacity(int slot) {
    if (slot < 0 || slot >= max_riders || !g_sim.bikes[slot]) return 0;
    // Only replayed riders in a game not on a server fade; all others are opaque.
    if (g_race.on_server || g_sim.control_kind[slot] != control_replayed) return 1;
    int local = -1;
    // The fade is measured from the first slot under local control.
    for (int k = 0; k < max_riders && local < 0; k++)
        if (g_sim.bikes[k] && g_sim.control_kind[k] == control_local) local = k;
    if (local < 0) return 1;
    dBodyID a = g_sim.bikes[slot]->bodies[bike_body_rider], b = g_sim.bikes[local]->bodies[bike_body_rider];
    // Missing rider bodies leave the ghost opaque.
    if (!a || !b) return 1;
    vecmath::vec d = vecmath::to_vec(dBodyGetPosition(a)) - vecmath::to_vec(dBodyGetPosition(b));
    return ghost_opacity((float)vecmath::length(d), g_scene_flags.ghost_fade_distance);
}

// ---------------------------------------------------------------------------
// Cameras

bool camera_look_at(const float eye[3], const float target[3], float orientation[9]) {
    using namespace vecmath;
    // Fails on a non-finite or near-zero direction and leaves orientation unwritten.
    vec d = to_vec(target) - to_vec(eye);
    if (!finite(d) || !(length(d) > 1e-6)) return false;
    vec f = unit(d);
    // right is f × world up; when looking nearly straight up or down, world z is used instead.
    vec right = cross(f, {0, 1, 0});
    if (!(length(right) > 1e-4)) right = cross(f, {0, 0, 1});
    right = unit(right);
    vec up = cross(right, f);
    // The columns are right, up and back, so the camera faces its -z as sphere_visible and
    // flare_place expect.
    const vec cols[3] = {right, up, f * -1.0};
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            orientation[r * 3 + k] = (float)(r == 0 ? cols[k].x : r == 1 ? cols[k].y : cols[k].z);
    return true;
}

bool camera_chase(int slot, float position[3], float orientation[9]) {
    using namespace vecmath;
    // Fails for a slot out of range, an empty slot, or a bike without a frame body.
    if (slot < 0 || slot >= max_riders || !g_sim.bikes[slot]) return false;
    const bike_state* b = g_sim.bikes[slot];
    dBodyID frame = b->bodies[bike_body_frame];
    if (!frame) return false;
    vec p = to_vec(dBodyGetPosition(frame));
    const dReal* r = dBodyGetRotation(frame);
    // The bike faces its body's -z; only the horizontal part steers the view.
    vec forward = {-r[2], 0, -r[10]};
    forward = length(forward) > 1e-3 ? unit(forward) : vec{0, 0, -1};
    // The eye sits 14 ft behind and 5.5 ft up; the target is 12 ft ahead and 1.5 ft up.
    vec eye = p - forward * 14.0 + vec{0, 5.5, 0};
    vec look = p + forward * 12.0 + vec{0, 1.5, 0};
    if (g_terrain.heights) {
        // Keeps the eye at least 1.5 ft above the terrain under it.
        double ground = terrain_height(&g_terrain, (float)eye.x, (float)eye.z) + 1.5;
        if (eye.y < ground) eye.y = ground;
    }
    const float e[3] = {(float)eye.x, (float)eye.y, (float)eye.z}, l[3] = {(float)look.x, (float)look.y, (float)look.z};
    memcpy(position, e, sizeof e);
    return camera_look_at(e, l, orientation);
}
