// Demo files: header, frames, recording.
#include "replay/demo.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <unistd.h>

#include "base/log.h"
#include "files/data.h"
#include "replay/history.h"
#include "replay/packed.h"
#include "sim/bike.h"
#include "sim/state.h"

namespace {

// read_line stores at most size - 1 characters, so a header line holds up to 1023 characters
// before its line feed.
constexpr int line_most = 1024;              // a header line, line feed included
constexpr int payload_most = 64 << 20;       // longer payloads are damage
// Indexed by format - 4: element 0 is format 4's rider record size, element 1 format 5's.
constexpr int old_record_size[2] = {packed_size_v4, packed_size};  // formats 4, 5

// A size of 0 writes nothing, so a caller may pass no buffer.
void say(char* error, int size, const char* text) {
    if (size > 0) snprintf(error, (size_t)size, "%s", text);
}

// Little-endian. The cast keeps the top byte in unsigned arithmetic; a plain int shift of a byte
// at or above 0x80 by 24 would overflow.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
void put32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; k++) p[k] = (uint8_t)(v >> (8 * k));
}

// One header line without its line feed; false when it is missing, too long
// or holds a NUL byte.
bool read_line(data_stream* s, char* line, int size) {
    // End of file and a NUL byte both fail the line. A line feed ends it, and a trailing carriage
    // return is dropped, so "abc\r\n" gives "abc".
    int n = 0;
    for (;;) {
        int c = data_getc(s);
        if (c < 0 || c == 0) return false;
        if (c == '\n') break;
        // Checked before storing, which leaves room for the terminating NUL.
        if (n + 1 >= size) return false;
        line[n++] = (char)c;
    }
    if (n > 0 && line[n - 1] == '\r') n--;
    line[n] = 0;
    return true;
}

// Copies a field cut to its size.
void copy_field(char* to, int size, const char* from, int length) {
    // Longer text is cut: 40 bytes into a 32-byte field keep 31 plus the NUL.
    if (length >= size) length = size - 1;
    memcpy(to, from, (size_t)length);
    to[length] = 0;
}

// A track folder name: letters, digits and a few marks, no separators.
bool plain_folder_name(const char* name) {
    if (!name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; p++)
        if (!(isalnum((unsigned char)*p) || strchr("_-.+()", *p))) return false;
    // Also rejects ".." inside a name such as "a..b", which the character test lets through.
    return strstr(name, "..") == nullptr;
}

// Whether a data name exists in the home folder (where recordings go).
bool home_file_exists(const char* name) {
    char path[1024];
    // A leading '@' is skipped before the path in the writable home folder is built.
    return data_write_path(name + (name[0] == '@'), path, sizeof path) && access(path, F_OK) == 0;
}

// Reads exactly n bytes.
bool read_all(data_stream* s, void* buffer, size_t n) { return data_read(s, buffer, n) == n; }

}  // namespace

bool demo_name_acceptable(const char* name) {
    // Refuses empty names, "..", path separators, ':' and control characters.
    if (!name || !name[0] || strstr(name, "..")) return false;
    for (const char* p = name; *p; p++)
        if (*p == '/' || *p == '\\' || *p == ':' || (unsigned char)*p < 32) return false;
    return true;
}

bool demo_read_header(data_stream* s, demo_header* h, char* error, int error_size) {
    // Zeroed first, so riders beyond the count and any optional fields not read stay empty or
    // zero.
    memset(h, 0, sizeof *h);
    char line[line_most];
    if (!read_line(s, line, sizeof line)) {
        say(error, error_size, "not a demo: no header line");
        return false;
    }
    int format = 0, count = 0, limit = 0, laps = 0, drop = demo_default_gate_drop;
    // "DW05 2 300 3 1" gives format 5, two riders, limit 300, 3 laps and gate drop 1. The laps and
    // gate drop may be missing, but the format, count and limit must be present.
    int got = sscanf(line, "DW%d %d %d %d %d", &format, &count, &limit, &laps, &drop);
    if (got < 3) {
        say(error, error_size, "not a demo: bad header line");
        return false;
    }
    if (format < 4 || format > 6) {
        say(error, error_size, "unknown demo format");
        return false;
    }
    if (count < 0 || count > max_riders) {
        say(error, error_size, "bad rider count in the demo header");
        return false;
    }
    h->format = format;
    h->rider_count = count;
    h->time_limit = limit > 0 ? limit : 0;
    h->laps = got >= 4 && laps > 0 ? laps : 0;
    h->gate_drop = got >= 5 && drop >= 0 ? drop : demo_default_gate_drop;
    // The track line must fit h->track with its NUL and be a plain folder name.
    if (!read_line(s, line, sizeof line) || strlen(line) >= sizeof h->track || !plain_folder_name(line)) {
        say(error, error_size, "bad track name in the demo");
        return false;
    }
    snprintf(h->track, sizeof h->track, "%s", line);
    // Each rider takes four lines: the bar-separated field line, the number, the name and an empty
    // line. header_length counts the same four.
    for (int i = 0; i < count; i++) {
        demo_rider& r = h->riders[i];
        if (!read_line(s, line, sizeof line)) {
            say(error, error_size, "broken rider list in the demo");
            return false;
        }
        // bike|rider|bike texture|wheel|head
        const char* p = line;
        // Five fields, the last running to the end of the line. A line with fewer than four bars
        // fails, and extra bars stay in the last field.
        for (int f = 0; f < 5; f++) {
            const char* bar = f < 4 ? strchr(p, '|') : p + strlen(p);
            if (!bar) {
                say(error, error_size, "broken rider list in the demo");
                return false;
            }
            if (f == 0)
                copy_field(r.bike, sizeof r.bike, p, (int)(bar - p));
            else
                copy_field(r.textures[f - 1], sizeof r.textures[f - 1], p, (int)(bar - p));
            // At the end of the line p stays on the NUL, so an empty last field is read as empty.
            p = *bar ? bar + 1 : bar;
        }
        char number[line_most], name[line_most], blank[line_most];
        if (!read_line(s, number, sizeof number) || !read_line(s, name, sizeof name) ||
            !read_line(s, blank, sizeof blank) || blank[0]) {
            say(error, error_size, "broken rider list in the demo");
            return false;
        }
        copy_field(r.number, sizeof r.number, number, (int)strlen(number));
        copy_field(r.name, sizeof r.name, name, (int)strlen(name));
    }
    return true;
}

void demo_write_header(data_stream* s, const demo_header* h) {
    // Always writes the current format, padded to two digits, in the field order demo_read_header
    // expects.
    data_printf(s, "DW%02d %d %d %d %d\n", demo_format, h->rider_count, h->time_limit, h->laps, h->gate_drop);
    data_printf(s, "%s\n", h->track);
    for (int i = 0; i < h->rider_count; i++) {
        const demo_rider& r = h->riders[i];
        data_printf(s, "%s|%s|%s|%s|%s\n%s\n%s\n\n", r.bike, r.textures[0], r.textures[1], r.textures[2],
                    r.textures[3], r.number, r.name);
    }
}

// The file's texture order: rider body, bike, wheel, rider head.
const int demo_texture_of[4] = {bike_texture_rider, bike_texture_bike, bike_texture_wheel, bike_texture_head};

// Fills a header from the riders in play. The count is clamped to 0..max_riders, and a null bike
// leaves its entry empty instead of moving later riders down.
void demo_header_from_riders(demo_header* h, const char* track, int time_limit, int laps, int gate_drop,
                             const bike_state* const* bikes, int count) {
    *h = demo_header{};
    h->format = demo_format;
    h->time_limit = time_limit;
    h->laps = laps;
    h->gate_drop = gate_drop;
    snprintf(h->track, sizeof h->track, "%s", track ? track : "");
    int n = count < 0 ? 0 : count > max_riders ? max_riders : count;
    for (int i = 0; i < n; i++) {
        const bike_state* b = bikes[i];
        if (!b) continue;  // an empty entry keeps the indices in step with the slots
        demo_rider& r = h->riders[i];
        snprintf(r.bike, sizeof r.bike, "%s", b->spec.name ? b->spec.name : "");
        for (int k = 0; k < 4; k++) {
            // demo_texture_of turns the file's texture order into the bike's texture slots.
            const char* t = b->texture_names[demo_texture_of[k]];
            snprintf(r.textures[k], sizeof r.textures[k], "%s", t ? t : "");
        }
        snprintf(r.number, sizeof r.number, "%s", b->plate_text);
    }
    h->rider_count = n;
}

// --- Reading -------------------------------------------------------------------------

namespace {

// The header position: counted from the start, since streams do not tell.
int64_t header_length(const char* path, char* error, int error_size, demo_header* h) {
    // Opens the file twice: once to parse and check the header, then again to count its raw bytes
    // up to the same number of line feeds. Carriage returns are counted here though read_line
    // drops them. Example: two riders make 2 + 8 = 10 lines.
    data_stream* s = data_open(path, "rb");
    if (!s) {
        say(error, error_size, "cannot open the demo");
        return -1;
    }
    bool ok = demo_read_header(s, h, error, error_size);
    data_close(s);
    if (!ok) return -1;
    // Count the header's bytes by reading it again line by line.
    s = data_open(path, "rb");
    if (!s) return -1;
    int64_t n = 0;
    int lines = 2 + 4 * h->rider_count;
    for (int k = 0; k < lines;) {
        int c = data_getc(s);
        if (c < 0) break;
        n++;
        if (c == '\n') k++;
    }
    data_close(s);
    return n;
}

}  // namespace

// Opens a demo and indexes it. Any open demo is closed first. Formats 4 and 5 are fixed-size
// records; format 6 is a list of frames, each header linked to the previous frame's length.
bool demo_open(demo_file* d, const char* path, char* error, int error_size) {
    demo_close(d);
    int64_t start = header_length(path, error, error_size, &d->header);
    if (start < 0) return false;
    d->s = data_open(path, "rb");
    if (!d->s || !data_seek(d->s, start)) {
        say(error, error_size, "cannot open the demo");
        demo_close(d);
        return false;
    }
    d->frames_at = d->end = start;
    d->first_tick = d->last_tick = -1;
    int riders = d->header.rider_count;
    if (d->header.format < 6) {
        // Fixed records: as many whole ticks as the file holds.
        int size = old_record_size[d->header.format - 4] * (riders > 0 ? riders : 1);
        uint8_t block[4096];
        // The rest of the file is read only to learn its length.
        int64_t length = 0;
        size_t got;
        while ((got = data_read(d->s, block, sizeof block)) > 0) length += (int64_t)got;
        // Example: two riders with 100-byte records make 200 bytes a tick; 1050 bytes give 5
        // ticks, end at start + 1000, and damaged for the 50 left over. The tick count is capped
        // at 2^30.
        d->record_ticks = riders > 0 ? (int)std::min<int64_t>(length / size, 1 << 30) : 0;
        d->end = start + (int64_t)d->record_ticks * size;
        d->damaged = riders > 0 && length % size != 0;
        if (d->record_ticks > 0) {
            d->first_tick = 0;
            d->last_tick = d->record_ticks - 1;
        }
        return true;
    }
    // Frames: each must be whole, its length agreeing with the links.
    int64_t at = start;
    // The length of the frame before, 0 for the first. Each header stores its own length XORed
    // with it.
    int previous = 0;
    for (;;) {
        uint8_t head[demo_frame_header_size];
        // No bytes at all is a clean end; part of a header marks damage.
        size_t got = data_read(d->s, head, sizeof head);
        if (got == 0) break;
        if (got < sizeof head) {
            d->damaged = true;
            break;
        }
        // Example: after a 300-byte frame, a stored 300 ^ 120 decodes to 120.
        uint32_t length = get32(head) ^ (uint32_t)previous;
        int tick = (int)get32(head + 4);
        if (length > (uint32_t)payload_most || tick < 0) {
            d->damaged = true;
            break;
        }
        // The payload must be there to its last byte.
        if (length > 0) {
            uint8_t last;
            // Only the payload's last byte is read, which proves the payload is whole without
            // reading all of it.
            if (!data_seek(d->s, at + demo_frame_header_size + length - 1) || !read_all(d->s, &last, 1)) {
                d->damaged = true;
                break;
            }
        }
        d->frames.push_back(demo_frame{at, tick, head[8], (int)length});
        // Only state frames set the tick range; text frames are indexed but leave it alone.
        if (head[8] == demo_frame_states) {
            if (d->first_tick < 0) d->first_tick = tick;
            if (tick > d->last_tick) d->last_tick = tick;
        }
        previous = (int)length;
        at += demo_frame_header_size + length;
        // end only moves past whole frames, so it marks where valid data stops.
        d->end = at;
        // A failed seek ends the scan without marking damage.
        if (!data_seek(d->s, at)) break;
    }
    d->frame_count = (int)d->frames.size();
    return true;
}

// Works on a demo that is already closed, which demo_open relies on when it starts. The index's
// memory is released too.
void demo_close(demo_file* d) {
    if (d->s) data_close(d->s);
    d->s = nullptr;
    d->frames.clear();
    d->frames.shrink_to_fit();
    d->frame_count = 0;
    d->record_ticks = 0;
    d->damaged = false;
    d->first_tick = d->last_tick = -1;
}

// Returns the payload length, or -1 for a bad index, a buffer that is too small, or a failed seek
// or read.
int demo_read_payload(demo_file* d, int i, uint8_t* buffer, int size) {
    if (!d->s || i < 0 || i >= d->frame_count) return -1;
    const demo_frame& f = d->frames[(size_t)i];
    if (f.length > size) return -1;
    if (!data_seek(d->s, f.offset + demo_frame_header_size)) return -1;
    if (!read_all(d->s, buffer, (size_t)f.length)) return -1;
    return f.length;
}

// Binary search for the first frame whose tick is above tick, which is only meaningful while frame
// ticks do not decrease. Ticks 0, 16, 16, 32 give 3 for tick 16, 0 for tick -1 and 4 (frame_count)
// for tick 40.
int demo_frame_after(const demo_file* d, int tick) {
    int lo = 0, hi = d->frame_count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (d->frames[(size_t)mid].tick > tick)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Finds the previous frame's offset from a frame's offset and length. The stored word XORed with
// this frame's length gives the previous length. Example: stored 120 ^ 300 with length 120 gives
// 300, and back is offset - header size - 300. The first frame, or a result before the frames,
// gives -1.
int64_t demo_link_back(demo_file* d, int64_t offset, int length) {
    if (!d->s || offset <= d->frames_at) return -1;
    uint8_t head[4];
    if (!data_seek(d->s, offset) || !read_all(d->s, head, sizeof head)) return -1;
    int64_t previous = (int64_t)(get32(head) ^ (uint32_t)length);
    int64_t back = offset - demo_frame_header_size - previous;
    return back >= d->frames_at ? back : -1;
}

// --- Recording ---------------------------------------------------------------------------

demo_writer g_recording;

namespace {

// Writes one frame header followed by the payload, and flushes. On any failure the writer is
// marked failed: later frames are skipped and the message is shown once. link changes only after a
// successful write, so the next header always links to a frame that was written.
void write_frame(demo_writer* w, int tick, int type, const uint8_t* payload, int length) {
    if (!w->s || w->failed) return;
    uint8_t head[demo_frame_header_size];
    put32(head, (uint32_t)length ^ (uint32_t)w->link);
    put32(head + 4, (uint32_t)tick);
    head[8] = (uint8_t)type;
    bool ok = data_write(w->s, head, sizeof head) == sizeof head;
    if (ok && length > 0) ok = data_write(w->s, payload, (size_t)length) == (size_t)length;
    ok = ok && data_flush(w->s);
    if (!ok) {
        w->failed = true;
        message_add("Can't write the demo\n");
        return;
    }
    w->link = length;
}

// Context for history_take_pending: the writer and the rider's index in the header, which is
// stored instead of the game slot.
struct entry_sink {
    demo_writer* w;
    int index;
};

// Appends one entry: the rider index at offset 0, the little-endian tick at 1 and the packed
// record at 5.
void add_entry(void* context, int tick, const uint8_t* record) {
    entry_sink* e = (entry_sink*)context;
    dw_vector<uint8_t>& p = e->w->payload;
    size_t at = p.size();
    p.resize(at + demo_entry_size);
    p[at] = (uint8_t)e->index;
    put32(&p[at + 1], (uint32_t)tick);
    memcpy(&p[at + 5], record, packed_size);
}

}  // namespace

// Resets the writer, maps header rider i to game slot slots[i] (at most max_riders of them),
// writes the header and flushes. A failed flush closes the stream and returns false.
bool demo_writer_open(demo_writer* w, const char* path, const demo_header* h, const int* slots, int count) {
    w->s = data_open(path, "wb");
    w->link = 0;
    w->failed = false;
    w->count = 0;
    w->payload.clear();
    if (!w->s) return false;
    for (int i = 0; i < count && i < max_riders; i++) w->slot_of[w->count++] = slots[i];
    demo_write_header(w->s, h);
    if (!data_flush(w->s)) {
        data_close(w->s);
        w->s = nullptr;
        return false;
    }
    return true;
}

// Every 4th tick, each recorded bike is packed into the history; every 16th tick, the pending
// history of all riders becomes one state frame. flush forces both. Example: tick 20 only samples;
// tick 32 samples and writes.
void demo_writer_tick(demo_writer* w, int tick, bool flush) {
    if (!w->s || w->failed) return;
    if ((tick & 3) == 0 || flush) {
        for (int i = 0; i < w->count; i++) {
            int slot = w->slot_of[i];
            const bike_state* b = g_sim.bikes[slot];
            int kind = g_sim.control_kind[slot];
            // Empty slots and replayed riders are not recorded.
            if (!b || kind == control_replayed) continue;
            uint8_t record[packed_size];
            packed_from_bike(b, record);
            history_add(slot, record, tick);
        }
    }
    if ((tick & 15) != 0 && !flush) return;
    w->payload.clear();
    for (int i = 0; i < w->count; i++) {
        entry_sink e = {w, i};
        history_take_pending(w->slot_of[i], add_entry, &e);
    }
    // No entries means no frame, and the link chain is left unchanged.
    if (!w->payload.empty()) write_frame(w, tick, demo_frame_states, w->payload.data(), (int)w->payload.size());
}

// Cut to demo_text_most bytes, with no NUL stored; the frame length marks the end.
void demo_writer_text(demo_writer* w, int tick, const char* text) {
    int length = (int)strnlen(text, demo_text_most);
    write_frame(w, tick, demo_frame_text, (const uint8_t*)text, length);
}

// Flushes what is pending, then reports false if any frame failed or the stream shows an error.
bool demo_writer_close(demo_writer* w, int tick) {
    if (!w->s) return false;
    demo_writer_tick(w, tick, true);
    bool ok = !w->failed && !data_error(w->s);
    data_close(w->s);
    w->s = nullptr;
    w->payload.clear();
    w->payload.shrink_to_fit();
    return ok;
}

// Moves default00 .. default(backups-2) each up one number, dropping the oldest, then moves the
// default file to 00. Example with 3 backups and no demo playing: 01 goes over 02, 00 over 01,
// default to 00. If 01 is playing, it and 00 stay, default finds 00 taken and stays too, and the
// result is still true.
bool demo_rotate(int backups, const char* playing, char* error, int error_size) {
    if (backups < 0) backups = 0;
    if (backups > 100) backups = 100;
    auto numbered = [](int n, char* name, size_t size) { snprintf(name, size, "@demos/default%02d.dwdemo", n); };
    auto is_playing = [playing](const char* name) { return playing && strcmp(playing, name) == 0; };
    // A name may be renamed over only when what it held has moved on (or is
    // the oldest, which goes), never when it is the demo being played; a
    // file that cannot move stays where it is, and so does everything that
    // would have gone over it.
    bool free_name[101] = {};
    // Only the oldest name (backups - 1) starts free; with 0 backups no name is free and nothing
    // moves.
    for (int n = 0; n <= 100; n++) free_name[n] = n == backups - 1;
    char from[64], to[64];
    for (int n = backups - 2; n >= 0; n--) {
        numbered(n, from, sizeof from);
        numbered(n + 1, to, sizeof to);
        if (!home_file_exists(from)) {
            free_name[n] = true;
            continue;
        }
        // Skipped files leave their own name not free, so nothing is moved over them later in the
        // loop.
        if (is_playing(from) || is_playing(to) || !(free_name[n + 1] || !home_file_exists(to))) continue;
        if (!data_rename(from, to)) {
            snprintf(error, (size_t)error_size, "Can't rename '%s' to '%s': not recording", from, to);
            return false;
        }
        free_name[n] = true;
    }
    if (backups > 0 && home_file_exists(demo_default_file)) {
        numbered(0, to, sizeof to);
        bool room = free_name[0] || !home_file_exists(to);
        if (!is_playing(demo_default_file) && !is_playing(to) && room && !data_rename(demo_default_file, to)) {
            snprintf(error, (size_t)error_size, "Can't rename '%s' to '%s': not recording", demo_default_file, to);
            return false;
        }
    }
    return true;
}

// --- The game's recording ----------------------------------------------------------------

demo_recording_state g_recording_state;

namespace {

// A running recording is closed first, which applies its pending name. The new recording starts
// with no pending name.
bool start_recording(const char* path, const demo_header* h, const int* slots, int count, bool time_trial) {
    if (g_recording.s) demo_record_close(g_sim.tick);
    if (!demo_writer_open(&g_recording, path, h, slots, count)) {
        message_add("Can't record the demo\n");
        return false;
    }
    demo_recording_state& r = g_recording_state;
    snprintf(r.path, sizeof r.path, "%s", path);
    r.time_trial = time_trial;
    r.pending_name[0] = 0;
    return true;
}

}  // namespace

// Refuses while a demo plays. Otherwise it rotates the old demos and records to the default file;
// a rotation error is shown and nothing is recorded.
bool demo_record_race(const demo_header* h, const int* slots, int count, int backups, const char* playing) {
    if (playing && playing[0]) return false;  // playback only: nothing may overwrite what plays
    char error[256];
    if (!demo_rotate(backups, playing, error, sizeof error)) {
        char line[300];
        snprintf(line, sizeof line, "%s\n", error);
        message_add(line);
        return false;
    }
    return start_recording(demo_default_file, h, slots, count, false);
}

// Records the lap to the track's lastlap file as a time trial, which demo_record_name refuses to
// rename.
bool demo_record_lap(const demo_header* h, const int* slots, int count) {
    char path[300];
    if (!plain_folder_name(h->track)) return false;
    snprintf(path, sizeof path, "@%s/lastlap.dwdemo", h->track);
    return start_recording(path, h, slots, count, true);
}

// Closes the game's recording. A race with a pending name is then renamed, and a failed rename
// makes the result false. The state is cleared either way.
bool demo_record_close(int tick) {
    if (!g_recording.s) return false;
    bool ok = demo_writer_close(&g_recording, tick);
    demo_recording_state& r = g_recording_state;
    if (r.pending_name[0] && !r.time_trial && !data_rename(r.path, r.pending_name)) {
        char line[1300];
        snprintf(line, sizeof line, "Can't rename the demo to '%s'\n", r.pending_name + 1);
        message_add(line);
        ok = false;
    }
    r = demo_recording_state{};
    return ok;
}

// Takes the first word of text as the demo's new name, applied on close. Example: "fast" becomes
// "@demos/fast.dwdemo", and "fast.dwdemo" is not given a second extension.
void demo_record_name(const char* text) {
    demo_recording_state& r = g_recording_state;
    if (!g_recording.s || r.time_trial) {
        message_add("Not currently recording a demo\n");
        return;
    }
    char word[1100] = "";
    // %1099s reads at most 1099 characters into the 1100-byte word.
    if (!text || sscanf(text, "%1099s", word) != 1) {
        message_add("Bad demo name\n");
        return;
    }
    if (strlen(word) > 1016) {
        message_add("Name too long\n");
        return;
    }
    if (!demo_name_acceptable(word)) {
        message_add("Bad demo name\n");
        return;
    }
    size_t n = strlen(word);
    const char* extension = ".dwdemo";
    bool has = n >= strlen(extension) && strcmp(word + n - strlen(extension), extension) == 0;
    snprintf(r.pending_name, sizeof r.pending_name, "@demos/%s%s", word, has ? "" : extension);
    message_add("Demo name updated\n");
}

// Copies the track's lastlap demo over its fastlap demo. False when lastlap is missing or
// unreadable, or the replacement does not complete.
bool demo_keep_fast_lap(const char* track) {
    if (!plain_folder_name(track)) return false;
    char from[300], to[300];
    snprintf(from, sizeof from, "@%s/lastlap.dwdemo", track);
    snprintf(to, sizeof to, "@%s/fastlap.dwdemo", track);
    // The whole lap first: a damaged lap is no ghost, and the old one stays.
    data_stream* in = data_open(from, "rb");
    if (!in) return false;
    dw_vector<uint8_t> bytes;
    uint8_t block[1024];
    size_t got;
    while ((got = data_read(in, block, sizeof block)) > 0) bytes.insert(bytes.end(), block, block + got);
    bool ok = !data_error(in);
    data_close(in);
    if (!ok) return false;
    data_stream* out = data_open_replace(to);
    if (!out) return false;
    // An empty lap writes nothing and still replaces the old file.
    if (!bytes.empty()) data_write(out, bytes.data(), bytes.size());
    return data_close_replace(out);
}
