// dwtool bench render [--track T] [--riders N] [--size WxH] [--frames F]
// [--fugly] [--no-shaders] [--no-scenery]: the cost of drawing the scene,
// with the shader programs as the game builds them by default and the
// track's scenery (without it: the ground and the riders alone). N riders
// (default 40) race on the track (default rabbithill) from its starting
// gate, driven by the headless race's test driver; every frame the race
// advances by the ticks of one 60 Hz frame (not timed) and the scene is
// drawn from the leader's chase view at W x H (default 1280 x 720) on a
// hidden window, then presented. The first frames, while the ground
// textures are still first rendered, are not timed. Printed: mean and
// 99th-percentile milliseconds per frame (the drawing, a glFinish and the
// buffer swap), frames a second, the processor time per frame of all the
// process's threads, and the render statistics: mean and largest ground and
// model polygons, texture and shader changes per frame.
#include <GL/gl.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "dwtool/commands.h"
#include "dwtool/race.h"
#include "platform/window.h"
#include "race/rules.h"
#include "render/gl_ext.h"
#include "render/ground.h"
#include "render/scene.h"
#include "render/texture.h"
#include "sim/state.h"
#include "track/terrain.h"

namespace {

constexpr int warm_up_frames = 10;

// Processor time of the whole process (the software rasteriser's threads
// too): on a loaded machine a steadier measure of the work than the clock.
double process_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// The leader of the running order (slot 0 before there is one).
int leader() {
    if (g_race.running_count > 0 && g_sim.bikes[g_race.running_order[0].slot]) return g_race.running_order[0].slot;
    for (int k = 0; k < max_riders; k++)
        if (g_sim.bikes[k]) return k;
    return 0;
}

}  // namespace

int bench_render(const char* track, int riders, int width, int height, int frames, bool fugly, bool shaders,
                 bool scenery) {
    window* w = dwtool_scene_open("dwtool bench render", width, height, fugly, shaders);
    if (!w) return 1;
    int status = 1;
    {
        char folder[1024];
        fprintf(stderr, "loading %s with %d riders\n", track, riders);
        if (dwtool_scene_load(track, riders, ground_method_fbo, folder, sizeof folder, scenery)) {
            std::vector<double> times;
            times.reserve(frames);
            int64_t sums[counter_count] = {};
            g_render_counters = {};
            double tick_credit = 0, cpu_total = 0;
            for (int frame = 0; frame < frames + warm_up_frames; frame++) {
                // 60 frames a second of race time.
                for (tick_credit += 128.0 / 60; tick_credit >= 1; tick_credit--) headless_race_tick();
                float eye[3], orientation[9];
                if (!camera_chase(leader(), eye, orientation)) break;
                if (frame == 0) dwtool_scene_settle(eye, orientation);
                ground_refresh(&g_terrain);
                double start = clock_real_seconds(), cpu_start = process_seconds();
                scene_draw(eye, orientation, 90, width, height, -1);
                glFinish();
                window_present(w);
                double spent = clock_real_seconds() - start, cpu = process_seconds() - cpu_start;
                if (frame < warm_up_frames) {
                    if (frame == warm_up_frames - 1) g_render_counters = {};
                    continue;
                }
                times.push_back(spent);
                cpu_total += cpu;
                for (int k = 0; k < counter_count; k++) sums[k] += g_render_counters.value[k];
                if ((frame - warm_up_frames + 1) % 50 == 0)
                    fprintf(stderr, "%d frames\n", frame - warm_up_frames + 1);
            }
            if (!times.empty()) {
                double total = 0;
                for (double t : times) total += t;
                double mean = total / times.size();
                std::vector<double> sorted = times;
                std::sort(sorted.begin(), sorted.end());
                double p99 = sorted[std::min(sorted.size() - 1, (size_t)(sorted.size() * 0.99))];
                int n = (int)times.size();
                printf("track %s, %d riders, %d x %d, %d frames%s%s\n", track, riders, width, height, n,
                       fugly ? ", --fugly" : "", scenery ? "" : ", no scenery");
                printf("renderer: %s, shaders %s\n", g_scene_caps.renderer, g_scene_flags.shaders_active ? "on" : "off");
                printf("frame mean %.2f ms, p99 %.2f ms, %.1f frames a second\n", mean * 1000, p99 * 1000, 1 / mean);
                printf("processor time per frame (all threads): %.2f ms\n", cpu_total / n * 1000);
                static const char* const names[counter_count] = {"model polygons", "ground polygons", "billboards",
                                                                 "decals", "texture changes", "shader changes"};
                for (int k = 0; k < counter_count; k++)
                    printf("%s per frame: mean %.0f, max %lld\n", names[k], (double)sums[k] / n,
                           (long long)g_render_counters.max[k]);
                status = 0;
            }
            dwtool_scene_unload(riders);
        }
    }
    dwtool_scene_close(w);
    return status;
}

int cmd_bench_render(int argc, char** argv) {
    constexpr const char* default_track = "rabbithill";
    constexpr int default_riders = 40;
    const char* track = default_track;
    int riders = default_riders, width = 1280, height = 720, frames = 300;
    bool fugly = false, shaders = true, scenery = true;
    for (int i = 2; i < argc; i++) {
        const char* a = argv[i];
        bool more = i + 1 < argc;
        char tail;
        if (strcmp(a, "--track") == 0 && more) {
            track = argv[++i];
        } else if (strcmp(a, "--riders") == 0 && more && dwtool_parse_int(argv[i + 1], 1, max_riders, &riders)) {
            i++;
        } else if (strcmp(a, "--frames") == 0 && more && dwtool_parse_int(argv[i + 1], 1, 100000, &frames)) {
            i++;
        } else if (strcmp(a, "--size") == 0 && more &&
                   sscanf(argv[i + 1], "%dx%d%c", &width, &height, &tail) == 2 && width >= 16 && height >= 16 &&
                   width <= 4096 && height <= 4096) {
            i++;
        } else if (strcmp(a, "--fugly") == 0) {
            fugly = true;
        } else if (strcmp(a, "--no-shaders") == 0) {
            shaders = false;
        } else if (strcmp(a, "--no-scenery") == 0) {
            scenery = false;
        } else {
            fprintf(stderr, "dwtool bench: bad argument '%s'\n", a);
            return dwtool_usage("bench");
        }
    }
    return bench_render(track, riders, width, height, frames, fugly, shaders, scenery);
}
