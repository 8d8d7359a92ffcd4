// The game joins a race server from its command line: `dirtwake --connect`
// through the game's own start-up, main loop and shut-down (the scripted
// window on the real clock), against dwserver with a robot on a loopback
// port. The player sees the server's race built, the robot relayed to him
// (placed from the states the server sends, moving once the gate drops,
// with an engine sound), his ping measured and the robot's checkpoint
// passages told by the server; closing the game tells the server he left.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "frame/net_frame.h"
#include "game/game.h"
#include "net/client.h"
#include "platform/window.h"
#include "race/rules.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "sound/output.h"
#include "sound/riders.h"
#include "support/child_program.h"
#include "support/generated_data.h"

namespace {

struct seen_in_game {
    std::chrono::steady_clock::time_point deadline;
    bool racing = false;        // the connection reached the racing state
    bool player_rides = false;  // the player's own rider is in the server's race
    int remote = -1;            // the relayed rider's slot
    double first[3] = {};       // where he was first placed
    double moved = 0;           // how far he has come from there, feet
    bool heard = false;         // his engine has a sound
    int ping = 0;               // the player's ping in ticks, once measured
    int remote_progress = 0;    // his checkpoint passages as the server told them
    int frames = 0;
};
seen_in_game s_seen;

// Once a frame, before it is shown: what the player would see, and the
// close request once everything has been seen (or time is up).
void look_at_the_game() {
    seen_in_game& s = s_seen;
    s.frames++;
    if (g_net.state == net_racing) s.racing = true;
    if (g_race.on_server) {
        int local = g_net.local_slot;
        if (local >= 0 && local < max_riders && g_sim.bikes[local] && g_sim.control_kind[local] == control_local)
            s.player_rides = true;
        for (int i = 0; i < max_riders && s.remote < 0; i++)
            if (g_sim.bikes[i] && g_sim.control_kind[i] == control_replayed && g_net.newest_server_tick > 0) {
                s.remote = i;
                const double* p = dBodyGetPosition(g_sim.bikes[i]->bodies[bike_body_frame]);
                for (int k = 0; k < 3; k++) s.first[k] = p[k];
            }
        if (s.remote >= 0 && g_sim.bikes[s.remote]) {
            const double* p = dBodyGetPosition(g_sim.bikes[s.remote]->bodies[bike_body_frame]);
            s.moved = std::max(s.moved, std::hypot(p[0] - s.first[0], p[2] - s.first[2]));
            s.remote_progress = std::max(s.remote_progress, g_sim.bikes[s.remote]->race.progress);
            if (sound_rider(s.remote)) s.heard = true;
        }
        if (net_frame_ping_ticks() > 0) s.ping = net_frame_ping_ticks();
    }
    bool sound_seen = s.heard || audio_kind() == audio_none;
    if ((s.remote_progress >= 2 && s.ping > 0 && sound_seen) || std::chrono::steady_clock::now() > s.deadline)
        g_game.quit = true;
    // The scripted window never waits for the display: give the other
    // programs on the machine their turn.
    timespec nap = {0, 1000000};
    nanosleep(&nap, nullptr);
}

}  // namespace

TEST(ConnectFromTheGame, TheOtherRiderIsRelayedSeenAndHeardAndLeavingIsTold) {
    std::string home;
    ASSERT_TRUE(use_generated_data("dwconnect", &home));
    std::string bin = DW_DATA_DIR;
    auto start = std::chrono::steady_clock::now();
    child_program server;
    ASSERT_TRUE(server.start({bin + "/dwserver", "--port", "0", "--track", "rabbithill", "--laps", "1", "--robots",
                              "1", "--gate-drop", "2", "--gather", "0.2", "--skill", "expert"},
                             home + "/server.txt"));
    int port = server.server_port(start + std::chrono::seconds(30));
    ASSERT_GT(port, 0) << server.text();

    // The game as a player starts it, on the scripted window (no drawing) but
    // the real clock, so that it keeps pace with the server.
    const platform_backend* before = platform_current();
    game_reset_for_tests();
    platform_use(&platform_scripted);
    clock_install(nullptr);
    s_seen = seen_in_game{};
    s_seen.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    g_frame_hooks.before_present = look_at_the_game;
    std::string address = "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> args = {"dirtwake", "--connect", address, "--draw-ping", "1", "--width", "320",
                                     "--height", "240"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int code = game_main((int)args.size(), argv.data());
    seen_in_game seen = s_seen;
    game_reset_for_tests();
    platform_use(before);

    // The server heard the player leave as the game closed.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.text().find("leave: slot") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(server.pid, SIGINT);
    EXPECT_EQ(server.finish(deadline), 0);
    std::string told = server.text();
    release_generated_data();

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(seen.racing);
    EXPECT_TRUE(seen.player_rides) << "the player rides his own slot in the server's race";
    ASSERT_GE(seen.remote, 0) << "the server's robot is relayed to the game\n" << told;
    EXPECT_GT(seen.moved, 30) << "placed from the relayed states, he rides away from the gate";
    EXPECT_TRUE(seen.heard) << "his engine is heard";
    EXPECT_GT(seen.ping, 0) << "the ping readout has a value";
    EXPECT_GE(seen.remote_progress, 2) << "his checkpoint passages came from the server";
    EXPECT_NE(told.find("join: slot 0"), std::string::npos) << told;
    EXPECT_NE(told.find("ready: slot 0"), std::string::npos) << told;
    EXPECT_NE(told.find("leave: slot 0"), std::string::npos) << told;
}
