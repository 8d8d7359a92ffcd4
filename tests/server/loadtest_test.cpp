// dwtool loadtest against dwserver on loopback, briefly: every client joins
// and races, every rider reaches every client within a second, and no
// datagram is longer than the protocol allows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/child_program.h"
#include "support/generated_data.h"

TEST(Loadtest, EveryClientRacesAndHearsEveryRider) {
    std::string home;
    ASSERT_TRUE(use_generated_data("dwload", &home));
    setenv("KWIL_LOGFILE", "/dev/null", 1);
    std::string bin = DW_DATA_DIR;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    child_program server, load;
    ASSERT_TRUE(server.start({bin + "/dwserver", "--port", "0", "--track", "testflat", "--max-riders", "24",
                              "--gather", "1"},
                             home + "/server.txt"));
    int port = server.server_port(deadline);
    ASSERT_GT(port, 0) << server.text();
    ASSERT_TRUE(load.start({bin + "/dwtool", "loadtest", "127.0.0.1:" + std::to_string(port), "--clients", "24",
                            "--seconds", "2"},
                           home + "/load.txt"));
    EXPECT_EQ(load.finish(deadline), 0) << load.text();
    std::string out = load.text();
    EXPECT_NE(out.find("clients: 24 of 24 raced"), std::string::npos) << out;
    EXPECT_NE(out.find("riders refreshed within 1 s: 100.0 %"), std::string::npos) << out;
    EXPECT_EQ(out.find("(too large)"), std::string::npos) << out;
    EXPECT_EQ(server.stop(deadline), 0) << server.text();
    unsetenv("KWIL_LOGFILE");
    release_generated_data();
}
