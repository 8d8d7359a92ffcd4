// The whole protocol, program to program: dwserver on a free loopback port
// and two headless clients (dwtool join --autopilot) race a lap of
// rabbithill with a robot to the flag, and all three show the same results.
// Race time runs eight times as fast as life so that the lap takes seconds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/generated_data.h"

extern char** environ;

namespace {

struct program {
    pid_t pid = -1;
    std::string output;

    bool start(const std::vector<std::string>& args, const std::string& out) {
        output = out;
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int r = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        return r == 0;
    }
    // Waits until it ends by itself (its exit code), or kills it after the
    // deadline (-1).
    int finish(std::chrono::steady_clock::time_point deadline) {
        if (pid < 0) return -1;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string text() const {
        std::ifstream in(output);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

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

    program server, a, b;
    ASSERT_TRUE(server.start({bin + "/dwserver", "--port", "0", "--track", "rabbithill", "--laps", "1", "--robots",
                              "1", "--races", "1", "--gate-drop", "5", "--gather", "1", "--pause", "3",
                              "--time-scale", "8"},
                             home + "/server.txt"));
    // The port the system gave it.
    int port = 0;
    while (port == 0 && std::chrono::steady_clock::now() < deadline) {
        std::string t = server.text();
        size_t at = t.find("listening on port ");
        if (at != std::string::npos) port = atoi(t.c_str() + at + 18);
        if (t.find("dwserver:") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
