// dwtool track hash TRACK: loads the track as the game does (without
// pictures and models) and prints its track hash, the 40 hexadecimal digits
// a race server compares.
//
// dwtool track info TRACK: the same load, then what it found: the files of
// the folder (needed ones marked), billboards, statues (solid ones apart),
// flaggers, cameras, starting-gate spots, checkpoints, the lap lists and the
// hash.
#include <cstdio>
#include <cstring>

#include "base/digest.h"
#include "dwtool/commands.h"
#include "game/catalogues.h"
#include "game/reset.h"
#include "race/gates.h"
#include "sim/shape.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

void print_info(FILE* out) {
    const track_state& tr = g_track;
    fprintf(out, "track %s (%s)\n", tr.folder, tr.display);
    bool found[track_file_count];
    track_files_found(tr.folder, found);
    fprintf(out, "files:");
    for (int i = 0; i < track_file_count; i++)
        if (found[i]) fprintf(out, " %s", track_files[i].name);
    fprintf(out, "\nmissing:");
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
    for (int i = g.first_file_statue; i < g.statue_count; i++) solid += g.statues[i].shape != nullptr;
    fprintf(out, "billboards: %d\n", g.billboard_count - g.first_file_billboard);
    fprintf(out, "statues: %d (%d solid)\n", g.statue_count - g.first_file_statue, solid);
    fprintf(out, "flaggers: start %s, finish %s, gates %d\n", g.start.present ? "yes" : "no",
            g.finish.present ? "yes" : "no", g.gate_flagger_count);
    int gate_cameras = 0;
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

}  // namespace

int cmd_track(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "hash") != 0 && strcmp(argv[1], "info") != 0)) return dwtool_usage("track");
    track_hooks_install();
    track_list_build();
    int listed = track_find(argv[2]);
    bool loaded = track_load(argv[2], listed >= 0 ? g_tracks[listed].display : nullptr, nullptr);
    track_list_free();
    if (!loaded) {
        fprintf(stderr, "dwtool: cannot load the track '%s'\n", argv[2]);
        return 1;
    }
    char hex[41];
    sha1_hex(g_track.hash, hex);
    if (strcmp(argv[1], "info") == 0) {
        print_info(stdout);
        printf("hash: %s\n", hex);
    } else {
        printf("%s\n", hex);
    }
    track_unload();
    shape_cache_free();
    return 0;
}
