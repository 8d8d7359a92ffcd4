// The game's sound from start-up to shut-down: --record-audio writes every
// tick's block of the riders' engines to a WAV file, --nosound opens
// nothing, and the volumes follow the menus and the settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ode/ode.h>

#include <cstdio>
#include <string>

#include "base/mem.h"
#include "dwtool/ride.h"
#include "files/config.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "frame/startup.h"
#include "replay/history.h"
#include "sim/bike.h"
#include "sim/shape.h"
#include "sim/state.h"
#include "sound/engine.h"
#include "sound/mixer.h"
#include "sound/output.h"
#include "sound/riders.h"
#include "support/generated_data.h"

namespace {

struct GameAudio : ::testing::Test {
    std::string home;
    void SetUp() override {
        ASSERT_TRUE(use_generated_data("dwaudio", &home));
        shape_cache_free();
        game_reset_for_tests();
        config_defaults();
        startup_settings_defaults();
    }
    void TearDown() override {
        game_audio_close();
        ride_end();
        EXPECT_EQ(mixer_voice_count(), 0);
        game_reset_for_tests();
        release_generated_data();
    }
};

TEST_F(GameAudio, record_audio_writes_every_ticks_block) {
    std::string wav = home + "/race.wav";
    snprintf(g_startup.record_audio, sizeof g_startup.record_audio, "%s", wav.c_str());
    game_audio_open();
    ASSERT_EQ(audio_kind(), audio_readback);
    ASSERT_TRUE(g_frame_hooks.mix_sound && g_frame_hooks.after_tick);

    ride_options o;
    ride_options_defaults(&o);
    o.riders = 3;
    char error[256] = "";
    ASSERT_TRUE(ride_begin("testflat", "kx250f(2017)", &o, error, sizeof error)) << error;
    ride_script script = {};
    char parse_error[256];
    ASSERT_TRUE(ride_script_parse("2s 0 1\n", "launch", &script, parse_error, sizeof parse_error));
    ride_cursor cursor = {0, 0};
    g_game.watched_slot = 1;
    for (int t = 0; t < 256; t++) {
        if (t % 2 == 0) g_frame_hooks.mix_sound();
        ride_tick(&script, &cursor);
        g_frame_hooks.after_tick();
    }
    ride_script_free(&script);
    // Every rider got its engine.
    for (int i = 0; i < 3; i++) EXPECT_TRUE(sound_rider(i)) << i;
    EXPECT_FALSE(sound_rider(3));
    // A rider leaving takes its voice with it.
    int voices = mixer_voice_count();
    bike_state* gone = g_sim.bikes[2];
    g_sim.bikes[2] = nullptr;
    g_frame_hooks.mix_sound();
    EXPECT_EQ(mixer_voice_count(), voices - 1);
    g_sim.bikes[2] = gone;

    game_audio_close();
    EXPECT_EQ(audio_kind(), audio_none);
    struct stat st;
    ASSERT_EQ(stat(wav.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 44 + 256 * 1380);
    // The launch is heard in the second half.
    FILE* f = fopen(wav.c_str(), "rb");
    fseek(f, 44 + 128 * 1380, SEEK_SET);
    int loud = 0, c;
    while ((c = fgetc(f)) != EOF) loud += c < 120 || c > 136;
    fclose(f);
    EXPECT_GT(loud, 1000);
}

// The listener is where the frame's view put the camera, moving with the
// rider when the view rides along; a frame without a view hears from the
// watched bike.
TEST_F(GameAudio, the_listener_follows_the_drawn_camera_else_the_watched_bike) {
    std::string wav = home + "/listener.wav";
    snprintf(g_startup.record_audio, sizeof g_startup.record_audio, "%s", wav.c_str());
    game_audio_open();
    ASSERT_TRUE(g_frame_hooks.mix_sound);
    ride_options o;
    ride_options_defaults(&o);
    o.riders = 1;
    char error[256] = "";
    ASSERT_TRUE(ride_begin("testflat", "kx250f(2017)", &o, error, sizeof error)) << error;
    g_game.watched_slot = 0;
    const dReal* at = dBodyGetPosition(g_sim.bikes[0]->bodies[bike_body_frame]);
    dBodySetLinearVel(g_sim.bikes[0]->bodies[bike_body_frame], 0, 0, -30);

    struct {
        int view;
        double velocity_z;
    } cases[] = {{view_chase, -30}, {view_rider, -30}, {view_track_camera, 0}};
    for (const auto& c : cases) {
        g_game.view_mode = c.view;
        // A camera 300 ft to the bike's left, facing the same way as the
        // world: the engine is on the listener's right and farther away.
        g_listener.position = {at[0] - 300, at[1], at[2]};
        g_listener.right = {1, 0, 0};
        g_listener.placed = true;
        g_frame_hooks.mix_sound();
        EXPECT_FALSE(g_listener.placed) << "a placement lasts one frame";
        EXPECT_NEAR(g_listener.position.x, at[0] - 300, 1e-9);
        EXPECT_NEAR(g_listener.velocity.z, c.velocity_z, 1e-9) << c.view;
        int left, right;
        voice_levels(sound_rider(0)->out, &left, &right);
        EXPECT_GT(right, left) << c.view;
    }
    // No view this frame: the listener rides the bike.
    g_frame_hooks.mix_sound();
    EXPECT_NEAR(g_listener.position.x, at[0], 1e-9);
    EXPECT_NEAR(g_listener.position.z, at[2], 1e-9);
}

TEST_F(GameAudio, nosound_opens_nothing) {
    g_startup.no_sound = true;
    game_audio_open();
    EXPECT_EQ(audio_kind(), audio_none);
    EXPECT_FALSE(g_frame_hooks.mix_sound);
}

TEST_F(GameAudio, running_out_of_memory_closes_the_output_first) {
    std::string wav = home + "/fatal.wav";
    snprintf(g_startup.record_audio, sizeof g_startup.record_audio, "%s", wav.c_str());
    game_audio_open();
    ASSERT_NE(audio_kind(), audio_none);
    ASSERT_NE(g_fatal_hooks.close_audio, nullptr);
    g_fatal_hooks.close_audio();
    EXPECT_EQ(audio_kind(), audio_none);
    game_audio_close();
    EXPECT_EQ(g_fatal_hooks.close_audio, nullptr);
}

TEST_F(GameAudio, volumes_follow_the_menus_and_settings) {
    // Riders without bodies: only who drives them matters here.
    static bike_state player, other, ghost;
    g_config.volume.value = 8;
    g_config.comp_volume.value = 5;
    g_game.watched_slot = 4;
    g_sim.bikes[4] = &player;
    g_sim.control_kind[4] = control_local;
    g_sim.bikes[0] = &other;
    g_sim.control_kind[0] = control_robot;
    // A replayed rider with no state near this tick is not there to hear.
    history_clear();
    g_sim.bikes[7] = &ghost;
    g_sim.control_kind[7] = control_replayed;
    float v[max_riders];
    game_sound_volumes(v);
    EXPECT_FLOAT_EQ(v[4], 0.8f);
    EXPECT_FLOAT_EQ(v[0], 0.4f);
    EXPECT_EQ(v[7], 0);
    EXPECT_EQ(v[1], 0) << "an empty slot";
    uint8_t state[packed_size] = {};
    history_add(7, state, g_sim.tick);
    game_sound_volumes(v);
    EXPECT_FLOAT_EQ(v[7], 0.4f);
    g_game.menu = 0;  // a menu over the player's own ride: silent
    game_sound_volumes(v);
    EXPECT_EQ(v[4], 0);
    g_sim.control_kind[4] = control_robot;  // over a robot's: a quarter
    game_sound_volumes(v);
    EXPECT_FLOAT_EQ(v[4], 0.2f);
    g_game.menu = -1;
    g_game.paused = true;
    game_sound_volumes(v);
    EXPECT_EQ(v[4], 0);
    EXPECT_EQ(v[0], 0);
    for (bike_state*& b : g_sim.bikes) b = nullptr;
    history_clear();
}

}  // namespace
