// dwtool sound TRACK BIKE SCRIPT OUT.wav [--every SECONDS]: the engine sound
// of a scripted ride, made headless through the game's own path: the ride
// runs through the game tick (as dwtool ride), the engine sound is updated
// every displayed frame (64 a second here) with the listener riding on the
// bike, and after every tick the mixer's block is appended to the file, as
// the game's --record-audio does: 88320 frames a second, 8-bit stereo WAV.
// Prints a line of time, engine rpm, engine torque and gear every SECONDS
// (default 0.25) so the sound can be held against the engine's trace.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dwtool/commands.h"
#include "dwtool/ride.h"
#include "game/game.h"
#include "sim/bike.h"
#include "sim/drivetrain.h"
#include "sound/engine.h"
#include "sound/output.h"
#include "sound/riders.h"

namespace {

constexpr int record_rate = 88320;
constexpr int ticks_per_frame = 2;

}  // namespace

int cmd_sound(int argc, char** argv) {
    if (argc < 5) return dwtool_usage("sound");
    double every = 0.25;
    for (int i = 5; i < argc; i++) {
        char* end = nullptr;
        if (strcmp(argv[i], "--every") == 0 && i + 1 < argc && (every = strtod(argv[i + 1], &end), end && !*end) &&
            every > 0 && every <= 3600) {
            i++;
        } else {
            fprintf(stderr, "dwtool sound: bad argument '%s'\n", argv[i]);
            return dwtool_usage("sound");
        }
    }
    ride_script script;
    char error[512];
    if (!ride_script_read(argv[3], &script, error, sizeof error)) {
        fprintf(stderr, "dwtool sound: %s\n", error);
        return 2;
    }
    if (script.ticks == 0) {
        fprintf(stderr, "dwtool sound: %s holds no control lines\n", argv[3]);
        ride_script_free(&script);
        return 2;
    }
    ride_options o;
    ride_options_defaults(&o);
    error[0] = 0;
    if (!ride_begin(argv[1], argv[2], &o, error, sizeof error)) {
        if (error[0]) fprintf(stderr, "dwtool sound: %s\n", error);
        ride_script_free(&script);
        return 1;
    }
    int code = 0;
    wav_writer wav;
    int block = (int)(tick_length * record_rate);
    if (!audio_open_readback(record_rate, block)) {
        fprintf(stderr, "dwtool sound: can't start the mixer\n");
        code = 1;
    } else if (!wav_begin(&wav, argv[4], record_rate, 2)) {
        fprintf(stderr, "dwtool sound: can't write '%s'\n", argv[4]);
        code = 1;
    }
    if (code == 0) {
        float volumes[max_riders];
        for (float& v : volumes) v = 0;
        volumes[0] = 1;
        ride_cursor cursor = {0, 0};
        int every_ticks = (int)std::lround(every * ticks_per_second);
        if (every_ticks < 1) every_ticks = 1;
        printf("time,rpm,torque,gear\n");
        for (int t = 0; t < script.ticks; t++) {
            if (t % ticks_per_frame == 0) sound_riders_mix(0, volumes);
            ride_tick(&script, &cursor);
            wav_append(&wav, audio_read_block(), block * 2);
            const bike_state* b = ride_bike(0);
            if (t % every_ticks == 0)
                printf("%.3f,%.0f,%.2f,%d\n", t * tick_length, drivetrain_rpm(b), drivetrain_engine_torque(b),
                       b->controls.gear + 1);
            if (t % (ticks_per_second * 10) == 0 && t) fprintf(stderr, "dwtool sound: %d s\n", t / ticks_per_second);
        }
        if (!wav_finish(&wav)) {
            fprintf(stderr, "dwtool sound: can't write '%s'\n", argv[4]);
            code = 1;
        }
    }
    sound_riders_destroy_all();
    if (audio_kind() != audio_none) audio_close();
    engine_sound_free_caches();
    ride_end();
    ride_script_free(&script);
    return code;
}
