// The configuration file: values, clamps, bindings, round trip and a file
// that cannot be trusted.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "files/config.h"
#include "files/data.h"

namespace {

// Each test gets its own data folder under the gtest temp folder, named by process id and test
// name, so a config file written by one test is never seen by another.
struct ConfigTest : ::testing::Test {
    std::string home;
    void SetUp() override {
        home = std::string(testing::TempDir()) + "dwconfig_" + std::to_string(getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        // config_read finds the file that write_config puts at home/Dirtwake/config, so the data
        // folders follow this variable.
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        // The reset comes after setenv, so the data module starts again under the new folder.
        // config_defaults then puts g_config back to defaults before each test.
        data_reset_for_tests();
        config_defaults();
    }
    void TearDown() override {
        // The variable is removed and the data module is reset again, so the next test does not
        // inherit this folder.
        unsetenv("XDG_DATA_HOME");
        data_reset_for_tests();
    }
    std::string config_path() { return home + "/Dirtwake/config"; }
    void write_config(const std::string& text) {
        // Given the file path, this makes the folders above it, up to home/Dirtwake, in the same
        // way image_test passes dir + "x".
        data_make_folders(config_path().c_str());
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before config_read or read_config opens the file.
        std::ofstream(config_path(), std::ios::binary) << text;
    }
    std::string read_config() {
        std::ifstream in(config_path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(ConfigTest, ValuesClampAndBadValuesLeaveDefaults) {
    // Each key gets one bad or out-of-range value. Numbers past a limit clamp to it: laps 80 gives
    // 50, fov 1e9 gives 170 and message_lines 5000 gives 1000. Text that is not a number or a
    // known choice leaves the key at its default. Lines without '=', and lines with unknown keys,
    // are passed over.
    config_read_text("laps=80\nminutes=abc\nrecord=yes\nskill=Expert\nxres=1024\nyres=wide\n"
                     "fov=1e9\nmap_scale=0.01\nmessage_lines=5000\nno_equals_sign\nunknown_key=3\n"
                     "ghost_fade_distance=nan\nstability=-4\n");
    EXPECT_EQ(g_config.laps.value, 50);
    EXPECT_EQ(g_config.minutes.value, 0);
    EXPECT_EQ(g_config.record.index, 0);  // only the exact text "Yes"
    EXPECT_STREQ(choice_text(&g_config.skill), "Expert");
    EXPECT_EQ(g_config.xres, 1024);
    EXPECT_EQ(g_config.yres, 480);
    EXPECT_EQ(g_config.fov.value, 170);
    // 0.01 is raised to the lower limit 0.125 rather than refused.
    EXPECT_EQ(g_config.map_scale, 0.125);
    EXPECT_EQ(g_config.message_lines, 1000);
    EXPECT_EQ(g_config.ghost_fade_distance.value, 10);
    // stability belongs to g_setup, not g_config, yet it is read from the same text.
    EXPECT_EQ(g_setup.stability.value, 0);
    // This second read goes on top of the first with no config_defaults in between. laps=x keeps
    // the 50 left by the earlier clamp, so a bad value leaves whatever the key held, not a fresh
    // default.
    config_read_text("record=Yes\nlaps=x\n");
    EXPECT_EQ(g_config.record.index, 1);
    EXPECT_EQ(g_config.laps.value, 50);
}

TEST_F(ConfigTest, BindingForms) {
    // Three forms are used. (low,high) before an axis name gives an axis with that range. (k)
    // before a name gives a key. A bare name after spaces is a key with the spaces dropped.
    config_read_text("throttle_key=(-0.5,0.75)Joystick1.axis[2]\nfront_brake_key=(k)space\nrear_brake_key=  q\n"
                     "clutch_key=(0.5,0.5)Joystick1.axis[1]\n");
    const control_binding& t = g_config.bindings[bind_throttle];
    ASSERT_NE(t.axis_name, nullptr);
    EXPECT_STREQ(t.axis_name, "Joystick1.axis[2]");
    EXPECT_DOUBLE_EQ(t.low, -0.5);
    EXPECT_DOUBLE_EQ(t.high, 0.75);
    EXPECT_STREQ(g_config.bindings[bind_front_brake].key_name, "space");
    EXPECT_EQ(g_config.bindings[bind_front_brake].axis_name, nullptr);
    EXPECT_STREQ(g_config.bindings[bind_rear_brake].key_name, "q");
    // Equal ends would divide by zero: the axis keeps 0..1.
    EXPECT_EQ(g_config.bindings[bind_clutch].low, 0);
    EXPECT_EQ(g_config.bindings[bind_clutch].high, 1);
}

TEST_F(ConfigTest, DefaultsOfTheLineup) {
    // Only slots 0 and 5 are given, so the others keep their defaults: 19 is Human and its
    // neighbours are Robot. slot05 carries an unknown choice text and ends up Empty.
    config_read_text("slot00=Robot\nslot05=Nonsense\n");
    EXPECT_STREQ(choice_text(&g_config.slots[19]), "Human");
    for (int n : {17, 18, 20, 21, 22}) EXPECT_STREQ(choice_text(&g_config.slots[n]), "Robot") << n;
    EXPECT_STREQ(choice_text(&g_config.slots[0]), "Robot");
    EXPECT_STREQ(choice_text(&g_config.slots[5]), "Empty");
}

TEST_F(ConfigTest, RoundTripKeepsEveryValue) {
    config_read_text("laps=7\nskill=Amateur\ntrack=testflat\nslot03=Robot (4 stroke)\nserver_name_hist02=x.org\n"
                     "fork_preload_adjustment=12\narcade=No\nbike=cr125(2017)\nuse_fbo=No\nmap_scale=2.5\n"
                     "lean_forward_key=(0.25,1)cursor.axis[0]\nname=Ann\n");
    // written keeps the first output so that the second write can be compared with it byte for
    // byte.
    ASSERT_TRUE(config_write());
    std::string written = read_config();
    // Defaults are restored first and then config_read loads from disk, so every value checked
    // below must have come through the file.
    config_defaults();
    config_read();
    EXPECT_EQ(g_config.laps.value, 7);
    EXPECT_STREQ(choice_text(&g_config.skill), "Amateur");
    EXPECT_STREQ(g_config.track, "testflat");
    EXPECT_STREQ(choice_text(&g_config.slots[3]), "Robot (4 stroke)");
    EXPECT_STREQ(g_config.server_name_hist[2].text, "x.org");
    EXPECT_EQ(g_setup.fork_preload_adjustment.value, 12);
    EXPECT_STREQ(choice_text(&g_setup.arcade), "No");
    EXPECT_STREQ(g_setup.bike.text, "cr125(2017)");
    EXPECT_STREQ(g_setup.name.text, "Ann");
    EXPECT_STREQ(choice_text(&g_config.use_fbo), "No");
    EXPECT_EQ(g_config.map_scale, 2.5);
    EXPECT_STREQ(g_config.bindings[bind_lean_forward].axis_name, "cursor.axis[0]");
    EXPECT_EQ(g_config.bindings[bind_lean_forward].low, 0.25);
    // Written again, the file is the same byte for byte.
    ASSERT_TRUE(config_write());
    EXPECT_EQ(read_config(), written);
    // Order: the setup keys sit between time_trial_abort and video_mode.
    EXPECT_LT(written.find("time_trial_abort="), written.find("bike="));
    EXPECT_LT(written.find("rider_mass_distribution="), written.find("video_mode="));
    // Keys never set in the text are still written with their defaults. Axis ends are written with
    // six decimals, so 0.25 becomes 0.250000.
    EXPECT_NE(written.find("throttle_key=(k)up\n"), std::string::npos);
    EXPECT_NE(written.find("lean_forward_key=(0.250000,1.000000)cursor.axis[0]\n"), std::string::npos);
}

TEST_F(ConfigTest, CarriageReturnsReadLikeLineFeeds) {
    write_config("laps=9\r\nskill=Expert\r\n");
    config_read();
    EXPECT_EQ(g_config.laps.value, 9);
    EXPECT_STREQ(choice_text(&g_config.skill), "Expert");
}

TEST_F(ConfigTest, UnreadableFileIsKeptNotOverwritten) {
    // The explicit length keeps the embedded NUL bytes, which a plain C string would stop at. The
    // literal is split so that the b of binary is not taken into the \x01 escape.
    std::string garbage("laps=9\n\0\0\x01" "binary", 17);
    write_config(garbage);
    config_read();
    // A file that cannot be read as text blocks writing. config_write then fails and leaves the
    // file's bytes as they were.
    EXPECT_TRUE(config_write_blocked());
    EXPECT_FALSE(config_write());
    EXPECT_EQ(read_config(), garbage);
    // A numbered copy is kept beside it.
    std::ifstream backup(config_path() + ".~1~", std::ios::binary);
    std::stringstream copy;
    copy << backup.rdbuf();
    EXPECT_EQ(copy.str(), garbage);
}

TEST_F(ConfigTest, SetupFileRoundTrip) {
    std::string path = home + "/setups/mine.txt";
    g_setup.brake_torque.value = 320;
    choice_set(&g_setup.stop_wheelies, "Front Only");
    // The test never makes the setups folder, so the write has to succeed with that folder absent
    // beforehand.
    ASSERT_TRUE(setup_write_file(path.c_str()));
    // Resetting to g_setup_defaults means the read below is the only way the two changed values
    // can come back.
    g_setup = g_setup_defaults;
    ASSERT_TRUE(setup_read_file(path.c_str()));
    EXPECT_EQ(g_setup.brake_torque.value, 320);
    EXPECT_STREQ(choice_text(&g_setup.stop_wheelies), "Front Only");
    EXPECT_FALSE(setup_read_file((home + "/missing").c_str()));
}

}  // namespace
