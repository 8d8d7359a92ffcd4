// dwserver's datagram handler: whatever any address sends, the server keeps
// its clients in their slots, counts only passages its checks allow, and
// lets its queues grow no further than their bounds.
//
// Input: datagrams, each a byte choosing one of four sender addresses, a
// 16-bit little-endian length and that many bytes. The server holds a race
// on a course of four checkpoints with two players' riders (slots 0 and 1,
// without bodies) and a robot's (slot 2); the players' clients are in the
// race already, at ports 40000 and 40001 with client ids 1 and 2 (a new
// client's id is random, so the fuzzer reaches the packets after the hello
// through these two).
#include <new>

#include "fuzz_files.h"
#include "base/mem.h"
#include "dwserver/server.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/history.h"
#include "sim/bike.h"
#include "sim/state.h"

namespace {

void set_up() {
    fuzz_folder();
    gates_clear(&g_gates);
    for (int k = 0; k < 4; k++) g_gates.checkpoints[k] = checkpoint{{100.0f * k, 0, 0}, {1, 0, 0}, 20};
    g_gates.checkpoint_count = 4;
    for (int i = 0; i < 4; i++) g_gates.first_lap[i] = g_gates.normal_lap[i] = i;
    g_gates.first_count = g_gates.normal_count = g_gates.first_segments = g_gates.normal_segments = 4;
    g_gates.timed = true;
    for (int slot : {0, 1, 2}) {
        bike_state* b = new (mem_calloc_or_die(1, sizeof(bike_state))) bike_state();
        b->spec.name = "kx250f(2017)";
        b->slot = slot;
        g_sim.bikes[slot] = b;
    }
    server_options o;
    server_options_defaults(&o);
    strcpy(o.password, "pw");
    o.max_players = 2;
    g_server.options = o;
    g_server.socket = udp_open();
    if (g_server.socket < 0 || !udp_bind(g_server.socket, 0)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        set_up();
        ready = true;
    }
    server_state& s = g_server;
    for (server_client& c : s.clients) {
        reliable_outgoing_free(&c.out);
        reliable_incoming_free(&c.in);
        c = server_client{};
    }
    history_clear();
    s.phase = phase_racing;
    s.race_id = 9;
    s.clock = 10;
    for (int i = 0; i < max_riders; i++) {
        s.lineup[i] = 0;
        g_sim.control_kind[i] = control_replayed;
        g_race.passages_told[i] = false;
    }
    for (int slot : {0, 1}) {
        s.lineup[slot] = net_lineup_remote;
        g_race.passages_told[slot] = true;
        server_client& c = s.clients[slot];
        c.used = c.introduced = c.in_race = true;
        c.address = udp_address{0x7f000001, (uint16_t)(40000 + slot)};
        c.id = (uint32_t)slot + 1;
        c.nonce = 7;
        c.loaded_race = s.race_id;
        c.newest_tick = -1;
        c.last_heard = s.clock;
    }
    s.lineup[2] = 2;
    g_sim.control_kind[2] = control_robot;
    for (int slot : {0, 1, 2}) {
        bike_state* b = g_sim.bikes[slot];
        b->race.progress = 0;
        b->race.passages.clear();
        b->race.finished = false;
    }
    race_set_length(0, 2);
    g_sim.tick = 1000;
    g_sim.gate_drop_tick = 100;

    size_t at = 0;
    while (at + 3 <= size) {
        udp_address from = {0x7f000001, (uint16_t)(40000 + data[at] % 4)};
        size_t n = data[at + 1] | data[at + 2] << 8;
        at += 3;
        if (n > size - at) n = size - at;
        server_handle_datagram(from, data + at, (int)n);
        at += n;
        s.clock += 0.01;
    }
    int clients = 0;
    for (int i = 0; i < max_riders; i++) {
        const server_client& c = s.clients[i];
        if (!c.used) continue;
        clients++;
        if (i >= s.options.max_players) abort();
        if (c.out.count > reliable_queue_most || c.pending_count > server_pending_reports) abort();
        if (c.address.host != 0x7f000001 || c.address.port < 40000 || c.address.port > 40003) abort();
    }
    if (clients > s.options.max_players) abort();
    // The robot's passages are never told by a client.
    if (g_sim.bikes[2]->race.progress != 0) abort();
    for (int slot : {0, 1})
        if (g_sim.bikes[slot]->race.progress > lap_sequence_bound()) abort();
    return 0;
}
