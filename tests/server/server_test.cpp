// dwserver against scripted clients on loopback: who may join, what a race
// tells its clients, and which lap reports count.
#include <dirent.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dwserver/server.h"
#include "net/packet.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/packed.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "support/child_program.h"
#include "support/generated_data.h"
#include "support/udp_peer.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// One fake client on loopback: its own socket, the slot and id the server welcomed it with, the
// next reliable sequence number, and every datagram it has received, in order of arrival.
struct scripted_client {
    udp_peer peer;
    uint32_t slot = 0, id = 0, nonce = 0;
    uint32_t sequence = 0;
    std::vector<std::vector<uint8_t>> heard;

    void open() {
        ASSERT_TRUE(peer.open());
        // 0x7f000001 is 127.0.0.1. server_port() is read at this point, after server_start has
        // bound the port, because options.port is 0.
        peer.other = udp_address{0x7f000001, (uint16_t)server_port()};
    }
    void send(const datagram& d) { peer.send(d); }
    // Everything the server sent since the last look, kept in `heard` too.
    std::vector<std::vector<uint8_t>> take() {
        auto got = peer.take();
        // Points the peer back at the server after each read, so sends that follow a look still go
        // to the server's port.
        peer.other = udp_address{0x7f000001, (uint16_t)server_port()};
        heard.insert(heard.end(), got.begin(), got.end());
        return got;
    }
    // The head every client packet starts with: a type byte, then slot at byte 1 and id at byte 5.
    // The server checks both against what it handed out.
    datagram head(int type) const { return datagram().u8((uint32_t)type).u32(slot).u32(id); }
    void reliable(int kind, const std::string& payload) {
        // Reliable packets carry a sequence that rises by one each time, starting at 0, ahead of
        // the kind byte and the raw payload.
        send(head(packet_reliable).u32(sequence++).u8((uint32_t)kind).raw(payload.data(), payload.size()));
    }
};

// A packed state that puts the chassis at (x, z), upright.
std::vector<uint8_t> state_at(double x, double z) {
    // Every byte not set below stays zero.
    std::vector<uint8_t> r(packed_size, 0);
    auto put24 = [&r](int at, double unit) {
        // Maps a unit fraction onto 24 bits, little-endian, and clamps it first. For example, x at
        // half the world size gives 0.5, then floor(0.5 × 16777215) = 8388607, which is written as
        // ff ff 7f.
        uint32_t v = (uint32_t)std::floor(std::clamp(unit, 0.0, 1.0) * 16777215.0);
        r[at] = (uint8_t)v;
        r[at + 1] = (uint8_t)(v >> 8);
        r[at + 2] = (uint8_t)(v >> 16);
    };
    // x and z are scaled by the packed range's world size, so a point only lands right when that
    // size matches the track's. Height is fixed at mid-range.
    put24(0, x / g_packed_range.world_size);
    put24(3, 0.5);
    put24(6, z / g_packed_range.world_size);
    r[9] = r[10] = 0xff;  // w = 1
    // Sets bytes 12, 14 and 16 to 0x80 and leaves 11, 13 and 15 at zero.
    for (int k = 11; k < 17; k += 2) r[k + 1] = 0x80;
    return r;
}

// Packs each value as four little-endian bytes, so {1, 2} becomes eight bytes, 01 00 00 00 02 00
// 00 00.
std::string words(std::vector<uint32_t> values) {
    std::string p;
    for (uint32_t v : values)
        for (int k = 0; k < 4; k++) p.push_back((char)(v >> (8 * k)));
    return p;
}

struct ServerTest : ::testing::Test {
    std::string home;
    server_options options;
    FILE* log = nullptr;  // the server's log, read back with log_text()

    void SetUp() override {
        // Each test works in a fresh generated data folder, `home`, which TearDown releases again.
        ASSERT_TRUE(use_generated_data("dwserver", &home));
        server_options_defaults(&options);
        // Port 0 lets the system choose a free port. gather 0, a one-second gate drop and one lap
        // keep races short enough to step through.
        options.port = 0;
        options.gather = 0;
        options.gate_drop = 1;
        options.laps = 1;
    }
    void TearDown() override {
        // Stops the server before the log is closed, because the server was handed this FILE to
        // write to.
        server_stop();
        if (log) fclose(log);
        release_generated_data();
    }
    void start() {
        // The log goes to a file in `home` so that tests can read it back while the server is
        // still running.
        log = fopen((home + "/server.log").c_str(), "w");
        ASSERT_TRUE(log);
        char error[256];
        ASSERT_TRUE(server_start(&options, log, error, sizeof error)) << error;
    }
    std::string log_text() const;
    static void steps(int n) {
        // The server has no thread of its own here: nothing happens, and nothing is sent, except
        // inside server_step.
        for (int i = 0; i < n; i++) server_step();
    }

    // Hello and client info: the client's slot and id, as welcomed.
    static void introduce(scripted_client& c, const char* password = "", const char* text = "kx250f(2017)\n7\nSeven") {
        c.open();
        c.nonce = 4242;
        // The hello packet's password flag is 1 exactly when a password is given. The nonce is
        // echoed in client info below.
        c.send(datagram().u8(packet_hello).u32(password[0] ? 1 : 0).u32(0).u32(25).u32(c.nonce).u32(0));
        steps(1);
        auto welcome = of_type(c.take(), packet_welcome);
        ASSERT_EQ(welcome.size(), 1u);
        // Slot and id are read at bytes 1 and 5 of the welcome, and the protocol version at byte
        // 9.
        c.slot = field32(welcome[0], 1);
        c.id = field32(welcome[0], 5);
        EXPECT_EQ(field32(welcome[0], 9), (uint32_t)net_protocol_version);
        // Proves the password against the welcomed id rather than sending it. The text's third
        // line is the name the server uses, for example "Seven" in chat.
        c.send(c.head(packet_client_info).u32(net_password_proof(password, c.id)).u32(6).u32(c.nonce).zeros(20).text(text));
        steps(1);
    }
    // Through the race's riders to ready.
    static void join_race(scripted_client& c) {
        auto race = of_type(c.take(), packet_race);
        // The race description may come one step or a few steps after client info, so two more
        // steps are allowed before failing.
        if (race.empty()) {
            steps(2);
            race = of_type(c.take(), packet_race);
        }
        ASSERT_FALSE(race.empty());
        uint32_t id = field32(race.back(), 1);
        c.send(c.head(packet_track_ack).u32(id));
        // Each step may describe one more rider, and each must be acknowledged by its slot (byte
        // 5) before the next is sent. The start packet ends the exchange, and 200 steps bound the
        // wait.
        for (int guard = 0; guard < 200; guard++) {
            steps(1);
            auto got = c.take();
            if (!of_type(got, packet_start).empty()) break;
            auto riders = of_type(got, packet_rider);
            if (!riders.empty()) c.send(c.head(packet_bike_ack).u32(id).u32(field32(riders.back(), 5)));
        }
        // Only after ready does the client count as loaded into the race.
        c.send(c.head(packet_ready).u32(id));
        steps(1);
    }
};

}  // namespace

TEST_F(ServerTest, AWrongPasswordIsRefused) {
    strcpy(options.password, "secret");
    options.track[0] = 0;
    strcpy(options.track, "testflat");
    start();
    scripted_client wrong, right;
    introduce(wrong, "guess");
    auto kicked = of_type(wrong.take(), packet_kicked);
    ASSERT_EQ(kicked.size(), 1u);
    EXPECT_STREQ((const char*)kicked[0].data() + 1, "Wrong password");
    // A refused client's slot is freed straight away.
    EXPECT_FALSE(g_server.clients[wrong.slot].used) << "the client is forgotten";
    // What it sends afterwards is not heard.
    wrong.send(wrong.head(packet_track_ack).u32(g_server.race_id));
    steps(3);
    EXPECT_TRUE(wrong.take().empty());

    introduce(right, "secret");
    steps(2);
    // Two extra steps for the race description to follow the welcome.
    EXPECT_TRUE(g_server.clients[right.slot].introduced);
    EXPECT_FALSE(of_type(right.take(), packet_race).empty()) << "the right password gets the race";
}

TEST_F(ServerTest, PacketsMustComeFromTheAddressGivenTheSlot) {
    strcpy(options.track, "testflat");
    start();
    scripted_client a, b;
    introduce(a);
    join_race(a);
    ASSERT_EQ(g_server.clients[a.slot].loaded_race, g_server.race_id);
    // Another socket sending a's slot and id, and a with a wrong id.
    b.open();
    // b sends a's correct slot and id from a different port; a sends its own slot with an id one
    // too high. Neither may end a's connection.
    b.send(datagram().u8(packet_leave).u32(a.slot).u32(a.id));
    a.send(datagram().u8(packet_leave).u32(a.slot).u32(a.id + 1));
    steps(1);
    EXPECT_TRUE(g_server.clients[a.slot].used);
    // Only the right id from the right address gets a disconnect reply and frees the slot.
    a.send(a.head(packet_leave));
    steps(1);
    EXPECT_FALSE(g_server.clients[a.slot].used);
    EXPECT_EQ(of_type(a.take(), packet_disconnected).size(), 1u);
}

TEST_F(ServerTest, TheRaceIsDescribedRiderByRiderThenStarted) {
    strcpy(options.track, "testflat");
    options.robots = 2;
    options.max_players = 4;
    start();
    scripted_client a;
    introduce(a);
    steps(2);
    auto race = of_type(a.take(), packet_race);
    ASSERT_FALSE(race.empty());
    const auto& r = race.back();
    // Race packet layout as checked here: race id at byte 1, laps at 9, gate drop tick at 13, a
    // 20-byte track digest at 17, and the track name from byte 37. A one-second gate drop reads
    // 128, so a second is 128 steps.
    EXPECT_EQ(field32(r, 9), 1u) << "laps";
    EXPECT_EQ(field32(r, 13), 128u) << "the gate drop a second in";
    EXPECT_EQ(memcmp(r.data() + 17, g_track.hash, 20), 0) << "the track's own digest";
    EXPECT_STREQ((const char*)r.data() + 37, "testflat");
    uint32_t id = field32(r, 1);
    a.send(a.head(packet_track_ack).u32(id));
    steps(1);
    auto rider = of_type(a.take(), packet_rider);
    ASSERT_EQ(rider.size(), 1u);
    // With four player slots (0–3), the two robots take slots 4 and 5. Each one is described only
    // after the one before is acknowledged.
    EXPECT_EQ(field32(rider[0], 5), 4u) << "the first robot, after the players' slots";
    a.send(a.head(packet_bike_ack).u32(id).u32(4));
    steps(1);
    rider = of_type(a.take(), packet_rider);
    ASSERT_EQ(rider.size(), 1u);
    EXPECT_EQ(field32(rider[0], 5), 5u);
    a.send(a.head(packet_bike_ack).u32(id).u32(5));
    steps(1);
    auto start_packet = of_type(a.take(), packet_start);
    ASSERT_EQ(start_packet.size(), 1u);
    EXPECT_EQ(field32(start_packet[0], 5), a.slot) << "racing in its own slot";
    a.send(a.head(packet_ready).u32(id));
    // Eight steps, a sixteenth of a second at 128 steps a second, are enough for at least one
    // states packet.
    steps(8);
    auto states = of_type(a.take(), packet_states);
    ASSERT_FALSE(states.empty()) << "states about 32 times a second";
    // The count at byte 13 is followed by one fixed-size entry per rider, as the size check
    // confirms.
    EXPECT_EQ(field32(states.back(), 13), 2u) << "the two robots";
    EXPECT_EQ(states.back().size(), (size_t)(net_states_header + 2 * net_state_entry_size));
}

TEST_F(ServerTest, LapReportsAreCheckedAgainstTheCheckpointsAndPassedOn) {
    start();  // rabbithill: a course with checkpoints
    ASSERT_TRUE(g_gates.timed);
    EXPECT_DOUBLE_EQ(g_packed_range.world_size, g_terrain.world_size) << "states are packed over the track";
    scripted_client a, b;
    introduce(a);
    introduce(b, "", "kx250f(2017)\n8\nEight");
    join_race(a);
    join_race(b);
    uint32_t race = g_server.race_id;
    // 160 steps is more than the 128 to the gate drop. Before the drop no passage could count.
    steps(160);  // past the gate drop
    ASSERT_GT(g_sim.tick, g_sim.gate_drop_tick);

    auto point = [](int index) {
        // Course indices go through gates_course_checkpoint to a checkpoint, so `index` is a place
        // in the course, not in the checkpoint array.
        return g_gates.checkpoints[gates_course_checkpoint(&g_gates, index)].point;
    };
    auto state = [&](int tick, double x, double z) {
        std::vector<uint8_t> s = state_at(x, z);
        // A rider state for this race at the given tick, with the chassis placed at (x, z).
        a.send(a.head(packet_rider_state).u32(race).u32(0).u32((uint32_t)tick).raw(s.data(), s.size()));
    };
    // A lap report: race id, course index and the tick of the passage, as three little-endian
    // words.
    auto report = [&](int index, int tick) { a.reliable(reliable_lap, words({race, (uint32_t)index, (uint32_t)tick})); };
    auto lap_times_to_b = [&] {
        // The server queues the passage in the step that checks it and sends it in the next one,
        // hence this extra step.
        steps(1);  // queued in one step, sent in the next
        std::vector<std::vector<uint32_t>> entries;
        for (const auto& d : of_type(b.take(), packet_reliable)) {
            // Byte 5 is the kind. Each lap message holds a count at byte 10, then 12-byte entries
            // from byte 14 of slot, course index and tick. Acknowledging by the sequence at byte 1
            // stops resends.
            if (d[5] != reliable_lap) continue;
            b.send(b.head(packet_ack).u32(field32(d, 1)));
            for (uint32_t k = 0; k < field32(d, 10); k++)
                entries.push_back({field32(d, 14 + 12 * k), field32(d, 18 + 12 * k), field32(d, 22 + 12 * k)});
        }
        return entries;
    };
    bike_state* rider = g_sim.bikes[a.slot];
    ASSERT_TRUE(rider);

    // At checkpoint 0, where its states put it: counted, and passed on to b.
    int t = g_sim.tick;
    state(t, point(0)[0], point(0)[2]);
    report(0, t);
    steps(1);
    EXPECT_EQ(rider->race.progress, 1);
    // The accepted passage keeps the tick the client reported, not the server's tick when it
    // arrived.
    EXPECT_EQ(lap_passage(rider, 0), t);
    auto told = lap_times_to_b();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], (std::vector<uint32_t>{a.slot, 0, (uint32_t)t}));

    struct {
        const char* what;
        int index;
        bool there;  // the rider's state stands at the checkpoint
    } refused[] = {
        {"five checkpoints ahead", 6, true},
        {"a checkpoint the rider never came near", 1, false},
        {"checkpoint 0 again", 0, true},
        {"beyond the race's course", 100000, true},
    };
    for (const auto& r : refused) {
        // Eight steps between cases give each report a fresh tick and a fresh state.
        steps(8);
        int now = g_sim.tick;
        // Index 100000 has no checkpoint, so the state is still placed at checkpoint 0 to show
        // that position alone does not save it.
        const float* p = point(r.index < 100000 ? r.index : 0);
        // When `there` is false, the state is 300 units off in both x and z, far from the reported
        // checkpoint.
        state(now, r.there ? p[0] : p[0] + 300, r.there ? p[2] : p[2] + 300);
        report(r.index, now);
        steps(1);
        EXPECT_EQ(rider->race.progress, 1) << r.what;
        EXPECT_TRUE(lap_times_to_b().empty()) << r.what;
    }

    // A report that arrives before the state near it waits for it (the
    // states so far are long past).
    steps(80);
    int later = g_sim.tick;
    report(1, later);
    steps(1);
    // The report is held rather than refused; progress does not move.
    EXPECT_EQ(rider->race.progress, 1);
    // A state two ticks after the reported passage, at checkpoint 1, settles the held report in
    // the next step.
    state(later + 2, point(1)[0], point(1)[2]);
    steps(1);
    EXPECT_EQ(rider->race.progress, 2);
    EXPECT_EQ(lap_times_to_b().size(), 1u);

    // A client that loads the race now hears of every passage so far, so
    // that its results come out as everyone else's.
    scripted_client c;
    introduce(c, "", "kx250f(2017)\n9\nNine");
    join_race(c);
    std::vector<std::vector<uint32_t>> caught;
    // A late loader may hear the stored passages over a few steps, so up to three are read until
    // both entries have come.
    for (int k = 0; k < 3 && caught.size() < 2; k++) {
        steps(1);
        for (const auto& d : of_type(c.take(), packet_reliable))
            if (d[5] == reliable_lap)
                for (uint32_t e = 0; e < field32(d, 10); e++)
                    caught.push_back({field32(d, 14 + 12 * e), field32(d, 18 + 12 * e), field32(d, 22 + 12 * e)});
    }
    ASSERT_EQ(caught.size(), 2u);
    EXPECT_EQ(caught[0], (std::vector<uint32_t>{a.slot, 0, (uint32_t)t}));
    // The entries come back in passage order with their original ticks, not the ticks at which c
    // joined.
    EXPECT_EQ(caught[1], (std::vector<uint32_t>{a.slot, 1, (uint32_t)later}));
}

TEST_F(ServerTest, AClientJoiningAfterTheStartWarmsUpUntilTheNextRace) {
    strcpy(options.track, "testflat");
    start();
    scripted_client a, late;
    introduce(a);
    join_race(a);
    // 200 steps takes the race past its gate drop before `late` arrives.
    steps(200);
    introduce(late);
    auto race = of_type(late.take(), packet_race);
    ASSERT_EQ(race.size(), 1u);
    uint32_t id = field32(race[0], 1);
    late.send(late.head(packet_track_ack).u32(id));
    steps(1);
    auto got = late.take();
    auto rider = of_type(got, packet_rider);
    // Only the rider that is actually racing, `a`, is described to the late client.
    ASSERT_EQ(rider.size(), 1u) << "the racing client's rider";
    late.send(late.head(packet_bike_ack).u32(id).u32(field32(rider[0], 5)));
    steps(1);
    auto start_packet = of_type(late.take(), packet_start);
    ASSERT_EQ(start_packet.size(), 1u);
    // The start packet's slot field carries net_no_slot for a client that watches or warms up
    // instead of racing.
    EXPECT_EQ(field32(start_packet[0], 5), (uint32_t)net_no_slot) << "not racing this race";
    EXPECT_FALSE(g_server.clients[late.slot].in_race);
}

namespace {

// The reliable messages a scripted client heard (each acknowledged), as
// kind and text, in order and once each.
std::vector<std::pair<int, std::string>> messages_to(scripted_client& c) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& d : of_type(c.take(), packet_reliable)) {
        // Each message is acknowledged as soon as it is seen, so later calls do not see resends of
        // it.
        c.send(c.head(packet_ack).u32(field32(d, 1)));
        // The text is whatever follows the server's reliable head, with no terminator stripped, so
        // comparisons must match bytes exactly.
        out.push_back({d[5], std::string(d.begin() + packet_server_reliable_head, d.end())});
    }
    return out;
}

bool has(const std::vector<std::pair<int, std::string>>& m, int kind, const std::string& text) {
    for (const auto& e : m)
        if (e.first == kind && e.second == text) return true;
    return false;
}

std::string slurp(const std::string& path) {
    std::string s;
    // A file that cannot be opened reads as the empty string, which tests use to mean "not
    // written".
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char b[4096];
        size_t n;
        while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
        fclose(f);
    }
    return s;
}

std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Seven and Eight introduced, what the server told them on arrival taken
// and set aside.
void introduce_two(scripted_client& a, scripted_client& b) {
    ServerTest::introduce(a);
    ServerTest::introduce(b, "", "kx250f(2017)\n8\nEight");
    ServerTest::steps(1);
    // Drains the arrival messages so that later checks see only what the test itself caused.
    messages_to(a);
    messages_to(b);
}

using heard_messages = std::vector<std::pair<int, std::string>>;

// A few steps, the messages a client heard acknowledged as they come.
heard_messages settle(scripted_client& c) {
    heard_messages heard;
    // Four steps give a reliable command time to be handled and its replies sent and acknowledged.
    for (int k = 0; k < 4; k++) {
        server_step();
        auto more = messages_to(c);
        heard.insert(heard.end(), more.begin(), more.end());
    }
    return heard;
}

// Parts of a file as the game sends them, 256 bytes each.
heard_messages send_parts(scripted_client& c, const std::string& bytes) {
    heard_messages heard;
    // With empty bytes no part is sent at all. 600 bytes become parts of 256, 256 and 88.
    for (size_t at = 0; at < bytes.size(); at += 256) {
        c.reliable(reliable_command, "sendpart -" + bytes.substr(at, 256));
        auto more = settle(c);
        heard.insert(heard.end(), more.begin(), more.end());
    }
    return heard;
}

// Sends a file as the game does: offer, parts, name (the parts and name
// only when the offer is taken); everything the client heard.
heard_messages upload(scripted_client& c, const std::string& bytes, const std::string& name) {
    c.reliable(reliable_command, "sendfile");
    auto heard = settle(c);
    // A denied offer ends the exchange: no parts and no name are sent.
    if (!has(heard, reliable_command, "sendready")) return heard;
    auto more = send_parts(c, bytes);
    heard.insert(heard.end(), more.begin(), more.end());
    c.reliable(reliable_command, "namefile " + name);
    more = settle(c);
    heard.insert(heard.end(), more.begin(), more.end());
    return heard;
}

}  // namespace

std::string ServerTest::log_text() const { return slurp(home + "/server.log"); }

TEST_F(ServerTest, ChatGoesToEveryoneWithTheSendersNameAtAPace) {
    strcpy(options.track, "testflat");
    start();
    scripted_client a, b;
    introduce_two(a, b);
    // A control character (\x01) and 600 extra x's, enough to push the relayed line past the
    // payload limit.
    a.reliable(reliable_text, std::string("hello\x01 there") + std::string(600, 'x'));
    steps(2);
    auto to_b = messages_to(b);
    ASSERT_FALSE(to_b.empty());
    EXPECT_EQ(to_b.back().first, reliable_text);
    // rfind(..., 0) == 0 tests for a prefix. The line is cut to fit, so only its start can be
    // compared.
    EXPECT_EQ(to_b.back().second.rfind("Seven: hello there", 0), 0u) << "control characters left out";
    EXPECT_LE(to_b.back().second.size(), (size_t)net_reliable_payload_max);
    EXPECT_TRUE(has(messages_to(a), reliable_text, to_b.back().second)) << "the sender sees its line too";
    // A second line within a second is not relayed; the sender is told.
    a.reliable(reliable_text, "again");
    steps(2);
    EXPECT_FALSE(has(messages_to(b), reliable_text, "Seven: again"));
    EXPECT_TRUE(has(messages_to(a), reliable_text, "No one likes a spammer"));
    // 130 steps are just over a second at 128 a second, so the pace allows the next line.
    steps(130);
    a.reliable(reliable_text, "later");
    steps(2);
    EXPECT_TRUE(has(messages_to(b), reliable_text, "Seven: later"));
}

TEST_F(ServerTest, UploadsArriveWholeUnderASafeNameAndNeverOverwrite) {
    strcpy(options.track, "testflat");
    std::string folder = home + "/uploads";
    snprintf(options.uploads, sizeof options.uploads, "%s", folder.c_str());
    options.upload_max = 1000;
    start();
    scripted_client a;
    introduce(a);
    steps(1);
    messages_to(a);
    std::string first(600, 'a'), second(300, 'b');
    // Byte values 0–250 repeating, zeros included, so the check catches any byte that is lost or
    // changed on the way.
    for (size_t k = 0; k < first.size(); k++) first[k] = (char)(k % 251);
    auto told = upload(a, first, "lap.bin");
    EXPECT_TRUE(has(told, reliable_text, "File lap.bin received (600 bytes)"));
    EXPECT_EQ(slurp(folder + "/lap.bin"), first);
    told = upload(a, second, "lap.bin");
    // A taken name gets "-1" before its extension, and the older file is left as it was.
    EXPECT_TRUE(has(told, reliable_text, "File lap-1.bin received (300 bytes)"));
    EXPECT_EQ(slurp(folder + "/lap.bin"), first) << "never overwritten";
    EXPECT_EQ(slurp(folder + "/lap-1.bin"), second);

    struct {
        const char* what;
        std::string bytes, name;
    } refused[] = {
        {"a path out of the folder", "x", "../escaped"},
        {"an absolute path", "x", "/tmp/escaped"},
        {"a hidden name", "x", ".profile"},
        {"a device name", "x", "con"},
        {"an empty name", "x", ""},
        {"a name with a zero", "x", std::string("ok\0.txt", 7)},
        {"a name too long", "x", std::string(201, 'n')},
        {"a file over the size cap", std::string(1001, 'z'), "big.bin"},
    };
    for (const auto& r : refused) {
        told = upload(a, r.bytes, r.name);
        EXPECT_TRUE(has(told, reliable_command, "senddenied")) << r.what;
    }
    // Refused uploads leave no temporary file behind.
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"lap-1.bin", "lap.bin"})) << "nothing else, no leftovers";
    EXPECT_TRUE(slurp(home + "/escaped").empty());
    // Parts without an accepted offer are nothing.
    a.reliable(reliable_command, "sendpart -stray");
    a.reliable(reliable_command, "namefile stray.bin");
    steps(2);
    EXPECT_EQ(folder_names(folder).size(), 2u);
}

TEST_F(ServerTest, AServerWithoutAnUploadFolderDeniesFiles) {
    strcpy(options.track, "testflat");
    start();
    scripted_client a;
    introduce(a);
    steps(1);
    messages_to(a);
    a.reliable(reliable_command, "sendfile");
    steps(2);
    EXPECT_TRUE(has(messages_to(a), reliable_command, "senddenied"));
}

// What one connection may leave in the folder is capped in all: a file
// that would take it past is refused at that part and counts nothing, one
// that fills it exactly is kept, and after that offers are denied at once,
// while another client still sends.
TEST_F(ServerTest, EachClientMaySendSoMuchInAll) {
    strcpy(options.track, "testflat");
    std::string folder = home + "/uploads-each";
    snprintf(options.uploads, sizeof options.uploads, "%s", folder.c_str());
    options.upload_max = 1000;
    options.upload_total = 1000;
    start();
    scripted_client a, b;
    introduce_two(a, b);
    const std::string capped = "Upload refused: you have sent all this server takes from one player (1000 bytes)";

    EXPECT_TRUE(has(upload(a, std::string(600, 'a'), "one.bin"), reliable_text, "File one.bin received (600 bytes)"));
    auto told = upload(a, std::string(600, 'b'), "two.bin");
    // The second file passes the offer and fails at its parts, when 600 + 600 would exceed the
    // 1000 total.
    EXPECT_TRUE(has(told, reliable_command, "sendready")) << "the offer says nothing of the size";
    EXPECT_TRUE(has(told, reliable_command, "senddenied"));
    EXPECT_TRUE(has(told, reliable_text, capped));
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"one.bin"})) << "its temporary file is gone";
    // What was refused counted nothing: 400 more fill the total exactly.
    EXPECT_TRUE(has(upload(a, std::string(400, 'c'), "three.bin"), reliable_text, "File three.bin received (400 bytes)"));
    told = upload(a, "", "empty.bin");
    // At the cap, even an offer with no bytes is denied before any part.
    EXPECT_FALSE(has(told, reliable_command, "sendready")) << "denied at the offer";
    EXPECT_TRUE(has(told, reliable_command, "senddenied"));
    EXPECT_TRUE(has(told, reliable_text, capped));

    EXPECT_TRUE(has(upload(b, std::string(300, 'd'), "four.bin"), reliable_text, "File four.bin received (300 bytes)"));
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"four.bin", "one.bin", "three.bin"}));
    // Folder bytes count every client's files: 600 + 400 + 300 = 1300, matching a scan of the
    // folder.
    EXPECT_EQ(g_server.upload_folder_bytes, 1300);
    EXPECT_EQ(server_folder_bytes(folder.c_str()), 1300);
    EXPECT_NE(log_text().find("'Seven' refused: you have sent all this server takes from one player (1000 bytes): "
                              "600 bytes kept from it"),
              std::string::npos)
        << log_text();

    // Offered again and again: each denied, but the log says so once a second.
    for (int k = 0; k < 5; k++) a.reliable(reliable_command, "sendfile");
    settle(a);
    steps(130);
    upload(a, "", "empty.bin");
    std::string said = log_text();
    EXPECT_NE(said.find("1000 bytes kept from it (6 more refused since the last line)"), std::string::npos) << said;
    size_t lines = 0;
    for (size_t at = said.find("'Seven' refused"); at != std::string::npos; at = said.find("'Seven' refused", at + 1))
        lines++;
    EXPECT_EQ(lines, 2u) << said;
}

// The folder's own cap counts the plain files found in it at start-up and
// the uploads under way of every client.
TEST_F(ServerTest, TheUploadFolderHoldsSoMuchInAll) {
    strcpy(options.track, "testflat");
    std::string folder = home + "/uploads-all";
    // data_make_folders is given a path ending in "/", which creates both the uploads folder and
    // its sub folder.
    data_make_folders((folder + "/sub/").c_str());
    auto write = [](const std::string& path, size_t bytes) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::string b(bytes, 'o');
        fwrite(b.data(), 1, b.size(), f);
        fclose(f);
    };
    write(folder + "/old.bin", 700);
    write(folder + "/sub/deep.bin", 5000);  // not in the folder itself
    write(home + "/elsewhere.bin", 5000);
    // The symlink's 5000-byte target, like the file in sub, stays out of the 700-byte count taken
    // at start-up.
    ASSERT_EQ(symlink((home + "/elsewhere.bin").c_str(), (folder + "/link.bin").c_str()), 0);
    snprintf(options.uploads, sizeof options.uploads, "%s", folder.c_str());
    options.upload_max = 1000;
    options.upload_folder_max = 1000;
    start();
    EXPECT_EQ(g_server.upload_folder_bytes, 700);
    scripted_client a, b;
    introduce_two(a, b);
    const std::string full = "Upload refused: the server has no room for more files";

    // 700 + 400 = 1100, over the folder's 1000.
    auto told = upload(a, std::string(400, 'a'), "big.bin");
    EXPECT_TRUE(has(told, reliable_command, "senddenied"));
    EXPECT_TRUE(has(told, reliable_text, full));

    // a's file under way takes room from b's.
    a.reliable(reliable_command, "sendfile");
    ASSERT_TRUE(has(settle(a), reliable_command, "sendready"));
    send_parts(a, std::string(256, 'a'));
    b.reliable(reliable_command, "sendfile");
    // 1000 − 700 − a's 256 under way leaves 44 bytes, enough for b's offer to be taken.
    ASSERT_TRUE(has(settle(b), reliable_command, "sendready")) << "44 bytes are left";
    // b's 100-byte part is more than the 44 left, so b's upload is refused.
    told = send_parts(b, std::string(100, 'b'));
    EXPECT_TRUE(has(told, reliable_command, "senddenied"));
    EXPECT_TRUE(has(told, reliable_text, full));
    send_parts(a, std::string(44, 'a'));
    a.reliable(reliable_command, "namefile fits.bin");
    // 256 + 44 = 300, which fills the folder to exactly 1000.
    EXPECT_TRUE(has(settle(a), reliable_text, "File fits.bin received (300 bytes)"));
    EXPECT_EQ(g_server.upload_folder_bytes, 1000);

    told = upload(b, "", "empty.bin");
    EXPECT_FALSE(has(told, reliable_command, "sendready")) << "a full folder denies the offer";
    EXPECT_TRUE(has(told, reliable_text, full));
    // The link and the sub folder are still there; upload refusals remove only their own temporary
    // files.
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"fits.bin", "link.bin", "old.bin", "sub"}));
    EXPECT_NE(log_text().find(": 700 bytes there of 1000, "), std::string::npos) << log_text();
    EXPECT_NE(log_text().find("refused: the server has no room for more files: the upload folder holds 700 bytes of "
                              "1000, 256 more under way"),
              std::string::npos)
        << log_text();
}

// Counts and caps as large as a 64-bit count goes: a part that would take a
// count past the cap is refused rather than wrapping round to a small sum.
TEST_F(ServerTest, CountsNearTheLargestIntegerDoNotWrap) {
    strcpy(options.track, "testflat");
    std::string folder = home + "/uploads-near";
    snprintf(options.uploads, sizeof options.uploads, "%s", folder.c_str());
    start();
    scripted_client a;
    introduce(a);
    steps(1);
    messages_to(a);
    // INT64_MAX: caps at their largest, so any sum that overflowed would wrap to a negative number
    // instead of failing the cap check.
    const int64_t most = INT64_MAX;
    struct {
        const char* what;
        int64_t total, uploaded, folder_max, folder_bytes;
        bool kept;
    } cases[] = {
        {"the client's count near its cap", most, most - 100, most, 0, false},
        {"the folder's count near its cap", most, 0, most, most - 100, false},
        {"the folder's count at the largest", most, 0, most, most, false},
        {"both near, with room for the file", most, most - 300, most, most - 300, true},
    };
    // The counts and caps are set straight in the running server's state before each upload.
    for (const auto& k : cases) {
        g_server.options.upload_total = k.total;
        g_server.options.upload_folder_max = k.folder_max;
        g_server.clients[a.slot].uploaded = k.uploaded;
        g_server.upload_folder_bytes = k.folder_bytes;
        auto told = upload(a, std::string(300, 'n'), "near.bin");
        EXPECT_EQ(has(told, reliable_text, "File near.bin received (300 bytes)"), k.kept) << k.what;
        EXPECT_EQ(has(told, reliable_command, "senddenied"), !k.kept) << k.what;
        if (k.kept) {
            // (most − 300) + 300 lands exactly on INT64_MAX in both counts.
            EXPECT_EQ(g_server.clients[a.slot].uploaded, most) << k.what;
            EXPECT_EQ(g_server.upload_folder_bytes, most) << k.what;
        }
    }

    // The caps on the command line: read exactly, up to the largest count.
    std::string bin = DW_DATA_DIR;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    struct {
        const char* value;
        int code;
    } values[] = {{"9223372036854775807", 0}, {"9223372036854775808", 2}, {"-1", 2}, {"1e9", 2}, {"", 2}};
    for (const char* option : {"--upload-total", "--upload-folder-max"})
        for (const auto& v : values) {
            child_program p;
            // --help makes a run that parses its options end without serving. Every run shares one
            // 20-second deadline.
            ASSERT_TRUE(p.start({bin + "/dwserver", option, v.value, "--help"}, home + "/options.txt"));
            EXPECT_EQ(p.finish(deadline), v.code) << option << " " << v.value;
        }
}

// A client that floods is throttled, then kicked, while the others go on
// being heard in the same steps; a silent one is dropped after the timeout.
TEST_F(ServerTest, AFloodingClientIsKickedAndASilentOneDropped) {
    strcpy(options.track, "testflat");
    options.client_timeout = 3;
    start();
    scripted_client flood, calm, silent;
    introduce(flood);
    introduce(calm, "", "kx250f(2017)\n8\nEight");
    introduce(silent, "", "kx250f(2017)\n9\nNine");
    steps(1);
    messages_to(calm);
    bool chat_heard = false;
    // 64 steps at 128 a second is half a second. The loop stops early once the flooding client is
    // gone.
    for (int tick = 0; tick < 64 && g_server.clients[flood.slot].used; tick++) {
        // Far more than a client ever sends: 40 datagrams a tick.
        for (int k = 0; k < 40; k++) flood.send(flood.head(packet_ack).u32(12345));
        // Tick 8 lets the chat line be sent while the flood is going on.
        if (tick == 8) calm.reliable(reliable_text, "still here");
        steps(1);
        for (const auto& m : messages_to(calm)) chat_heard = chat_heard || m.second == "Eight: still here";
    }
    EXPECT_FALSE(g_server.clients[flood.slot].used) << "kicked within half a second";
    EXPECT_EQ(of_type(flood.take(), packet_kicked).size(), 1u);
    EXPECT_TRUE(chat_heard) << "the flood did not hold the others up";
    EXPECT_TRUE(g_server.clients[calm.slot].used);

    // Three seconds of silence from one, the other acknowledging now and then.
    for (int tick = 0; tick < 3 * 128 + 16; tick++) {
        if (tick % 64 == 0) calm.send(calm.head(packet_ack).u32(99999));
        steps(1);
    }
    EXPECT_FALSE(g_server.clients[silent.slot].used);
    EXPECT_TRUE(g_server.clients[calm.slot].used);
}
