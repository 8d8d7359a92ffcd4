// The main loop on the scripted platform: frame credit, ticks per frame,
// events dealt out by due time, and what stands still behind a menu.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "race/rules.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "frame/startup.h"
#include "net/client.h"
#include "support/scripted_game.h"

namespace {

// A rider without bodies: the loop hands the local player's controls to it,
// and with no physics world the game tick never steps it.
bike_state s_rider;
bike_state* const fake_rider = &s_rider;

// Records the controls the local player's rider gets each tick.
std::vector<std::vector<float>> g_seen;
void record_controls(const float* c) { g_seen.push_back(std::vector<float>(c, c + control_values)); }

struct LoopTest : ::testing::Test {
    void SetUp() override {
        scripted_game_begin(100.0);
        g_seen.clear();
        g_game.track_loaded = true;
    }
    void watch_local_player() {
        g_sim.bikes[0] = fake_rider;
        g_sim.control_kind[0] = control_local;
        g_game.watched_slot = 0;
        g_game.view_mode = view_rider;
        g_frame_hooks.player_controls = record_controls;
    }
    int run_frame_after(double seconds) {
        int before = g_sim.tick;
        scripted_advance(seconds);
        main_loop_frame();
        return g_sim.tick - before;
    }
};

TEST_F(LoopTest, StallIsCappedAtSixteenTicks) {
    EXPECT_EQ(run_frame_after(1.0), 16);
    EXPECT_DOUBLE_EQ(g_timing.longest_credit, 0.125);
    EXPECT_EQ(g_timing.histogram[7], 1);
}

TEST_F(LoopTest, ShortFrameSleepsUntilOneTickIsOwed) {
    int ticks = run_frame_after(0.001);
    EXPECT_EQ(ticks, 1);
    EXPECT_NEAR(scripted_slept(), tick_length - 0.001, 1e-9);
}

TEST_F(LoopTest, LockRateCreditsExactlyItsPeriodAndCarriesTheRemainder) {
    g_startup.lock_rate = 30;
    int total = 0;
    for (int frame = 0; frame < 30; frame++) {
        int ticks = run_frame_after(0.0);
        EXPECT_TRUE(ticks == 4 || ticks == 5) << ticks;
        total += ticks;
        EXPECT_DOUBLE_EQ(g_timing.shortest_credit, 1.0 / 30);
        EXPECT_DOUBLE_EQ(g_timing.longest_credit, 1.0 / 30);
    }
    EXPECT_EQ(total, 128);  // 30 frames of 1/30 s owe one second
}

// A last frame stamped ahead of the clock (another clock was in use before)
// waits one frame at most, with or without a locked rate.
TEST_F(LoopTest, ALastFrameAheadOfTheClockWaitsOneFrameAtMost) {
    for (int lock : {0, 64}) {
        g_startup.lock_rate = lock;
        g_timing.previous = scripted_now() + 100;
        double before = scripted_slept();
        double credit = frame_credit();
        EXPECT_LE(scripted_slept() - before, 1.0 / 64 + 1e-9) << lock;
        EXPECT_GT(credit, 0) << lock;
        EXPECT_LE(g_timing.previous, scripted_now()) << lock;
    }
    g_startup.lock_rate = 0;
}

TEST_F(LoopTest, WarpCreditsOneHundredTicksWithoutWaiting) {
    g_startup.warp = true;
    EXPECT_EQ(run_frame_after(0.0), 100);
    EXPECT_EQ(scripted_slept(), 0.0);
}

TEST_F(LoopTest, EventsReachTheTickTheirStampIsDueIn) {
    watch_local_player();
    double start = scripted_now();
    // Both keys go down inside the second tick; the brake is let go in the
    // third. The frame then owes four ticks.
    event_post(test_key("up"), true, start + 1.2 * tick_length);
    event_post(test_key("down"), true, start + 1.7 * tick_length);
    event_post(test_key("down"), false, start + 2.5 * tick_length);
    EXPECT_EQ(run_frame_after(4 * tick_length), 4);
    ASSERT_EQ(g_seen.size(), 4u);
    EXPECT_EQ(g_seen[0][control_throttle], 0);
    EXPECT_EQ(g_seen[1][control_throttle], 1);
    EXPECT_EQ(g_seen[1][control_front_brake], 1);
    EXPECT_EQ(g_seen[2][control_front_brake], 0);
    EXPECT_EQ(g_seen[3][control_throttle], 1);
}

TEST_F(LoopTest, LastDueTickTakesEveryPendingEvent) {
    watch_local_player();
    // Stamped after the frame's own clock reading: only the last tick takes it.
    event_post(test_key("up"), true, scripted_now() + 10);
    EXPECT_EQ(run_frame_after(2 * tick_length), 2);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0][control_throttle], 0);
    EXPECT_EQ(g_seen[1][control_throttle], 1);
}

TEST_F(LoopTest, OpposedBindingsCancel) {
    watch_local_player();
    event_post(test_key("left"), true, scripted_now());
    event_post(test_key("right"), true, scripted_now());
    event_post(test_key("r"), true, scripted_now());
    run_frame_after(tick_length);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0][control_steer], 0);
    EXPECT_EQ(g_seen[0][control_lean], -1);  // lean forward
}

TEST_F(LoopTest, SinglePlayerStandsStillBehindAMenuButARobotRaceRuns) {
    watch_local_player();
    g_game.menu = 0;
    EXPECT_EQ(run_frame_after(0.05), 0);
    g_sim.control_kind[0] = control_robot;  // watching a robot
    EXPECT_GT(run_frame_after(0.05), 0);
}

TEST_F(LoopTest, PauseStopsTicksAndStepRunsExactlyOne) {
    watch_local_player();
    event_post(test_key("pause"), true, scripted_now());
    run_frame_after(tick_length);
    EXPECT_TRUE(g_game.paused);
    int tick = g_sim.tick;
    EXPECT_EQ(run_frame_after(0.1), 0);
    event_post(test_key("."), true, scripted_now() + 0.01);
    run_frame_after(0.1);
    EXPECT_EQ(g_sim.tick, tick + 1);
}

TEST_F(LoopTest, PauseKeyDoesNothingOnAServerAndStepNeedsAPause) {
    watch_local_player();
    g_race.on_server = true;
    g_net.newest_server_tick = 1000000;
    event_post(test_key("pause"), true, scripted_now());
    run_frame_after(tick_length);
    EXPECT_FALSE(g_game.paused);
    g_race.on_server = false;
    int tick = g_sim.tick;
    event_post(test_key("."), true, scripted_now());
    int ran = run_frame_after(tick_length);
    EXPECT_EQ(g_sim.tick - tick, ran);  // no extra tick from the step key
}

TEST_F(LoopTest, TabCyclesTheViewMode) {
    struct step {
        bool editor;
        int from, to;
    } cases[] = {
        {false, view_rider, view_chase}, {true, view_rider, view_editor}, {false, view_chase, view_track_camera},
        {false, view_track_camera, view_rider}, {false, view_editor, view_chase},
    };
    for (const step& c : cases) {
        scripted_game_begin(100.0);
        g_game.track_loaded = true;
        g_sim.bikes[0] = fake_rider;
        g_sim.control_kind[0] = control_robot;
        g_settings.editor_allowed = c.editor;
        g_game.view_mode = c.from;
        event_post(key_tab_char, true, scripted_now());
        scripted_advance(tick_length);
        main_loop_frame();
        EXPECT_EQ(g_game.view_mode, c.to) << "from " << c.from << " editor " << c.editor;
    }
}

TEST_F(LoopTest, CloseKeyEndsTheLoop) {
    event_post(key_close, true, scripted_now());
    scripted_advance(tick_length);
    EXPECT_FALSE(main_loop_frame());
}

TEST_F(LoopTest, FailedPresentEndsTheLoop) {
    scripted_set_present_fails(true);
    EXPECT_FALSE(main_loop_frame());
    scripted_set_present_fails(false);
}

TEST_F(LoopTest, ServerStretchesTheCreditToStayInStep) {
    g_race.on_server = true;
    g_sim.tick = 1000;
    g_sim.gate_drop_tick = 5000;  // before the start
    struct stretch {
        int server_ahead_ticks;
        double factor;
    } cases[] = {
        {1 - 128, 0.5},  // we are a second ahead of the server
        {1 + 128, 4.0},  // a second behind before the start
        {1, 1.0},        // in step
    };
    for (const stretch& c : cases) {
        g_net.newest_server_tick = g_sim.tick + c.server_ahead_ticks;
        g_timing.previous = scripted_now();
        scripted_advance(0.05);
        EXPECT_NEAR(frame_credit(), 0.05 * c.factor, 1e-12) << c.server_ahead_ticks;
    }
    // After the start a second behind runs an eighth faster.
    g_sim.gate_drop_tick = 0;
    g_net.newest_server_tick = g_sim.tick + 1 + 128;
    g_timing.previous = scripted_now();
    scripted_advance(0.05);
    EXPECT_NEAR(frame_credit(), 0.05 * 1.125, 1e-12);
}

TEST_F(LoopTest, ChaseCameraFollowsTheControlsWhenWatchingARobot) {
    g_sim.bikes[0] = fake_rider;
    g_sim.control_kind[0] = control_robot;
    g_game.view_mode = view_chase;
    event_post(test_key("left"), true, scripted_now());
    event_post(test_key("up"), true, scripted_now());
    double distance = g_startup.chase_distance;
    int ticks = run_frame_after(4 * tick_length);
    EXPECT_NEAR(g_startup.chase_heading, ticks * M_PI / 512, 1e-9);
    EXPECT_NEAR(g_startup.chase_distance, distance - ticks / 64.0, 1e-9);
}

}  // namespace

namespace {

// The second set of keys and the first game controller feed the same
// controls as the configured keys; a key the configuration took for
// something else is left to it.
TEST_F(LoopTest, SecondKeysAndTheGamepadRideToo) {
    window_close(g_window);
    scripted_clear_devices();
    int pad = scripted_add_device("Pad", 6, 15, false);
    window_open("test", 640, 480, 32, 0, 16, 0, 0);
    extra_bindings_resolve();
    watch_local_player();

    event_post(test_key("w"), true, scripted_now());
    event_post(test_key("a"), true, scripted_now());
    run_frame_after(tick_length);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0][control_throttle], 1);
    EXPECT_EQ(g_seen[0][control_steer], 1);  // left
    event_post(test_key("w"), false, scripted_now());
    event_post(test_key("a"), false, scripted_now());

    // Right trigger, stick hard right, right shoulder held.
    scripted_device_axis(pad, 5, 32767);
    scripted_device_axis(pad, 0, 32767);
    scripted_device_button(pad, 10, true, scripted_now());
    run_frame_after(tick_length);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_NEAR(g_seen[1][control_throttle], 1, 1e-3);
    EXPECT_NEAR(g_seen[1][control_steer], -1, 1e-3);
    EXPECT_EQ(g_seen[1][control_shift], 1);
    EXPECT_EQ(g_seen[1][control_front_brake], 0) << "a trigger at rest brakes nothing";

    // Stick at rest, in its dead zone: no steering.
    scripted_device_axis(pad, 0, 2000);
    run_frame_after(tick_length);
    EXPECT_EQ(g_seen[2][control_steer], 0);

    // "a" bound to the clutch in the configuration: it no longer steers.
    g_config.bindings[bind_clutch].code = test_key("a");
    extra_bindings_resolve();
    event_post(test_key("a"), true, scripted_now());
    run_frame_after(tick_length);
    EXPECT_EQ(g_seen[3][control_steer], 0);
    EXPECT_EQ(g_seen[3][control_clutch], 1);

    window_close(g_window);
    scripted_clear_devices();
    for (extra_binding& x : g_extra_bindings) {
        axis_close(x.binding.axis);
        x.binding = {nullptr, nullptr, x.binding.key_name, x.binding.axis_name, x.binding.low, x.binding.high, -1, -1, 0};
    }
    window_open("test", 640, 480, 32, 0, 16, 0, 0);
}

TEST_F(LoopTest, EscOpensTheMenuOnlyWhenThereAreMenus) {
    watch_local_player();
    event_post(test_key("esc"), true, scripted_now());
    run_frame_after(tick_length);
    EXPECT_EQ(g_game.menu, -1) << "nothing to show: the race goes on";
    EXPECT_EQ(g_seen.size(), 1u);

    static int32_t s_menu_keys = 0;
    g_frame_hooks.menu_key = [](int32_t) { s_menu_keys++; };
    event_post(test_key("esc"), true, scripted_now());
    run_frame_after(tick_length);
    EXPECT_EQ(g_game.menu, 0);
    EXPECT_EQ(g_seen.size(), 1u) << "the player's race stands still behind the menu";
    event_post(test_key("esc"), true, scripted_now());
    run_frame_after(tick_length);
    EXPECT_EQ(g_game.menu, -1);
    EXPECT_EQ(s_menu_keys, 0) << "Esc itself is not a menu key";
}

}  // namespace
