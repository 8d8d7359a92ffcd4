// The track's solid statues in the game tick: a bike ridden into a solid
// statue stops against it, and one that is not solid is ridden through.
#include <fstream>

#include "ride_fixture.h"
#include "sim/objects.h"
#include "track/scenery.h"

namespace ride_test {
namespace {

struct ObjectsTest : RideTest {
    std::string wall;
    void SetUp() override {
        RideTest::SetUp();
        scenery_free();
        objects_use_shapes();
        // A wall of five spheres 3 ft high and 12 ft wide.
        wall = home + "/wall.shp";
        std::ofstream(wall) << "5\n-6 1.5 0 1.5 1 25000 2500\n-3 1.5 0 1.5 1 25000 2500\n0 1.5 0 1.5 1 25000 2500\n"
                               "3 1.5 0 1.5 1 25000 2500\n6 1.5 0 1.5 1 25000 2500\n";
    }
    void TearDown() override {
        scenery_free();
        g_scenery_hooks = scenery_hooks{};
        RideTest::TearDown();
    }
    // Rides at full throttle towards a statue 30 ft ahead; the frame's
    // smallest z (the bike rides towards -z).
    double ride_at_statue(const char* shape, double* wall_z) {
        begin("testflat");
        const dReal* p = position(bike());
        *wall_z = p[2] - 30;
        statue_create(&g_terrain, (float)p[0], 0, (float)*wall_z, 0, nullptr, nullptr, shape);
        scenery_build_regions(g_terrain.world_size, 0);
        double least = p[2];
        hold({0, 1}, 6 * ticks_per_second, [&] {
            least = std::fmin(least, position(bike())[2]);
            return true;
        });
        return least;
    }
};

TEST_F(ObjectsTest, BikeRiddenIntoASolidStatueStopsAgainstIt) {
    double wall_z;
    double least = ride_at_statue(wall.c_str(), &wall_z);
    EXPECT_GT(least, wall_z + 1.5) << "the frame went through the wall";
    EXPECT_LT(std::fabs(dBodyGetLinearVel(bike()->bodies[bike_body_frame])[2]), 10.0);
}

TEST_F(ObjectsTest, StatueWithoutAShapeIsRiddenThrough) {
    double wall_z;
    double least = ride_at_statue(nullptr, &wall_z);
    EXPECT_LT(least, wall_z - 20);
}

}  // namespace
}  // namespace ride_test
