// ".braap": whatever the bytes, the profile keeps lists of 1..100 finite
// numbers, torques in order, and pipe taps that read within the ring.
#include <cmath>
#include <cstring>

#include "fuzz_files.h"
#include "sound/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static engine_profile p;
    engine_profile_builtin(engine_profile_four_stroke, &p);
    if (!engine_profile_read(&p, fuzz_write("fuzz.braap", data, size))) abort();
    if (p.bias_count < 1 || p.bias_count > engine_list_max || p.scale_count < 1 || p.scale_count > engine_list_max)
        abort();
    for (int i = 0; i < p.bias_count; i++)
        if (!std::isfinite(p.bias[i])) abort();
    for (int i = 0; i < p.scale_count; i++)
        if (!std::isfinite(p.scale[i])) abort();
    if (!(p.low_torque < p.high_torque) || !std::isfinite(p.min_rpm)) abort();
    for (int i = 0; i < engine_pipe_taps; i++) {
        if (p.tap_offset[i] <= 0 || p.tap_offset[i] >= engine_ring_size || !std::isfinite(p.tap_gain[i])) abort();
    }
    // A short burst of sound from it stays finite.
    // Nothing of the previous input's sound is kept: its tables are freed.
    static engine_sound e;
    memset(&e, 0, sizeof e);
    e.profile = p;
    e.rate = 10;
    e.last_rpm = 1000;
    e.out = nullptr;
    engine_sound_synthesise(&e, 2000, 8000, 1);
    for (int i = 0; i < engine_ring_size; i += 97)
        if (!std::isfinite(e.ring[i])) abort();
    engine_sound_free_caches();
    return 0;
}
