// The scenery files: whatever the bytes, reading "billboards", "statues",
// "flaggers", "lighting" and "cameras" keeps every list within its count,
// every gate flagger's gates within the checkpoints, the planes in range and
// the gate camera table pointing at cameras that exist.
#include <cmath>

#include "fuzz_files.h"
#include "track/scenery.h"
#include "track/terrain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static terrain t;
    if (!t.heights && !terrain_create(&t, 3, 4.0f, nullptr)) abort();
    scenery_free();
    const int checkpoints = 5;
    const char* names[] = {"billboards", "statues", "flaggers", "lighting", "cameras"};
    for (int k = 0; k < 5; k++) {
        data_stream* s = fuzz_stream(names[k], data, size);
        switch (k) {
            case 0: scenery_read_billboards(s, &t); break;
            case 1: scenery_read_statues(s, &t); break;
            case 2: scenery_read_flaggers(s, &t, checkpoints); break;
            case 3: scenery_read_lighting(s); break;
            case 4: scenery_read_cameras(s, &t); break;
        }
        data_close(s);
    }
    const scenery& g = g_scenery;
    if (g.billboard_count < 0 || g.billboard_count > g.billboard_capacity) abort();
    if (g.statue_count < 0 || g.statue_count > g.statue_capacity) abort();
    for (int i = 0; i < g.gate_flagger_count; i++)
        for (int gate : g.gate_flaggers[i].gates)
            if (gate < -1 || gate >= checkpoints) abort();
    const lighting& l = g.light;
    if (!(l.near_plane >= 1.0f / 1024 && l.near_plane <= 0.875f)) abort();
    if (!(l.far_plane >= l.near_plane && l.far_plane <= 1048576)) abort();
    if (l.flare_count > l.flare_capacity) abort();
    for (int i = 0; i < l.flare_count; i++)
        if (l.flares[i].count < 0 || l.flares[i].count > scenery_flare_elements) abort();
    for (int c : g.gate_cameras)
        if (c < -1 || c >= g.camera_count) abort();
    int near[64];
    scenery_build_regions(t.world_size, 0);
    statues_near(10, 10, t.world_size, near, 64);
    scenery_free();
    return 0;
}
