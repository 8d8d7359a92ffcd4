// The SDL2 audio device. SDL's audio thread calls the callback for every
// fragment; the callback hands it to the fill function. Closing waits only
// for the fragment being filled.
#include "platform/audio.h"

#include <SDL.h>

#include "base/log.h"
#include "base/mem.h"

struct audio_device {
    SDL_AudioDeviceID id;
    int channels;
    audio_fill fill;
    void* context;
};

namespace {

void audio_callback(void* user, Uint8* stream, int bytes) {
    audio_device* d = (audio_device*)user;
    d->fill(d->context, stream, bytes / d->channels, d->channels);
}

audio_device* open_sdl(int rate, int mixahead_ms, audio_fill fill, void* context, audio_device_format* got) {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_printf("No audio device (%s)\n", SDL_GetError());
        return nullptr;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    log_printf("Found a %s\n", driver ? driver : "sound output");

    audio_device* d = (audio_device*)mem_calloc_or_die(1, sizeof *d);
    d->fill = fill;
    d->context = context;

    int fragment = rate / 64;
    int fragments = mixahead_ms * 64 / 1000;
    if (fragments < 1) fragments = 1;
    if (fragments > 32) fragments = 32;
    // SDL keeps its own buffer of `samples` frames; asking for the mix-ahead
    // rounded to a power of two keeps the latency near the setting.
    int queued = 1;
    while (queued < fragment * fragments && queued < 32768) queued <<= 1;

    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = 2;
    want.samples = (Uint16)queued;
    want.callback = audio_callback;
    want.userdata = d;
    d->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (d->id == 0) {
        log_printf("Can't open the audio device (%s)\n", SDL_GetError());
        mem_free(d);
        return nullptr;
    }
    if (have.channels != 1 && have.channels != 2) {
        log_printf("Can't use an audio device of %d channels\n", (int)have.channels);
        SDL_CloseAudioDevice(d->id);
        mem_free(d);
        return nullptr;
    }
    d->channels = have.channels;
    got->rate = rate;
    got->channels = have.channels;
    got->fragment_frames = have.samples;
    log_printf("Audio rate: %d\n", rate);
    log_printf("Audio output channels: %d\n", (int)have.channels);
    log_printf("Audio mixahead: %d\n", fragments * 1000 / 64);
    SDL_PauseAudioDevice(d->id, 0);
    return d;
}

void close_sdl(audio_device* device) {
    if (!device) return;
    // SDL stops its thread after the callback it is in and then closes.
    SDL_CloseAudioDevice(device->id);
    mem_free(device);
}

}  // namespace

const audio_driver audio_driver_sdl = {"sdl", open_sdl, close_sdl};
