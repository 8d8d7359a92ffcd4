// Standard output into a file while alive: what the game prints (camera
// lines, --record-video frames) read back by the test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

struct captured_stdout {
    std::string path;
    int saved;
    explicit captured_stdout(const std::string& p) : path(p) {
        fflush(stdout);
        saved = dup(1);
        FILE* f = fopen(path.c_str(), "wb");
        dup2(fileno(f), 1);
        fclose(f);
    }
    // Gives standard output back and returns what was printed.
    std::string finish() {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        FILE* f = fopen(path.c_str(), "rb");
        std::string out;
        char block[65536];
        size_t n;
        while (f && (n = fread(block, 1, sizeof block, f)) > 0) out.append(block, n);
        if (f) fclose(f);
        return out;
    }
};
