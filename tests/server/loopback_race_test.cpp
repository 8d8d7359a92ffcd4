// The whole protocol, program to program: dwserver on a free loopback port
// and two headless clients (dwtool join --autopilot) race a lap of
// rabbithill with a robot to the flag, and all three show the same results.
// Race time runs eight times as fast as life so that the lap takes seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_program.h"
#include "support/generated_data.h"

namespace {

// The lines that follow `prefix` in a text, in order.
std::vector<std::string> lines_after(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(prefix);
        if (at != std::string::npos) out.push_back(line.substr(at + prefix.size()));
    }
    return out;
}

}  // namespace

TEST(LoopbackRace, TwoClientsAndTheServerAgreeOnTheResults) {
    std::string home;
    ASSERT_TRUE(use_generated_data("dwloopback", &home));
    setenv("KWIL_LOGFILE", "/dev/null", 1);
    std::string bin = DW_DATA_DIR;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);

    child_program server, a, b;
    ASSERT_TRUE(server.start({bin + "/dwserver", "--port", "0", "--track", "rabbithill", "--laps", "1", "--robots",
                              "1", "--races", "1", "--gate-drop", "5", "--gather", "1", "--pause", "3",
                              "--time-scale", "8"},
                             home + "/server.txt"));
    int port = server.server_port(deadline);  // the one the system gave it
    ASSERT_GT(port, 0) << server.text();
    std::string address = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(a.start({bin + "/dwtool", "join", address, "--autopilot", "--name", "Ann", "--number", "11",
                         "--time-scale", "8"},
                        home + "/a.txt"));
    ASSERT_TRUE(b.start({bin + "/dwtool", "join", address, "--autopilot", "--name", "Bob", "--number", "22",
                         "--time-scale", "8"},
                        home + "/b.txt"));

    EXPECT_EQ(server.finish(deadline), 0) << server.text();
    EXPECT_EQ(a.finish(deadline), 0) << a.text();
    EXPECT_EQ(b.finish(deadline), 0) << b.text();

    // The server's results lines follow its "results" line; the clients
    // print theirs as "result ...".
    std::vector<std::string> told;
    bool after = false;
    for (const std::string& line : lines_after(server.text(), " ")) {
        if (after && line.size() > 3 && isdigit((unsigned char)line[0])) told.push_back(line);
        if (line.find(": results") != std::string::npos) after = true;
    }
    ASSERT_EQ(told.size(), 3u) << server.text();
    for (const std::string& line : told) EXPECT_EQ(line.find("not finished"), std::string::npos) << line;
    EXPECT_EQ(lines_after(a.text(), "result "), told) << a.text();
    EXPECT_EQ(lines_after(b.text(), "result "), told) << b.text();
    // Both players raced, and the robot was relayed to them.
    for (const char* who : {"Ann", "Bob", "Roborider"}) {
        bool found = false;
        for (const std::string& line : told) found = found || line.find(who) != std::string::npos;
        EXPECT_TRUE(found) << who;
    }
    unsetenv("KWIL_LOGFILE");
    release_generated_data();
}
