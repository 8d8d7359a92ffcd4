// Demo playback.
#include "replay/playback.h"

#include <cstring>

#include "base/log.h"
#include "files/data.h"
#include "race/laps.h"
#include "race/rules.h"
#include "sim/bike.h"
#include "replay/history.h"
#include "sim/state.h"

// The playback the game uses; each function below works on whichever demo_playback it is given.
demo_playback g_playback;

namespace {

// Record sizes of formats 4 and 5, indexed by the format less 4.
constexpr int old_record_size[2] = {packed_size_v4, packed_size};

// Little-endian 32-bit value from four bytes.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

void read_ahead_frames(demo_playback* p) {
    demo_file& f = p->file;
    // At most playback_frames_most frames per call; the rest wait for the next call.
    for (int n = 0; n < playback_frames_most && p->next_frame < f.frame_count; n++) {
        const demo_frame& fr = f.frames[(size_t)p->next_frame];
        // Once started, a frame more than playback_ahead_ticks past the game tick stops reading
        // before it is taken, so the next call begins with it.
        if (p->started && (long long)fr.tick + p->tick_offset > (long long)g_sim.tick + playback_ahead_ticks) return;
        p->payload.resize((size_t)fr.length + 1);
        int length = demo_read_payload(&f, p->next_frame, p->payload.data(), fr.length);
        p->next_frame++;
        if (length < 0) {
            message_add("The demo is damaged here: playback ends\n");
            // A damaged frame ends playback: every frame counts as read.
            p->next_frame = f.frame_count;
            return;
        }
        if (fr.type == demo_frame_states) {
            // The first states frame fixes the clocks. In a time trial the game tick stays and the
            // demo's ticks are shifted: game tick 1000 and frame tick 200 give an offset of 800.
            // Otherwise the game tick jumps to the frame's.
            if (!p->started) {
                p->started = true;
                if (p->time_trial)
                    p->tick_offset = g_sim.tick - fr.tick;
                else
                    g_sim.tick = fr.tick;
            }
            playback_add_states(p, p->payload.data(), length);
        } else if (fr.type == demo_frame_text && length <= demo_text_most) {
            char text[demo_text_most + 2];
            memcpy(text, p->payload.data(), (size_t)length);
            text[length] = 0;
            if (!strchr(text, '\n')) strcat(text, "\n");
            message_add(text);
        }
    }
}

void read_ahead_records(demo_playback* p) {
    demo_file& f = p->file;
    int riders = f.header.rider_count;
    int size = old_record_size[f.header.format - 4];
    if (riders <= 0) return;
    p->started = true;
    uint8_t record[packed_size];
    // Records are read up to 8 ticks past the game tick. A failed seek or short read stops with
    // next_tick unchanged, so that tick is tried again on the next call.
    while (p->next_tick < f.record_ticks && p->next_tick <= g_sim.tick + 8) {
        // Records lie tick by tick, rider_count of them per tick: tick 10 with 3 riders starts 30
        // records after frames_at.
        int64_t at = f.frames_at + (int64_t)p->next_tick * riders * size;
        if (!data_seek(f.s, at)) return;
        for (int i = 0; i < riders; i++) {
            // Zeroed first, so any bytes past `size` stay zero.
            memset(record, 0, sizeof record);
            if (data_read(f.s, record, (size_t)size) != (size_t)size) return;
            int slot = p->slot_of[i];
            // Only slots still under replay take the record, stamped with the offset tick.
            if (slot >= 0 && slot < max_riders && g_sim.control_kind[slot] == control_replayed)
                history_add(slot, record, p->next_tick + p->tick_offset);
        }
        p->next_tick++;
    }
}

}  // namespace

bool playback_open(demo_playback* p, const char* path, char* error, int error_size) {
    // Closing first resets the counters and the history format.
    playback_close(p);
    if (!demo_open(&p->file, path, error, error_size)) return false;
    // No demo rider reaches a slot until the slots are taken.
    for (int& s : p->slot_of) s = no_slot;
    return true;
}

void playback_close(demo_playback* p) {
    demo_close(&p->file);
    p->next_frame = 0;
    p->next_tick = 0;
    p->tick_offset = 0;
    p->started = false;
    p->time_trial = false;
    p->payload.clear();
    p->payload.shrink_to_fit();
    g_history_format = packed_format;
}

bool playback_is_open(const demo_playback* p) { return p->file.s != nullptr; }

void playback_take_slots(demo_playback* p) { playback_take_slots_from(p, 0); }

void playback_take_slots_from(demo_playback* p, int first) {
    int riders = p->file.header.rider_count;
    if (first < 0) first = 0;
    // First 1 with 3 riders gives slots 1, 2 and 3; every other index gets no_slot.
    for (int i = 0; i < max_riders; i++) p->slot_of[i] = i < riders && first + i < max_riders ? first + i : (int)no_slot;
    p->next_frame = 0;
    p->next_tick = 0;
    p->started = false;
    // The replayed riders' records are the demo's: an old lap demo's are of
    // format 4, used as they are.
    g_history_format = p->file.header.format == 4 ? 4 : packed_format;
    // From slot 0 every history is emptied; from a later slot only the taken ones are, so the
    // slots before keep theirs.
    if (first == 0) history_clear();
    for (int slot = first; slot < first + riders && slot < max_riders; slot++) {
        g_sim.control_kind[slot] = control_replayed;
        if (g_sim.bikes[slot]) bike_park(g_sim.bikes[slot]);
        if (first > 0) history_clear_slot(slot);
    }
}

bool playback_add_states(const demo_playback* p, const uint8_t* payload, int length) {
    // Each entry holds a rider index byte, a little-endian 32-bit tick at byte 1 and the state
    // from byte 5.
    if (length < 0 || length % demo_entry_size != 0) return false;
    int riders = p->file.header.rider_count;
    for (int at = 0; at < length; at += demo_entry_size) {
        int index = payload[at];
        // Unknown riders and unmapped slots are skipped without failing the payload.
        if (index >= riders) continue;
        int slot = p->slot_of[index];
        if (slot < 0 || slot >= max_riders) continue;
        long long tick = (long long)get32(payload + at + 1) + p->tick_offset;
        // Entries whose offset tick falls outside 0 to 2^30 are skipped.
        if (tick < 0 || tick > (1 << 30)) continue;
        history_add(slot, payload + at + 5, (int)tick);
    }
    return true;
}

void playback_read_ahead(demo_playback* p) {
    if (!playback_is_open(p)) return;
    if (p->file.header.format == 6)
        read_ahead_frames(p);
    else
        read_ahead_records(p);
}

void playback_rewind_to(demo_playback* p, int c) {
    if (c < 0) c = 0;
    // started is left as it is, so reading ahead does not reset the clock or the offset.
    history_clear();
    if (p->file.header.format < 6) {
        // Formats 4 and 5 index records by tick: the demo tick is c less the offset, never below
        // 0, so c 500 with offset 800 starts at tick 0.
        p->next_tick = c - p->tick_offset < 0 ? 0 : c - p->tick_offset;
        return;
    }
    // The last frame at least 64 ticks before c, the first at most.
    int i = demo_frame_after(&p->file, c - p->tick_offset - playback_ahead_ticks);
    p->next_frame = i > 0 ? i - 1 : 0;
}

int playback_last_tick(const demo_playback* p) {
    // -1 stays -1 whatever the offset.
    return p->file.last_tick < 0 ? -1 : p->file.last_tick + p->tick_offset;
}

void playback_seek_back(demo_playback* p, int c) {
    if (c < 0) c = 0;
    for (bike_state* b : g_sim.bikes) {
        if (!b) continue;
        int keep = 0;
        // Keeps the passages up to the last one at or before c: passages at 100, 200, 300 and 400
        // with c 350 keep 3.
        for (int i = 0; i < b->race.progress; i++) {
            int t = lap_passage(b, i);
            if (t >= 0 && t <= c) keep = i + 1;
        }
        lap_set_progress(b, keep);
    }
    // The race is open again: a timed race decides its laps anew.
    g_results.written = false;
    race_set_length(g_race_length.time_limit, g_race_length.extra_laps);
    // The tick is set before the order is updated and before the histories are cleared and
    // refilled from c.
    g_sim.tick = c;
    race_update_order_and_results();
    playback_rewind_to(p, c);
    playback_read_ahead(p);
}
