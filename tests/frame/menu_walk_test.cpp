// The menus played through the game's own path: the game started as the
// program starts it, on the scripted platform, with keys and the pointer
// posted into its event queue frame by frame. A player walks from the main
// menu to a race on the chosen track with the chosen bike, with the keys
// alone and with the mouse alone; settings chosen there are found again
// after a restart; a binding captured from a key rides the next race; Esc
// opens and closes the menus over a race that waits behind them.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cstring>
#include <string>

#include "base/log.h"
#include "files/config.h"
#include "game/catalogues.h"
#include "game/game.h"
#include "net/client.h"
#include "platform/window.h"
#include "race/rules.h"
#include "race/series.h"
#include "replay/demo.h"
#include "replay/playback.h"
#include "sim/bike.h"
#include "sim/catalogue.h"
#include "sim/state.h"
#include "support/game_harness.h"
#include "support/udp_peer.h"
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

bool message_shown(const char* text) {
    for (const auto& line : g_messages.lines)
        if (strstr(line, text)) return true;
    return false;
}

bool page_says(const char* text) {
    const menu_view& v = game_harness::page();
    for (int i = 0; i < v.text_count; i++)
        if (strcmp(v.texts[i].text, text) == 0) return true;
    return false;
}

int riders_of(int kind) {
    int n = 0;
    for (int i = 0; i < max_riders; i++) n += g_sim.bikes[i] && g_sim.control_kind[i] == kind;
    return n;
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

// The other ways into a race, each from its page: a demo plays behind the
// menus, a new race ends it, the time trial and a series event start, and
// the series page shows the event's result once the race is left.
TEST(MenuWalk, DemosTheTimeTrialAndASeriesEventStartFromTheirPages) {
    std::string home;
    ASSERT_TRUE(use_generated_data("menuwalk_modes", &home));
    game_harness g;
    ASSERT_TRUE(g.start());
    g.frames(2);

    // Playback Race: the generated race demo, watched behind the menus.
    ASSERT_TRUE(g.click("Playback Race"));
    ASSERT_EQ(g_game.menu, menu_playback);
    ASSERT_TRUE(g.click("rabbithill_race"));
    EXPECT_EQ(g_game.menu, menu_none);
    ASSERT_TRUE(playback_is_open(&g_playback));
    int replayed = riders_of(control_replayed);
    EXPECT_GE(replayed, 2);
    EXPECT_EQ(riders_of(control_local), 0) << "Playback Only";
    g.press("esc");
    ASSERT_EQ(g_game.menu, menu_main);
    int before = g_sim.tick;
    g.frames(3);
    EXPECT_GT(g_sim.tick, before) << "a demo goes on behind the menus";

    // Race Against: the player rides beside the demo's riders.
    ASSERT_TRUE(g.click("Playback Race"));
    ASSERT_TRUE(g.click("Playback Mode"));
    EXPECT_STREQ(choice_text(&g_config.playback_mode), "Race Against");
    ASSERT_TRUE(g.click("rabbithill_race"));
    ASSERT_TRUE(playback_is_open(&g_playback));
    EXPECT_EQ(riders_of(control_replayed), replayed);
    EXPECT_EQ(riders_of(control_local), 1);

    // A new race while the demo plays: the playback is closed first.
    g.press("esc");
    ASSERT_TRUE(g.click("New Race"));
    ASSERT_TRUE(g.click("Start"));
    EXPECT_EQ(g_game.menu, menu_none);
    EXPECT_FALSE(playback_is_open(&g_playback));
    EXPECT_EQ(riders_of(control_replayed), 0);
    EXPECT_EQ(riders_of(control_local), 1);

    // Time Trial: the player alone against the clock.
    g.press("esc");
    ASSERT_TRUE(g.click("Time Trial"));
    ASSERT_EQ(g_game.menu, menu_time_trial);
    ASSERT_TRUE(g.click("Start"));
    EXPECT_EQ(g_game.menu, menu_none);
    EXPECT_TRUE(g_race.time_trial);
    EXPECT_EQ(riders_of(control_local), 1);
    EXPECT_EQ(riders_of(control_robot), 0);

    // Points Series: the generated cup, entered.
    g.press("esc");
    ASSERT_TRUE(g.click("Points Series"));
    ASSERT_EQ(g_game.menu, menu_series_list);
    ASSERT_GT(g_series_count, 0);
    int cup = -1;
    for (int i = 0; i < g_series_count; i++)
        if (strcmp(g_series[i].name, "Rabbit Hill Cup") == 0) cup = i;
    ASSERT_GE(cup, 0);
    ASSERT_TRUE(g.click("Rabbit Hill Cup"));
    ASSERT_EQ(g_game.menu, menu_series);
    EXPECT_STREQ(game_harness::page().title, "Next Event: Rabbit Hill Cup Round 1");
    EXPECT_TRUE(page_says("No.") && page_says("Total") && page_says("Rd 1"));
    ASSERT_TRUE(g.click("Enter Next Event"));
    EXPECT_EQ(g_game.menu, menu_none);
    EXPECT_EQ(g_series_in_progress.series, cup);
    EXPECT_STREQ(g_race.track_folder, "rabbithill");
    EXPECT_EQ(riders_of(control_robot), g_series[cup].robot_count);
    g.frames(3);

    // Left for a new race, the event counts (the player unplaced): the
    // series page moves on to the next event.
    g.press("esc");
    ASSERT_TRUE(g.click("New Race"));
    ASSERT_TRUE(g.click("Start"));
    EXPECT_EQ(g_series[cup].events_completed, 1);
    g.press("esc");
    ASSERT_TRUE(g.click("Points Series"));
    ASSERT_TRUE(g.click("Rabbit Hill Cup"));
    EXPECT_STREQ(game_harness::page().title, "Next Event: Rabbit Hill Cup Round 2");
    EXPECT_TRUE(page_says("25")) << "the winner's points in the first round";
    ASSERT_TRUE(g.click("Reset Points"));
    EXPECT_EQ(g_series[cup].events_completed, 0);
    EXPECT_STREQ(game_harness::page().title, "Next Event: Rabbit Hill Cup Round 1");
    EXPECT_EQ(g.finish(), 0);
    release_generated_data();
}

// The race behind the menus is being recorded to the demo the player
// chooses to watch: the recording is finished and turned off, and the demo
// plays whole.
TEST(MenuWalk, WatchingTheDemoBeingRecordedTurnsRecordingOff) {
    std::string home;
    ASSERT_TRUE(use_generated_data("menuwalk_record", &home));
    game_harness g;
    ASSERT_TRUE(g.start({"--track", "testflat"}));
    g_config.record.index = 1;
    g.press("esc");
    ASSERT_TRUE(g.click("New Race"));
    ASSERT_TRUE(g.click("Start"));
    ASSERT_NE(g_recording.s, nullptr);
    int recorded = riders_of(control_local) + riders_of(control_robot);
    g.frames(20);

    g.press("esc");
    ASSERT_TRUE(g.click("Playback Race"));
    ASSERT_GE(game_harness::find("default"), 0) << "the demo recorded since start-up is listed";
    ASSERT_TRUE(g.click("default"));
    EXPECT_TRUE(message_shown("Can't record and play from same file - recording disabled"));
    EXPECT_EQ(g_config.record.index, 0);
    EXPECT_EQ(g_recording.s, nullptr);
    ASSERT_TRUE(playback_is_open(&g_playback));
    EXPECT_EQ(g_game.menu, menu_none);
    EXPECT_EQ(riders_of(control_replayed), recorded);
    EXPECT_GT(playback_last_tick(&g_playback), 0);
    EXPECT_EQ(g.finish(), 0);
    release_generated_data();
}

// The graphics page switches the window to the chosen mode.
TEST(MenuWalk, SwitchToSelectedModeNow) {
    std::string home;
    ASSERT_TRUE(use_generated_data("menuwalk_mode", &home));
    game_harness g;
    ASSERT_TRUE(g.start());
    g.frames(2);
    ASSERT_TRUE(g_window->fullscreen) << "the default video mode";
    ASSERT_TRUE(g.click("Graphics/Sound Setup"));
    ASSERT_TRUE(g.select_with_keys("Video Mode"));
    for (int guard = 0; guard < 64 && strcmp(choice_text(&g_config.video_mode), "Windowed") != 0; guard++)
        g.press("right");
    ASSERT_STREQ(choice_text(&g_config.video_mode), "Windowed");
    ASSERT_TRUE(g.click("Switch To Selected Mode Now"));
    g.frames(2);
    EXPECT_FALSE(g_window->fullscreen);
    EXPECT_EQ(g_window->width, (int)g_config.xres);
    EXPECT_EQ(g_window->height, (int)g_config.yres);
    // The page follows the window's new size.
    ASSERT_TRUE(g.click("Back to Main Menu"));
    EXPECT_EQ(g_game.menu, menu_main);

    EXPECT_EQ(g.finish(), 0);
    release_generated_data();
}

// The multiplayer page connects to the server typed in its Server item (a
// loopback socket standing in for the server hears the game's hello), keeps
// the address in the history, lists the riders the connection knows of, and
// Disconnect ends the connection and leaves the page open.
TEST(MenuWalk, TheMultiplayerPageConnectsListsTheRidersAndDisconnects) {
    std::string home;
    ASSERT_TRUE(use_generated_data("menuwalk_net", &home));
    udp_peer server;
    ASSERT_TRUE(server.open());
    game_harness g;
    ASSERT_TRUE(g.start());
    g.frames(2);
    ASSERT_TRUE(g.click("Multiplayer"));
    ASSERT_EQ(g_game.menu, menu_multiplayer);
    EXPECT_TRUE(page_says("Not connected to a server"));

    // Connect with no address says so and stays.
    ASSERT_TRUE(g.select_with_keys("Server"));
    g.press("end");
    for (int i = 0; i < 130 && g_config.server_name.text[0]; i++) g.press("backspace");
    ASSERT_STREQ(g_config.server_name.text, "");
    ASSERT_TRUE(g.click("Connect"));
    EXPECT_EQ(g_game.menu, menu_multiplayer);
    EXPECT_FALSE(net_connected());

    std::string address = server.address();
    ASSERT_TRUE(g.select_with_keys("Server"));
    g.type(address.c_str());
    ASSERT_STREQ(g_config.server_name.text, address.c_str());
    ASSERT_TRUE(g.click("Connect"));
    EXPECT_EQ(g_game.menu, menu_none) << "Connect closes the menus";
    EXPECT_STREQ(g_config.server_name_hist[0].text, address.c_str());
    bool heard = false;
    for (int i = 0; i < 60 && !heard; i++) {
        g.frame();
        heard = !server.take().empty();
    }
    EXPECT_TRUE(heard) << "the game said hello to the server";
    ASSERT_TRUE(net_connected());

    // Back on the page: Disconnect, and the riders the server told of.
    int slot = 5;
    g_remote_riders[slot] = net_rider_description{};
    snprintf(g_remote_riders[slot].name, sizeof g_remote_riders[slot].name, "Ann");
    snprintf(g_remote_riders[slot].number, sizeof g_remote_riders[slot].number, "11");
    snprintf(g_remote_riders[slot].bike, sizeof g_remote_riders[slot].bike, "yz250f(2017)");
    g_remote_riders[slot].given = true;
    g_net.ping[slot] = 64;  // half a second
    g.press("esc");
    ASSERT_TRUE(g.click("Multiplayer"));
    ASSERT_GE(game_harness::find("Disconnect"), 0);
    EXPECT_TRUE(page_says("Ann"));
    EXPECT_TRUE(page_says("11"));
    EXPECT_TRUE(page_says("5"));
    EXPECT_TRUE(page_says("500"));
    EXPECT_TRUE(page_says("yz250f(2017)"));
    EXPECT_FALSE(page_says("Not connected to a server"));

    ASSERT_TRUE(g.click("Disconnect"));
    EXPECT_FALSE(net_connected());
    EXPECT_TRUE(message_shown("Disconnected"));
    EXPECT_EQ(g_game.menu, menu_multiplayer) << "Disconnect leaves the page open";
    EXPECT_GE(game_harness::find("Connect"), 0);
    EXPECT_FALSE(page_says("Ann"));

    // Request Restart off a server sends nothing and closes the menus.
    server.take();
    ASSERT_TRUE(g.click("Request Restart"));
    EXPECT_EQ(g_game.menu, menu_none);
    g.frames(3);
    EXPECT_TRUE(server.take().empty());
    g_remote_riders[slot] = net_rider_description{};
    g_net.ping[slot] = 0;
    EXPECT_EQ(g.finish(), 0);
    release_generated_data();
}

// The bike setup changed in the menus reaches the player's bike standing
// at the gate at once; a rolling bike is left alone, and a second try
// within ten seconds brings the mechanic's complaint.
TEST(MenuWalk, SetupEditsReachTheStandingBikeAndTheMechanicRefusesARollingOne) {
    std::string home;
    ASSERT_TRUE(use_generated_data("menuwalk_setup", &home));
    game_harness g;
    ASSERT_TRUE(g.start({"--track", "testflat"}));
    g.frames(60);  // the bike settles at the gate
    bike_state* b = g_sim.bikes[g_race.local_slot];
    ASSERT_NE(b, nullptr);
    double drive = b->drivetrain.final_drive;
    g.press("esc");
    ASSERT_TRUE(g.select_with_keys("Bike Setup"));
    g.press("enter");
    ASSERT_TRUE(g.select_with_keys("Suspension and Gearing"));
    g.press("enter");
    ASSERT_EQ(g_game.menu, menu_suspension);
    ASSERT_TRUE(g.select_with_keys("Rear Sprocket"));
    g.press("right");
    EXPECT_GT(b->drivetrain.final_drive, drive) << "a tooth more on the rear sprocket";
    drive = b->drivetrain.final_drive;

    // Rolling: nothing is applied; the second refusal says why.
    dBodySetLinearVel(b->bodies[bike_body_frame], 0, 0, -3);
    g.press("left");
    EXPECT_EQ(b->drivetrain.final_drive, drive);
    EXPECT_FALSE(message_shown("Mechanic can't keep up"));
    g.press("right");
    EXPECT_EQ(b->drivetrain.final_drive, drive);
    EXPECT_TRUE(message_shown("Settings not applied.  Mechanic can't keep up error."));
    EXPECT_EQ(g.finish(), 0);
    release_generated_data();
}

}  // namespace
