// dwtool bench sound [--riders N] [--seconds S] [--fps F]: the cost of the
// game's sound for a full field. N engines (default 160), their bikes taken
// in turn from the catalogue so every engine class and its table plays,
// ride round the listener on circles of their own at their own speeds, with
// their own rpm and throttle sweeps. Every displayed frame (F a second,
// default 60) each engine is synthesised and placed as the game does it;
// the mixer makes the device's fragments (the sound-rate and
// sound-channels switches, 22050 and 16 by default) for the frame's time.
// Printed: the processor seconds spent synthesising and mixing, and their share of
// one core over the sound's duration (the goal is at most 5 %).
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/units.h"
#include "dwtool/commands.h"
#include "sim/catalogue.h"
#include "sound/engine.h"
#include "sound/mixer.h"
#include "sound/output.h"

namespace {

// The processor time of this thread: what the sound costs, whatever else
// the machine runs.
double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

int bench_sound(int riders, double seconds, int fps) {
    int rate = audio_rate_setting();
    int fragment = rate / 64;
    if (!audio_open_readback(rate, fragment)) {
        fprintf(stderr, "dwtool bench: can't start the mixer\n");
        return 1;
    }
    std::vector<engine_sound*> engines((size_t)riders);
    int catalogue = 0;
    while (bike_catalogue_entry(catalogue)) catalogue++;
    for (int i = 0; i < riders; i++) {
        const bike_spec* spec = bike_catalogue_entry(i % catalogue);
        engines[(size_t)i] = engine_sound_create(spec->data_names[bike_data_bike_texture], spec->engine_class);
    }
    g_listener = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    int frames = (int)std::lround(seconds * fps);
    double synth = 0, mix = 0;
    long long mixed = 0;  // output frames mixed so far
    std::vector<uint8_t> out((size_t)fragment * 2);
    for (int f = 0; f < frames; f++) {
        double t = (double)f / fps;
        double start = thread_seconds();
        for (int i = 0; i < riders; i++) {
            // Each rider laps its own circle, revving up and down.
            double radius = 20 + 7 * (i % 23), speed = 30 + (i % 7) * 8, a = speed / radius * t + i;
            vecmath::vec position = {radius * std::cos(a), 0, radius * std::sin(a)};
            vecmath::vec velocity = {-speed * std::sin(a), 0, speed * std::cos(a)};
            double sweep = 0.5 + 0.5 * std::sin(t * (0.7 + 0.05 * (i % 9)) + i);
            double rpm = 2500 + 9500 * sweep, torque = 30 * sweep - 4;
            engine_sound* e = engines[(size_t)i];
            // Without a device the play head moves only when a fragment is
            // mixed below, as it does on the audio thread.
            engine_sound_update(e, rpm, torque);
            voice_set_placement(e->out, voice_place(g_listener, position, velocity, engine_sample_rate, 1));
        }
        double made = thread_seconds();
        long long due = (long long)std::llround((t + 1.0 / fps) * rate);
        while (mixed + fragment <= due) {
            mixer_mix(out.data(), fragment);
            mixed += fragment;
        }
        double done = thread_seconds();
        synth += made - start;
        mix += done - made;
        if (f && f % (fps * 5) == 0) fprintf(stderr, "dwtool bench: %d s of sound\n", f / fps);
    }
    double sound_seconds = (double)frames / fps;
    printf("sound: %d engines, %.1f s at %d Hz stereo, %d channels mixed, %d frames a second\n", riders,
           sound_seconds, rate, audio_channel_budget(), fps);
    printf("synthesis: %.3f s (%.1f us per engine-frame)\n", synth, synth / ((double)frames * riders) * 1e6);
    printf("mixing: %.3f s\n", mix);
    printf("share of one core: %.2f %% (goal at most 5 %%)\n", (synth + mix) / sound_seconds * 100);
    for (engine_sound* e : engines) engine_sound_destroy(e);
    audio_close();
    engine_sound_free_caches();
    return 0;
}
