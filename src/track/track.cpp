// The track load, the unload and the track hash.
#include "track/track.h"

#include <cstdio>
#include <cstring>

#include "base/digest.h"
#include "base/log.h"
#include "files/data.h"
#include "track/scenery.h"
#include "track/terrain.h"

// Holds the loaded track. track_load resets it before reading and again when the terrain fails, so
// `loaded` is true only after a load has run through to the cameras.
track_state g_track;
track_hooks g_track_hooks;

// Group 1 pairs the two shading files and group 2 the two tile tables. The `hashed` flags mark the
// same seven files that track_load feeds into the hash.
const track_file track_files[track_file_count] = {
    {"desc", 0, false, false},
    {"terrain.hf", 0, true, true},
    {"terrain.png", 0, false, true},
    {"shadingx2.ppm", 1, true, false},
    {"shading.ppm", 1, true, false},
    {"shadows.pgm", 0, false, false},
    {"tileinfo", 2, true, true},
    {"texturelist", 2, true, true},
    {"tilemap", 0, true, true},
    {"decals", 0, false, false},
    {"lighting", 0, false, false},
    {"timing_gates", 0, false, true},
    {"flaggers", 0, false, false},
    {"billboards", 0, false, false},
    {"statues", 0, false, true},
    {"map.png", 0, false, false},
    {"cameras", 0, false, false},
    {"lines_novice", 0, false, false},
    {"lines_amateur", 0, false, false},
    {"lines_expert", 0, false, false},
};

namespace {

constexpr int hash_block = 1024;

// The folder as data streams open it: a plain path stays, a name gets "@".
void folder_data_name(const char* folder, char* out, int size) {
    // A leading '/', '.' or '@' marks a path or an existing data name, which is kept as given;
    // anything else gets '@' in front. For example, "rabbithill/" becomes "@rabbithill/", and the
    // loop below trims it to "@rabbithill". Because '@' counts as a path, calling this again on
    // its own output changes nothing.
    bool path = folder[0] == '/' || folder[0] == '.' || folder[0] == '@';
    snprintf(out, (size_t)size, "%s%s", path ? "" : "@", folder);
    size_t n = strlen(out);
    while (n > 1 && out[n - 1] == '/') out[--n] = 0;
}

// A folder and file name longer than the buffer is cut short by snprintf.
data_stream* open_file(const char* folder, const char* file) {
    char name[track_folder_max + 64];
    track_file_name(folder, file, name, sizeof name);
    return data_open(name, "rb");
}

// Every byte of a stream into the hash, in blocks.
void hash_stream(sha1_context* c, data_stream* s) {
    // A missing file gives a null stream and adds nothing, so it hashes the same as an empty file.
    if (!s) return;
    unsigned char block[hash_block];
    size_t n;
    while ((n = data_read(s, block, sizeof block)) > 0) sha1_add(c, block, n);
}

void hash_file(sha1_context* c, const char* folder, const char* file) {
    data_stream* s = open_file(folder, file);
    hash_stream(c, s);
    if (s) data_close(s);
}

// The model files of the statues, each once, in statue order.
void hash_models(sha1_context* c) {
    const scenery& g = g_scenery;
    for (int i = 0; i < g.statue_count; i++) {
        const char* name = g.statues[i].model_name;
        if (!name) continue;
        bool seen = false;
        // Only statues before i are compared, so each model name is hashed at its first
        // occurrence. Model names are opened as data names of their own, not under the track
        // folder.
        for (int k = 0; k < i && !seen; k++)
            seen = g.statues[k].model_name && strcmp(g.statues[k].model_name, name) == 0;
        if (seen) continue;
        data_stream* s = data_open(name, "rb");
        hash_stream(c, s);
        if (s) data_close(s);
    }
}

void texture_memory_line(const char* after) {
    // Prints only at debug level 1 or above, and only when the texture_memory hook is set.
    if (g_debug_level >= 1 && g_track_hooks.texture_memory)
        log_printf("%lu bytes texture memory used after %s\n", (unsigned long)g_track_hooks.texture_memory(), after);
}

}  // namespace

void track_file_name(const char* folder, const char* file, char* out, int size) {
    char base[track_folder_max + 8];
    folder_data_name(folder, base, sizeof base);
    snprintf(out, (size_t)size, "%s/%s", base, file);
}

// Only whether each file opens is recorded; the `needed` and `group` rules are left to the caller.
void track_files_found(const char* folder, bool found[track_file_count]) {
    for (int i = 0; i < track_file_count; i++) {
        data_stream* s = open_file(folder, track_files[i].name);
        found[i] = s != nullptr;
        if (s) data_close(s);
    }
}

bool track_load(const char* folder, const char* display, const terrain_setup* setup) {
    track_state& tr = g_track;
    tr = track_state{};
    char data_name[track_folder_max + 8];
    folder_data_name(folder, data_name, sizeof data_name);
    // The stored folder drops the '@'. `%.255s` keeps at most 255 characters, leaving room for the
    // terminator in 256 bytes.
    snprintf(tr.folder, sizeof tr.folder, "%.255s", data_name[0] == '@' ? data_name + 1 : data_name);
    snprintf(tr.display, sizeof tr.display, "%.255s", display ? display : tr.folder);

    sha1_context hash;
    sha1_begin(&hash);
    // Frees the scenery before the lighting read, so the lighting and the scenery start from
    // empty.
    scenery_free();

    loading_begin("Scanning");
    // The hash depends on order: these five files, then timing_gates, statues and the statue
    // models. Reordering them changes every track's hash.
    static const char* const scanned[] = {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"};
    for (const char* file : scanned) {
        hash_file(&hash, data_name, file);
        loading_tick();
    }
    loading_end();
    if (g_debug_level >= 1) log_printf("Loading '%s'\n", data_name);

    // Must come before the terrain load, because the sun, its colour, the ambient light and the
    // dynamic flag are copied from g_scenery.light into the terrain setup below. They replace
    // whatever the caller's setup gave.
    track_read_lighting(data_name);

    terrain_setup terrain_wanted;
    terrain_setup_defaults(&terrain_wanted);
    if (setup) terrain_wanted = *setup;
    const lighting& l = g_scenery.light;
    for (int k = 0; k < 3; k++) {
        terrain_wanted.light.sun[k] = l.sun[k];
        terrain_wanted.light.sun_colour[k] = l.sun_colour[k];
        terrain_wanted.light.ambient[k] = l.ambient[k];
    }
    terrain_wanted.light.dynamic = l.dynamic;
    // This is the only failing step. The lighting already read is freed and the state is cleared
    // again.
    if (!terrain_load(&g_terrain, data_name, &terrain_wanted)) {
        scenery_free();
        tr = track_state{};
        return false;
    }
    texture_memory_line("hf creation");

    hash_file(&hash, data_name, "timing_gates");
    // Without the load_gates hook there are 0 checkpoints for the flaggers.
    int checkpoints = g_track_hooks.load_gates ? g_track_hooks.load_gates(data_name) : 0;

    hash_file(&hash, data_name, "statues");
    track_read_scenery(data_name, &g_terrain, checkpoints);

    loading_begin("Loading map");
    texture_memory_line("statue creation");
    char map[track_folder_max + 64];
    track_file_name(data_name, "map.png", map, sizeof map);
    tr.map_texture = g_tile_texture_hooks.texture_get ? g_tile_texture_hooks.texture_get(map) : 0;
    loading_end();

    if (g_track_hooks.editor_setup) g_track_hooks.editor_setup();

    // Must follow track_read_scenery, since hash_models walks g_scenery.statues.
    hash_models(&hash);
    sha1_end(&hash, tr.hash);

    // The cameras are read after the hash is sealed, so they never affect it. A missing file
    // passes a null stream to the reader.
    data_stream* s = open_file(data_name, "cameras");
    scenery_read_cameras(s, &g_terrain);
    if (s) data_close(s);

    tr.loaded = true;
    return true;
}

void track_read_lighting(const char* folder) {
    data_stream* s = open_file(folder, "lighting");
    scenery_read_lighting(s);
    if (s) data_close(s);
}

void track_read_scenery(const char* folder, const terrain* t, int checkpoints) {
    // Reserves scenery_particle_pool blank billboards at the front of the billboard list, ahead of
    // anything read from the files.
    for (int i = 0; i < scenery_particle_pool; i++) billboard_create(nullptr, 0, 0, 0, 1, 1, nullptr);

    loading_begin("Loading flaggers");
    data_stream* s = open_file(folder, "flaggers");
    scenery_read_flaggers(s, t, checkpoints);
    if (s) data_close(s);
    loading_end();
    texture_memory_line("flagger creation");

    // Marks where the file-read billboards and statues begin. Everything before them was made
    // earlier: the pool, the flaggers' entries and the gate bars from load_gates.
    g_scenery.first_file_billboard = g_scenery.billboard_count;
    g_scenery.first_file_statue = g_scenery.statue_count;

    // "flaggers" is read even when missing, with a null stream. The billboards and statues show
    // loading progress only when their file opens.
    if ((s = open_file(folder, "billboards"))) {
        loading_begin("Loading billboards");
        scenery_read_billboards(s, t);
        data_close(s);
        loading_end();
        texture_memory_line("billboard creation");
    }

    if ((s = open_file(folder, "statues"))) {
        loading_begin("Loading statues");
        scenery_read_statues(s, t);
        data_close(s);
        loading_end();
    }

    // Every solid statue, the gate bars among them.
    scenery_build_regions(t->world_size, 0);
}

void track_unload() {
    log_text("Deallocating track\n");
    // The layers above are freed before the scenery and terrain they were set up on.
    if (g_track_hooks.editor_free) g_track_hooks.editor_free();
    if (g_track_hooks.free_gates) g_track_hooks.free_gates();
    scenery_free();
    terrain_free(&g_terrain);
    g_track = track_state{};
    log_text("Finished deallocating track\n");
}
