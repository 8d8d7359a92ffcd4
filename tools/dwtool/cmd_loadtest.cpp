// dwtool loadtest ADDRESS --clients N [--seconds S] [--demo FILE]
// [--server-pid PID]: loads a race server with N clients from one process.
// Each client joins as the game does (hello, client info, the race, its
// riders, ready) and then sends its rider's state every fourth tick, taken
// from a recorded demo rather than simulated, acknowledging whatever the
// server sends reliably. Once every client that could join is racing, it
// measures for S seconds (60) and prints per client the states datagrams
// and rider entries received per second, the share of the other riders
// refreshed within a second throughout, the datagrams dropped or late (the
// server sends one every fourth tick), its ping and the bytes a second the
// server sent it; then the totals, the largest datagram heard and, with
// --server-pid, the share of one core the server used meanwhile.
//
// Exit code: 0 when every client joined and raced, 1 otherwise, 2 for a
// usage error.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/rider_slots.h"
#include "base/units.h"
#include "dwtool/commands.h"
#include "files/data.h"
#include "net/packet.h"
#include "platform/udp.h"
#include "replay/demo.h"
#include "replay/packed.h"

namespace {

// A slot counts as refreshed for a client only when no gap between its entries, nor the time from
// its last entry to the end of the window, exceeded this.
constexpr double refresh_seconds = 1.0;  // a rider must be heard of at least this often
// Measuring starts after this many wall-clock seconds even if some clients are still joining, so a
// server that never admits one cannot hold the run forever.
constexpr double join_give_up_seconds = 30;

// Monotonic seconds, so the once-a-second resends, the tick estimates and the measuring window are
// not moved by changes to the system clock.
double wall() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// The riders' recorded states: per demo rider, its states in tick order.
struct recorded {
    // Each entry pairs the tick a state was recorded at with its packed bytes, pushed in frame
    // order; send_state's binary search relies on that order being tick order.
    std::vector<std::vector<std::pair<int, std::array<uint8_t, packed_size>>>> riders;
};

// Collects each demo rider's states from every states frame. It fails when the demo can't be
// opened or no rider has a state, so on success riders.size() is at least 1 for the modulo in
// cmd_loadtest.
bool read_demo(const char* path, recorded* out) {
    demo_file d;
    char error[256];
    if (!demo_open(&d, path, error, sizeof error)) {
        fprintf(stderr, "dwtool: %s", error);
        return false;
    }
    // One list per rider index in the header; an entry whose rider byte is at or above rider_count
    // is skipped below rather than indexing past the lists.
    out->riders.assign((size_t)d.header.rider_count, {});
    std::vector<uint8_t> payload(65536);
    for (int i = 0; i < d.frame_count; i++) {
        if (d.frames[i].type != demo_frame_states) continue;
        int n = demo_read_payload(&d, i, payload.data(), (int)payload.size());
        // Entries are fixed-size: byte 0 is the rider index, bytes 1 to 4 the tick, then the
        // packed state from byte 5; a trailing partial entry is ignored.
        for (int at = 0; at + demo_entry_size <= n; at += demo_entry_size) {
            int rider = payload[at];
            if (rider >= d.header.rider_count) continue;
            std::array<uint8_t, packed_size> s;
            memcpy(s.data(), &payload[at + 5], packed_size);
            out->riders[rider].push_back({(int)packet_get_u32(&payload[at + 1]), s});
        }
    }
    demo_close(&d);
    // Riders without states are dropped, so recorded_rider only ever picks a rider that has
    // something to send; the rest keep their rider-index order.
    out->riders.erase(std::remove_if(out->riders.begin(), out->riders.end(), [](const auto& r) { return r.empty(); }),
                      out->riders.end());
    if (out->riders.empty()) {
        fprintf(stderr, "dwtool: the demo '%s' holds no rider states\n", path);
        return false;
    }
    return true;
}

// A client is joining until the server's clock or states arrive, racing after that, and gone once
// kicked, refused as full or disconnected; packet_race or packet_new_race puts it back to joining.
enum { joining, racing, gone };

struct load_client {
    int socket = -1;
    int phase = joining;
    uint32_t nonce = 0, slot = net_no_slot, id = 0, race = 0;
    bool welcomed = false, racing_seen = false;
    double next_periodic = 0;  // wall clock of the next once-a-second packet while joining
    int last_rider = -1;       // the last rider index acknowledged
    bool started = false;      // the start packet came: ready until the clock comes
    // The server's clock as last heard, and the wall time it was heard.
    int server_tick = 0;
    double server_tick_at = 0;
    // Kept a multiple of 4, so states go out every fourth tick like the server's own datagrams.
    int next_state_tick = 0;  // the next tick this client sends a state for
    int recorded_rider = 0;
    // Measured over the window.
    long states_datagrams = 0, entries = 0, bytes = 0, late = 0;
    int first_tick = -1, newest_tick = -1;
    // Counted once per new tick, so the report's expected count minus this gives the datagrams
    // lost.
    long ticks_heard = 0;  // distinct server ticks of states or clock datagrams
    int ping_ticks = -1;
    double ping_sum = 0;
    long ping_count = 0;
    // Indexed by the slot the server writes in each entry; sized max_riders, and entries with a
    // larger slot are skipped.
    std::vector<double> last_heard;  // per slot, wall clock; < 0 never
    std::vector<double> worst_gap;   // per slot
    bool kicked = false;
};

struct load_run {
    recorded demo;
    std::vector<load_client> clients;
    udp_address server;
    bool measuring = false;
    double measure_from = 0;
    int largest = 0;
};
load_run s_run;

// A packet that overflowed its buffer is not sent at all rather than cut short. No address is
// given: each socket was connected to the server beforehand.
void send(load_client& c, const packet_writer& w) {
    if (!w.overflow) udp_send(c.socket, nullptr, w.data, w.size);
}

// Every packet after the hello starts with its type, then the slot and id from the welcome; before
// the welcome these are net_no_slot and 0.
packet_writer head(uint8_t* b, int capacity, const load_client& c, int type) {
    packet_writer w = packet_write(b, capacity);
    packet_put_u8(&w, (uint32_t)type);
    packet_put_u32(&w, c.slot);
    packet_put_u32(&w, c.id);
    return w;
}

// Carries the build number and this client's random nonce; it is resent once a second by periodic
// until a welcome arrives.
void send_hello(load_client& c) {
    uint8_t b[packet_hello_size];
    packet_writer w = packet_write(b, sizeof b);
    packet_put_u8(&w, packet_hello);
    packet_put_u32(&w, 0);
    packet_put_u32(&w, 0);
    packet_put_u32(&w, net_client_build);
    packet_put_u32(&w, c.nonce);
    packet_put_u32(&w, 0);
    send(c, w);
}

// Sends the protocol version, the nonce, 20 zero bytes and a three-line text whose second and
// third lines come from index (index modulo 1000, and "Load" with index), so clients differ.
void send_info(load_client& c, int index) {
    uint8_t b[net_datagram_max];
    packet_writer w = head(b, sizeof b, c, packet_client_info);
    packet_put_u32(&w, 0);
    packet_put_u32(&w, net_protocol_version);
    packet_put_u32(&w, c.nonce);
    uint8_t zeros[20] = {};
    packet_put_bytes(&w, zeros, sizeof zeros);
    char text[64];
    snprintf(text, sizeof text, "kx250f(2017)\n%d\nLoad %d", index % 1000, index);
    packet_put_text(&w, text);
    send(c, w);
}

// The buffer is sized for the bike ack, the longest of these replies; the others end after the
// race id.
void send_race_packet(load_client& c, int type) {
    uint8_t b[packet_bike_ack_size];
    packet_writer w = head(b, sizeof b, c, type);
    packet_put_u32(&w, c.race);
    if (type == packet_bike_ack) packet_put_u32(&w, (uint32_t)c.last_rider);
    send(c, w);
}

// Replays the recorded rider on a loop, folding tick into the recorded span. Example: states at
// ticks 100..499 give span 400, so tick 1000 wants 100 + 1000 % 400 = 300; the first state at or
// after that is sent, the last one past the end.
void send_state(load_client& c, int tick) {
    const auto& states = s_run.demo.riders[(size_t)c.recorded_rider];
    int first = states.front().first, span = std::max(1, states.back().first - first + 1);
    int want = first + tick % span;
    auto it = std::lower_bound(states.begin(), states.end(), want,
                               [](const auto& e, int t) { return e.first < t; });
    if (it == states.end()) it = states.end() - 1;
    uint8_t b[packet_rider_state_size];
    packet_writer w = head(b, sizeof b, c, packet_rider_state);
    packet_put_u32(&w, c.race);
    // The newest server tick heard goes back as an echo; heard_clock turns the echo in the
    // server's datagrams into a ping.
    packet_put_u32(&w, (uint32_t)c.server_tick);
    packet_put_u32(&w, (uint32_t)tick);
    packet_put_bytes(&w, it->second.data(), packed_size);
    send(c, w);
}

// Extrapolates the server's tick from the last one heard by the wall time since, at
// ticks_per_second.
int tick_estimate(const load_client& c, double now) {
    return c.server_tick + (int)((now - c.server_tick_at) * ticks_per_second);
}

// Takes clock and states datagrams alike. Only a newer tick (or the first) moves the estimate. A
// joining client turns racing with its first state at the next multiple of 4 after tick, e.g. tick
// 201 gives 204. While measuring, a tick not newer than the newest counts only as late.
void heard_clock(load_client& c, int tick, uint32_t echo, double now) {
    if (tick > c.server_tick || c.server_tick == 0) {
        c.server_tick = tick;
        c.server_tick_at = now;
    }
    if (c.phase != racing) {
        c.phase = racing;
        c.next_state_tick = (tick / 4 + 1) * 4;
    }
    if (!s_run.measuring) return;
    if (tick <= c.newest_tick) {
        c.late++;
        return;
    }
    if (c.first_tick < 0) c.first_tick = tick;
    c.newest_tick = tick;
    c.ticks_heard++;
    if (echo != 0) {
        int ping = tick_estimate(c, now) - (int)echo;
        // Pings that are negative or implausibly large are kept out of the mean.
        if (ping >= 0 && ping < 128 * 60) {
            c.ping_sum += ping;
            c.ping_count++;
        }
    }
}

// Dispatches one datagram by type, replying as each join step needs; every datagram counts toward
// the largest size, and toward bytes only while measuring.
void handle(load_client& c, int index, const uint8_t* data, int size, double now) {
    s_run.largest = std::max(s_run.largest, size);
    if (s_run.measuring) c.bytes += size;
    packet_reader r = packet_read(data, size);
    int type = packet_u8(&r);
    switch (type) {
    case packet_welcome: {
        uint32_t slot = packet_u32(&r), id = packet_u32(&r);
        // A second welcome, or a slot out of range, is ignored, so slot and id stay those of the
        // first welcome.
        if (r.bad || c.welcomed || slot >= max_riders) break;
        c.slot = slot;
        c.id = id;
        c.welcomed = true;
        send_info(c, index);
        c.next_periodic = now + 1;
        break;
    }
    case packet_race: {
        uint32_t race = packet_u32(&r);
        if (r.bad || !c.welcomed) break;
        c.race = race;
        // A race announcement restarts the join: rider acks, start and phase are reset and the
        // track ack goes out now, then once a second.
        c.last_rider = -1;
        c.started = false;
        c.phase = joining;
        send_race_packet(c, packet_track_ack);
        c.next_periodic = now + 1;
        break;
    }
    case packet_rider: {
        uint32_t race = packet_u32(&r), rider = packet_u32(&r);
        if (r.bad || race != c.race || rider >= max_riders) break;
        // Only the newest rider index is kept; periodic resends the ack for that one.
        c.last_rider = (int)rider;
        send_race_packet(c, packet_bike_ack);
        break;
    }
    case packet_start: {
        if (packet_u32(&r) != c.race || r.bad) break;
        c.started = true;
        send_race_packet(c, packet_ready);
        c.next_periodic = now + 1;
        break;
    }
    case packet_clock:
    case packet_states: {
        uint32_t race = packet_u32(&r), tick = packet_u32(&r), echo = packet_u32(&r);
        // Ticks at or above 2^30 are rejected, so the conversion to int stays non-negative.
        if (r.bad || race != c.race || tick >= (1u << 30)) break;
        heard_clock(c, (int)tick, echo, now);
        if (type != packet_states || !s_run.measuring) break;
        c.states_datagrams++;
        uint32_t count = packet_u32(&r);
        // Stops once fewer bytes than one entry remain, so a count larger than the datagram holds
        // reads no further. Each entry is a u16 slot, a u16 and a u32 that are skipped, then the
        // packed state.
        for (uint32_t k = 0; k < count && packet_left(&r) >= net_state_entry_size; k++) {
            uint32_t slot = packet_u16(&r);
            packet_u16(&r);
            packet_u32(&r);
            uint8_t state[packed_size];
            packet_bytes(&r, state, packed_size);
            if (slot >= max_riders) continue;
            c.entries++;
            double& last = c.last_heard[slot];
            // The first entry from a slot in the window sets no gap; the silence after its last
            // entry is added in the report through end_time.
            if (last >= 0) c.worst_gap[slot] = std::max(c.worst_gap[slot], now - last);
            last = now;
        }
        break;
    }
    case packet_new_race: {
        uint32_t race = packet_u32(&r);
        // Only a race id above the current one is taken, so repeats of the announcement do not
        // restart the join.
        if (r.bad || race <= c.race) break;
        c.race = race;
        c.phase = joining;
        send_race_packet(c, packet_restart_ack);
        c.next_periodic = now + 1;
        break;
    }
    case packet_reliable: {
        // Each reliable packet is acknowledged by its sequence, repeats included; what it carries
        // is not read.
        uint32_t sequence = packet_u32(&r);
        if (r.bad) break;
        uint8_t b[packet_ack_size];
        packet_writer w = head(b, sizeof b, c, packet_ack);
        packet_put_u32(&w, sequence);
        send(c, w);
        break;
    }
    case packet_kicked:
    case packet_full:
    case packet_disconnected:
        // Only packet_kicked sets kicked; full and disconnected are reported as sent away.
        c.kicked = type == packet_kicked;
        c.phase = gone;
        break;
    default: break;
    }
}

// What a joining client says once a second until the server answers.
void periodic(load_client& c, int index, double now) {
    // Resends the reply for the furthest join step reached, which the order of the tests picks: no
    // welcome means hello, no race means client info, started means ready, a rider seen means its
    // ack, else the track ack.
    if (c.phase != joining || now < c.next_periodic) return;
    c.next_periodic = now + 1;
    if (!c.welcomed) send_hello(c);
    else if (c.race == 0) send_info(c, index);
    else if (c.started) send_race_packet(c, packet_ready);
    else if (c.last_rider >= 0) send_race_packet(c, packet_bike_ack);
    else send_race_packet(c, packet_track_ack);
}

// CPU seconds a process has used (user and system), -1 when unknown.
double process_cpu_seconds(int pid) {
    // Reads the process's /proc stat line. Scanning starts after the name's closing parenthesis,
    // skips the state and eleven fields to reach utime and stime, and divides their clock ticks by
    // _SC_CLK_TCK.
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    char text[1024];
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    // n is at most sizeof text - 1, so the terminator fits.
    text[n] = 0;
    const char* p = strrchr(text, ')');  // the name may hold blanks
    unsigned long utime = 0, stime = 0;
    if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return -1;
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

}  // namespace

int cmd_loadtest(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return dwtool_usage("loadtest");
    // All options parse as doubles; clients is checked for being whole below.
    double clients = 0, seconds = 60, pid = 0;
    const char* demo = "@demos/rabbithill_race.dwdemo";
    for (int i = 2; i < argc; i++) {
        const char* a = argv[i];
        bool more = i + 1 < argc;
        if (strcmp(a, "--clients") == 0 && more && dwtool_parse_number(argv[i + 1], 1, max_riders, &clients)) i++;
        else if (strcmp(a, "--seconds") == 0 && more && dwtool_parse_number(argv[i + 1], 1, 86400, &seconds)) i++;
        else if (strcmp(a, "--server-pid") == 0 && more && dwtool_parse_number(argv[i + 1], 1, 1 << 30, &pid)) i++;
        else if (strcmp(a, "--demo") == 0 && more) demo = argv[++i];
        else return dwtool_usage("loadtest");
    }
    char host[udp_host_text_max + 1];
    int port;
    uint32_t ip;
    // Only a numeric host is accepted, with no name lookup; the port defaults to net_default_port.
    if (clients < 1 || clients != std::floor(clients) || !udp_split_address(argv[1], net_default_port, host, &port) ||
        !udp_parse_numeric(host, &ip)) {
        fprintf(stderr, "dwtool: loadtest needs a numeric address (\"127.0.0.1:19800\") and --clients 1..160\n");
        return 2;
    }
    s_run = load_run{};
    if (!read_demo(demo, &s_run.demo)) return 1;
    s_run.server = udp_address{ip, (uint16_t)port};
    int n = (int)clients;
    s_run.clients.resize((size_t)n);
    double start = wall();
    for (int k = 0; k < n; k++) {
        load_client& c = s_run.clients[(size_t)k];
        c.socket = udp_open();
        if (c.socket < 0 || !udp_connect(c.socket, s_run.server)) {
            fprintf(stderr, "dwtool: can't open client socket %d (%s)\n", k, udp_error_text(errno));
            return 1;
        }
        c.nonce = udp_random32();
        // Clients share the recorded riders in turn: with 3 demo riders, clients 0, 3 and 6 replay
        // rider 0.
        c.recorded_rider = k % (int)s_run.demo.riders.size();
        c.last_heard.assign(max_riders, -1.0);
        c.worst_gap.assign(max_riders, 0.0);
        // Staggers the first hellos 2 ms apart: client 10 first says hello at start + 0.02 s.
        c.next_periodic = start + 0.002 * k;  // not all at once
    }
    fprintf(stderr, "loadtest: %d client%s joining %s\n", n, n == 1 ? "" : "s", argv[1]);

    double cpu_from = -1, end = 0, next_progress = start + 5;
    uint8_t buffer[net_receive_buffer];
    while (true) {
        double now = wall();
        int joined = 0, left = 0;
        for (int k = 0; k < n; k++) {
            load_client& c = s_run.clients[(size_t)k];
            // At most 256 datagrams per client per pass, so one busy socket can't starve the
            // others; the rest wait for the next pass.
            for (int guard = 0; guard < 256; guard++) {
                int got = udp_receive(c.socket, buffer, sizeof buffer, nullptr);
                if (got == udp_none || got == udp_failed) break;
                // Empty datagrams are skipped.
                if (got >= 1) handle(c, k, buffer, std::min(got, (int)sizeof buffer), now);
            }
            periodic(c, k, now);
            if (c.phase == racing) {
                int estimate = tick_estimate(c, now);
                if (c.next_state_tick <= estimate) {
                    // At most one state per client per pass.
                    send_state(c, c.next_state_tick);
                    // Behind by more than a few states: skip ahead, as a
                    // client that stalled would.
                    c.next_state_tick = std::max(c.next_state_tick + 4, (estimate / 4) * 4 - 8);
                }
            }
            joined += c.phase == racing;
            left += c.phase == gone;
        }
        // Measuring starts once every client is racing or gone, or after the give-up time; clients
        // still joining then are reported as never raced.
        if (!s_run.measuring && (joined + left == n || now - start > join_give_up_seconds)) {
            s_run.measuring = true;
            s_run.measure_from = now;
            end = now + seconds;
            if (pid > 0) cpu_from = process_cpu_seconds((int)pid);
            fprintf(stderr, "loadtest: %d of %d racing after %.1f s; measuring for %.0f s\n", joined, n, now - start,
                    seconds);
        }
        if (now >= next_progress) {
            next_progress = now + 5;
            fprintf(stderr, "loadtest: %.0f s, %d racing, %d gone\n", now - start, joined, left);
        }
        if (s_run.measuring && now >= end) break;
        timespec nap = {0, 500000};  // 0.5 ms
        nanosleep(&nap, nullptr);
    }
    // The real window, a little past seconds because of the last pass and sleep.
    double span = wall() - s_run.measure_from;
    double cpu = pid > 0 && cpu_from >= 0 ? process_cpu_seconds((int)pid) - cpu_from : -1;

    // Who was racing: every client that raced, by its slot.
    std::vector<int> racing_slots;
    // Only this run's own racing clients count as the others whose refresh is judged.
    for (const load_client& c : s_run.clients)
        if (c.phase == racing && c.slot < max_riders) racing_slots.push_back((int)c.slot);
    double total_states = 0, total_bytes = 0, total_ping = 0;
    long refreshed = 0, pairs = 0, dropped = 0, late = 0, pinged = 0;
    int raced = 0;
    for (size_t k = 0; k < s_run.clients.size(); k++) {
        load_client& c = s_run.clients[k];
        if (c.phase != racing) {
            printf("client %zu: %s\n", k, c.kicked ? "kicked" : c.phase == gone ? "sent away" : "never raced");
            continue;
        }
        raced++;
        long fresh = 0, others = 0;
        double end_time = s_run.measure_from + span;
        for (int slot : racing_slots) {
            if (slot == (int)c.slot) continue;
            others++;
            double last = c.last_heard[(size_t)slot];
            // A slot never heard counts as silent for the whole window; otherwise the worse of its
            // largest gap and the time since its last entry is used.
            double gap = last < 0 ? span : std::max(c.worst_gap[(size_t)slot], end_time - last);
            fresh += gap <= refresh_seconds;
        }
        // One datagram per fourth tick from first to newest: first 200 and newest 600 expect 101,
        // and 98 heard means 3 dropped; late ones are not in ticks_heard, and the result is
        // clamped at zero.
        long expected = c.first_tick >= 0 ? (c.newest_tick - c.first_tick) / 4 + 1 : 0;
        long lost = std::max(0L, expected - c.ticks_heard);
        // The mean ping in ticks, converted to milliseconds through tick_length.
        double ping_ms = c.ping_count ? c.ping_sum / c.ping_count * tick_length * 1000 : -1;
        printf("client %zu (slot %u): %.1f states/s, %.0f riders/s, %ld/%ld riders refreshed within 1 s, %ld dropped, "
               "%ld late, ping %.0f ms, %.0f bytes/s\n",
               k, c.slot, c.states_datagrams / span, c.entries / span, fresh, others, lost, c.late, ping_ms,
               c.bytes / span);
        total_states += c.states_datagrams / span;
        total_bytes += c.bytes / span;
        refreshed += fresh;
        pairs += others;
        dropped += lost;
        late += c.late;
        if (ping_ms >= 0) {
            total_ping += ping_ms;
            pinged++;
        }
    }
    printf("clients: %d of %d raced for %.1f s\n", raced, n, span);
    if (raced > 0) {
        printf("states per second per client: %.1f\n", total_states / raced);
        // With no pairs, as when only one client raced, this reports 100 %.
        printf("riders refreshed within 1 s: %.1f %% (%ld of %ld)\n", pairs ? 100.0 * refreshed / pairs : 100.0,
               refreshed, pairs);
        printf("datagrams dropped: %ld, late: %ld\n", dropped, late);
        printf("mean ping: %.0f ms\n", pinged ? total_ping / pinged : -1.0);
        printf("server bytes per second per client: %.0f\n", total_bytes / raced);
    }
    printf("largest datagram: %d bytes%s\n", s_run.largest, s_run.largest > net_datagram_max ? " (too large)" : "");
    if (cpu >= 0) printf("server CPU: %.1f %% of one core\n", 100.0 * cpu / span);
    for (load_client& c : s_run.clients) {
        // Leave, so the server frees the slots at once.
        uint8_t b[packet_leave_size];
        // Only welcomed clients send the leave, as it carries their slot and id; each socket is
        // closed either way.
        packet_writer w = head(b, sizeof b, c, packet_leave);
        if (c.welcomed) send(c, w);
        udp_close(c.socket);
    }
    fflush(stdout);
    // Success needs every client racing at the end of the window, not only at some point.
    return raced == n ? 0 : 1;
}
