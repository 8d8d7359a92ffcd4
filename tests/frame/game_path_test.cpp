// The game's own path on the scripted platform: start-up from a command line
// and a configuration file, the main loop, shut-down. A race the game records
// plays back in the game with every rider where it raced, the rewind and
// skip keys move the playback, and what cannot be done at start-up (a track
// or a demo that is not there) is said on standard error and on screen.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "files/config.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "game/game.h"
#include "platform/input.h"
#include "platform/window.h"
#include "race/rules.h"
#include "render/camera.h"
#include "replay/history.h"
#include "replay/playback.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "frame/startup.h"
#include "track/scenery.h"
#include "support/generated_data.h"
#include "ui/hud.h"
#include "support/run_command.h"

namespace {

// Where every rider's chassis was after each tick, by tick.
using positions = std::map<int, std::vector<std::array<double, 3>>>;
positions* s_taking = nullptr;

void take_positions() {
    if (!s_taking) return;
    std::vector<std::array<double, 3>>& at = (*s_taking)[g_sim.tick];
    at.clear();
    for (const bike_state* b : g_sim.bikes) {
        if (!b) continue;
        const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
        at.push_back({p[0], p[1], p[2]});
    }
}

bool message_shown(const char* text) {
    for (const auto& line : g_messages.lines)
        if (strstr(line, text)) return true;
    return false;
}

struct GamePath : ::testing::Test {
    std::string home;  // the game's home folder, with its "/" at the end
    void SetUp() override {
        std::string xdg;
        ASSERT_TRUE(use_generated_data("gamepath", &xdg));
        home = xdg + "/Dirtwake/";
        data_make_folders(home.c_str());
        platform_use(&platform_scripted);
        scripted_reset(100);
        game_reset_for_tests();
        event_clear();
    }
    void TearDown() override {
        s_taking = nullptr;
        game_reset_for_tests();
        release_generated_data();
    }
    void configure(const char* text) {
        FILE* f = fopen((home + "config").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
    }
    // Starts the game as from a command line; -1 when the loop is to run.
    int start(std::vector<std::string> args, std::string* err = nullptr) {
        args.insert(args.begin(), "dirtwake");
        if (err) testing::internal::CaptureStderr();
        int r = run_command(game_startup, args);
        if (err) *err = testing::internal::GetCapturedStderr();
        return r;
    }
    // Frames until the tick counter reaches `tick`.
    void run_to(int tick) {
        for (int frames = 0; g_sim.tick < tick && frames < 100000; frames++) {
            scripted_advance(tick_length);
            ASSERT_TRUE(main_loop_frame());
        }
    }
    // One frame of one tick with a key pressed and let go in it.
    void frame_with_key(int binding) {
        int32_t code = g_config.bindings[binding].code;
        ASSERT_GE(code, 0);
        event_post(code, true, scripted_now());
        event_post(code, false, scripted_now());
        scripted_advance(tick_length);
        ASSERT_TRUE(main_loop_frame());
    }
};

// A replayed rider is placed at the start of a tick from the state of the
// tick before (the states of every 4th tick are recorded): compared there.
double worst_distance(const positions& raced, const positions& played) {
    double worst = 0;
    int compared = 0;
    for (const auto& [tick, at] : played) {
        if ((tick - 1) % 4) continue;
        auto r = raced.find(tick - 1);
        if (r == raced.end() || r->second.size() != at.size()) continue;
        for (size_t k = 0; k < at.size(); k++)
            for (int i = 0; i < 3; i++) worst = std::max(worst, std::fabs(at[k][i] - r->second[k][i]));
        compared++;
    }
    return compared > 0 ? worst : 1e9;
}

TEST_F(GamePath, ARaceTheGameRecordsPlaysBackWithTheRidersWhereTheyRaced) {
    // The player on the gate with five robots (the default gates), recorded.
    configure("record=Yes\nlaps=1\n");
    positions raced, played;
    ASSERT_EQ(start({"--nosound", "--warp", "--track", "rabbithill"}), -1);
    ASSERT_TRUE(g_game.track_loaded);
    ASSERT_NE(g_recording.s, nullptr);
    int riders = 0;
    for (const bike_state* b : g_sim.bikes) riders += b != nullptr;
    ASSERT_GE(riders, 2);
    const int race_end = g_sim.gate_drop_tick + 20 * ticks_per_second;
    s_taking = &raced;
    g_frame_hooks.after_tick = take_positions;
    run_to(race_end);
    EXPECT_EQ(game_shutdown(), 0);
    s_taking = nullptr;

    // The game plays it from the command line: every rider replayed.
    std::string demo = home + "demos/default.dwdemo";
    ASSERT_EQ(start({"--nosound", "--warp", demo}), -1);
    ASSERT_TRUE(playback_is_open(&g_playback));
    int replayed = 0;
    for (int i = 0; i < max_riders; i++) replayed += g_sim.bikes[i] && g_sim.control_kind[i] == control_replayed;
    EXPECT_EQ(replayed, riders);
    // The spectator starts just above the watched rider, whom the HUD names.
    int w = g_game.watched_slot;
    ASSERT_NE(g_sim.bikes[w], nullptr);
    const dReal* p = dBodyGetPosition(g_sim.bikes[w]->bodies[bike_body_frame]);
    EXPECT_NEAR(g_game.spectator[1], p[1] + 5, 1e-6);
    EXPECT_NEAR(g_game.spectator[0], p[0], 1e-6);
    static hud_rider_view view;
    hud_gather_rider(w, &view);
    EXPECT_STRNE(view.replayed_name, "");

    s_taking = &played;
    g_frame_hooks.after_tick = take_positions;
    const int middle = g_sim.gate_drop_tick + 10 * ticks_per_second;
    run_to(middle);
    EXPECT_LT(worst_distance(raced, played), 0.15);

    // The rewind key goes back a second, the skip key on a second.
    g_startup.warp = false;
    int before = g_sim.tick;
    frame_with_key(bind_rewind);
    EXPECT_EQ(g_sim.tick, before + 1 - ticks_per_second);
    before = g_sim.tick;
    frame_with_key(bind_skip);
    EXPECT_EQ(g_sim.tick, before + 1 + ticks_per_second);
    // A digit picks a track camera, and the view goes to the track cameras.
    event_post('2', true, scripted_now());
    scripted_advance(tick_length);
    ASSERT_TRUE(main_loop_frame());
    EXPECT_EQ(g_camera_views.selected, std::min(2, g_scenery.camera_count) - 1);
    EXPECT_EQ(g_game.view_mode, view_track_camera);
    // Back where they were at those ticks.
    played.clear();
    g_startup.warp = true;
    run_to(race_end);
    EXPECT_LT(worst_distance(raced, played), 0.15);

    // Past the end of the demo the riders are gone from the scene and the
    // sound, and a skip goes no further than the end.
    run_to(race_end + 2 * ticks_per_second);
    float volumes[max_riders];
    game_sound_volumes(volumes);
    EXPECT_EQ(volumes[w], 0);
    EXPECT_TRUE(history_absent(w, w));
    g_startup.warp = false;
    before = g_sim.tick;
    frame_with_key(bind_skip);
    EXPECT_EQ(g_sim.tick, before + 1);
    EXPECT_EQ(game_shutdown(), 0);
}

// An old demo of format 4: one rider on testflat, a 26-byte record for every
// tick, riding along x at a quarter of a foot a tick.
std::string format4_demo(int ticks) {
    std::string d = "DW04 1 0 1 1792\ntestflat\nkx250f(2017)||||\n7\nOldtimer\n\n";
    auto put = [&](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; k++) d.push_back((char)(v >> (8 * k)));
    };
    // testflat: 256 ft square, level at 0, so y is packed over -16..128.
    auto scaled = [](double v, double lo, double hi, int bits) {
        return (uint32_t)std::floor((v - lo) / (hi - lo) * (double)((1u << bits) - 1));
    };
    for (int t = 0; t < ticks; t++) {
        put(scaled(100 + 0.25 * t, 0, 256, 24), 3);
        put(scaled(2, -16, 128, 24), 3);
        put(scaled(128, 0, 256, 24), 3);
        put(65535, 2);  // the quaternion (w, x, y, z): no turn
        for (int k = 0; k < 3; k++) put(32767, 2);
        put(127, 1);  // steering straight
        put(255, 1);  // swing arm and fork at rest
        put(255, 1);
        put(128, 1);  // rider slide
        put(128, 1);  // axles
        put(128, 1);
        put(1, 1);    // first gear
        put(0, 2);    // rpm
    }
    return d;
}

TEST_F(GamePath, AFormatFourDemoPlaysItsShortRecords) {
    configure("track=testflat\n");
    const int ticks = 600;
    std::string demo = home + "old.dwdemo";
    std::string bytes = format4_demo(ticks);
    FILE* f = fopen(demo.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    ASSERT_EQ(start({"--nosound", demo}), -1);
    ASSERT_TRUE(playback_is_open(&g_playback));
    EXPECT_EQ(g_history_format, 4);
    ASSERT_NE(g_sim.bikes[0], nullptr);
    EXPECT_STREQ(g_game.rider_names[0], "Oldtimer");
    auto x_now = [] { return dBodyGetPosition(g_sim.bikes[0]->bodies[bike_body_frame])[0]; };
    run_to(200);
    // Placed at the start of each tick from the record of the tick before.
    EXPECT_NEAR(x_now(), 100 + 0.25 * (g_sim.tick - 1), 0.05);
    EXPECT_NEAR(dBodyGetPosition(g_sim.bikes[0]->bodies[bike_body_frame])[2], 128, 0.05);
    // The rider sits on the bike (read as today's records, bytes 20 on would
    // put him feet away).
    const dReal* chassis = dBodyGetPosition(g_sim.bikes[0]->bodies[bike_body_frame]);
    const dReal* rider = dBodyGetPosition(g_sim.bikes[0]->bodies[bike_body_rider]);
    EXPECT_LT(std::hypot(rider[0] - chassis[0], rider[1] - chassis[1], rider[2] - chassis[2]), 4);
    // The skip key jumps a second on in the records: one tick is run there
    // (and the frame's own).
    static int ticks_run;
    ticks_run = 0;
    g_game_hooks.after_tick = [] { ticks_run++; };
    int before = g_sim.tick;
    frame_with_key(bind_skip);
    EXPECT_EQ(g_sim.tick, before + 1 + ticks_per_second);
    EXPECT_EQ(ticks_run, 2);
    EXPECT_NEAR(x_now(), 100 + 0.25 * (g_sim.tick - 1), 0.05);
    EXPECT_EQ(game_shutdown(), 0);
    EXPECT_EQ(g_history_format, 5) << "the next demo's records are of today's format again";

    // With --accurate-skip the skip runs every tick of the second instead.
    ASSERT_EQ(start({"--nosound", "--accurate-skip", demo}), -1);
    run_to(200);
    ticks_run = 0;
    g_game_hooks.after_tick = [] { ticks_run++; };
    before = g_sim.tick;
    frame_with_key(bind_skip);
    EXPECT_EQ(g_sim.tick, before + 1 + ticks_per_second);
    EXPECT_EQ(ticks_run, 1 + ticks_per_second);
    EXPECT_NEAR(x_now(), 100 + 0.25 * (g_sim.tick - 1), 0.05);
    EXPECT_EQ(game_shutdown(), 0);
}

TEST_F(GamePath, ATrackThatIsNotThereIsReportedAndTheConfiguredOneRaced) {
    configure("track=testflat\n");
    std::string err;
    ASSERT_EQ(start({"--nosound", "--track", "nosuch"}, &err), -1);
    EXPECT_NE(err.find("There is no track 'nosuch'"), std::string::npos) << err;
    EXPECT_TRUE(message_shown("There is no track 'nosuch'"));
    EXPECT_TRUE(g_game.track_loaded);
    EXPECT_STREQ(g_race.track_folder, "testflat");
    EXPECT_EQ(game_shutdown(), 0);
}

TEST_F(GamePath, ADemoThatCannotBePlayedSaysWhyAndTheConfiguredRaceRuns) {
    configure("track=testflat\n");
    std::string err;
    std::string bad = home + "bad.dwdemo";
    FILE* f = fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("DW09 1 0 1 1792\ntestflat\n", f);
    fclose(f);
    ASSERT_EQ(start({"--nosound", bad}, &err), -1);
    EXPECT_NE(err.find("Can't play the demo"), std::string::npos) << err;
    EXPECT_NE(err.find("unknown demo format"), std::string::npos) << err;
    EXPECT_TRUE(message_shown("unknown demo format"));
    EXPECT_FALSE(playback_is_open(&g_playback));
    ASSERT_TRUE(g_game.track_loaded);
    ASSERT_GE(g_race.local_slot, 0);
    EXPECT_NE(g_sim.bikes[g_race.local_slot], nullptr) << "the configured gates ride instead";
    EXPECT_EQ(game_shutdown(), 0);

    // A demo of a track that is not installed.
    std::string elsewhere = home + "elsewhere.dwdemo";
    f = fopen(elsewhere.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("DW06 0 0 1 1792\nnosuchtrack\n", f);
    fclose(f);
    ASSERT_EQ(start({"--nosound", elsewhere}, &err), -1);
    EXPECT_NE(err.find("its track 'nosuchtrack' is not here"), std::string::npos) << err;
    EXPECT_TRUE(g_game.track_loaded);
    EXPECT_STREQ(g_race.track_folder, "testflat");
    EXPECT_EQ(game_shutdown(), 0);
}

}  // namespace
