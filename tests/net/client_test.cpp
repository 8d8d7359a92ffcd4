// The race client against a scripted server socket on loopback: the joining
// sequence, the protocol's edge cases and the bounds on what the wire says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "files/config.h"
#include "files/data.h"
#include "net/chat.h"
#include "net/client.h"
#include "race/race_fixture.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "sim/rider.h"
#include "support/udp_peer.h"

namespace {

// Counts calls to the start_race hook. SetUp sets it back to zero, so each case counts only its
// own starts.
int s_starts = 0;
// The value the start_race hook returns. One test sets it to false to make a track fail to load.
// SetUp restores true.
bool s_start_ok = true;

// The track_installed hook. Only "rabbithill" counts as installed, so a race on any other track
// name takes the not-installed path.
bool installed(const char* folder) { return strcmp(folder, "rabbithill") == 0; }
// The start_race hook. It records the call, then reports success or failure as s_start_ok says.
bool start_race() {
    s_starts++;
    return s_start_ok;
}

// Fixture pairing the client with a udp_peer that plays the server. Tests that loop over cases
// call SetUp and TearDown themselves for each case, so the first case runs on a fixture set up
// twice.
struct Client : RaceTable {
    udp_peer server;

    // The order matters here. The network is reset, with no password and no fake lag or loss,
    // before the hooks are installed. The connect request comes last, so the first step() sends
    // the hello to this test's server peer.
    void SetUp() override {
        RaceTable::SetUp();
        net_reset();
        net_set_password("");
        net_set_fake(0, 0);
        message_clear();
        g_messages.limit = 1000;
        g_sim.game_clock = 100;
        s_starts = 0;
        s_start_ok = true;
        // The hooks are cleared before the two stubs go in, so no hook from an earlier test or
        // case stays set.
        g_net_hooks = net_hooks{};
        g_net_hooks.track_installed = installed;
        g_net_hooks.start_race = start_race;
        // An ASSERT inside SetUp stops the test if the loopback socket cannot be opened.
        ASSERT_TRUE(server.open());
        net_connect_request(server.address().c_str());
    }
    void TearDown() override {
        // TearDown undoes the network, fake settings and hooks before the base table is torn down.
        net_reset();
        net_set_fake(0, 0);
        g_net_hooks = net_hooks{};
        RaceTable::TearDown();
    }

    // One network step after `seconds` of game clock; the scripted server
    // answers the client's socket.
    void step(double seconds = 1.0 / 128) {
        // The clock moves before net_step, so timers inside the client see the time pass in this
        // very step. The default of 1/128 s is one tick, matching run()'s seconds * 128.
        g_sim.game_clock += seconds;
        net_step();
        // After each step the peer's target is set to the client's current socket port on
        // 127.0.0.1. Server replies therefore follow the client's socket even when it changes.
        if (g_net.socket >= 0) server.other = udp_address{0x7f000001, (uint16_t)udp_local_port(g_net.socket)};
    }
    // Steps through `seconds` of game clock tick by tick, keeping what the
    // server heard.
    std::vector<std::vector<uint8_t>> run(double seconds) {
        std::vector<std::vector<uint8_t>> heard;
        // The number of steps is lround(seconds * 128). For example, run(3.0) takes 384 steps and
        // run(0.2) takes 26, since 25.6 rounds up.
        for (int t = 0; t < (int)std::lround(seconds * 128); t++) {
            step();
            // take() drains what the server got in this step. Everything the client sent is kept,
            // in order.
            for (auto& d : server.take()) heard.push_back(d);
        }
        return heard;
    }
    // Matches the start of each message line. For example, said("Disconnected") also matches any
    // longer line that begins with that word.
    static bool said(const char* text) {
        for (const auto& line : g_messages.lines)
            if (strncmp(line, text, strlen(text)) == 0) return true;
        return false;
    }

    // A welcome is the type byte, then slot, id and version, 13 bytes in all. Version 6 is the one
    // the client accepts; 7 is refused in the edge cases.
    static datagram welcome(uint32_t slot, uint32_t id, uint32_t version = 6) {
        return datagram().u8(packet_welcome).u32(slot).u32(id).u32(version);
    }
    // A race datagram holds the race id, the time limit in ticks, the lap count, 1000, 20 zero
    // bytes and then the track name text.
    static datagram race(uint32_t id, const char* track = "rabbithill", uint32_t time_limit = 0, uint32_t laps = 1) {
        return datagram().u8(packet_race).u32(id).u32(time_limit).u32(laps).u32(1000).zeros(20).text(track);
    }
    // An echo of 0 carries no earlier client tick. PingComesOnlyFromANonZeroEcho relies on this.
    static datagram clock(uint32_t race, uint32_t tick, uint32_t echo) {
        return datagram().u8(packet_clock).u32(race).u32(tick).u32(echo);
    }
    // An incoming reliable message is the sequence, one kind byte, then the payload as raw bytes
    // with no terminator added.
    static datagram reliable(uint32_t sequence, int kind, const std::string& payload) {
        return datagram().u8(packet_reliable).u32(sequence).u8((uint32_t)kind).raw(payload.data(), payload.size());
    }

    // Through hello, welcome, race and start to loaded (slot 2, id 77, race 9).
    void join(const char* start_text = "kx250f(2017)\n12\nTester") {
        // Each reply is sent after a step and handled in the next one. The take() calls throw away
        // the hello and the later acknowledgements and ready, so a test's own take() sees only
        // newer traffic.
        step();
        server.take();
        server.send(welcome(2, 77));
        step();
        server.send(race(9));
        step();
        server.send(datagram().u8(packet_start).u32(9).u32(2).text(start_text));
        step();
        server.take();
        ASSERT_EQ(g_net.state, net_loaded);
    }
};

}  // namespace

TEST_F(Client, JoinsThroughEveryStateToRacing) {
    step();
    // Offset 1 is skipped here. Offset 9 carries the build and offset 13 the nonce; the nonce is
    // echoed back in client_info at offset 17.
    auto heard = server.take();
    ASSERT_EQ(of_type(heard, packet_hello).size(), 1u);
    auto hello = of_type(heard, packet_hello)[0];
    EXPECT_EQ(hello.size(), (size_t)packet_hello_size);
    EXPECT_EQ(field32(hello, 9), (uint32_t)net_client_build);
    EXPECT_EQ(field32(hello, 13), g_net.nonce);
    EXPECT_TRUE(said("Contacting server"));

    // The welcome assigns slot 2 and id 77. The client_info that answers it is expected in the
    // same step.
    server.send(welcome(2, 77));
    step();
    heard = server.take();
    ASSERT_EQ(of_type(heard, packet_client_info).size(), 1u) << "a new state is said at once";
    auto info = of_type(heard, packet_client_info)[0];
    EXPECT_EQ(field32(info, 1), 2u);
    EXPECT_EQ(field32(info, 5), 77u);
    EXPECT_EQ(field32(info, 9), 0u) << "no password, no proof";
    EXPECT_EQ(field32(info, 17), g_net.nonce);
    EXPECT_EQ(info.back(), 0) << "the description is zero-terminated";

    server.send(race(9));
    step();
    EXPECT_EQ(g_net.state, net_track_acknowledged);
    EXPECT_EQ(of_type(server.take(), packet_track_ack).size(), 1u);

    // The gear field names "@nope.png", which the game does not have. So the slot is filled as a
    // remote rider, but with an empty gear string.
    server.send(datagram().u8(packet_rider).u32(9).u32(4).text("yz250(2012)|@nope.png|||\n7\nOther"));
    step();
    EXPECT_EQ(g_net.state, net_lineup_acknowledged);
    EXPECT_EQ(g_net.lineup[4], net_lineup_remote);
    EXPECT_STREQ(g_remote_riders[4].bike, "yz250(2012)");
    EXPECT_STREQ(g_remote_riders[4].gear, "") << "a picture the game does not have is not kept";
    EXPECT_STREQ(g_remote_riders[4].name, "Other");

    // The start datagram names race 9 and slot 2. The client calls start_race once, marks slot 2
    // as local and answers with ready.
    server.send(datagram().u8(packet_start).u32(9).u32(2).text("kx250f(2017)\n12\nTester"));
    step();
    EXPECT_EQ(g_net.state, net_loaded);
    EXPECT_EQ(s_starts, 1);
    EXPECT_EQ(g_net.lineup[2], net_lineup_local);
    EXPECT_EQ(g_net.race_slot, 2);
    EXPECT_EQ(of_type(server.take(), packet_ready).size(), 1u);
    EXPECT_EQ(g_net.newest_server_tick, 0) << "no game tick before the server's clock";

    // The tick is zeroed first, so 300 can only come from the clock packet.
    g_sim.tick = 0;
    server.send(clock(9, 300, 0));
    step();
    EXPECT_EQ(g_net.state, net_racing);
    EXPECT_EQ(g_sim.tick, 300) << "the first server tick sets the tick counter";
    EXPECT_EQ(g_net.newest_server_tick, 300);
    // With a time limit of 0 and 1 lap, the race format line reads "1 laps".
    EXPECT_TRUE(said("1 laps"));
}

TEST_F(Client, TheProtocolsEdgeCases) {
    // Each case answers the hello with one datagram and checks the state and, when the message is
    // not null, the text shown. Slots 160 and 0xffffffff are beyond the rider table. A 9-byte
    // welcome is short, and 13 + 1011 = 1024 bytes is oversize; both leave the client contacting.
    struct edge {
        const char* name;
        datagram answer;      // the server's reply to the hello
        int state;            // the client's state after it
        const char* message;  // shown, or null
    } cases[] = {
        {"version 7", welcome(2, 77, 7), net_leaving, "Server version does not match client version"},
        {"slot beyond the riders", welcome(160, 77), net_leaving, "Server gave no rider slot"},
        {"huge slot", welcome(0xffffffffu, 77), net_leaving, "Server gave no rider slot"},
        {"too short", datagram().u8(packet_welcome).u32(2).u32(77), net_contacting, nullptr},
        {"oversize", welcome(2, 77).zeros(1024 - 13), net_contacting, nullptr},
        {"unknown type", datagram().u8(99).zeros(40), net_contacting, nullptr},
        {"full", datagram().u8(packet_full), net_contacting, "Server is full"},
    };
    for (auto& c : cases) {
        // Rebuilding per case gives each datagram a fresh client, socket and message list.
        SetUp();
        step();
        server.take();
        server.send(c.answer);
        step();
        EXPECT_EQ(g_net.state, c.state) << c.name;
        if (c.message) {
            EXPECT_TRUE(said(c.message)) << c.name;
        }
        TearDown();
    }
}

TEST_F(Client, AVersionMismatchSendsLeaveOnceASecond) {
    step();
    server.send(welcome(2, 77, 7));
    // Starting with the welcome handled in run's first step, leaves go out at 0 s, 1 s and 2 s.
    // The 384-step run ends before a fourth.
    auto heard = of_type(run(3.0), packet_leave);
    // At once, then after 1 s and 2 s.
    EXPECT_EQ(heard.size(), 3u);
    for (const auto& d : heard) {
        EXPECT_EQ(d.size(), (size_t)packet_leave_size);
        // Every leave repeats the slot (offset 1) and id (offset 5) from the welcome.
        EXPECT_EQ(field32(d, 1), 2u);
        EXPECT_EQ(field32(d, 5), 77u);
    }
    server.send(datagram().u8(packet_disconnected));
    step();
    EXPECT_FALSE(net_connected());
    EXPECT_TRUE(said("Disconnected"));
}

TEST_F(Client, ARaceOnATrackThatIsNotInstalledIsLeft) {
    step();
    server.send(welcome(2, 77));
    step();
    // "somewhere" fails the installed hook. The client shows the name, moves to leaving and sends
    // a leave in the same step.
    server.send(race(9, "somewhere"));
    step();
    EXPECT_EQ(g_net.state, net_leaving);
    EXPECT_TRUE(said("Can't find track 'somewhere'"));
    EXPECT_EQ(of_type(server.take(), packet_leave).size(), 1u);
}

TEST_F(Client, ARaceWhoseTrackFailsToLoadSendsNoReady) {
    s_start_ok = false;
    step();
    server.send(welcome(2, 77));
    step();
    server.send(race(9));
    step();
    // The start datagram has an empty description. Here s_start_ok is false, so loading fails and
    // ready is never sent, while leave keeps being sent.
    server.send(datagram().u8(packet_start).u32(9).u32(2).text(""));
    step();
    EXPECT_EQ(g_net.state, net_leaving);
    EXPECT_TRUE(said("Can't load track 'rabbithill'"));
    auto heard = run(2.0);
    EXPECT_TRUE(of_type(heard, packet_ready).empty());
    EXPECT_FALSE(of_type(heard, packet_leave).empty());
}

TEST_F(Client, RiderPacketsAreAcknowledgedAtOnce) {
    step();
    server.send(welcome(2, 77));
    step();
    server.send(race(9));
    step();
    server.take();
    // All five packets arrive before a single step. Slot 200 is beyond the table, so it gets no
    // acknowledgement at all.
    for (uint32_t i : {0u, 1u, 5u, 3u, 200u}) server.send(datagram().u8(packet_rider).u32(9).u32(i).text("\n1\nR"));
    step();
    auto acks = of_type(server.take(), packet_bike_ack);
    ASSERT_EQ(acks.size(), 4u) << "one acknowledgement a rider packet, in the same step; none for slot 200";
    // Offset 13 of a bike ack is the index taken. After 5, the lower index 3 is answered with 5
    // and its lineup slot stays empty.
    EXPECT_EQ(field32(acks[0], 13), 0u);
    EXPECT_EQ(field32(acks[1], 13), 1u);
    EXPECT_EQ(field32(acks[2], 13), 5u);
    EXPECT_EQ(field32(acks[3], 13), 5u) << "an index below the last is not taken";
    EXPECT_EQ(g_net.lineup[3], net_lineup_none);
    EXPECT_EQ(g_net.last_bike_index, 5);
}

TEST_F(Client, ReliableMessagesAreHandledInOrderAndOnce) {
    step();
    // Sequences 0 to 4 arrive in order. Then come 5, 7, 6 and a repeated 6. The 7 must be held
    // until 6 arrives, and the second 6 is acknowledged but not shown again.
    for (uint32_t s = 0; s < 5; s++) server.send(reliable(s, reliable_text, "m" + std::to_string(s)));
    for (uint32_t s : {5u, 7u, 6u, 6u}) server.send(reliable(s, reliable_text, "m" + std::to_string(s)));
    step();
    auto acks = of_type(server.take(), packet_ack);
    ASSERT_EQ(acks.size(), 9u) << "every one acknowledged, the repeat too";
    // The ninth ack is the repeat, carrying sequence 6 at offset 9.
    EXPECT_EQ(field32(acks[8], 9), 6u);
    // The message list holds m0..m7 in order, each once.
    std::string seen;
    // Only lines starting with 'm' are kept, so the client's own messages such as "Contacting
    // server" do not disturb the order check.
    for (int i = 0; i < g_messages.next; i++)
        if (g_messages.lines[i][0] == 'm') seen += g_messages.lines[i];
    EXPECT_EQ(seen, "m0m1m2m3m4m5m6m7");
}

TEST_F(Client, PingComesOnlyFromANonZeroEcho) {
    join();
    // An echo of 0 leaves the ping of local slot 2 at 0.
    server.send(clock(9, 400, 0));
    step();
    EXPECT_EQ(g_net.ping[2], 0);
    g_sim.tick = 420;
    server.send(clock(9, 410, 405));
    step();
    // The ping is 15 = 420, the client's tick, minus 405, the echoed tick.
    EXPECT_EQ(g_net.ping[2], 15);
    // Race 8 is not the joined race 9, so its echo of 300 changes nothing.
    server.send(clock(8, 411, 300));  // another race's
    step();
    EXPECT_EQ(g_net.ping[2], 15);
}

TEST_F(Client, StateEntriesOnlyForReplayedRiders) {
    add(3, "3", control_replayed);
    add(4, "4", control_local);
    add(5, "5", control_robot);
    join();
    // An entry is u16 slot, u16 ping, u32 tick and then 47 - 8 = 39 state bytes, 47 bytes in all.
    uint8_t state[47 - 8] = {};
    datagram d;
    d.u8(packet_states).u32(9).u32(500).u32(0).u32(5);
    // Five entries: 3 is replayed, 4 is local, 5 is a robot, 6 has no rider and 0xffff is out of
    // range. Only slot 3 should be stored.
    for (uint32_t slot : {3u, 4u, 5u, 6u, 0xffffu}) d.u16(slot).u16(9).u32(496).raw(state, sizeof state);
    server.send(d);
    step();
    EXPECT_EQ(history_newest_tick(3), 496);
    // The entry's second field, 9, becomes slot 3's ping.
    EXPECT_EQ(g_net.ping[3], 9);
    for (int slot : {4, 5, 6}) EXPECT_EQ(history_newest_tick(slot), -1) << slot;
    // An older state of the same rider is not taken.
    datagram old;
    // Tick 492 is older than the stored 496, so the last state tick of slot 3 stays at 496.
    old.u8(packet_states).u32(9).u32(501).u32(0).u32(1).u16(3).u16(1).u32(492).raw(state, sizeof state);
    server.send(old);
    step();
    EXPECT_EQ(g_net.last_state_tick[3], 496);
}

TEST_F(Client, StateEntriesMustFitTheDatagram) {
    add(3, "3", control_replayed);
    add(4, "4", control_replayed);
    join();
    uint8_t state[39] = {};
    datagram d;
    // The claimed count is far larger than the entries that follow. Parsing must stop at the
    // datagram's end and not trust the count.
    d.u8(packet_states).u32(9).u32(500).u32(0).u32(0xffffffffu);  // a count far beyond what follows
    d.u16(3).u16(0).u32(496).raw(state, sizeof state);
    d.u16(4).u16(0).u32(496).raw(state, 20);  // cut short
    server.send(d);
    step();
    // The whole first entry is taken. The second has only 20 of its 39 state bytes, so it is
    // refused and reported.
    EXPECT_EQ(history_newest_tick(3), 496);
    EXPECT_EQ(history_newest_tick(4), -1);
    EXPECT_TRUE(said("State packet too small"));
    EXPECT_EQ(g_net.state, net_racing) << "the packet's clock still counts";
}

TEST_F(Client, FakeLossOfEverythingDropsWhatArrivesButStillSends) {
    // A loss value of 100 drops every incoming datagram. Outgoing traffic is not affected.
    net_set_fake(0, 100);
    step();
    server.take();
    for (int i = 0; i < 50; i++) server.send(welcome(2, 77));
    auto heard = run(3.0);
    EXPECT_EQ(g_net.state, net_contacting);
    // The hellos keep going: three more during the 3-second run after the first was taken.
    EXPECT_EQ(of_type(heard, packet_hello).size(), 3u);
}

TEST_F(Client, FakeLagHoldsDatagramsBack) {
    // With 0.25 s of lag, the welcome received in the second step is held. After 26 more steps,
    // about 0.21 s, it is still waiting. After 13 more, about 0.31 s in all, it has been handled.
    net_set_fake(0.25, 0);
    step();
    server.send(welcome(2, 77));
    step();
    run(0.2);
    EXPECT_EQ(g_net.state, net_contacting);
    run(0.1);
    EXPECT_EQ(g_net.state, net_introducing);
}

TEST_F(Client, AFullLagQueueDropsTheNewcomers) {
    // With 1 s of lag, 1200 unknown-type datagrams in six batches of 200 overfill the queue. It
    // stops at net_fake_queue_most and the later arrivals are dropped.
    net_set_fake(1.0, 0);
    step();
    // Fed a step's worth at a time, so the socket's own buffer drops none.
    for (int round = 0; round < 6; round++) {
        for (int i = 0; i < 200; i++) server.send(datagram().u8(99).u32((uint32_t)(round * 200 + i)));
        step();
    }
    EXPECT_EQ(g_net.fake_count, (int)net_fake_queue_most);
    // A second later the ones held are handled, oldest first, and the queue empties.
    run(1.1);
    EXPECT_EQ(g_net.fake_count, 0);
}

TEST_F(Client, OnlyTheServerIsHeard) {
    step();
    server.take();
    udp_peer stranger;
    ASSERT_TRUE(stranger.open());
    // The stranger sends to the client's own address from a port that is not the server's. The
    // welcome must be ignored.
    stranger.other = server.other;  // the client's own port
    stranger.send(welcome(2, 77));
    step();
    EXPECT_EQ(g_net.state, net_contacting);
}

TEST_F(Client, TimeoutsEndTheConnection) {
    // A silent server.
    run(29.0);
    EXPECT_TRUE(net_connected());
    run(1.5);
    EXPECT_FALSE(net_connected());
    EXPECT_TRUE(said("Server not responding"));

    // A server that never says "disconnected".
    SetUp();
    join();
    // After a leave with no answer, the connection holds at 4.5 s but is gone by 5.5 s.
    net_leave();
    run(4.5);
    EXPECT_TRUE(net_connected());
    run(1.0);
    EXPECT_FALSE(net_connected());
}

// A server that goes away during a race, saying so or falling silent (its
// goodbye lost, or it stopped), ends the race as it stands, so the player
// still gets results; a player who asked to leave does not have his race
// ended by it.
TEST_F(Client, AServerGoneMidRaceEndsTheRaceAsItStands) {
    struct way {
        const char* name;
        bool leaving;
        bool say_goodbye;
        bool ends;
    };
    const way ways[] = {
        {"the server says it is closing", false, true, true},
        {"the server falls silent", false, false, true},
        {"the player left first", true, false, false},
    };
    // Each way gets a fresh fixture and join. A 31-second run outlasts both the silence limit and
    // the leave limit seen in TimeoutsEndTheConnection.
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        SetUp();
        join();
        // Marks the race as one run on a server, and clears the results flag so only this case can
        // set it. The mark is cleared at the end, so it does not carry into the next case.
        g_race.on_server = true;
        g_results.written = false;
        if (w.leaving) net_leave();
        if (w.say_goodbye) {
            server.send(datagram().u8(packet_disconnected));
            step();
        } else {
            run(31.0);
        }
        EXPECT_FALSE(net_connected());
        EXPECT_EQ(g_results.written, w.ends);
        g_race.on_server = false;
    }
}

TEST_F(Client, RedirectsAreBoundedAndGetNoPassword) {
    net_set_password("secret");
    step();
    auto hello = of_type(server.take(), packet_hello);
    ASSERT_EQ(hello.size(), 1u);
    // Offset 1 of the hello is 1 when a password is set and 0 otherwise.
    EXPECT_EQ(field32(hello[0], 1), 1u) << "a password is set";
    // A redirect with the wrong nonce is ignored.
    server.send(datagram().u8(packet_redirect).u32(g_net.nonce + 1).text("127.0.0.1:1"));
    step();
    EXPECT_TRUE(net_connected());

    udp_peer other;
    ASSERT_TRUE(other.open());
    // Odd hops redirect from server to other, even hops from other back to server. After three
    // hops the client talks to other.
    for (int hop = 1; hop <= 3; hop++) {
        udp_peer& from = hop % 2 ? server : other;
        udp_peer& to = hop % 2 ? other : server;
        server.take();
        other.take();
        from.send(datagram().u8(packet_redirect).u32(g_net.nonce).text(to.address().c_str()));
        step();
        // The first step handles the redirect. The second sends the hello to the new address.
        step();  // connects to the new address
        ASSERT_TRUE(net_connected()) << hop;
        auto h = of_type(to.take(), packet_hello);
        ASSERT_EQ(h.size(), 1u) << hop;
        EXPECT_EQ(field32(h[0], 1), 0u) << "no password to a host the player did not name";
        to.send(welcome(2, 77));
        step();
        auto info = of_type(to.take(), packet_client_info);
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(field32(info[0], 9), 0u) << "no password proof either";
        // Back to contacting for the next hop.
        g_net.state = net_contacting;
    }
    // The third hop went to `other`; a fourth redirect from there.
    other.send(datagram().u8(packet_redirect).u32(g_net.nonce).text(server.address().c_str()));
    step();
    step();
    EXPECT_FALSE(net_connected()) << "a fourth redirect is refused";
    EXPECT_TRUE(said("Too many redirects"));
}

TEST_F(Client, ThePasswordProofGoesToTheNamedServer) {
    net_set_password("secret");
    step();
    // Only the password and the server's id differ from the other tests. The fixed value pins the
    // proof the client sends at offset 9 for this pair.
    server.send(welcome(2, 0x12345678));
    step();
    auto info = of_type(server.take(), packet_client_info);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(field32(info[0], 9), 0x8b4bfe71u);
}

TEST_F(Client, LapTimesAreBoundedAndNeverTakeARiderBack) {
    add(3, "3", control_replayed);
    add(2, "2", control_local);
    // Two laps give passage indices 0 to F + N - 1. So F + N is the first index outside the
    // course.
    race_set_length(0, 2);  // two laps: sequence indices 0 .. F + N - 1
    join();
    // Packs each word as four bytes, low byte first, the order the reliable payload is read in.
    auto lap_times = [](std::vector<uint32_t> words) {
        std::string p;
        for (uint32_t v : words)
            for (int k = 0; k < 4; k++) p.push_back((char)(v >> (8 * k)));
        return p;
    };
    // Four entries claimed, three follow.
    server.send(reliable(0, reliable_lap,
                         lap_times({9, 4,
                                    3, 3, 700,      // rider 3 passed index 3 at 700
                                    3, 1, 500,      // an earlier index: stored, progress kept
                                    2, 5, 800})));  // the local rider's own: never from the server
    step();
    // Passing index 3 puts the progress at 4. The later entry for index 1 is stored as a passage
    // but does not lower it.
    EXPECT_EQ(progress(3), 4);
    EXPECT_EQ(passage(3, 3), 700);
    EXPECT_EQ(passage(3, 1), 500);
    // Slot 2 is the local rider. Its passages come only from the local race, so the server's entry
    // for it is dropped.
    EXPECT_EQ(progress(2), 0);

    server.send(reliable(1, reliable_lap,
                         lap_times({9, 3,
                                    3, F + N, 900,         // beyond the race's course
                                    200, 5, 900,           // no such slot
                                    3, 0x80000000u, 9})));  // an index no race has
    // All three entries of sequence 1 are refused. Sequence 2 is for race 8, not race 9, and is
    // ignored, so progress stays at 4.
    server.send(reliable(2, reliable_lap, lap_times({8, 1, 3, 5, 950})));  // another race's
    step();
    EXPECT_EQ(progress(3), 4);
    EXPECT_EQ(passage(3, F + N), -1);
}

TEST_F(Client, CommandsFromTheServer) {
    // Arcade is selected in setup and the local bike has arcade physics on. no_arcade must take
    // the flag off the bike as well as forbid it.
    g_setup.arcade.index = 1;
    bike_state* b = add(2, "2", control_local);
    b->arcade = bike_arcade_physics;
    join();
    server.send(reliable(0, reliable_command, "no_arcade"));
    server.send(reliable(1, reliable_command, "off_course_bias 4.5"));
    server.send(reliable(2, reliable_command, "off_course_scale nan"));
    // Knockout words map by rider in order: 10 stays, -5 becomes 0, 999999999 is capped at
    // rider_knockout_max and 7 stays. Rider 4 has no word.
    server.send(reliable(3, reliable_command, "knockout 10 -5 999999999 7"));
    step();
    EXPECT_TRUE(g_net.arcade_off);
    EXPECT_TRUE(g_arcade_forbidden);
    EXPECT_EQ(b->arcade & bike_arcade_physics, 0);
    EXPECT_TRUE(said("Arcade physics disabled"));
    // The off_course_bias command sets ghost_delay and off_course_scale sets ghost_factor. "nan"
    // is refused, so the factor keeps its 1.5.
    EXPECT_DOUBLE_EQ(g_server_race.ghost_delay, 4.5);
    EXPECT_DOUBLE_EQ(g_server_race.ghost_factor, 1.5) << "not a number: unchanged";
    EXPECT_EQ(rider_knockout(0), 10);
    EXPECT_EQ(rider_knockout(1), 0);
    EXPECT_EQ(rider_knockout(2), (int)rider_knockout_max);
    EXPECT_EQ(rider_knockout(3), 7);
    EXPECT_EQ(rider_knockout(4), 0) << "missing words are 0";
    // Leaving the server lifts it all.
    server.send(datagram().u8(packet_disconnected));
    step();
    EXPECT_FALSE(g_arcade_forbidden);
    EXPECT_EQ(rider_knockout(0), 0);
    // On disconnect the server's settings are undone: arcade allowed, knockouts 0 and ghost_delay
    // back to 10.
    EXPECT_DOUBLE_EQ(g_server_race.ghost_delay, 10);
}

TEST_F(Client, DescriptionsFromTheWireAreCleaned) {
    net_rider_description d;
    std::string long_name(200, 'n');
    // Bars separate the bike and four graphic fields, and newlines separate the number and the
    // name. "../x" and the \x01 byte must not get through, and the 200 extra 'n' characters test
    // the name's length cap.
    net_description_parse(("yz250(2012)|@rider_body.png|../x|@wheels.png|\x01@a\n1234\nA|b\tc" + long_name).c_str(), &d);
    EXPECT_STREQ(d.bike, "yz250(2012)");
    EXPECT_STREQ(d.bike_graphics, "") << "not a plain data name";
    // "1234" is cut to its first three characters.
    EXPECT_STREQ(d.number, "123");
    EXPECT_EQ(strlen(d.name), (size_t)net_text_field_max);
    // The bar and tab in "A|b\tc" are removed and the name is cut to net_text_field_max
    // characters.
    EXPECT_EQ(strncmp(d.name, "Abc", 3), 0) << "no bar, no control characters";
    net_description_parse("not a bike\n5\nX", &d);
    EXPECT_STREQ(d.bike, "") << "a bike the catalogue does not know";

    // The local description, whole or short.
    net_rider_description local = {};
    strcpy(local.bike, "kx250f(2017)");
    strcpy(local.gear, "@g.png");
    strcpy(local.number, "7");
    strcpy(local.name, "Me");
    char text[64];
    // The full form is bike, four bar-separated graphic fields, then the number and the name.
    net_description_format(&local, text, sizeof text);
    EXPECT_STREQ(text, "kx250f(2017)|@g.png|||\n7\nMe");
    // The full form needs 27 characters plus a terminator, more than 24 bytes. So the short form,
    // 17 characters without graphics fields, is written instead.
    net_description_format(&local, text, 24);
    EXPECT_STREQ(text, "kx250f(2017)\n7\nMe");
}

TEST_F(Client, ServerTextsGoToTheMessagesAndIntoTheDemo) {
    // The demo header is written to g_recording. The text frame is checked after the writer is
    // closed at the current tick.
    static demo_header h;
    demo_header_from_riders(&h, "testtrack", 0, 1, 0, nullptr, 0);
    std::string path = home + "texts.dwdemo";
    ASSERT_TRUE(demo_writer_open(&g_recording, path.c_str(), &h, nullptr, 0));
    join();
    g_sim.tick = 300;
    // The newline and the escape byte are control characters. The message keeps the rest as "Race
    // starts|soon".
    server.send(reliable(0, reliable_text, "Race starts\n|soon\x1b"));
    step();
    ASSERT_TRUE(demo_writer_close(&g_recording, g_sim.tick));
    EXPECT_TRUE(said("Race starts|soon")) << "control characters left out";
    demo_file d;
    char error[200];
    ASSERT_TRUE(demo_open(&d, path.c_str(), error, sizeof error)) << error;
    std::string text;
    for (int i = 0; i < d.frame_count; i++) {
        if (d.frames[(size_t)i].type != demo_frame_text) continue;
        char payload[200];
        int n = demo_read_payload(&d, i, (uint8_t*)payload, sizeof payload);
        ASSERT_GE(n, 0);
        text.assign(payload, (size_t)n);
        // The text frame is stamped with the tick at which the server's text was handled, 300.
        EXPECT_EQ(d.frames[(size_t)i].tick, g_sim.tick);
    }
    demo_close(&d);
    EXPECT_EQ(text.substr(0, 16), "Race starts|soon");
}

TEST_F(Client, TheRaceFormatIsRoundedOnce) {
    // Each case starts a race and sends the first clock, which makes the client show the format.
    // The time limit is in ticks at 128 a second: 89 * 128 is 1.48 minutes and shows 1, while 90 *
    // 128 is 1.5 and rounds up to 2.
    struct {
        uint32_t time_limit, laps;
        const char* text;
    } cases[] = {
        {0, 3, "3 laps"},
        {(uint32_t)(89.0 * 128), 0, "1 minutes"},     // 1.48 minutes
        {(uint32_t)(90.0 * 128), 2, "2 minutes + 2 laps"},  // 1.5 rounds up
    };
    for (const auto& c : cases) {
        SetUp();
        step();
        server.send(welcome(2, 77));
        step();
        server.send(race(9, "rabbithill", c.time_limit, c.laps));
        step();
        server.send(datagram().u8(packet_start).u32(9).u32(2).text(""));
        step();
        server.send(clock(9, 100, 0));
        step();
        EXPECT_TRUE(said(c.text)) << c.text;
        TearDown();
    }
}

// A chat line typed in the console goes to the server as a reliable text,
// as typed and cut to what a message carries, without a terminator.
TEST_F(Client, ChatLinesGoToTheServer) {
    chat_reset();
    step();
    server.take();
    std::string long_line(600, 'x');
    ASSERT_TRUE(chat_send("hello all"));
    // Three seconds of clock pass between the two lines, so the second line is not held back as
    // spam.
    step(3);  // past the spam rule
    ASSERT_TRUE(chat_send(long_line.c_str()));
    std::vector<std::string> sent;
    // Up to four steps of 0.6 s, stopping once two lines are seen. A resent copy equals the last
    // line, so it is not counted twice. Each one is acknowledged, so the next can go.
    for (int k = 0; k < 4 && sent.size() < 2; k++) {
        step(0.6);
        for (const auto& d : of_type(server.take(), packet_reliable)) {
            // In an outgoing reliable, byte 13 is the kind and offset 9 is the sequence. The text
            // begins at packet_reliable_head.
            if (d[13] != reliable_text) continue;
            std::string line(d.begin() + packet_reliable_head, d.end());
            if (sent.empty() || sent.back() != line) sent.push_back(line);
            server.send(datagram().u8(packet_ack).u32(field32(d, 9)));
        }
    }
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "hello all");
    // The 600-character line arrives cut to chat_payload_most characters.
    EXPECT_EQ(sent[1], std::string(chat_payload_most, 'x'));
    EXPECT_FALSE(said("Not connected to server"));
    chat_reset();
}

namespace {

// A file of the home folder's "outgoing" folder with `size` bytes that
// tell their own position.
std::string outgoing_file(const std::string& home, const char* name, size_t size) {
    data_make_folders((home + "outgoing/").c_str());
    std::string bytes;
    // k * 7 + k / 256 gives each byte a value tied to its position. Parts sent in the wrong order
    // or cut wrongly would then not rebuild the bytes.
    for (size_t k = 0; k < size; k++) bytes.push_back((char)(k * 7 + k / 256));
    FILE* f = fopen((home + "outgoing/" + name).c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // The bytes are returned even when the file could not be created.
    return bytes;
}

struct heard_command {
    // The game clock when the server heard the command. It is used to check the quarter-second
    // gaps between parts.
    double at;  // game clock
    std::string text;
};

}  // namespace

// The file goes once the server allows it: 256, 256 and 88 bytes a quarter
// second apart, then its name, each after the last was acknowledged.
TEST_F(Client, AnOfferedFileGoesInPartsThenItsName) {
    chat_reset();
    std::string bytes = outgoing_file(home, "lap.bin", 600);
    step();
    server.take();
    file_send_command("sendfile lap.bin");
    EXPECT_TRUE(said("Sending file"));
    std::vector<heard_command> heard;
    uint32_t last_sequence = 0xffffffffu;
    // Each tick the lambda records every new reliable command, skipping copies with the sequence
    // it just saw. It acknowledges them only when asked, and checks that at most one outgoing
    // message waits.
    auto listen = [&](double seconds, bool acknowledge) {
        for (int t = 0; t < (int)std::lround(seconds * 128); t++) {
            step();
            for (const auto& d : of_type(server.take(), packet_reliable)) {
                uint32_t sequence = field32(d, 9);
                if (d[13] == reliable_command && sequence != last_sequence)
                    heard.push_back({g_sim.game_clock, std::string(d.begin() + packet_reliable_head, d.end())});
                last_sequence = sequence;
                if (acknowledge) server.send(datagram().u8(packet_ack).u32(sequence));
            }
            EXPECT_LE(g_net.out.count, 1) << "never more than one part waiting";
        }
    };
    listen(1.0, true);
    // For the first second only the "sendfile" offer is heard, although it is acknowledged.
    ASSERT_EQ(heard.size(), 1u) << "nothing but the offer before the server answers";
    EXPECT_EQ(heard[0].text, "sendfile");

    server.send(reliable(0, reliable_command, "sendready"));
    // After "sendready" the first part goes within 0.1 s. It is left unacknowledged.
    listen(0.1, false);
    ASSERT_EQ(heard.size(), 2u);
    // Not acknowledged: the next part waits, however long.
    listen(1.5, false);
    EXPECT_EQ(heard.size(), 2u);
    // Acknowledging the first part lets the two remaining parts and the name follow within 2 s.
    server.send(datagram().u8(packet_ack).u32(last_sequence));
    listen(2.0, true);
    ASSERT_EQ(heard.size(), 5u);
    std::string got;
    size_t sizes[] = {256, 256, 88};
    for (int k = 0; k < 3; k++) {
        const std::string& part = heard[1 + k].text;
        // A part is "sendpart -" (10 characters) followed by the raw bytes. 600 bytes split into
        // 256, 256 and 88.
        ASSERT_EQ(part.compare(0, 10, "sendpart -"), 0) << k;
        EXPECT_EQ(part.size() - 10, sizes[k]) << k;
        got += part.substr(10);
    }
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(heard[4].text, "namefile lap.bin") << "the name last, without a terminator";
    // The small epsilon allows for rounding in the summed floating game clock.
    EXPECT_GE(heard[3].at - heard[2].at, 0.25 - 1e-9);
    EXPECT_GE(heard[4].at - heard[3].at, 0.25 - 1e-9);
    EXPECT_FALSE(file_send_open());
}

// Only regular files of the home folder's "outgoing" folder, under plain
// names short enough for the naming command, are offered.
TEST_F(Client, OnlyPlainNamesOfRegularOutgoingFilesAreOffered) {
    chat_reset();
    outgoing_file(home, "ok.txt", 10);
    // A name exactly file_name_most characters long is the longest accepted. One character more is
    // refused as too long.
    outgoing_file(home, std::string(file_name_most, 'b').c_str(), 10);
    data_make_folders((home + "outgoing/folder/").c_str());
    // shipped.txt exists only in the install folder, and packed.txt only as packed.txt.gz. Neither
    // is to be offered under its plain name.
    data_make_folders((install + "outgoing/").c_str());
    { FILE* f = fopen((install + "outgoing/shipped.txt").c_str(), "wb"); if (f) fclose(f); }
    { FILE* f = fopen((home + "outgoing/packed.txt.gz").c_str(), "wb"); if (f) fclose(f); }
    // A FIFO is not a regular file, so "pipe" must be refused like "folder".
    ASSERT_EQ(mkfifo((home + "outgoing/pipe").c_str(), 0600), 0);
    step();
    struct {
        std::string name;
        const char* answer;
    } cases[] = {
        {"", "Usage: sendfile <file>"},
        {"..", "Filename may not begin with '.' or contain '..'"},
        {"../config", "Filename may only contain"},
        {"a/b", "Filename may only contain"},
        {"con", "Filename may not be a device name"},
        {"NUL.txt", "Filename may not be a device name"},
        {"lpt1", "Filename may not be a device name"},
        {std::string(file_name_most + 1, 'b'), "Filename too long"},
        {"folder", "Can't open file"},
        {"pipe", "Can't open file"},
        {"shipped.txt", "Can't open file"},
        {"packed.txt", "Can't open file"},
        {std::string(file_name_most, 'b'), "Sending file"},
        {"ok.txt", "Sending file"},
    };
    for (const auto& c : cases) {
        message_clear();
        file_send_command(("sendfile " + c.name).c_str());
        EXPECT_TRUE(said(c.answer)) << "'" << c.name << "'";
        // A transfer is open exactly when the answer was "Sending file".
        EXPECT_EQ(file_send_open(), strcmp(c.answer, "Sending file") == 0) << c.name;
    }
    // The longest name's command still fits one message.
    EXPECT_LE(9 + (int)file_name_most, (int)net_reliable_payload_max);
    chat_reset();
}

// A denial, a read error or the end of the connection ends the transfer
// without naming the file.
TEST_F(Client, ATransferEndsWithADenialAReadErrorOrTheConnection) {
    chat_reset();
    struct {
        const char* what;
        datagram end;  // what the server sends after its "sendready" and one part
    } cases[] = {
        {"denied", reliable(1, reliable_command, "  senddenied too big")},
        {"disconnected", datagram().u8(packet_disconnected)},
    };
    for (const auto& c : cases) {
        SetUp();
        outgoing_file(home, "lap.bin", 600);
        step();
        file_send_command("sendfile lap.bin");
        server.send(reliable(0, reliable_command, "sendready"));
        run(0.1);
        ASSERT_TRUE(file_send_open()) << c.what;
        server.send(c.end);
        auto heard = run(2.0);
        EXPECT_FALSE(file_send_open()) << c.what;
        // rfind with position 0 checks for the prefix. No reliable may start with "namefile" after
        // the transfer ended.
        for (const auto& d : of_type(heard, packet_reliable))
            EXPECT_NE(std::string(d.begin() + packet_reliable_head, d.end()).rfind("namefile", 0), 0u) << c.what;
        TearDown();
    }

    // The file cannot be read (the kernel's memory file reads as an error):
    // no name follows.
    SetUp();
    data_make_folders((home + "outgoing/").c_str());
    ASSERT_EQ(symlink("/proc/self/mem", (home + "outgoing/unreadable").c_str()), 0);
    step();
    file_send_command("sendfile unreadable");
    ASSERT_TRUE(file_send_open());
    // The offer is acknowledged first, so the reliable channel is free when "sendready" asks for
    // the first part.
    for (const auto& d : of_type(run(0.1), packet_reliable)) server.send(datagram().u8(packet_ack).u32(field32(d, 9)));
    server.send(reliable(0, reliable_command, "sendready"));
    auto heard = run(1.0);
    EXPECT_TRUE(said("Can't read file"));
    EXPECT_FALSE(file_send_open());
    for (const auto& d : of_type(heard, packet_reliable)) {
        std::string text(d.begin() + packet_reliable_head, d.end());
        EXPECT_NE(text.rfind("namefile", 0), 0u);
        // Reading fails on the first part, so neither a part nor the name is sent.
        EXPECT_NE(text.rfind("sendpart", 0), 0u);
    }
    chat_reset();
}
