// The race server client.
#include "net/client.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/mem.h"
#include "base/units.h"
#include "files/config.h"
#include "files/data.h"
#include "net/chat.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "replay/packed.h"
#include "sim/bike.h"
#include "sim/catalogue.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "track/track.h"

namespace {

// Builds the record of "no connection". The socket is -1 and each slot field is no_slot. Every
// last_state_tick is -1, so take_state_entry accepts the first state of any slot, since it needs a
// tick strictly greater than the last one. Everything else is zero, including connect_address,
// redirects, race_id and the reliable queues. net_reset assigns this record wholesale.
net_connection idle_connection() {
    net_connection n = {};
    n.socket = -1;
    n.local_slot = no_slot;
    n.race_slot = no_slot;
    n.last_bike_index = no_slot;
    for (int& t : n.last_state_tick) t = -1;
    return n;
}

}  // namespace

// Starts idle. net_reset puts it back to this same record after each connection ends.
net_connection g_net = idle_connection();
net_hooks g_net_hooks;
net_rider_description g_remote_riders[max_riders];

namespace {

// Outside the racing state, periodic_step sends at most one packet per this many seconds of game
// clock. enter() pushes last_send_time far into the past so that the first packet of a new state
// goes at the next step.
constexpr double periodic_seconds = 1.0;
// The unsigned comparisons against (uint32_t)tick_bound also turn away values that would be
// negative once cast to int.
constexpr int tick_bound = 1 << 30;  // server ticks and crossing ticks above this are not believed

// Kept apart from the connection record so that no dump of it shows it.
char s_password[128];
// Set only through net_set_fake: lag is held to 0..1 seconds and loss to 0..100. With both at
// zero, handle_or_hold passes every datagram straight on.
double s_fake_lag = 0;
int s_fake_loss = 0;

// Every timeout here (silence, lookup, leaving, periodic sends, fake lag) is measured on the game
// clock, not the wall clock.
double now() { return g_sim.game_clock; }

// --- Texts from the wire ----------------------------------------------------------------

// Copies a field of at most net_text_field_max characters (and the buffer),
// leaving out control characters and "|".
void clean_field(const char* from, size_t length, char* out, size_t capacity) {
    // Stops at whichever comes first: the source length, capacity minus one, or net_text_field_max
    // kept characters. Skipped characters do not count toward the limit. For example, "a|b\n" with
    // length 4 gives "ab". The terminator is written even when nothing is kept, so capacity must
    // be at least 1.
    size_t n = 0;
    for (size_t i = 0; i < length && n + 1 < capacity && n < net_text_field_max; i++) {
        unsigned char c = (unsigned char)from[i];
        if (c < 32 || c == 127 || c == '|') continue;
        out[n++] = (char)c;
    }
    out[n] = 0;
}

// A picture's data name as the game would load it: "@" and a plain file
// name that the data folders hold; anything else is "" (the bike's own).
void keep_picture(char* name) {
    // An empty name stays empty, which already means the bike's own picture.
    if (!name[0]) return;
    // The name must begin with '@', have at least one more character, and hold no ".." anywhere.
    bool plain = name[0] == '@' && name[1] && !strstr(name, "..");
    // Each character after the '@' must be a letter, a digit or one of "_-.()". So "@gear/red"
    // fails at the '/'. The loop stops at the terminator, so strchr never sees a zero character.
    for (const char* c = name + 1; plain && *c; c++) {
        bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                  strchr("_-.()", *c);
        if (!ok) plain = false;
    }
    // Opening the stream is the existence check. Only a name that passed the character test is
    // tried, and the stream is closed again at once.
    data_stream* s = plain ? data_open(name, "rb") : nullptr;
    if (s) {
        data_close(s);
        return;
    }
    // Whatever failed the character test or could not be opened becomes "", so the parsed
    // description falls back to the bike's own picture.
    name[0] = 0;
}

// --- Sending ------------------------------------------------------------------------------

void show_send_error() { message_printf("sendto error (%.100s)", udp_error_text(errno)); }

// Returns false without sending when there is no socket, or when the writer overflowed, so a
// packet too big for its buffer never goes out cut short. A failed send is shown with the text for
// errno.
bool send_datagram(const packet_writer& w) {
    if (g_net.socket < 0 || w.overflow) return false;
    if (udp_send(g_net.socket, nullptr, w.data, w.size)) return true;
    show_send_error();
    return false;
}

// Starts a client packet: type, local slot, client id.
packet_writer begin(uint8_t* buffer, int type) {
    // Every client packet after the hello begins with these 9 bytes: the type byte, then the local
    // slot and client id given in the welcome.
    packet_writer w = packet_write(buffer, net_datagram_max);
    packet_put_u8(&w, (uint32_t)type);
    packet_put_u32(&w, (uint32_t)g_net.local_slot);
    packet_put_u32(&w, g_net.client_id);
    return w;
}

// The hello carries no slot or id, since the server has not given them yet. Its nonce is the one
// handle_redirect later demands back.
bool send_hello() {
    uint8_t b[packet_hello_size];
    packet_writer w = packet_write(b, sizeof b);
    packet_put_u8(&w, packet_hello);
    // The flag is 1 only when a password is set and the player named this address himself. A
    // server reached by redirect sees 0.
    packet_put_u32(&w, s_password[0] && g_net.address_named ? 1 : 0);
    packet_put_u32(&w, 0);
    packet_put_u32(&w, net_client_build);
    packet_put_u32(&w, g_net.nonce);
    packet_put_u32(&w, 0);
    return send_datagram(w);
}

// Resent once a second while introducing. periodic_step clears info_changed after it, because this
// packet already carries the current description.
bool send_client_info() {
    uint8_t b[net_datagram_max];
    packet_writer w = begin(b, packet_client_info);
    // The password goes only to the server the player named.
    packet_put_u32(&w, g_net.address_named ? net_password_proof(s_password, g_net.client_id) : 0);
    packet_put_u32(&w, net_protocol_version);
    packet_put_u32(&w, g_net.nonce);
    uint8_t zeros[20] = {};
    packet_put_bytes(&w, zeros, sizeof zeros);
    net_rider_description d;
    net_description_local(&d);
    // The description gets the room left after the packet head. If the full form does not fit
    // there, net_description_format falls back to the short form, or to an empty text.
    char text[(int)net_datagram_max - (int)packet_client_info_head];
    net_description_format(&d, text, sizeof text);
    packet_put_text(&w, text);
    return send_datagram(w);
}

// Track acknowledgement, ready and restart acknowledgement: slot, id, race id.
bool send_race_packet(int type) {
    // Shared by the track acknowledgement, the ready packet and the restart acknowledgement, which
    // differ only in their type byte.
    uint8_t b[packet_track_ack_size];
    packet_writer w = begin(b, type);
    packet_put_u32(&w, g_net.race_id);
    return send_datagram(w);
}

// Tells the server the highest line-up index taken so far (no_slot before any), so it knows which
// rider to send next.
bool send_bike_ack() {
    uint8_t b[packet_bike_ack_size];
    packet_writer w = begin(b, packet_bike_ack);
    packet_put_u32(&w, g_net.race_id);
    packet_put_u32(&w, (uint32_t)g_net.last_bike_index);
    return send_datagram(w);
}

bool send_leave() {
    uint8_t b[packet_leave_size];
    packet_writer w = begin(b, packet_leave);
    return send_datagram(w);
}

// Echoes the sequence of a received reliable message. A send failure is only shown, not retried;
// the server's next copy of that message is acknowledged again.
void send_ack(uint32_t sequence) {
    uint8_t b[packet_ack_size];
    packet_writer w = begin(b, packet_ack);
    packet_put_u32(&w, sequence);
    send_datagram(w);
}

// Called at most once per net_step, for the one message reliable_due hands back. The datagram is
// the sequence, the kind byte and the payload.
void send_reliable(const reliable_message* m) {
    uint8_t b[net_datagram_max];
    packet_writer w = begin(b, packet_reliable);
    packet_put_u32(&w, m->sequence);
    packet_put_u8(&w, (uint32_t)m->kind);
    packet_put_bytes(&w, m->payload, m->size);
    send_datagram(w);
}

// local_slot may still be no_slot or out of range before a welcome. This check guards the
// g_sim.bikes index in send_rider_state and the lap report.
bool local_rider_here() {
    int s = g_net.local_slot;
    return s >= 0 && s < max_riders && g_sim.bikes[s] && g_sim.control_kind[s] == control_local;
}

// The body is the race id, the newest server tick heard, our own tick, and the local bike packed
// into packed_size bytes.
void send_rider_state() {
    uint8_t b[packet_rider_state_size];
    packet_writer w = begin(b, packet_rider_state);
    packet_put_u32(&w, g_net.race_id);
    packet_put_u32(&w, (uint32_t)g_net.newest_server_tick);
    packet_put_u32(&w, (uint32_t)g_sim.tick);
    uint8_t state[packed_size];
    packed_from_bike(g_sim.bikes[g_net.local_slot], state);
    packet_put_bytes(&w, state, packed_size);
    send_datagram(w);
}

// --- State changes ------------------------------------------------------------------------

// A new state is said to the server at the next step, not a second later.
void enter(int state) {
    // Sets last_send_time to -1e300 so that now() minus it always passes periodic_seconds, and the
    // new state is announced at the next step.
    g_net.state = state;
    g_net.last_send_time = -1e300;
    // The moment of leaving starts the net_leave_give_up_seconds limit that net_step enforces.
    if (state == net_leaving) g_net.leave_started = now();
}

// had is read before net_reset, because the reset sets the socket to -1. The closed hook therefore
// fires only when a socket was really open.
void close_connection(bool say) {
    if (say) message_add("Disconnected\n");
    bool had = g_net.socket >= 0;
    net_reset();
    if (had && g_net_hooks.closed) g_net_hooks.closed();
}

// --- Receiving ----------------------------------------------------------------------------

bool race_matches(packet_reader* r) { return packet_u32(r) == g_net.race_id; }

// The server moving on to its next race, closing or falling silent ends
// ours: a race it ended by its own rule (some riders still out a while after
// the first finished) completes here too, from the passages it has told us,
// which it sends before it moves on; else the results would never show. A
// player on his way out (leaving) has no race left to end.
void end_race_by_server() {
    // Only a race held on the server, and only while loaded or racing; any other state has no race
    // of its own to end.
    if (!g_race.on_server || (g_net.state != net_loaded && g_net.state != net_racing)) return;
    race_end_now();
}

// The payload is the race id, an entry count, then entries of slot, passage index and tick. A
// report for another race is dropped whole.
void handle_lap_times(const uint8_t* p, int size) {
    packet_reader r = packet_read(p, size);
    uint32_t race = packet_u32(&r);
    uint32_t count = packet_u32(&r);
    if (r.bad || race != g_net.race_id) return;
    // Only as many entries as the payload holds.
    uint32_t fit = (uint32_t)(packet_left(&r) / lap_times_entry);
    // The count is cut to the whole entries the payload can hold. With 30 bytes left and 12-byte
    // entries, fit is 2, so the reader never runs past the payload.
    if (count > fit) count = fit;
    for (uint32_t k = 0; k < count; k++) {
        uint32_t slot = packet_index(&r), index = packet_index(&r), tick = packet_u32(&r);
        // The local rider's passages come from its own simulation, so its slot is skipped, as is
        // any slot without a bike.
        if (slot >= max_riders || (int)slot == g_net.local_slot || !g_sim.bikes[slot]) continue;
        if (index >= (uint32_t)tick_bound || tick >= (uint32_t)tick_bound) continue;
        lap_take_passage((int)slot, (int)index, (int)tick);
    }
    // Order and results are recomputed once after the loop, even when no entry was taken.
    race_update_order_and_results();
}

// Relies on size being at most net_reliable_payload_max, since text holds that many bytes plus the
// terminator. The lap kind reads the raw payload, not the text copy.
void handle_reliable(void*, int kind, const uint8_t* payload, int size) {
    // Texts end at the payload's end; a terminator inside ends them sooner.
    char text[net_reliable_payload_max + 1];
    memcpy(text, payload, (size_t)size);
    text[size] = 0;
    switch (kind) {
    case reliable_text: net_server_text(text); break;
    case reliable_lap: handle_lap_times(payload, size); break;
    case reliable_command:
        // The connection's own commands are tried first. Only a text they do not take is passed to
        // the file transfer ("sendready", "senddenied"). Unknown kinds are ignored.
        if (!net_server_command(text)) file_transfer_command(text);
        break;
    default: break;
    }
}

void show_race_format() {
    // The limit is in ticks. Ticks times tick_length gives seconds, divided by 60 and rounded. A
    // limit worth 90 seconds shows as 2 minutes, since lround(1.5) is 2.
    int minutes = (int)std::lround(g_net.time_limit * tick_length / 60.0);
    // A zero time limit means a laps race, and zero laps means a timed race. When both are zero,
    // this shows "0 laps".
    if (g_net.time_limit == 0) message_printf("%d laps", g_net.laps);
    else if (g_net.laps == 0) message_printf("%d minutes", minutes);
    else message_printf("%d minutes + %d laps", minutes, g_net.laps);
}

// Only answers a hello, so welcomes in any later state are ignored.
void handle_welcome(packet_reader* r) {
    if (g_net.state != net_contacting) return;
    uint32_t slot = packet_index(r), id = packet_u32(r), version = packet_u32(r);
    if (r->bad) return;
    if (slot >= max_riders) {
        message_add("Server gave no rider slot\n");
        enter(net_leaving);
        return;
    }
    // The slot and id are stored before the version check, so the leave packet sent after a
    // mismatch carries the ids the server gave.
    g_net.local_slot = (int)slot;
    g_net.client_id = id;
    if (version != net_protocol_version) {
        message_add("Server version does not match client version\n");
        enter(net_leaving);
        return;
    }
    enter(net_introducing);
}

// Accepted while introducing, or while restarting after packet_new_race. A local slot at or above
// max_riders stops it, since g_net.lineup is indexed by that slot later.
void handle_race(packet_reader* r) {
    if (g_net.state != net_introducing && g_net.state != net_restarting) return;
    if (g_net.local_slot >= max_riders) return;
    uint32_t race = packet_u32(r), time_limit = packet_u32(r), laps = packet_u32(r), drop = packet_u32(r);
    uint8_t digest[20];
    packet_bytes(r, digest, 20);
    char track[256];
    packet_text(r, track, sizeof track);
    if (r->bad) return;
    // A race id of 0 means none is known yet. Once one is set, only a race packet with that same
    // id is taken. packet_new_race raises the id first, so the restart's race packet matches.
    if (g_net.race_id != 0 && race != g_net.race_id) return;
    g_net.race_id = race;
    // Values out of range become 0. For the time limit, 0 means a laps-only race, as
    // show_race_format shows it.
    g_net.time_limit = time_limit < (uint32_t)tick_bound ? (int)time_limit : 0;
    g_net.laps = laps < 100000 ? (int)laps : 0;
    g_net.gate_drop_tick = drop < (uint32_t)tick_bound ? (int)drop : 0;
    memcpy(g_net.track_digest, digest, 20);
    char shown[256];
    clean_field(track, strlen(track), shown, sizeof shown);
    // The name counts as plain when it is not empty, has no '/', and clean_field left it
    // unchanged. That means no control characters, no '|' and no more than net_text_field_max
    // characters.
    bool plain = track[0] && !strchr(track, '/') && strcmp(track, shown) == 0;
    if (!plain || (g_net_hooks.track_installed && !g_net_hooks.track_installed(track))) {
        message_printf("Can't find track '%.150s'\n", shown);
        enter(net_leaving);
        return;
    }
    snprintf(g_net.track, sizeof g_net.track, "%s", track);
    // Every per-rider record is cleared for the new race. last_state_tick goes back to -1 so the
    // first state of each rider is taken again.
    for (int i = 0; i < max_riders; i++) {
        g_remote_riders[i] = net_rider_description{};
        g_net.lineup[i] = net_lineup_none;
        g_net.ping[i] = 0;
        g_net.last_state_tick[i] = -1;
    }
    history_clear();
    g_net.last_bike_index = no_slot;
    g_net.race_slot = no_slot;
    // With newest_server_tick back at 0, the first clock of this race sets g_sim.tick to the
    // server's tick in handle_clock.
    g_net.newest_server_tick = g_net.server_tick_estimate = 0;
    g_net.lap_report_count = 0;
    enter(net_track_acknowledged);
}

// The line-up arrives one rider per packet, only while acknowledging the track or the line-up, and
// only for the current race id.
void handle_rider(packet_reader* r) {
    if (g_net.state != net_track_acknowledged && g_net.state != net_lineup_acknowledged) return;
    if (!race_matches(r)) return;
    uint32_t index = packet_index(r);
    char text[net_datagram_max];
    packet_text(r, text, sizeof text);
    if (r->bad || index >= max_riders || (int)index == g_net.local_slot) return;
    // Only an index higher than the last one taken is parsed, so a resent rider is acknowledged
    // but not parsed twice. The state is set directly rather than through enter(), so
    // last_send_time is not pushed into the past.
    if (g_net.last_bike_index == no_slot || (int)index > g_net.last_bike_index) {
        net_description_parse(text, &g_remote_riders[index]);
        g_net.lineup[index] = net_lineup_remote;
        g_net.last_bike_index = (int)index;
        g_net.state = net_lineup_acknowledged;
    }
    // Every rider packet is answered at once, so a long line-up takes a
    // round trip a rider rather than a second.
    send_bike_ack();
    g_net.last_send_time = now();
}

void handle_start(packet_reader* r) {
    if (g_net.state != net_track_acknowledged && g_net.state != net_lineup_acknowledged) return;
    if (!race_matches(r)) return;
    uint32_t slot = packet_index(r);
    char text[net_datagram_max];
    packet_text(r, text, sizeof text);
    if (r->bad) return;
    // The start packet carries the local rider's own description as the server holds it.
    int s = g_net.local_slot;
    g_net.lineup[s] = net_lineup_local;
    net_description_parse(text, &g_remote_riders[s]);
    // A slot out of range means the server gave us no place in the race. race_slot stays no_slot,
    // which below means warming up alone and, in periodic_step, sending no rider states.
    g_net.race_slot = slot < max_riders ? (int)slot : no_slot;
    enter(net_loaded);
    // With no start_race hook, the race counts as built.
    bool built = !g_net_hooks.start_race || g_net_hooks.start_race();
    if (g_net.state != net_loaded) return;  // the hook may have ended the connection
    if (!built) {
        message_printf("Can't load track '%.150s'\n", g_net.track);
        enter(net_leaving);
        return;
    }
    // Not racing on the server: the player warms up alone.
    g_server_race.warmup = g_net.race_slot == no_slot;
    // The digest is compared only when the hook built the track, because g_track.hash comes from
    // that build.
    if (g_net_hooks.start_race && memcmp(g_track.hash, g_net.track_digest, 20) != 0) {
        message_printf("Client track modified - does not match server's track (%.100s)\n", g_net.track);
        enter(net_leaving);
    }
}

void take_state_entry(packet_reader* r) {
    // The whole entry is read, state bytes included, before any check. That way a skipped entry
    // still moves the reader on to the next one.
    uint32_t slot = packet_u16(r), ping = packet_u16(r), tick = packet_u32(r);
    uint8_t state[packed_size];
    packet_bytes(r, state, packed_size);
    if (slot >= max_riders || !g_sim.bikes[slot] || g_sim.control_kind[slot] != control_replayed) return;
    // Only ticks strictly newer than the slot's last accepted one are taken, so duplicates and
    // late, out-of-order states are dropped.
    if (tick >= (uint32_t)tick_bound || (int)tick <= g_net.last_state_tick[slot]) return;
    g_net.last_state_tick[slot] = (int)tick;
    g_net.ping[slot] = (int)ping;
    g_server_race.newest_data_tick[slot] = (int)tick;
    history_add((int)slot, state, (int)tick);
}

void handle_clock(packet_reader* r, int type, int size) {
    if (g_net.state != net_loaded && g_net.state != net_racing) return;
    if (!race_matches(r)) return;
    uint32_t tick = packet_u32(r), echo = packet_u32(r);
    uint32_t count = type == packet_states ? packet_index(r) : 0;
    if (r->bad || tick >= (uint32_t)tick_bound) return;
    // The echo is one of our own ticks, so the ping is in ticks and never below zero. An echo of 0
    // means there is nothing to measure.
    if (echo != 0 && echo < (uint32_t)tick_bound) g_net.ping[g_net.local_slot] = std::max(0, g_sim.tick - (int)echo);
    // The first clock of a race (newest_server_tick still 0) moves the simulation onto the
    // server's tick.
    if (g_net.newest_server_tick == 0) g_sim.tick = (int)tick;
    if ((int)tick > g_net.newest_server_tick) g_net.newest_server_tick = g_net.server_tick_estimate = (int)tick;
    for (uint32_t k = 0; k < count; k++) {
        // Entry k needs the header plus k+1 entries within the datagram. With a count of 3 but
        // room for 2, two entries are taken and the loop stops with the message.
        if (net_states_header + (k + 1) * (uint32_t)net_state_entry_size > (uint32_t)size) {
            message_add("State packet too small");
            break;
        }
        take_state_entry(r);
    }
    // The first clock while loaded is the race starting. The format is shown once and the state
    // set directly, since racing sends every step anyway.
    if (g_net.state != net_racing) {
        show_race_format();
        g_net.state = net_racing;
    }
}

void handle_redirect(packet_reader* r) {
    if (g_net.state != net_contacting) return;
    uint32_t nonce = packet_u32(r);
    char address[256];
    packet_text(r, address, sizeof address);
    // Only a redirect that answers our own hello counts: we must still be contacting, and the
    // nonce must match the one send_hello sent.
    if (r->bad || nonce != g_net.nonce) return;
    char host[udp_host_text_max + 1];
    int port;
    if (strlen(address) > net_address_max || !udp_split_address(address, net_default_port, host, &port)) {
        message_add("Bad redirect from server\n");
        return;
    }
    // The count is kept past net_reset by this local copy, because the reset zeroes
    // g_net.redirects.
    int redirects = g_net.redirects + 1;
    if (redirects > net_redirects_most) {
        message_add("Too many redirects\n");
        close_connection(true);
        return;
    }
    // net_reset closes the socket and clears the address. The new address is written after it, and
    // connect_step starts the lookup at the next step.
    net_reset();
    snprintf(g_net.connect_address, sizeof g_net.connect_address, "%s", address);
    g_net.redirects = redirects;
    // A redirect target was not named by the player, so neither send_hello nor send_client_info
    // sends it anything built from the password.
    g_net.address_named = false;
    message_printf("Redirected to %s\n", address);
}

// --- Connecting ---------------------------------------------------------------------------

void forget_address(const char* why) {
    // Clearing the address is what stops connect_step from trying again. A lookup still running is
    // cancelled first.
    if (why) message_add(why);
    if (g_net.lookup) udp_lookup_cancel(g_net.lookup);
    g_net.lookup = nullptr;
    g_net.connect_address[0] = 0;
}

void connect_step() {
    // Runs only between connections while an address waits. It spans several steps: the first
    // starts a lookup, later ones poll it until it resolves, fails or times out.
    if (g_net.socket >= 0 || !g_net.connect_address[0]) return;
    if (!g_net.lookup) {
        if (g_net_hooks.fixed_files_match && !g_net_hooks.fixed_files_match()) {
            forget_address("Fixed file mismatch\n");
            return;
        }
        char host[udp_host_text_max + 1];
        // The port comes from the address text, or net_default_port when none is given. It is kept
        // in lookup_port until the socket is made.
        if (!udp_split_address(g_net.connect_address, net_default_port, host, &g_net.lookup_port)) {
            forget_address("Can't resolve address\n");
            return;
        }
        g_net.lookup = udp_lookup_start(host);
        g_net.lookup_started = now();
    }
    uint32_t ip = 0;
    // The poll returns 0 while pending, a negative value on failure and a positive one on success.
    int found = udp_lookup_poll(g_net.lookup, &ip);
    if (found == 0) {
        if (now() - g_net.lookup_started > net_lookup_give_up_seconds) forget_address("Can't resolve address\n");
        return;
    }
    g_net.lookup = nullptr;  // finished and freed by the poll
    if (found < 0) {
        forget_address("Can't resolve address\n");
        return;
    }
    // Nothing else receives from the server while the socket is unconnected, so a failed connect
    // counts the same as a failed open.
    int s = udp_open();
    if (s < 0 || !udp_connect(s, udp_address{ip, (uint16_t)g_net.lookup_port})) {
        udp_close(s);
        forget_address("Can't create socket\n");
        return;
    }
    g_net.socket = s;
    g_net.server = udp_address{ip, (uint16_t)g_net.lookup_port};
    g_net.state = net_contacting;
    g_net.last_send_time = now();
    // last_heard starts now, so the silence limit in net_step counts from the first hello.
    g_net.last_heard = now();
    // A fresh random nonce for each connection ties a redirect to this hello.
    g_net.nonce = udp_random32();
    if (send_hello()) message_add("Contacting server\n");
}

// --- Receiving loop ---------------------------------------------------------------------------

void handle_or_hold(const uint8_t* data, int size) {
    if (s_fake_lag <= 0 && s_fake_loss <= 0) {
        net_handle_datagram(data, size);
        return;
    }
    // Loss is a percentage. rand() % 32768 falls below loss*327 with that chance: loss 10 drops a
    // datagram when the value is under 3270, about one in ten. At 100 or more, every datagram is
    // dropped.
    if (s_fake_loss >= 100 || (s_fake_loss > 0 && rand() % 32768 < s_fake_loss * 327)) return;
    if (g_net.fake_count >= net_fake_queue_most) return;  // a full queue drops the newcomer
    // The ring is allocated on first use and freed in net_reset. A slot index is head plus count,
    // wrapped at net_fake_queue_most.
    if (!g_net.fake) g_net.fake = (net_fake_datagram*)mem_calloc_or_die(net_fake_queue_most, sizeof(net_fake_datagram));
    net_fake_datagram& d = g_net.fake[(g_net.fake_head + g_net.fake_count) % net_fake_queue_most];
    d.stamp = now();
    d.size = size;
    memcpy(d.data, data, (size_t)size);
    g_net.fake_count++;
}

void handle_held() {
    while (g_net.fake_count > 0 && g_net.socket >= 0) {
        net_fake_datagram& d = g_net.fake[g_net.fake_head];
        // Datagrams are stamped in arrival order, so the first one not yet old enough ends the
        // loop for this step.
        if (!(d.stamp + s_fake_lag < now())) break;
        g_net.fake_head = (g_net.fake_head + 1) % net_fake_queue_most;
        g_net.fake_count--;
        // Handling a datagram can close the connection, and the loop checks the socket before the
        // next one.
        net_handle_datagram(d.data, d.size);
    }
}

void receive_step() {
    uint8_t buffer[net_receive_buffer];
    // At most net_receive_most datagrams per step, so a flood cannot hold up the rest of the step.
    for (int n = 0; n < net_receive_most && g_net.socket >= 0; n++) {
        int got = udp_receive(g_net.socket, buffer, sizeof buffer, nullptr);
        if (got == udp_none) break;
        if (got == udp_failed) {
            // Said once until the server is heard from again (a refused
            // port answers every hello).
            const char* text = udp_error_text(errno);
            // A failure is shown only when its text differs from the last one shown.
            // net_handle_datagram clears last_error on each accepted packet, so the same error can
            // show again after the server is heard.
            if (text[0] && strcmp(text, g_net.last_error) != 0) {
                message_add(text);
                snprintf(g_net.last_error, sizeof g_net.last_error, "%s", text);
            }
            break;
        }
        // The buffer is net_receive_buffer bytes, so a datagram longer than net_datagram_max is
        // seen as too long and dropped, as is an empty one.
        if (got < 1 || got > net_datagram_max) continue;
        handle_or_hold(buffer, got);
    }
    if (g_net.fake_count) handle_held();
}

void periodic_step() {
    if (g_net.socket < 0) return;
    if (g_net.state != net_racing) {
        // Every state but racing is resent on the one-second rhythm until the server's answer
        // moves the state on.
        if (now() - g_net.last_send_time < periodic_seconds) return;
        g_net.last_send_time = now();
    }
    switch (g_net.state) {
    case net_contacting:
        if (send_hello()) message_add("Contacting server\n");
        break;
    case net_introducing:
        if (send_client_info()) message_add("Sending client info\n");
        g_net.info_changed = false;
        break;
    case net_track_acknowledged:
        if (send_race_packet(packet_track_ack)) message_add("Sending track acknowledgment\n");
        break;
    case net_lineup_acknowledged:
        if (send_bike_ack()) message_printf("Sending bike acknowledgment %d\n", g_net.last_bike_index);
        break;
    case net_loaded: send_race_packet(packet_ready); break;
    case net_racing: {
        if (local_rider_here()) {
            const bike_state* b = g_sim.bikes[g_net.local_slot];
            // progress counts gates passed. Each change reports the newest passage, index
            // passed-1, once, through the reliable queue.
            int passed = b->race.progress;
            if (passed != g_net.lap_report_count) {
                g_net.lap_report_count = passed;
                // A negative tick means no passage is recorded for that index. The count is still
                // updated, so nothing is reported for it.
                int tick = lap_passage(b, passed - 1);
                if (passed > 0 && tick >= 0) {
                    uint8_t report[lap_report_size];
                    packet_set_u32(report, g_net.race_id);
                    packet_set_u32(report + 4, (uint32_t)(passed - 1));
                    packet_set_u32(report + 8, (uint32_t)tick);
                    net_queue_reliable(reliable_lap, report, sizeof report);
                }
            }
            // Rider states go every fourth tick, and only when the server gave us a place in the
            // race.
            if (g_sim.tick % 4 == 0 && g_net.race_slot != no_slot) send_rider_state();
        }
        // A changed description is sent once the hook allows it. The length counts the terminator
        // too. The flag stays set until it is queued.
        if (g_net.info_changed && (!g_net_hooks.may_send_description || g_net_hooks.may_send_description())) {
            net_rider_description d;
            net_description_local(&d);
            char text[net_reliable_payload_max];
            net_description_format(&d, text, sizeof text);
            net_queue_reliable(reliable_description, text, (int)strlen(text) + 1);
            g_net.info_changed = false;
        }
        break;
    }
    case net_restarting:
        if (send_race_packet(packet_restart_ack)) message_add("Sending restart\n");
        break;
    case net_leaving:
        if (send_leave()) message_add("Disconnecting\n");
        break;
    default: break;
    }
}

}  // namespace

// --- Descriptions ---------------------------------------------------------------------------

void net_description_format(const net_rider_description* d, char* out, int capacity) {
    if (capacity <= 0) return;
    // The full form is the five picture fields joined by '|', then the number and name on their
    // own lines.
    int n = snprintf(out, (size_t)capacity, "%s|%s|%s|%s|%s\n%s\n%s", d->bike, d->gear, d->bike_graphics, d->wheels,
                     d->helmet, d->number, d->name);
    // snprintf returns the length it wanted, so a value at or above capacity means the text was
    // cut. The short form of bike, number and name is then tried, and if even that is cut, the
    // result is "".
    if (n >= 0 && n < capacity) return;
    n = snprintf(out, (size_t)capacity, "%s\n%s\n%s", d->bike, d->number, d->name);
    if (n < 0 || n >= capacity) out[0] = 0;
}

void net_description_parse(const char* text, net_rider_description* d) {
    *d = net_rider_description{};
    const char* line2 = strchr(text, '\n');
    size_t first = line2 ? (size_t)(line2 - text) : strlen(text);
    // The first line: bike|gear|bike graphics|wheels|helmet (or the bike alone).
    char* fields[5] = {d->bike, d->gear, d->bike_graphics, d->wheels, d->helmet};
    const char* at = text;
    const char* end = text + first;
    // Up to five '|'-separated fields are read from the first line. at may equal end, so a
    // trailing empty field is read as "". A first line without '|' fills only the bike.
    for (int f = 0; f < 5 && at <= end; f++) {
        const char* bar = (const char*)memchr(at, '|', (size_t)(end - at));
        const char* stop = bar ? bar : end;
        clean_field(at, (size_t)(stop - at), fields[f], net_text_field_max + 1);
        if (!bar) break;
        at = bar + 1;
    }
    if (line2) {
        const char* line3 = strchr(line2 + 1, '\n');
        // The second line is the number. The name is everything after the third line's start;
        // clean_field drops any further newline, since it is a control character.
        size_t n = line3 ? (size_t)(line3 - line2 - 1) : strlen(line2 + 1);
        clean_field(line2 + 1, n, d->number, sizeof d->number);
        if (line3) clean_field(line3 + 1, strlen(line3 + 1), d->name, sizeof d->name);
    }
    // A bike the catalogue does not know becomes "", the same as none given.
    if (bike_catalogue_index(d->bike) < 0) d->bike[0] = 0;
    d->given = true;
    keep_picture(d->gear);
    keep_picture(d->bike_graphics);
    keep_picture(d->wheels);
    keep_picture(d->helmet);
}

void net_description_local(net_rider_description* d) {
    *d = net_rider_description{};
    const bike_setup& s = g_setup;
    struct {
        const char* text;
        char* field;
        size_t size;
    } fields[] = {
        {s.bike.text, d->bike, sizeof d->bike},
        {s.rider_texture.text, d->gear, sizeof d->gear},
        {s.bike_texture.text, d->bike_graphics, sizeof d->bike_graphics},
        {s.wheel_texture.text, d->wheels, sizeof d->wheels},
        {s.head_texture.text, d->helmet, sizeof d->helmet},
        {s.number.text, d->number, sizeof d->number},
        {s.name.text, d->name, sizeof d->name},
    };
    // Each setup text is cleaned, so a '|' or newline in the player's own name cannot shift the
    // fields in net_description_format.
    for (const auto& f : fields) clean_field(f.text, strlen(f.text), f.field, f.size);
    d->given = true;
}

// --- Settings and entry points ---------------------------------------------------------------

void net_set_password(const char* password) { snprintf(s_password, sizeof s_password, "%s", password ? password : ""); }

void net_set_fake(double lag, int loss) {
    // Lag that is not finite becomes 0, otherwise it is held to 0..1 seconds. Loss is held to
    // 0..100.
    s_fake_lag = std::isfinite(lag) ? clamp(lag, 0.0, 1.0) : 0;
    s_fake_loss = loss < 0 ? 0 : loss > 100 ? 100 : loss;
}

void net_connect_request(const char* address) {
    if (!address || !address[0]) return;
    // A new address replaces a live connection without sending a leave, and without the
    // "Disconnected" line.
    if (g_net.socket >= 0) close_connection(false);
    forget_address(nullptr);
    snprintf(g_net.connect_address, sizeof g_net.connect_address, "%s", address);
    // The player named this address, so the password may go to it. A new request also starts the
    // redirect count again.
    g_net.address_named = true;
    g_net.redirects = 0;
}

void net_leave() {
    // With no socket there is at most an address pending or a lookup running, and both are
    // dropped.
    if (g_net.socket < 0) {
        forget_address(nullptr);
        return;
    }
    // While contacting, the server has given no slot to leave with, so the socket is closed at
    // once.
    if (g_net.state == net_contacting) {
        close_connection(true);
        return;
    }
    // A second request does not restart the leave_started clock.
    if (g_net.state != net_leaving) enter(net_leaving);
}

void net_request_restart() {
    if (g_net.socket < 0 || g_net.state != net_racing) return;
    uint8_t b[packet_track_ack_size];
    packet_writer w = begin(b, packet_restart_request);
    // The request is only sent once; nothing here repeats it.
    packet_put_u32(&w, 1);
    if (send_datagram(w)) log_text("Requesting restart\n");
}

// Refuses with a message when there is no socket, or when the outgoing queue takes no more.
// Callers use the false result to give up what they were sending.
bool net_queue_reliable(int kind, const void* payload, int size) {
    if (g_net.socket < 0) {
        message_add("Not connected to server");
        return false;
    }
    if (!reliable_queue(&g_net.out, kind, payload, size, now())) {
        message_add("Too many messages waiting for the server\n");
        return false;
    }
    return true;
}

// Only marks the change; periodic_step sends it while racing, when the hook allows.
void net_description_changed() { g_net.info_changed = true; }

void net_step() {
    // Once the first clock has set it, the server tick estimate advances one tick per step between
    // clocks.
    if (g_net.server_tick_estimate > 0) g_net.server_tick_estimate++;
    connect_step();
    if (g_net.socket < 0) return;
    receive_step();
    if (g_net.socket < 0) return;
    // The server has gone quiet, or will not let the client go.
    if (now() - g_net.last_heard > net_silence_seconds) {
        message_add("Server not responding\n");
        // Gone without a word (its goodbye lost, or it stopped): the race
        // is over as it stands, as when it says it is closing.
        end_race_by_server();
        close_connection(true);
        return;
    }
    if (g_net.state == net_leaving && now() - g_net.leave_started > net_leave_give_up_seconds) {
        close_connection(true);
        return;
    }
    // The file step may queue a part just before reliable_due runs. At most one reliable message
    // is sent per step, and the periodic packets go last.
    file_transfer_step();
    if (const reliable_message* m = reliable_due(&g_net.out, now())) send_reliable(m);
    periodic_step();
}

// One leave packet goes out with no waiting for an answer, then everything is released.
void net_shutdown() {
    if (g_net.socket < 0) {
        net_reset();
        return;
    }
    if (send_leave()) message_add("Disconnecting\n");
    net_reset();
}

void net_handle_datagram(const uint8_t* data, int size) {
    // Datagrams arriving after the connection closed, such as ones held for fake lag, are ignored
    // here.
    if (g_net.socket < 0 || size < 1 || size > net_datagram_max) return;
    packet_reader r = packet_read(data, size);
    int type = packet_u8(&r);
    static const struct {
        int type, least;
    } least[] = {
        {packet_full, 1},          {packet_welcome, packet_welcome_size},
        {packet_race, packet_race_head}, {packet_rider, packet_rider_head},
        {packet_start, packet_start_head}, {packet_clock, packet_clock_size},
        {packet_states, net_states_header}, {packet_new_race, packet_new_race_size},
        {packet_disconnected, 1},  {packet_kicked, 1},
        {packet_reliable, packet_server_reliable_head}, {packet_ack, packet_server_ack_size},
        {packet_redirect, packet_redirect_head},
    };
    int need = -1;
    // Each known type has a least size. An unknown type, or a datagram shorter than its type
    // needs, is dropped before it can refresh last_heard.
    for (const auto& l : least)
        if (l.type == type) need = l.least;
    if (need < 0 || size < need) return;
    // Any accepted packet counts as hearing from the server, and lets the next socket error be
    // shown again.
    g_net.last_heard = now();
    g_net.last_error[0] = 0;

    switch (type) {
    case packet_full: message_add("Server is full\n"); break;
    case packet_welcome: handle_welcome(&r); break;
    case packet_race: handle_race(&r); break;
    case packet_rider: handle_rider(&r); break;
    case packet_start: handle_start(&r); break;
    case packet_clock:
    case packet_states: handle_clock(&r, type, size); break;
    case packet_new_race: {
        if (g_net.state != net_loaded && g_net.state != net_racing) break;
        uint32_t id = packet_u32(&r);
        // Only a higher race id counts, so a repeated new-race packet does nothing. The old race
        // ends before the id changes, and the new id makes handle_race accept the coming race
        // packet.
        if (id > g_net.race_id) {
            end_race_by_server();
            g_net.race_id = id;
            enter(net_restarting);
        }
        break;
    }
    case packet_disconnected:
        // Unasked, the server is closing: the race is over as it stands.
        end_race_by_server();
        close_connection(true);
        break;
    case packet_kicked: {
        char text[net_datagram_max], shown[net_datagram_max];
        packet_text(&r, text, sizeof text);
        // The kick reason is shown with at most 127 characters, also within net_text_field_max,
        // with control characters and '|' removed. An empty reason gets the default line.
        clean_field(text, strlen(text), shown, 128);
        message_add(shown[0] ? shown : "Kicked by the server");
        enter(net_leaving);
        break;
    }
    case packet_reliable: {
        uint32_t sequence = packet_u32(&r);
        int kind = packet_u8(&r);
        int outcome = reliable_receive(&g_net.in, sequence, kind, r.data + r.at, packet_left(&r), handle_reliable,
                                       nullptr);
        // reliable_receive decides from the sequence whether this message is acknowledged; only
        // then is the ack sent.
        if (reliable_acknowledged(outcome)) send_ack(sequence);
        break;
    }
    case packet_ack: reliable_acknowledge(&g_net.out, packet_u32(&r)); break;
    case packet_redirect: handle_redirect(&r); break;
    default: break;
    }
}

void net_server_text(const char* text) {
    char shown[message_line_size];
    size_t n = 0;
    // Control characters are dropped and the text is cut to fit one message line.
    for (const char* c = text; *c && n + 1 < sizeof shown; c++)
        if ((unsigned char)*c >= 32 && *c != 127) shown[n++] = *c;
    shown[n] = 0;
    message_add(shown);
    // While a demo is recorded, server text goes into it at the current tick.
    if (g_recording.s) demo_writer_text(&g_recording, g_sim.tick, shown);
}

bool net_server_command(const char* text) {
    char word[32] = "";
    int used = 0;
    // The first word is at most 31 characters, and %n gives where its arguments start. A blank
    // text is no command.
    if (sscanf(text, " %31s%n", word, &used) < 1) return false;
    const char* rest = text + used;
    if (strcmp(word, "no_arcade") == 0) {
        // The message is shown only when the player had arcade physics on. The flag is cleared on
        // every local bike either way, and the ban stays until net_reset.
        bool was_on = g_setup.arcade.index == 1;
        g_arcade_forbidden = true;
        g_net.arcade_off = true;
        for (int i = 0; i < max_riders; i++)
            if (g_sim.bikes[i] && g_sim.control_kind[i] == control_local) g_sim.bikes[i]->arcade &= ~bike_arcade_physics;
        if (was_on) message_add("Arcade physics disabled");
        return true;
    }
    if (strcmp(word, "off_course_bias") == 0 || strcmp(word, "off_course_scale") == 0) {
        double v;
        if (sscanf(rest, "%lf", &v) != 1 || !std::isfinite(v)) return true;
        v = clamp(v, 0.0, 3600.0);
        // Both words start with "off_course_", which is 11 characters, so index 11 is 'b' for bias
        // and 's' for scale.
        if (word[11] == 'b') g_server_race.ghost_delay = v;
        else g_server_race.ghost_factor = v;
        return true;
    }
    if (strcmp(word, "knockout") == 0) {
        for (int k = 0; k < rider_knockout_entries; k++) {
            long long v = 0;
            int n = 0;
            // Reads rider_knockout_entries numbers in order. A missing or unreadable one counts as
            // 0 and stops further reading, and each value is held to 0..rider_knockout_max.
            if (sscanf(rest, " %lld%n", &v, &n) == 1) rest += n;
            else v = 0;
            rider_set_knockout(k, (int)std::max(std::min(v, (long long)rider_knockout_max), 0LL));
        }
        return true;
    }
    return false;
}

bool net_connected() { return g_net.socket >= 0; }

bool net_in_race() { return g_net.socket >= 0 && (g_net.state == net_loaded || g_net.state == net_racing); }

double net_pace(double credit) {
    // ahead is how many seconds the newest server tick lies past our next tick.
    double ahead = (g_net.newest_server_tick - g_sim.tick - 1) * tick_length;
    // After the gate drop, catching up is gentle: at most 12.5% faster, reached at 1/8 second
    // ahead. At 0.0625 seconds ahead the factor is 1 + 0.5*0.125 = 1.0625.
    if (ahead >= 0 && g_sim.tick >= g_sim.gate_drop_tick) return credit * (1 + clamp(8 * ahead, 0, 1) * 0.125);
    // Before the gate drop, the client may run up to four times faster, reached at one second
    // ahead, to join the server's clock quickly.
    if (ahead >= 0) return credit * (1 + clamp(ahead, 0, 1) * 3);
    // Behind the server, the pace slows toward half, reached at one second behind. At 0.5 seconds
    // behind the factor is 0.5 + 0.5*0.5 = 0.75.
    return credit * (0.5 + 0.5 * clamp(ahead + 1, 0, 1));
}

void net_reset() {
    net_connection& n = g_net;
    if (n.socket >= 0) udp_close(n.socket);
    if (n.lookup) udp_lookup_cancel(n.lookup);
    reliable_outgoing_free(&n.out);
    reliable_incoming_free(&n.in);
    mem_free(n.fake);
    // The socket, lookup, queues and fake ring are released above before the record is
    // overwritten. Then the file transfer, the server race settings, the arcade ban and the
    // knockout values are reset too.
    n = idle_connection();
    file_transfer_end();
    server_race_defaults();
    g_arcade_forbidden = false;
    rider_knockout_clear();
}
