// Textures: every picture the game draws, loaded by data name and kept in a
// cache by name. The cache belongs to the track: each track load starts a new
// texture generation, and a texture not asked for since the last track load is
// deleted; generation 0 (what start-up loads) is permanent. Also the RGBA
// pixel images of the software ground method, animated textures, the skin
// lists of the menus and the PNG writers (screenshots, heights).
//
// The pictures are read and prepared without OpenGL (texture_file.h); the
// upload goes through a backend, the GL one in the game, a recording one in
// tests. Without a backend texture_get gives 0 (tools, a server).
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Upload

enum {
    texture_repeat_s = 1,      // repeat horizontally, else clamp to the edge
    texture_repeat_t = 2,      // repeat vertically
    texture_compress = 4,      // a generic compressed internal format, when the driver has one
    texture_single_level = 8,  // level 0 only, linear minification (ground low-detail textures)
};

struct texture_upload {
    const uint8_t* pixels;  // mip chain (texture_file.h), or level 0 alone with texture_single_level
    int width, height;
    int channels;  // 3 or 4
    int flags;
};

struct texture_backend {
    const char* name;
    // Makes a texture; sets *bytes to the texture memory it takes. 0 on failure.
    uint32_t (*create)(const texture_upload* job, int64_t* bytes);
    // Replaces every level of a texture with pixels of the same size.
    void (*replace)(uint32_t handle, const texture_upload* job);
    void (*destroy)(uint32_t handle);
};
extern const texture_backend texture_backend_gl;

// Installs a backend and lets the tile table load its pictures through
// texture_get. texture_start_gl also reads the context's features first
// (false without a current context).
void texture_start(const texture_backend* backend);
bool texture_start_gl();
// Deletes everything (texture_collect(true)) and removes the backend.
void texture_stop();
// Creates a texture from a prepared chain and adds it to the texture memory
// counter (not cached: the caller deletes it with texture_delete).
uint32_t texture_create(const texture_upload* job);
void texture_delete(uint32_t handle);

// ---------------------------------------------------------------------------
// The cache

// The texture of a data name, loaded on first request; 0 when it cannot be
// loaded. A leading "!" loads without the detail reduction. A name differing
// only in letter case from a cached one gives that one with a warning.
uint32_t texture_get(const char* name);
// The RGBA mip chain of a picture for the software ground method (same cache
// rules, a list of its own). The pixels stay owned by the cache.
bool image_get(const char* name, const uint8_t** pixels, int* width, int* height);
// Deletes every texture, pixel image and animation of an older non-zero
// generation; with all, everything (shut-down).
void texture_collect(bool all);

// A new track: the generation advances and the texture memory counter starts
// again from 0.
void texture_generation_advance();
int texture_generation();
// Bytes of texture memory used by this generation's textures.
extern int64_t g_texture_memory;

// The data name of a cached texture (null when unknown) and its tags (null
// when none).
const char* texture_name(uint32_t handle);
const char* texture_info(uint32_t handle);
// Whether a cached texture lets nothing through: no alpha channel, or every
// texel of its picture fully opaque. False for one not in the cache.
bool texture_opaque(uint32_t handle);

// The number of levels the settings drop from a texture (0..10).
int texture_detail();

// The normal or specular companion of a picture: the first that loads of the
// name with its extension replaced by suffix + ".seq", ".png", ".ppm"
// (suffix "_norm" or "_spec"); 0 when none does.
uint32_t texture_companion_get(const char* name, const char* suffix);
// The same over several names in turn (the picture, its skin variant, a
// fallback): the first companion that loads.
uint32_t texture_companion_find(const char* const* names, int count, const char* suffix);

// ---------------------------------------------------------------------------
// Animated textures (".seq")

// Advances every running animation to the tick (once per frame).
void texture_animate(int tick);
// Restarts the animation of a texture from a tick, or pauses it; false when
// the texture is not animated.
bool texture_animation_restart(uint32_t handle, int tick);
bool texture_animation_pause(uint32_t handle);
// The image an animated texture shows now, -1 when it is not animated.
int texture_animation_shown(uint32_t handle);

// ---------------------------------------------------------------------------
// Skin lists: the pictures a part can be dressed in, for the menus

struct texture_skin_list {
    int count;
    char** names;   // data names; the first is null ("default")
    char** labels;  // display names
};

// "default" first, then every ".png" (or ".png.scram") of the file list,
// except normal and specular maps, whose file name begins with the prefix.
void texture_skin_list_make(const char* prefix, texture_skin_list* out);
void texture_skin_list_free(texture_skin_list* list);

// ---------------------------------------------------------------------------
// PNG writing

struct image;
// Any picture the PNG writer takes (files/image.h), written to a temporary
// file that replaces the target once whole; rows bottom to top with
// bottom_up.
bool png_write(const char* name, const image* img, bool bottom_up);
// An 8-bit RGB picture whose rows are given bottom to top (the frame buffer).
bool png_write_rgb_bottom_up(const char* name, const uint8_t* pixels, int width, int height);
// A 16-bit grey picture (heights), samples in host order.
bool png_write_grey16(const char* name, const uint16_t* samples, int width, int height);
// The first "@screenshot%03d.png" (000..999) that does not exist yet; false
// when all do.
bool screenshot_name(char* out, size_t size);
// Reads the front buffer of the current context (or the back buffer, for a
// frame drawn and not yet presented: some systems give no front buffer to
// read) and writes the next screenshot; shows the name written.
bool screenshot_save(bool front_buffer = true);

// For tests: forget every entry without deleting anything and go back to
// generation 0 with no backend.
void texture_reset_for_tests();
