// Runs a command's entry point (a dwtool command, the game's start-up, the
// command-line parser) with a list of words as its argv, as a shell would
// hand them over: one writable string per word, then a null pointer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The command's return code.
template <typename Command>
int run_command(Command command, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return command((int)args.size(), argv.data());
}

// The return code with what the command printed to stdout and stderr.
struct command_result {
    int code;
    std::string out, err;
};
template <typename Command>
command_result run_command_captured(Command command, std::vector<std::string> args) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int code = run_command(command, std::move(args));
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {code, out, err};
}
