// Demo files: whatever the bytes, opening walks only whole frames inside the
// file, and playing every frame adds states only to the slots the riders
// were given, at ticks that make sense.
#include "fuzz_files.h"
#include "replay/history.h"
#include "replay/playback.h"
#include "sim/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static demo_playback p;
    char error[256];
    history_clear();
    if (!playback_open(&p, fuzz_write("fuzz.dwdemo", data, size), error, sizeof error)) return 0;
    const demo_file& f = p.file;
    if (f.header.rider_count < 0 || f.header.rider_count > max_riders) abort();
    if (f.frame_count != (int)f.frames.size() || f.end < f.frames_at) abort();
    for (int i = 0; i < f.frame_count; i++) {
        const demo_frame& fr = f.frames[(size_t)i];
        if (fr.offset < f.frames_at || fr.length < 0 || fr.offset + demo_frame_header_size + fr.length > f.end) abort();
    }
    // Riders 0.. in slots 0.., played to the end and rewound.
    for (int i = 0; i < f.header.rider_count; i++) p.slot_of[i] = i;
    g_sim.tick = 0;
    for (int round = 0; round < 64 && (p.next_frame < f.frame_count || p.next_tick < f.record_ticks); round++) {
        playback_read_ahead(&p);
        g_sim.tick += 256;
    }
    for (int slot = f.header.rider_count; slot < max_riders; slot++)
        if (history_newest_tick(slot) != -1) abort();
    playback_rewind_to(&p, f.last_tick / 2);
    playback_read_ahead(&p);
    playback_close(&p);
    return 0;
}
