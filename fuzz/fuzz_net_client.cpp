// The race client's datagram handler: whatever the server sends, the client
// stays in a state of its table, keeps its slots and indices in range, takes
// states only for the replayed rider it has, and lets its queues grow no
// further than their bounds.
//
// Input: one byte choosing the state the client is in, then datagrams, each
// a 16-bit little-endian length and that many bytes.
#include "fuzz_files.h"
#include "fuzz_net.h"
#include "net/client.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/history.h"
#include "sim/bike.h"
#include "sim/state.h"

namespace {

bool installed(const char* folder) { return folder[0] == 'r'; }
bool start_race() { return true; }

// A course of four checkpoints (the lap list 0 1 2 3) and two riders
// without bodies: the local player in slot 2, a replayed rider in slot 3.
void set_up() {
    fuzz_folder();
    fuzz_net_course({2, 3});
    g_net_hooks.track_installed = installed;
    g_net_hooks.start_race = start_race;
}

const int states[] = {net_contacting, net_introducing, net_track_acknowledged, net_lineup_acknowledged,
                      net_loaded,     net_racing,      net_restarting,         net_leaving};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        set_up();
        ready = true;
    }
    if (size < 1) return 0;
    net_reset();
    history_clear();
    for (int i = 0; i < max_riders; i++) g_sim.control_kind[i] = control_replayed;
    g_sim.control_kind[2] = control_local;
    for (int slot : {2, 3}) {
        g_sim.bikes[slot]->race.progress = 0;
        g_sim.bikes[slot]->race.passages.clear();
        g_sim.bikes[slot]->race.finished = false;
    }
    race_set_length(0, 3);
    g_sim.tick = 100;
    g_sim.game_clock = 10;
    // A socket to a loopback port nobody reads: what the client sends goes nowhere.
    g_net.socket = udp_open();
    if (g_net.socket < 0 || !udp_connect(g_net.socket, udp_address{0x7f000001, 9})) abort();
    g_net.state = states[data[0] % 8];
    if (g_net.state != net_contacting) {
        g_net.local_slot = 2;
        g_net.client_id = 77;
        g_net.race_id = 9;
        g_net.race_slot = 2;
    }
    size_t at = 1;
    while (at + 2 <= size && g_net.socket >= 0) {
        size_t n = data[at] | data[at + 1] << 8;
        at += 2;
        if (n > size - at) n = size - at;
        net_handle_datagram(data + at, (int)n);
        at += n;
        g_sim.game_clock += 0.01;
    }
    bool known = false;
    for (int s : states) known |= g_net.state == s;
    if (!known) abort();
    if (g_net.local_slot < 0 || g_net.local_slot > max_riders) abort();
    if (g_net.race_slot < 0 || g_net.race_slot > max_riders) abort();
    if (g_net.last_bike_index < 0 || g_net.last_bike_index > max_riders) abort();
    if (g_net.out.count > reliable_queue_most || g_net.fake_count > net_fake_queue_most) abort();
    for (int slot = 0; slot < max_riders; slot++)
        if (slot != 3 && history_newest_tick(slot) != -1) abort();
    if (g_sim.bikes[3]->race.progress > lap_sequence_bound() || g_sim.bikes[2]->race.progress != 0) abort();
    net_reset();
    return 0;
}
