// dwtool track hash TRACK: loads the track as the game does (without
// pictures and models) and prints its track hash, the 40 hexadecimal digits
// a race server compares.
//
// dwtool track info TRACK: the same load, then what it found: the files of
// the folder (needed ones marked), billboards, statues (solid ones apart),
// flaggers, cameras, starting-gate spots, checkpoints, the lap lists and the
// hash.
//
// dwtool track new NAME --size N: a flat track folder NAME in the home
// folder, N ft square (a power of two, 64 to 8192; samples 1 ft apart), one
// packed-dirt surface, an eight-rider gate near the +z edge facing -z and a
// lap line 40 ft ahead of it: ground for the editor to shape.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/digest.h"
#include "base/mem.h"
#include "files/data.h"
#include "dwtool/commands.h"
#include "game/catalogues.h"
#include "game/reset.h"
#include "race/gates.h"
#include "sim/shape.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Prints what track_load left in g_track, g_scenery and g_gates, so it must run after a successful
// track_load and before track_unload. The order is the folder and display name, the files found
// and then the files missing, the scenery counts, the lighting, and last the gates and lap lists.
void print_info(FILE* out) {
    const track_state& tr = g_track;
    fprintf(out, "track %s (%s)\n", tr.folder, tr.display);
    bool found[track_file_count];
    track_files_found(tr.folder, found);
    fprintf(out, "files:");
    for (int i = 0; i < track_file_count; i++)
        if (found[i]) fprintf(out, " %s", track_files[i].name);
    fprintf(out, "\nmissing:");
    // A missing file gets "(needed)" when its needed flag is set and no found file shares its
    // group. Group 0 counts as no group, so two ungrouped files never stand in for each other. For
    // example, if two files share group 3 and only one is found, the other is listed without the
    // mark.
    for (int i = 0; i < track_file_count; i++) {
        if (found[i]) continue;
        // A needed file is missed only when no file of its group stands in.
        bool needed = track_files[i].needed;
        for (int k = 0; k < track_file_count && needed; k++)
            if (found[k] && track_files[k].group && track_files[k].group == track_files[i].group) needed = false;
        fprintf(out, " %s%s", track_files[i].name, needed ? " (needed)" : "");
    }
    fprintf(out, "\n");

    const scenery& g = g_scenery;
    int solid = 0;
    // Counting starts at first_file_statue, as the totals below subtract that index too, so
    // entries before it are left out of both the total and the solid count.
    for (int i = g.first_file_statue; i < g.statue_count; i++) solid += g.statues[i].shape != nullptr;
    fprintf(out, "billboards: %d\n", g.billboard_count - g.first_file_billboard);
    fprintf(out, "statues: %d (%d solid)\n", g.statue_count - g.first_file_statue, solid);
    fprintf(out, "flaggers: start %s, finish %s, gates %d\n", g.start.present ? "yes" : "no",
            g.finish.present ? "yes" : "no", g.gate_flagger_count);
    int gate_cameras = 0;
    // A gate without a camera holds a negative entry, so only entries of 0 and above are counted.
    for (int c : g.gate_cameras) gate_cameras += c >= 0;
    fprintf(out, "cameras: %d (%d gates have one)\n", g.camera_count, gate_cameras);
    const lighting& l = g.light;
    fprintf(out, "lighting: sun [%.3f %.3f %.3f], fog %g, planes %g..%g, flares %d\n", l.sun[0], l.sun[1], l.sun[2],
            (double)l.fog_density, (double)l.near_plane, (double)l.far_plane, l.flare_count);
    const timing_gates& t = g_gates;
    fprintf(out, "gate spots: %d\n", t.spot_count);
    fprintf(out, "checkpoints: %d%s\n", t.checkpoint_count, t.timed ? "" : " (no lap timing)");
    fprintf(out, "first lap: %d checkpoints, %d segments; normal lap: %d checkpoints, %d segments\n", t.first_count,
            t.first_segments, t.normal_count, t.normal_segments);
}

constexpr int new_gate_spots = 8;
// With 8 spots 4 ft apart, the spots' offsets run from -14 to +14 ft about the centre of the
// field.
constexpr float new_spot_spacing = 4;     // ft between gate spots
constexpr float new_lap_line_ahead = 40;  // ft from the gate to the lap line
constexpr float new_lap_line_radius = 40;

// Returns the result of data_close_replace, so a write that fails only when it is committed still
// counts as a failure.
bool write_text(const char* name, const char* text) {
    data_stream* s = data_open_replace(name);
    if (!s) return false;
    data_puts(s, text);
    return data_close_replace(s);
}

bool write_tiles(const char* name) {
    tile t;
    tile_defaults(&t);
    t.texture_name = (char*)"@hardpack.png";
    const friction_point friction[] = {{1.1f, 1}, {1.2f, 5}, {1.05f, 15}, {0.9f, 40}, {0.8f, 80}};
    for (int k = 0; k < 5; k++) t.friction[k] = friction[k];
    t.roll[0] = {3, 12, 1};
    t.roll[1] = {3.5f, 14, 60};
    data_stream* s = data_open_replace(name);
    if (!s) return false;
    bool ok = tile_write_tileinfo(s, &t, 1);
    // The stream is closed even when writing the tile entry failed, and the result is true only if
    // both the write and the close succeed.
    return data_close_replace(s) && ok;
}

// The map is all zero bytes, one per cell over side × side cells, so every cell holds the same
// tile value.
bool write_map(const char* name, int side) {
    uint8_t* map = (uint8_t*)mem_calloc_or_die((size_t)side * side, 1);
    data_stream* s = data_open_replace(name);
    bool ok = s && tile_write_map(s, map, side);
    // A null stream leaves ok false and skips the close. The buffer is freed either way.
    if (s) ok = data_close_replace(s) && ok;
    mem_free(map);
    return ok;
}

int track_new(int argc, char** argv) {
    // The expected layout is argv[1] "new", argv[2] the name, argv[3] "--size" and argv[4] the
    // number.
    if (argc != 5 || strcmp(argv[3], "--size") != 0) return dwtool_usage("track");
    const char* name = argv[2];
    char* end = nullptr;
    long size = strtol(argv[4], &end, 10);
    int exponent = 0;
    while (exponent <= terrain_max_exponent && (2L << exponent) != size) exponent++;
    // The exponent passes its limit only when no power of two matched. An empty or non-numeric
    // size parses as 0, which matches none. The check on *end rejects trailing text such as
    // "64ft", and the size < 64 check rejects the smaller powers.
    if (!end || *end || exponent > terrain_max_exponent || size < 64) {
        fprintf(stderr, "dwtool: --size takes a power of two from 64 to 8192 (ft)\n");
        return 2;
    }
    if (data_plain_file_name(name) != plain_name_ok) {
        fprintf(stderr, "dwtool: a track name is letters, digits, '_', '-' and '.', not '%s'\n", name);
        return 2;
    }
    // A track counts as already there only if its terrain.hf opens. Other files left in the folder
    // do not stop the write.
    char probe[track_folder_max + 64];
    track_file_name(name, "terrain.hf", probe, sizeof probe);
    data_stream* old = data_open(probe, "rb");
    if (old) {
        data_close(old);
        fprintf(stderr, "dwtool: a track '%s' exists already\n", name);
        return 1;
    }
    // The same sun vector is formatted into the lighting file below, and the colour and ambient
    // match the 0.8 and 0.4 written there.
    terrain_lighting light = {{-0.550303f, 0.600330f, 0.580319f}, {0.8f, 0.8f, 0.8f}, {0.4f, 0.4f, 0.4f}, false};
    terrain t = {};
    if (!terrain_create(&t, exponent, 1.0f, &light)) {
        fprintf(stderr, "dwtool: cannot make a field of %ld ft\n", size);
        return 1;
    }
    // The zeroed block starts every count at 0, and every coordinate not set below (each height,
    // the x and y of the lap direction) stays 0.
    timing_gates* g = (timing_gates*)mem_calloc_or_die(1, sizeof(timing_gates));
    float centre = size / 2.0f, gate_z = size * 0.8f;
    for (int i = 0; i < new_gate_spots; i++) {
        gate_spot& p = g->spots[g->spot_count++];
        // Index i sits (i − 3.5) × 4 ft from the centre. For size 64, the centre is 32 and gate_z
        // is 51.2, so the spots run from x 18 to x 46.
        p.position[0] = centre + (i - (new_gate_spots - 1) / 2.0f) * new_spot_spacing;
        p.position[2] = gate_z;
        p.model = "@startgate.jm";
        p.texture = "@startgate.ppm";
        p.shape = "@startgate.shp";
    }
    checkpoint& lap = g->checkpoints[g->checkpoint_count++];
    // The lap line lies 40 ft towards −z, the way the gate faces, and its direction points that
    // way too. For size 64 it sits at z 11.2.
    lap.point[0] = centre, lap.point[2] = gate_z - new_lap_line_ahead;
    lap.direction[2] = -1;
    lap.radius = new_lap_line_radius;
    // Both lap lists hold only checkpoint 0, so that single line closes every lap.
    g->first_lap[g->first_count++] = 0;
    g->normal_lap[g->normal_count++] = 0;

    char file[track_folder_max + 64], text[512];
    // Each call overwrites the shared buffer file, so a path is good only until the next call.
    // Every write below uses its path before path is called again.
    auto path = [&](const char* f) {
        track_file_name(name, f, file, sizeof file);
        return file;
    };
    snprintf(text, sizeof text,
             "sun_vector [ %f %f %f ]\nsun_color [ 0.8 0.8 0.8 ]\nambient [ 0.4 0.4 0.4 ]\nglobal_ambient [ 0.2 0.2 0.2 ]\n",
             light.sun[0], light.sun[1], light.sun[2]);
    char desc[300];
    snprintf(desc, sizeof desc, "%s\n", name);
    // The chain stops at the first failure and keeps that file's name for the message. Files
    // written before it stay on disk.
    const char* failed = nullptr;
    if (!write_text(path("desc"), desc)) failed = "desc";
    if (!failed && !write_text(path("lighting"), text)) failed = "lighting";
    if (!failed && !terrain_write_hf(&t, path("terrain.hf"), true)) failed = "terrain.hf";
    if (!failed && !terrain_write_shading(&t, path("shadingx2.ppm"))) failed = "shadingx2.ppm";
    if (!failed && !terrain_write_shadows(&t, path("shadows.pgm"))) failed = "shadows.pgm";
    if (!failed && !write_tiles(path("tileinfo"))) failed = "tileinfo";
    // The map's side is 1 << exponent, half the size in ft: 32 cells for a 64 ft field.
    if (!failed && !write_map(path("tilemap"), 1 << exponent)) failed = "tilemap";
    if (!failed && !gates_write(g, path("timing_gates"))) failed = "timing_gates";
    // Freed on both the success and the failure path, before the outcome is reported.
    mem_free(g);
    terrain_free(&t);
    if (failed) {
        fprintf(stderr, "dwtool: cannot write '%s' of the track '%s'\n", failed, name);
        return 1;
    }
    char where[2048];
    // An empty file name gives the folder itself. A name starting with '@' is turned into a real
    // path by data_write_path when that succeeds, and is printed as it stands otherwise.
    track_file_name(name, "", file, sizeof file);
    if (file[0] == '@' && data_write_path(file + 1, where, sizeof where))
        printf("%s\n", where);
    else
        printf("%s\n", file);
    return 0;
}

}  // namespace

int cmd_track(int argc, char** argv) {
    // "new" is checked first because it takes five arguments, and the argc test below allows only
    // three.
    if (argc >= 2 && strcmp(argv[1], "new") == 0) return track_new(argc, argv);
    if (argc != 3 || (strcmp(argv[1], "hash") != 0 && strcmp(argv[1], "info") != 0)) return dwtool_usage("track");
    track_hooks_install();
    track_list_build();
    int listed = track_find(argv[2]);
    // The display name comes from the track list when the track is found there, and is null
    // otherwise. The list is freed as soon as the load has returned.
    bool loaded = track_load(argv[2], listed >= 0 ? g_tracks[listed].display : nullptr, nullptr);
    track_list_free();
    if (!loaded) {
        fprintf(stderr, "dwtool: cannot load the track '%s'\n", argv[2]);
        return 1;
    }
    // 40 hexadecimal digits plus the terminating zero.
    char hex[41];
    sha1_hex(g_track.hash, hex);
    if (strcmp(argv[1], "info") == 0) {
        print_info(stdout);
        printf("hash: %s\n", hex);
    } else {
        printf("%s\n", hex);
    }
    // The track is unloaded before the shape cache is freed.
    track_unload();
    shape_cache_free();
    return 0;
}
