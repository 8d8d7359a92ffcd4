// A race on a server as the client builds it (the race reset of the
// server's line-up on the test track) and the other clients' riders in the
// game tick: replayed and idle, woken when they touch the local player,
// settling back; untouchable in warm-up and when their data is old.
#include <gtest/gtest.h>

#include <cstring>

#include "files/config.h"
#include "game/catalogues.h"
#include "game/game.h"
#include "game/reset.h"
#include "net/client.h"
#include "race/rules.h"
#include "replay/history.h"
#include "replay/packed.h"
#include "sim/bike.h"
#include "sim/shape.h"
#include "sim/state.h"
#include "sim/world.h"
#include "support/generated_data.h"
#include "track/terrain.h"

namespace {

struct RemoteRiders : ::testing::Test {
    std::string home;

    void SetUp() override {
        ASSERT_TRUE(use_generated_data("dwremote", &home));
        config_defaults();
        game_settings_defaults();
        game_state_clear();
        ASSERT_TRUE(physics_world_create());
        game_start();
        track_list_build();
        net_reset();
        snprintf(g_net.track, sizeof g_net.track, "testflat");
        g_net.local_slot = 0;
        g_net.race_slot = 0;
        g_net.laps = 1;
        g_net.gate_drop_tick = 0;
        g_net.lineup[0] = net_lineup_local;
        g_net.lineup[1] = net_lineup_remote;
        g_remote_riders[1] = net_rider_description{};
        strcpy(g_remote_riders[1].bike, "yz250(2012)");
        strcpy(g_remote_riders[1].number, "42");
        g_remote_riders[1].given = true;
        ASSERT_TRUE(race_reset_from_server());
    }
    void TearDown() override {
        race_close();
        shape_cache_free();
        track_list_free();
        net_reset();
        game_state_clear();
        release_generated_data();
    }
    // The remote rider's newest state: the local rider's own pose moved by dx.
    static void remote_state_at(int tick, double dx) {
        uint8_t state[packed_size];
        bike_state* me = g_sim.bikes[0];
        const double shift[3] = {dx, 0, 0};
        bike_translate(me, shift);
        packed_from_bike(me, state);
        const double back[3] = {-dx, 0, 0};
        bike_translate(me, back);
        history_add(1, state, tick);
        g_server_race.newest_data_tick[1] = tick;
    }
    static void ticks(int n, double dx) {
        for (int i = 0; i < n; i++) {
            remote_state_at(g_sim.tick, dx);
            game_tick();
        }
    }
};

}  // namespace

TEST_F(RemoteRiders, TheServersRaceIsBuiltFromItsLineUp) {
    EXPECT_TRUE(g_race.on_server);
    EXPECT_EQ(g_race.local_slot, 0);
    ASSERT_TRUE(g_sim.bikes[0] && g_sim.bikes[1]);
    EXPECT_EQ(g_sim.control_kind[0], control_local);
    EXPECT_EQ(g_sim.control_kind[1], control_replayed);
    EXPECT_STREQ(g_sim.bikes[1]->spec.name, "yz250(2012)");
    EXPECT_STREQ(g_sim.bikes[1]->plate_text, "42");
    EXPECT_EQ(g_sim.bikes[1]->activity, 0) << "a remote rider starts idle";
    EXPECT_TRUE(g_terrain.deform_lock) << "every client rides the same ground";
    EXPECT_DOUBLE_EQ(g_packed_range.world_size, g_terrain.world_size);
}

TEST_F(RemoteRiders, ARiderThatTouchesThePlayerIsWokenAndSettles) {
    bike_state* other = g_sim.bikes[1];
    ticks(4, 30);
    EXPECT_EQ(other->activity, 0) << "apart: nothing happens";
    ticks(2, 0.5);  // on top of the player
    EXPECT_GT(other->activity, 0.25) << "woken by the touch";
    EXPECT_TRUE(bike_active(other));
    // Away again: a second later it is back in its replay.
    ticks(128, 30);
    EXPECT_FALSE(bike_active(other));
    EXPECT_EQ(other->activity, 0);
}

TEST_F(RemoteRiders, NoTouchInWarmUpOrFromARiderWhoseDataIsOld) {
    bike_state* other = g_sim.bikes[1];
    g_server_race.warmup = true;
    ticks(4, 0.5);
    EXPECT_EQ(other->activity, 0) << "collisions are off in warm-up";
    g_server_race.warmup = false;
    // States that stopped coming a second ago.
    remote_state_at(g_sim.tick, 0.5);
    g_sim.tick += 130;
    for (int i = 0; i < 4; i++) game_tick();
    EXPECT_EQ(other->activity, 0) << "a rider whose data is a second old is ghosted";
}
