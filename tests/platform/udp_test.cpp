// UDP over IPv4: address texts, host-name lookup that never holds up the
// caller, datagrams longer than the reader's buffer, and the system's error
// names.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/udp.h"

// A text without a port gets the default port passed in, 19800. A port must lie between 1 and
// 65535. An empty host, an empty port, a port with non-digits, a space or a semicolon each make
// the split fail.
TEST(Udp, AddressTexts) {
    struct {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"example.org", true, "example.org", 19800},
        {"10.0.0.7:2000", true, "10.0.0.7", 2000},
        {"host:65535", true, "host", 65535},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:", false, "", 0},
        {"host:12a", false, "", 0},
        {":80", false, "", 0},
        {"", false, "", 0},
        {"bad host", false, "", 0},
        {"semi;colon", false, "", 0},
    };
    for (const auto& c : cases) {
        // One more byte than udp_host_text_max, for the terminator.
        char host[udp_host_text_max + 1] = "";
        int port = 0;
        EXPECT_EQ(udp_split_address(c.text, 19800, host, &port), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    // A host one character longer than udp_host_text_max is refused.
    std::string long_host(udp_host_text_max + 1, 'a');
    char host[udp_host_text_max + 1];
    int port;
    EXPECT_FALSE(udp_split_address(long_host.c_str(), 1, host, &port));
}

TEST(Udp, LookupsAnswerWithoutWaiting) {
    // A numeric address is known at once.
    udp_lookup* l = udp_lookup_start("127.0.0.1");
    // A poll returns 1 when the address is known and 0 while the lookup is still running.
    uint32_t ip = 0;
    ASSERT_EQ(udp_lookup_poll(l, &ip), 1);
    EXPECT_EQ(ip, 0x7f000001u);
    // A name is looked up on a thread: the start returns at once, the poll
    // says when it is done.
    auto begun = std::chrono::steady_clock::now();
    l = udp_lookup_start("localhost");
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(200));
    int found = 0;
    // Polls every 10 ms for up to about five seconds. If the lookup has not finished, it is
    // cancelled before the assertion can end the test.
    for (int n = 0; n < 500 && found == 0; n++) {
        found = udp_lookup_poll(l, &ip);
        if (found == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (found == 0) udp_lookup_cancel(l);
    ASSERT_EQ(found, 1);
    // The address is compared in host order, so its top byte is the first number of the dotted
    // text, as with 0x7f000001 for 127.0.0.1.
    EXPECT_EQ(ip >> 24, 127u);
    // Given up while running: it finishes and frees itself.
    udp_lookup_cancel(udp_lookup_start("localhost"));
}

TEST(Udp, ALongDatagramIsSeenToBeLong) {
    int a = udp_open(), b = udp_open();
    ASSERT_GE(a, 0);
    ASSERT_TRUE(udp_bind(a, 0));
    ASSERT_TRUE(udp_connect(b, udp_address{0x7f000001, (uint16_t)udp_local_port(a)}));
    char big[3000];
    memset(big, 'x', sizeof big);
    ASSERT_TRUE(udp_send(b, nullptr, big, sizeof big));
    ASSERT_TRUE(udp_send(b, nullptr, "", 0));
    char buffer[100];
    udp_address from;
    // The return value is the datagram's full length even though only 100 bytes fit in the buffer.
    EXPECT_EQ(udp_receive(a, buffer, sizeof buffer, &from), 3000) << "its whole length, cut to the buffer";
    EXPECT_EQ(from.host, 0x7f000001u);
    EXPECT_EQ(from.port, udp_local_port(b));
    EXPECT_EQ(udp_receive(a, buffer, sizeof buffer, nullptr), 0) << "an empty datagram is not nothing";
    // Once both datagrams have been read, the return value is udp_none, which is distinct from the
    // 0 returned for an empty datagram.
    EXPECT_EQ(udp_receive(a, buffer, sizeof buffer, nullptr), udp_none);
    udp_close(a);
    udp_close(b);
}

// Known error codes are named by their constant, EAGAIN and EINTR give an empty text, and an
// unknown number comes back as its decimal digits.
TEST(Udp, ErrorNames) {
    EXPECT_STREQ(udp_error_text(ECONNREFUSED), "ECONNREFUSED");
    EXPECT_STREQ(udp_error_text(EHOSTUNREACH), "EHOSTUNREACH");
    EXPECT_STREQ(udp_error_text(EAGAIN), "");
    EXPECT_STREQ(udp_error_text(EINTR), "");
    EXPECT_STREQ(udp_error_text(123456), "123456");
}
