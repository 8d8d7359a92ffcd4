// The console without a screen: every command's reply and effect, how the
// command words match, the file names it refuses, chat and its spam rule,
// the history and the one-line editor, the keyframe and setup files, the
// track description file and the message view.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/units.h"
#include "files/config.h"
#include "files/data.h"
#include "frame/frame.h"
#include "game/game.h"
#include "net/chat.h"
#include "platform/input.h"
#include "race/gates.h"
#include "render/camera.h"
#include "render/scene.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "sound/engine.h"
#include "sound/riders.h"
#include "support/generated_data.h"
#include "track/track.h"
#include "ui/console.h"
#include "ui/hud.h"
#include "ui/text_edit.h"
#include "support/test_files.h"

namespace {

// A watched rider without bodies: enough for the commands that only ask
// whether there is one and what engine it has.
bike_state s_bike;
// Eight frame-time counts handed to the console through the frame_histogram hook. SetUp fills them
// with 1 to 8, and /fpshist prints them from the 128 bucket down ("128=1 ... 1=8") and then leaves
// every one at zero.
int s_histogram[8];
// Counts calls of the setup_changed hook. A good /readsetup raises it, and so does a read of a
// missing file (1 then 2 in SetupFilesGoBackAndForth).
int s_setup_changes;

// Drops every trailing '\n' and '\r', however many, so message lines compare with plain strings.
std::string strip(const char* line) {
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The message lines added since `mark` (a count of lines written).
struct message_mark {
    // The ring index where the next message line will be written.
    int next;
};
message_mark mark() { return {g_messages.next}; }
// Walks from the marked index to the current write index, wrapping at message_ring_lines. Callers
// keep the lines written between mark and since below a full ring, or the walk would see the two
// indexes as equal.
std::vector<std::string> since(message_mark m) {
    std::vector<std::string> out;
    for (int i = m.next; i != g_messages.next; i = (i + 1) % message_ring_lines) out.push_back(strip(g_messages.lines[i]));
    return out;
}
// The slot just before the write index; message_ring_lines is added before the modulo so a write
// index of 0 gives the ring's last slot, not a negative index.
std::string last_message() { return strip(g_messages.lines[(g_messages.next + message_ring_lines - 1) % message_ring_lines]); }

// code starts at -1, and that is what comes back unless key_code writes a code for the name.
int32_t key(const char* name) {
    int32_t code = -1;
    key_code(name, &code);
    return code;
}

// Each byte goes through unsigned char so bytes above 127 become key codes 128 to 255, not
// negative numbers.
void type(const char* text) {
    for (const char* p = text; *p; p++) console_key((unsigned char)*p);
}

// Every test starts from generated data in its own home folder and one watched, replayed rider
// with a 125 engine in slot 0.
struct Console : ::testing::Test {
    std::string home;
    // The resets run before the rider is installed, so game_reset_for_tests cannot clear the slot
    // the tests rely on.
    void SetUp() override {
        ASSERT_TRUE(use_generated_data("console", &home));
        home += "/Dirtwake/";
        game_reset_for_tests();
        config_defaults();
        g_setup = g_setup_defaults;
        message_clear();
        // A small view limit; only /messagelines and /listfiles raise it.
        g_messages.limit = 5;
        console_clear();
        chat_reset();
        camera_views_reset();
        g_hud_graph_on = false;
        s_bike = {};
        s_bike.spec.engine_class = "125";
        g_sim.bikes[0] = &s_bike;
        g_sim.control_kind[0] = control_replayed;
        g_game.watched_slot = 0;
        // Far past the game's first seconds, so only the chat test sets the clock that the spam
        // rule looks at.
        g_sim.game_clock = 100;
        for (int b = 0; b < 8; b++) s_histogram[b] = b + 1;
        s_setup_changes = 0;
        g_console_hooks.frame_histogram = [] { return s_histogram; };
        g_console_hooks.setup_changed = [] { s_setup_changes++; };
        // No track loaded, so /savetrackinfo first answers "No track loaded".
        g_track = {};
    }
    // The sound rider is destroyed first, while slot 0 still names the rider. The hooks are
    // emptied so later code does not reach this file's statics.
    void TearDown() override {
        sound_rider_destroy(0);
        g_console_hooks = {};
        chat_reset();
        camera_views_reset();
        g_track = {};
        gates_clear(&g_gates);
        game_reset_for_tests();
        release_generated_data();
    }
};

// The rows run in order against shared state, so each may rely on the one before. The second
// /togglespy finds spy on, /bbopt many finds the 0 left by -4, and /fov wide finds 75.5.
TEST_F(Console, EveryCommandAnswersAsItsTableSays) {
    struct row {
        const char* line;
        bool accepted;
        const char* reply;  // the last message line after it ("" none new)
        std::function<void()> check;
    };
    const row rows[] = {
        {"/renderstats", true, "", [] { EXPECT_EQ(g_settings.draw_render_stats, 1); }},
        {"/togglespy", true, "Spy mode ON", [] { EXPECT_EQ(g_config.spy, 1); }},
        {"/togglespy", true, "Spy mode OFF", [] { EXPECT_EQ(g_config.spy, 0); }},
        {"/togglegraph", true, "Suspension graph ON", [] { EXPECT_TRUE(g_hud_graph_on); }},
        {"/bbopt 12", true, "Billboard optimization window is now 12",
         [] { EXPECT_EQ(g_scene_flags.billboard_lookahead, 12); }},
        {"/bbopt 99999999999999", true, "Billboard optimization window is now 256",
         [] { EXPECT_EQ(g_config.billboard_optimize_lookahead, 256); }},
        {"/bbopt -4", true, "Billboard optimization window is now 0", nullptr},
        {"/bbopt many", true, "Usage: bbopt <window>", [] { EXPECT_EQ(g_config.billboard_optimize_lookahead, 0); }},
        {"/namedemo race1", true, "Not currently recording a demo", nullptr},
        {"/camangle 90 -30", true, "Camera aimed",
         [] {
             // 90 degrees of yaw becomes pi/2 and -30 degrees of pitch becomes -pi/6.
             EXPECT_NEAR(g_camera_views.free_camera.yaw, pi / 2, 1e-6);
             EXPECT_NEAR(g_camera_views.free_camera.pitch, -pi / 6, 1e-6);
         }},
        {"/camangle 270 120", true, "Camera aimed",
         [] {
             // A yaw of 270 comes out as -pi/2, and a pitch of 120 is held at straight up, pi/2.
             EXPECT_NEAR(g_camera_views.free_camera.yaw, -pi / 2, 1e-6);
             EXPECT_NEAR(g_camera_views.free_camera.pitch, pi / 2, 1e-6);
         }},
        {"/camangle 90", true, "Usage: camangle <yaw> <pitch>", nullptr},
        {"/camangle inf 0", true, "Usage: camangle <yaw> <pitch>", nullptr},
        {"/fov 200", true, "fov set", [] { EXPECT_EQ(g_config.fov.value, 170); }},
        {"/fov 5", true, "fov set", [] { EXPECT_EQ(g_config.fov.value, 10); }},
        {"/fov 75.5", true, "fov set", [] { EXPECT_EQ(g_config.fov.value, 75.5); }},
        {"/fov wide", true, "Usage: fov <degrees>", [] { EXPECT_EQ(g_config.fov.value, 75.5); }},
        {"/fov nan", true, "Usage: fov <degrees>", [] { EXPECT_EQ(g_config.fov.value, 75.5); }},
        {"/fpshist", true, "128=1 64=2 32=3 16=4 8=5 4=6 2=7 1=8 ",
         [] {
             // Printing the histogram also clears it.
             for (int c : s_histogram) EXPECT_EQ(c, 0);
         }},
        {"/forcereload", true, "Track will be reloaded on next restart", nullptr},
        {"/togglekeycam", true, "Keycam mode ON", [] { EXPECT_TRUE(g_camera_views.keyframe_mode); }},
        {"/togglefps", true, "FPS display ON", [] { EXPECT_EQ(g_config.draw_fps, 1); }},
        {"/togglefps", true, "FPS display OFF", [] { EXPECT_EQ(g_config.draw_fps, 0); }},
        {"/toggletime", true, "Time display ON", [] { EXPECT_EQ(g_config.draw_time, 1); }},
        {"/toggleping", true, "Ping display ON", [] { EXPECT_EQ(g_config.draw_ping, 1); }},
        {"/togglespeed", true, "Speed display ON", [] { EXPECT_EQ(g_config.draw_speed, 1); }},
        {"/sendfile notthere.txt", true, "Can't open file", nullptr},
        {"/messagelines 2000", true, "Maximum showing messages is now 1000",
         [] { EXPECT_EQ(g_messages.limit, 1000); }},
        {"/messagelines 3", true, "Maximum showing messages is now 3",
         [] {
             // Lowering the limit also cuts the lines now shown to the new limit.
             EXPECT_EQ(g_config.message_lines, 3);
             EXPECT_LE(g_messages.visible, 3);
         }},
        {"/demobackups 150", true, "Now keeping 99 demo backups", [] { EXPECT_EQ(g_config.demo_backups, 99); }},
        {"/demobackups -1", true, "Now keeping 0 demo backups", nullptr},
        {"/mapscale 0.01", true, "Map scale set to 0.125000", [] { EXPECT_EQ(g_config.map_scale, 0.125); }},
        {"/mapscale 100", true, "Map scale set to 8.000000", nullptr},
        {"/mapscale -inf", true, "Usage: mapscale <scale>", [] { EXPECT_EQ(g_config.map_scale, 8); }},
        {"/nosuchcommand", false, "", nullptr},
    };
    // All four readouts start off, so each first toggle answers ON whatever config_defaults chose.
    g_config.draw_fps = g_config.draw_time = g_config.draw_ping = g_config.draw_speed = 0;
    // The reply is checked against the last line said. An empty reply means the line added no
    // message at all.
    for (const row& r : rows) {
        message_mark m = mark();
        EXPECT_EQ(console_run(r.line), r.accepted) << r.line;
        std::vector<std::string> said = since(m);
        if (r.reply[0]) {
            ASSERT_FALSE(said.empty()) << r.line;
            EXPECT_EQ(said.back(), r.reply) << r.line;
        } else {
            // On failure this prints the unexpected line after the command.
            EXPECT_TRUE(said.empty()) << r.line << ": " << (said.empty() ? "" : said.back());
        }
        if (r.check) r.check();
    }
    // A readout level given on the command line (2) counts as on.
    g_config.draw_speed = 2;
    // Any nonzero level counts as on, so the toggle turns level 2 off and stores 0, not 1.
    console_run("/togglespeed");
    EXPECT_EQ(last_message(), "Speed display OFF");
    EXPECT_EQ(g_config.draw_speed, 0);
}

// Only the maxima are checked; every counter is preset to a different nonzero value so a missed
// one shows its index.
TEST_F(Console, RenderStatsClearTheirMaxima) {
    for (int c = 0; c < counter_count; c++) g_render_counters.max[c] = 1000 + c;
    EXPECT_TRUE(console_run("/renderstats"));
    for (int c = 0; c < counter_count; c++) EXPECT_EQ(g_render_counters.max[c], 0) << c;
}

// Whole words, prefix words and blank-separated words follow the rules in the row comments. An
// empty reply also stands for a refused line.
TEST_F(Console, CommandWordsMatchWholeAsPrefixOrAsAWord) {
    struct row {
        const char* line;
        bool accepted;
        const char* reply;
    } rows[] = {
        {"\\togglefps", true, "FPS display ON"},      // a backslash is a slash
        {"/togglefps now", false, ""},                // a whole word takes nothing after it
        {"/ togglefps", false, ""},
        {"/fov:90", true, "fov set"},                 // the separator is not looked at
        {"/fov", true, "Usage: fov <degrees>"},       // and may be missing
        {"/fovea", true, "Usage: fov <degrees>"},     // a prefix word matches the start of any text
        {"/fpshistogram", true, "128=1 64=2 32=3 16=4 8=5 4=6 2=7 1=8 "},
        {"/   mapscale   2", true, "Map scale set to 2.000000"},  // a word: blanks around it
        {"/mapscale2", false, ""},                    // a word ends at a blank
        {"/mapscale", true, "Usage: mapscale <scale>"},
        {"/TOGGLEFPS", false, ""},
        {"/", false, ""},
    };
    for (const row& r : rows) {
        message_mark m = mark();
        EXPECT_EQ(console_run(r.line), r.accepted) << r.line;
        std::vector<std::string> said = since(m);
        // A line that said nothing compares as "".
        EXPECT_EQ(said.empty() ? "" : said.back(), r.reply) << r.line;
    }
    // "/fov:90" set 90, and the later "/fov" and "/fovea" rows, both usage replies, left it alone.
    EXPECT_EQ(g_config.fov.value, 90);
}

// Each of the six file-taking commands must refuse each of the nine bad names with exactly one
// message: 54 runs in all.
TEST_F(Console, FileNamesStayInTheirFolders) {
    const char* commands[] = {"readsetup", "writesetup", "readkeys", "writekeys", "namedemo", "sendfile"};
    struct name_case {
        const char* name;
        const char* reply;
    } names[] = {
        {"..", "Filename may not begin with '.' or contain '..'"},
        {".hidden", "Filename may not begin with '.' or contain '..'"},
        {"a..b", "Filename may not begin with '.' or contain '..'"},
        {"sub/file", "Filename may only contain alphanumeric characters, '_', '-' or '.'"},
        {"back\\slash", "Filename may only contain alphanumeric characters, '_', '-' or '.'"},
        {"/etc/passwd", "Filename may only contain alphanumeric characters, '_', '-' or '.'"},
        {"two words", "Filename may only contain alphanumeric characters, '_', '-' or '.'"},
        {"~user", "Filename may only contain alphanumeric characters, '_', '-' or '.'"},
        {"aux.txt", "Filename may not be a device name"},
    };
    for (const char* c : commands)
        for (const name_case& n : names) {
            std::string line = std::string("/") + c + " " + n.name;
            message_mark m = mark();
            console_run(line.c_str());
            std::vector<std::string> said = since(m);
            // Exactly one line, so a refusal never goes on to a second reply such as "Not
            // connected to server".
            ASSERT_EQ(said.size(), 1u) << line;
            EXPECT_EQ(said[0], n.reply) << line;
        }
    // After all the refused /sendfile lines no outgoing file is open.
    EXPECT_FALSE(file_send_open());
    // Plain names pass, blanks around them dropped.
    EXPECT_TRUE(console_run("/writesetup   my-setup_2.txt  "));
    EXPECT_EQ(last_message(), "Setup written");
    EXPECT_FALSE(slurp(home + "setups/my-setup_2.txt").empty());
    // No name at all gives the usage line.
    console_run("/readsetup");
    EXPECT_EQ(last_message(), "Usage: readsetup <file>");
}

TEST_F(Console, SetupFilesGoBackAndForth) {
    // Both values differ from the defaults, so the read below can only match by restoring them.
    g_setup.leveling.value = 33;
    g_setup.auto_shift.index = 0;
    ASSERT_TRUE(console_run("/writesetup race"));
    EXPECT_EQ(last_message(), "Setup written");
    // The file holds name=value lines; at least the leveling one is present.
    std::string text = slurp(home + "setups/race");
    EXPECT_NE(text.find("leveling="), std::string::npos);
    g_setup = g_setup_defaults;
    ASSERT_TRUE(console_run("/readsetup race"));
    EXPECT_EQ(last_message(), "Setup updated");
    EXPECT_EQ(g_setup.leveling.value, 33);
    EXPECT_EQ(g_setup.auto_shift.index, 0);
    // A good read calls the setup_changed hook once.
    EXPECT_EQ(s_setup_changes, 1);

    // Lines without "=" are skipped, line ends are cut, a value that is no
    // number leaves the setting alone.
    {
        std::ofstream f(home + "setups/hand", std::ios::binary);
        // CRLF ends are cut before parsing, so "leveling=44\r" still reads as 44.
        f << "# a hand-made setup\r\nleveling=44\r\nno equals sign here\nroll_damping=nan\n";
    }
    double damping = g_setup.roll_damping.value;
    ASSERT_TRUE(console_run("/readsetup hand"));
    EXPECT_EQ(g_setup.leveling.value, 44);
    EXPECT_EQ(g_setup.roll_damping.value, damping);

    // A missing file changes nothing and says so.
    ASSERT_TRUE(console_run("/readsetup missing"));
    EXPECT_EQ(last_message(), "Error reading setup");
    EXPECT_EQ(s_setup_changes, 2);
    EXPECT_EQ(g_setup.leveling.value, 44);
}

// /addkey stores the free camera and the current fov at g_sim.tick. Keys added at ticks 300, 100
// and 200 are kept sorted by tick.
TEST_F(Console, KeyframesAddListDeleteAndGoThroughTheirFile) {
    track_camera& f = g_camera_views.free_camera;
    g_config.fov.value = 60;
    const int ticks[] = {300, 100, 200};
    for (int i = 0; i < 3; i++) {
        f.position[0] = (float)i;
        f.position[1] = 20;
        f.position[2] = -5;
        f.yaw = 0.5f * (float)i;
        f.pitch = -0.25f;
        g_sim.tick = ticks[i];
        ASSERT_TRUE(console_run("/addkey"));
        EXPECT_EQ(last_message(), "Keyframe added");
    }
    ASSERT_EQ(g_keyframes.count, 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(g_keyframes.keys[i].tick, 100 * (i + 1));

    message_mark m = mark();
    ASSERT_TRUE(console_run("/listkeys"));
    std::vector<std::string> lines = since(m);
    ASSERT_EQ(lines.size(), 3u);
    float q[4];
    keyframe_rotation(0.5f, -0.25f, q);
    char expected[160];
    snprintf(expected, sizeof expected,
             "pos = { 1.00, 20.00, -5.00 }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f", q[0], q[1], q[2], q[3],
             100 * tick_length);
    EXPECT_EQ(lines[0], expected);

    // Written and read back: the same keys (the file keeps four decimals).
    ASSERT_TRUE(console_run("/writekeys flyby"));
    EXPECT_EQ(last_message(), "Camera keys saved");
    // A copy taken before /clearkeys, to compare the read-back keys with.
    camera_keyframes before = {};
    for (int i = 0; i < g_keyframes.count; i++) ASSERT_TRUE(keyframe_add(&before, g_keyframes.keys[i]));
    ASSERT_TRUE(console_run("/clearkeys"));
    EXPECT_EQ(last_message(), "Keyframes cleared");
    EXPECT_EQ(g_keyframes.count, 0);
    ASSERT_TRUE(console_run("/readkeys flyby"));
    EXPECT_EQ(last_message(), "Camera keys updated");
    ASSERT_EQ(g_keyframes.count, before.count);
    for (int i = 0; i < before.count; i++) {
        const camera_keyframe &a = before.keys[i], &b = g_keyframes.keys[i];
        EXPECT_EQ(a.tick, b.tick);
        // The fov survives the file to within 0.005; positions and rotations to 1e-4.
        EXPECT_NEAR(a.fov, b.fov, 0.005);
        for (int c = 0; c < 3; c++) EXPECT_NEAR(a.position[c], b.position[c], 1e-4);
        for (int c = 0; c < 4; c++) EXPECT_NEAR(a.rotation[c], b.rotation[c], 1e-4);
    }
    keyframes_clear(&before);

    // Deleting: the first key later than now, else the last; one key left
    // goes too.
    g_sim.tick = 150;
    ASSERT_TRUE(console_run("/deletekey"));
    EXPECT_EQ(last_message(), "Keyframe deleted");
    ASSERT_EQ(g_keyframes.count, 2);
    EXPECT_EQ(g_keyframes.keys[1].tick, 300);
    ASSERT_TRUE(console_run("/rmkey"));
    ASSERT_EQ(g_keyframes.count, 1);
    EXPECT_EQ(g_keyframes.keys[0].tick, 100);
    ASSERT_TRUE(console_run("/deletekey"));
    EXPECT_EQ(g_keyframes.count, 0);
}

// Each line has nine numbers. By the checks below the first is position x and the last is the
// tick; the zero file's comment marks the line with no rotation.
TEST_F(Console, ReadKeysSortsByTickAndStopsAtABadLine) {
    data_make_folders((home + "keycam/").c_str());
    {
        std::ofstream f(home + "keycam/shuffled");
        f << "3 0 0 0 0 0 1 90 384\n"
             "1 0 0 0 0 0 1 90 128\n"
             "2 0 0 0 0 0 1 90 256\n";
    }
    {
        std::ofstream f(home + "keycam/zero");
        f << "7 0 0 0 0 0 1 90 50\n"
             "8 0 0 0 0 0 0 90 60\n"  // no rotation at all
             "9 0 0 0 0 0 1 90 70\n";
    }
    ASSERT_TRUE(console_run("/readkeys shuffled"));
    EXPECT_EQ(last_message(), "Camera keys updated");
    ASSERT_EQ(g_keyframes.count, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(g_keyframes.keys[i].tick, 128 * (i + 1));
        EXPECT_EQ(g_keyframes.keys[i].position[0], i + 1);
    }
    // Appended in order among the others; the zero rotation ends the file.
    ASSERT_TRUE(console_run("/readkeys zero"));
    EXPECT_EQ(last_message(), "Error reading camera keys");
    ASSERT_EQ(g_keyframes.count, 4);
    EXPECT_EQ(g_keyframes.keys[0].tick, 50);
    // A missing file reports the same error and keeps the keys.
    ASSERT_TRUE(console_run("/readkeys missing"));
    EXPECT_EQ(last_message(), "Error reading camera keys");
    EXPECT_EQ(g_keyframes.count, 4);
}

// Fields follow the usage line: length, limit, gain, first tap and last tap. Each missing one
// takes the default of the rider's engine class.
TEST_F(Console, PipeTakesTheEngineDefaultsForWhatIsNotGiven) {
    struct row {
        const char* engine;
        const char* line;
        engine_pipe expected;
    } rows[] = {
        {"125", "/pipe 2", {2, 0.3, -0.75, 0, 15}},
        {"250", "/pipe", {1.75, 0.3, -0.75, 0, 15}},
        {"250f", "/pipe 3 0.5", {3, 0.5, -0.85, 0, 15}},
        {"450f", "/pipe 4 0.5 -0.5 2 9", {4, 0.5, -0.5, 2, 9}},
        {"125", "/pipe 1000 -3 99 -4 44", {400, 0, 16, 0, 15}},  // kept within the echo's bounds
    };
    for (const row& r : rows) {
        s_bike.spec.engine_class = r.engine;
        // The rider is created after the engine class is set, so its profile's pipe starts from
        // that class's defaults.
        sound_rider_create(0);
        ASSERT_NE(sound_rider(0), nullptr);
        ASSERT_TRUE(console_run(r.line)) << r.line;
        EXPECT_EQ(last_message(), "Pipe updated") << r.line;
        const engine_pipe& p = sound_rider(0)->profile.pipe;
        EXPECT_DOUBLE_EQ(p.length, r.expected.length) << r.line;
        EXPECT_DOUBLE_EQ(p.limit, r.expected.limit) << r.line;
        EXPECT_DOUBLE_EQ(p.gain, r.expected.gain) << r.line;
        EXPECT_EQ(p.first, r.expected.first) << r.line;
        EXPECT_EQ(p.last, r.expected.last) << r.line;
    }
    // Something that is no number changes nothing.
    ASSERT_TRUE(console_run("/pipe 2 nan"));
    EXPECT_EQ(last_message(), "Usage: pipe <length> <limit> <gain> <first tap> <last tap>");
    EXPECT_DOUBLE_EQ(sound_rider(0)->profile.pipe.length, 400);

    // Without a watched rider the line is refused, as is camangle.
    g_sim.bikes[0] = nullptr;
    EXPECT_FALSE(console_run("/pipe 2"));
    EXPECT_FALSE(console_run("/camangle 1 2"));
}

TEST_F(Console, ListFilesFiltersWithoutRegardToCase) {
    data_make_folders((home + "Mixed/").c_str());
    { std::ofstream(home + "Mixed/Terrain.HF") << "x"; }
    { std::ofstream(home + "Mixed/other.txt") << "x"; }
    // The file list is freed so /listfiles rebuilds it and sees the new Mixed folder.
    file_list_free();
    message_mark m = mark();
    // The unfiltered listing below is expected to stop at this limit of 1000 lines.
    g_messages.limit = 1000;
    ASSERT_TRUE(console_run("/listfiles TERRAIN"));
    std::vector<std::string> lines = since(m);
    auto listed = [&](const std::string& name) {
        for (const std::string& l : lines)
            if (l.compare(0, name.size() + 4, name + " -> ") == 0) return true;
        return false;
    };
    // Each of the generated tracks holds a terrain.hf, found by the upper-case filter.
    for (const char* track : {"rabbithill", "testflat", "testramp"})
        EXPECT_TRUE(listed(std::string(track) + "/terrain.hf")) << track;
    EXPECT_TRUE(listed("Mixed/Terrain.HF"));
    EXPECT_FALSE(listed("Mixed/other.txt"));
    // No line escapes the filter: each holds "terrain" in some case.
    for (const std::string& l : lines) {
        std::string lower = l;
        for (char& c : lower) c = (char)tolower((unsigned char)c);
        EXPECT_NE(lower.find("terrain"), std::string::npos) << l;
    }
    // Without a filter every record is listed.
    m = mark();
    ASSERT_TRUE(console_run("/listfiles"));
    EXPECT_EQ((int)since(m).size(), file_list_count() < 1000 ? file_list_count() : 1000);
    file_list_free();
}

TEST_F(Console, TrackInfoDescribesTheLoadedTrack) {
    ASSERT_TRUE(console_run("/savetrackinfo"));
    EXPECT_EQ(last_message(), "No track loaded");

    g_track.loaded = true;
    snprintf(g_track.folder, sizeof g_track.folder, "hillside");
    snprintf(g_track.display, sizeof g_track.display, "Hill Side MX");
    // Twenty bytes of 1, 14, 27 and so on are written as forty lowercase hex digits: 01, 0e, 1b
    // ... f8.
    for (int i = 0; i < 20; i++) g_track.hash[i] = (uint8_t)(i * 13 + 1);
    // The three gate counts are written as firstlap, normallap and gatecount.
    g_gates.first_count = 12;
    g_gates.normal_count = 10;
    g_gates.checkpoint_count = 11;
    ASSERT_TRUE(console_run("/savetrackinfo"));
    EXPECT_EQ(last_message(), "Track info saved to hillside.trackinfo");
    EXPECT_EQ(slurp(home + "hillside.trackinfo"),
              "dir=hillside\nlongname=Hill Side MX\nfirstlap=12\nnormallap=10\ngatecount=11\n"
              "hash=010e1b2835424f5c697683909daab7c4d1deebf8\n");
    // The file is replaced whole; nothing is left beside it.
    g_track.display[0] = 0;
    ASSERT_TRUE(console_run("/savetrackinfo"));
    EXPECT_NE(slurp(home + "hillside.trackinfo").find("longname=hillside\n"), std::string::npos);
    // Exactly one file in the home folder has "hillside" in its name, so the rewrite leaves no
    // side file behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home))
        files += entry.path().filename().string().find("hillside") != std::string::npos;
    EXPECT_EQ(files, 1);
}

TEST_F(Console, SendFileOpensTheOutgoingFileOnlyForAServer) {
    data_make_folders((home + "outgoing/").c_str());
    { std::ofstream(home + "outgoing/lap.txt") << "data"; }
    message_mark m = mark();
    // The file exists, so the connection check is what refuses it; the blanks before the name are
    // skipped.
    ASSERT_TRUE(console_run("/sendfile   lap.txt"));
    EXPECT_EQ(since(m), std::vector<std::string>{"Not connected to server"});
    EXPECT_FALSE(file_send_open()) << "with no connection nothing would send it";
    m = mark();
    // /sendfile is a word command, so unlike "/ togglefps" a blank after the slash is allowed.
    ASSERT_TRUE(console_run("/ sendfile lap.txt"));
    EXPECT_EQ(since(m), std::vector<std::string>{"Not connected to server"});
    m = mark();
    // A missing file says "Can't open file" even without a connection, so the file is checked
    // before the connection.
    ASSERT_TRUE(console_run("/sendfile gone.txt"));
    EXPECT_EQ(since(m), std::vector<std::string>{"Can't open file"});
    // Names of up to 200 characters: the naming command fits one message.
    ASSERT_TRUE(console_run(("/sendfile " + std::string(200, 'a')).c_str()));
    EXPECT_EQ(last_message(), "Can't open file");
    ASSERT_TRUE(console_run(("/sendfile " + std::string(201, 'a')).c_str()));
    EXPECT_EQ(last_message(), "Filename too long");
}

TEST_F(Console, ChatIsRefusedWithinTwoSecondsAndStaysInTheInput) {
    // The first line of the run passes even in the game's first seconds.
    g_sim.game_clock = 0.5;
    type("hello");
    console_key(key("enter"));
    EXPECT_EQ(last_message(), "Not connected to server");
    // The sent line leaves the input and becomes history slot 1, the newest.
    EXPECT_STREQ(g_console.input, "");
    EXPECT_STREQ(g_console.history[1], "hello");

    // One second after the last chat is too soon: the line stays for editing and history does not
    // grow.
    g_sim.game_clock = 1.5;
    type("again");
    console_key(key("keypad enter"));
    EXPECT_EQ(last_message(), "No one likes a spammer");
    EXPECT_STREQ(g_console.input, "again");
    EXPECT_EQ(g_console.history_count, 1);

    // 2.5 - 0.5 is exactly 2, and a line needs strictly more than two seconds.
    g_sim.game_clock = 2.5;  // exactly two seconds: still too soon
    console_key(key("enter"));
    EXPECT_EQ(last_message(), "No one likes a spammer");
    g_sim.game_clock = 2.51;
    console_key(key("enter"));
    EXPECT_EQ(last_message(), "Not connected to server");
    EXPECT_STREQ(g_console.input, "");
    // The refusal did not stamp the time: the accepted line did.
    EXPECT_DOUBLE_EQ(g_chat.last_chat, 2.51);

    // An unknown command stays for editing too; an empty line does nothing.
    type("/nosuch");
    console_key(key("enter"));
    EXPECT_STREQ(g_console.input, "/nosuch");
    EXPECT_EQ(g_console.history_count, 2);
    // An empty line says nothing and adds no history.
    g_console.input[0] = 0;
    message_mark m = mark();
    console_key(key("enter"));
    EXPECT_TRUE(since(m).empty());
    EXPECT_EQ(g_console.history_count, 2);
}

TEST_F(Console, HistoryBrowsingKeepsTheHalfTypedLine) {
    for (const char* line : {"/togglefps", "/toggletime", "/togglespeed"}) {
        type(line);
        console_key(key("enter"));
    }
    // The first up keeps "/fov 8" aside and shows the newest line, with the cursor at its end.
    type("/fov 8");
    console_key(key("up"));
    EXPECT_STREQ(g_console.input, "/togglespeed");
    EXPECT_EQ(g_console.cursor, (int)strlen("/togglespeed"));
    console_key(key("up"));
    console_key(key("up"));
    EXPECT_STREQ(g_console.input, "/togglefps");
    // Three lines of history, so the third up reaches the oldest and a fourth stays there.
    console_key(key("up"));  // no further than the oldest
    EXPECT_STREQ(g_console.input, "/togglefps");
    // Three downs come back through the history to the kept half-typed line.
    console_key(key("down"));
    console_key(key("down"));
    console_key(key("down"));
    EXPECT_STREQ(g_console.input, "/fov 8");
    console_key(key("down"));  // no further than the typed line
    EXPECT_STREQ(g_console.input, "/fov 8");
    // Typing after the restore appends, so the line runs as "/fov 80".
    type("0");
    console_key(key("enter"));
    EXPECT_EQ(g_config.fov.value, 80);
    // The accepted line is the newest; up then finds it first.
    console_key(key("up"));
    EXPECT_STREQ(g_console.input, "/fov 80");
    console_key(key("up"));
    EXPECT_STREQ(g_console.input, "/togglespeed");
}

// 130 lines go in; the newest 100 are kept, from "/fov 149" in slot 1 back to "/fov 50" in the
// last slot.
TEST_F(Console, HistoryKeepsTheNewestHundredLines) {
    for (int i = 0; i < 130; i++) {
        char line[32];
        snprintf(line, sizeof line, "/fov %d", 20 + i);
        snprintf(g_console.input, sizeof g_console.input, "%s", line);
        console_key(key("enter"));
    }
    EXPECT_EQ(g_console.history_count, console_history_size);
    EXPECT_STREQ(g_console.history[1], "/fov 149");
    EXPECT_STREQ(g_console.history[console_history_size], "/fov 50");
    // Any number of ups stops at the oldest kept line.
    for (int k = 0; k < 150; k++) console_key(key("up"));
    EXPECT_STREQ(g_console.input, "/fov 50");
}

// Home then delete removes '/', giving "\fov 9". End then left puts the cursor before the 9, where
// "1" goes in. Two backspaces remove that '1' and the blank, leaving "\fov9" with the cursor at 4,
// and "12" makes "\fov129" with the cursor at 6.
TEST_F(Console, TheInputLineEdits) {
    type("/fov 9");
    console_key(key("home"));
    console_key(key("delete"));
    type("\\");
    EXPECT_STREQ(g_console.input, "\\fov 9");
    console_key(key("end"));
    console_key(key("left"));
    type("1");  // in front of the 9
    console_key(8);
    console_key(8);
    type("12");
    EXPECT_STREQ(g_console.input, "\\fov129");
    EXPECT_EQ(g_console.cursor, 6);
    // The cursor moves from 6 to 7, the end, and stays there.
    console_key(key("right"));
    console_key(key("right"));  // stops at the end
    EXPECT_EQ(g_console.cursor, 7);
    // Return, tab and key 200 add nothing to the line.
    console_key(13);  // the typed return: not a character of the line
    console_key(9);
    console_key(200);
    EXPECT_STREQ(g_console.input, "\\fov129");
    // The line is full at 119 characters.
    for (int i = 0; i < 200; i++) console_key('x');
    EXPECT_EQ(strlen(g_console.input), (size_t)console_line_max);
    // The same rules for any text a caller holds.
    char text[8] = "abc";
    int cursor = 99;
    text_edit e = {text, 5, &cursor};
    EXPECT_TRUE(text_edit_key(e, 'd'));
    EXPECT_TRUE(text_edit_key(e, 'e'));
    EXPECT_TRUE(text_edit_key(e, 'f'));
    EXPECT_STREQ(text, "abcde");
    EXPECT_FALSE(text_edit_key(e, key("page up")));
}

TEST_F(Console, ScrollingShowsOlderMessages) {
    for (int i = 0; i < 1200; i++) message_printf("line %d", i);
    console_view v;
    console_gather(3, &v);
    ASSERT_EQ(v.line_count, 3);
    EXPECT_STREQ(v.lines[0], "line 1197");
    EXPECT_STREQ(v.lines[2], "line 1199");
    // Two page ups move the bottom line back from 1199 to 1197.
    console_key(key("page up"));
    console_key(key("page up"));
    console_gather(3, &v);
    EXPECT_STREQ(v.lines[2], "line 1197");
    // The third page down stops at scroll 0, the newest.
    console_key(key("page down"));
    console_key(key("page down"));
    console_key(key("page down"));  // not below the newest
    EXPECT_EQ(g_console.scroll, 0);
    for (int k = 0; k < 2000; k++) console_key(key("page up"));
    EXPECT_EQ(g_console.scroll, console_scroll_most);
    console_gather(60, &v);
    EXPECT_STREQ(v.lines[59], "line 249");
    EXPECT_STREQ(v.lines[10], "line 200");
    EXPECT_STREQ(v.lines[9], "");  // older than the ring holds
    EXPECT_EQ(v.scroll, console_scroll_most);
    // The screen test needs at least 12 rows at 720 pixels high.
    EXPECT_GE(console_rows(720), 12);
}

}  // namespace
