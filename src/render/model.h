// Models: the triangle models of bikes, riders, start gates and statues,
// read from ".jm" files, cleaned of broken triangles, given tangents for
// normal mapping and texel-density figures, cached by name with their
// lower-detail versions ("_lod" files), skinned by up to four bones per
// vertex and drawn lit, self-lit or environment-mapped.
//
// Reading, the geometry work, the cache and the POV-Ray writer need no GL
// context (model.cpp); drawing does (model_gl.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

struct data_stream;

enum {
    model_max_vertices = 1 << 22,   // per mesh
    model_max_triangles = 1 << 22,  // per mesh
    model_max_bones = 1024,
    model_bone_slots = 4,           // bone influences kept per vertex
};

struct model_mesh {
    float shininess;  // >= 0 lit (specular exponent), -1 environment-mapped, -2 self-lit
    float colour[4];  // r, g, b and 1 for a lit mesh, else the file's a
    int vertex_count, triangle_count;
    float* positions;  // 3 per vertex
    float* normals;    // 3 per vertex
    float* texcoords;  // 2 per vertex, v flipped (1 - v of the file)
    float* tangents;   // 3 per vertex, unit length
    // Only when the model has bones:
    float* rest_positions;  // the pose of the file, kept for skinning
    float* rest_normals;
    float* rest_tangents;
    float* weights;      // 4 per vertex, summing to 1
    int* bones;          // 4 per vertex, each 0..B-1
    float* bone_values;  // the same indices as floats (a texture-coordinate array)
    int* triangles;  // 3 vertex indices each
    uint32_t display_list;  // 0 until drawing makes one
    bool skinned;           // positions hold a skinned pose, not the rest pose
    model_mesh* next;
};

struct model {
    char* name;
    int generation;
    int version;     // 0 for the older form without "JM", else 1 or 2
    int bone_count;  // B
    model_mesh* meshes;
    model* lod_next;     // next lower-detail version
    float lod_distance;  // distance at which this version takes over (LOD models)
    float texel_density[2];  // largest texture units per unit of length along u and v
    bool environment_mapped;  // some mesh is
    int removed_triangles;    // broken triangles dropped by the reader
};

enum { mesh_lit = 0, mesh_environment = 1, mesh_self_lit = 2 };
// The kind a shininess gives: >= 0 lit, -2 (and below) self-lit, else
// environment-mapped.
int model_mesh_kind(const model_mesh* mesh);

// One bone of a pose: a vertex v moves to R (v - centre) + translation.
struct model_bone {
    float centre[3];       // rest centre, model coordinates
    float translation[3];  // where the centre is now
    float rotation[9];     // columns: the images of the model's x, y and z axes
};

// ---------------------------------------------------------------------------
// Reading and geometry (no GL)

// Reads a ".jm" model from a stream (name for the messages). Null when it is
// not a model (logged); broken triangles are removed and counted, tangents
// and texel density computed.
model* model_read(data_stream* s, const char* name);
// Opens a data name or path and reads it; null when it cannot be opened (not
// logged) or read.
model* model_load(const char* name);
// Frees a model, its meshes, its LOD models and their display lists.
void model_free(model* m);

// Whether a triangle is broken: an index outside 0..V-1, or (P1 - P0) x
// (P2 - P0) with a squared length below 2^-80.
bool model_triangle_broken(const model_mesh* mesh, const int* triangle);
// Per-vertex tangents: each triangle's direction of increasing u (negated
// for a mirrored mapping), summed, made orthogonal to the normal and unit.
void model_compute_tangents(model_mesh* mesh);
// Largest |du| and |dv| per unit of length over the edges of at least 1/16
// of the model's meshes (not its LOD models).
void model_mesh_texel_density(const model* m, float density[2]);
// The box around every vertex of every mesh; false for a model without vertices.
bool model_bounds(const model* m, float lo[3], float hi[3]);
int model_mesh_count(const model* m);

// Skins a mesh of a model with bone_count == B bones: positions, normals and
// tangents become the weighted sums of the bones applied to the rest values.
void model_skin(model_mesh* mesh, const model_bone* bones);
// Puts the rest pose back after skinning.
void model_unskin(model_mesh* mesh);

// Writes the model as a POV-Ray "mesh2" per mesh ("union" around several).
bool model_write_pov(const model* m, data_stream* s);

// ---------------------------------------------------------------------------
// Level of detail

struct model_lod_settings {
    float scale;   // m: (100 - model_detail) * 0.02, cubed above 1
    float offset;  // o: 50 (1 - clamp((model_detail - 10) * 0.05, 0, 1))
    // At model_detail 10 and below, statues farther than 20 model_detail^2
    // ft are not drawn at all; above it none are cut (cut_active false).
    bool statue_cut_active;
    float statue_cut;
    // The view's size: distances are taken as they look in a view of
    // model_lod_reference_pixels (model_lod_view sets it for each frame).
    float view = 1;
};
extern model_lod_settings g_model_lod;
// The chain's distances are for a view this many pixels per unit
// at distance 1 (720 lines seen through 90 degrees at 16:9, or 1080 lines
// through the game's 110): a model looks as big at twice the distance in a
// view twice as many pixels across, and takes the same version there.
constexpr float model_lod_reference_pixels = 480;
// Computes the scale and offset from the "model_detail" setting (start-up).
void model_lod_configure(double model_detail);
// The view drawn into for the frame: its pixels per unit at distance 1
// (0 or less: the reference).
void model_lod_view(float pixels_per_unit);
// A distance from the camera as the level of detail takes it: as far as it
// looks in the reference view.
float model_lod_distance(float distance);
// The version drawn at a distance from the camera: the next of the chain is
// taken while its distance minus the offset is not above scale * the
// distance as it looks (model_lod_distance).
const model* model_lod_choose(const model* m, float distance);
// Finds the "_lod<k>" versions of a data name in the file list and inserts
// them at distance 2^k; returns how many were added.
int model_lod_find(model* m);
// Inserts a lower-detail model at a distance, keeping the chain sorted.
void model_lod_insert(model* m, model* lower, float distance);

// ---------------------------------------------------------------------------
// The cache

// The model of a data name, loaded on first request (with its LOD chain) and
// moved to the current generation (texture_generation) on every request;
// null when it cannot be loaded. A name differing only in letter case from a
// cached one gives that one with a warning.
model* model_get(const char* name);
// Deletes the models of an older generation; with all, every model.
void model_collect(bool all);

// A bike part in a skin: "<part up to its first dash><first dash segment of
// the skin>.jm". False when it does not fit.
bool model_part_variant_name(const char* part, const char* skin, char* out, size_t size);
// Loads a part for a skin: the variant, else the part's file in the skin's
// folder, with a warning when neither loads; without a skin the part itself.
model* model_get_part(const char* part, const char* skin);

// ---------------------------------------------------------------------------
// Drawing (GL)

// What the shader programs offer the model drawing; the scene fills it in
// once its programs are built.
struct model_shader_hooks {
    bool active;  // shader programs are in use
    // Loads the bone uniforms of the current program (count 0 for rigid models).
    void (*set_bones)(int count, const model_bone* bones);
};
extern model_shader_hooks g_model_shader_hooks;

// Render statistics: vertices and triangles drawn since the scene cleared them.
struct model_counters {
    int64_t vertices, triangles;
};
extern model_counters g_model_counters;

// Draws the lit and self-lit meshes of the version chosen for the distance
// between position and camera, up to the first environment-mapped mesh,
// skinned when bones are given and their count is the model's.
void model_draw(model* m, const float position[3], const float camera[3], const model_bone* bones, int bone_count);
// Draws the environment-mapped meshes (the reflection pass).
void model_draw_reflective(model* m, const float position[3], const float camera[3], const float orientation[9]);
// Deletes a mesh's display list (needs the context); safe without one.
void model_mesh_release_gl(model_mesh* mesh);
// Frees the drawing's scratch memory (model_collect(true) does it).
void model_draw_release();

// For tests: forget every cached model (freeing them).
void model_reset_for_tests();
