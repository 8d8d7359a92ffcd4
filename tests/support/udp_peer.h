// A scripted peer for protocol tests: a UDP socket on loopback that the
// test drives by hand, sending datagrams built with the packet writer and
// reading what the other side sent. Reads never wait: the code under test
// runs on the test's own thread, so the test steps it and then looks.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/packet.h"
#include "platform/udp.h"

struct udp_peer {
    int socket = -1;
    int port = 0;
    udp_address other = {0x7f000001, 0};  // where send() goes; set from the first datagram heard

    // Binds to a free loopback port (port 0: the system's choice).
    bool open(int wanted = 0) {
        socket = udp_open();
        if (socket < 0 || !udp_bind(socket, wanted)) return false;
        port = udp_local_port(socket);
        return port > 0;
    }
    void close() {
        udp_close(socket);
        socket = -1;
    }
    ~udp_peer() { close(); }

    std::string address() const { return "127.0.0.1:" + std::to_string(port); }

    bool send(const std::vector<uint8_t>& d) { return udp_send(socket, &other, d.data(), (int)d.size()); }

    // Every datagram waiting now, oldest first; the sender of the last one
    // becomes the one send() answers.
    std::vector<std::vector<uint8_t>> take() {
        std::vector<std::vector<uint8_t>> got;
        uint8_t buffer[net_receive_buffer];
        udp_address from;
        for (int n = 0; n < 4096; n++) {
            int size = udp_receive(socket, buffer, sizeof buffer, &from);
            if (size < 0) break;
            other = from;
            got.emplace_back(buffer, buffer + (size < (int)sizeof buffer ? size : (int)sizeof buffer));
        }
        return got;
    }
};

// A datagram built field by field: u8, u16, u32 and texts, little-endian.
struct datagram {
    std::vector<uint8_t> bytes;
    datagram& u8(uint32_t v) {
        bytes.push_back((uint8_t)v);
        return *this;
    }
    datagram& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    datagram& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    datagram& raw(const void* p, size_t n) {
        bytes.insert(bytes.end(), (const uint8_t*)p, (const uint8_t*)p + n);
        return *this;
    }
    datagram& text(const char* t) { return raw(t, strlen(t) + 1); }
    datagram& zeros(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    operator const std::vector<uint8_t>&() const { return bytes; }
};

// The 32-bit little-endian field at an offset of a datagram (0 beyond it).
inline uint32_t field32(const std::vector<uint8_t>& d, size_t at) {
    if (at + 4 > d.size()) return 0;
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
}

// The datagrams of one packet type.
inline std::vector<std::vector<uint8_t>> of_type(const std::vector<std::vector<uint8_t>>& all, int type) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& d : all)
        if (!d.empty() && d[0] == type) out.push_back(d);
    return out;
}
