// Chat between two clients through dwserver, program to program: the game
// itself (on the scripted platform, its console typed into) and a headless
// client (dwtool join --say) each see the other's line under its name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "base/log.h"
#include "files/config.h"
#include "net/client.h"
#include "support/child_program.h"
#include "support/game_harness.h"
#include "ui/console.h"

namespace {

bool shown(const char* text) {
    for (const auto& line : g_messages.lines)
        if (strstr(line, text)) return true;
    return false;
}

}  // namespace

TEST(LoopbackChat, TheGameAndAHeadlessClientChat) {
    setenv("KWIL_LOGFILE", "/dev/null", 1);
    std::string home;
    ASSERT_TRUE(use_generated_data("dwchat", &home));
    game_harness game;
    std::string bin = DW_DATA_DIR;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto before_deadline = [&] { return std::chrono::steady_clock::now() < deadline; };

    child_program server, bob;
    ASSERT_TRUE(server.start({bin + "/dwserver", "--port", "0", "--track", "testflat", "--gather", "3600"},
                             home + "/server.txt"));
    int port = server.server_port(deadline);
    ASSERT_GT(port, 0) << server.text();
    std::string address = "127.0.0.1:" + std::to_string(port);

    ASSERT_TRUE(game.start({"--connect", address.c_str()}));
    text_set(&g_setup.name, "Ann");
    // The game joins (no race on this server: it stays introduced).
    while (before_deadline() && server.text().find("join: slot") == std::string::npos) {
        game.frame();
        usleep(2000);
    }
    ASSERT_NE(server.text().find("join: slot"), std::string::npos) << server.text();

    ASSERT_TRUE(bob.start({bin + "/dwtool", "join", address, "--name", "Bob", "--say", "hi from Bob", "--seconds", "8",
                           "--time-scale", "2"},
                          home + "/bob.txt"));
    while (before_deadline() && !shown("Bob: hi from Bob")) {
        game.frame();
        usleep(2000);
    }
    EXPECT_TRUE(shown("Bob: hi from Bob")) << server.text();

    // The console: its key, the line typed, enter.
    game.press("t");
    game.type("hello from the game");
    game.press("enter");
    EXPECT_STREQ(g_console.input, "") << "the line was taken";
    EXPECT_FALSE(shown("No one likes a spammer"));
    while (before_deadline() && bob.text().find(": hello from the game") == std::string::npos) {
        game.frame();
        usleep(2000);
    }
    EXPECT_NE(bob.text().find("message: Ann: hello from the game"), std::string::npos) << bob.text();
    EXPECT_NE(server.text().find("chat: Ann: hello from the game"), std::string::npos) << server.text();

    bob.finish(deadline);
    game.finish();
    EXPECT_EQ(server.stop(deadline), 0) << server.text();
    unsetenv("KWIL_LOGFILE");
    release_generated_data();
}
