// Another of our programs run beside a test (the race server, dwtool): its
// standard output and error go to a file; it is waited for with a deadline
// and killed when the test ends early.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

struct child_program {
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
        if (r != 0) pid = -1;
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
    // Asks it to stop (SIGTERM), then waits as finish() does.
    int stop(std::chrono::steady_clock::time_point deadline) {
        if (pid > 0) kill(pid, SIGTERM);
        return finish(deadline);
    }
    ~child_program() {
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
    // The port a race server says it listens on ("listening on port N"),
    // waited for until the deadline; 0 when it never said so.
    int server_port(std::chrono::steady_clock::time_point deadline) const {
        while (std::chrono::steady_clock::now() < deadline) {
            std::string t = text();
            size_t at = t.find("listening on port ");
            if (at != std::string::npos) return atoi(t.c_str() + at + 18);
            if (t.find("dwserver:") != std::string::npos) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
};
