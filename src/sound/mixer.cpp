// The voice mixer. Playing voices sit in 32 lists by their louder level, so
// a fragment mixes the loudest first and the channel budget cuts the
// quietest. Mixing is integer work on 8-bit data through per-level tables.
#include "sound/mixer.h"

#include <cstring>
#include <mutex>

#include "base/mem.h"

listener g_listener = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, false};

namespace {

enum : unsigned {
    voice_looping = 1,
    voice_queued = 2,   // in a level list
    voice_restart = 4,  // back to the start at the next mix
    voice_ended = 8,
};

constexpr int fraction_bits = 31;
constexpr int mix_chunk = 4096;  // frames mixed at a time into the integer buffers

struct sound_block {
    int refs;
    int length;
    uint8_t* samples;
};

}  // namespace

struct voice {
    sound_block* block;
    uint64_t position;  // sample index << fraction_bits
    int rate;
    int volume;
    int pan;
    int left, right;  // levels
    unsigned flags;
    int list;  // the level list it is in, -1 for none
    bool mixed_left, mixed_right;  // this fragment's budget lets the channel through
    voice* prev;
    voice* next;
};

namespace {

struct mixer_state {
    std::mutex lock;
    bool started;
    int rate;
    int channels;
    int budget;
    int voices;
    voice* lists[mixer_levels];
    int left_sum[mix_chunk];
    int right_sum[mix_chunk];
    // s * level / 32 for every sample byte (s = byte - 128), truncated
    // towards zero; level 0 is all zeros.
    int16_t level_table[mixer_levels][256];
    bool tables_built;
};

mixer_state s_mixer;

// Entry j of a level's table counts the times a sum growing by the level
// each step has passed a multiple of 32; negative samples mirror it.
void build_level_tables() {
    if (s_mixer.tables_built) return;
    for (int level = 0; level < mixer_levels; level++) {
        int16_t* t = s_mixer.level_table[level];
        int sum = 0, passed = 0;
        t[128] = 0;
        for (int j = 1; j <= 127; j++) {
            sum += level;
            while (sum >= 32 * (passed + 1)) passed++;
            t[128 + j] = (int16_t)passed;
            t[128 - j] = (int16_t)-passed;
        }
        t[0] = (int16_t)-t[255];
    }
    s_mixer.tables_built = true;
}

void unlink(voice* v) {
    if (v->list < 0) return;
    if (v->prev)
        v->prev->next = v->next;
    else
        s_mixer.lists[v->list] = v->next;
    if (v->next) v->next->prev = v->prev;
    v->prev = v->next = nullptr;
    v->list = -1;
}

int list_level(const voice* v) {
    if (s_mixer.channels < 2) return v->left;
    return v->left > v->right ? v->left : v->right;
}

// Puts a playing voice in the list of its current level.
void queue(voice* v) {
    unlink(v);
    int l = list_level(v);
    v->list = l;
    v->prev = nullptr;
    v->next = s_mixer.lists[l];
    if (v->next) v->next->prev = v;
    s_mixer.lists[l] = v;
}

void compute_levels(voice* v) {
    if (s_mixer.channels < 2) v->pan = -32768;
    int64_t vol = v->volume;
    v->left = (int)((32767 - (int64_t)v->pan) * vol >> 26);
    v->right = s_mixer.channels < 2 ? 0 : (int)(vol * ((int64_t)v->pan + 32768) >> 26);
    v->left = clamp_int(v->left, 0, mixer_levels - 1);
    v->right = clamp_int(v->right, 0, mixer_levels - 1);
    if (v->flags & voice_queued) queue(v);
}

// Moves a voice's position on by `frames` output frames without mixing;
// false when a voice that does not loop has ended.
bool advance(voice* v, uint64_t step, int frames) {
    uint64_t end = (uint64_t)v->block->length << fraction_bits;
    v->position += step * (uint64_t)frames;
    if (v->position < end) return true;
    if (v->flags & voice_looping) {
        v->position %= end;
        return true;
    }
    return false;
}

// Mixes one voice into the sums with its levels (0 leaves a channel out);
// false when it ended.
bool mix_voice(voice* v, uint64_t step, int frames, int left, int right) {
    const uint8_t* data = v->block->samples;
    uint64_t end = (uint64_t)v->block->length << fraction_bits;
    const int16_t* lt = s_mixer.level_table[left];
    const int16_t* rt = s_mixer.level_table[right];
    uint64_t pos = v->position;
    for (int f = 0; f < frames; f++) {
        if (pos >= end) {
            if (!(v->flags & voice_looping)) {
                v->position = pos;
                return false;
            }
            pos %= end;
        }
        uint8_t s = data[pos >> fraction_bits];
        s_mixer.left_sum[f] += lt[s];
        s_mixer.right_sum[f] += rt[s];
        pos += step;
    }
    v->position = pos;
    if (pos >= end && (v->flags & voice_looping)) v->position = pos % end;
    return true;
}

// Which channel entries of the playing voices the budget lets through this
// fragment: level by level from the loudest, the left and the right entries
// of a level taken side by side, one unit each. A voice's louder channel may
// be heard while its quieter one is cut.
void spend_budget(bool stereo) {
    int budget = s_mixer.budget;
    for (int level = 0; level < mixer_levels; level++)
        for (voice* v = s_mixer.lists[level]; v; v = v->next) v->mixed_left = v->mixed_right = false;
    for (int level = mixer_levels - 1; level >= 1 && budget > 0; level--) {
        // A voice's entries sit in the lists at or above their own level.
        voice* left = nullptr;
        voice* right = nullptr;
        int list = mixer_levels - 1;
        auto next_entry = [&](voice* from, int* at, bool want_right) -> voice* {
            voice* v = from;
            for (;;) {
                v = v ? v->next : nullptr;
                while (!v && *at >= level) v = s_mixer.lists[(*at)--];
                if (!v) return nullptr;
                if (v->flags & voice_ended) continue;
                if ((want_right ? v->right : v->left) == level) return v;
            }
        };
        int at_left = list, at_right = list;
        left = next_entry(nullptr, &at_left, false);
        if (stereo) right = next_entry(nullptr, &at_right, true);
        while ((left || right) && budget > 0) {
            if (left) {
                left->mixed_left = true;
                budget--;
                left = next_entry(left, &at_left, false);
            }
            if (right && budget > 0) {
                right->mixed_right = true;
                budget--;
                right = next_entry(right, &at_right, true);
            }
        }
    }
}

void mix_chunk_locked(uint8_t* out, int frames) {
    memset(s_mixer.left_sum, 0, sizeof(int) * (size_t)frames);
    memset(s_mixer.right_sum, 0, sizeof(int) * (size_t)frames);
    bool stereo = s_mixer.channels == 2;
    spend_budget(stereo);
    for (int level = mixer_levels - 1; level >= 0; level--) {
        for (voice* v = s_mixer.lists[level]; v; v = v->next) {
            if (v->flags & voice_ended) continue;
            if (v->flags & voice_restart) v->position = 0;
            uint64_t step = ((uint64_t)v->rate << fraction_bits) / (uint64_t)s_mixer.rate;
            int left = v->mixed_left ? v->left : 0;
            int right = v->mixed_right ? v->right : 0;
            // A voice moves on once per frame whichever channels it is heard on.
            bool going = left || right ? mix_voice(v, step, frames, left, right) : advance(v, step, frames);
            if (!going) v->flags |= voice_ended;
        }
    }
    for (int level = 0; level < mixer_levels; level++) {
        voice* v = s_mixer.lists[level];
        while (v) {
            voice* next = v->next;
            v->flags &= ~voice_restart;
            if (v->flags & voice_ended) {
                unlink(v);
                v->flags &= ~voice_queued;
            }
            v = next;
        }
    }
    for (int f = 0; f < frames; f++) {
        int l = clamp_int(s_mixer.left_sum[f], -128, 127) + 128;
        if (stereo) {
            int r = clamp_int(s_mixer.right_sum[f], -128, 127) + 128;
            out[2 * f] = (uint8_t)l;
            out[2 * f + 1] = (uint8_t)r;
        } else {
            out[f] = (uint8_t)l;
        }
    }
}

}  // namespace

void mixer_start(int output_rate, int channels, int budget) {
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    build_level_tables();
    s_mixer.rate = output_rate > 0 ? output_rate : 22050;
    s_mixer.channels = channels == 1 ? 1 : 2;
    s_mixer.budget = budget < 1 ? 1 : budget;
    s_mixer.started = true;
    // Levels follow the channel count.
    voice* playing[mixer_levels];
    memcpy(playing, s_mixer.lists, sizeof playing);
    memset(s_mixer.lists, 0, sizeof s_mixer.lists);
    for (voice* first : playing) {
        voice* v = first;
        while (v) {
            voice* next = v->next;
            v->list = -1;
            v->prev = v->next = nullptr;
            compute_levels(v);
            v = next;
        }
    }
}

bool mixer_started() {
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    return s_mixer.started;
}

int mixer_rate() { return s_mixer.rate; }
int mixer_channels() { return s_mixer.channels; }

void mixer_mix(uint8_t* out, int frames) {
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    if (!s_mixer.started) {
        memset(out, 128, (size_t)frames * (size_t)(s_mixer.channels == 1 ? 1 : 2));
        return;
    }
    while (frames > 0) {
        int n = frames < mix_chunk ? frames : mix_chunk;
        mix_chunk_locked(out, n);
        out += n * s_mixer.channels;
        frames -= n;
    }
}

void mixer_stop() {
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    for (voice*& first : s_mixer.lists) {
        voice* v = first;
        while (v) {
            voice* next = v->next;
            v->list = -1;
            v->prev = v->next = nullptr;
            v->flags &= ~voice_queued;
            v = next;
        }
        first = nullptr;
    }
    s_mixer.started = false;
}

int mixer_voice_count() {
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    return s_mixer.voices;
}

voice* voice_create(int count, const uint8_t* samples, int source_rate) {
    if (count < 1 || count > voice_max_samples || source_rate < 0) return nullptr;
    int rate;
    {
        std::lock_guard<std::mutex> hold(s_mixer.lock);
        if (!s_mixer.started) return nullptr;
        rate = s_mixer.rate;
    }
    int length = count;
    if (source_rate > 0) {
        int64_t n = (int64_t)count * rate / source_rate;
        length = (int)clamp((double)n, 1, voice_max_samples);
    }
    sound_block* b = (sound_block*)mem_alloc_or_die(sizeof *b);
    b->refs = 1;
    b->length = length;
    b->samples = (uint8_t*)mem_alloc_or_die((size_t)length);
    if (!samples) {
        memset(b->samples, 128, (size_t)length);
    } else if (source_rate > 0) {
        for (int i = 0; i < length; i++) {
            int64_t from = (int64_t)i * source_rate / rate;
            b->samples[i] = samples[from < count ? from : count - 1];
        }
    } else {
        memcpy(b->samples, samples, (size_t)length);
    }
    voice* v = (voice*)mem_calloc_or_die(1, sizeof *v);
    v->block = b;
    v->rate = rate;
    v->volume = 32767;
    v->pan = 0;
    v->list = -1;
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    compute_levels(v);
    s_mixer.voices++;
    return v;
}

voice* voice_clone(voice* from) {
    if (!from) return nullptr;
    voice* v = (voice*)mem_calloc_or_die(1, sizeof *v);
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    *v = *from;
    v->block->refs++;
    v->position = 0;
    v->flags &= voice_looping;
    v->list = -1;
    v->prev = v->next = nullptr;
    s_mixer.voices++;
    return v;
}

void voice_destroy(voice* v) {
    if (!v) return;
    sound_block* free_block = nullptr;
    {
        // Out of the lists before the memory goes, so a fragment being mixed
        // on the audio thread never reads a freed voice.
        std::lock_guard<std::mutex> hold(s_mixer.lock);
        unlink(v);
        if (--v->block->refs == 0) free_block = v->block;
        s_mixer.voices--;
    }
    if (free_block) {
        mem_free(free_block->samples);
        mem_free(free_block);
    }
    mem_free(v);
}

void voice_play(voice* v) {
    if (!v) return;
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    v->flags &= ~voice_ended;
    v->flags |= voice_restart | voice_queued;
    v->position = 0;
    queue(v);
}

void voice_stop(voice* v) {
    if (!v) return;
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    if (v->flags & voice_queued) v->flags |= voice_ended;
}

void voice_set_rate(voice* v, int rate) {
    if (!v) return;
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    v->rate = clamp_int(rate, 1, 1000000);
}

void voice_set_volume(voice* v, int volume) {
    if (!v) return;
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    v->volume = clamp_int(volume, 0, 32767);
    compute_levels(v);
}

void voice_set_pan(voice* v, int pan) {
    if (!v) return;
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    v->pan = clamp_int(pan, -32768, 32767);
    compute_levels(v);
}

void voice_set_loop(voice* v, bool on) {
    if (!v) return;
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    if (on)
        v->flags |= voice_looping;
    else
        v->flags &= ~voice_looping;
}

int voice_position(voice* v) {
    if (!v) return 0;
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    return (int)(v->position >> fraction_bits) % v->block->length;
}

void voice_write(voice* v, int count, const uint8_t* samples, int position) {
    if (!v || count <= 0) return;
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    int length = v->block->length;
    if (count > length) count = length;
    int at = position % length;
    if (at < 0) at += length;
    int first = count < length - at ? count : length - at;
    memcpy(v->block->samples + at, samples, (size_t)first);
    if (count > first) memcpy(v->block->samples, samples + first, (size_t)(count - first));
}

int voice_length(const voice* v) { return v ? v->block->length : 0; }

void voice_levels(voice* v, int* left, int* right) {
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    *left = v ? v->left : 0;
    *right = v ? v->right : 0;
}

voice_placement voice_place(const listener& l, vecmath::vec position, vecmath::vec velocity, int base_rate,
                            double gain) {
    using namespace vecmath;
    vec u = l.position - position;
    double d2 = dot(u, u);
    double doppler = 1, pan = 0, d = 0;
    if (std::isfinite(d2) && d2 >= 1.0 / 1024) {
        d = std::sqrt(d2);
        vec toward = u * (1 / d);  // from the source to the listener
        double a = 1 - dot(l.velocity, toward) / speed_of_sound;
        double b = 1 - dot(velocity, toward) / speed_of_sound;
        // A source closing at the speed of sound or faster has no finite
        // shift; it and any factor out of range end at the limits.
        doppler = b > 0 && a <= 8 * b ? a / b : 0.125;
        doppler = clamp(doppler, 0.125, 8);
        pan = -dot(toward, l.right) * 32767;
    }
    double g = 1 + (d - 1) / 48;
    if (!(g >= 1)) g = 1;
    voice_placement p;
    p.rate = (int)clamp(base_rate * doppler, 100, 1000000);
    p.volume = (int)clamp(gain * 32767 / g, 0, 32767);
    p.pan = (int)clamp(pan, -32768, 32767);
    return p;
}

void voice_set_placement(voice* v, const voice_placement& p) {
    if (!v) return;
    std::lock_guard<std::mutex> hold(s_mixer.lock);
    v->rate = clamp_int(p.rate, 1, 1000000);
    v->volume = clamp_int(p.volume, 0, 32767);
    v->pan = clamp_int(p.pan, -32768, 32767);
    compute_levels(v);
}
