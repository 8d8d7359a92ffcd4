// Terrain rendering: the view-dependent mesh from a quadtree over the tile
// map, and the ground textures it is textured with, rendered once from the
// tile pictures, the decals and the baked shading and then reused.
//
// The quadtree: level i (0..n) has 2^i x 2^i nodes, node (j, k) covering
// grid cells [j c, (j+1) c] x [k c, (k+1) c] with c = 2^(n+1-i); level n
// nodes are single tiles. Each node has a split distance: the node is split
// when the camera is nearer its centre than that. Neighbouring drawn nodes
// differ by at most one level, and a drawn node puts a vertex on a side's
// midpoint when the node across it is split, so the mesh has no cracks.
//
// Ground textures (P x P RGB): 6 levels of 4 x 4 textures around the camera,
// level i covering 2^i x 2^i tiles each; a block texture per 64 x 64 tiles
// for the far field; and low-detail textures cut from the shading map (one
// texel per grid point) that the hardware methods multiply the shading in
// with. Each is rendered by the track's ground method (TexSubImage: on the
// CPU; CopyTexSubImage: drawn in the frame buffer and copied; framebuffer
// objects: drawn into the texture), and refreshed one at a time when the
// camera moves or the ground changes.
#pragma once

#include <cstdint>

struct terrain;

enum {
    ground_lod_levels = 6,
    ground_lod_window = 4,        // textures a side at each LOD level
    ground_block_tiles = 64,      // tiles a side of a block texture
    ground_lod_budget = 8000,     // split-distance work per main-loop pass
    ground_low_detail_stride = 384,
};

// The settings the renderer takes at each track load.
struct ground_settings {
    int method;          // ground_method_* of the terrain (as the loader fell back to)
    int texture_dim;     // P, a power of two 32..1024
    int finest_level;    // g: 10 - "ground_texture_detail", clamped 0..10
    float ground_detail; // "ground_detail", 0..100: tolerance 0.125 / detail
    bool mipmaps;
};
extern ground_settings g_ground_settings;

// The camera: position and a row-major 3 x 3 orientation whose columns are
// the right, up and backward axes, and the view's unit extents (half its
// width and height at distance 1; 0: the whole field is drawn, not only what
// is in view).
struct ground_camera {
    float position[3];
    float orientation[9];
    float tx = 0, ty = 0;
};

struct ground_texture {
    uint32_t handle;
    uint32_t normal, specular;  // companions under terrain normals, else 0
    int level;     // LOD level, or -1 for a block
    int x, z;      // in texture units of its level (tiles / 2^level; blocks: / 64)
    int tiles;     // tiles a side
    int stamp;     // 0 current, else the frame it was last needed while dirty
    bool fresh;    // never rendered since it took its place
};

struct ground_renderer {
    const terrain* owner;  // the terrain the textures and the tree belong to
    int n, size;           // exponent and samples a side
    int method, dim, finest, mipmaps;
    float tolerance;
    // The quadtree.
    int node_count;
    int level_start[14];
    float* split[2];       // squared split distances; split[active] is in use
    int active;
    uint8_t* split_bits;
    int built_counter;     // terrain change counter split[active] was built from
    int build_counter;     // the one the rebuild in progress started from; 0 none
    int build_level, build_node, build_row;
    float build_partial;   // largest error of the node in progress so far
    int64_t build_work;    // units spent by the rebuild in progress (for the tests)
    // Ground textures.
    ground_texture lod[ground_lod_levels][ground_lod_window * ground_lod_window];
    int window_x[ground_lod_levels], window_z[ground_lod_levels], window_side[ground_lod_levels];
    int lod_levels;        // levels in use (fewer on small fields)
    ground_texture* blocks;
    int block_side, block_tiles;
    bool normals;          // the textures have normal-map and specular companions
    uint32_t* tile_specular;  // per tile: its "_spec" companion, 0 when none
    // With the terrain programs built the normal companions are drawn by the
    // "terrain_normals" program: each tile's "_norm" map (a flat one when it
    // has none) turned into the ground's frame by the terrain's normal map,
    // a copy of which (N x N) the GL keeps in step. Without, they are
    // composed on the CPU from the terrain's normal map alone.
    uint32_t* tile_normal;  // per tile: its "_norm" companion, 0 when none
    uint32_t base_normals;  // the terrain's normal map, 0 when not drawn
    uint32_t flat_normal;   // a 1 x 1 map of the upward normal
    uint32_t* low_detail;  // low_side x low_side
    uint8_t* low_dirty;
    int low_side, low_next;
    uint32_t framebuffer;
    int frame;             // counts ground_textures_update calls
    bool first_update_done;
    bool tile_grid;        // draw wide decals as pieces (a driver's bug)
    int rendered;          // textures rendered so far (for tests and dwtool)
    int triangles;         // drawn by the last terrain_draw
    int nodes_drawn;
};
extern ground_renderer g_ground;

// Installs the terrain hooks so that terrain_load creates the renderer's
// state for the loaded field, terrain_free releases it and height, shading,
// tile and decal changes mark the ground textures dirty.
void ground_start();
// Removes the hooks and frees everything.
void ground_stop();

// Creation for a loaded terrain (the hook calls this): placeholder textures,
// low-detail textures, the whole quadtree built at once. Reports the method
// used ("Terrain texture rendering with ...").
void ground_load(const terrain* t);
void ground_free();
// Marks the ground textures over a rectangle of grid cells dirty.
void ground_mark_dirty(int i0, int j0, int i1, int j1);

// Once per main-loop pass: continues the split-distance rebuild within its
// budget, then refreshes one low-detail texture.
void ground_refresh(const terrain* t);
// Continues the rebuild by a work budget; true when it finished (or none was
// needed).
bool ground_rebuild_step(const terrain* t, int64_t budget);
// Before the terrain is drawn: blocks never rendered, the LOD windows moved
// to the camera, then one new or the longest-dirty texture rendered.
void ground_textures_update(const terrain* t, const ground_camera* camera);
// Textures still waiting for their first rendering.
int ground_textures_pending();
// Marks the nodes to split for a camera and draws the mesh (a GL context is
// current, the projection and view set by the caller): the nodes in view,
// a draw per ground texture. Exponential fog, when GL's is on, is worked out
// at the vertices.
void terrain_draw(const terrain* t, const ground_camera* camera);
// Frees the mesh drawing's lists (ground_free does it).
void ground_mesh_release();
// Split marking alone (the tests read g_ground.split_bits).
void ground_mark_splits(const terrain* t, const ground_camera* camera);

// Index of node (j, k) of level i.
inline int ground_node(const ground_renderer* g, int level, int j, int k) {
    return g->level_start[level] + j + (k << level);
}

// The RGB content of a ground texture computed on the CPU (what the
// TexSubImage method uploads): tiles tiles a side from tile (x0, z0), into
// dim x dim pixels.
void ground_compose(const terrain* t, int x0, int z0, int tiles, int dim, uint8_t* rgb);
