// dwserver's protocol side: clients, their packets, relaying and lap reports.
#include "dwserver/server.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "base/units.h"
#include "files/data.h"
#include "net/packet.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/history.h"
#include "replay/packed.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "track/track.h"

server_state g_server;

namespace {

constexpr double periodic_seconds = 1.0;
constexpr int states_every = 4;               // ticks between two states datagrams to a client
constexpr int state_slack_ticks = 256;        // a state may be stamped this far ahead of the server
constexpr int report_state_ticks = 64;        // a lap report needs a state of the rider this close to it
constexpr double report_wait_seconds = 2.0;   // ... arriving within this long
constexpr double report_reach = 5.0;          // ft a checkpoint's radius is widened by
constexpr double report_speed = 200.0;        // ft/s a rider can cover between a state and the crossing
constexpr double chat_gap_seconds = 1.0;     // chat lines of one client closer than this are not relayed
constexpr int upload_name_most = 200;        // characters of an uploaded file's name
constexpr int upload_part_most = 256;        // bytes of one part
constexpr int upload_copies_most = 100;      // "name-1.ext" ... tried when the name is taken
constexpr int lap_times_most = ((int)net_reliable_payload_max - (int)lap_times_head) / (int)lap_times_entry;
constexpr double delivery_wait = 10.0;        // s after the pause a race's messages may take to arrive

// --- The log ----------------------------------------------------------------------------------

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    if (!g_server.log) return;
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    fprintf(g_server.log, "%02d:%02d:%02d ", t.tm_hour, t.tm_min, t.tm_sec);
    va_list a;
    va_start(a, format);
    vfprintf(g_server.log, format, a);
    va_end(a);
    fputc('\n', g_server.log);
    fflush(g_server.log);
}

const char* address_text(udp_address a) {
    static char text[32];
    snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a.host >> 24, a.host >> 16 & 255, a.host >> 8 & 255, a.host & 255,
             a.port);
    return text;
}

// --- Sending ----------------------------------------------------------------------------------

void send_to(udp_address to, const packet_writer& w) {
    if (w.overflow || g_server.socket < 0) return;
    if (!udp_send(g_server.socket, &to, w.data, w.size) && errno != EAGAIN && errno != EWOULDBLOCK)
        say("send to %s failed: %s", address_text(to), udp_error_text(errno));
}

void send_short(udp_address to, int type) {
    uint8_t b[1] = {(uint8_t)type};
    packet_writer w = packet_write(b, 1);
    w.size = 1;
    send_to(to, w);
}

void send_welcome(const server_client& c, int slot) {
    uint8_t b[packet_welcome_size];
    packet_writer w = packet_write(b, sizeof b);
    packet_put_u8(&w, packet_welcome);
    packet_put_u32(&w, (uint32_t)slot);
    packet_put_u32(&w, c.id);
    packet_put_u32(&w, net_protocol_version);
    send_to(c.address, w);
}

void send_kick(udp_address to, const char* text) {
    uint8_t b[net_datagram_max];
    packet_writer w = packet_write(b, sizeof b);
    packet_put_u8(&w, packet_kicked);
    packet_put_text(&w, text);
    send_to(to, w);
}

void send_race(const server_client& c) {
    uint8_t b[net_datagram_max];
    packet_writer w = packet_write(b, sizeof b);
    packet_put_u8(&w, packet_race);
    packet_put_u32(&w, g_server.race_id);
    packet_put_u32(&w, (uint32_t)g_server.time_limit);
    packet_put_u32(&w, (uint32_t)g_server.laps);
    packet_put_u32(&w, (uint32_t)g_server.gate_drop_tick);
    packet_put_bytes(&w, g_track.hash, 20);
    packet_put_text(&w, g_server.options.track);
    send_to(c.address, w);
}

void send_description(packet_writer* w, const net_rider_description& d) {
    char text[net_datagram_max - 16];
    net_description_format(&d, text, sizeof text);
    packet_put_text(w, text);
}

// The rider after index `after` of the race (other than the client's own),
// or the start when none is left.
void send_next_rider(const server_client& c, int slot, int after) {
    uint8_t b[net_datagram_max];
    packet_writer w = packet_write(b, sizeof b);
    for (int i = after + 1; i < max_riders; i++) {
        if (i == slot || !g_sim.bikes[i]) continue;
        net_rider_description d;
        server_rider_description(i, &d);
        packet_put_u8(&w, packet_rider);
        packet_put_u32(&w, g_server.race_id);
        packet_put_u32(&w, (uint32_t)i);
        send_description(&w, d);
        send_to(c.address, w);
        return;
    }
    packet_put_u8(&w, packet_start);
    packet_put_u32(&w, g_server.race_id);
    packet_put_u32(&w, c.in_race ? (uint32_t)slot : (uint32_t)no_slot);
    send_description(&w, c.description);
    send_to(c.address, w);
}

// A client still joining a race that has been replaced since: it is given
// the start of that race at once (as a spectator), so that it says ready and
// hears of the new race.
void finish_stale_join(const server_client& c, int slot, uint32_t race) {
    if (race == 0 || race >= g_server.race_id) return;
    uint8_t b[net_datagram_max];
    packet_writer w = packet_write(b, sizeof b);
    packet_put_u8(&w, packet_start);
    packet_put_u32(&w, race);
    packet_put_u32(&w, (uint32_t)no_slot);
    send_description(&w, c.description);
    send_to(c.address, w);
    (void)slot;
}

void send_ack(const server_client& c, uint32_t sequence) {
    uint8_t b[packet_server_ack_size];
    packet_writer w = packet_write(b, sizeof b);
    packet_put_u8(&w, packet_ack);
    packet_put_u32(&w, sequence);
    send_to(c.address, w);
}

void send_reliable(const server_client& c, const reliable_message* m) {
    uint8_t b[net_datagram_max];
    packet_writer w = packet_write(b, sizeof b);
    packet_put_u8(&w, packet_reliable);
    packet_put_u32(&w, m->sequence);
    packet_put_u8(&w, (uint32_t)m->kind);
    packet_put_bytes(&w, m->payload, m->size);
    send_to(c.address, w);
}

// Queues a reliable message; a client that lets its queue fill up is not
// listening and goes at the next step.
void queue(int slot, int kind, const void* payload, int size) {
    server_client& c = g_server.clients[slot];
    if (!c.used || c.kicked) return;
    if (!reliable_queue(&c.out, kind, payload, size, g_server.clock)) {
        send_kick(c.address, "Not acknowledging messages");
        c.kicked = true;
    }
}

void queue_text(int slot, const char* text) { queue(slot, reliable_text, text, (int)strlen(text)); }

void tell_everyone(const char* text) {
    for (int i = 0; i < max_riders; i++)
        if (g_server.clients[i].used && g_server.clients[i].introduced) queue_text(i, text);
}

// --- Uploads ---------------------------------------------------------------------------------------

// What is left of `limit` once `used` is taken; none when `used` is past it.
// Sizes are compared with what is left, never added up, so no sum of them
// can overflow however large the limits or the counts are.
int64_t room_left(int64_t limit, int64_t used) { return used >= limit ? 0 : limit - used; }

int64_t saturated_sum(int64_t a, int64_t b) { return a > INT64_MAX - b ? INT64_MAX : a + b; }

// Bytes written by the uploads under way: not yet counted in the folder,
// but on its disk and to be counted if they finish.
int64_t uploads_under_way() {
    int64_t n = 0;
    for (const server_client& c : g_server.clients)
        if (c.used && c.upload.file) n += c.upload.bytes;
    return n;
}

// Bytes a client may still send before it has sent all one connection may.
int64_t client_room(const server_client& c) {
    return room_left(room_left(g_server.options.upload_total, c.uploaded), c.upload.file ? c.upload.bytes : 0);
}

// Bytes the upload folder may still take, the uploads under way counted.
int64_t folder_room() {
    return room_left(room_left(g_server.options.upload_folder_max, g_server.upload_folder_bytes), uploads_under_way());
}

void upload_abandon(server_client& c) {
    if (!c.upload.file) return;
    fclose(c.upload.file);
    unlink(c.upload.temp);
    c.upload = server_upload{};
}

// A refused upload in the log, with `detail` for the server's admin when
// there is more to say than the player is told; at most one line a second
// for a client, so that one offering again and again cannot fill the disk
// with the log instead.
void say_refused(int slot, const char* why, const char* detail) {
    server_client& c = g_server.clients[slot];
    if (g_server.clock - c.refusal_said < 1.0) {
        c.refusals_unsaid++;
        return;
    }
    static const char prefix[] = "Upload refused: ";
    if (strncmp(why, prefix, sizeof prefix - 1) == 0) why += sizeof prefix - 1;
    char more[64] = "";
    if (c.refusals_unsaid > 0) snprintf(more, sizeof more, " (%d more refused since the last line)", c.refusals_unsaid);
    say("upload: slot %d '%s' refused: %s%s%s%s", slot, c.description.name, why, detail ? ": " : "",
        detail ? detail : "", more);
    c.refusal_said = g_server.clock;
    c.refusals_unsaid = 0;
}

// The upload under way (if any) is dropped, its temporary file removed; the
// player is told why and the game hears "senddenied".
void upload_refuse(int slot, const char* why, const char* detail = nullptr) {
    server_client& c = g_server.clients[slot];
    say_refused(slot, why, detail);
    upload_abandon(c);
    queue_text(slot, why);
    queue(slot, reliable_command, "senddenied", 10);
}

// Refuses the upload when `size` more bytes would take the client past
// all it may send, or the folder past all it may hold; true if it did.
bool upload_over_totals(int slot, int64_t size) {
    const server_client& c = g_server.clients[slot];
    const server_options& o = g_server.options;
    char why[128], detail[160];
    if (size > client_room(c)) {
        snprintf(why, sizeof why, "Upload refused: you have sent all this server takes from one player (%lld bytes)",
                 (long long)o.upload_total);
        snprintf(detail, sizeof detail, "%lld bytes kept from it", (long long)c.uploaded);
        upload_refuse(slot, why, detail);
        return true;
    }
    if (size > folder_room()) {
        snprintf(detail, sizeof detail, "the upload folder holds %lld bytes of %lld, %lld more under way",
                 (long long)g_server.upload_folder_bytes, (long long)o.upload_folder_max,
                 (long long)uploads_under_way());
        upload_refuse(slot, "Upload refused: the server has no room for more files", detail);
        return true;
    }
    return false;
}

// "sendfile": a temporary file to take the parts, and "sendready"; or
// "senddenied" when this server takes no files, or no more from this
// client, or has no room for them. The offer says nothing of the file's
// size: a file that turns out too large is refused at the part that would
// take it over.
void upload_offer(int slot) {
    server_client& c = g_server.clients[slot];
    const server_options& o = g_server.options;
    upload_abandon(c);  // an offer replaces one not finished
    if (!o.uploads[0]) {
        queue(slot, reliable_command, "senddenied", 10);
        return;
    }
    if (upload_over_totals(slot, 1)) return;  // not a byte more would be kept
    server_upload& u = c.upload;
    snprintf(u.temp, sizeof u.temp, "%s/.upload-%d-%08x.part", o.uploads, slot, c.id);
    unlink(u.temp);  // left by a server that stopped mid-upload
    int fd = open(u.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    u.file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!u.file) {
        if (fd >= 0) close(fd);
        char detail[320];
        snprintf(detail, sizeof detail, "can't write in '%s' (%s)", o.uploads, strerror(errno));
        upload_refuse(slot, "The server can't take files now", detail);
        return;
    }
    u.bytes = 0;
    queue(slot, reliable_command, "sendready", 9);
}

void upload_part(int slot, const uint8_t* bytes, int size) {
    server_client& c = g_server.clients[slot];
    server_upload& u = c.upload;
    if (!u.file) return;  // no offer was accepted: nothing to add to
    if (size < 1 || size > upload_part_most) {
        upload_refuse(slot, "Upload refused: a part of the wrong size");
        return;
    }
    if (size > g_server.options.upload_max - u.bytes) {
        char why[96];
        snprintf(why, sizeof why, "Upload refused: the file is larger than %ld bytes", g_server.options.upload_max);
        upload_refuse(slot, why);
        return;
    }
    if (upload_over_totals(slot, size)) return;
    if (fwrite(bytes, 1, (size_t)size, u.file) != (size_t)size) {
        upload_refuse(slot, "Upload failed: the server could not write it");
        return;
    }
    u.bytes += size;
}

// Links the finished temporary file under `name` in the upload folder, or
// "stem-N.ext" when that is taken: never over a file that is there.
bool upload_place(const char* temp, const char* name, char* placed, size_t size) {
    const char* folder = g_server.options.uploads;
    const char* dot = strrchr(name, '.');
    int stem = dot && dot != name ? (int)(dot - name) : (int)strlen(name);
    for (int k = 0; k <= upload_copies_most; k++) {
        if (k == 0) snprintf(placed, size, "%s", name);
        else snprintf(placed, size, "%.*s-%d%s", stem, name, k, name + stem);
        char path[512];
        snprintf(path, sizeof path, "%s/%s", folder, placed);
        if (link(temp, path) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// "namefile NAME": the file is whole; it keeps its name when that is a
// plain one and nothing of that name is there.
void upload_name(int slot, const uint8_t* bytes, int size) {
    server_client& c = g_server.clients[slot];
    server_upload& u = c.upload;
    if (!u.file) return;
    char name[upload_name_most + 1];
    bool fits = size >= 1 && size <= upload_name_most && !memchr(bytes, 0, (size_t)size);
    if (fits) {
        memcpy(name, bytes, (size_t)size);
        name[size] = 0;
    }
    if (!fits || data_plain_file_name(name) != plain_name_ok) {
        upload_refuse(slot, "Upload refused: the file name is not a plain one");
        return;
    }
    bool written = fflush(u.file) == 0 && fsync(fileno(u.file)) == 0;
    written = fclose(u.file) == 0 && written;
    u.file = nullptr;
    char placed[upload_name_most + 16];
    if (!written || !upload_place(u.temp, name, placed, sizeof placed)) {
        char detail[upload_name_most + 80];
        snprintf(detail, sizeof detail, "%s could not be kept (%s)", name, strerror(errno));
        unlink(u.temp);
        upload_refuse(slot, "Upload failed: the server could not keep it", detail);
        return;
    }
    unlink(u.temp);
    // Counted once it is there under its name, and only then.
    c.uploaded = saturated_sum(c.uploaded, u.bytes);
    g_server.upload_folder_bytes = saturated_sum(g_server.upload_folder_bytes, u.bytes);
    say("upload: slot %d '%s' sent %s, %ld bytes, kept as %s", slot, c.description.name, name, u.bytes, placed);
    char told[320];
    snprintf(told, sizeof told, "File %s received (%ld bytes)", placed, u.bytes);
    queue_text(slot, told);
    c.upload = server_upload{};
}

// A file-transfer command from a client (a reliable kind 24).
void upload_command(int slot, const uint8_t* payload, int size) {
    static const char offer[] = "sendfile", part[] = "sendpart -", named[] = "namefile ";
    auto starts = [&](const char* word, int n) { return size >= n && memcmp(payload, word, (size_t)n) == 0; };
    if (size == 8 && starts(offer, 8)) upload_offer(slot);
    else if (starts(part, 10)) upload_part(slot, payload + 10, size - 10);
    else if (starts(named, 9)) upload_name(slot, payload + 9, size - 9);
}

// --- Clients -------------------------------------------------------------------------------------

void drop_client(int slot, const char* why) {
    server_client& c = g_server.clients[slot];
    if (!c.used) return;
    say("leave: slot %d '%s' (%s)", slot, c.description.name, why);
    upload_abandon(c);
    reliable_outgoing_free(&c.out);
    reliable_incoming_free(&c.in);
    c = server_client{};
    // Its rider stays in the race as it stands; it is excused once silent.
}

int client_at(udp_address a) {
    for (int i = 0; i < max_riders; i++) {
        const server_client& c = g_server.clients[i];
        if (c.used && c.address.host == a.host && c.address.port == a.port) return i;
    }
    return -1;
}

// A packet after the hello: from the address given the slot, with its slot
// and id. Returns the slot, or -1.
int sender(udp_address from, packet_reader* r) {
    uint32_t slot = packet_index(r), id = packet_u32(r);
    int at = client_at(from);
    if (r->bad || at < 0 || slot != (uint32_t)at || id != g_server.clients[at].id) return -1;
    return at;
}

// Whether a client's datagram is within its budget: the budget refills at
// the flood rate up to a second's worth and each datagram spends one. Over
// budget the datagram is dropped unread; a second's worth dropped before
// the budget is full again kicks the client.
bool within_budget(server_client& c) {
    double rate = std::max(1, g_server.options.flood_rate);
    c.budget = std::min(rate, c.budget + (g_server.clock - c.budget_at) * rate);
    c.budget_at = g_server.clock;
    if (c.budget >= rate) c.flood_dropped = 0;
    if (c.budget >= 1) {
        c.budget -= 1;
        return true;
    }
    if (++c.flood_dropped >= rate && !c.kicked) {
        send_kick(c.address, "Flooding the server");
        c.kicked = true;
    }
    return false;
}

bool current_race(packet_reader* r) { return packet_u32(r) == g_server.race_id && g_server.phase != phase_waiting; }

void handle_hello(udp_address from, packet_reader* r) {
    packet_u32(r);  // password flag: the proof decides
    packet_u32(r);
    uint32_t build = packet_u32(r), nonce = packet_u32(r);
    if (r->bad) return;
    (void)build;
    int at = client_at(from);
    if (at >= 0) {
        server_client& c = g_server.clients[at];
        if (!within_budget(c)) return;
        if (c.nonce == nonce) {
            send_welcome(c, at);
            return;
        }
        drop_client(at, "came back");
    }
    int slot = -1;
    for (int i = 0; i < g_server.options.max_players && slot < 0; i++)
        if (!g_server.clients[i].used) slot = i;
    if (slot < 0) {
        send_short(from, packet_full);
        return;
    }
    server_client& c = g_server.clients[slot];
    c = server_client{};
    c.used = true;
    c.address = from;
    c.id = udp_random32() | 1;  // never 0
    c.nonce = nonce;
    c.last_heard = g_server.clock;
    c.last_periodic = -1e300;
    c.budget = g_server.options.flood_rate;
    c.budget_at = g_server.clock;
    c.last_chat = -1e300;
    c.refusal_said = -1e300;
    send_welcome(c, slot);
}

void handle_client_info(int slot, packet_reader* r) {
    server_client& c = g_server.clients[slot];
    uint32_t proof = packet_u32(r);
    packet_u32(r);
    uint32_t nonce = packet_u32(r);
    uint8_t values[20];
    packet_bytes(r, values, sizeof values);
    char text[net_datagram_max];
    packet_text(r, text, sizeof text);
    if (r->bad || nonce != c.nonce) return;
    const char* password = g_server.options.password;
    if (password[0] && proof != net_password_proof(password, c.id)) {
        say("refused: %s gave a wrong password", address_text(c.address));
        send_kick(c.address, "Wrong password");
        drop_client(slot, "wrong password");
        return;
    }
    if (!c.introduced) {
        net_description_parse(text, &c.description);
        if (!c.description.name[0]) snprintf(c.description.name, sizeof c.description.name, "Rider %d", slot + 1);
        if (!c.description.number[0]) snprintf(c.description.number, sizeof c.description.number, "%d", (slot + 1) % 100);
        c.introduced = true;
        say("join: slot %d '%s' #%s on %s from %s", slot, c.description.name, c.description.number,
            c.description.bike[0] ? c.description.bike : "(any bike)", address_text(c.address));
        if (g_server.options.no_arcade) queue(slot, reliable_command, "no_arcade", 9);
        if (g_server.phase == phase_waiting && g_server.first_arrival < 0) g_server.first_arrival = g_server.clock;
    }
    if (g_server.phase != phase_waiting) send_race(c);
}

void handle_rider_state(int slot, packet_reader* r) {
    server_client& c = g_server.clients[slot];
    uint32_t race = packet_u32(r), echoed = packet_u32(r), tick = packet_u32(r);
    uint8_t state[packed_size];
    packet_bytes(r, state, packed_size);
    if (r->bad || race != g_server.race_id || g_server.phase == phase_waiting || !c.in_race) return;
    if (tick > (uint32_t)(g_sim.tick + state_slack_ticks) || (int)tick <= c.newest_tick) return;
    c.newest_tick = (int)tick;
    if (echoed != 0 && echoed <= (uint32_t)g_sim.tick) c.ping = g_sim.tick - (int)echoed;
    if (g_sim.bikes[slot]) {
        history_add(slot, state, (int)tick);
        g_server_race.newest_data_tick[slot] = (int)tick;
    }
}

// --- Lap reports ---------------------------------------------------------------------------------

// Passages to tell: every client that has loaded the race but the rider's
// own hears of them as lap times.
lap_entry s_new_passages[max_riders * 4];
int s_new_count = 0;

void pass_on(int slot, int index, int tick) {
    if (s_new_count < (int)(sizeof s_new_passages / sizeof s_new_passages[0]))
        s_new_passages[s_new_count++] = lap_entry{slot, index, tick};
}

// One lap-times message of the oldest passages waiting for a client.
void queue_lap_times(int to) {
    server_client& c = g_server.clients[to];
    int n = std::min(c.backlog_count, lap_times_most);
    uint8_t payload[net_reliable_payload_max];
    packet_set_u32(payload, g_server.race_id);
    packet_set_u32(payload + 4, (uint32_t)n);
    for (int k = 0; k < n; k++) {
        uint8_t* p = payload + lap_times_head + k * lap_times_entry;
        packet_set_u32(p, (uint32_t)c.backlog[k].slot);
        packet_set_u32(p + 4, (uint32_t)c.backlog[k].index);
        packet_set_u32(p + 8, (uint32_t)c.backlog[k].tick);
    }
    memmove(c.backlog, c.backlog + n, (size_t)(c.backlog_count - n) * sizeof(lap_entry));
    c.backlog_count -= n;
    queue(to, reliable_lap, payload, lap_times_head + n * lap_times_entry);
}

void add_to_backlog(int to, const lap_entry& e) {
    server_client& c = g_server.clients[to];
    if (c.backlog_count == server_lap_backlog) queue_lap_times(to);  // full: out it goes anyway
    c.backlog[c.backlog_count++] = e;
}

// A client that has just loaded the race hears of every passage so far.
void catch_up(int to) {
    for (int slot = 0; slot < max_riders; slot++) {
        const bike_state* b = g_sim.bikes[slot];
        if (!b || slot == to) continue;
        for (int i = 0; i < b->race.progress; i++) {
            int t = lap_passage(b, i);
            if (t >= 0) add_to_backlog(to, lap_entry{slot, i, t});
        }
    }
}

void send_lap_times() {
    for (int to = 0; to < max_riders; to++) {
        server_client& c = g_server.clients[to];
        if (!c.used || c.loaded_race != g_server.race_id) continue;
        for (int k = 0; k < s_new_count; k++)
            if (s_new_passages[k].slot != to) add_to_backlog(to, s_new_passages[k]);
        if (c.backlog_count > 0 && c.out.count == 0) queue_lap_times(to);
    }
    s_new_count = 0;
}

// The state of the rider nearest `tick` in its history: its chassis
// position and how far the state lies from the tick; false with none.
bool nearest_state(int slot, int tick, double position[3], int* distance) {
    const history_ring& h = g_history[slot];
    int best = -1, best_distance = 0;
    for (int i = 0; i < history_size; i++) {
        if (h.ticks[i] < 0) continue;
        int d = std::abs(h.ticks[i] - tick);
        if (best < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    if (best < 0) return false;
    bike_packed_fields f;
    packed_decode(h.states[best], 5, &g_sim.bikes[slot]->spec, &f);
    for (int k = 0; k < 3; k++) position[k] = f.frame_position[k];
    *distance = best_distance;
    return true;
}

enum { report_counted, report_refused, report_waiting };

// The checks of one lap report against the rider's passages so far, the
// course and the rider's relayed positions; *why says what failed.
int judge_report(int slot, const lap_report& r, const char** why) {
    const bike_state* b = g_sim.bikes[slot];
    *why = "";
    if (!b || b->race.finished || !g_gates.timed) {
        *why = "the rider is not racing";
        return report_refused;
    }
    int progress = b->race.progress;
    if (r.index < 0 || r.index >= lap_sequence_bound()) {
        *why = "no such checkpoint in this race";
        return report_refused;
    }
    if (r.tick < g_sim.gate_drop_tick || r.tick > g_sim.tick + state_slack_ticks) {
        *why = "crossed before the gate drop or in the future";
        return report_refused;
    }
    if (r.index < progress) {
        // Going back for a checkpoint that was missed, as the lap counting allows.
        if (r.index < progress - 3 || lap_passage(b, r.index) >= 0) {
            *why = "passed already";
            return report_refused;
        }
    } else {
        // At most two checkpoints skipped, and never a lap line.
        bool lap_line = false;
        for (int i = progress; i < r.index; i++) lap_line = lap_line || gates_is_lap_line(&g_gates, i);
        if (r.index > progress + 2 || lap_line) {
            *why = "checkpoints skipped";
            return report_refused;
        }
        int last = lap_last_passed(b);
        if (last >= 0 && r.tick < lap_passage(b, last)) {
            *why = "crossed before the checkpoint before it";
            return report_refused;
        }
    }
    double at[3];
    int distance;
    if (!nearest_state(slot, r.tick, at, &distance) || distance > report_state_ticks) {
        if (g_server.clock - r.received <= report_wait_seconds) return report_waiting;
        *why = "no state of the rider near the crossing";
        return report_refused;
    }
    const checkpoint& k = g_gates.checkpoints[gates_course_checkpoint(&g_gates, r.index)];
    double dx = at[0] - k.point[0], dz = at[2] - k.point[2];
    double reach = k.radius + report_reach + distance * tick_length * report_speed;
    if (dx * dx + dz * dz > reach * reach) {
        *why = "the rider was not there";
        return report_refused;
    }
    return report_counted;
}

// Decides the waiting reports of a client in order while they can be.
void judge_reports(int slot) {
    server_client& c = g_server.clients[slot];
    while (c.pending_count > 0) {
        lap_report r = c.pending[0];
        const char* why;
        int verdict = judge_report(slot, r, &why);
        if (verdict == report_waiting) return;
        memmove(c.pending, c.pending + 1, (size_t)(c.pending_count - 1) * sizeof(lap_report));
        c.pending_count--;
        if (verdict == report_counted) {
            if (lap_take_passage(slot, r.index, r.tick)) pass_on(slot, r.index, r.tick);
        } else {
            say("lap report of slot %d not counted: checkpoint %d at tick %d: %s", slot, r.index, r.tick, why);
        }
    }
}

void take_lap_report(int slot, const uint8_t* payload, int size) {
    server_client& c = g_server.clients[slot];
    if (size < lap_report_size || !c.in_race || g_server.phase != phase_racing) return;
    if (packet_get_u32(payload) != g_server.race_id) return;
    uint32_t index = packet_get_u32(payload + 4), tick = packet_get_u32(payload + 8);
    if (index >= (1u << 30) || tick >= (1u << 30)) return;
    if (c.pending_count >= server_pending_reports) {
        say("lap report of slot %d not counted: too many waiting", slot);
        return;
    }
    c.pending[c.pending_count++] = lap_report{(int)index, (int)tick, g_server.clock};
    judge_reports(slot);
}

// --- Reliable messages from clients ----------------------------------------------------------------

int s_handling = -1;  // the slot whose message is being handled

void handle_client_message(void*, int kind, const uint8_t* payload, int size) {
    int slot = s_handling;
    server_client& c = g_server.clients[slot];
    char text[net_reliable_payload_max + 1];
    memcpy(text, payload, (size_t)size);
    text[size] = 0;
    switch (kind) {
    case reliable_description:
        // Taken for the next race; riders already described keep their looks.
        net_description_parse(text, &c.description);
        if (!c.description.name[0]) snprintf(c.description.name, sizeof c.description.name, "Rider %d", slot + 1);
        break;
    case reliable_lap: take_lap_report(slot, payload, size); break;
    case reliable_text: {
        // Lines come one at a time: a client that sends faster would fill
        // every other client's queue.
        if (g_server.clock - c.last_chat < chat_gap_seconds) {
            queue_text(slot, "No one likes a spammer");
            break;
        }
        c.last_chat = g_server.clock;
        char line[net_reliable_payload_max + 1];
        int n = snprintf(line, sizeof line, "%s: ", c.description.name);
        for (const char* t = text; *t && n < net_reliable_payload_max; t++)
            if ((unsigned char)*t >= 32 && *t != 127) line[n++] = *t;
        line[std::min(n, (int)net_reliable_payload_max)] = 0;
        say("chat: %s", line);
        tell_everyone(line);
        break;
    }
    case reliable_command: upload_command(slot, payload, size); break;
    default: break;
    }
}

// --- Races -----------------------------------------------------------------------------------------

int players_in_race() {
    int n = 0;
    for (const server_client& c : g_server.clients) n += c.used && c.in_race;
    return n;
}

int introduced_clients() {
    int n = 0;
    for (const server_client& c : g_server.clients) n += c.used && c.introduced;
    return n;
}

void start_race() {
    server_state& s = g_server;
    const server_options& o = s.options;
    s.race_id++;
    for (int i = 0; i < max_riders; i++) {
        s.lineup[i] = 0;
        s.relayed_progress[i] = 0;
        g_remote_riders[i] = net_rider_description{};
    }
    int players = 0;
    for (int i = 0; i < max_riders; i++) {
        server_client& c = s.clients[i];
        c.in_race = c.used && c.introduced;
        c.restart_wanted = false;
        c.pending_count = 0;
        c.backlog_count = 0;
        c.newest_tick = -1;
        c.relay_next = 0;
        if (!c.in_race) continue;
        s.lineup[i] = net_lineup_remote;
        g_remote_riders[i] = c.description;
        players++;
    }
    int robots = 0;
    for (int i = o.max_players; i < max_riders && robots < o.robots; i++, robots++) s.lineup[i] = 2;  // a robot
    s.time_limit = (int)std::lround(o.minutes * 60 * ticks_per_second);
    s.laps = o.laps;
    s.gate_drop_tick = (int)std::lround(o.gate_drop * ticks_per_second);
    s.first_finish_tick = -1;
    s_new_count = 0;
    if (!server_race_begin()) {
        say("race %u: the track could not be loaded", s.race_id);
        s.done = true;
        return;
    }
    s.phase = phase_racing;
    s.phase_started = s.clock;
    s.first_arrival = -1;
    s.races_run++;
    say("race %u: %s, %s%d lap%s, %d player%s and %d robot%s, gate drop at %.1f s", s.race_id, o.track,
        s.time_limit ? "time limit then " : "", s.laps, s.laps == 1 ? "" : "s", players, players == 1 ? "" : "s",
        robots, robots == 1 ? "" : "s", s.gate_drop_tick * tick_length);
    // Clients that hold an older race hear of the new one; the others get it
    // with their next client info.
    for (int i = 0; i < max_riders; i++) {
        server_client& c = s.clients[i];
        if (!c.used || !c.introduced) continue;
        c.last_periodic = -1e300;
        if (c.loaded_race == 0) send_race(c);
    }
}

void results_line(const char* text) {
    say("%s", text);
    tell_everyone(text);
}

// Whether a client that loaded the race still has messages of it to get.
bool messages_outstanding() {
    for (const server_client& c : g_server.clients)
        if (c.used && c.loaded_race == g_server.race_id && (c.backlog_count > 0 || c.out.count > 0)) return true;
    return false;
}

void end_race() {
    server_state& s = g_server;
    send_lap_times();
    // Every passage goes out ahead of the results: a client completes its
    // race from them when the server moves on.
    for (server_client& c : s.clients)
        while (c.used && c.loaded_race == s.race_id && c.backlog_count > 0) queue_lap_times((int)(&c - s.clients));
    if (!g_results.written) server_race_force_results();
    say("race %u: results", s.race_id);
    server_race_results_lines(results_line);
    s.phase = phase_results;
    s.phase_started = s.clock;
}

// Relays: every fourth tick each client that has loaded the race gets a
// states datagram (a clock when there is no one to show it), the riders
// taken in turn when more than fit.
void relay_states() {
    server_state& s = g_server;
    int riders[max_riders], count = 0;
    for (int i = 0; i < max_riders; i++) {
        if (!g_sim.bikes[i]) continue;
        bool robot = g_sim.control_kind[i] == control_robot;
        bool player = s.clients[i].used && s.clients[i].in_race && s.clients[i].newest_tick >= 0;
        if (robot || player) riders[count++] = i;
    }
    for (int to = 0; to < max_riders; to++) {
        server_client& c = s.clients[to];
        if (!c.used || c.loaded_race != s.race_id) continue;
        uint8_t b[net_datagram_max];
        packet_writer w = packet_write(b, sizeof b);
        int entries = 0;
        uint8_t state[packed_size];
        packet_put_u8(&w, packet_states);
        packet_put_u32(&w, s.race_id);
        packet_put_u32(&w, (uint32_t)g_sim.tick);
        packet_put_u32(&w, c.newest_tick > 0 ? (uint32_t)c.newest_tick : 0);
        packet_put_u32(&w, 0);  // the count, filled in below
        for (int k = 0; k < count && entries < net_states_most; k++) {
            int slot = riders[(c.relay_next + k) % count];
            if (slot == to) continue;
            int tick = g_sim.tick, ping = 0;
            if (g_sim.control_kind[slot] == control_robot) {
                packed_from_bike(g_sim.bikes[slot], state);
            } else {
                const history_ring& h = g_history[slot];
                if (h.ticks[h.head] < 0) continue;
                memcpy(state, h.states[h.head], packed_size);
                tick = h.ticks[h.head];
                ping = s.clients[slot].ping;
            }
            packet_put_u16(&w, (uint32_t)slot);
            packet_put_u16(&w, (uint32_t)std::min(ping, 65535));
            packet_put_u32(&w, (uint32_t)tick);
            packet_put_bytes(&w, state, packed_size);
            entries++;
        }
        if (count > 0) c.relay_next = (c.relay_next + net_states_most) % count;
        if (entries == 0) {
            uint8_t clock[packet_clock_size];
            packet_writer cw = packet_write(clock, sizeof clock);
            packet_put_u8(&cw, packet_clock);
            packet_put_u32(&cw, s.race_id);
            packet_put_u32(&cw, (uint32_t)g_sim.tick);
            packet_put_u32(&cw, c.newest_tick > 0 ? (uint32_t)c.newest_tick : 0);
            send_to(c.address, cw);
            continue;
        }
        packet_set_u32(b + 13, (uint32_t)entries);
        send_to(c.address, w);
    }
}

// Robots' passages since the last tick, passed on.
void note_robot_passages() {
    for (int i = 0; i < max_riders; i++) {
        const bike_state* b = g_sim.bikes[i];
        if (!b || g_sim.control_kind[i] != control_robot) continue;
        int& from = g_server.relayed_progress[i];
        if (b->race.progress < from) from = std::max(0, b->race.progress - 1);
        for (; from < b->race.progress; from++) {
            int t = lap_passage(b, from);
            if (t >= 0) pass_on(i, from, t);
        }
    }
}

void race_tick() {
    server_state& s = g_server;
    server_race_tick();
    note_robot_passages();
    for (int i = 0; i < max_riders; i++)
        if (s.clients[i].used && s.clients[i].pending_count) judge_reports(i);
    send_lap_times();
    if (s.first_finish_tick < 0) {
        for (int i = 0; i < max_riders; i++)
            if (g_sim.bikes[i] && g_sim.bikes[i]->race.finished) s.first_finish_tick = g_sim.tick;
    }
    if (g_sim.tick % states_every == 0) relay_states();

    bool finished_long_ago = s.first_finish_tick >= 0 &&
                             (g_sim.tick - s.first_finish_tick) * tick_length >= s.options.finish_wait;
    if (g_results.written || finished_long_ago) {
        end_race();
        return;
    }
    if (players_in_race() == 0) {
        say("race %u: every player has left", s.race_id);
        end_race();
        return;
    }
    // A restart when most of the players ask for it.
    int wanted = 0;
    for (const server_client& c : s.clients) wanted += c.used && c.in_race && c.restart_wanted;
    if (wanted * 2 > players_in_race()) {
        say("race %u: restarted at the players' request", s.race_id);
        tell_everyone("Race restarted");
        start_race();
    }
}

void periodic(int slot) {
    server_client& c = g_server.clients[slot];
    if (const reliable_message* m = reliable_due(&c.out, g_server.clock)) send_reliable(c, m);
    if (g_server.clock - c.last_periodic < periodic_seconds) return;
    c.last_periodic = g_server.clock;
    // A client that still holds an older race hears of the new one.
    if (c.introduced && c.loaded_race != 0 && c.loaded_race != g_server.race_id && g_server.phase == phase_racing) {
        uint8_t b[packet_new_race_size];
        packet_writer w = packet_write(b, sizeof b);
        packet_put_u8(&w, packet_new_race);
        packet_put_u32(&w, g_server.race_id);
        send_to(c.address, w);
    }
}

void receive() {
    uint8_t buffer[net_receive_buffer];
    // Everything waiting, so that a flood cannot crowd the others' datagrams
    // out of the socket's buffer; bounded, so that a step always ends.
    for (int n = 0; n < 64 * max_riders; n++) {
        udp_address from;
        int got = udp_receive(g_server.socket, buffer, sizeof buffer, &from);
        if (got == udp_none) break;
        if (got == udp_failed) continue;  // a refused port of some client: nothing to read
        if (got < 1 || got > net_datagram_max) continue;
        server_handle_datagram(from, buffer, got);
    }
}

}  // namespace

void server_options_defaults(server_options* o) {
    *o = server_options{};
    o->port = net_default_port;
    snprintf(o->track, sizeof o->track, "rabbithill");
    o->laps = 3;
    o->gate_drop = 15;
    o->max_players = 16;
    o->gather = 3;
    o->pause = 10;
    o->finish_wait = 60;
    o->client_timeout = 30;
    o->flood_rate = 256;
    o->upload_max = 1 << 20;
    o->upload_total = 8 << 20;
    o->upload_folder_max = 256 << 20;
    o->time_scale = 1;
}

bool server_start(const server_options* options, FILE* log, char* error, int error_size) {
    server_state& s = g_server;
    for (int i = 0; i < max_riders; i++) server_client_reset(i);
    s.options = *options;
    server_options& o = s.options;
    o.max_players = std::clamp(o.max_players, 1, (int)max_riders);
    o.robots = std::clamp(o.robots, 0, (int)max_riders - o.max_players);
    s.log = log;
    s.phase = phase_waiting;
    s.clock = 0;
    s.first_arrival = -1;
    s.race_id = udp_random32() & 0xffff;  // a new server's races are not taken for an old one's
    s.races_run = 0;
    s.done = false;
    if (!server_race_setup(o.track, error, error_size)) return false;
    if (o.uploads[0]) {
        char folder[300];
        snprintf(folder, sizeof folder, "%s/", o.uploads);
        data_make_folders(folder);
        struct stat st;
        if (stat(o.uploads, &st) != 0 || !S_ISDIR(st.st_mode)) {
            snprintf(error, (size_t)error_size, "can't use the upload folder '%s'", o.uploads);
            return false;
        }
    }
    s.upload_folder_bytes = o.uploads[0] ? server_folder_bytes(o.uploads) : 0;
    s.socket = udp_open();
    if (s.socket < 0 || !udp_bind(s.socket, o.port)) {
        snprintf(error, (size_t)error_size, "can't listen on port %d (%s)", o.port, udp_error_text(errno));
        udp_close(s.socket);
        s.socket = -1;
        return false;
    }
    say("listening on port %d: %s, %d player%s at most, %d robot%s%s", server_port(), o.track, o.max_players,
        o.max_players == 1 ? "" : "s", o.robots, o.robots == 1 ? "" : "s", o.password[0] ? ", password" : "");
    if (o.robots > 0 && o.max_players + o.robots > max_riders) say("robots limited to %d", o.robots);
    if (o.uploads[0])
        say("uploads to %s: %lld bytes there of %lld%s, %lld from each player, %ld a file", o.uploads,
            (long long)s.upload_folder_bytes, (long long)o.upload_folder_max,
            s.upload_folder_bytes >= o.upload_folder_max ? " (full: files are refused)" : "",
            (long long)o.upload_total, o.upload_max);
    return true;
}

int64_t server_folder_bytes(const char* folder) {
    DIR* d = opendir(folder);
    if (!d) return 0;
    int64_t total = 0;
    while (dirent* e = readdir(d)) {
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        total = saturated_sum(total, std::max<int64_t>(0, st.st_size));
    }
    closedir(d);
    return total;
}

void server_client_reset(int slot) {
    if (slot < 0 || slot >= max_riders) return;
    server_client& c = g_server.clients[slot];
    upload_abandon(c);
    reliable_outgoing_free(&c.out);
    reliable_incoming_free(&c.in);
    c = server_client{};
}

int server_port() { return g_server.socket >= 0 ? udp_local_port(g_server.socket) : 0; }

void server_step() {
    server_state& s = g_server;
    if (s.socket < 0) return;
    s.clock += tick_length;
    receive();
    for (int i = 0; i < max_riders; i++) {
        server_client& c = s.clients[i];
        if (!c.used) continue;
        if (c.kicked) {
            drop_client(i, c.flood_dropped > 0 ? "kicked: flooding" : "kicked: not acknowledging messages");
            continue;
        }
        if (s.clock - c.last_heard > s.options.client_timeout) {
            drop_client(i, "timed out");
            continue;
        }
        periodic(i);
    }
    switch (s.phase) {
    case phase_waiting:
        if (s.first_arrival >= 0 && s.clock - s.first_arrival >= s.options.gather && introduced_clients() > 0)
            start_race();
        break;
    case phase_racing: race_tick(); break;
    case phase_results:
        if (s.clock - s.phase_started < s.options.pause) break;
        // The race's messages reach every client before the next race or
        // the close (each finishes its race from them), though not for ever.
        if (messages_outstanding() && s.clock - s.phase_started < s.options.pause + delivery_wait) break;
        if (s.options.races > 0 && s.races_run >= s.options.races) {
            s.done = true;
            break;
        }
        if (introduced_clients() > 0) {
            start_race();
        } else {
            s.phase = phase_waiting;
            s.first_arrival = -1;
        }
        break;
    }
    // Passages still waiting for a client go as its queue empties, after
    // the race too.
    if (s.phase != phase_waiting) send_lap_times();
}

void server_stop() {
    server_state& s = g_server;
    if (s.socket >= 0) {
        for (int i = 0; i < max_riders; i++) {
            if (!s.clients[i].used) continue;
            send_short(s.clients[i].address, packet_disconnected);
            drop_client(i, "server stopped");
        }
        udp_close(s.socket);
        s.socket = -1;
    }
    server_race_close();
    say("stopped");
}

void server_handle_datagram(udp_address from, const uint8_t* data, int size) {
    server_state& s = g_server;
    if (size < 1 || size > net_datagram_max) return;
    packet_reader r = packet_read(data, size);
    int type = packet_u8(&r);
    static const struct {
        int type, least;
    } least[] = {
        {packet_hello, packet_hello_size},         {packet_client_info, packet_client_info_head},
        {packet_track_ack, packet_track_ack_size}, {packet_bike_ack, packet_bike_ack_size},
        {packet_ready, packet_track_ack_size},     {packet_rider_state, packet_rider_state_size},
        {packet_restart_request, packet_track_ack_size}, {packet_restart_ack, packet_track_ack_size},
        {packet_leave, packet_leave_size},         {packet_reliable, packet_reliable_head},
        {packet_ack, packet_ack_size},
    };
    int need = -1;
    for (const auto& l : least)
        if (l.type == type) need = l.least;
    if (need < 0 || size < need) return;
    if (type == packet_hello) {
        handle_hello(from, &r);
        return;
    }
    int slot = sender(from, &r);
    if (slot < 0) return;
    server_client& c = s.clients[slot];
    if (!within_budget(c)) return;
    c.last_heard = s.clock;
    if (type != packet_client_info && type != packet_leave && type != packet_reliable && type != packet_ack &&
        !c.introduced)
        return;
    switch (type) {
    case packet_client_info: handle_client_info(slot, &r); break;
    case packet_track_ack:
    case packet_bike_ack: {
        uint32_t race = packet_u32(&r);
        uint32_t last = type == packet_bike_ack ? packet_index(&r) : (uint32_t)-1;
        if (r.bad || s.phase == phase_waiting) break;
        if (race != s.race_id) {
            finish_stale_join(c, slot, race);
            break;
        }
        send_next_rider(c, slot, last >= max_riders ? -1 : (int)last);
        break;
    }
    case packet_ready: {
        uint32_t race = packet_u32(&r);
        if (s.phase == phase_waiting || race == 0 || race > s.race_id) break;
        if (race != s.race_id) {
            // Ready for a race that has been replaced: the new one is announced.
            c.loaded_race = race;
            c.last_periodic = -1e300;
        } else if (c.loaded_race != s.race_id) {
            c.loaded_race = s.race_id;
            catch_up(slot);
            say("ready: slot %d '%s' in race %u%s", slot, c.description.name, s.race_id,
                c.in_race ? "" : " (warming up until the next race)");
        }
        break;
    }
    case packet_rider_state: handle_rider_state(slot, &r); break;
    case packet_restart_request:
        if (c.in_race && !c.restart_wanted) {
            c.restart_wanted = true;
            say("restart asked by slot %d '%s'", slot, c.description.name);
        }
        break;
    case packet_restart_ack:
        if (current_race(&r)) send_race(c);
        break;
    case packet_leave:
        send_short(c.address, packet_disconnected);
        drop_client(slot, "left");
        break;
    case packet_reliable: {
        uint32_t sequence = packet_u32(&r);
        int kind = packet_u8(&r);
        s_handling = slot;
        int outcome = reliable_receive(&c.in, sequence, kind, r.data + r.at, packet_left(&r), handle_client_message,
                                       nullptr);
        s_handling = -1;
        if (c.used && reliable_acknowledged(outcome)) send_ack(c, sequence);
        break;
    }
    case packet_ack: reliable_acknowledge(&c.out, packet_u32(&r)); break;
    default: break;
    }
}

void server_run(volatile int* stop) {
    server_state& s = g_server;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    long long ticks = 0;
    double scale = s.options.time_scale > 0 ? s.options.time_scale : 1;
    while (!*stop && !s.done && s.socket >= 0) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        double elapsed = (double)(now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) * 1e-9;
        long long due = (long long)(elapsed * scale * ticks_per_second);
        // A stall is not made up in a burst of more than a second.
        if (due - ticks > ticks_per_second) ticks = due - ticks_per_second;
        while (ticks < due && !*stop && !s.done) {
            server_step();
            ticks++;
        }
        timespec nap = {0, 1000000};  // 1 ms
        nanosleep(&nap, nullptr);
    }
}
