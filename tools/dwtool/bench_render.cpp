// dwtool bench render [--track T] [--riders N] [--size WxH] [--frames F]
// [--preset NAME] [--fugly] [--no-shaders] [--no-scenery] [--picture OUT.png]:
// the cost of drawing the scene at the game's default settings (or a
// graphics preset's), with the track's scenery (without it: the ground and
// the riders alone). N riders (default 40) race on the track (default
// rabbithill) from its starting gate, driven by the headless race's test
// driver; every frame the race advances by the ticks of one 60 Hz frame (not
// timed) and the scene is drawn from the leader's chase view at W x H
// (default 1280 x 720) on a hidden window with the leader's HUD over it,
// then presented. The first frames, while the ground textures are still
// first rendered, are not timed.
//
// Printed: mean and 99th-percentile milliseconds per frame (the drawing, a
// glFinish and the buffer swap), frames a second, the processor time per
// frame of all the process's threads (the software rasteriser's threads
// too) and of the drawing thread alone, that time split by pass, and the
// render statistics per frame. The split comes from every second frame drawn
// once more, finishing each pass before the next begins: the processor time
// of all threads over a pass is what the pass costs, that of the drawing
// thread the part spent outside the rasteriser's threads (our code, the
// driver's state changes, the vertex work), the rest is fill.
#include <GL/gl.h>

#include <strings.h>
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
#include "render/settings.h"
#include "render/text.h"
#include "render/texture.h"
#include "sim/state.h"
#include "track/terrain.h"
#include "ui/hud.h"

namespace {

constexpr int warm_up_frames = 10;
constexpr int split_every = 2;  // every second frame is drawn again pass by pass

struct bench_render_options {
    const char* track = "rabbithill";
    int riders = 40, width = 1280, height = 720, frames = 300;
    int preset = -1;  // render_preset_*, -1: the default settings
    bool fugly = false, shaders = true, scenery = true;
    const char* picture = nullptr;  // the last timed frame as a PNG
};

double process_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// The leader of the running order (slot 0 before there is one).
int leader() {
    if (g_race.running_count > 0 && g_sim.bikes[g_race.running_order[0].slot]) return g_race.running_order[0].slot;
    for (int k = 0; k < max_riders; k++)
        if (g_sim.bikes[k]) return k;
    return 0;
}

// The passes of the split: the scene's, then the HUD and the buffer swap.
enum { pass_hud = scene_pass_count, pass_present, pass_count };
const char* const pass_names[pass_count] = {"ground textures", "terrain", "riders", "statues", "sky",
                                            "billboards",      "flares",  "HUD",    "present"};

struct pass_clock {
    int current = -1;
    double all_mark = 0, main_mark = 0;
    double all[pass_count] = {}, main[pass_count] = {};
    void begin(int pass) {
        glFinish();
        double a = process_seconds(), m = thread_seconds();
        if (current >= 0 && current < pass_count) {
            all[current] += a - all_mark;
            main[current] += m - main_mark;
        }
        current = pass;
        all_mark = a;
        main_mark = m;
    }
};
pass_clock s_passes;

void mark_pass(int pass) { s_passes.begin(pass); }

void draw_hud(int slot, int width, int height) {
    hud_draw_rider(slot, width, height);
    hud_frame_inputs in = {};
    hud_draw_overlay(slot, &in, width, height);
}

bool write_picture(const char* path, int width, int height) {
    std::vector<uint8_t> pixels((size_t)width * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return png_write_rgb_bottom_up(path, pixels.data(), width, height);
}

int run(const bench_render_options& o) {
    // --fugly measures the reduced drawing the way the "High FPS" preset
    // sets it up.
    int preset = o.fugly && o.preset < 0 ? render_preset_high_fps : o.preset;
    bool shaders = o.shaders;
    if (preset >= 0) shaders = shaders && render_preset_uses_shaders(preset);
    window* w = dwtool_scene_open("dwtool bench render", o.width, o.height, o.fugly, shaders);
    if (!w) return 1;
    fonts_load();
    int status = 1;
    char folder[1024];
    fprintf(stderr, "loading %s with %d riders\n", o.track, o.riders);
    if (dwtool_scene_load(o.track, o.riders, ground_method_fbo, folder, sizeof folder, o.scenery, preset)) {
        std::vector<double> times;
        times.reserve(o.frames);
        int64_t sums[counter_count] = {};
        g_render_counters = {};
        double tick_credit = 0, cpu_total = 0, main_total = 0, split_whole = 0;
        int split_frames = 0;
        bool pictured = false;
        for (int frame = 0; frame < o.frames + warm_up_frames; frame++) {
            // 60 frames a second of race time.
            for (tick_credit += 128.0 / 60; tick_credit >= 1; tick_credit--) headless_race_tick();
            float eye[3], orientation[9];
            int slot = leader();
            if (!camera_chase(slot, eye, orientation)) break;
            if (frame == 0) dwtool_scene_settle(eye, orientation);
            ground_refresh(&g_terrain);
            double start = clock_real_seconds(), cpu_start = process_seconds(), main_start = thread_seconds();
            scene_draw(eye, orientation, 90, o.width, o.height, -1);
            draw_hud(slot, o.width, o.height);
            glFinish();
            bool last = frame == o.frames + warm_up_frames - 1;
            if (last && o.picture) pictured = write_picture(o.picture, o.width, o.height);
            window_present(w);
            double spent = clock_real_seconds() - start, cpu = process_seconds() - cpu_start,
                   main = thread_seconds() - main_start;
            if (frame < warm_up_frames) {
                if (frame == warm_up_frames - 1) g_render_counters = {};
                continue;
            }
            times.push_back(spent);
            cpu_total += cpu;
            main_total += main;
            for (int k = 0; k < counter_count; k++) sums[k] += g_render_counters.value[k];
            if ((frame - warm_up_frames) % split_every == 0) {
                // The same frame once more, pass by pass.
                split_whole += cpu;
                split_frames++;
                g_scene_pass_hook = mark_pass;
                s_passes.current = -1;
                s_passes.begin(scene_pass_ground_textures);
                scene_draw(eye, orientation, 90, o.width, o.height, -1);
                s_passes.begin(pass_hud);
                draw_hud(slot, o.width, o.height);
                s_passes.begin(pass_present);
                window_present(w);
                s_passes.begin(pass_count);
                g_scene_pass_hook = nullptr;
            }
            if ((frame - warm_up_frames + 1) % 50 == 0) fprintf(stderr, "%d frames\n", frame - warm_up_frames + 1);
        }
        if (!times.empty()) {
            double total = 0;
            for (double t : times) total += t;
            double mean = total / times.size();
            std::vector<double> sorted = times;
            std::sort(sorted.begin(), sorted.end());
            double p99 = sorted[std::min(sorted.size() - 1, (size_t)(sorted.size() * 0.99))];
            int n = (int)times.size();
            printf("track %s, %d riders, %d x %d, %d frames, %s%s%s\n", o.track, o.riders, o.width, o.height, n,
                   preset >= 0 ? render_preset_name(preset) : "default settings", o.fugly ? ", --fugly" : "",
                   o.scenery ? "" : ", no scenery");
            printf("renderer: %s, shaders %s\n", g_scene_caps.renderer, g_scene_flags.shaders_active ? "on" : "off");
            printf("frame mean %.2f ms, p99 %.2f ms, %.1f frames a second\n", mean * 1000, p99 * 1000, 1 / mean);
            printf("processor time per frame: %.2f ms (all threads), %.2f ms (drawing thread)\n", cpu_total / n * 1000,
                   main_total / n * 1000);
            if (split_frames > 0) {
                double sum_all = 0, sum_main = 0;
                for (int k = 0; k < pass_count; k++) {
                    sum_all += s_passes.all[k];
                    sum_main += s_passes.main[k];
                }
                printf("processor time per frame by pass, %d frames drawn again finishing each pass:\n", split_frames);
                printf("  %-16s %8s %8s %8s\n", "pass", "all", "drawing", "fill");
                for (int k = 0; k < pass_count; k++) {
                    double a = s_passes.all[k] / split_frames * 1000, m = s_passes.main[k] / split_frames * 1000;
                    printf("  %-16s %8.2f %8.2f %8.2f\n", pass_names[k], a, m, a - m);
                }
                printf("  %-16s %8.2f %8.2f %8.2f ms (the same frames drawn whole: %.2f ms)\n", "total",
                       sum_all / split_frames * 1000, sum_main / split_frames * 1000,
                       (sum_all - sum_main) / split_frames * 1000, split_whole / split_frames * 1000);
            }
            static const char* const names[counter_count] = {"model polygons", "ground polygons", "billboards",
                                                             "decals",         "texture changes", "shader changes"};
            for (int k = 0; k < counter_count; k++)
                printf("%s per frame: mean %.0f, max %lld\n", names[k], (double)sums[k] / n,
                       (long long)g_render_counters.max[k]);
            if (o.picture) {
                if (pictured)
                    printf("wrote %s\n", o.picture);
                else
                    fprintf(stderr, "dwtool: cannot write '%s'\n", o.picture);
            }
            status = pictured || !o.picture ? 0 : 1;
        }
        dwtool_scene_unload(o.riders);
    }
    hud_release_pictures();
    fonts_free();
    dwtool_scene_close(w);
    return status;
}

}  // namespace

int cmd_bench_render(int argc, char** argv) {
    bench_render_options o;
    for (int i = 2; i < argc; i++) {
        const char* a = argv[i];
        bool more = i + 1 < argc;
        char tail;
        if (strcmp(a, "--track") == 0 && more) {
            o.track = argv[++i];
        } else if (strcmp(a, "--riders") == 0 && more && dwtool_parse_int(argv[i + 1], 1, max_riders, &o.riders)) {
            i++;
        } else if (strcmp(a, "--frames") == 0 && more && dwtool_parse_int(argv[i + 1], 1, 100000, &o.frames)) {
            i++;
        } else if (strcmp(a, "--size") == 0 && more &&
                   sscanf(argv[i + 1], "%dx%d%c", &o.width, &o.height, &tail) == 2 && o.width >= 16 &&
                   o.height >= 16 && o.width <= 4096 && o.height <= 4096) {
            i++;
        } else if (strcmp(a, "--preset") == 0 && more && (o.preset = render_preset_find(argv[i + 1])) >= 0) {
            i++;
        } else if (strcmp(a, "--picture") == 0 && more) {
            o.picture = argv[++i];
        } else if (strcmp(a, "--fugly") == 0) {
            o.fugly = true;
        } else if (strcmp(a, "--no-shaders") == 0) {
            o.shaders = false;
        } else if (strcmp(a, "--no-scenery") == 0) {
            o.scenery = false;
        } else {
            fprintf(stderr, "dwtool bench: bad argument '%s'\n", a);
            return dwtool_usage("bench");
        }
    }
    return run(o);
}
