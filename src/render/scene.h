// The scene: one frame of the 3-D world for one camera, drawn in a fixed
// order (terrain, riders, statues, the sky box behind them, billboards,
// translucent riders, lens flares), with what that drawing needs around it: the context's
// capabilities read once at start-up, the perspective projection, the light
// and fog of the track's lighting and the render counters. Each frame puts
// the sound's listener (sound/mixer.h) at the camera; the view sets its
// velocity.
//
// A camera is a position (ft) and a row-major 3 x 3 orientation whose
// columns are the camera's right, up and backward axes in world coordinates:
// the camera looks along minus the third column.
#pragma once

#include <cstdint>

#include "render/render_list.h"

// ---------------------------------------------------------------------------
// Capabilities and feature flags

struct scene_capabilities {
    char vendor[128], renderer[128], version[128];  // "NULL" when the context gives none
    const char* extensions;  // the context's list, "" when it gives none
    int major, minor;
    bool mipmap_generation, framebuffer_objects, multitexture, fragment_programs, vertex_programs;
    int texture_units;
};
extern scene_capabilities g_scene_caps;

struct scene_flags {
    bool shader_capable;   // fragment programs and at least 4 texture units
    bool shaders_active;   // asked for, capable and all the programs built
    bool terrain_shaders;  // shaders active and a shader ground method chosen
    bool flat;             // "--fugly": no sky box, flat shading
    bool lens_flares;      // the "lens_flare" setting
    int billboard_lookahead;  // "billboard_optimize_lookahead"
    float ghost_fade_distance;  // "ghost_fade_distance", ft
};
extern scene_flags g_scene_flags;

// Reads the capabilities of the current context (start-up).
void scene_probe();
// Builds the shader programs when wanted and the context is capable, and
// sets the shader flags; a failed build leaves the fixed function (the
// reason is in the log). terrain_method_shaders: the ground textures are
// configured to render with shaders. Returns whether shaders are active.
bool scene_shaders_start(bool wanted, bool terrain_method_shaders);

// ---------------------------------------------------------------------------
// Lighting (the track loader fills it from the track's lighting file)

enum { scene_flare_max_elements = 8, sky_face_count = 5 };
enum { sky_north, sky_east, sky_south, sky_west, sky_up };

struct scene_flare_element {
    float a, b;        // offsets across and along the line through the screen centre
    float colour[3];
    float size;
    uint32_t texture;  // 0: skipped
};

struct scene_flare {
    float source[3];
    bool vector;  // a direction at infinity, else a world position
    int element_count;
    scene_flare_element elements[scene_flare_max_elements];
    float sx, sy;      // per frame: screen position in unit-extent coordinates
    float intensity;   // per frame: 0..1
};

struct scene_lighting {
    float sun[3];  // towards the sun, unit length
    float sun_colour[3], ambient[3], global_ambient[3];
    float near_plane, far_plane;
    bool dynamic;
    float fog_colour[3], fog_density;  // density 0: no fog
    uint32_t sky[sky_face_count];      // 0: drawn untextured
    uint32_t environment;
    render_list<scene_flare> flares;
};
extern scene_lighting g_lighting;

// The defaults: sun (1, 1, 1) normalised, white sun, ambient 0.5, global
// ambient 0.2, planes 0.25 and 5000, no fog, no sky textures, no flares.
void lighting_reset(scene_lighting* l);
// The generated sky ("@sky-n.ppm" ... "@sky-u.ppm", "@sky-env.ppm") for the
// faces a lighting file did not name.
void lighting_default_sky(scene_lighting* l);
// Mends a near and far plane pair: near 1/1024..0.875 (0.25 when not a
// number), far at least max(2 near, near + 1) and at most 1048576.
void lighting_mend_planes(float* near_plane, float* far_plane);

// The corners of each sky face in drawing order; texture coordinates
// (inset by 1/128) run down the first edge and across the last.
extern const float sky_face_corners[sky_face_count][4][3];

// ---------------------------------------------------------------------------
// Projection

struct scene_projection {
    int width, height;  // pixels
    float tx, ty;       // half the width and height of the view at distance 1
    float fov;          // the clamped field of view it was set with
};
extern scene_projection g_projection;

// The field of view clamped to 10..170 degrees (90 when not a number).
float fov_clamp(float degrees);
// Viewport and frustum for a window; fov is the horizontal angle of a 4:3
// view, wider windows keep the vertical angle of 4:3. The model-view matrix
// is reset.
void projection_set(int width, int height, float fov);
// The unit extents alone (no GL), as projection_set computes them.
void projection_extents(int width, int height, float fov, float* tx, float* ty);
// A depth-buffer value 0..1 as the fraction of the near..far range.
float linear_depth(float z);

// ---------------------------------------------------------------------------
// Counters

enum {
    counter_model_polygons,
    counter_ground_polygons,
    counter_billboards,
    counter_decals,
    counter_texture_changes,
    counter_shader_changes,
    counter_count
};
struct render_counters {
    int64_t value[counter_count];
    int64_t max[counter_count];
};
extern render_counters g_render_counters;
// The lines of the render statistics display ("Model polygons - %d max=%d").
void render_counters_line(int counter, char* out, int size);


// ---------------------------------------------------------------------------
// The frame

// The passes of a frame, in drawing order (the translucent riders count with
// the riders).
enum scene_pass {
    scene_pass_ground_textures,  // ground textures brought up to date
    scene_pass_terrain,          // with the frame's clearing
    scene_pass_riders,
    scene_pass_statues,
    scene_pass_sky,              // behind what the passes before it drew
    scene_pass_billboards,
    scene_pass_flares,
    scene_pass_count  // the frame's end
};
// Measuring a frame pass by pass: when set, scene_draw calls it as each pass
// begins and with scene_pass_count as the frame ends. Null in the game.
extern void (*g_scene_pass_hook)(int pass);

// Draws one frame for a camera into the current viewport (set by
// projection_set from the window size given here); watched is the slot
// seen from its own bike, or -1.
void scene_draw(const float position[3], const float orientation[9], float fov, int width, int height, int watched);

// The lens-flare pass alone (the frame's last): each flare's screen place
// and intensity from the camera, the pixel under it (near-white and not
// nearer than the source, read back from the frame drawn so far), then its
// elements blended additively. The projection must be set.
void scene_flares(const float position[3], const float orientation[9]);

// A replayed rider's opacity at a distance D from the local player's rider:
// clamp((D - g/2) / (g - g/2), 0, 1) for the fade distance g; 1 when g is
// not above 0 (no fading), 0 for a distance that is not a number.
float ghost_opacity(float distance, float fade_distance);
// The opacity a slot's rider is drawn with this frame: 1, or offline for a
// replayed rider while a local player rides, its ghost fade.
float rider_opacity(int slot);

// Frees the scene's GL objects (shut-down; needs the context).
void scene_release();

// Whether a sphere (world centre and radius, ft) can be in view: in front of
// the near plane and not wholly beyond a side of the frustum set by
// projection_set.
bool scene_sphere_visible(const float centre[3], float radius, const float camera[3], const float orientation[9]);

// ---------------------------------------------------------------------------
// The track's scenery

// Takes the loaded track's lighting (sun, ambient, fog, planes, sky faces,
// environment texture, flares) and from then on refreshes the billboard
// list from the track's billboards (flaggers and roost particles included)
// at every frame, updating the flaggers first when the track has lap timing.
void scene_track_loaded();
// Back to the default lighting, with no billboards or flares.
void scene_track_unloaded();

// ---------------------------------------------------------------------------
// Statues (statues.cpp)

struct statue;

// Draws the statues that have a model and a texture and are inside the
// distance cut and the view: lit, with their normal and specular maps while
// shader programs are active, then the environment-mapped meshes added on
// top. Camera-facing statues are turned first. Returns how many were drawn.
int statues_draw(statue* list, int n, const float camera[3], const float orientation[9]);
// Turns a camera-facing statue (facing distance not 0) towards the camera
// when it is far enough by the level-of-detail scale and offset: (F - o)^2
// < D^2 m^2. A statue that comes nearer keeps its last orientation. Returns
// whether it was turned.
bool statue_turn_to_camera(statue* s, const float camera[3]);
// The orientation of a thing at `position` turned about the vertical so
// that its local z points at the camera's horizontal place; straight above
// or below it, local z is the world's.
void statue_facing(const float position[3], const float camera[3], float out[9]);
// Whether the statue distance cut (model_detail 10 or less) hides it.
bool statue_beyond_cut(const statue* s, const float camera[3]);
// Frees the statue pass's memory.
void statues_release();

// ---------------------------------------------------------------------------
// Cameras until the camera views come

// An orientation looking from eye at target, up as near +y as it can be
// (looking straight up or down takes -z as the up side). False when the two
// points are the same or not finite.
bool camera_look_at(const float eye[3], const float target[3], float orientation[9]);
// The chase view of a rider: behind and above the bike, looking past it
// along its heading. False for an empty slot.
bool camera_chase(int slot, float position[3], float orientation[9]);
