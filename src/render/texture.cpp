// The texture cache: loading by data name, generations, aliases, animated
// textures, the pixel images of the software ground method, skin lists and
// the PNG writers. The OpenGL backend is in texture_gl.cpp.
#include "render/texture.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/mem.h"
#include "base/text.h"
#include "files/config.h"
#include "files/data.h"
#include "files/image.h"
#include "render/render_list.h"
#include "render/settings.h"
#include "render/texture_file.h"
#include "track/tile.h"

// Bytes of texture memory for the current generation. upload adds each new texture's size, get
// adds an entry's size back when a cached entry joins the current generation, and
// texture_generation_advance resets the count to 0.
int64_t g_texture_memory;

namespace {

// One cached texture, found by name through find_entry. The handle comes from the backend, and the
// entry owns both its info and its name strings.
struct texture_entry {
    uint32_t handle;
    int generation;  // last asked for in; 0 is permanent
    int64_t size;    // bytes of texture memory
    char* info;      // tags, or null
    char* name;      // as asked for, without a leading "!"
    bool opaque;     // no texel of the first image lets anything through
};

// A pixel image for the software ground method, kept in the cache's separate pixels list. It is
// never uploaded and never counted in g_texture_memory.
struct pixel_entry {
    char* name;
    mip_chain chain;  // RGBA
    int generation;
    int64_t size;  // width * height * 4
};

// An animated texture, found by its handle. shown is compared with the image that
// texture_sequence_image picks, so texture_animate replaces the texture only when the picked image
// changes.
struct animation {
    uint32_t handle;
    texture_sequence sequence;
    int start_tick;
    bool paused;
    int shown;  // image index now in the texture
    int flags;  // upload flags of the texture
};

// Maps a name to a target. A target may begin with "!", which makes get load it at full detail.
struct alias {
    char* name;
    char* target;
};

// The single cache behind every function here, reached through cache().
struct texture_cache {
    const texture_backend* backend;
    int generation;
    render_list<texture_entry> textures;
    render_list<pixel_entry> pixels;
    render_list<animation> animations;
    render_list<alias> aliases;
};

texture_cache g_cache;

texture_cache& cache() { return g_cache; }

// Limits both the alias hops within one get and the nesting depth of LINK files.
enum { alias_hops_max = 32 };

const char white_texture[] = "@colors/white.png";

// The entry of a name: the exact one, else one equal but for letter case
// (with a warning). Null when none.
template <class Entry>
Entry* find_entry(render_list<Entry>& list, const char* name) {
    for (Entry& e : list)
        if (strcmp(e.name, name) == 0) return &e;
    for (Entry& e : list)
        if (strcasecmp(e.name, name) == 0) {
            message_printf("Warning: case mismatch on '%.900s'\n", name);
            return &e;
        }
    return nullptr;
}

// Unlike find_entry, matches the exact name only and returns the index, or -1.
int find_alias(const char* name) {
    render_list<alias>& list = cache().aliases;
    for (int k = 0; k < list.count; k++)
        if (strcmp(list[k].name, name) == 0) return k;
    return -1;
}

// Replaces the target of an existing name. Otherwise it appends the name with no target and then
// sets the target, so there is never more than one alias per name.
void set_alias(const char* name, const char* target) {
    render_list<alias>& list = cache().aliases;
    int k = find_alias(name);
    if (k < 0) {
        list.push({mem_strdup(name), nullptr});
        k = list.count - 1;
    }
    mem_free(list[k].target);
    list[k].target = mem_strdup(target);
}

// For example, "rock-vrepeat.png" gives repeat_t only and "grass-repeat.png" gives both.
// "-hrepeat." does not contain "-repeat.", because the dash there is followed by "h".
int repeat_flags(const char* name) {
    int flags = 0;
    if (strstr(name, "-hrepeat.")) flags |= texture_repeat_s;
    if (strstr(name, "-vrepeat.")) flags |= texture_repeat_t;
    if (strstr(name, "-repeat.")) flags |= texture_repeat_s | texture_repeat_t;
    return flags;
}

// Whether a PNG is uploaded compressed: "Compress Textures" No never, Always
// always, Yes when its tags ask for it.
bool compress_png(const char* info) {
    // Index 0 is No, 1 is Yes (the "[compress]" tag decides) and 2 is Always.
    switch (g_config.texture_compress.index) {
        case 2: return true;
        case 1: return texture_info_has(info, "[compress]");
        default: return false;
    }
}

// bytes is cleared first, so a missing backend or a failed create reports 0. The memory count
// grows only for a handle that is not 0.
uint32_t upload(const texture_upload* job, int64_t* bytes) {
    *bytes = 0;
    const texture_backend* b = cache().backend;
    if (!b) return 0;
    uint32_t handle = b->create(job, bytes);
    if (handle) g_texture_memory += *bytes;
    return handle;
}

// Whether an upload's level 0 is wholly opaque.
bool opaque_pixels(const texture_upload* job) {
    // Anything other than four channels counts as opaque. Only the width*height pixels of level 0
    // are checked.
    if (job->channels != 4) return true;
    size_t n = (size_t)job->width * job->height;
    for (size_t k = 0; k < n; k++)
        if (job->pixels[k * 4 + 3] != 255) return false;
    return true;
}

// The entry takes info as it is and copies name. It is stamped with the current generation.
void add_entry(uint32_t handle, int64_t size, char* info, const char* name, bool opaque) {
    cache().textures.push({handle, cache().generation, size, info, mem_strdup(name), opaque});
}

// An animated texture: the image of step 0 is uploaded and the animation
// runs from tick 0.
uint32_t make_animation(texture_file* file, const char* name) {
    texture_sequence& q = file->sequence;
    // steps holds image indices, so first is the image shown at step 0.
    int first = q.steps[0];
    const mip_chain& c = q.images[first];
    int flags = repeat_flags(name);
    texture_upload job = {c.pixels, c.width, c.height, c.channels, flags};
    int64_t bytes;
    uint32_t handle = upload(&job, &bytes);
    if (!handle) return 0;
    // Starts unpaused at tick 0 with shown set to first, so texture_animate uploads nothing until
    // the sequence moves to another image.
    cache().animations.push({handle, q, 0, false, first, flags});
    file->sequence = {};  // now owned by the animation
    // An animation may show clear texels in any of its images.
    add_entry(handle, bytes, nullptr, name, c.channels != 4);
    return handle;
}

// Compression is considered only for PNG files. detail is 0 for full detail, otherwise the clamped
// setting.
uint32_t make_picture(texture_file* file, const char* name, int detail) {
    int flags = repeat_flags(name);
    if (file->format == texture_format_png && compress_png(file->info)) flags |= texture_compress;
    texture_prepared p;
    if (!texture_prepare(&file->picture, file->info, detail, name, &p)) {
        log_printf("Can't prepare texture '%.900s' (%dx%d)\n", name, file->picture.width, file->picture.height);
        return 0;
    }
    texture_upload job = {p.chain.pixels, p.chain.width, p.chain.height, p.chain.channels, flags};
    int64_t bytes;
    uint32_t handle = upload(&job, &bytes);
    if (handle) {
        if (!p.power_of_two) message_printf("Warning: Non power of 2 texture '%.950s'\n", name);
        // Opacity is judged from the prepared level 0 that was actually uploaded.
        add_entry(handle, bytes, file->info, name, opaque_pixels(&job));
        file->info = nullptr;  // now owned by the entry
    }
    // The prepared chain is freed whether or not the upload succeeded.
    texture_prepared_free(&p);
    return handle;
}

// Declared ahead so follow_link can call back into get.
uint32_t get(const char* asked, int depth);

// A LINK file: the alias first points at the white texture, so that a link
// back to itself ends there, then at the texture it names.
uint32_t follow_link(const char* name, const char* target, bool full_detail, int depth) {
    // A "!" on the target only asks for full detail; the rest must be an "@" data name that
    // data_name_is_safe accepts.
    const char* bare = target[0] == '!' ? target + 1 : target;
    if (bare[0] != '@' || !data_name_is_safe(bare + 1)) {
        log_printf("LINK in '%.900s' names '%.900s', which is not a data name\n", name, target);
        return 0;
    }
    set_alias(name, white_texture);
    char request[1100];
    // Adds a "!" when the asker wanted full detail and the target has none. For example, asking
    // for "!@a.png" where a links to "@b.png" requests "!@b.png".
    snprintf(request, sizeof request, "%s%s", full_detail && target[0] != '!' ? "!" : "", target);
    // depth + 1 makes nested links stop at alias_hops_max.
    uint32_t handle = get(request, depth + 1);
    // Afterwards the alias points at the real target, so later gets for this name follow the alias
    // and never read the LINK file again.
    set_alias(name, target);
    return handle;
}

uint32_t get(const char* asked, int depth) {
    if (!asked || !asked[0]) return 0;
    // Reached only through nested LINK files, since each one adds a level of depth.
    if (depth > alias_hops_max) {
        message_printf("Warning: LINK loop at '%.900s'\n", asked);
        return 0;
    }
    bool full_detail = asked[0] == '!';
    const char* name = full_detail ? asked + 1 : asked;
    // Aliases, hop by hop; a chain that never ends is a loop.
    for (int hops = 0;; hops++) {
        int k = find_alias(name);
        if (k < 0) break;
        // Reached after 32 successful hops, which counts as a loop even if the chain would end
        // later.
        if (hops == alias_hops_max) {
            message_printf("Warning: LINK loop at '%.900s'\n", asked);
            return 0;
        }
        name = cache().aliases[k].target;
        // A "!" anywhere along the chain turns on full detail for the final load.
        if (name[0] == '!') {
            full_detail = true;
            name++;
        }
    }
    texture_cache& c = cache();
    // A cached texture is returned at whatever detail it first loaded with, even if this request
    // has "!". An entry from an older, non-zero generation joins the current one, and its size
    // counts again toward the reset memory total.
    if (texture_entry* e = find_entry(c.textures, name)) {
        if (e->generation != 0 && e->generation != c.generation) {
            e->generation = c.generation;
            g_texture_memory += e->size;
        }
        return e->handle;
    }
    // Without a backend nothing is read from disk.
    if (!c.backend) return 0;
    // The alias target may be freed by the loads below.
    char* own_name = mem_strdup(name);
    texture_file file;
    bool opened;
    uint32_t handle = 0;
    // opened tells a missing file from one that was found but failed to load. Only the missing
    // case is reported, and only at debug level 1 or higher.
    if (!texture_file_load(own_name, &file, &opened)) {
        if (!opened && g_debug_level >= 1) message_printf("Can't open texture \"%.900s\"\n", own_name);
    } else if (file.format == texture_format_link) {
        handle = follow_link(own_name, file.link, full_detail, depth);
    } else if (file.format == texture_format_anim) {
        handle = make_animation(&file, own_name);
    } else {
        handle = make_picture(&file, own_name, full_detail ? 0 : texture_detail());
    }
    texture_file_free(&file);
    mem_free(own_name);
    return handle;
}

// Deletes the entry at index k, together with every animation that uses its handle. The animation
// list is walked backwards so erasing does not skip elements, and the entry is erased last because
// e refers to it until then.
void delete_texture(int k) {
    texture_cache& c = cache();
    texture_entry& e = c.textures[k];
    bool debug = g_debug_level >= 1;
    if (debug) message_printf("deleting tid %d (%.900s)\n", (int)e.handle, e.name);
    for (int a = c.animations.count; a-- > 0;) {
        if (c.animations[a].handle != e.handle) continue;
        if (debug) message_printf("deleting anim %d for tid %d\n", a, (int)e.handle);
        texture_sequence_free(&c.animations[a].sequence);
        c.animations.erase(a);
    }
    if (c.backend) c.backend->destroy(e.handle);
    mem_free(e.info);
    mem_free(e.name);
    c.textures.erase(k);
}

// Returns the first animation with this handle, or null.
animation* find_animation(uint32_t handle) {
    for (animation& a : cache().animations)
        if (a.handle == handle) return &a;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Backend

void texture_start(const texture_backend* backend) {
    // Tile code can fetch textures through the hook only while a backend is set.
    cache().backend = backend;
    g_tile_texture_hooks.texture_get = backend ? texture_get : nullptr;
}

// texture_collect(true) deletes every texture, pixel image and alias through the normal paths
// before the list storage is released.
void texture_stop() {
    texture_collect(true);
    texture_cache& c = cache();
    c.textures.release();
    c.pixels.release();
    c.animations.release();
    c.aliases.release();
    c.backend = nullptr;
    g_tile_texture_hooks.texture_get = nullptr;
}

// Uploads without a cache entry, so texture_collect never deletes the result. The size still
// counts in g_texture_memory.
uint32_t texture_create(const texture_upload* job) {
    int64_t bytes;
    return upload(job, &bytes);
}

// Destroys only the backend texture. No cache entry or memory count is touched.
void texture_delete(uint32_t handle) {
    if (handle && cache().backend) cache().backend->destroy(handle);
}

// ---------------------------------------------------------------------------
// The cache

uint32_t texture_get(const char* name) { return get(name, 0); }

// The outputs are cleared first, so every failure leaves null and zero sizes. Unlike get, aliases
// are not followed.
bool image_get(const char* asked, const uint8_t** pixels, int* width, int* height) {
    *pixels = nullptr;
    *width = *height = 0;
    if (!asked || !asked[0]) return false;
    bool full_detail = asked[0] == '!';
    const char* name = full_detail ? asked + 1 : asked;
    texture_cache& c = cache();
    pixel_entry* e = find_entry(c.pixels, name);
    if (!e) {
        texture_file file;
        bool opened;
        if (!texture_file_load(name, &file, &opened)) {
            if (!opened && g_debug_level >= 1) message_printf("Can't open texture \"%.900s\"\n", name);
            return false;
        }
        mip_chain chain;
        // Needs picture pixels; a file that loads without them gives no pixel image.
        bool ok = file.picture.pixels && texture_pixel_image(&file.picture, full_detail ? 0 : texture_detail(), &chain);
        if (!ok) log_printf("Can't make a pixel image of '%.900s'\n", name);
        texture_file_free(&file);
        if (!ok) return false;
        // Records width*height*4 bytes, whatever the chain's channels, and does not add this to
        // g_texture_memory.
        e = &c.pixels.push({mem_strdup(name), chain, c.generation, (int64_t)chain.width * chain.height * 4});
    } else if (e->generation != 0 && e->generation != c.generation) {
        e->generation = c.generation;
    }
    *pixels = e->chain.pixels;
    *width = e->chain.width;
    *height = e->chain.height;
    return true;
}

// An item is stale when all is set or when its generation is non-zero and not the current one. For
// example, at generation 3, items of generation 0 and 3 stay and items of generation 2 go. The
// loops run backwards because erase shifts later items down.
void texture_collect(bool all) {
    texture_cache& c = cache();
    auto stale = [&](int generation) { return all || (generation != 0 && generation != c.generation); };
    for (int k = c.textures.count; k-- > 0;)
        if (stale(c.textures[k].generation)) delete_texture(k);
    for (int k = c.pixels.count; k-- > 0;) {
        pixel_entry& e = c.pixels[k];
        if (!stale(e.generation)) continue;
        if (g_debug_level >= 1) message_printf("deleting image %.900s\n", e.name);
        mip_chain_free(&e.chain);
        mem_free(e.name);
        c.pixels.erase(k);
    }
    // Aliases are cleared only on a full collect. Setting count to 0 keeps their storage for
    // reuse.
    if (all) {
        for (alias& a : c.aliases) {
            mem_free(a.name);
            mem_free(a.target);
        }
        c.aliases.count = 0;
    }
}

// Starting from 0, the count then holds only the textures loaded or asked for again since the
// advance, because get adds their sizes back.
void texture_generation_advance() {
    cache().generation++;
    g_texture_memory = 0;
}

int texture_generation() { return cache().generation; }

const char* texture_name(uint32_t handle) {
    for (const texture_entry& e : cache().textures)
        if (e.handle == handle) return e.name;
    return nullptr;
}

const char* texture_info(uint32_t handle) {
    for (const texture_entry& e : cache().textures)
        if (e.handle == handle) return e.info;
    return nullptr;
}

bool texture_opaque(uint32_t handle) {
    for (const texture_entry& e : cache().textures)
        if (e.handle == handle) return e.opaque;
    return false;
}

// Clamped to 0..10; for example, 12 gives 10 and -1 gives 0.
int texture_detail() {
    int n = g_render_settings.texture_detail;
    return n < 0 ? 0 : (n > 10 ? 10 : n);
}

// A leading "!" is dropped, so companions load at normal detail. For example, "@bikes/red.png"
// with "_norm" tries "@bikes/red_norm.seq", then ".png", then ".ppm", and returns the first that
// loads.
uint32_t texture_companion_get(const char* name, const char* suffix) {
    if (!name || !suffix) return 0;
    if (name[0] == '!') name++;
    const char* slash = strrchr(name, '/');
    // The dot is searched for after the last slash, so a dot in a directory name is never taken as
    // the extension.
    const char* dot = strrchr(slash ? slash : name, '.');
    if (!dot) return 0;
    static const char* const extensions[] = {".seq", ".png", ".ppm"};
    for (const char* extension : extensions) {
        char companion[1100];
        // A name that would be truncated gives 0 rather than a partial request.
        if (snprintf(companion, sizeof companion, "%.*s%s%s", (int)(dot - name), name, suffix, extension) >=
            (int)sizeof companion)
            return 0;
        if (uint32_t handle = texture_get(companion)) return handle;
    }
    return 0;
}

// The first name that has a companion wins, in list order.
uint32_t texture_companion_find(const char* const* names, int count, const char* suffix) {
    for (int k = 0; k < count; k++)
        if (uint32_t handle = texture_companion_get(names[k], suffix)) return handle;
    return 0;
}

// ---------------------------------------------------------------------------
// Animations

void texture_animate(int tick) {
    texture_cache& c = cache();
    for (animation& a : c.animations) {
        // A paused animation keeps its current image whatever the tick.
        if (a.paused) continue;
        // The image index is computed from the ticks elapsed since start_tick.
        int shown = texture_sequence_image(&a.sequence, a.start_tick, tick);
        if (shown == a.shown) continue;
        const mip_chain& m = a.sequence.images[shown];
        texture_upload job = {m.pixels, m.width, m.height, m.channels, a.flags};
        // shown is updated even without a backend, so the comparison stays in step.
        if (c.backend) c.backend->replace(a.handle, &job);
        a.shown = shown;
    }
}

// Unpauses the animation and counts it again from tick. Returns false for a handle that is not
// animated.
bool texture_animation_restart(uint32_t handle, int tick) {
    animation* a = find_animation(handle);
    if (!a) return false;
    a->paused = false;
    a->start_tick = tick;
    return true;
}

bool texture_animation_pause(uint32_t handle) {
    animation* a = find_animation(handle);
    if (!a) return false;
    a->paused = true;
    return true;
}

// -1 marks a handle that is not animated.
int texture_animation_shown(uint32_t handle) {
    animation* a = find_animation(handle);
    return a ? a->shown : -1;
}

// ---------------------------------------------------------------------------
// Skin lists

void texture_skin_list_make(const char* prefix, texture_skin_list* out) {
    *out = {};
    // Slot 0 is "default" with no data name; calloc leaves its name null.
    int capacity = 8;
    out->names = (char**)mem_calloc_or_die((size_t)capacity, sizeof(char*));
    out->labels = (char**)mem_calloc_or_die((size_t)capacity, sizeof(char*));
    out->labels[0] = mem_strdup("default");
    out->count = 1;
    size_t prefix_length = strlen(prefix);
    // The list ends at a null name or an empty one.
    for (const char* const* p = file_list_names(); *p && (*p)[0]; p++) {
        const char* name = *p;
        const char* tail;
        // ".png.scram" is tested before ".png".
        if (ends_with(name, ".png.scram"))
            tail = ".png.scram";
        else if (ends_with(name, ".png"))
            tail = ".png";
        else
            continue;
        size_t length = strlen(name) - strlen(tail);  // without the tail
        // Normal maps and specular maps are not skins.
        if ((length >= 5 && strncmp(name + length - 5, "_norm", 5) == 0) ||
            (length >= 5 && strncmp(name + length - 5, "_spec", 5) == 0))
            continue;
        const char* slash = strrchr(name, '/');
        const char* file = slash ? slash + 1 : name;
        // The prefix is matched against the file part only, not the directory.
        if (strncmp(file, prefix, prefix_length) != 0) continue;
        // Both arrays double together, so they always have the same capacity.
        if (out->count == capacity) {
            capacity *= 2;
            out->names = (char**)mem_realloc_or_die(out->names, sizeof(char*) * capacity);
            out->labels = (char**)mem_realloc_or_die(out->labels, sizeof(char*) * capacity);
        }
        // The data name keeps ".png" and drops ".scram": the stream finds it.
        size_t data_length = strlen(name) - (strcmp(tail, ".png.scram") == 0 ? 6 : 0);
        char* data_name = (char*)mem_alloc_or_die(data_length + 2);
        data_name[0] = '@';
        memcpy(data_name + 1, name, data_length);
        data_name[data_length + 1] = 0;
        // For example, "bikes/skin_red.png.scram" with prefix "skin_" gives the data name
        // "@bikes/skin_red.png" and the label "red".
        const char* label = file + prefix_length;
        size_t label_length = (size_t)(name + length - label);
        char* text = (char*)mem_alloc_or_die(label_length + 1);
        memcpy(text, label, label_length);
        text[label_length] = 0;
        out->names[out->count] = data_name;
        out->labels[out->count] = text;
        out->count++;
    }
}

// Frees every counted slot, including slot 0, and leaves the list empty.
void texture_skin_list_free(texture_skin_list* list) {
    for (int k = 0; k < list->count; k++) {
        mem_free(list->names[k]);
        mem_free(list->labels[k]);
    }
    mem_free(list->names);
    mem_free(list->labels);
    *list = {};
}

// ---------------------------------------------------------------------------
// PNG writing

bool png_write(const char* name, const image* img, bool bottom_up) {
    // The named file is replaced only through data_close_replace, after the whole image has been
    // written.
    data_stream* s = data_open_replace(name);
    if (!s) return false;
    if (!image_write_png(s, img, bottom_up)) {
        data_close(s);  // abandons the temporary file
        return false;
    }
    return data_close_replace(s);
}

bool png_write_rgb_bottom_up(const char* name, const uint8_t* pixels, int width, int height) {
    // Three channels of one byte each, with rows stored bottom to top.
    image img = {width, height, 3, 1, (uint8_t*)pixels};
    return png_write(name, &img, true);
}

bool png_write_grey16(const char* name, const uint16_t* samples, int width, int height) {
    // One channel of two bytes per sample, with rows stored top to bottom.
    image img = {width, height, 1, 2, (uint8_t*)samples};
    return png_write(name, &img, false);
}

// Picks the first of "@screenshot000.png" to "@screenshot999.png" that cannot be opened. For
// example, if 000 and 001 exist, the result is 002. Returns false when all 1000 exist.
bool screenshot_name(char* out, size_t size) {
    for (int k = 0; k < 1000; k++) {
        snprintf(out, size, "@screenshot%03d.png", k);
        data_stream* s = data_open(out, "rb");
        if (!s) return true;
        data_close(s);
    }
    return false;
}

// Frees every item directly without calling the backend's destroy, then clears the backend, the
// generation, the memory count and the tile hook.
void texture_reset_for_tests() {
    texture_cache& c = cache();
    for (texture_entry& e : c.textures) {
        mem_free(e.info);
        mem_free(e.name);
    }
    for (pixel_entry& e : c.pixels) {
        mip_chain_free(&e.chain);
        mem_free(e.name);
    }
    for (animation& a : c.animations) texture_sequence_free(&a.sequence);
    for (alias& a : c.aliases) {
        mem_free(a.name);
        mem_free(a.target);
    }
    c.textures.release();
    c.pixels.release();
    c.animations.release();
    c.aliases.release();
    c.backend = nullptr;
    c.generation = 0;
    g_texture_memory = 0;
    g_tile_texture_hooks.texture_get = nullptr;
}
