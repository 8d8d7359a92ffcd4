// Scenery: what stands on a track's ground and how it is lit.
//
// - Billboards: upright textured quads (trees, fences, crowds). The first
//   scenery_particle_pool of the list are the roost particles' billboards,
//   created by the track load before any other.
// - Statues: placed models, solid when they name a collision shape. Solid
//   statues are entered into an 8 x 8 grid of regions over the field so a
//   bike only meets the ones near it. The starting-gate bars are statues too.
// - Flaggers: billboards whose pictures follow the race.
// - Lighting: sun, ambient, sky box, fog and lens flares.
// - Cameras: trackside camera positions and the camera of each gate.
//
// The text files "billboards", "statues", "flaggers", "lighting" and
// "cameras" are read here; "billboards" and "statues" are written back by
// the editor. Every record notation is the track files' own: a point is
// "[ x y z ]", a name is one word, "null" for none.
//
// Pictures, models and collision shapes come from layers above through
// g_scenery_hooks (and the tile texture hook); without them (tools, tests, a
// server) handles stay 0, and a statue keeps its names whatever loaded.
#pragma once

#include <cstdint>

#include "track/loading.h"

struct data_stream;
struct terrain;
struct model;
struct shape_instance;

enum {
    scenery_particle_pool = 2000,   // billboards of the roost particles, first in the list
    scenery_region_side = 8,        // regions per side of the field
    scenery_gate_cameras = 256,     // entries of the gate camera table
    scenery_flare_elements = 8,     // elements of a flare at most
    scenery_sky_faces = 5,          // north, east, south, west, up
    scenery_name_max = 1024,        // a name read from a file, terminator included
};

constexpr float statue_facing_angle = 3.25f;   // an angle this large turns the statue to the camera
constexpr float statue_near_reach = 6;         // ft around a point that statues_near looks
constexpr float camera_default_fov = 90;       // a camera's fov unless "fov" said otherwise
constexpr float camera_min_fov = 10, camera_max_fov = 170;  // degrees: what "fov" is clamped to

struct billboard {
    float x, y, z;         // base; y = ground height + y offset
    float height;
    float y_offset;
    float aspect;          // width / height
    int32_t depth_key;     // per-frame sort key of the scene
    uint32_t texture;      // 0: not drawn
    uint8_t colour[4];     // r, g, b, a; a = 0 hides it
    char* texture_name;    // as written back (without the colour prefix); null: none (owned)
};

struct statue {
    struct model* mesh;       // null: not drawn
    shape_instance* shape;   // null: not solid
    float shape_radius;      // bounding radius of the shape, ft
    uint32_t texture, normal_map, specular_map;
    float x, y, z;           // y = ground height + y offset
    float y_offset, angle;
    float orientation[9];    // row-major; columns are the model's x, y and z axes in the world
    float facing_distance;   // 2^angle for a camera-facing statue, else 0
    double position[3];      // x, y, z for the collisions
    double rotation[12];     // the orientation in the 4-wide rows the collisions take
    char* model_name;        // owned; null for none (kept also when the file failed to load)
    char* texture_name;
    char* shape_name;
};

struct start_flagger {
    bool present;
    int billboard;
    float a[3], b[3];        // x, y offset, z of where it stands and where it walks to
    float duration;          // s of the walk
    uint32_t textures[5];
    uint32_t shown;
};

struct finish_flagger {
    bool present;
    int billboard;
    uint32_t textures[4];    // normal, halfway lap, last lap, finished
    uint32_t shown;
};

struct gate_flagger {
    int billboard;
    uint32_t normal, alternate;
    int gates[4];            // checkpoint indices, -1 for none
};

struct flare_element {
    float a, b;              // offsets along the flare line
    float colour[3];
    float size;
    uint32_t texture;
};

struct flare {
    float source[3];
    bool direction;          // a direction flare ("flare_vector"), else a point flare
    flare_element elements[scenery_flare_elements];
    int count;
};

struct lighting {
    float sun[3];            // towards the sun, unit
    float sun_colour[3];
    float ambient[3];
    float global_ambient[3];
    float near_plane, far_plane;
    bool dynamic;
    float fog_colour[3];
    float fog_density;       // 0: no fog
    uint32_t sky[scenery_sky_faces];
    uint32_t environment;
    flare* flares;
    int flare_count, flare_capacity;
};

struct track_camera {
    float position[3];
    float yaw, pitch, yaw_rate, pitch_rate;
    float fov;               // degrees
    float autofovsize;
};

struct scenery {
    billboard* billboards;
    int billboard_count, billboard_capacity;
    int* sort_scratch;            // two entries per billboard for the scene's sort
    int first_file_billboard;     // the first read from "billboards" (only those are written)
    statue* statues;
    int statue_count, statue_capacity;
    int first_file_statue;
    int* regions[scenery_region_side * scenery_region_side];  // statue indices, increasing; row = z
    int region_counts[scenery_region_side * scenery_region_side];
    int region_capacities[scenery_region_side * scenery_region_side];
    start_flagger start;
    finish_flagger finish;
    gate_flagger* gate_flaggers;
    int gate_flagger_count, gate_flagger_capacity;
    lighting light;
    track_camera* cameras;
    int camera_count, camera_capacity;
    int gate_cameras[scenery_gate_cameras];  // camera index of each gate, -1 for none
};

extern scenery g_scenery;  // the current track's

// What the layers above lend: models and collision shapes. Textures load
// through g_tile_texture_hooks.texture_get.
struct scenery_hooks {
    model* (*model_get)(const char* name);
    // A new instance of a named shape and its bounding radius; null when the
    // shape cannot be had.
    shape_instance* (*shape_create)(const char* name, float* bounding_radius);
    void (*shape_destroy)(shape_instance* shape);
    bool shaders;  // shader programs are on: statues look for normal and specular maps
};
extern scenery_hooks g_scenery_hooks;

// ---------------------------------------------------------------------------
// Lists

// Empties every list and frees what they hold; the lighting returns to its
// defaults and the gate camera table to -1.
void scenery_free();

// A billboard at x, ground + y offset, z; `texture_name` may carry a colour
// prefix "#rrggbb#" and may be null. Returns its index (the last existing
// one when the list cannot grow).
int billboard_create(const terrain* t, float x, float y_offset, float z, float height, float aspect,
                     const char* texture_name);
// The colour prefix of a name: true with the colour and the rest of the name
// when it has one ("#00ff00#tree.png"), else false.
bool billboard_colour_prefix(const char* name, uint8_t rgb[3], const char** rest);

// A statue (see the header of the file for the names; each may be null).
// Returns its index (the last existing one when the list cannot grow).
int statue_create(const terrain* t, float x, float y_offset, float z, float angle, const char* model_name,
                  const char* texture_name, const char* shape_name);
// Its y and orientation again (after the ground changed).
void statue_refresh(const terrain* t, int index);
// Remove a statue or billboard from the file's records (index at or after
// first_file_statue / first_file_billboard; the ones before are never
// removed); later ones move down by one. False when the index is not one
// of them. Statue regions are left to the caller to rebuild.
bool statue_remove(int index);
bool billboard_remove(int index);
// Poses a statue standing at its place: turned to `heading` about the
// vertical, then tilted by `tilt` about its own x axis (the gate bars).
void statue_set_pose(int index, float heading, float tilt);
// The orientation from an angle on the ground (columns: x, y, z axes).
void statue_orientation(const terrain* t, float x, float z, float angle, float out[9]);

// Region of a coordinate along one axis for a field `world_size` wide.
int scenery_region_of(float v, float world_size);
// Empties the regions and enters every solid statue from `first` on.
void scenery_build_regions(float world_size, int first);
// The solid statues whose regions the square of statue_near_reach around
// x, z touches, each once, increasing. Returns how many were written (at
// most `capacity`).
int statues_near(float x, float z, float world_size, int* out, int capacity);

// ---------------------------------------------------------------------------
// Files

// Records until one does not parse; ticks the loading display per record.
// Return the number of records read.
int scenery_read_billboards(data_stream* s, const terrain* t);
int scenery_read_statues(data_stream* s, const terrain* t);
// The flaggers; gate numbers are clamped to -1..checkpoints - 1.
void scenery_read_flaggers(data_stream* s, const terrain* t, int checkpoints);
// Resets the lighting to its defaults, reads the file (null: no file, the
// defaults stay and nothing else is set up) and finishes it: planes clamped,
// sun normalised, missing sky faces given their defaults.
void scenery_read_lighting(data_stream* s);
void lighting_defaults(lighting* l);
// The cameras; `t` gives the ground under each.
void scenery_read_cameras(data_stream* s, const terrain* t);

// Writers (the editor): from the first file record on. False, with the
// message "Can't open 'billboards'" / "Can't open 'statues'", when the file
// cannot be written.
bool scenery_write_billboards(const char* path);
bool scenery_write_statues(const char* path);
bool scenery_write_billboards_stream(data_stream* s);
bool scenery_write_statues_stream(data_stream* s);

// ---------------------------------------------------------------------------
// Flaggers, once per frame

struct flagger_race {
    int tick, ready_tick, gate_drop_tick, time_limit;
    int leader_progress;        // -1: no leader
    int first_lap, normal_lap;  // F and N of the lap lists
    int finish_lap, halfway_lap, extra_laps;
    const bool* flagged;        // per checkpoint: a fallen rider lies there (may be null)
    int checkpoints;
};
// Animation of a changed picture (restarting the new one at a tick); may be left empty.
struct flagger_texture_hooks {
    void (*pause)(uint32_t texture);
    void (*restart)(uint32_t texture, int tick);
};
extern flagger_texture_hooks g_flagger_texture_hooks;
void flaggers_update(const terrain* t, const flagger_race* race);
