// The full physics (arcade physics off) with the default setup, ridden on the
// test tracks: the normal steering controller holds a steady turn at the
// lean its radius needs, stands a tipped bike back up, rides the slalom
// script through, and a table-top jump comes down on both wheels or throws
// the rider.
#include <cstdio>
#include <string>

#include "ride_fixture.h"
#include "base/maths.h"

namespace ride_test {
namespace {

constexpr double degree = pi / 180;

// One tick with these controls (steer is the input layer's value: positive
// turns left with the default reversed steering).
void ride_tick_with(bike_state* b, float steer, float throttle) {
    float record[control_values] = {};
    record[control_steer] = steer;
    record[control_throttle] = throttle;
    RideTest::give(b, record);
    game_tick();
}

double speed(const bike_state* b) { return RideTest::speed_mph(b) / mph; }

// Part throttle that holds a speed (ft/s), as a rider would.
float throttle_for(const bike_state* b, double target) {
    double t = 0.25 + 0.1 * (target - speed(b));
    return (float)(t < 0 ? 0 : t > 1 ? 1 : t);
}

// Full throttle up to the speed, then a second holding it.
void up_to_speed(bike_state* b, double target) {
    for (int t = 0; t < 20 * ticks_per_second && speed(b) < target; t++) ride_tick_with(b, 0, 1);
    for (int t = 0; t < ticks_per_second; t++) ride_tick_with(b, 0, throttle_for(b, target));
}

// Direction of travel over the ground, radians (0 towards -z, positive to the left).
double course(const bike_state* b) {
    const dReal* v = dBodyGetLinearVel(b->bodies[bike_body_frame]);
    return std::atan2(-v[0], -v[2]);
}

// Tips the whole bike by `angle` (positive to its left) about the line along
// its heading through the ground under the frame.
void tip(bike_state* b, double angle) {
    using namespace vecmath;
    const dReal* m = dBodyGetRotation(b->bodies[bike_body_frame]);
    vec back = unit(vec{m[2], 0, m[10]});  // rolling about the backward axis leans the bike left
    const dReal* p = RideTest::position(b);
    vec pivot{p[0], terrain_height(&g_terrain, (float)p[0], (float)p[2]), p[2]};
    vec offset = pivot - rotate(from_axis_angle(back, angle), pivot);
    const double axis[3] = {back.x, back.y, back.z}, move[3] = {offset.x, offset.y, offset.z};
    bike_place(b, axis, angle, move);
}

TEST_F(RideTest, SteadyTurnSettlesAtTheLeanItsRadiusNeeds) {
    struct turn {
        double mph;
        float steer;
    } cases[] = {{15, 0.2f}, {20, -0.2f}, {25, 0.1f}, {25, 0.3f}, {40, 0.1f}, {40, -0.3f}};
    for (const turn& c : cases) {
        SCOPED_TRACE(std::to_string(c.mph) + " mph, steer " + std::to_string(c.steer));
        begin("testflat", simulation);
        bike_state* b = bike();
        double target = c.mph / mph;
        up_to_speed(b, target);
        // Six seconds to settle, then two measured a second apart.
        for (int t = 0; t < 6 * ticks_per_second; t++) ride_tick_with(b, c.steer, throttle_for(b, target));
        double leans[3], radii[3], predicted = 0;
        for (int k = 0; k < 3; k++) {
            double from = course(b);
            double ground_speed = 0;
            for (int t = 0; t < ticks_per_second; t++) {
                ride_tick_with(b, c.steer, throttle_for(b, target));
                const dReal* v = dBodyGetLinearVel(b->bodies[bike_body_frame]);
                ground_speed += std::hypot(v[0], v[2]) / ticks_per_second;
            }
            double turned = wrap_angle(course(b) - from);  // rad in one second
            leans[k] = lean(b);
            radii[k] = ground_speed / std::fabs(turned);
            // A balanced turn leans towards its centre by atan(v^2 / (g R)).
            predicted = std::atan(ground_speed * ground_speed / (gravity * radii[k])) * (turned > 0 ? 1 : -1);
        }
        EXPECT_EQ(b->crash_count, 0);
        EXPECT_GT(leans[2] * c.steer, 0) << "leans the way the input turns it";
        EXPECT_NEAR(leans[2], leans[0], 0.5 * degree) << "the lean has settled";
        EXPECT_NEAR(radii[2], radii[0], 0.03 * radii[0]) << "the radius has settled";
        EXPECT_NEAR(leans[2], predicted, 5 * degree) << "radius " << radii[2] << " ft";
        EXPECT_NEAR(speed(b), target, 2 / mph);
        printf("[ figures  ] %2.0f mph, steer %+.2f: radius %.0f ft, lean %+.1f deg against %+.1f deg for the "
               "radius\n",
               c.mph, c.steer, radii[2], leans[2] / degree, predicted / degree);
    }
}

TEST_F(RideTest, TippedBikeComesBackUpright) {
    for (double mph_speed : {15.0, 25.0, 40.0}) {
        for (double side : {1.0, -1.0}) {
            SCOPED_TRACE(std::to_string(mph_speed) + " mph, tipped " + (side > 0 ? "left" : "right"));
            begin("testflat", simulation);
            bike_state* b = bike();
            double target = mph_speed / mph;
            up_to_speed(b, target);
            tip(b, side * 10 * degree);
            ASSERT_NEAR(lean(b), side * 10 * degree, 0.2 * degree);
            // When the lean comes within 3 degrees for good, no steer input.
            int upright = -1;
            double most = 0;
            for (int t = 0; t < 5 * ticks_per_second; t++) {
                ride_tick_with(b, 0, throttle_for(b, target));
                double l = std::fabs(lean(b));
                most = std::fmax(most, l);
                if (l > 3 * degree)
                    upright = -1;
                else if (upright < 0)
                    upright = t + 1;
            }
            ASSERT_GE(upright, 0) << "still leaning " << lean(b) / degree << " deg";
            EXPECT_LE(upright, 3 * ticks_per_second);
            EXPECT_LT(most, 12 * degree) << "straight back, not further over first";
            EXPECT_LT(std::fabs(lean(b)), 1 * degree);
            EXPECT_EQ(b->crash_count, 0);
            printf("[ figures  ] %2.0f mph, tipped 10 deg %s: within 3 deg of upright after %.2f s\n", mph_speed,
                   side > 0 ? "left " : "right", upright * tick_length);
        }
    }
}

// A script of tools/scripts ridden by the one bike of the ride, calling
// `each` after every tick.
void ride_script_file(const char* name, const std::function<void(int)>& each) {
    ride_script script;
    char error[512];
    std::string path = std::string(DW_SOURCE_DIR) + "/tools/scripts/" + name;
    ASSERT_TRUE(ride_script_read(path.c_str(), &script, error, sizeof error)) << error;
    ride_cursor cursor = {0, 0};
    for (int t = 0; t < script.ticks; t++) {
        ride_tick(&script, &cursor);
        each(t);
    }
    ride_script_free(&script);
}

TEST_F(RideTest, SlalomScriptRidesThroughWithoutAFall) {
    // As the README rides it: with the shipped setup file of the full physics.
    ride_options o;
    ride_options_defaults(&o);
    std::string setup = std::string(DW_SOURCE_DIR) + "/tools/scripts/full_physics.setup";
    o.setup = setup.c_str();
    char error[512];
    ASSERT_TRUE(ride_begin("testflat", test_bike, &o, error, sizeof error)) << error;
    bike_state* b = bike();
    ASSERT_EQ(b->arcade & bike_arcade_physics, 0);
    double left = 0, right = 0, lowest = 1e9;
    ride_script_file("slalom.txt", [&](int) {
        left = std::fmax(left, lean(b));
        right = std::fmin(right, lean(b));
        lowest = std::fmin(lowest, height_above_ground(b));
    });
    EXPECT_EQ(b->crash_count, 0);
    EXPECT_GT(left, 10 * degree) << "it weaved";
    EXPECT_LT(right, -10 * degree) << "it weaved";
    EXPECT_LT(std::fmax(left, -right), 45 * degree);
    EXPECT_GT(lowest, 1.2) << "on its wheels, not on its side";
    EXPECT_LT(std::fabs(lean(b)), 10 * degree) << "stands at the end";
    EXPECT_LT(speed_mph(b), 1);
    printf("[ figures  ] slalom: leaned %.1f deg left and %.1f deg right, %.1f deg at the end\n", left / degree,
           -right / degree, lean(b) / degree);
}

TEST_F(RideTest, TableTopLandsOnBothWheelsOrThrowsTheRider) {
    const double at[3] = {200, 244, 0};  // the jump lane
    begin("testramp", simulation, 1, at);
    bike_state* b = bike();
    int airborne = 0, touch = -1, both = -1, crashed = -1;
    double pitch_at_touch = 0;
    ride_script_file("table_top.txt", [&](int t) {
        bool front = b->wheels[bike_wheel_front].depth > 0, rear = b->wheels[bike_wheel_rear].depth > 0;
        if (crashed < 0 && b->crash_count > 0) crashed = t;
        if (touch < 0) {
            // The first touch after half a second in the air.
            if ((front || rear) && airborne > ticks_per_second / 2) {
                touch = t;
                pitch_at_touch = pitch(b);
            }
            airborne = front || rear ? 0 : airborne + 1;
        }
        if (touch >= 0 && both < 0 && front && rear) both = t;
    });
    ASSERT_GE(touch, 0) << "it never flew";
    if (crashed >= 0) {
        printf("[ figures  ] table-top: the landing at %.1f deg nose up threw the rider\n", pitch_at_touch / degree);
        return;
    }
    ASSERT_GE(both, 0) << "never on both wheels";
    EXPECT_LE(both - touch, ticks_per_second / 4) << "both wheels down within a quarter second";
    EXPECT_LT(pitch_at_touch, 50 * degree) << "not on the rear wheel, nose in the air";
    EXPECT_LT(std::fabs(lean(b)), 5 * degree);
    EXPECT_LT(height_above_ground(b), 2.5);
    printf("[ figures  ] table-top: touched down %.1f deg nose up, both wheels %.3f s later, no crash\n",
           pitch_at_touch / degree, (both - touch) * tick_length);
}

}  // namespace
}  // namespace ride_test
