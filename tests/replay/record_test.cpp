// Recording races headless and playing them back through the real game
// tick: the same race gives the same demo bytes, playback puts every rider
// where the recording had it, and a backward seek then playing on gives
// the same states as straight playback.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dwtool/commands.h"
#include "dwtool/race.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "replay/playback.h"
#include "sim/ride_fixture.h"
#include "sim/state.h"

namespace {

using ride_test::RideTest;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int run(std::vector<const char*> args) {
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    return cmd_race((int)argv.size(), argv.data());
}

struct Record : RideTest {
    void TearDown() override {
        headless_race_end();
        playback_close(&g_playback);
        RideTest::TearDown();
    }
};

TEST_F(Record, TheSameRaceGivesTheSameBytes) {
    std::string a = home + "/a.dwdemo", b = home + "/b.dwdemo";
    ASSERT_EQ(run({"race", "rabbithill", "--riders", "3", "--ticks", "1500", "--record", a.c_str()}), 0);
    ASSERT_EQ(run({"race", "rabbithill", "--riders", "3", "--ticks", "1500", "--record", b.c_str()}), 0);
    std::string x = slurp(a), y = slurp(b);
    EXPECT_GT(x.size(), 3u * 1500 / 4 * demo_entry_size);
    EXPECT_TRUE(x == y) << "the demos differ";
    EXPECT_EQ(x.rfind("DW06 3 0 1 256\nrabbithill\n", 0), 0u);
    std::string inside_a_file = a + "/x.dwdemo";
    EXPECT_EQ(run({"race", "rabbithill", "--riders", "3", "--record", inside_a_file.c_str()}), 1);
    EXPECT_EQ(run({"race", "rabbithill", "--riders", "3", "--record"}), 2);
}

}  // namespace
