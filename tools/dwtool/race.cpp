// Headless races through the game's reset and tick.
#include "dwtool/race.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/units.h"
#include "dwtool/commands.h"
#include "dwtool/ride.h"
#include "game/reset.h"
#include "files/config.h"
#include "files/data.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "replay/playback.h"
#include "robot/autopilot.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "sound/engine.h"
#include "sound/mixer.h"
#include "sound/output.h"
#include "sound/riders.h"
#include "track/terrain.h"

namespace {

// The bike for the test driver's riders when none is asked for; headless_race_run prints the same
// name in its first line.
constexpr const char* default_bike = "kx250f(2017)";

}  // namespace

// Null until a drawing command fills it in; headless_race_begin then applies no preset.
void (*g_race_preset_hook)(int preset) = nullptr;

// The aggregate follows the field order of headless_race_options, so moving a field changes these
// meanings: 4 riders, 1 lap, no time limit, no bike, ticks 0 (long enough), every 10 s, the game's
// gate drop, no audio, seed 1, no demo, the test driver, expert lines, pace 1, gate 1, step 1, no
// testers, lines not kept, no digest, no preset.
void headless_race_options_defaults(headless_race_options* o) {
    *o = headless_race_options{4, 1, 0, nullptr, 0, 10 * ticks_per_second, -1, nullptr, 1, nullptr, false,
                               2 /* expert */, 1, 1, 1, false, false, false, -1};
}

bool headless_race_begin(const char* track, const headless_race_options* o, char* error, int error_size) {
    // The riders on gate `first_gate` and every `gate_step`th gate after it:
    // in those slots of the lineup, as the game puts a rider of slot n on
    // gate n + 1 (all the slots there are at most).
    int first = std::clamp(o->first_gate, 1, (int)max_riders) - 1;
    // Example: first_gate 2, gate_step 3 and 4 riders give first 1 and slots 1, 4, 7 and 10; a
    // slot at max_riders or beyond ends the loop, so fewer riders than asked can be seated.
    int step = std::clamp(o->gate_step, 1, (int)max_riders);
    int riders = std::clamp(o->riders, 1, (int)max_riders);
    int lineup[max_riders] = {};
    for (int n = 0; n < riders && first + n * step < max_riders; n++) lineup[first + n * step] = lineup_robot;

    // The game's race of that lineup, with the seed asked for; the test
    // driver's riders on one bike, robots on their own unless one is asked.
    // A graphics preset goes over the default settings.
    if (o->preset >= 0 && g_race_preset_hook) {
        // The configuration is reset to its defaults first, so the preset goes over the defaults
        // and not over whatever configuration was loaded; without the hook the preset is ignored.
        config_defaults();
        g_race_preset_hook(o->preset);
    }
    game_settings_from_config();
    // Erosion is set to 0 after the settings are read, whatever the configuration says.
    g_settings.erosion = 0;
    char folder[1024];
    dwtool_track_name(track, folder, sizeof folder);
    race_setup setup;
    race_setup_defaults(&setup);
    setup.lineup = lineup;
    setup.track = folder;
    setup.laps = o->laps;
    // A time limit that is not finite counts as none, and any other is held to 0..600 minutes; for
    // example, 2.5 minutes becomes 150 seconds' worth of ticks.
    double minutes = std::isfinite(o->minutes) ? std::clamp(o->minutes, 0.0, 600.0) : 0;
    setup.time_limit = (int)std::lround(minutes * 60 * ticks_per_second);
    setup.skill = o->skill;
    setup.seeded = true;
    setup.seed = o->seed;
    setup.gate_drop = o->gate_drop;
    // An explicit bike is used for every rider; otherwise robots get null (their own bikes) and
    // the test driver gets the default bike.
    setup.bike = o->bike ? o->bike : o->robots ? nullptr : default_bike;
    setup.drive = !o->robots ? race_drive_test_driver : o->testers ? race_drive_testers : race_drive_game;
    // A pace that is not finite counts as 1; any other is held to 0.25..2.
    setup.pace = std::isfinite(o->pace) ? std::clamp(o->pace, 0.25, 2.0) : 1;
    setup.keep_lines = o->keep_lines;
    // An unknown bike name fails here, before ride_begin_race, so the race that is already set up
    // is not touched.
    if (setup.bike && !bike_find(setup.bike)) {
        snprintf(error, (size_t)error_size, "no bike named '%.60s' (dwtool bikes lists them)", setup.bike);
        return false;
    }
    return ride_begin_race(&setup, error, error_size);
}

void headless_race_tick() { game_tick(); }

bool headless_race_done() { return g_results.written; }

int headless_race_tick_limit(const headless_race_options* o) {
    // Example with no time limit, 4 riders and 1 lap: (300 + 8) × 2 = 616 s after the gate drop.
    // The extra lap in laps + 1 is slack, and the cap of 1e9 ticks keeps the int from overflowing.
    if (o->ticks > 0) return o->ticks;
    // Five minutes a lap is slow for any rider who keeps going, and a big
    // field queues at the narrow turns: two seconds more a lap for each
    // rider (a 160-rider race of three laps takes some 22 minutes).
    double seconds = o->minutes * 60 + (300.0 + 2.0 * std::max(o->riders, 0)) * (o->laps + 1);
    return g_sim.gate_drop_tick + (int)std::min(seconds * ticks_per_second, 1e9);
}

bool headless_race_record(const char* path, char* error, int error_size) {
    static demo_header h;
    const bike_state* bikes[max_riders];
    int slots[max_riders], riders = ride_riders();
    // Each rider's bike and lineup slot go into parallel arrays, in ride order, for the demo
    // header and the writer.
    for (int n = 0; n < riders; n++) {
        bikes[n] = ride_bike(n);
        slots[n] = ride_slot(n);
    }
    demo_header_from_riders(&h, g_race.track_folder, g_race_length.time_limit, g_race_length.extra_laps,
                            g_sim.gate_drop_tick, bikes, riders);
    if (!demo_writer_open(&g_recording, path, &h, slots, riders)) {
        snprintf(error, (size_t)error_size, "cannot write the demo '%s'", path);
        return false;
    }
    // The riders as they stand on the grid.
    demo_writer_tick(&g_recording, g_sim.tick, true);
    return true;
}

bool headless_demo_begin(const char* path, char* error, int error_size) {
    // Any earlier playback is closed first; every failure path below closes it again, so
    // g_playback is never left half open.
    playback_close(&g_playback);
    if (!playback_open(&g_playback, path, error, error_size)) return false;
    const demo_header& h = g_playback.file.header;
    char terrain_name[300];
    // The demo's track counts as present only when its terrain file is among the data files.
    snprintf(terrain_name, sizeof terrain_name, "%s/terrain.hf", h.track);
    if (!file_list_find(terrain_name)) {
        snprintf(error, (size_t)error_size, "the demo's track '%s' is not among the tracks", h.track);
        playback_close(&g_playback);
        return false;
    }
    if (h.rider_count < 1) {
        snprintf(error, (size_t)error_size, "the demo has no riders");
        playback_close(&g_playback);
        return false;
    }
    // The game's reset plays the demo: its track, its riders replayed in
    // slots 0 up, its race length and gate drop.
    game_settings_from_config();
    g_settings.erosion = 0;
    // The lineup stays empty: with from_file the reset takes the riders, track and length from the
    // open demo.
    int lineup[max_riders] = {};
    race_setup setup;
    race_setup_defaults(&setup);
    setup.lineup = lineup;
    setup.from_file = true;
    if (!ride_begin_race(&setup, error, error_size)) {
        playback_close(&g_playback);
        return false;
    }
    return true;
}

void headless_race_print_positions(FILE* out) {
    for (int n = 0; n < ride_riders(); n++) {
        const bike_state* b = ride_bike(n);
        const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
        // The columns are the slot, the plate, the progress (with F once finished) and the x, y
        // and z of the frame body.
        fprintf(out, "%4d %4s %5d%s %10.3f %9.3f %10.3f\n", ride_slot(n), b->plate_text, b->race.progress,
                b->race.finished ? "F" : " ", p[0], p[1], p[2]);
    }
}

void headless_race_end() {
    // A recording is open while g_recording.s is set; it is closed before the playback and the
    // ride are torn down.
    if (g_recording.s) demo_writer_close(&g_recording, g_sim.tick);
    playback_close(&g_playback);
    ride_end();
}

void headless_race_print_order(FILE* out) {
    // Race time counts from the gate drop, so it is negative before the drop.
    fprintf(out, "%7.1f s ", (g_sim.tick - g_sim.gate_drop_tick) * tick_length);
    for (int k = 0; k < g_race.running_count; k++) {
        const bike_state* b = g_sim.bikes[g_race.running_order[k].slot];
        fprintf(out, " %d:%d/%d%s", g_race.running_order[k].slot, lap_of(b), lap_position(b),
                b && b->race.finished ? "F" : "");
    }
    fputc('\n', out);
}

namespace {

constexpr int audio_rate = 88320;

// The listener 25 ft behind the middle of the starting gate, facing the
// track (heading 0 faces -z).
void listen_behind_the_gate() {
    // The listener's spot is the average of the gate spots. With none it stays at the origin with
    // heading 0.
    double x = 0, z = 0, heading = 0;
    int n = g_gates.spot_count;
    for (int i = 0; i < n; i++) {
        x += g_gates.spots[i].position[0];
        z += g_gates.spots[i].position[2];
    }
    if (n) {
        x /= n;
        z /= n;
        heading = g_gates.spots[0].heading;
    }
    // Heading 0 gives facing (0, 0, −1), so the listener stands 25 units towards +z of the gate's
    // middle, 5 above the ground, with right (1, 0, 0).
    vecmath::vec facing = {-std::sin(heading), 0, -std::cos(heading)};
    g_listener.position = vecmath::vec{x, 0, z} - facing * 25;
    g_listener.position.y = terrain_height(&g_terrain, (float)g_listener.position.x, (float)g_listener.position.z) + 5;
    g_listener.right = {std::cos(heading), 0, -std::sin(heading)};
    g_listener.velocity = {0, 0, 0};
}

}  // namespace

void headless_race_print_laps(FILE* out) {
    fprintf(out, "%4s %4s %6s %7s %5s  %s\n", "pos", "No.", "laps", "crashes", "best", "lap times (s)");
    for (int k = 0; k < g_race.running_count; k++) {
        const bike_state* b = g_sim.bikes[g_race.running_order[k].slot];
        if (!b) continue;
        // best is a lap number, not a time: its time is read with lap_time. A lap with no ticks
        // counted prints "-".
        int laps = lap_of(b), best = lap_best(b);
        fprintf(out, "%4d %4s %5d%s %7d %5d ", k + 1, b->plate_text, laps, b->race.finished ? "F" : " ", b->crash_count,
                best);
        for (int a = 1; a <= laps; a++) {
            if (lap_ticks(b, a) > 0)
                fprintf(out, " %7.3f", lap_time(b, a));
            else
                fprintf(out, " %7s", "-");
        }
        if (best > 0) fprintf(out, "  best %.3f", lap_time(b, best));
        fputc('\n', out);
    }
}

int headless_race_run(const char* track, const headless_race_options* o, FILE* out, FILE* err) {
    char error[512];
    if (!headless_race_begin(track, o, error, sizeof error)) {
        // An empty message means the track load has already said why on standard error.
        if (error[0]) fprintf(err, "dwtool: %s\n", error);
        // The race is ended even when beginning it failed, so whatever part of it was set up is
        // torn down.
        headless_race_end();
        return 1;
    }
    if (!g_gates.timed) fprintf(err, "dwtool: the track has no lap timing: nobody can finish\n");
    if (o->record && !headless_race_record(o->record, error, sizeof error)) {
        fprintf(err, "dwtool: %s\n", error);
        headless_race_end();
        return 1;
    }
    const race_length& len = g_race_length;
    fprintf(out, "race on %s: %d rider%s on %s, %s%d lap%s, gate drop at %.1f s\n", g_race.track_folder,
            ride_riders(), ride_riders() == 1 ? "" : "s", o->bike ? o->bike : o->robots ? "their own bikes" : default_bike,
            len.time_limit ? "time limit then " : "", len.extra_laps, len.extra_laps == 1 ? "" : "s",
            g_sim.gate_drop_tick * tick_length);
    fprintf(err, "running order every %.1f s: slot:lap/position in lap, F finished\n", o->every * tick_length);

    int limit = headless_race_tick_limit(o);
    int every = o->every > 0 ? o->every : 10 * ticks_per_second;
    int code = 0;
    wav_writer wav = {};
    // Audio frames in one tick's block; each block is appended as block × 2 samples, one for each
    // stereo channel.
    int block = (int)(tick_length * audio_rate);
    float volumes[max_riders];
    for (float& v : volumes) v = 1;
    if (o->audio) {
        if (!audio_open_readback(audio_rate, block) || !wav_begin(&wav, o->audio, audio_rate, 2)) {
            fprintf(err, "dwtool: can't write '%s'\n", o->audio);
            // Setting the code here means the loop below runs no tick.
            code = 1;
        }
        listen_behind_the_gate();
    }
    uint64_t digest = 0;
    int ticks = 0;
    while (g_sim.tick < limit && !headless_race_done() && code == 0) {
        // Sound is worked out every other tick, but every tick reads and appends its own block.
        if (o->audio && g_sim.tick % 2 == 0) {
            sound_riders_follow();
            sound_riders_frame(volumes);
        }
        headless_race_tick();
        if (o->digest) digest = game_state_digest(digest);
        ticks++;
        if (o->audio) wav_append(&wav, audio_read_block(), block * 2);
        // Finiteness is checked every 64 ticks; the first rider found bad sets the code to 1,
        // which stops the loop.
        if (g_sim.tick % 64 == 0) {
            for (int n = 0; n < ride_riders(); n++) {
                if (const char* bad = ride_bad_body(ride_bike(n))) {
                    fprintf(err, "dwtool: the simulation stopped being finite at tick %d: rider %d's %s\n",
                            g_sim.tick, ride_slot(n), bad);
                    code = 1;
                    break;
                }
            }
        }
        // An order line is printed to err every `every` ticks of racing; with 10 s, at 10 s, 20 s
        // and so on after the drop, never at the drop itself.
        if (g_sim.tick > g_sim.gate_drop_tick && (g_sim.tick - g_sim.gate_drop_tick) % every == 0)
            headless_race_print_order(err);
    }
    fprintf(out, "running order: slot:lap/position in lap, F finished\n");
    headless_race_print_order(out);
    headless_race_print_laps(out);
    if (o->audio) {
        sound_riders_destroy_all();
        // Audio is closed only when it was opened, and the WAV is finished only when nothing has
        // failed so far.
        if (audio_kind() != audio_none) audio_close();
        engine_sound_free_caches();
        if (code == 0 && !wav_finish(&wav)) {
            fprintf(err, "dwtool: can't write '%s'\n", o->audio);
            code = 1;
        }
    }

    // With the race unfinished, the results are built and written now, so the file holds the
    // riders who finished so far.
    if (code == 0 && !headless_race_done()) {
        // Not everyone finished in the time given: the results so far.
        int finished = 0;
        for (int n = 0; n < ride_riders(); n++) finished += race_finished(ride_slot(n));
        fprintf(out, "the race is not complete after %.1f s of racing: %d of %d riders finished\n",
                (g_sim.tick - g_sim.gate_drop_tick) * tick_length, finished, ride_riders());
        race_build_results();
        if (!race_write_results(race_results_file, (long long)time(nullptr))) code = 1;
    }
    char path[1024] = "";
    // The results file is read back from where it was written and copied whole to out; if it
    // cannot be opened, the run fails.
    if (code == 0 && data_write_path(race_results_file + 1, path, sizeof path)) {
        FILE* f = fopen(path, "rb");
        if (f) {
            fprintf(out, "results (%s):\n", path);
            char block[4096];
            size_t got;
            while ((got = fread(block, 1, sizeof block, f)) > 0) fwrite(block, 1, got, out);
            fclose(f);
        } else {
            fprintf(err, "dwtool: the results were not written to %s\n", path);
            code = 1;
        }
    }
    // Penalty lines are printed for each result that has one, and only while the code is still 0.
    for (int k = 0; k < g_results.count && code == 0; k++) {
        char text[256];
        if (race_penalty_text(&g_results.order[k], text, sizeof text)) fprintf(out, "%s\n", text);
    }
    if (o->digest) fprintf(out, "state digest over the race's %d ticks: %016llx\n", ticks, (unsigned long long)digest);
    if (g_recording.s) {
        // The demo is closed here so that a short write is reported and turns the exit code into
        // 1.
        if (!demo_writer_close(&g_recording, g_sim.tick)) {
            fprintf(err, "dwtool: the demo '%s' could not be written whole\n", o->record);
            code = 1;
        } else {
            fprintf(out, "demo recorded to %s\n", o->record);
        }
    }
    headless_race_end();
    fflush(out);
    return code;
}
