// The bounded packet reader and writer, and the password proof.
#include <gtest/gtest.h>

#include <cstring>

#include "net/packet.h"

TEST(Packet, ReadsLittleEndianAndStopsAtTheEnd) {
    const uint8_t d[] = {7, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 'h', 'i', 0, 'x'};
    packet_reader r = packet_read(d, sizeof d);
    EXPECT_EQ(packet_u8(&r), 7);
    EXPECT_EQ(packet_u16(&r), 0x1234);
    EXPECT_EQ(packet_u32(&r), 0x12345678u);
    char t[8];
    packet_text(&r, t, sizeof t);
    EXPECT_STREQ(t, "hi");
    EXPECT_FALSE(r.bad);
    EXPECT_EQ(packet_left(&r), 1);
    // One byte left: a 32-bit read fails whole and marks the reader.
    EXPECT_EQ(packet_u32(&r), 0u);
    EXPECT_TRUE(r.bad);
    EXPECT_EQ(packet_u8(&r), 0) << "nothing more after a bad read";
}

TEST(Packet, TextsEndAtTheDatagramAndAreCut) {
    struct {
        const char* bytes;
        int size, capacity;
        const char* text;
        int left;
    } cases[] = {
        {"abc", 3, 8, "abc", 0},       // no terminator: the datagram's end ends it
        {"abcdef\0z", 8, 4, "abc", 1},  // cut to the buffer, the rest of the text skipped
        {"", 0, 4, "", 0},
    };
    for (const auto& c : cases) {
        packet_reader r = packet_read(c.bytes, c.size);
        char out[16];
        memset(out, 'Q', sizeof out);
        packet_text(&r, out, c.capacity);
        EXPECT_STREQ(out, c.text) << c.bytes;
        EXPECT_EQ(packet_left(&r), c.left) << c.bytes;
        EXPECT_FALSE(r.bad);
    }
}

TEST(Packet, WriterNeverWritesPastItsBuffer) {
    uint8_t buffer[8] = {};
    uint8_t guard = 0xEE;
    packet_writer w = packet_write(buffer, 6);
    packet_put_u32(&w, 0xAABBCCDD);
    packet_put_u32(&w, 1);  // does not fit
    EXPECT_TRUE(w.overflow);
    EXPECT_EQ(w.size, 4);
    packet_put_u16(&w, 0x0102);  // fits exactly
    EXPECT_EQ(w.size, 6);
    EXPECT_EQ(buffer[0], 0xDD);
    EXPECT_EQ(buffer[4], 0x02);
    EXPECT_EQ(buffer[6], 0) << "nothing beyond the capacity";
    EXPECT_EQ(guard, 0xEE);
}

TEST(Packet, PasswordProofTakesTheDigestsFirstBytesBigEndian) {
    // SHA-1("secret" 78 56 34 12) = 8b4bfe71 fcea...: the packet carries 71 fe 4b 8b.
    uint32_t proof = net_password_proof("secret", 0x12345678);
    EXPECT_EQ(proof, 0x8b4bfe71u);
    uint8_t b[4];
    packet_set_u32(b, proof);
    EXPECT_EQ(b[0], 0x71);
    EXPECT_EQ(b[3], 0x8b);
    EXPECT_EQ(net_password_proof("", 5), 0u);
    EXPECT_EQ(net_password_proof(nullptr, 5), 0u);
}
