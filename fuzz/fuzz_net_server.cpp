// dwserver's datagram handler: whatever any address sends, the server keeps
// its clients in their slots, counts only passages its checks allow, lets
// its queues grow no further than their bounds, keeps only files of plain
// names in its upload folder, and counts exactly the bytes kept there,
// never past the folder's cap.
//
// Input: datagrams, each a byte choosing one of four sender addresses, a
// 16-bit little-endian length and that many bytes. The server holds a race
// on a course of four checkpoints with two players' riders (slots 0 and 1,
// without bodies) and a robot's (slot 2); the players' clients are in the
// race already, at ports 40000 and 40001 with client ids 1 and 2 (a new
// client's id is random, so the fuzzer reaches the packets after the hello
// through these two).
#include <dirent.h>

#include "fuzz_files.h"
#include "fuzz_net.h"
#include "dwserver/server.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/history.h"
#include "sim/bike.h"
#include "sim/state.h"

namespace {

const char* uploads_folder() {
    static char folder[300];
    if (!folder[0]) snprintf(folder, sizeof folder, "%s/uploads", fuzz_folder());
    return folder;
}

void empty_uploads() {
    DIR* d = opendir(uploads_folder());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
        char path[600];
        snprintf(path, sizeof path, "%s/%s", uploads_folder(), e->d_name);
        unlink(path);
    }
    closedir(d);
}

// Whether the upload folder holds only plain names (and the temporary
// files of uploads under way).
bool uploads_plain() {
    DIR* d = opendir(uploads_folder());
    if (!d) return false;
    bool plain = true;
    while (dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0 || strncmp(n, ".upload-", 8) == 0) continue;
        plain = plain && data_plain_file_name(n) == plain_name_ok && strlen(n) <= 210;
    }
    closedir(d);
    return plain;
}

void set_up() {
    fuzz_folder();
    fuzz_net_course({0, 1, 2});
    server_options o;
    server_options_defaults(&o);
    strcpy(o.password, "pw");
    o.max_players = 2;
    snprintf(o.uploads, sizeof o.uploads, "%s", uploads_folder());
    o.upload_max = 4096;
    o.upload_total = 8192;  // two whole files from one client
    o.upload_folder_max = 12288;
    mkdir(o.uploads, 0700);
    g_server.options = o;
    g_server.upload_folder_bytes = server_folder_bytes(o.uploads);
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
    for (int i = 0; i < max_riders; i++) server_client_reset(i);
    // Files the uploads kept: cleared now and then so the folder stays small.
    static int runs = 0;
    if (++runs % 256 == 0) {
        empty_uploads();
        s.upload_folder_bytes = 0;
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
        c.budget = s.options.flood_rate;
        c.budget_at = s.clock;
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
    if (!uploads_plain()) abort();
    // What the uploads under way wrote goes with them; what stays is what
    // the server counted, within its cap.
    for (int i = 0; i < max_riders; i++) server_client_reset(i);
    int64_t kept = server_folder_bytes(uploads_folder());
    if (kept != s.upload_folder_bytes || kept > s.options.upload_folder_max) abort();
    // The robot's passages are never told by a client.
    if (g_sim.bikes[2]->race.progress != 0) abort();
    for (int slot : {0, 1})
        if (g_sim.bikes[slot]->race.progress > lap_sequence_bound()) abort();
    return 0;
}
