// Ground textures: creation at track load, the three ways of rendering one
// (on the CPU and uploaded, drawn and copied from the frame buffer, drawn
// into a framebuffer object), the low-detail shading textures, the LOD
// windows that follow the camera and the refresh of dirty textures.
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cmath>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/mem.h"
#include "platform/window.h"
#include "render/gl_ext.h"
#include "render/ground.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render/texture_file.h"
#include "track/terrain.h"

// The one renderer state every function here works on; ground_free resets it to all zeros, so each
// handle and pointer in it is either zero or owned by it.
ground_renderer g_ground;
ground_settings g_ground_settings = {ground_method_fbo, 128, 1, 50, true};

namespace {

// Framebuffer-object entry points, looked up when a track asks for them.
struct fbo_functions {
    PFNGLGENFRAMEBUFFERSEXTPROC gen;
    PFNGLDELETEFRAMEBUFFERSEXTPROC remove;
    PFNGLBINDFRAMEBUFFEREXTPROC bind;
    PFNGLFRAMEBUFFERTEXTURE2DEXTPROC attach;
    PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC status;
    // fbo_lookup's result does not depend on this one; render_gl checks it before generating mip
    // levels after a rendering.
    PFNGLGENERATEMIPMAPEXTPROC mipmap;
};
// fbo_lookup fills this, and ground_free never clears it, so ground_free still checks remove
// before calling it.
fbo_functions g_fbo;

// Tries the core name first and falls back to the suffixed extension name; gives null when neither
// resolves.
void* gl_lookup(const char* name, const char* ext_name) {
    void* p = SDL_GL_GetProcAddress(name);
    return p ? p : SDL_GL_GetProcAddress(ext_name);
}

bool fbo_lookup() {
    const char* ext = (const char*)glGetString(GL_EXTENSIONS);
    const char* version = (const char*)glGetString(GL_VERSION);
    // A version string whose first character is '3' or higher, followed by a dot, counts as core
    // support; otherwise one of the two extensions must be listed.
    bool core = version && version[0] >= '3' && version[1] == '.';
    if (!core && !(ext && (strstr(ext, "GL_EXT_framebuffer_object") || strstr(ext, "GL_ARB_framebuffer_object"))))
        return false;
    g_fbo.gen = (PFNGLGENFRAMEBUFFERSEXTPROC)gl_lookup("glGenFramebuffers", "glGenFramebuffersEXT");
    g_fbo.remove = (PFNGLDELETEFRAMEBUFFERSEXTPROC)gl_lookup("glDeleteFramebuffers", "glDeleteFramebuffersEXT");
    g_fbo.bind = (PFNGLBINDFRAMEBUFFEREXTPROC)gl_lookup("glBindFramebuffer", "glBindFramebufferEXT");
    g_fbo.attach = (PFNGLFRAMEBUFFERTEXTURE2DEXTPROC)gl_lookup("glFramebufferTexture2D", "glFramebufferTexture2DEXT");
    g_fbo.status =
        (PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC)gl_lookup("glCheckFramebufferStatus", "glCheckFramebufferStatusEXT");
    g_fbo.mipmap = (PFNGLGENERATEMIPMAPEXTPROC)gl_lookup("glGenerateMipmap", "glGenerateMipmapEXT");
    // Success needs the five entry points the FBO method calls without checking; on false,
    // ground_load falls back to the TexSubImage method.
    return g_fbo.gen && g_fbo.remove && g_fbo.bind && g_fbo.attach && g_fbo.status;
}

// The calls that free or probe GL objects are guarded by this, so a release after the context is
// gone only forgets the handles.
bool gl_current() { return SDL_GL_GetCurrentContext() != nullptr; }

// ---------------------------------------------------------------------------
// Texture objects

uint32_t make_ground_texture(int dim, bool mipmaps) {
    // The texture is clamped at its edges, so filtering near a border never samples the opposite
    // border of the same texture.
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The nearest mip level, filtered: blending two levels as well costs a
    // software rasteriser a good part of the ground's fill, and the ground
    // textures' levels differ too little for the seam between them to show.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    // With automatic generation, the mip levels follow later changes to level 0 made by
    // glTexSubImage2D or glCopyTexSubImage2D; the FBO method generates them itself in render_gl.
    if (mipmaps) glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    // The placeholder until the first rendering: a mid brown.
    uint8_t* p = (uint8_t*)mem_alloc_or_die((size_t)dim * dim * 3);
    for (int k = 0; k < dim * dim; k++) {
        p[k * 3] = 110;
        p[k * 3 + 1] = 95;
        p[k * 3 + 2] = 70;
    }
    // Byte alignment is set before each upload, since other code may change this unpacking state.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, dim, dim, 0, GL_RGB, GL_UNSIGNED_BYTE, p);
    mem_free(p);
    return id;
}

// The handle is zeroed even when nothing was deleted, so a second release does nothing.
void delete_texture(uint32_t* handle) {
    if (*handle && gl_current()) {
        GLuint id = *handle;
        glDeleteTextures(1, &id);
    }
    *handle = 0;
}

// ---------------------------------------------------------------------------
// Low-detail textures: piece (p, q) covers cells from 384 p - 64 and 384 q - 64

int low_origin(int p) { return ground_low_detail_stride * p - 64; }

// The width in texels of the pieces in column p: the smallest power of two reaching from the
// piece's origin past the field's last cell with margin, capped at 512. For n = 8 (512 cells),
// piece 0 needs 640 and gets 512, and piece 1 needs 256 and gets exactly 256.
int low_width(const ground_renderer* g, int p) {
    int need = (1 << (g->n + 1)) - ground_low_detail_stride * p + 128;
    int k = 1;
    while (k < need && k < 512) k <<= 1;
    return k;
}

void low_fill(const terrain* t, int p, int q, uint8_t* rgb, int k) {
    // Texels outside the field, such as the 64 before piece 0's origin, repeat the nearest edge
    // value through the clamps below.
    int last = t->size - 1;
    for (int v = 0; v < k; v++)
        for (int u = 0; u < k; u++) {
            int i = clamp_int(low_origin(p) + u, 0, last), j = clamp_int(low_origin(q) + v, 0, last);
            // Copies one RGB texel from the terrain's shading, which is stored row by row with
            // t->size points per row.
            memcpy(rgb + ((size_t)v * k + u) * 3, t->shading + ((size_t)i + (size_t)j * t->size) * 3, 3);
        }
}

void low_upload(const terrain* t, int index, bool create) {
    ground_renderer* g = &g_ground;
    // Indices run p first, index = p + q * low_side, the same order draw_shading_gl and
    // ground_mark_dirty use.
    int p = index % g->low_side, q = index / g->low_side;
    int kx = low_width(g, p), kz = low_width(g, q);
    // The texture is square with the larger of the two widths, so a piece at the far edge of one
    // axis still gets the full width the other axis needs.
    int k = kx > kz ? kx : kz;
    uint8_t* rgb = (uint8_t*)mem_alloc_or_die((size_t)k * k * 3);
    low_fill(t, p, q, rgb, k);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Creation allocates the k x k level 0. Later calls overwrite it in place, and k comes out the
    // same each time because low_width depends only on n and the piece.
    if (create) {
        GLuint id = 0;
        glGenTextures(1, &id);
        g->low_detail[index] = id;
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, k, k, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    } else {
        glBindTexture(GL_TEXTURE_2D, g->low_detail[index]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, k, k, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    }
    mem_free(rgb);
    // The flag is cleared here, so an upload from ground_refresh or from draw_shading_gl's
    // on-demand path both settle a dirty piece.
    g->low_dirty[index] = 0;
}

// The piece holding cells [c, c + span) on one axis.
int low_piece(const ground_renderer* g, int c) { return clamp_int((c + 64) / ground_low_detail_stride, 0, g->low_side - 1); }

// ---------------------------------------------------------------------------
// What a texture shows, drawn with GL into x, y in -0.5..0.5 at z = -1:
// x along the world's x, y along its z.

// The cells of one tile kind among the m x m cells from (x0, z0), each a
// quad with the whole tile texture on it.
void tile_quads(const tile_set& set, int x0, int z0, int m, int kind) {
    // Each cell is 1/m of the unit view; for m = 4, cell (a, b) = (1, 2) spans x from -0.25 to 0
    // and y from 0 to 0.25.
    float step = 1.0f / (float)m;
    glBegin(GL_QUADS);
    for (int b = 0; b < m; b++)
        for (int a = 0; a < m; a++) {
            // Only cells of this kind are emitted, so drawing every kind in turn covers each cell
            // once, with one texture bind per kind.
            if (set.map[(x0 + a) + (size_t)(z0 + b) * set.map_side] != kind) continue;
            float x = -0.5f + a * step, y = -0.5f + b * step;
            glTexCoord2f(0, 0), glVertex3f(x, y, -1);
            glTexCoord2f(1, 0), glVertex3f(x + step, y, -1);
            glTexCoord2f(1, 1), glVertex3f(x + step, y + step, -1);
            glTexCoord2f(0, 1), glVertex3f(x, y + step, -1);
        }
    glEnd();
}

void draw_tiles_gl(const terrain* t, int x0, int z0, int m) {
    const tile_set& set = t->tiles;
    glEnable(GL_TEXTURE_2D);
    for (int kind = 0; kind < set.tile_count; kind++) {
        // The scan skips kinds that are absent from the area, which saves a bind and an empty
        // glBegin/glEnd pair.
        bool any = false;
        for (int b = 0; b < m && !any; b++)
            for (int a = 0; a < m; a++)
                if (set.map[(x0 + a) + (size_t)(z0 + b) * set.map_side] == kind) {
                    any = true;
                    break;
                }
        if (!any) continue;
        uint32_t handle = set.tiles[kind].texture;
        // A kind with no texture gets a flat colour close to the 128, 115, 90 that ground_compose
        // writes for a missing picture, so the CPU and GL results agree.
        if (handle)
            glBindTexture(GL_TEXTURE_2D, handle), glColor3f(1, 1, 1);
        else
            glBindTexture(GL_TEXTURE_2D, 0), glColor3f(0.5f, 0.45f, 0.35f);
        tile_quads(set, x0, z0, m, kind);
    }
}

// Corners of a decal in world x, z.
void decal_corners(const decal& d, float out[4][2]) {
    // The long side, width times ratio, lies along the decal's local x and the width along local
    // z; each corner is rotated by the stored cosine and sine, then moved to the centre.
    float hx = d.width * d.ratio * 0.5f, hz = d.width * 0.5f;
    const float local[4][2] = {{-hx, -hz}, {hx, -hz}, {hx, hz}, {-hx, hz}};
    for (int k = 0; k < 4; k++) {
        out[k][0] = d.x + local[k][0] * d.cosine - local[k][1] * d.sine;
        out[k][1] = d.z + local[k][0] * d.sine + local[k][1] * d.cosine;
    }
}

// Decals whose region touches the texture, each once, in file order.
template <class F>
void decals_over(const terrain* t, int x0, int z0, int m, F each) {
    const tile_set& set = t->tiles;
    if (!set.decal_count) return;
    // The world is split into decal_region_side by decal_region_side regions, each listing the
    // decals that touch it; the texture's world rectangle picks which rows and columns of regions
    // are visited.
    float region = t->world_size / (float)decal_region_side;
    float wx0 = x0 * t->tile_size, wz0 = z0 * t->tile_size, wspan = m * t->tile_size;
    int r0 = clamp_int((int)(wx0 / region), 0, decal_region_side - 1);
    int r1 = clamp_int((int)((wx0 + wspan) / region), 0, decal_region_side - 1);
    int s0 = clamp_int((int)(wz0 / region), 0, decal_region_side - 1);
    int s1 = clamp_int((int)((wz0 + wspan) / region), 0, decal_region_side - 1);
    // A decal can be listed in several regions, so seen makes each call happen once per decal;
    // out-of-range indices are skipped.
    uint8_t* seen = (uint8_t*)mem_calloc_or_die((size_t)set.decal_count, 1);
    for (int s = s0; s <= s1; s++)
        for (int r = r0; r <= r1; r++) {
            int cell = r + s * decal_region_side;
            for (int k = 0; k < set.region_counts[cell]; k++) {
                int index = set.region_decals[cell][k];
                if (index < 0 || index >= set.decal_count || seen[index]) continue;
                seen[index] = 1;
                each(set.decals[index]);
            }
        }
    mem_free(seen);
}

void draw_decals_gl(const terrain* t, int x0, int z0, int m) {
    // The texture's world rectangle, used to map decal corners into the -0.5..0.5 view.
    float wx0 = x0 * t->tile_size, wz0 = z0 * t->tile_size, wspan = m * t->tile_size;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor3f(1, 1, 1);
    decals_over(t, x0, z0, m, [&](const decal& d) {
        if (!d.texture) return;
        float c[4][2];
        decal_corners(d, c);
        // A driver bug spoils wide decals: draw those as a grid of pieces.
        int pieces = 1;
        // The piece count doubles while one piece would still span more than 256 texels, up to 64
        // per side. For example, a decal 40 long over a 20-wide area at dim 256 spans 512 texels,
        // so it gets 2 pieces.
        if (g_ground.tile_grid)
            while (pieces < 64 && d.width * d.ratio / pieces / wspan * g_ground.dim > 256) pieces *= 2;
        glBindTexture(GL_TEXTURE_2D, d.texture);
        glBegin(GL_QUADS);
        for (int b = 0; b < pieces; b++)
            for (int a = 0; a < pieces; a++) {
                // Piece (a, b) takes its own share of the decal's texture coordinates, so the
                // pieces together show the picture exactly once.
                const float uv[4][2] = {{(float)a / pieces, (float)b / pieces},
                                        {(float)(a + 1) / pieces, (float)b / pieces},
                                        {(float)(a + 1) / pieces, (float)(b + 1) / pieces},
                                        {(float)a / pieces, (float)(b + 1) / pieces}};
                for (const auto& q : uv) {
                    // Bilinear between the corners.
                    float x = (c[0][0] * (1 - q[0]) + c[1][0] * q[0]) * (1 - q[1]) +
                              (c[3][0] * (1 - q[0]) + c[2][0] * q[0]) * q[1];
                    float z = (c[0][1] * (1 - q[0]) + c[1][1] * q[0]) * (1 - q[1]) +
                              (c[3][1] * (1 - q[0]) + c[2][1] * q[0]) * q[1];
                    glTexCoord2f(q[0], q[1]);
                    // World x and z map into the view so that wx0 lands at -0.5 and wx0 + wspan at
                    // 0.5.
                    glVertex3f(-0.5f + (x - wx0) / wspan, -0.5f + (z - wz0) / wspan, -1);
                }
            }
        glEnd();
    });
    glDisable(GL_BLEND);
}

// The shading at double strength: 2 * shading * colour.
void draw_shading_gl(const terrain* t, int x0, int z0, int m) {
    ground_renderer* g = &g_ground;
    if (!g->low_detail) return;
    // Shading is stored per grid point, two per tile, so the texture's area starts at grid point 2
    // x0 and spans 2 m points.
    int c0 = 2 * x0, d0 = 2 * z0, span = 2 * m;
    int p = low_piece(g, c0), q = low_piece(g, d0);
    int index = p + q * g->low_side;
    // A piece still marked dirty is refreshed here rather than waiting for its turn in
    // ground_refresh, so the texture never bakes in old shading.
    if (g->low_dirty[index]) low_upload(t, index, false);
    int kx = low_width(g, p), kz = low_width(g, q);
    int k = kx > kz ? kx : kz;
    // Texel u of the piece holds grid point low_origin(p) + u, and its centre lies at (u + 0.5) /
    // k. For example, c0 = 0 with origin -64 and k = 512 gives u0 = 64.5 / 512.
    float u0 = ((float)(c0 - low_origin(p)) + 0.5f) / k, u1 = u0 + (float)span / k;
    float v0 = ((float)(d0 - low_origin(q)) + 0.5f) / k, v1 = v0 + (float)span / k;
    glEnable(GL_BLEND);
    // Destination times source plus source times destination gives 2 x shading x colour, so a
    // shading near 128 leaves the colour about unchanged and 255 doubles it.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glBindTexture(GL_TEXTURE_2D, g->low_detail[index]);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(u0, v0), glVertex3f(-0.5f, -0.5f, -1);
    glTexCoord2f(u1, v0), glVertex3f(0.5f, -0.5f, -1);
    glTexCoord2f(u1, v1), glVertex3f(0.5f, 0.5f, -1);
    glTexCoord2f(u0, v1), glVertex3f(-0.5f, 0.5f, -1);
    glEnd();
    glDisable(GL_BLEND);
}

// The shine of the tiles (their specular companions, black where a tile has
// none) and of the decals' specular textures.
void draw_specular_gl(const terrain* t, int x0, int z0, int m) {
    const tile_set& set = t->tiles;
    // The black quad comes first. Blending is off, so tile quads replace it, and areas of tiles
    // with no specular companion stay black.
    glDisable(GL_TEXTURE_2D);
    glColor3f(0, 0, 0);
    glBegin(GL_QUADS);
    glVertex3f(-0.5f, -0.5f, -1), glVertex3f(0.5f, -0.5f, -1), glVertex3f(0.5f, 0.5f, -1), glVertex3f(-0.5f, 0.5f, -1);
    glEnd();
    glEnable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    for (int kind = 0; kind < set.tile_count; kind++) {
        // tile_specular is allocated only when terrain normals are on, hence the null check.
        uint32_t handle = g_ground.tile_specular ? g_ground.tile_specular[kind] : 0;
        if (!handle) continue;
        glBindTexture(GL_TEXTURE_2D, handle);
        tile_quads(set, x0, z0, m, kind);
    }
}

// What one drawing of a texture's content makes: its colours, or one of
// its two companions under terrain normals.
enum { pass_colour, pass_specular, pass_normals };

void draw_content_gl(const terrain* t, int x0, int z0, int m, int pass);

// The normal companion by the "terrain_normals" program: every tile's normal
// map (or the flat one) on unit 0, the terrain's normal map on unit 1, which
// texture matrix 1 lays over the texture's area (grid points at texel
// centres).
void draw_normals_gl(const terrain* t, int x0, int z0, int m) {
    ground_renderer* g = &g_ground;
    const tile_set& set = t->tiles;
    float size = (float)t->size, scale = 2.0f * m / size;
    // The texture matrix stack belongs to the active unit, so unit 1 is made active both for this
    // push and for the pop below.
    gl_active_texture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, g->base_normals);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    // This maps view coordinates -0.5..0.5 onto grid points: it centres on 2 x0 + m, adds 0.5 for
    // texel centres and divides by size. For x0 = 0, m = 4 and size 257, the coordinate -0.5 maps
    // to 0.5 / 257, the centre of grid point 0.
    glTranslatef((2.0f * x0 + m + 0.5f) / size, (2.0f * z0 + m + 0.5f) / size, 0);
    glScalef(scale, scale, 1);
    glMatrixMode(GL_MODELVIEW);
    gl_active_texture(GL_TEXTURE0);
    shader_select(shader_terrain_normals);
    for (int kind = 0; kind < set.tile_count; kind++) {
        // Kinds without a normal companion use the 1x1 flat normal, so every cell is drawn by the
        // program.
        uint32_t handle = g->tile_normal && g->tile_normal[kind] ? g->tile_normal[kind] : g->flat_normal;
        glBindTexture(GL_TEXTURE_2D, handle);
        tile_quads(set, x0, z0, m, kind);
    }
    shader_select(shader_none);
    gl_active_texture(GL_TEXTURE1);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Unbinding unit 1 and returning to unit 0 leaves later single-texture drawing unaffected.
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_active_texture(GL_TEXTURE0);
}

// Copies the terrain's normal map over a rectangle of grid points
// (inclusive, clamped) into the GL's copy.
void base_normals_upload(const terrain* t, int i0, int j0, int i1, int j1) {
    ground_renderer* g = &g_ground;
    // Does nothing when normal_pass_create made no GL copy or the terrain has no normal map.
    if (!g->base_normals || !t->normal_map) return;
    int last = t->size - 1;
    i0 = clamp_int(i0, 0, last), i1 = clamp_int(i1, 0, last);
    j0 = clamp_int(j0, 0, last), j1 = clamp_int(j1, 0, last);
    if (i1 < i0 || j1 < j0) return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, g->base_normals);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Row length and skips let the upload read the sub-rectangle directly out of the full normal
    // map. They are reset afterwards because they apply to every later upload.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, t->size);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, i0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, j0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, i0, j0, i1 - i0 + 1, j1 - j0 + 1, GL_RGB, GL_UNSIGNED_BYTE, t->normal_map);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    // The caller's binding is restored, because hook_dirty can run in the middle of other texture
    // work.
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
}

// The GL objects of the normal pass, when the programs and the extra texture
// units are there: the terrain's normal map, the flat normal, the tiles'
// normal maps.
void normal_pass_create(const terrain* t) {
    ground_renderer* g = &g_ground;
    // The pass needs the shader programs, the multitexture entry point and a normal map. Otherwise
    // base_normals stays 0, and render_texture composes the normal companions on the CPU instead.
    if (!shaders_built() || !gl_active_texture || !t->normal_map) return;
    GLuint ids[2] = {};
    glGenTextures(2, ids);
    g->base_normals = ids[0];
    g->flat_normal = ids[1];
    auto parameters = [] {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    };
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, g->base_normals);
    parameters();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, t->size, t->size, 0, GL_RGB, GL_UNSIGNED_BYTE, t->normal_map);
    // (128, 128, 255): straight out of the tile, which is up on the ground.
    const uint8_t up[4] = {128, 128, 255, 255};
    glBindTexture(GL_TEXTURE_2D, g->flat_normal);
    parameters();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, up);
    // Holds one entry per tile kind, 0 where no companion is found; draw_normals_gl replaces those
    // with the flat normal.
    g->tile_normal = (uint32_t*)mem_calloc_or_die((size_t)t->tiles.tile_count, sizeof(uint32_t));
    for (int k = 0; k < t->tiles.tile_count; k++)
        if (t->tiles.tiles[k].texture_name) g->tile_normal[k] = texture_companion_get(t->tiles.tiles[k].texture_name, "_norm");
}

// The normal-map companion: the terrain's normal map over the texture's
// area, bilinear between grid points.
void compose_normals(const terrain* t, int x0, int z0, int m, int dim, uint8_t* rgb) {
    int last = t->size - 1;
    // Grid points per texel: the area spans 2 m points over dim texels, so m = 4 and dim = 128
    // give 1/16.
    float cells = 2.0f * m / dim;
    for (int py = 0; py < dim; py++) {
        // The texel centre's position in grid points; its floor and fraction give the two rows to
        // blend and the weight of the second.
        float fv = 2.0f * z0 + (py + 0.5f) * cells;
        int j = (int)std::floor(fv);
        float bv = fv - j;
        // Clamping the neighbour keeps the last row from reading past the map; there both samples
        // are the same point.
        int j0 = clamp_int(j, 0, last), j1 = clamp_int(j + 1, 0, last);
        for (int px = 0; px < dim; px++) {
            float fu = 2.0f * x0 + (px + 0.5f) * cells;
            int i = (int)std::floor(fu);
            float au = fu - i;
            int i0 = clamp_int(i, 0, last), i1 = clamp_int(i + 1, 0, last);
            for (int k = 0; k < 3; k++) {
                auto s = [&](int ii, int jj) { return (float)t->normal_map[((size_t)ii + (size_t)jj * t->size) * 3 + k]; };
                // A bilinear blend of the four surrounding grid points for this channel.
                float v = (s(i0, j0) * (1 - au) + s(i1, j0) * au) * (1 - bv) + (s(i0, j1) * (1 - au) + s(i1, j1) * au) * bv;
                rgb[((size_t)py * dim + px) * 3 + k] = byte_clamp(v);
            }
        }
    }
}

void draw_content_gl(const terrain* t, int x0, int z0, int m, int pass) {
    // All attributes are saved and restored, so the viewport, blend, depth and lighting changes
    // below don't leak into the frame being drawn.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // At the near plane, 0.5, the half extent is 0.25, so at z = -1 it is 0.5; the quads spanning
    // -0.5..0.5 therefore fill the dim x dim viewport exactly.
    glFrustum(-0.5 * 0.5, 0.5 * 0.5, -0.5 * 0.5, 0.5 * 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Drawing covers only the lower-left dim x dim pixels of the target; with the copy method,
    // that corner is what glCopyTexSubImage2D reads back.
    glViewport(0, 0, g_ground.dim, g_ground.dim);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    // Modulate lets glColor3f tint the bound texture, or pass its colours through when the colour
    // is white.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (pass == pass_specular) {
        draw_specular_gl(t, x0, z0, m);
    } else if (pass == pass_normals) {
        draw_normals_gl(t, x0, z0, m);
    } else {
        draw_tiles_gl(t, x0, z0, m);
        draw_decals_gl(t, x0, z0, m);
        // With terrain normals the shader lights the ground instead.
        if (!t->normals) draw_shading_gl(t, x0, z0, m);
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// ---------------------------------------------------------------------------
// Rendering one texture

// Draws the content into one texture object by the hardware methods.
void render_gl(const terrain* t, uint32_t handle, int x0, int z0, int m, int pass) {
    ground_renderer* g = &g_ground;
    if (g->method == ground_method_fbo) {
        GLint previous = 0;
        // The previous framebuffer binding is put back afterwards, so rendering a ground texture
        // mid-frame doesn't redirect later drawing.
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous);
        g_fbo.bind(GL_FRAMEBUFFER_EXT, g->framebuffer);
        g_fbo.attach(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, handle, 0);
        GLenum status = g_fbo.status(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT)
            message_printf("Framebuffer error %x", (unsigned)status);
        else
            draw_content_gl(t, x0, z0, m, pass);
        // The texture is detached, so it is no longer a render target when it is later sampled.
        g_fbo.attach(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
        g_fbo.bind(GL_FRAMEBUFFER_EXT, (GLuint)previous);
        // Mip levels are generated only after a complete framebuffer was drawn, and only when the
        // optional entry point resolved.
        if (status == GL_FRAMEBUFFER_COMPLETE_EXT && g->mipmaps && g_fbo.mipmap) {
            glBindTexture(GL_TEXTURE_2D, handle);
            g_fbo.mipmap(GL_TEXTURE_2D);
        }
    } else {
        // The copy method draws into the current frame buffer's corner and then copies dim x dim
        // pixels from it into level 0.
        draw_content_gl(t, x0, z0, m, pass);
        glBindTexture(GL_TEXTURE_2D, handle);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, g->dim, g->dim);
    }
}

void render_texture(const terrain* t, ground_texture* tex) {
    ground_renderer* g = &g_ground;
    // Texture (x, z), with m tiles per side, covers the tiles from x * m and z * m onward, m on
    // each axis.
    int x0 = tex->x * tex->tiles, z0 = tex->z * tex->tiles, m = tex->tiles;
    // Cleared before drawing, so ground_texture_for offers this texture from now on, and
    // ground_textures_update won't pick it again until it is marked.
    tex->fresh = false;
    tex->stamp = 0;
    g->rendered++;
    // The software method composes colours on the CPU; g->normals is never set with it, so there
    // are no companions to fill.
    if (g->method == ground_method_texsubimage) {
        uint8_t* rgb = (uint8_t*)mem_alloc_or_die((size_t)g->dim * g->dim * 3);
        ground_compose(t, x0, z0, m, g->dim, rgb);
        glBindTexture(GL_TEXTURE_2D, tex->handle);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g->dim, g->dim, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        mem_free(rgb);
        return;
    }
    render_gl(t, tex->handle, x0, z0, m, pass_colour);
    // Companions exist only when g->normals was set at load.
    if (!tex->normal) return;
    render_gl(t, tex->specular, x0, z0, m, pass_specular);
    // With the normal pass, the shader draws the normal companion; without it, the companion is
    // composed on the CPU from the same normal map and uploaded.
    if (g->base_normals) {
        render_gl(t, tex->normal, x0, z0, m, pass_normals);
        return;
    }
    uint8_t* rgb = (uint8_t*)mem_alloc_or_die((size_t)g->dim * g->dim * 3);
    compose_normals(t, x0, z0, m, g->dim, rgb);
    glBindTexture(GL_TEXTURE_2D, tex->normal);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g->dim, g->dim, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    mem_free(rgb);
}

bool overlaps(const ground_texture& tex, int i0, int j0, int i1, int j1) {
    // The texture's area in grid points, two per tile. Both ends are inclusive, so a change on a
    // shared border marks both neighbours.
    int c0 = 2 * tex.x * tex.tiles, d0 = 2 * tex.z * tex.tiles, span = 2 * tex.tiles;
    return i1 >= c0 && i0 <= c0 + span && j1 >= d0 && j0 <= d0 + span;
}

// The hooks connect terrain events to this file. A load builds the ground state, a free releases
// it only for the terrain that owns it, and a change updates the normal map copy and marks
// textures.
void hook_loaded(terrain* t) { ground_load(t); }
void hook_freed(terrain* t) {
    if (g_ground.owner == t) ground_free();
}
void hook_dirty(terrain* t, int i0, int j0, int i1, int j1) {
    if (g_ground.owner != t) return;
    // The normal map copy is updated before the textures are marked, so those rendered later read
    // the new normals.
    base_normals_upload(t, i0, j0, i1, j1);
    ground_mark_dirty(i0, j0, i1, j1);
}

}  // namespace

// ---------------------------------------------------------------------------
// The software method's content

void ground_compose(const terrain* t, int x0, int z0, int m, int dim, uint8_t* rgb) {
    const tile_set& set = t->tiles;
    // Each tile picture at the level nearest one picture texel per texel.
    struct picture {
        const uint8_t* pixels;
        int w, h;
    };
    // Indexed by tile kind; an entry left null makes its cells take the flat colour below.
    picture pics[tile_max] = {};
    // Texels per tile, at least 1 when the area has more tiles than texels.
    int per_tile = dim / m > 0 ? dim / m : 1;
    for (int k = 0; k < set.tile_count && k < tile_max; k++) {
        const uint8_t* p;
        int w, h;
        if (!set.tiles[k].texture_name || !image_get(set.tiles[k].texture_name, &p, &w, &h)) continue;
        // The level halves the picture until either side is at most per_tile or reaches 1. A 256 x
        // 256 picture with per_tile 32 stops at level 3, which is 32 x 32.
        int level = 0;
        while ((w >> level) > per_tile && (h >> level) > per_tile && (w >> level) > 1 && (h >> level) > 1) level++;
        int lw, lh;
        mip_level_size(w, h, level, &lw, &lh);
        // Pictures hold 4 bytes per pixel, and mip_level_offset finds the chosen level's pixels
        // inside them.
        pics[k] = {p + mip_level_offset(w, h, 4, level), lw, lh};
    }
    // 16.16 fixed-point positions in tiles.
    int64_t step = ((int64_t)m << 16) / dim;
    int last = t->size - 1;
    for (int py = 0; py < dim; py++) {
        // Positions are texel centres in tiles, in 16.16 fixed point: the integer part picks the
        // tile and the fraction the picture texel. With m = 4 and dim = 128 the step is 2048, 1/32
        // tile per texel, and texel 0 lands at the fraction 1/64.
        int64_t v = step * py + step / 2;
        int tz = (int)(v >> 16);
        for (int px = 0; px < dim; px++) {
            int64_t u = step * px + step / 2;
            int tx = (int)(u >> 16);
            int kind = set.map[(size_t)(x0 + tx) + (size_t)(z0 + tz) * set.map_side];
            uint8_t* out = rgb + ((size_t)py * dim + px) * 3;
            const picture& pic = pics[kind];
            if (pic.pixels) {
                // The fraction times the picture size, shifted down, is the texel within the
                // picture; it stays below w and h because the fraction is below 1.
                int sx = (int)(((u & 0xffff) * pic.w) >> 16), sy = (int)(((v & 0xffff) * pic.h) >> 16);
                const uint8_t* s = pic.pixels + ((size_t)sy * pic.w + sx) * 4;
                out[0] = s[0], out[1] = s[1], out[2] = s[2];
            } else {
                // The flat colour for kinds whose picture could not be found.
                out[0] = 128, out[1] = 115, out[2] = 90;
            }
        }
    }
    // Decals, blended by their alpha.
    float wx0 = x0 * t->tile_size, wz0 = z0 * t->tile_size, texel = m * t->tile_size / dim;
    decals_over(t, x0, z0, m, [&](const decal& d) {
        const uint8_t* p;
        int w, h;
        if (!d.texture_name || !image_get(d.texture_name, &p, &w, &h)) return;
        float c[4][2];
        decal_corners(d, c);
        float lo_x = c[0][0], hi_x = c[0][0], lo_z = c[0][1], hi_z = c[0][1];
        for (auto& k : c) {
            lo_x = std::fmin(lo_x, k[0]), hi_x = std::fmax(hi_x, k[0]);
            lo_z = std::fmin(lo_z, k[1]), hi_z = std::fmax(hi_z, k[1]);
        }
        // Only texels in the rotated decal's bounding box are tested; floor and ceil round outward
        // so that edge texels stay in.
        int px0 = clamp_int((int)std::floor((lo_x - wx0) / texel), 0, dim - 1);
        int px1 = clamp_int((int)std::ceil((hi_x - wx0) / texel), 0, dim - 1);
        int py0 = clamp_int((int)std::floor((lo_z - wz0) / texel), 0, dim - 1);
        int py1 = clamp_int((int)std::ceil((hi_z - wz0) / texel), 0, dim - 1);
        float length = d.width * d.ratio;
        // Decals with zero, negative or NaN extent are skipped, which also keeps the divisions
        // below finite.
        if (!(length > 0) || !(d.width > 0)) return;
        for (int py = py0; py <= py1; py++)
            for (int px = px0; px <= px1; px++) {
                float dx = wx0 + (px + 0.5f) * texel - d.x, dz = wz0 + (py + 0.5f) * texel - d.z;
                // Rotating the offset from the centre back into the decal's frame gives a running
                // 0..1 along the long side and b along the width; texels outside that square are
                // left alone.
                float a = (dx * d.cosine + dz * d.sine) / length + 0.5f;
                float b = (-dx * d.sine + dz * d.cosine) / d.width + 0.5f;
                if (!(a >= 0 && a < 1 && b >= 0 && b < 1)) continue;
                const uint8_t* s = p + ((size_t)(int)(b * h) * w + (int)(a * w)) * 4;
                uint8_t* out = rgb + ((size_t)py * dim + px) * 3;
                // Integer alpha blend: an alpha of 255 gives the decal's colour, and 0 keeps the
                // ground's.
                for (int k = 0; k < 3; k++) out[k] = (uint8_t)((s[k] * s[3] + out[k] * (255 - s[3])) / 255);
            }
    });
    // Shading at double strength, bilinear between grid points.
    if (t->normals) return;
    float cells = 2.0f * m / dim;
    for (int py = 0; py < dim; py++) {
        float fv = 2.0f * z0 + (py + 0.5f) * cells;
        int j = (int)std::floor(fv);
        float bv = fv - j;
        int j0 = clamp_int(j, 0, last), j1 = clamp_int(j + 1, 0, last);
        for (int px = 0; px < dim; px++) {
            float fu = 2.0f * x0 + (px + 0.5f) * cells;
            int i = (int)std::floor(fu);
            float au = fu - i;
            int i0 = clamp_int(i, 0, last), i1 = clamp_int(i + 1, 0, last);
            uint8_t* out = rgb + ((size_t)py * dim + px) * 3;
            for (int k = 0; k < 3; k++) {
                auto s = [&](int ii, int jj) { return (float)t->shading[((size_t)ii + (size_t)jj * t->size) * 3 + k]; };
                float shade = (s(i0, j0) * (1 - au) + s(i1, j0) * au) * (1 - bv) + (s(i0, j1) * (1 - au) + s(i1, j1) * au) * bv;
                // Dividing by 127.5 doubles the shading's effect, matching the GL blend: 127.5
                // leaves a texel unchanged, 255 doubles it and 64 about halves it.
                out[k] = byte_clamp(out[k] * shade / 127.5f);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Creation and release

void ground_start() { g_terrain_render_hooks = {hook_loaded, hook_freed, hook_dirty}; }

void ground_stop() {
    // The hooks are cleared before freeing, so no terrain event arrives while the state is being
    // released.
    g_terrain_render_hooks = {};
    ground_free();
}

void ground_load(const terrain* t) {
    ground_free();
    ground_renderer* g = &g_ground;
    // A terrain without heights, or with an exponent below 1, leaves owner null, so every later
    // call returns early.
    if (!t->heights || t->exponent < 1) return;
    g->owner = t;
    g->n = t->exponent;
    g->size = t->size;
    // A higher detail setting gives a smaller tolerance. The setting is clamped to 0.01..100, so
    // the tolerance stays between 0.00125 and 12.5.
    g->tolerance = 0.125f / (float)clamp(g_ground_settings.ground_detail, 0.01, 100);
    g->finest = clamp_int(g_ground_settings.finest_level, 0, 10);
    // The quadtree, built whole.
    g->node_count = 0;
    // Levels are laid out one after another with 4^level nodes each; n = 3 gives starts 0, 1, 5
    // and 21, and 85 nodes in all.
    for (int level = 0; level <= g->n; level++) {
        g->level_start[level] = g->node_count;
        g->node_count += 1 << (2 * level);
    }
    g->split[0] = (float*)mem_calloc_or_die((size_t)g->node_count, sizeof(float));
    g->split[1] = (float*)mem_calloc_or_die((size_t)g->node_count, sizeof(float));
    g->split_bits = (uint8_t*)mem_calloc_or_die((size_t)g->node_count, 1);
    g->built_counter = -1;
    // Called with the largest budget here, where ground_refresh passes ground_lod_budget each
    // frame.
    ground_rebuild_step(t, INT64_MAX);
    // The frame count starts at 1, so any stamp taken from it is nonzero, and a nonzero stamp is
    // what marks a texture as stale.
    g->frame = 1;

    // The method, as the context allows it.
    g->method = t->method;
    // Without a current context no GL object can be made, so the renderer keeps its quadtree but
    // renders no ground textures.
    if (g->method == ground_method_none || !gl_current()) {
        g->method = ground_method_none;
        return;
    }
    if (g->method == ground_method_fbo) {
        GLuint fb = 0;
        // Without framebuffer support, or when no name is returned, the CPU method is used
        // instead.
        if (fbo_lookup()) g_fbo.gen(1, &fb);
        if (fb)
            g->framebuffer = fb;
        else
            g->method = ground_method_texsubimage;
    }
    // Indexed by the method's value.
    static const char* const names[] = {"", "TexSubImage", "CopyTexSubImage", "framebuffer objects"};
    log_printf("Terrain texture rendering with %s\n", names[g->method]);
    int dim = clamp_int(g_ground_settings.texture_dim, 32, 1024);
    dim = power_of_two_below(dim);
    // Methods other than FBO are limited to 256 texels per side.
    if (g->method != ground_method_fbo && dim > 256) dim = 256;
    if (g->method == ground_method_copy) {
        // Never copy from beyond the window.
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        int w = g_window ? g_window->width : viewport[2], h = g_window ? g_window->height : viewport[3];
        // The largest power of two within the shorter window side, so the dim x dim copy from the
        // corner stays inside the window.
        int fit = power_of_two_below(clamp_int(w < h ? w : h, 1, 1024));
        if (dim > fit) dim = fit;
    }
    g->dim = dim;
    g->mipmaps = g_ground_settings.mipmaps;

    log_printf("Creating LOD textures\n");
    // One level per power of two up to the field's 2^n tiles, capped at ground_lod_levels.
    g->lod_levels = g->n < ground_lod_levels ? g->n + 1 : ground_lod_levels;
    for (int level = 0; level < g->lod_levels; level++) {
        // A window never has more places than the level has units, which is 2^(n - level) per
        // side.
        g->window_side[level] = (1 << (g->n - level)) < ground_lod_window ? 1 << (g->n - level) : ground_lod_window;
        g->window_x[level] = g->window_z[level] = -1;  // placed by the first update
        // Levels below finest get no textures, so their handles stay 0; marking skips them, and
        // rendering and lookup start at finest.
        if (level < g->finest) continue;
        int count = g->window_side[level] * g->window_side[level];
        for (int k = 0; k < count; k++)
            g->lod[level][k] = {make_ground_texture(dim, g->mipmaps), 0, 0, level, -1, -1, 1 << level, 0, true};
    }
    // Blocks tile the whole field at ground_block_tiles per side, or cover the field in one block
    // when it is smaller; they back ground_texture_for where no window texture fits.
    g->block_tiles = (1 << g->n) < ground_block_tiles ? 1 << g->n : ground_block_tiles;
    g->block_side = (1 << g->n) / g->block_tiles;
    int blocks = g->block_side * g->block_side;
    g->blocks = (ground_texture*)mem_calloc_or_die((size_t)blocks, sizeof(ground_texture));
    for (int k = 0; k < blocks; k++)
        g->blocks[k] = {make_ground_texture(dim, g->mipmaps), 0, 0, -1, k % g->block_side, k / g->block_side, g->block_tiles, 0, true};
    // Terrain normals: every texture gets its normal-map and specular
    // companions, and the tiles' shine is looked up once.
    g->normals = t->normals && t->normal_map && g->method != ground_method_texsubimage;
    if (g->normals) {
        auto companions = [&](ground_texture& tex) {
            // Textures of levels below finest have no handle, so they get no companions.
            if (!tex.handle) return;
            tex.normal = make_ground_texture(dim, g->mipmaps);
            tex.specular = make_ground_texture(dim, g->mipmaps);
        };
        for (int level = 0; level < g->lod_levels; level++)
            for (ground_texture& tex : g->lod[level]) companions(tex);
        for (int k = 0; k < blocks; k++) companions(g->blocks[k]);
        g->tile_specular = (uint32_t*)mem_calloc_or_die((size_t)t->tiles.tile_count, sizeof(uint32_t));
        for (int k = 0; k < t->tiles.tile_count; k++)
            if (t->tiles.tiles[k].texture_name)
                g->tile_specular[k] = texture_companion_get(t->tiles.tiles[k].texture_name, "_spec");
        normal_pass_create(t);
    }

    if (g->method == ground_method_copy || g->method == ground_method_fbo) {
        log_printf("Creating low detail textures\n");
        // Pieces advance by 384 cells, three times 128, so this rounds the field's cell count,
        // counted in 128s, up to a multiple of three. For n = 10, 2048 / 128 = 16 and (16 + 2) / 3
        // = 6 pieces, covering 2304 cells.
        int a = ((1 << (g->n + 1)) / 128 + 2) / 3;
        if (a < 1) a = 1;
        if (g_debug_level >= 1) log_printf("%dx%d low detail textures needed for %dx%d field\n", a, a, t->size, t->size);
        g->low_side = a;
        g->low_detail = (uint32_t*)mem_calloc_or_die((size_t)a * a, sizeof(uint32_t));
        g->low_dirty = (uint8_t*)mem_calloc_or_die((size_t)a * a, 1);
        // Each piece is uploaded at once, which also clears its dirty flag.
        for (int k = 0; k < a * a; k++) low_upload(t, k, true);
    }
}

void ground_free() {
    ground_renderer* g = &g_ground;
    // Releases a texture's three handles; delete_texture skips zero handles.
    auto release = [](ground_texture& tex) {
        delete_texture(&tex.handle);
        delete_texture(&tex.normal);
        delete_texture(&tex.specular);
    };
    for (auto& level : g->lod)
        for (ground_texture& tex : level) release(tex);
    if (g->blocks) {
        for (int k = 0; k < g->block_side * g->block_side; k++) release(g->blocks[k]);
        mem_free(g->blocks);
    }
    mem_free(g->tile_specular);
    mem_free(g->tile_normal);
    delete_texture(&g->base_normals);
    delete_texture(&g->flat_normal);
    if (g->low_detail) {
        for (int k = 0; k < g->low_side * g->low_side; k++) delete_texture(&g->low_detail[k]);
        mem_free(g->low_detail);
    }
    mem_free(g->low_dirty);
    ground_mesh_release();
    // The framebuffer name is deleted only with a current context and a resolved entry point.
    if (g->framebuffer && gl_current() && g_fbo.remove) {
        GLuint fb = g->framebuffer;
        g_fbo.remove(1, &fb);
    }
    mem_free(g->split[0]);
    mem_free(g->split[1]);
    mem_free(g->split_bits);
    *g = {};
}

void ground_mark_dirty(int i0, int j0, int i1, int j1) {
    ground_renderer* g = &g_ground;
    if (!g->owner) return;
    auto mark = [&](ground_texture& tex) {
        // Only the first mark keeps its frame, so a texture marked again keeps its age and isn't
        // pushed behind newer changes.
        if (tex.handle && !tex.stamp && overlaps(tex, i0, j0, i1, j1)) tex.stamp = g->frame;
    };
    for (int level = 0; level < g->lod_levels; level++)
        for (ground_texture& tex : g->lod[level]) mark(tex);
    for (int k = 0; k < g->block_side * g->block_side; k++) mark(g->blocks[k]);
    for (int q = 0; q < g->low_side; q++)
        for (int p = 0; p < g->low_side; p++) {
            int o = low_origin(p), oz = low_origin(q);
            // A piece is dirty when the rectangle meets its area, from its origin through the
            // origin plus its width.
            if (i1 >= o && i0 <= o + low_width(g, p) && j1 >= oz && j0 <= oz + low_width(g, q))
                g->low_dirty[p + q * g->low_side] = 1;
        }
}

// ---------------------------------------------------------------------------
// The refresh

void ground_refresh(const terrain* t) {
    ground_renderer* g = &g_ground;
    // The quadtree step runs even when no low-detail textures exist.
    ground_rebuild_step(t, ground_lod_budget);
    if (!g->low_detail || g->owner != t || !gl_current()) return;
    // One dirty low-detail texture, taking turns.
    int count = g->low_side * g->low_side;
    // The search starts at low_next and wraps around, so pieces take turns and at most one is
    // uploaded per call.
    for (int k = 0; k < count; k++) {
        int index = (g->low_next + k) % count;
        if (!g->low_dirty[index]) continue;
        GLint bound = 0;
        // low_upload binds the piece, so the caller's binding is saved here and restored
        // afterwards.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        low_upload(t, index, false);
        glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
        g->low_next = (index + 1) % count;
        return;
    }
}

namespace {

// Moves a level's window to the camera; textures that leave it take the
// places that enter it and wait for rendering.
void move_window(const terrain* t, int level, const float* eye) {
    ground_renderer* g = &g_ground;
    int side = g->window_side[level];
    int cell_x = (int)std::floor(eye[0] * t->inv_spacing), cell_z = (int)std::floor(eye[2] * t->inv_spacing);
    int units = 1 << (g->n - level);
    // Each unit at this level covers 2^(level + 1) grid cells. The window starts about one unit
    // before the camera's unit and is clamped inside the field; level 1 at cell 100 gives (98 >>
    // 2) - 1 = 23, a window starting at cell 92.
    int wx = clamp_int(((cell_x - (1 << level)) >> (level + 1)) - 1, 0, units - side);
    int wz = clamp_int(((cell_z - (1 << level)) >> (level + 1)) - 1, 0, units - side);
    if (wx == g->window_x[level] && wz == g->window_z[level]) return;
    g->window_x[level] = wx;
    g->window_z[level] = wz;
    // A copy of the old arrangement, so textures can be moved within the level's array.
    ground_texture old[ground_lod_window * ground_lod_window];
    int count = side * side;
    memcpy(old, g->lod[level], sizeof(ground_texture) * count);
    bool taken[ground_lod_window * ground_lod_window] = {};
    bool placed[ground_lod_window * ground_lod_window] = {};
    // Keep the textures still inside.
    for (int k = 0; k < count; k++) {
        int a = old[k].x - wx, b = old[k].z - wz;
        // Textures still inside keep their content and their stamp; an x below 0 marks a texture
        // that was never placed.
        if (old[k].x < 0 || a < 0 || b < 0 || a >= side || b >= side) continue;
        g->lod[level][a + b * side] = old[k];
        taken[k] = placed[a + b * side] = true;
    }
    // Leftover textures fill the empty places in order. Each gets its new position, is marked
    // fresh and has its stamp cleared, so ground_textures_update will render it.
    int next = 0;
    for (int slot = 0; slot < count; slot++) {
        if (placed[slot]) continue;
        while (taken[next]) next++;
        // There are exactly as many leftover textures as empty places, so next never runs past
        // count.
        ground_texture tex = old[next];
        taken[next] = true;
        tex.x = wx + slot % side;
        tex.z = wz + slot / side;
        tex.fresh = true;
        tex.stamp = 0;
        g->lod[level][slot] = tex;
    }
}

}  // namespace

void ground_textures_update(const terrain* t, const ground_camera* camera) {
    ground_renderer* g = &g_ground;
    if (!g->owner || g->owner != t || g->method == ground_method_none) return;
    // The frame count is the clock that stamps are taken from.
    g->frame++;
    if (!g->first_update_done) {
        g->first_update_done = true;
        const char* renderer = (const char*)glGetString(GL_RENDERER);
        // On one renderer, matched by its GL_RENDERER string, tile_grid makes draw_decals_gl split
        // wide decals.
        if (renderer && strstr(renderer, "ATI Radeon X1270")) {
            log_printf("Working around ATI Radeon X1270 bug\n");
            g->tile_grid = true;
        }
    }
    GLint bound = 0;
    // The caller's binding is restored on every exit.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    int blocks = g->block_side * g->block_side;
    // Blocks are rendered all at once on the first update, so the fallback is complete before any
    // window texture is.
    for (int k = 0; k < blocks; k++)
        if (g->blocks[k].fresh) render_texture(t, &g->blocks[k]);
    // All windows move before any rendering, so the fresh flags reflect the camera's current
    // place.
    for (int level = g->finest; level < g->lod_levels; level++) move_window(t, level, camera->position);
    // At most one fresh window texture is rendered per call, coarsest level first, so the wide
    // view fills in before the detail near the camera.
    for (int level = g->lod_levels - 1; level >= g->finest; level--) {
        int count = g->window_side[level] * g->window_side[level];
        for (int k = 0; k < count; k++)
            if (g->lod[level][k].fresh) {
                render_texture(t, &g->lod[level][k]);
                glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
                return;
            }
    }
    // When none is fresh, the earliest-marked texture is rendered instead, again one per call.
    ground_texture* oldest = nullptr;
    auto consider = [&](ground_texture& tex) {
        if (tex.stamp && (!oldest || tex.stamp < oldest->stamp)) oldest = &tex;
    };
    for (int level = g->finest; level < g->lod_levels; level++)
        for (int k = 0; k < g->window_side[level] * g->window_side[level]; k++) consider(g->lod[level][k]);
    for (int k = 0; k < blocks; k++) consider(g->blocks[k]);
    if (oldest) render_texture(t, oldest);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
}

// Counts textures still waiting for their first rendering in their current place.
int ground_textures_pending() {
    ground_renderer* g = &g_ground;
    int n = 0;
    for (int level = g->finest; level < g->lod_levels; level++)
        for (int k = 0; k < g->window_side[level] * g->window_side[level]; k++) n += g->lod[level][k].fresh;
    for (int k = 0; k < g->block_side * g->block_side; k++) n += g->blocks[k].fresh;
    return n;
}

bool ground_texture_for(const terrain* t, int x0, int z0, int tiles, uint32_t* handle, float* ox, float* oz,
                        float* span, uint32_t* companions) {
    ground_renderer* g = &g_ground;
    if (g->method == ground_method_none) return false;
    // Starts at the finest level whose texture spans at least the requested tiles; a request of 4
    // tiles starts at level 2.
    int level = g->finest;
    while ((1 << level) < tiles) level++;
    for (; level < g->lod_levels; level++) {
        int side = g->window_side[level];
        // The unit holding (x0, z0) at this level, relative to the window.
        int a = (x0 >> level) - g->window_x[level], b = (z0 >> level) - g->window_z[level];
        if (a < 0 || b < 0 || a >= side || b >= side) continue;
        const ground_texture& tex = g->lod[level][a + b * side];
        // A fresh texture still shows its previous place or the placeholder, so a coarser level is
        // tried instead.
        if (tex.fresh || !tex.handle) continue;
        *handle = tex.handle;
        // The offsets and span are in grid points, two per tile, the same units overlaps uses.
        if (companions) companions[0] = tex.normal, companions[1] = tex.specular;
        *ox = (float)(2 * tex.x * tex.tiles);
        *oz = (float)(2 * tex.z * tex.tiles);
        *span = (float)(2 * tex.tiles);
        return true;
    }
    if (!g->blocks) return false;
    // Falls back to the block under (x0, z0), clamped to the field.
    int bx = clamp_int(x0 / g->block_tiles, 0, g->block_side - 1), bz = clamp_int(z0 / g->block_tiles, 0, g->block_side - 1);
    const ground_texture& tex = g->blocks[bx + bz * g->block_side];
    *handle = tex.handle;
    if (companions) companions[0] = tex.normal, companions[1] = tex.specular;
    *ox = (float)(2 * tex.x * tex.tiles);
    *oz = (float)(2 * tex.z * tex.tiles);
    *span = (float)(2 * tex.tiles);
    // Returns false when that block has no texture.
    return tex.handle != 0;
}
