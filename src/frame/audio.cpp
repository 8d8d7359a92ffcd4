// The game's sound: opening and closing the output, the recording file, and
// the per-frame volumes handed to the engine sounds.
#include "base/log.h"
#include "base/maths.h"
#include "base/mem.h"
#include "files/config.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "frame/startup.h"
#include "replay/history.h"
#include "sim/state.h"
#include "sound/engine.h"
#include "sound/mixer.h"
#include "sound/output.h"
#include "sound/riders.h"

namespace {

constexpr int record_rate = 88320;  // frames a second of --record-audio

wav_writer s_recording;
bool s_recording_open = false;

// After every tick: the newest block of the mixer goes to the file.
void append_recording() {
    const uint8_t* block = audio_read_block();
    if (block) wav_append(&s_recording, block, g_startup.audio_samples_per_tick * 2);
}

void mix_sound() {
    float volumes[max_riders];
    game_sound_volumes(volumes);
    // A view riding with the watched rider carries the listener along; a
    // track camera stands still.
    int w = g_game.watched_slot;
    bool rides = g_game.view_mode == view_rider || g_game.view_mode == view_chase;
    if (g_listener.placed)
        sound_listener_moves_with(rides && w >= 0 && w < max_riders ? g_sim.bikes[w] : nullptr);
    sound_riders_mix(g_game.watched_slot, volumes);
}

}  // namespace

void game_sound_volumes(float volumes[max_riders]) {
    double factor = 1;
    bool local = g_game.watched_slot >= 0 && g_game.watched_slot < max_riders &&
                 g_sim.control_kind[g_game.watched_slot] == control_local;
    if (g_game.paused || g_game.view_mode == view_editor)
        factor = 0;
    else if (g_game.menu >= 0)
        factor = local ? 0 : 0.25;
    double base = clamp(g_config.volume.value * 0.1 * factor, 0, 1);
    double others = clamp(base * g_config.comp_volume.value * 0.1, 0, 1);
    // A replayed rider without states near this tick is not there to hear.
    for (int i = 0; i < max_riders; i++)
        volumes[i] = history_absent(i, g_game.watched_slot) ? 0 : (float)(i == g_game.watched_slot ? base : others);
}

void game_audio_open() {
    if (g_startup.record_audio[0]) {
        if (!wav_begin(&s_recording, g_startup.record_audio, record_rate, 2)) {
            log_printf("Can't create the audio recording file '%.900s'\n", g_startup.record_audio);
        } else if (!audio_open_readback(record_rate, g_startup.audio_samples_per_tick)) {
            wav_finish(&s_recording);
        } else {
            s_recording_open = true;
            g_frame_hooks.after_tick = append_recording;
        }
    } else if (!g_startup.no_sound) {
        audio_open();
    }
    if (audio_kind() != audio_none) {
        g_frame_hooks.mix_sound = mix_sound;
        // Running out of memory stops the sound before the program ends.
        g_fatal_hooks.close_audio = [] {
            if (audio_kind() != audio_none) audio_close();
        };
    }
}

void game_audio_close() {
    sound_riders_destroy_all();
    if (audio_kind() != audio_none) audio_close();
    g_frame_hooks.mix_sound = nullptr;
    g_fatal_hooks.close_audio = nullptr;
    if (s_recording_open) {
        g_frame_hooks.after_tick = nullptr;
        if (!wav_finish(&s_recording)) log_printf("Can't write the audio recording file '%.900s'\n", g_startup.record_audio);
        s_recording_open = false;
    }
    engine_sound_free_caches();
}
