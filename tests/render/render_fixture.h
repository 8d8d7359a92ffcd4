// Shared by the texture and model tests: temporary data folders, a texture
// backend that records what would be uploaded, the messages shown since a
// point, a private log file, and picture files made in memory.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "files/config.h"
#include "files/data_fixture.h"
#include "files/image.h"
#include "frame/frame.h"
#include "render/model.h"
#include "render/settings.h"
#include "render/texture.h"
#include "render/texture_file.h"

// What the recording backend was asked to do with one texture.
struct recorded_texture {
    uint32_t handle;
    int width, height, channels, flags;
    std::vector<uint8_t> chain;  // as uploaded, or as last replaced
    bool alive;
    int replaced;
};

inline std::vector<recorded_texture>& recorded() {
    static std::vector<recorded_texture> list;
    return list;
}

inline recorded_texture* recorded_find(uint32_t handle) {
    for (recorded_texture& r : recorded())
        if (r.handle == handle) return &r;
    return nullptr;
}

inline std::vector<uint8_t> chain_of(const texture_upload* job) {
    int64_t bytes = (job->flags & texture_single_level) ? (int64_t)job->width * job->height * job->channels
                                                        : mip_chain_bytes(job->width, job->height, job->channels);
    return std::vector<uint8_t>(job->pixels, job->pixels + bytes);
}

inline uint32_t record_create(const texture_upload* job, int64_t* bytes) {
    std::vector<uint8_t> chain = chain_of(job);
    *bytes = (int64_t)chain.size();
    uint32_t handle = (uint32_t)recorded().size() + 1;
    recorded().push_back({handle, job->width, job->height, job->channels, job->flags, chain, true, 0});
    return handle;
}

inline void record_replace(uint32_t handle, const texture_upload* job) {
    if (recorded_texture* r = recorded_find(handle)) {
        r->chain = chain_of(job);
        r->replaced++;
    }
}

inline void record_destroy(uint32_t handle) {
    if (recorded_texture* r = recorded_find(handle)) r->alive = false;
}

inline const texture_backend& recording_backend() {
    static const texture_backend b = {"recording", record_create, record_replace, record_destroy};
    return b;
}

// The messages shown since a mark (g_messages.next at the time).
inline std::vector<std::string> messages_since(int mark) {
    std::vector<std::string> out;
    for (int k = mark; k != g_messages.next; k = (k + 1) % message_ring_lines) out.push_back(g_messages.lines[k]);
    return out;
}

inline bool shown(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Data folders, a private log, a clean texture and model cache and the
// recording backend.
struct RenderFiles : DataFolders {
    std::string log_path;
    int mark = 0;
    void SetUp() override {
        DataFolders::SetUp();
        log_path = root + "/log.txt";
        setenv("KWIL_LOGFILE", log_path.c_str(), 1);
        log_reset_for_tests();
        texture_reset_for_tests();
        model_reset_for_tests();
        recorded().clear();
        g_render_settings.texture_detail = 0;
        g_debug_level = 0;
        g_config.texture_compress.index = 1;
        texture_start(&recording_backend());
        mark = g_messages.next;
    }
    void TearDown() override {
        model_reset_for_tests();
        texture_reset_for_tests();
        log_reset_for_tests();
        unsetenv("KWIL_LOGFILE");
        DataFolders::TearDown();
    }
    std::vector<std::string> messages() const { return messages_since(mark); }
    std::string log() const { return read(log_path); }
    // A file of the installation folder, by data name without the "@".
    void put(const std::string& name, const std::string& bytes) { write(install + name, bytes); }
};

// ---------------------------------------------------------------------------
// Pictures

// A picture whose pixel (x, y) channel c is f(x, y, c).
template <class F>
image make_picture(int width, int height, int channels, F f) {
    image img = {};
    EXPECT_TRUE(image_alloc(&img, width, height, channels, 1));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < channels; c++) img.pixels[((size_t)y * width + x) * channels + c] = (uint8_t)f(x, y, c);
    return img;
}

// Noise that no reduction can predict.
inline image noise_picture(int width, int height, int channels, unsigned seed = 7) {
    unsigned state = seed;
    return make_picture(width, height, channels, [&](int, int, int) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 255;
    });
}

// The bytes a writer makes of a picture, through a file of the folder.
template <class Writer>
std::string encode(const std::string& folder, const image& img, Writer writer) {
    std::string path = folder + "encode.tmp";
    data_make_folders(path.c_str());
    data_stream* s = data_open(path.c_str(), "wb");
    EXPECT_NE(s, nullptr);
    EXPECT_TRUE(writer(s, &img));
    data_close(s);
    return DataFolders::read(path);
}

inline std::string png_bytes(const std::string& folder, const image& img) {
    return encode(folder, img, [](data_stream* s, const image* i) { return image_write_png(s, i, false); });
}

inline std::string j_bytes(const std::string& folder, const image& img, int channels) {
    return encode(folder, img, [channels](data_stream* s, const image* i) { return image_write_j(s, i, channels); });
}

// A PNG chunk with its length and CRC.
inline std::string png_chunk(const char* type, const std::string& data) {
    std::string out;
    uint32_t n = (uint32_t)data.size();
    out.push_back((char)(n >> 24));
    out.push_back((char)(n >> 16));
    out.push_back((char)(n >> 8));
    out.push_back((char)n);
    std::string body = std::string(type, 4) + data;
    out += body;
    uint32_t crc = (uint32_t)crc32(0, (const Bytef*)body.data(), (uInt)body.size());
    out.push_back((char)(crc >> 24));
    out.push_back((char)(crc >> 16));
    out.push_back((char)(crc >> 8));
    out.push_back((char)crc);
    return out;
}

// A PNG with chunks inserted after the header and before the end.
inline std::string png_with_chunks(const std::string& png, const std::string& before, const std::string& after) {
    const size_t header_end = 8 + 25;  // signature and IHDR
    return png.substr(0, header_end) + before + png.substr(header_end, png.size() - 12 - header_end) + after +
           png.substr(png.size() - 12);
}

// ---------------------------------------------------------------------------
// Models

// A unit square in the z = 0 plane facing +z, two triangles, texture
// coordinates across it (v as in the file: up).
inline std::string square_mesh(const char* header = "32 1 1 1 1") {
    return std::string(header) +
           " 4 2\n"
           "-1 -1 0  0 0 1  0 0\n"
           " 1 -1 0  0 0 1  1 0\n"
           " 1  1 0  0 0 1  1 1\n"
           "-1  1 0  0 0 1  0 1\n"
           "0 1 2  0 2 3\n";
}
