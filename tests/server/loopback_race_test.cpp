// The whole protocol, program to program: dwserver on a free loopback port
// and two headless clients (dwtool join; Bob's hears the server 200 ms late
// and misses one datagram in ten) race a lap of rabbithill with a robot, and
// all three show the same results, whether every rider took the
// flag or the server ended the race with riders still out. Race time runs
// eight times as fast as life so that the lap takes seconds.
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

// One race of a lap: the server with a robot and its extra options, Ann on
// the autopilot and Bob on it too or waiting at the gate; each program's
// exit code and output.
struct loopback_race {
    int server_code = -1, ann_code = -1, bob_code = -1;
    std::string server, ann, bob;
};

void run_race(const std::string& home, const std::vector<std::string>& extra, bool bob_rides, loopback_race* out) {
    std::string bin = DW_DATA_DIR;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    child_program server, a, b;
    std::vector<std::string> args = {bin + "/dwserver", "--port", "0", "--track", "rabbithill", "--laps", "1",
                                     "--robots", "1", "--races", "1", "--gate-drop", "5", "--gather", "1",
                                     "--pause", "3", "--time-scale", "8"};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_TRUE(server.start(args, home + "/server.txt"));
    int port = server.server_port(deadline);  // the one the system gave it
    ASSERT_GT(port, 0) << server.text();
    std::string address = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(a.start({bin + "/dwtool", "join", address, "--autopilot", "--name", "Ann", "--number", "11",
                         "--time-scale", "8"},
                        home + "/a.txt"));
    std::vector<std::string> bob = {bin + "/dwtool", "join", address, "--name", "Bob", "--number", "22",
                                    "--time-scale", "8", "--fake-lag", "200", "--fake-loss", "10"};
    if (bob_rides) bob.push_back("--autopilot");
    ASSERT_TRUE(b.start(bob, home + "/b.txt"));
    out->server_code = server.finish(deadline);
    out->ann_code = a.finish(deadline);
    out->bob_code = b.finish(deadline);
    out->server = server.text();
    out->ann = a.text();
    out->bob = b.text();
}

// The server's results lines: those that follow its "results" line.
std::vector<std::string> server_results(const std::string& text) {
    std::vector<std::string> told;
    bool after = false;
    for (const std::string& line : lines_after(text, " ")) {
        if (after && line.size() > 3 && isdigit((unsigned char)line[0])) told.push_back(line);
        if (line.find(": results") != std::string::npos) after = true;
    }
    return told;
}

}  // namespace

TEST(LoopbackRace, TwoClientsAndTheServerAgreeOnTheResults) {
    std::string home;
    ASSERT_TRUE(use_generated_data("dwloopback", &home));
    setenv("KWIL_LOGFILE", "/dev/null", 1);
    loopback_race race;
    // The autopilot is faster than the robot by most of a minute, and one
    // fall or shove of the robot is another 10 to 20 s: the race waits long
    // enough for a robot that is slow, not stuck.
    run_race(home, {"--finish-wait", "600"}, true, &race);

    EXPECT_EQ(race.server_code, 0) << race.server;
    EXPECT_EQ(race.ann_code, 0) << race.ann;
    EXPECT_EQ(race.bob_code, 0) << race.bob;
    // The clients print their results as "result ...".
    std::vector<std::string> told = server_results(race.server);
    ASSERT_EQ(told.size(), 3u) << race.server;
    for (const std::string& line : told) EXPECT_EQ(line.find("not finished"), std::string::npos) << line;
    EXPECT_EQ(lines_after(race.ann, "result "), told) << race.ann;
    EXPECT_EQ(lines_after(race.bob, "result "), told) << race.bob;
    // Both players raced, and the robot was relayed to them.
    for (const char* who : {"Ann", "Bob", "Roborider"}) {
        bool found = false;
        for (const std::string& line : told) found = found || line.find(who) != std::string::npos;
        EXPECT_TRUE(found) << who;
    }
    unsetenv("KWIL_LOGFILE");
    release_generated_data();
}

// Bob never leaves the gate, and the server ends the race two seconds after
// the first rider home: both clients still come to the server's results,
// Bob among them not finished, and neither reports a failure.
TEST(LoopbackRace, ARaceTheServerEndsWithRidersOutEndsForTheClientsToo) {
    std::string home;
    ASSERT_TRUE(use_generated_data("dwloopback", &home));
    setenv("KWIL_LOGFILE", "/dev/null", 1);
    loopback_race race;
    run_race(home, {"--finish-wait", "2"}, false, &race);

    EXPECT_EQ(race.server_code, 0) << race.server;
    EXPECT_EQ(race.ann_code, 0) << race.ann;
    EXPECT_EQ(race.bob_code, 0) << race.bob;
    std::vector<std::string> told = server_results(race.server);
    ASSERT_EQ(told.size(), 3u) << race.server;
    bool bob_out = false;
    for (const std::string& line : told)
        bob_out = bob_out || (line.find("Bob") != std::string::npos && line.find("not finished") != std::string::npos);
    EXPECT_TRUE(bob_out) << race.server;
    EXPECT_EQ(lines_after(race.ann, "result "), told) << race.ann;
    EXPECT_EQ(lines_after(race.bob, "result "), told) << race.bob;
    unsetenv("KWIL_LOGFILE");
    release_generated_data();
}
