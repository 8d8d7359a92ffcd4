// A race on a server as the client builds it (the race reset of the
// server's line-up on the test track) and the other clients' riders in the
// game tick: replayed and idle, woken when they touch the local player,
// settling back; untouchable in warm-up and when their data is old.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/units.h"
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

// A remote rider circling at 30 ft/s whose states (every fourth tick) come
// 200 ms late, up to 60 ms later still, and one in ten never: shown from
// the states it has, it moves every tick by about what its speed allows,
// never jumping and never stopping.
TEST_F(RemoteRiders, LateAndLostStatesStillMoveTheRiderSmoothly) {
    bike_state* me = g_sim.bikes[0];
    bike_state* other = g_sim.bikes[1];
    const double radius = 40, speed = 30, centre_dx = 60;
    const int lag = 26, jitter = 8;
    struct in_flight {
        int arrives, tick;
        uint8_t state[packed_size];
    };
    std::vector<in_flight> flying;
    std::mt19937 random(7);
    auto position_of = [](const bike_state* b, double out[3]) {
        const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
        for (int k = 0; k < 3; k++) out[k] = p[k];
    };
    double previous[3] = {0, 0, 0};
    double step_most = 0, step_least = 1e9;
    const int ticks_in = 10 * 128, measure_from = 3 * 128;
    int start = g_sim.tick;
    for (int n = 0; n < ticks_in; n++) {
        int t = g_sim.tick;
        if (t % 4 == 0) {
            // The rider's state at tick t, sent now.
            double angle = (t - start) * tick_length * speed / radius;
            const double shift[3] = {centre_dx + radius * std::cos(angle), 0, radius * std::sin(angle)};
            in_flight f;
            bike_translate(me, shift);
            packed_from_bike(me, f.state);
            const double back[3] = {-shift[0], 0, -shift[2]};
            bike_translate(me, back);
            f.tick = t;
            f.arrives = t + lag + (int)(random() % (jitter + 1));
            if (random() % 10 != 0) flying.push_back(f);
        }
        for (size_t k = 0; k < flying.size();) {
            if (flying[k].arrives > t) {
                k++;
                continue;
            }
            history_add(1, flying[k].state, flying[k].tick);
            g_server_race.newest_data_tick[1] = std::max(g_server_race.newest_data_tick[1], flying[k].tick);
            flying.erase(flying.begin() + (long)k);
        }
        game_tick();
        double at[3];
        position_of(other, at);
        if (n > measure_from) {
            double d = std::hypot(at[0] - previous[0], at[2] - previous[2]);
            step_most = std::max(step_most, d);
            step_least = std::min(step_least, d);
        }
        for (int k = 0; k < 3; k++) previous[k] = at[k];
    }
    double per_tick = speed * tick_length;
    EXPECT_LT(step_most, 1.5 * per_tick) << "no jump";
    EXPECT_GT(step_least, 0.5 * per_tick) << "no stop";
}
