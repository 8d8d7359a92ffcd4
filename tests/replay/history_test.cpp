// The state history: the ring's order and bounds, choosing and mixing the
// states around a tick, and packing a real bike's state and placing another
// bike from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "replay/history.h"
#include "replay/packed.h"
#include "sim/ride_fixture.h"
#include "sim/state.h"

namespace {

// A record whose x position field reads v (24 bits, little-endian), the
// rest zero but for a unit frame quaternion.
std::vector<uint8_t> record(uint32_t v) {
    std::vector<uint8_t> r(packed_size, 0);
    r[0] = (uint8_t)v;
    r[1] = (uint8_t)(v >> 8);
    r[2] = (uint8_t)(v >> 16);
    r[9] = r[10] = 0xff;  // w = 1
    for (int k = 11; k < 17; k += 2) r[k + 1] = 0x80;  // x, y, z = 0 (32768 of 65535)
    return r;
}
uint32_t x_of(const uint8_t* r) { return r[0] | r[1] << 8 | r[2] << 16; }

struct History : ::testing::Test {
    void SetUp() override {
        history_clear();
        message_clear();
    }
    void TearDown() override { history_clear(); }
    static bool add(int slot, int tick) { return history_add(slot, record(tick * 10).data(), tick); }
    // The ticks walking back from the head, until an empty entry.
    static std::vector<int> ticks(int slot) {
        std::vector<int> t;
        const history_ring& r = g_history[slot];
        for (int k = 0; k < history_size; k++) {
            int i = ((r.head - k) % history_size + history_size) % history_size;
            if (r.ticks[i] < 0) break;
            t.push_back(r.ticks[i]);
            EXPECT_EQ(x_of(r.states[i]), (uint32_t)r.ticks[i] * 10) << "the state went with its tick";
        }
        return t;
    }
};

TEST_F(History, KeepsTickOrder) {
    EXPECT_TRUE(add(3, 8));
    EXPECT_TRUE(add(3, 16));
    EXPECT_TRUE(add(3, 4));   // older than all: at the tail
    EXPECT_TRUE(add(3, 12));  // between: the newer one moves on
    EXPECT_FALSE(add(3, 12)) << "a tick already stored changes nothing";
    EXPECT_EQ(ticks(3), (std::vector<int>{16, 12, 8, 4}));
    EXPECT_EQ(g_history[3].pending, 4);
    EXPECT_EQ(history_newest_tick(3), 16);
    EXPECT_EQ(history_newest_tick(4), -1);
}

TEST_F(History, AFullRingDropsWhatIsOlderThanEverything) {
    for (int t = 1000; t < 1000 + 4 * history_size; t += 4) ASSERT_TRUE(add(0, t));
    std::vector<int> full = ticks(0);
    ASSERT_EQ(full.size(), (size_t)history_size);
    EXPECT_FALSE(add(0, 10)) << "older than every stored state";
    EXPECT_EQ(ticks(0), full);
    // One in the middle: the oldest gives way, the order holds.
    EXPECT_TRUE(add(0, 1002));
    std::vector<int> now = ticks(0);
    ASSERT_EQ(now.size(), (size_t)history_size);
    EXPECT_EQ(now.back(), 1002);
    EXPECT_EQ(now[now.size() - 2], 1004);
    EXPECT_EQ(now.front(), full.front());
    EXPECT_EQ(g_history[0].pending, history_size) << "pending stops at the ring's size";
}

TEST_F(History, SlotsOutOfRangeAreRefused) {
    for (int slot : {-1, (int)max_riders, 100000}) {
        message_clear();
        EXPECT_FALSE(history_add(slot, record(1).data(), 5));
        EXPECT_STREQ(g_messages.lines[(g_messages.next + message_ring_lines - 1) % message_ring_lines],
                     "add_state_to_history: slot out of range\n");
        history_pick p;
        EXPECT_FALSE(history_choose(slot, 5, &p));
    }
}

TEST_F(History, ChoosesAndMixesTheStatesAroundTheTick) {
    history_pick p;
    EXPECT_FALSE(history_choose(0, 10, &p)) << "an empty ring";
    add(0, 100);
    ASSERT_TRUE(history_choose(0, 500, &p));
    EXPECT_EQ(x_of(p.record), 1000u) << "one record: exactly it";
    EXPECT_EQ(p.ticks, 1);
    add(0, 104);
    add(0, 108);
    struct row {
        int wanted;
        uint32_t x;  // the record's x field
        int ticks;
    } rows[] = {
        {106, 1060, 4},  // halfway between 104 and 108
        {104, 1040, 4},  // on a state: 100..104, 104 itself
        {108, 1080, 4},
        {50, 1000, 1},   // before the oldest: the oldest as it is
        {-5, 1000, 1},
        {140, 1400, 4},  // carried on past the newest
        {300, 1720, 4},  // but no more than half a second
    };
    for (const row& c : rows) {
        ASSERT_TRUE(history_choose(0, c.wanted, &p)) << c.wanted;
        EXPECT_NEAR((double)x_of(p.record), (double)c.x, 1) << c.wanted;
        EXPECT_EQ(p.ticks, c.ticks) << c.wanted;
    }
}

TEST_F(History, PendingEntriesAreTakenOldestFirst) {
    add(2, 20);
    add(2, 24);
    add(2, 28);
    std::vector<int> got;
    auto take = [](void* context, int tick, const uint8_t*) { ((std::vector<int>*)context)->push_back(tick); };
    EXPECT_EQ(history_take_pending(2, take, &got), 3);
    EXPECT_EQ(got, (std::vector<int>{20, 24, 28}));
    add(2, 32);
    got.clear();
    history_take_pending(2, take, &got);
    EXPECT_EQ(got, (std::vector<int>{32}));
}

TEST(PackedMix, QuaternionsMixOnTheSameSideAndStayUnit) {
    packed_set_range(1024, 0, 100);
    auto quat_record = [](double w, double x, double y, double z) {
        std::vector<uint8_t> r(packed_size, 0);
        const double q[4] = {w, x, y, z};
        for (int k = 0; k < 4; k++) {
            uint32_t v = (uint32_t)std::floor((q[k] + 1) / 2 * 65535);
            r[9 + 2 * k] = (uint8_t)v;
            r[10 + 2 * k] = (uint8_t)(v >> 8);
        }
        return r;
    };
    auto quat_of = [](const uint8_t* r, double q[4]) {
        for (int k = 0; k < 4; k++) q[k] = (r[9 + 2 * k] | r[10 + 2 * k] << 8) / 65535.0 * 2 - 1;
    };
    // The same turn written as q and -q: the mix is that turn, not a zero.
    double s = std::sqrt(0.5);
    std::vector<uint8_t> a = quat_record(s, s, 0, 0), b = quat_record(-s, -s, 0, 0), out(packed_size);
    packed_mix(a.data(), b.data(), 0.5, out.data());
    double q[4];
    quat_of(out.data(), q);
    EXPECT_NEAR(std::fabs(q[0]), s, 1e-3);
    EXPECT_NEAR(std::fabs(q[1]), s, 1e-3);
    EXPECT_NEAR(q[0] * q[1], 0.5, 1e-3) << "same sign";
    // Two turns apart: halfway is between them and of unit length.
    std::vector<uint8_t> c = quat_record(1, 0, 0, 0);
    packed_mix(c.data(), a.data(), 0.5, out.data());
    quat_of(out.data(), q);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-3);
    EXPECT_NEAR(std::atan2(q[1], q[0]), std::atan2(s, s) / 2, 1e-3);
    // f = 0 copies a, status byte included; otherwise the status is a's.
    c[36] = 0x35;
    a[36] = 0x12;
    packed_mix(c.data(), a.data(), 0, out.data());
    EXPECT_EQ(out, c);
    packed_mix(c.data(), a.data(), 0.9, out.data());
    EXPECT_EQ(out[36], 0x35);
}

using ride_test::RideTest;

TEST_F(RideTest, APackedStatePlacesAnotherBikeWhereTheFirstWas) {
    begin("testflat", {}, 2);
    packed_set_range(g_terrain.world_size, g_terrain.min_height, g_terrain.max_height);
    // Ride a little: steering, suspension and wheels away from rest.
    hold({0.5f, 0.8f}, 256);
    bike_state* a = ride_bike(0);
    bike_state* b = ride_bike(1);
    uint8_t r[packed_size];
    packed_from_bike(a, r);
    bike_packed_fields f;
    packed_decode(r, 5, &a->spec, &f);
    bike_pose_from_packed(b, &f, 5);
    for (int i = 0; i < bike_body_count; i++) {
        const dReal* p = dBodyGetPosition(a->bodies[i]);
        const dReal* q = dBodyGetPosition(b->bodies[i]);
        EXPECT_LT(std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]), 0.05) << "body " << i;
        const dReal* qa = dBodyGetQuaternion(a->bodies[i]);
        const dReal* qb = dBodyGetQuaternion(b->bodies[i]);
        double dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
        if (i != bike_body_front_wheel && i != bike_body_rear_wheel)
            EXPECT_GT(std::fabs(dot), 0.9995) << "body " << i;
    }
    EXPECT_NEAR(f.engine_rpm, a->drivetrain.engine_speed * 60 / (2 * M_PI), 1);
    EXPECT_EQ(f.status & 7, a->controls.gear);

    // A value that is not finite packs as the bottom of its range, never the top.
    for (double bad : {(double)NAN, (double)INFINITY}) {
        a->drivetrain.engine_speed = bad;
        packed_from_bike(a, r);
        EXPECT_EQ(r[37] | r[38] << 8, 0) << bad;
    }
}

TEST(PackedRange, HoldsTheGroundWithRoomForBikesAbove) {
    // A flat field still leaves room for a bike on it and in the air.
    packed_set_range(2048, 10, 10);
    EXPECT_LE(g_packed_range.low, 10 - packed_room_below);
    EXPECT_GE(g_packed_range.low + g_packed_range.span, 10 + packed_room_above);
    packed_set_range(2048, 10, 80);
    EXPECT_DOUBLE_EQ(g_packed_range.low, 10 - packed_room_below);
    EXPECT_DOUBLE_EQ(g_packed_range.low + g_packed_range.span, 80 + packed_room_above);
    packed_set_range(NAN, NAN, INFINITY);
    EXPECT_GT(g_packed_range.world_size, 0);
    EXPECT_GE(g_packed_range.span, 1);
}

}  // namespace
