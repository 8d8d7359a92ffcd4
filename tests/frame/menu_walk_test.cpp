// The menus played through the game's own path: the game started as the
// program starts it, on the scripted platform, with keys and the pointer
// posted into its event queue frame by frame. A player walks from the main
// menu to a race on the chosen track with the chosen bike, with the keys
// alone and with the mouse alone; settings chosen there are found again
// after a restart; a binding captured from a key rides the next race; Esc
// opens and closes the menus over a race that waits behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "files/config.h"
#include "game/catalogues.h"
#include "game/game.h"
#include "race/rules.h"
#include "sim/bike.h"
#include "sim/catalogue.h"
#include "sim/state.h"
#include "support/game_harness.h"
#include "track/track.h"

namespace {

// The first two-stroke 125 of the catalogue, and where the bike chooser
// lists it.
int two_stroke_125() {
    for (int i = 0; i < bike_catalogue_size; i++)
        if (strcmp(bike_catalogue_entry(i)->engine_class, "125") == 0) return i;
    return -1;
}

const bike_state* player_bike() {
    int s = g_race.local_slot;
    return s >= 0 && s < max_riders && g_sim.control_kind[s] == control_local ? g_sim.bikes[s] : nullptr;
}

const char* track_display(const char* folder) {
    int t = track_find(folder);
    return t >= 0 ? g_tracks[t].display : folder;
}

TEST(MenuWalk, KeysTakeThePlayerFromTheMainMenuToARaceOnTheChosenTrackAndBike) {
    std::string home;
    ASSERT_TRUE(use_generated_data("menuwalk_keys", &home));
    game_harness g;
    ASSERT_TRUE(g.start());
    g.frames(3);

    // Started without a track, demo or server, the game opens on the main
    // menu with a robot riding the configured track behind it.
    EXPECT_EQ(g_game.menu, menu_main);
    EXPECT_STREQ(game_harness::s_frame.title, "Dirtwake") << "the frames show the main menu";
    ASSERT_TRUE(g_game.track_loaded);
    EXPECT_EQ(g_sim.control_kind[g_game.watched_slot], control_robot);
    int before = g_sim.tick;
    g.frames(3);
    EXPECT_GT(g_sim.tick, before) << "the robot's race runs behind the menu";

    // Bike Setup, Bike: the first 125 two-stroke.
    int bike = two_stroke_125();
    ASSERT_GE(bike, 0);
    ASSERT_TRUE(g.select_with_keys("Bike Setup"));
    g.press("enter");
    ASSERT_EQ(g_game.menu, menu_bike_setup);
    ASSERT_TRUE(g.select_with_keys("Bike"));
    g.press("enter");
    ASSERT_EQ(g_game.menu, menu_chooser);
    for (int p = 0; p < bike / menu_list_rows; p++) {
        ASSERT_TRUE(g.select_with_keys("Next Page"));
        g.press("enter");
    }
    ASSERT_TRUE(g.select_with_keys(bike_catalogue_name(bike)));
    g.press("enter");
    ASSERT_EQ(g_game.menu, menu_bike_setup);
    EXPECT_STREQ(g_setup.bike.text, bike_catalogue_name(bike));
    ASSERT_TRUE(g.select_with_keys("Back to Main Menu"));
    g.press("space");
    ASSERT_EQ(g_game.menu, menu_main);

    // New Race, Track: rabbithill; Start.
    ASSERT_TRUE(g.select_with_keys("New Race"));
    g.press("enter");
    ASSERT_EQ(g_game.menu, menu_new_race);
    ASSERT_TRUE(g.select_with_keys("Track"));
    g.press("enter");
    ASSERT_EQ(g_game.menu, menu_chooser);
    ASSERT_TRUE(g.select_with_keys(track_display("rabbithill")));
    g.press("enter");
    ASSERT_EQ(g_game.menu, menu_new_race);
    EXPECT_STREQ(g_config.track, "rabbithill");
    ASSERT_TRUE(g.select_with_keys("Start"));
    g.press("enter");

    // The race begins: no menu, the player on his bike at the gate of the
    // chosen track, the clock running.
    EXPECT_EQ(g_game.menu, menu_none);
    EXPECT_STREQ(g_race.track_folder, "rabbithill");
    const bike_state* b = player_bike();
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->spec.name, bike_catalogue_name(bike));
    EXPECT_EQ(g_game.watched_slot, g_race.local_slot);
    before = g_sim.tick;
    g.frames(10);
    EXPECT_GT(g_sim.tick, before);
    EXPECT_EQ(g.finish(), 0);
    release_generated_data();
}

TEST(MenuWalk, MouseAloneRacesATrackWithA125AndTheChoicesOutliveARestart) {
    std::string home;
    ASSERT_TRUE(use_generated_data("menuwalk_mouse", &home));
    int bike = two_stroke_125();
    ASSERT_GE(bike, 0);
    double fov;
    {
        game_harness g;
        ASSERT_TRUE(g.start());
        g.frames(2);
        ASSERT_EQ(g_game.menu, menu_main);

        // The bike.
        ASSERT_TRUE(g.click("Bike Setup"));
        ASSERT_EQ(g_game.menu, menu_bike_setup);
        ASSERT_TRUE(g.click("Bike"));
        ASSERT_EQ(g_game.menu, menu_chooser);
        for (int p = 0; p < bike / menu_list_rows; p++) ASSERT_TRUE(g.click("Next Page"));
        ASSERT_TRUE(g.click(bike_catalogue_name(bike)));
        ASSERT_EQ(g_game.menu, menu_bike_setup);
        ASSERT_TRUE(g.click("Back to Main Menu"));

        // The field of view, a quarter along its slider.
        ASSERT_TRUE(g.click("Graphics/Sound Setup"));
        ASSERT_EQ(g_game.menu, menu_graphics);
        const menu_item fov_item = game_harness::page().items[game_harness::find("Field Of View")];
        g.point_units(fov_item.track_x0 + 0.25f * (fov_item.track_x1 - fov_item.track_x0), fov_item.y0 + 0.5f);
        g.click();
        fov = g_config.fov.value;
        EXPECT_EQ(fov, 10 + 40) << "a quarter of 10..170";
        ASSERT_TRUE(g.click("Back to Main Menu"));

        // A binding: the rear brake on the right pointer button.
        ASSERT_TRUE(g.click("Customize Controls"));
        ASSERT_TRUE(g.click("Rear Brake"));
        EXPECT_TRUE(g_game.watching_pots);
        g.click(key_mouse_right);
        g.frames(12);
        EXPECT_FALSE(g_game.watching_pots);
        EXPECT_STREQ(g_config.bindings[bind_rear_brake].key_name, "Mouse Right");
        ASSERT_TRUE(g.click("Back to Main Menu"));

        // The race on testramp.
        ASSERT_TRUE(g.click("New Race"));
        ASSERT_TRUE(g.click("Track"));
        ASSERT_TRUE(g.click(track_display("testramp")));
        ASSERT_TRUE(g.click("Start"));
        EXPECT_EQ(g_game.menu, menu_none);
        EXPECT_STREQ(g_race.track_folder, "testramp");
        const bike_state* b = player_bike();
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->spec.name, bike_catalogue_name(bike));
        EXPECT_STREQ(b->spec.engine_class, "125");
        // The pointer's button brakes.
        event_post(key_mouse_right, true, scripted_now());
        g.frame();
        EXPECT_EQ(g_game.controls[control_rear_brake], 1.0f);
        event_post(key_mouse_right, false, scripted_now());
        g.frame();

        // Quit by closing the window.
        event_post(key_close, true, scripted_now());
        EXPECT_FALSE(g.frame());
        EXPECT_EQ(g.finish(), 0);
    }
    {
        game_harness g;
        ASSERT_TRUE(g.start());
        g.frames(2);
        EXPECT_EQ(g_game.menu, menu_main);
        EXPECT_STREQ(g_config.track, "testramp");
        EXPECT_STREQ(g_setup.bike.text, bike_catalogue_name(bike));
        EXPECT_EQ(g_config.fov.value, fov);
        EXPECT_STREQ(g_config.bindings[bind_rear_brake].key_name, "Mouse Right");
        ASSERT_TRUE(g.click("New Race"));
        EXPECT_STREQ(game_harness::page().items[game_harness::find("Track")].value, track_display("testramp"));
        EXPECT_EQ(g.finish(), 0);
    }
    release_generated_data();
}

TEST(MenuWalk, CapturedKeyIsSavedAndRidesTheNextRace) {
    std::string home;
    ASSERT_TRUE(use_generated_data("menuwalk_binding", &home));
    game_harness g;
    ASSERT_TRUE(g.start({"--track", "testflat"}));
    g.frames(2);
    // Named on the command line, the track opens on its race, no menu up.
    EXPECT_EQ(g_game.menu, menu_none);
    ASSERT_NE(player_bike(), nullptr);

    // Esc opens the menus over the race, which waits behind them.
    g.press("esc");
    ASSERT_EQ(g_game.menu, menu_main);
    int before = g_sim.tick;
    g.frames(5);
    EXPECT_EQ(g_sim.tick, before);

    ASSERT_TRUE(g.select_with_keys("Customize Controls"));
    g.press("enter");
    ASSERT_TRUE(g.select_with_keys("Throttle"));
    g.press("enter");
    ASSERT_TRUE(g_game.watching_pots);
    EXPECT_STREQ(game_harness::page().items[game_harness::find("Throttle")].value, "<<PRESS A KEY>>");
    g.press("k");
    g.frames(12);  // the key binds a quarter second after it was pressed
    EXPECT_FALSE(g_game.watching_pots);
    EXPECT_STREQ(game_harness::page().items[game_harness::find("Throttle")].value, "K");

    // Esc during a capture keeps the old binding.
    ASSERT_TRUE(g.select_with_keys("Clutch"));
    g.press("enter");
    ASSERT_TRUE(g_game.watching_pots);
    g.press("esc");
    g.frames(12);
    EXPECT_FALSE(g_game.watching_pots);
    EXPECT_EQ(g_game.menu, menu_controls) << "escape ended the capture, not the menus";
    EXPECT_STREQ(g_config.bindings[bind_clutch].key_name, "left shift");

    // Leaving the menus writes the configuration.
    g.press("esc");
    EXPECT_EQ(g_game.menu, menu_none);
    g.frames(2);
    EXPECT_GT(g_sim.tick, before) << "the race goes on";
    std::string config = home + "/Dirtwake/config";
    FILE* f = fopen(config.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[65536];
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    EXPECT_NE(strstr(text, "throttle_key=(k)K\n"), nullptr);

    // The next race: K opens the throttle.
    g.press("esc");
    ASSERT_TRUE(g.select_with_keys("New Race"));
    g.press("enter");
    ASSERT_TRUE(g.select_with_keys("Start"));
    g.press("enter");
    ASSERT_EQ(g_game.menu, menu_none);
    event_post(game_harness::code_of("k"), true, scripted_now());
    g.frame();
    EXPECT_EQ(g_game.controls[control_throttle], 1.0f);
    event_post(game_harness::code_of("k"), false, scripted_now());
    g.frame();
    EXPECT_EQ(g_game.controls[control_throttle], 0.0f);
    EXPECT_EQ(g.finish(), 0);
    release_generated_data();
}

}  // namespace
