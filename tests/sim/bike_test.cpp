// Tests of the bike's rigid-body assembly: the mass models against hand
// computation, joints in world space after placement, posing from recorded
// states (checked through the joints' own angle readings), the frozen and
// the pulled replayed bike, free fall, reset, activity, shapes and their
// cache, and "dwtool bike".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "base/log.h"
#include "base/mem.h"
#include "base/units.h"
#include "dwtool/commands.h"
#include "files/data.h"
#include "frame/frame.h"
#include "platform/logged.h"
#include "sim/bike.h"
#include "sim/shape.h"
#include "sim/state.h"
#include "sim/world.h"
#include "support/bike_world.h"
#include "support/temp_path.h"
#include "support/test_files.h"

namespace {

// A plain three-component vector in doubles for the hand computations. The operators below work
// component by component, and dot, len and unit build on each other, so unit expects a non-zero
// vector.
struct v3 {
    double x, y, z;
};
v3 operator-(v3 a, v3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
v3 operator+(v3 a, v3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
v3 operator*(v3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len(v3 a) { return std::sqrt(dot(a, a)); }
v3 unit(v3 a) { return a * (1 / len(a)); }
// Turns an ODE vector (its first three reals) or a bike_vec3 into v3, so body, joint and spec
// positions can be compared in one type.
v3 of(const dReal* v) { return {v[0], v[1], v[2]}; }
v3 of(const bike_vec3& v) { return {v.x, v.y, v.z}; }
// Rotation about the y axis (a heading).
v3 rot_y(double a, v3 v) { return {std::cos(a) * v.x + std::sin(a) * v.z, v.y, -std::sin(a) * v.x + std::cos(a) * v.z}; }

// Copies both arguments once into a_ and b_, so an expression such as rot_y(...) + o is evaluated
// a single time. Each axis is then checked against the same tolerance and a failure is tagged with
// its axis. The do/while(0) lets the macro stand as one statement after an if.
#define EXPECT_VEC_NEAR(a, b, tol)                 \
    do {                                           \
        v3 a_ = (a), b_ = (b);                     \
        EXPECT_NEAR(a_.x, b_.x, tol) << "x";       \
        EXPECT_NEAR(a_.y, b_.y, tol) << "y";       \
        EXPECT_NEAR(a_.z, b_.z, tol) << "z";       \
    } while (0)

// Shape-file text: a sphere count, then one line per sphere with centre x, y, z, radius, friction,
// stiffness and damping, the order ReadsSpheresAndTheirBoundingRadius checks. The frame gets two
// spheres, and the second, at (0, 0.5, -0.75) with radius 0.25, sets its bounding radius.
const char k_frame_shape[] = "2\n0 0 0 0.5 0.8 2500 250\n0 0.5 -0.75 0.25 0.6 2000 200\n";
// Every other part file gets this single sphere of radius 0.3 at (0, 0.1, 0), so a bike's seven
// files are all cached after the first bike is made.
const char k_part_shape[] = "1\n0 0.1 0 0.3 0.5 2500 250\n";

// A world of its own per test, and a data folder holding the bike's shape
// files (nothing from the user's home folder).
class BikeWorld : public ::testing::Test {
protected:
    // Each test gets a fresh data folder and world. g_sim.tick is zeroed so tests that compare
    // stored ticks start from a known 0. All seven shape files a bike needs are written here, so
    // creation finds them in this folder.
    void SetUp() override {
        root_ = test_temp_path("bike_test_data");
        g_sim.tick = 0;
        ASSERT_TRUE(bike_world_open(root_, {{"generic_frame.shp", k_frame_shape},
                                            {"generic_fork_upper.shp", k_part_shape},
                                            {"generic_fork_lower.shp", k_part_shape},
                                            {"generic_swingarm.shp", k_part_shape},
                                            {"front_wheel.shp", k_part_shape},
                                            {"rear_wheel.shp", k_part_shape},
                                            {"generic_rider.shp", k_part_shape}}));
    }
    // Bikes are destroyed before the world is closed, because creating one needs a world. The tick
    // is zeroed again for tests that set it.
    void TearDown() override {
        for (bike_state* b : bikes_) bike_destroy(b);
        bike_world_close(root_);
        g_sim.tick = 0;
    }
    // Gives each bike the next slot number and the plate "42". The bike is registered for TearDown
    // only if creation succeeded; a null return is left to the caller's ASSERT.
    bike_state* make(const char* name = "yz250f(2017)") {
        bike_state* b = bike_create(name, (int)bikes_.size(), "42", nullptr);
        if (b) bikes_.push_back(b);
        return b;
    }
    // Advances the shared world by whole ticks. In these tests 128 ticks make one second of
    // simulated time.
    void step(int ticks) {
        for (int i = 0; i < ticks; i++) physics_world_step(tick_length);
    }

    std::string root_;
    std::vector<bike_state*> bikes_;
};

// Checks the first three entries of each body's position, quaternion and both velocities, then the
// quaternion's fourth entry on its own. Any NaN or infinity in any body makes it false.
bool all_finite(const bike_state* b) {
    for (dBodyID body : b->bodies) {
        const dReal* arrays[4] = {dBodyGetPosition(body), dBodyGetQuaternion(body), dBodyGetLinearVel(body),
                                  dBodyGetAngularVel(body)};
        for (const dReal* a : arrays)
            for (int k = 0; k < 3; k++)
                if (!std::isfinite(a[k])) return false;
        if (!std::isfinite(dBodyGetQuaternion(body)[3])) return false;
    }
    return true;
}

// The rest pose of the whole record, as a format-5 record at the rest placement.
bike_packed_fields rest_record(const bike_state* b) {
    // Zero-initialised, so every joint value, slide and status field is 0. Frame and rider
    // quaternions are identity with w first, and the rider offset is the world-space difference
    // rider minus frame at rest.
    bike_packed_fields r{};
    v3 f = of(b->spec.frame_position);
    r.frame_position[0] = f.x;
    r.frame_position[1] = f.y;
    r.frame_position[2] = f.z;
    r.frame_orientation[0] = 1;
    v3 o = of(b->spec.rider_position) - f;
    r.rider_offset[0] = o.x;
    r.rider_offset[1] = o.y;
    r.rider_offset[2] = o.z;
    r.rider_orientation[0] = 1;
    return r;
}

// --- Mass models -----------------------------------------------------------------------------

// The 3 x 3 inertia a mass model should have: principal values along three
// orthogonal unit axes.
void expect_inertia(const dMass& m, const v3 axes[3], const double values[3], double tol) {
    // Each wanted entry is the sum, over the three principal axes, of value times axis[r] times
    // axis[c]. ODE keeps the 3 x 3 inertia in rows of four, so entry (r, c) is read at r*4+c. The
    // centre of mass must lie at the body's origin.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            const double ar[3] = {axes[0].x, axes[0].y, axes[0].z}, br[3] = {axes[1].x, axes[1].y, axes[1].z},
                         cr[3] = {axes[2].x, axes[2].y, axes[2].z};
            double want = values[0] * ar[r] * ar[c] + values[1] * br[r] * br[c] + values[2] * cr[r] * cr[c];
            EXPECT_NEAR(m.I[r * 4 + c], want, tol) << "I[" << r << "][" << c << "]";
        }
    EXPECT_NEAR(m.c[0], 0, 1e-15);
    EXPECT_NEAR(m.c[1], 0, 1e-15);
    EXPECT_NEAR(m.c[2], 0, 1e-15);
}

TEST(BikeMass, WheelIsAHubAndSixteenTyreSpheres) {
    const bike_spec* s = bike_find("yz250f(2017)");
    for (const bike_wheel_spec* w : {&s->front_wheel, &s->rear_wheel}) {
        dMass m;
        bike_wheel_mass(w, &m);
        // The hub is a solid sphere and the tyre mass sits on a ring of radius R in the y-z plane.
        // About the axle (x) the ring adds tyre*R*R, and about each diameter half of that. Both
        // spheres add their 0.4*m*r*r on every axis.
        double hub = w->hub_mass, tyre = w->tyre_mass, a = w->section_radius, R = w->ring_radius;
        double spheres = 0.4 * hub * w->hub_radius * w->hub_radius + 0.4 * tyre * a * a;
        EXPECT_NEAR(m.mass, hub + tyre, 1e-12);
        const v3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const double values[3] = {spheres + tyre * R * R, spheres + tyre * R * R / 2, spheres + tyre * R * R / 2};
        expect_inertia(m, axes, values, 1e-12);
    }
}

TEST(BikeMass, ForkTubesLieAlongTheSteeringAxis) {
    const bike_spec* s = bike_find("yz250f(2017)");
    dMass m;
    bike_fork_mass(s, &m);
    // r, the tube radius, is taken as an eighth of the spacing. Each tube is a solid cylinder of
    // length L, so across it carries m(3r²+L²)/12. The tubes stand ±spacing/2 along x, which adds
    // m*spacing²/4 about u and about w but nothing about x.
    double mass = s->fork_body_mass, spacing = s->fork_tube_spacing, r = spacing / 8,
           L = s->fork_tube_length_factor * 2.0 / 3.0;
    // The steering axis points from the lower fork position to the upper one, and its tilt from y
    // toward z is the rake. w is u turned a quarter turn in the y-z plane, so x, u and w are
    // orthogonal.
    v3 u = unit(of(s->fork_upper_position) - of(s->fork_lower_position));
    EXPECT_NEAR(std::atan2(u.z, u.y) * 180 / pi, 26.77, 0.01);  // the rake
    v3 w = {0, -u.z, u.y};
    double across = mass * (3 * r * r + L * L) / 12;
    const v3 axes[3] = {{1, 0, 0}, u, w};
    const double values[3] = {across, mass * (r * r / 2 + spacing * spacing / 4), across + mass * spacing * spacing / 4};
    EXPECT_NEAR(m.mass, mass, 1e-12);
    expect_inertia(m, axes, values, 1e-12);
    // About the steering axis the fork is light: about 0.126 slug ft^2.
    EXPECT_NEAR(values[1], 0.1259, 0.0005);
}

TEST(BikeMass, SwingArmSideMembersRunFromPivotToAxle) {
    const bike_spec* s = bike_find("crf450(2017)");
    dMass m;
    bike_swingarm_mass(s, &m);
    double each = s->swingarm_mass, w = s->frame_box.x;
    v3 arm = of(s->rear_wheel.position) - of(s->swingarm_pivot);
    // Each of the two side members is a square bar of side w/4 and length L, running from pivot to
    // rear axle and set ±w/2 along x. About x only the bar terms count. About its length the bar
    // gives 2*side²/12 plus the offset, and about p the bar's cross term plus the offset.
    double L = len(arm), side = w / 4;
    v3 a = unit(arm), p = {0, -a.z, a.y};
    const v3 axes[3] = {{1, 0, 0}, a, p};
    const double values[3] = {2 * each * (side * side + L * L) / 12,
                              2 * (each * 2 * side * side / 12 + each * w * w / 4),
                              2 * (each * (side * side + L * L) / 12 + each * w * w / 4)};
    EXPECT_NEAR(m.mass, 2 * each, 1e-12);
    expect_inertia(m, axes, values, 1e-12);
}

TEST_F(BikeWorld, FrameRiderAndTotalMassFollowTheRiderShare) {
    bike_state* b = make("kx450f(2017)");
    ASSERT_NE(b, nullptr);
    const bike_spec& s = b->spec;
    double parts = (double)s.front_wheel.hub_mass + s.front_wheel.tyre_mass + s.rear_wheel.hub_mass +
                   s.rear_wheel.tyre_mass + 2.0 * s.fork_body_mass + 2.0 * s.swingarm_mass;
    double total = parts + s.frame_mass + s.rider_mass;
    EXPECT_NEAR(b->total_mass, total, 1e-9);

    struct {
        double asked, used;
    } cases[] = {{1.0 / 3.0, 1.0 / 3.0}, {0.45, 0.45}, {0.1, 0.33}, {0.9, 0.5}, {NAN, 1.0 / 3.0}};
    for (const auto& c : cases) {
        bike_set_mass_distribution(b, c.asked);
        dMass frame, rider;
        dBodyGetMass(b->bodies[bike_body_frame], &frame);
        dBodyGetMass(b->bodies[bike_body_rider], &rider);
        EXPECT_NEAR(rider.mass, c.used * s.rider_mass, 1e-9) << c.asked;
        EXPECT_NEAR(frame.mass, s.frame_mass + (1 - c.used) * s.rider_mass, 1e-9) << c.asked;
        EXPECT_NEAR(rider.I[0], 0.4 * rider.mass, 1e-12);  // a sphere of radius 1
        double bx = s.frame_box.x, by = s.frame_box.y, bz = s.frame_box.z;
        // The frame is a box with frame_box's sides. I[0] is Ixx from the y and z sides, and I[5]
        // is Iyy from the x and z sides, both recomputed for the frame's new mass.
        EXPECT_NEAR(frame.I[0], frame.mass * (by * by + bz * bz) / 12, 1e-9);
        EXPECT_NEAR(frame.I[5], frame.mass * (bx * bx + bz * bz) / 12, 1e-9);
        EXPECT_NEAR(b->total_mass, total, 1e-9);
    }
}

// --- Assembly and placement -------------------------------------------------------------------

TEST_F(BikeWorld, FrameSpeedReadsNothingUnusableAsStanding) {
    // A null bike reads as standing still.
    EXPECT_EQ(bike_frame_speed(nullptr), 0);
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    const double nan = std::nan(""), inf = INFINITY;
    struct {
        double v[3];
        double speed;
    } cases[] = {
        {{3, 0, 4}, 5},   {{0, -2, 0}, 2}, {{0, 0, 0}, 0},      {{1e200, 1e200, 0}, 0},  // the square overflows
        {{nan, 0, 0}, 0}, {{0, inf, 0}, 0}, {{-inf, 0, 1}, 0},
    };
    // Speed is the length of the frame's linear velocity, so (3, 0, 4) gives 5. Any non-finite
    // component reads as 0, and so does a squared sum that overflows to infinity, as with 1e200.
    for (auto& c : cases) {
        dBodySetLinearVel(b->bodies[bike_body_frame], c.v[0], c.v[1], c.v[2]);
        EXPECT_EQ(bike_frame_speed(b), c.speed) << c.v[0] << " " << c.v[1] << " " << c.v[2];
    }
}

TEST_F(BikeWorld, JointsSitAtTheirAnchorsAfterPlacingAtAHeading) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    const bike_spec& s = b->spec;
    // The heading and offset are off every axis, so a missed rotation or translation shows in
    // every coordinate.
    const double heading = 2.2;
    const double axis[3] = {0, 1, 0}, offset[3] = {120, 7.5, -40};
    bike_place(b, axis, heading, offset);
    v3 o = {offset[0], offset[1], offset[2]};
    v3 steer = unit(of(s.fork_upper_position) - of(s.fork_lower_position));

    // Each hinge's rest anchor and axis in bike space, turned by rot_y and shifted by the offset
    // before comparing. The axles turn freely, steering stops at ±pi/4, and the swing arm swings
    // only from -swingarm_travel up to 0.
    struct hinge_case {
        int joint;
        v3 anchor, axis;
        double lo, hi;
    } hinges[] = {
        {bike_joint_front_axle, of(s.front_wheel.position), {1, 0, 0}, -dInfinity, dInfinity},
        {bike_joint_rear_axle, of(s.rear_wheel.position), {1, 0, 0}, -dInfinity, dInfinity},
        {bike_joint_steering, of(s.fork_upper_position), steer, -pi / 4, pi / 4},
        {bike_joint_swingarm, of(s.swingarm_pivot), {1, 0, 0}, -(double)s.linkage.swingarm_travel, 0},
    };
    for (const hinge_case& c : hinges) {
        SCOPED_TRACE(c.joint);
        dJointID j = b->joints[c.joint];
        dVector3 a1, a2, ax;
        dJointGetHingeAnchor(j, a1);
        dJointGetHingeAnchor2(j, a2);
        dJointGetHingeAxis(j, ax);
        // Both anchor readings must agree and each angle must still read 0, so placement moved the
        // two bodies of each joint together.
        EXPECT_VEC_NEAR(of(a1), rot_y(heading, c.anchor) + o, 1e-9);
        EXPECT_VEC_NEAR(of(a2), of(a1), 1e-9);
        EXPECT_VEC_NEAR(of(ax), rot_y(heading, c.axis), 1e-9);
        EXPECT_EQ(dJointGetHingeParam(j, dParamLoStop), c.lo);
        EXPECT_EQ(dJointGetHingeParam(j, dParamHiStop), c.hi);
        EXPECT_NEAR(dJointGetHingeAngle(j), 0, 1e-9);
    }
    EXPECT_EQ(dJointGetHingeParam(b->joints[bike_joint_steering], dParamFMax), 0);  // no steering motor

    dJointID fork = b->joints[bike_joint_fork];
    dVector3 ax;
    dJointGetSliderAxis(fork, ax);
    // The fork slider runs along the same steering axis and compresses from 0 down to
    // -fork_travel.
    EXPECT_VEC_NEAR(of(ax), rot_y(heading, steer), 1e-9);
    EXPECT_EQ(dJointGetSliderParam(fork, dParamLoStop), -(double)s.fork_travel);
    EXPECT_EQ(dJointGetSliderParam(fork, dParamHiStop), 0);
    EXPECT_NEAR(dJointGetSliderPosition(fork), 0, 1e-9);

    dJointID mount = b->joints[bike_joint_rider_mount];
    dVector3 a1, a2, ax1, ax2;
    dJointGetHinge2Anchor(mount, a1);
    dJointGetHinge2Anchor2(mount, a2);
    dJointGetHinge2Axis1(mount, ax1);
    dJointGetHinge2Axis2(mount, ax2);
    // The rider mount is a hinge2 anchored at (0, rider y, -50) in bike space. Its axes are (0, 1,
    // 1) normalised and x. Both stops on the first axis are 0, leaving it no turn about that axis.
    EXPECT_VEC_NEAR(of(a1), rot_y(heading, v3{0, s.rider_position.y, -50}) + o, 1e-9);
    EXPECT_VEC_NEAR(of(a2), of(a1), 1e-9);
    EXPECT_VEC_NEAR(of(ax1), rot_y(heading, unit(v3{0, 1, 1})), 1e-9);
    EXPECT_VEC_NEAR(of(ax2), rot_y(heading, v3{1, 0, 0}), 1e-9);
    EXPECT_EQ(dJointGetHinge2Param(mount, dParamLoStop), 0);
    EXPECT_EQ(dJointGetHinge2Param(mount, dParamHiStop), 0);

    // Every body moved with the bike; a bike at heading 0 faces -z, so the
    // front wheel is ahead along the turned -z.
    for (int i = 0; i < bike_body_count; i++) {
        double rest[3];
        // bike_rest_position gives each body's place at heading 0 with no offset, so turning and
        // shifting it must give where placement put the body.
        bike_rest_position(&s, i, rest);
        EXPECT_VEC_NEAR(of(dBodyGetPosition(b->bodies[i])), rot_y(heading, v3{rest[0], rest[1], rest[2]}) + o, 1e-9);
    }
}

TEST_F(BikeWorld, FreshBikeStandsAtItsRestPositions) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    // The expected heights are float literals widened to double, so the check is exact for a float
    // value carried into the body position.
    EXPECT_DOUBLE_EQ(dBodyGetPosition(b->bodies[bike_body_front_wheel])[1], (double)1.09f);
    EXPECT_DOUBLE_EQ(dBodyGetPosition(b->bodies[bike_body_rear_wheel])[1], (double)1.04f);
    // Finite rotation mode is on for the two wheels only; the frame keeps mode 0.
    EXPECT_EQ(dBodyGetFiniteRotationMode(b->bodies[bike_body_front_wheel]), 1);
    EXPECT_EQ(dBodyGetFiniteRotationMode(b->bodies[bike_body_rear_wheel]), 1);
    EXPECT_EQ(dBodyGetFiniteRotationMode(b->bodies[bike_body_frame]), 0);
    EXPECT_STREQ(b->plate_text, "42");
    // A fresh bike is fully active and has no contact yet (-1 ticks). It has full landing damping,
    // its rider mounted and bit 0 of options set.
    EXPECT_EQ(b->activity, 1);
    EXPECT_EQ(b->last_contact_tick, -1);
    EXPECT_EQ(b->first_contact_tick, -1);
    EXPECT_EQ(b->landing_damping, 1);
    EXPECT_TRUE(bike_rider_attached(b));
    EXPECT_EQ(b->options & 1, 1);
    EXPECT_STREQ(b->texture_names[bike_texture_bike], "@yz250fv2014.png");
    EXPECT_STREQ(b->texture_names[bike_texture_wheel], "@wheels.png");
}

TEST_F(BikeWorld, ChosenTexturesAndLongNumbers) {
    // Texture names follow bike_texture order. An empty name and a null name both keep the
    // default, while given names replace it.
    const char* textures[bike_texture_count] = {"@mine.png", "", nullptr, "@rims.png"};
    bike_state* b = bike_create("cr125", 3, "123456789", textures);
    ASSERT_NE(b, nullptr);
    bikes_.push_back(b);
    // The plate keeps only the first seven characters of "123456789".
    EXPECT_STREQ(b->plate_text, "1234567");
    EXPECT_EQ(b->slot, 3);
    EXPECT_STREQ(b->texture_names[bike_texture_rider], "@mine.png");
    EXPECT_STREQ(b->texture_names[bike_texture_head], "@rider_head.png");
    EXPECT_STREQ(b->texture_names[bike_texture_bike], "@cr125.png");
    EXPECT_STREQ(b->texture_names[bike_texture_wheel], "@rims.png");
}

TEST_F(BikeWorld, UnknownNameTakesTheSubstitute) {
    bike_state* b = nullptr;
    // logged_by captures what creation logs. An unknown name still yields a bike, built from
    // bike_substitute's entry, plus a log line naming the missing bike.
    std::string log = logged_by([&] { b = make("no such bike"); });
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->spec.name, bike_substitute("no such bike")->name);
    EXPECT_NE(log.find("bike info for 'no such bike' not found"), std::string::npos) << log;
}

TEST(BikeNoWorld, CreateWithoutAWorldFails) {
    // A plain TEST has no fixture world, and destroying any world left over ensures none exists.
    // Creation then returns null and logs the reason.
    physics_world_destroy();
    std::string log = logged_by([] { EXPECT_EQ(bike_create("cr125", 0, "1", nullptr), nullptr); });
    EXPECT_NE(log.find("no physics world"), std::string::npos) << log;
}

TEST_F(BikeWorld, TwoBikesOfOneNameAreIndependentAndShareShapes) {
    bike_state* a = make("rm125");
    bike_state* b = make("rm125");
    ASSERT_TRUE(a && b);
    // Seven shape files were written and both bikes use them all, so the cache holds seven entries
    // after two bikes of one name.
    int cached = shape_cache_count();
    EXPECT_EQ(cached, 7);
    for (int i = 0; i < bike_body_count; i++) {
        SCOPED_TRACE(i);
        EXPECT_NE(a->bodies[i], b->bodies[i]);
        ASSERT_NE(a->shapes[i], nullptr);
        ASSERT_NE(b->shapes[i], nullptr);
        // Both bikes point at the same cached shape but own separate instances, sphere copies and
        // world-position arrays. Placing one therefore cannot move the other's collision spheres.
        EXPECT_EQ(a->shapes[i]->shape, b->shapes[i]->shape);
        EXPECT_NE(a->shapes[i], b->shapes[i]);
        EXPECT_NE(a->shapes[i]->spheres, b->shapes[i]->spheres);
        EXPECT_NE(a->shapes[i]->world, b->shapes[i]->world);
    }
    EXPECT_EQ(a->shapes[bike_body_frame]->count, 2);
    // The second frame sphere's centre lies sqrt(0.25 + 0.5625) ≈ 0.901 from the origin. Adding
    // its radius 0.25 gives ≈ 1.151, beyond the first sphere's 0.5.
    EXPECT_NEAR(a->shapes[bike_body_frame]->shape->bounding_radius, std::sqrt(0.25 + 0.5625) + 0.25, 1e-12);

    // Moving, spinning and stepping one leaves the other where it was.
    const double axis[3] = {0, 1, 0}, offset[3] = {30, 0, 0};
    bike_place(a, axis, 1.0, offset);
    dBodySetAngularVel(a->bodies[bike_body_rear_wheel], 80, 0, 0);
    step(64);
    dBodyID frame_b = b->bodies[bike_body_frame];
    // Bike b only falls, so its frame stays at x 0 and its rest z, and its rear wheel gains no
    // spin. Bike a stays near its placed x of 30.
    EXPECT_NEAR(dBodyGetPosition(frame_b)[0], 0, 1e-12);
    EXPECT_NEAR(dBodyGetPosition(frame_b)[2], b->spec.frame_position.z, 1e-12);
    EXPECT_NEAR(dBodyGetAngularVel(b->bodies[bike_body_rear_wheel])[0], 0, 1e-9);
    EXPECT_GT(std::fabs(dBodyGetPosition(a->bodies[bike_body_frame])[0]), 25);

    // A third bike brings no new shape files.
    make("yz125");
    // The cache count does not change for a bike of another name, so every file it asks for is
    // already among the seven.
    EXPECT_EQ(shape_cache_count(), cached);
}

TEST_F(BikeWorld, FallsAtGAndHoldsTogether) {
    bike_state* b = make("crf450(2017)");
    ASSERT_NE(b, nullptr);
    // Spin the wheels and tumble the frame a little so the joints have work to do.
    dBodySetAngularVel(b->bodies[bike_body_front_wheel], -120, 0, 0);
    dBodySetAngularVel(b->bodies[bike_body_rear_wheel], -150, 0, 0);
    dBodySetAngularVel(b->bodies[bike_body_frame], 0.3, 0.2, 0.4);
    // Sums m*v_y over every body: the assembly's vertical momentum.
    auto momentum_y = [&] {
        double p = 0;
        for (dBodyID body : b->bodies) {
            dMass m;
            dBodyGetMass(body, &m);
            p += m.mass * dBodyGetLinearVel(body)[1];
        }
        return p;
    };
    double before = momentum_y();
    // Distance from a body's centre to the frame's centre, compared before and after the fall.
    auto distance = [&](int i) {
        return len(of(dBodyGetPosition(b->bodies[i])) - of(dBodyGetPosition(b->bodies[bike_body_frame])));
    };
    double front0 = distance(bike_body_front_wheel), rear0 = distance(bike_body_rear_wheel);
    step(128);
    ASSERT_TRUE(all_finite(b));
    // The joints only push bodies against each other: the assembly as a whole
    // falls at g.
    EXPECT_NEAR(momentum_y() - before, -32 * b->total_mass * 1.0, 1e-6 * b->total_mass);

    // Within the fork's travel and the swing arm's swing of the rest distances.
    const bike_spec& s = b->spec;
    // The front wheel may move from the frame by at most the fork's travel. The rear wheel may
    // move by at most the arc the arm's length sweeps over its swing travel.
    EXPECT_NEAR(distance(bike_body_front_wheel), front0, s.fork_travel);
    double arm = len(of(s.rear_wheel.position) - of(s.swingarm_pivot));
    EXPECT_NEAR(distance(bike_body_rear_wheel), rear0, arm * s.linkage.swingarm_travel);
    double fork = dJointGetSliderPosition(b->joints[bike_joint_fork]);
    // Slider and swing readings stay inside their stops, allowing 0.01 of slack.
    EXPECT_GE(fork, -s.fork_travel - 0.01);
    EXPECT_LE(fork, 0.01);
    double swing = dJointGetHingeAngle(b->joints[bike_joint_swingarm]);
    EXPECT_GE(swing, -s.linkage.swingarm_travel - 0.01);
    EXPECT_LE(swing, 0.01);
    for (int j : {bike_joint_front_axle, bike_joint_rear_axle, bike_joint_steering, bike_joint_swingarm}) {
        dVector3 a1, a2;
        dJointGetHingeAnchor(b->joints[j], a1);
        dJointGetHingeAnchor2(b->joints[j], a2);
        // The two anchors of each hinge stay within 1e-3 of each other, so no joint came apart
        // during the tumble.
        EXPECT_LT(len(of(a1) - of(a2)), 1e-3) << j;
    }
    // The wheels keep spinning about their axles, which stay across the frame.
    dVector3 axle;
    dJointGetHingeAxis(b->joints[bike_joint_rear_axle], axle);
    v3 spin = of(dBodyGetAngularVel(b->bodies[bike_body_rear_wheel]));
    // More than 100 rad/s of the rear wheel's spin, which started at -150, still lies along its
    // axle.
    EXPECT_GT(std::fabs(dot(spin, of(axle))), 100);
}

TEST_F(BikeWorld, ResetPutsEverythingBack) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    const double axis[3] = {0, 1, 0}, offset[3] = {10, 20, 30};
    // Disturbs every kind of state reset must clear: placement, spin, a pending force, an axle
    // motor, the rider, the crash and control values, activity, the deform write index, the
    // contact tick and the rider velocity history.
    bike_place(b, axis, 0.5, offset);
    dBodySetAngularVel(b->bodies[bike_body_front_wheel], 50, 0, 0);
    dBodyAddForce(b->bodies[bike_body_frame], 500, 0, 0);
    dJointSetHingeParam(b->joints[bike_joint_front_axle], dParamFMax, 250);
    step(40);
    bike_rider_detach(b);
    b->crash_timer = 300;
    b->crash_count = 2;
    b->controls.gear = 3;
    b->drivetrain.engine_speed = 900;
    b->activity = 0.1;
    b->deform_write = 17;
    b->last_contact_tick = 5;
    b->rider_velocity[2][1] = -40;
    // The tick is set before the reset so the fall and landing ticks it stamps can be told apart
    // from 0.
    g_sim.tick = 777;
    bike_reset(b);

    for (int i = 0; i < bike_body_count; i++) {
        double rest[3];
        bike_rest_position(&b->spec, i, rest);
        dBodyID body = b->bodies[i];
        // Reset ignores the earlier placement. The bodies return to their rest positions at
        // heading 0 with identity orientation, zero velocities and force, and all enabled.
        EXPECT_VEC_NEAR(of(dBodyGetPosition(body)), (v3{rest[0], rest[1], rest[2]}), 1e-12);
        EXPECT_EQ(dBodyGetQuaternion(body)[0], 1);
        EXPECT_EQ(len(of(dBodyGetLinearVel(body))), 0);
        EXPECT_EQ(len(of(dBodyGetAngularVel(body))), 0);
        EXPECT_EQ(len(of(dBodyGetForce(body))), 0);
        EXPECT_TRUE(dBodyIsEnabled(body));
    }
    EXPECT_TRUE(bike_rider_attached(b));
    EXPECT_EQ(dJointGetHingeParam(b->joints[bike_joint_front_axle], dParamFMax), 0);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(b->crash_count, 0);
    EXPECT_EQ(b->controls.gear, 0);
    EXPECT_EQ(b->drivetrain.engine_speed, 0);
    EXPECT_EQ(b->activity, 1);
    // The deform history is emptied by moving the read index up to the write index rather than by
    // zeroing both.
    EXPECT_EQ(b->deform_read, b->deform_write);
    EXPECT_EQ(b->last_contact_tick, -1);
    EXPECT_EQ(b->rider_velocity[2][1], 0);
    EXPECT_EQ(b->fall_tick, 777);
    EXPECT_EQ(b->landing_tick, 777);

    // The reset bike is whole again: a second of falling keeps its joints at rest.
    step(128);
    // After 128 ticks of free fall the swing arm and fork stay within 1e-6 of rest.
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[bike_joint_swingarm]), 0, 1e-6);
    EXPECT_NEAR(dJointGetSliderPosition(b->joints[bike_joint_fork]), 0, 1e-6);
}

TEST_F(BikeWorld, RefusesNonFinitePlacement) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    const double axis[3] = {0, 1, 0}, bad_axis[3] = {NAN, 1, 0}, offset[3] = {1, 2, 3},
                 bad_offset[3] = {1, INFINITY, 3};
    // Placements with a NaN axis component, a NaN heading or an infinite offset, and a translation
    // by an infinite offset, are each refused with a "non-finite" log. The bike stays at rest.
    std::string log = logged_by([&] {
        bike_place(b, bad_axis, 1, offset);
        bike_place(b, axis, NAN, offset);
        bike_place(b, axis, 1, bad_offset);
        bike_translate(b, bad_offset);
    });
    EXPECT_NE(log.find("non-finite"), std::string::npos);
    EXPECT_TRUE(all_finite(b));
    EXPECT_NEAR(dBodyGetPosition(b->bodies[bike_body_frame])[2], b->spec.frame_position.z, 1e-12);
    // A zero axis is no turn at all.
    const double zero[3] = {0, 0, 0};
    bike_place(b, zero, 1, offset);
    // A zero axis gives the identity quaternion, but the offset still applies, so the frame rises
    // by 2.
    EXPECT_NEAR(dBodyGetQuaternion(b->bodies[bike_body_frame])[0], 1, 1e-12);
    EXPECT_NEAR(dBodyGetPosition(b->bodies[bike_body_frame])[1], b->spec.frame_position.y + 2, 1e-12);
}

TEST_F(BikeWorld, NoNaNUnderRoughHandling) {
    bike_state* b = make("250sxf(2013)");
    ASSERT_NE(b, nullptr);
    unsigned seed = 12345;
    // A linear congruential generator with a fixed seed, so the shoves are the same on every run.
    // Bits 8..23 scaled by 1/32768 give -1 up to just under 1.
    auto noise = [&] {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xffff) / 32768.0 - 1.0;  // -1..1
    };
    // Motors pushing into the stops, huge wheel spin, random shoves.
    dJointSetSliderParam(b->joints[bike_joint_fork], dParamVel, 100);
    dJointSetSliderParam(b->joints[bike_joint_fork], dParamFMax, 3000);
    dJointSetHingeParam(b->joints[bike_joint_swingarm], dParamVel, -100);
    dJointSetHingeParam(b->joints[bike_joint_swingarm], dParamFMax, 3000);
    dBodySetAngularVel(b->bodies[bike_body_front_wheel], -2000, 0, 0);
    for (int t = 0; t < 3000; t++) {
        for (dBodyID body : b->bodies) {
            dBodyAddForce(body, 2000 * noise(), 2000 * noise(), 2000 * noise());
            dBodyAddTorque(body, 300 * noise(), 300 * noise(), 300 * noise());
        }
        // In every 500 ticks the rider is detached at 100 and, at 300, put back at rest and
        // re-attached. Both rider states are exercised under load.
        if (t % 500 == 100) bike_rider_detach(b);
        if (t % 500 == 300) {
            bike_rider_to_rest(b);
            bike_rider_attach(b);
        }
        // Compensation is applied before each step, so its forces mix with the random shoves.
        bike_joint_feedback_compensation(b);
        physics_world_step(tick_length);
        // The ASSERT stops at the first tick that produced a non-finite value and names that tick.
        ASSERT_TRUE(all_finite(b)) << "tick " << t;
    }
    double steer = dJointGetHingeAngle(b->joints[bike_joint_steering]);
    // The steering angle stays within its ±pi/4 stop, allowing 0.1 rad of overshoot under the
    // shoves.
    EXPECT_LT(std::fabs(steer), pi / 4 + 0.1);
}

// --- Activity --------------------------------------------------------------------------------------

TEST_F(BikeWorld, ParkFreezesAndTouchWakes) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    // Parking drops activity to 0 and disables every body, so 32 steps leave the frame exactly
    // where it was.
    bike_park(b);
    EXPECT_EQ(b->activity, 0);
    EXPECT_FALSE(bike_active(b));
    double y = dBodyGetPosition(b->bodies[bike_body_frame])[1];
    step(32);
    for (dBodyID body : b->bodies) EXPECT_FALSE(dBodyIsEnabled(body));
    EXPECT_EQ(dBodyGetPosition(b->bodies[bike_body_frame])[1], y);

    // Touching a parked bike restores full activity and re-enables the bodies, and one step then
    // lets the frame fall.
    bike_touch(b);
    EXPECT_EQ(b->activity, 1);
    for (dBodyID body : b->bodies) EXPECT_TRUE(dBodyIsEnabled(body));
    step(1);
    EXPECT_LT(dBodyGetPosition(b->bodies[bike_body_frame])[1], y);
}

TEST_F(BikeWorld, ActivityDecaysAndTouchFreezes) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    struct {
        double before, after;
        bool enabled;
    } decays[] = {{1, 1 - tick_length, true}, {0.26, 0.26 - tick_length, true}, {0.25 + tick_length / 2, 0.25 - tick_length / 2, false},
                  {0.004, 0, false}, {0, 0, false}};
    // Each decay lowers activity by one tick_length, never below 0. The bodies stay enabled only
    // while the result is above 0.25. So 0.26 drops to about 0.252 and stays enabled, 0.25 +
    // tick/2 drops to 0.25 - tick/2 and freezes, and 0.004 clamps to 0.
    for (const auto& d : decays) {
        b->activity = d.before;
        bike_decay_activity(b);
        EXPECT_NEAR(b->activity, d.after, 1e-12) << d.before;
        // At 0 the enabled state is left unchecked.
        if (d.before > 0) {
            EXPECT_EQ(dBodyIsEnabled(b->bodies[bike_body_rider]) != 0, d.enabled) << d.before;
        }
    }

    struct {
        double before, after;
        bool enabled;
    } touches[] = {{0.5, 0.5, true}, {0.1, 0.25, false}, {0.25, 0.25, false}};
    // After a wake, a touch leaves 0.5 alone, lifts 0.1 to 0.25 and leaves 0.25 as it is. At 0.25
    // the frame is disabled. From exactly 0 after bike_park, ParkFreezesAndTouchWakes shows touch
    // giving 1 instead.
    for (const auto& t : touches) {
        bike_wake(b);
        b->activity = t.before;
        bike_touch(b);
        EXPECT_EQ(b->activity, t.after) << t.before;
        EXPECT_EQ(dBodyIsEnabled(b->bodies[bike_body_frame]) != 0, t.enabled) << t.before;
    }
}

TEST_F(BikeWorld, WakingAFrozenBikeRestartsItsHistories) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    bike_park(b);
    // Replayed states give the bodies a velocity while frozen.
    bike_packed_fields e = rest_record(b), l = e;
    l.frame_position[0] += 0.5;
    g_sim.tick = 900;
    // Arguments: the record to stand at (R), the earlier and later neighbours (E, L), the tick
    // span n between them, the record format and an optional ground function. Here the frame moves
    // 0.5 ft along x over 4 ticks.
    bike_apply_packed(b, &l, &e, &l, 4, 5, nullptr);
    b->rider_velocity[1][0] = -99;
    b->fall_tick = 12;
    b->landing_tick = 3;
    dBodyAddForce(b->bodies[bike_body_frame], 100, 0, 0);
    bike_wake(b);
    // Waking a frozen bike seeds every entry of the rider velocity history with the replayed frame
    // velocity, 0.5 / (4 * tick_length), replacing the -99. Fall and landing ticks restart at the
    // current tick 900, and the pending force is cleared.
    for (auto& v : b->rider_velocity) EXPECT_NEAR(v[0], 0.5 / (4 * tick_length), 1e-9);
    EXPECT_EQ(b->fall_tick, 900);
    EXPECT_EQ(b->landing_tick, 900);
    EXPECT_EQ(len(of(dBodyGetForce(b->bodies[bike_body_frame]))), 0);

    // Waking an active bike leaves its history alone.
    b->rider_velocity[1][0] = -99;
    // Only a frozen bike's histories are restarted.
    bike_wake(b);
    EXPECT_EQ(b->rider_velocity[1][0], -99);
}

// --- Replayed bikes -----------------------------------------------------------------------------------

bike_packed_fields posed_record(const bike_state* b) {
    // A pose turned 1.1 rad about (0.3, 1, 0.2) normalised by l, placed at (40, 12, 70). The
    // quaternion is (cos a/2, sin a/2 times the unit axis).
    bike_packed_fields r = rest_record(b);
    const double axis[3] = {0.3, 1, 0.2};
    double l = std::sqrt(0.09 + 1 + 0.04), angle = 1.1;
    r.frame_position[0] = 40;
    r.frame_position[1] = 12;
    r.frame_position[2] = 70;
    r.frame_orientation[0] = std::cos(angle / 2);
    for (int k = 0; k < 3; k++) r.frame_orientation[k + 1] = std::sin(angle / 2) * axis[k] / l;
    // The rider at its rest offset, turned with the frame.
    v3 o = of(b->spec.rider_position) - of(b->spec.frame_position);
    // The rider offset is the rest offset turned by the frame's rotation, read from ODE's matrix
    // in rows of four.
    dQuaternion q = {r.frame_orientation[0], r.frame_orientation[1], r.frame_orientation[2], r.frame_orientation[3]};
    dMatrix3 R;
    dRfromQ(R, q);
    r.rider_offset[0] = R[0] * o.x + R[1] * o.y + R[2] * o.z;
    r.rider_offset[1] = R[4] * o.x + R[5] * o.y + R[6] * o.z;
    r.rider_offset[2] = R[8] * o.x + R[9] * o.y + R[10] * o.z;
    for (int k = 0; k < 4; k++) r.rider_orientation[k] = r.frame_orientation[k];
    // The five joint values are distinct and non-zero, so a field read into the wrong joint would
    // show.
    r.steering_angle = 0.3;
    r.swingarm_angle = -0.2;
    r.fork_position = -0.4;
    r.front_axle_angle = 1.0;
    r.rear_axle_angle = -2.0;
    return r;
}

TEST_F(BikeWorld, PosedBodiesReadBackThroughTheJoints) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    bike_packed_fields r = posed_record(b);
    // Format 5 poses every body directly, so each joint's own reading returns the recorded value
    // and each joint's anchors meet.
    bike_pose_from_packed(b, &r, 5);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[bike_joint_steering]), 0.3, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[bike_joint_swingarm]), -0.2, 1e-9);
    EXPECT_NEAR(dJointGetSliderPosition(b->joints[bike_joint_fork]), -0.4, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[bike_joint_front_axle]), 1.0, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(b->joints[bike_joint_rear_axle]), -2.0, 1e-9);
    for (int j : {bike_joint_front_axle, bike_joint_rear_axle, bike_joint_steering, bike_joint_swingarm}) {
        dVector3 a1, a2;
        dJointGetHingeAnchor(b->joints[j], a1);
        dJointGetHingeAnchor2(b->joints[j], a2);
        EXPECT_LT(len(of(a1) - of(a2)), 1e-9) << j;
    }
    dVector3 a1, a2;
    dJointGetHinge2Anchor(b->joints[bike_joint_rider_mount], a1);
    dJointGetHinge2Anchor2(b->joints[bike_joint_rider_mount], a2);
    EXPECT_LT(len(of(a1) - of(a2)), 1e-9);
    EXPECT_VEC_NEAR(of(dBodyGetPosition(b->bodies[bike_body_frame])), (v3{40, 12, 70}), 1e-12);
}

TEST_F(BikeWorld, FormatFourSlidesTheRider) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    bike_packed_fields r = rest_record(b);
    // Format 4 moves the rider 0.5 ft from its rest position along the spec's unit slide
    // direction, with identity orientation.
    r.rider_slide = 0.5;
    bike_pose_from_packed(b, &r, 4);
    v3 d = unit(of(b->spec.rider_slide_direction));
    EXPECT_VEC_NEAR(of(dBodyGetPosition(b->bodies[bike_body_rider])), of(b->spec.rider_position) + d * 0.5, 1e-9);
    EXPECT_EQ(dBodyGetQuaternion(b->bodies[bike_body_rider])[0], 1);
}

TEST_F(BikeWorld, FrozenBikeGetsVelocitiesFromItsNeighbours) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    bike_park(b);
    bike_packed_fields r = posed_record(b);
    // With R, E and L the same there is no motion to derive, so every velocity is zero.
    bike_apply_packed(b, &r, &r, &r, 3, 5, nullptr);
    for (dBodyID body : b->bodies) {
        EXPECT_EQ(len(of(dBodyGetLinearVel(body))), 0);
        EXPECT_EQ(len(of(dBodyGetAngularVel(body))), 0);
    }

    // L is E moved by (1, 0, 0.5) and turned 0.2 rad further about y, 4 ticks later.
    bike_packed_fields e = rest_record(b), l = e;
    l.frame_position[0] += 1;
    l.frame_position[2] += 0.5;
    // The quaternion (cos 0.1, 0, sin 0.1, 0) is a 0.2 rad turn about y, because the y part sits
    // at index 2 after w.
    l.frame_orientation[0] = std::cos(0.1);
    l.frame_orientation[2] = std::sin(0.1);
    bike_apply_packed(b, &e, &e, &l, 4, 5, nullptr);
    double span = 4 * tick_length;
    // Linear velocity is (L - E) / (n * tick_length), and angular velocity is the turn from E to L
    // over the same span. The rear wheel's axle angle did not change, so it turns with the frame.
    EXPECT_VEC_NEAR(of(dBodyGetLinearVel(b->bodies[bike_body_frame])), (v3{1, 0, 0.5}) * (1 / span), 1e-9);
    EXPECT_VEC_NEAR(of(dBodyGetAngularVel(b->bodies[bike_body_frame])), (v3{0, 0.2, 0}) * (1 / span), 1e-9);
    EXPECT_VEC_NEAR(of(dBodyGetAngularVel(b->bodies[bike_body_rear_wheel])), (v3{0, 0.2, 0}) * (1 / span), 1e-9);
    // The bodies stand where R (= E) puts them.
    EXPECT_VEC_NEAR(of(dBodyGetPosition(b->bodies[bike_body_frame])), of(b->spec.frame_position), 1e-12);
    // n below 1 counts as 1.
    bike_apply_packed(b, &e, &e, &l, 0, 5, nullptr);
    // An n of 0 gives a span of one tick, so 1 ft becomes 1/tick_length.
    EXPECT_NEAR(dBodyGetLinearVel(b->bodies[bike_body_frame])[0], 1 / tick_length, 1e-9);
}

// Ground-height functions of two coordinates: flat at 3, far below the bike, and NaN everywhere.
double flat_at_three(double, double) { return 3.0; }
double far_below(double, double) { return -100.0; }
double broken_ground(double, double) { return NAN; }

TEST_F(BikeWorld, FrozenBikeIsLiftedOutOfTheGround) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    bike_park(b);
    bike_packed_fields r = rest_record(b);
    r.frame_position[1] -= 2;
    // The record places the bike 2 ft below its rest height, which puts the rear wheel under the
    // flat ground at 3.
    bike_apply_packed(b, &r, &r, &r, 1, 5, flat_at_three);
    // The point one rear ring radius below the rear axle lies on the ground.
    double rear_y = dBodyGetPosition(b->bodies[bike_body_rear_wheel])[1];
    // The bike rises as one piece, so the frame keeps its rest height above the rear axle.
    EXPECT_NEAR(rear_y - b->spec.rear_wheel.ring_radius, 3.0, 1e-9);
    EXPECT_NEAR(dBodyGetPosition(b->bodies[bike_body_frame])[1] - rear_y,
                b->spec.frame_position.y - b->spec.rear_wheel.position.y, 1e-9);
    // Ground far below does not pull the bike down, and a NaN height is ignored. The record's
    // height, 2 below rest, stands again.
    for (bike_ground_height_fn ground : {far_below, broken_ground}) {
        bike_apply_packed(b, &r, &r, &r, 1, 5, ground);
        EXPECT_NEAR(dBodyGetPosition(b->bodies[bike_body_frame])[1], b->spec.frame_position.y - 2, 1e-9);
    }
}

TEST_F(BikeWorld, UnusableRecordValuesLeaveNoNaN) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    bike_park(b);
    // Orientation candidates: all zero, NaN, infinite, and one whose norm is only 2e-5. Each comes
    // with NaN or infinite joint values, a NaN engine rpm and a NaN span.
    const double qs[][4] = {{0, 0, 0, 0}, {NAN, 1, 0, 0}, {1, INFINITY, 0, 0}, {1e-5, 1e-5, 1e-5, 1e-5}};
    bike_packed_fields good = posed_record(b);
    bike_pose_from_packed(b, &good, 5);
    v3 frame_at = of(dBodyGetPosition(b->bodies[bike_body_frame]));
    v3 rider_at = of(dBodyGetPosition(b->bodies[bike_body_rider]));
    for (const auto& q : qs) {
        bike_packed_fields r = good;
        r.frame_position[0] = 0;  // would move the frame if the record were used
        memcpy(r.frame_orientation, q, sizeof q);
        memcpy(r.rider_orientation, q, sizeof q);
        r.steering_angle = NAN;
        r.fork_position = -INFINITY;
        r.front_axle_angle = NAN;
        r.engine_rpm = NAN;
        bike_apply_packed(b, &r, &r, &r, NAN, 5, nullptr);
        ASSERT_TRUE(all_finite(b));
        // The refused record leaves the bodies where the good pose put them. The steering joint
        // reads 0 and the engine speed stays finite.
        EXPECT_VEC_NEAR(of(dBodyGetPosition(b->bodies[bike_body_frame])), frame_at, 1e-12);
        EXPECT_VEC_NEAR(of(dBodyGetPosition(b->bodies[bike_body_rider])), rider_at, 1e-12);
        EXPECT_NEAR(dJointGetHingeAngle(b->joints[bike_joint_steering]), 0, 1e-9);
        EXPECT_TRUE(std::isfinite(b->drivetrain.engine_speed));
    }
    // A record that is merely not normalised is normalised.
    bike_packed_fields r = rest_record(b);
    // A w of 3 with zeros elsewhere is normalised to the identity.
    r.frame_orientation[0] = 3;
    bike_apply_packed(b, &r, &r, &r, 1, 5, nullptr);
    EXPECT_NEAR(dBodyGetQuaternion(b->bodies[bike_body_frame])[0], 1, 1e-12);
}

TEST_F(BikeWorld, StatusDownDetachesAndUpReattachesInPlace) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    bike_park(b);
    bike_packed_fields r = posed_record(b);
    struct {
        int code, timer;
    } downs[] = {{15, 128}, {0, 1}, {8, 68}};
    for (const auto& d : downs) {
        r.status = 7 | d.code << 4;
        b->controls.throttle = 0.7;
        bike_apply_packed(b, &r, &r, &r, 1, 5, nullptr);
        EXPECT_EQ(b->crash_timer, d.timer) << d.code;
        EXPECT_FALSE(bike_rider_attached(b));
        EXPECT_EQ(b->controls.throttle, 0);
    }
    // Up again, with the rider body recorded somewhere off its rest place.
    r.rider_offset[1] += 0.3;
    // Low bits 2 give gear 2 with the rider up and 8 sets dab. The upper bits here yield the 0.6
    // throttle checked below.
    r.status = 2 | 8 | 9 << 4;
    double dab_before = b->controls.dab_progress;
    bike_apply_packed(b, &r, &r, &r, 1, 5, nullptr);
    EXPECT_TRUE(bike_rider_attached(b));
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(b->controls.gear, 2);
    EXPECT_NEAR(b->controls.throttle, 0.6, 1e-12);
    EXPECT_GT(b->controls.dab_progress, dab_before);
    // Re-attaching keeps the rider where the record put it, at frame position plus offset, 0.3
    // above rest, rather than snapping it back to rest.
    v3 expected = of(r.frame_position) + of(r.rider_offset);
    EXPECT_VEC_NEAR(of(dBodyGetPosition(b->bodies[bike_body_rider])), expected, 1e-12);
}

TEST_F(BikeWorld, FiveSpeedBikesHaveNoSixthGear) {
    struct {
        const char* bike;
        int index, gear;
    } cases[] = {{"yz250f(2017)", 5, 4}, {"yz250f(2017)", 6, 4}, {"yz250f(2017)", 4, 4}, {"yz250f(2017)", 0, 0},
                 {"kx125", 6, 5},        {"kx125", 5, 5},        {"rs50cr", 3, 3}};
    // The low status bits are a gear index. An index whose ratio is not positive falls to the
    // highest gear that has one, so the five-speed yz250f maps 5 and 6 to 4, while kx125 keeps 5
    // and maps 6 to 5.
    for (const auto& c : cases) {
        bike_state* b = make(c.bike);
        ASSERT_NE(b, nullptr);
        bike_park(b);
        bike_packed_fields r = rest_record(b);
        r.status = c.index;
        bike_apply_packed(b, &r, &r, &r, 1, 5, nullptr);
        EXPECT_EQ(b->controls.gear, c.gear) << c.bike << " " << c.index;
        // Whatever the index, the chosen gear has a positive ratio.
        EXPECT_GT(b->spec.gear_ratio[b->controls.gear], 0);
    }
    // bikes_[0] is the first yz250f made, and its sixth ratio is not positive.
    EXPECT_LE(bikes_[0]->spec.gear_ratio[5], 0);
}

TEST_F(BikeWorld, SimulatedBikeIsPulledHarderAsItsActivityDecays) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    struct {
        double activity, k, c;
    } cases[] = {{1.0, 0, 0}, {0.76, 0, 0}, {0.6, 3000, 300}, {0.3, 23000, 500}};
    // At activity 0.76 and above there is no pull. Lower down, a spring of strength k acts on
    // position and angle error and a damper c on velocity. Force x is k*0.05, force z is -c from
    // the frame's 1 ft/s along z, and torque y is k*0.01; at 0.3 the force x is 23000*0.05 = 1150.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.activity);
        // Resetting first makes each case start with no force and only the velocity set below.
        bike_reset(b);
        b->activity = c.activity;
        dBodySetLinearVel(b->bodies[bike_body_frame], 0, 0, 1);
        bike_packed_fields r = rest_record(b);
        r.frame_position[0] += 0.05;
        r.frame_orientation[0] = std::cos(0.005);
        r.frame_orientation[2] = std::sin(0.005);  // 0.01 rad about y
        bike_apply_packed(b, &r, &r, &r, 1, 5, nullptr);
        EXPECT_VEC_NEAR(of(dBodyGetForce(b->bodies[bike_body_frame])), (v3{c.k * 0.05, 0, -c.c}), 1e-6);
        EXPECT_VEC_NEAR(of(dBodyGetTorque(b->bodies[bike_body_frame])), (v3{0, c.k * 0.01, 0}), 1e-6);
        // The bodies themselves are not moved.
        EXPECT_NEAR(dBodyGetPosition(b->bodies[bike_body_frame])[0], 0, 1e-12);
    }
    // Far from the record the pull is limited to 2500.
    bike_reset(b);
    b->activity = 0.3;
    bike_packed_fields r = rest_record(b);
    r.frame_position[0] += 10;
    bike_apply_packed(b, &r, &r, &r, 1, 5, nullptr);
    // 10 ft off would ask for 230000 at k 23000, but the length of the pull is capped at 2500.
    EXPECT_NEAR(len(of(dBodyGetForce(b->bodies[bike_body_frame]))), 2500, 1e-9);
}

TEST_F(BikeWorld, SimulatedBikeTakesItsControlsFromTheRecord) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    v3 rest_offset = of(b->spec.rider_position) - of(b->spec.frame_position);
    struct {
        double steer, dy, dz;
        int status;
        double want_steer, want_dab, want_lean;
    } cases[] = {
        {0.4, 0, 0, 0, 0.1, 0, 0},             // steering error 0.4 at no rate
        {-8, 0, 0, 0, -0.25 * pi / 4, 0, 0},   // clamped into the joint's range first
        {0, 0, 0.2, 0, 0, 0, 0.2},             // rider 0.2 ft back
        {0, -0.4, 0, 0, 0, 0, 0.2},            // rider 0.4 ft low, no dab: half
        {0, -0.4, 0, 8, 0, 1, 0.4},            // with dab: all of it
        {0, -0.4, 3, 8, 0, 1, 1},              // clamped
        {0, -0.4, 0, 7 | 8, 0, 0, 0},          // rider down: no dab, no lean
    };
    // The steer control is a quarter of the recorded steering error after clamping it to ±pi/4, so
    // 0.4 gives 0.1 and -8 gives -pi/16. Lean counts a rearward rider offset in full, and a low
    // offset at half without dab and in full with it, capped at 1. A downed rider gives neither
    // dab nor lean.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        bike_reset(b);
        bike_packed_fields r = rest_record(b);
        r.steering_angle = c.steer;
        r.rider_offset[1] = rest_offset.y + c.dy;
        r.rider_offset[2] = rest_offset.z + c.dz;
        r.status = c.status;
        r.engine_rpm = 6000;
        bike_apply_packed(b, &r, &r, &r, 1, 5, nullptr);
        EXPECT_NEAR(b->controls.steer, c.want_steer, 1e-9);
        EXPECT_EQ(b->controls.dab, c.want_dab);
        EXPECT_NEAR(b->controls.lean, c.want_lean, 1e-9);
        // The recorded rpm is stored in radians per second: 6000*2*pi/60 ≈ 628.3.
        EXPECT_NEAR(b->drivetrain.engine_speed, 6000 * 2 * pi / 60, 1e-9);
    }
}

TEST_F(BikeWorld, FeedbackCompensationCancelsTheJointsOnTheFrame) {
    bike_state* b = make();
    ASSERT_NE(b, nullptr);
    // Joint feedback as a step would leave it: a force on the fork lower and
    // on the front wheel through the front axle, and a torque on the rider.
    b->feedback[bike_joint_front_axle].f1[1] = 100;
    b->feedback[bike_joint_front_axle].f2[2] = -40;
    b->feedback[bike_joint_rider_mount].t1[0] = 7;
    // The frame receives the opposite of the joint forces and of their moments about the frame's
    // centre. The forces (0, 100, 0) and (0, 0, -40) give (0, -100, 40) on the frame.
    bike_joint_feedback_compensation(b);
    v3 frame = of(b->spec.frame_position);
    // Lever arms are measured from the frame's rest centre, since the bike has not moved.
    v3 lower = of(b->spec.fork_lower_position) - frame, wheel = of(b->spec.front_wheel.position) - frame;
    // moment = r x f for each force, plus the torque
    v3 moment = {lower.y * 0 - lower.z * 100 + wheel.y * -40 - wheel.z * 0 + 7, lower.z * 0 - lower.x * 0 + wheel.z * 0 - wheel.x * -40,
                 lower.x * 100 - lower.y * 0 + wheel.x * 0 - wheel.y * 0};
    EXPECT_VEC_NEAR(of(dBodyGetForce(b->bodies[bike_body_frame])), (v3{0, -100, 40}), 1e-12);
    // The torque is -(r_lower × f1 + r_wheel × f2 + t1).
    EXPECT_VEC_NEAR(of(dBodyGetTorque(b->bodies[bike_body_frame])), moment * -1, 1e-12);

    // With the rider off the bike nothing is applied.
    bike_reset(b);
    b->feedback[bike_joint_front_axle].f1[1] = 100;
    bike_rider_detach(b);
    bike_joint_feedback_compensation(b);
    // With the rider detached no force reaches the frame.
    EXPECT_EQ(len(of(dBodyGetForce(b->bodies[bike_body_frame]))), 0);
}

TEST_F(BikeWorld, EverythingABikeTakesIsGivenBack) {
    // One full life cycle: a world, two bikes, race passages grown to 40 entries, 16 steps, then
    // every teardown including the shape cache.
    auto cycle = [] {
        ASSERT_TRUE(physics_world_create());
        bike_state* a = bike_create("cr125", 0, "7", nullptr);
        bike_state* b = bike_create("cr125", 1, "8", nullptr);
        ASSERT_TRUE(a && b);
        ASSERT_NE(a->shapes[bike_body_frame], nullptr);
        a->race.passages.assign(40, -1);
        for (int i = 0; i < 16; i++) physics_world_step(tick_length);
        bike_destroy(a);
        bike_destroy(b);
        physics_world_destroy();
        shape_cache_free();
    };
    physics_world_destroy();
    cycle();  // first use of the folders and the library's own set-up
    // The variable is set before mem_reset_for_tests so that the reset turns tracking on. Only the
    // second cycle is counted, and any allocation left unfreed makes the count non-zero.
    setenv("DW_CHECK_ALLOC", "1", 1);
    mem_reset_for_tests();
    ASSERT_TRUE(mem_tracking());
    cycle();
    EXPECT_EQ(mem_tracked_count(), 0);
    // Unsetting and resetting again lets later tests run untracked.
    unsetenv("DW_CHECK_ALLOC");
    mem_reset_for_tests();
}

// --- Shape files ------------------------------------------------------------------------------------------

class ShapeFiles : public ::testing::Test {
protected:
    // Each shape test writes to its own temporary folder. The cache is freed at the end so shapes
    // read here are not carried into the next test.
    void SetUp() override {
        dir_ = test_temp_path("shape_files");
        mkdir(dir_.c_str(), 0755);
    }
    void TearDown() override {
        shape_cache_free();
        remove_test_temp(dir_);
    }
    // Writes text to a file in the folder and returns its path; a failed write is marked as a test
    // failure.
    std::string fixture(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        EXPECT_TRUE(write_file(path, text)) << path;
        return path;
    }
    std::string dir_;
    // Opens the file, parses it with shape_read and collects the log. The ASSERT inside the lambda
    // only leaves the lambda, so a failed open returns null along with the log.
    collision_shape* read(const std::string& path, std::string* log) {
        collision_shape* shape = nullptr;
        *log = logged_by([&] {
            data_stream* s = data_open(path.c_str(), "rb");
            ASSERT_NE(s, nullptr);
            shape = shape_read(s, path.c_str());
            data_close(s);
        });
        return shape;
    }
};

TEST_F(ShapeFiles, ReadsSpheresAndTheirBoundingRadius) {
    // Leading spaces, a tab, a missing final newline and the "-1e0" exponent form are all
    // accepted.
    std::string path = fixture("good.shp", "3\n 0 0 0 0.5 0.9 2500 250\n\t1 2 2 0.5 0.1 100 10\n-1e0 0 0 1.25 0 0 0");
    std::string log;
    collision_shape* s = read(path, &log);
    ASSERT_NE(s, nullptr) << log;
    EXPECT_EQ(s->count, 3);
    EXPECT_EQ(s->spheres[1].centre[2], 2);
    EXPECT_EQ(s->spheres[1].radius, 0.5);
    EXPECT_EQ(s->spheres[1].friction, 0.1);
    EXPECT_EQ(s->spheres[1].stiffness, 100);
    EXPECT_EQ(s->spheres[1].damping, 10);
    // The bounding radius is the largest centre distance plus radius. Sphere 2 at (1, 2, 2) lies 3
    // away, plus 0.5 gives 3.5, which beats sphere 3's 1 + 1.25 = 2.25.
    EXPECT_DOUBLE_EQ(s->bounding_radius, 3.5);
    shape_free(s);
}

TEST_F(ShapeFiles, RefusesMalformedFiles) {
    // A 200-digit number, used as value 7.
    std::string long_word(200, '1');
    struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty", "", "no sphere count"},
        {"words", "two\n", "no sphere count"},
        {"negative", "-3\n0 0 0 1 1 1 1\n", "is not 1 to"},
        {"zero", "0\n", "is not 1 to"},
        {"absurd", "2000000000\n0 0 0 1 1 1 1\n", "is not 1 to"},
        {"overflow", "99999999999999999999999\n", "no sphere count"},
        {"short", "2\n0 0 0 1 1 1 1\n0 0 0 1\n", "data ends in sphere 2"},
        {"nan", "1\n0 nan 0 1 1 1 1\n", "value 2 of sphere 1 is not a finite number"},
        {"inf", "1\n0 0 0 inf 1 1 1\n", "value 4 of sphere 1"},
        {"huge", "1\n0 0 0 1 1e999 1 1\n", "value 5 of sphere 1"},
        {"junk", "1\n0 0 0 1 1 1x 1\n", "value 6 of sphere 1"},
        {"long", "1\n0 0 0 1 1 1 " + long_word + "\n", "value 7 of sphere 1"},
        {"radius", "1\n0 0 0 0 1 1 1\n", "radius not above 0"},
        {"friction", "1\n0 0 0 1 -0.5 1 1\n", "negative friction"},
        {"far", "1\n0 0 500 1 1 1 1\n", "too far"},
    };
    // Each bad file must fail with a log naming both the reason and the file's path. A count too
    // long to parse is reported as no count, while 2000000000 parses but lies outside the allowed
    // range. Values are numbered from 1 within a sphere, so value 4 is the radius.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = fixture(std::string("bad_") + c.name + ".shp", c.text);
        std::string log;
        collision_shape* s = read(path, &log);
        EXPECT_EQ(s, nullptr);
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_NE(log.find(path), std::string::npos) << log;
        shape_free(s);
    }
}

TEST_F(ShapeFiles, CacheLoadsOnceAndRemembersAbsentFiles) {
    std::string path = fixture("cached.shp", "1\n0 0 0 0.5 1 2500 250\n");
    int before = shape_cache_count();
    const collision_shape* a = shape_get(path.c_str());
    ASSERT_NE(a, nullptr);
    remove(path.c_str());
    // The cached shape is still served after its file is removed.
    EXPECT_EQ(shape_get(path.c_str()), a);  // not read again
    std::string missing = dir_ + "/no_such.shp";
    std::string log = logged_by([&] {
        EXPECT_EQ(shape_get(missing.c_str()), nullptr);
        EXPECT_EQ(shape_get(missing.c_str()), nullptr);
    });
    // A missing file also takes a cache entry, so asking again neither reopens it nor logs again.
    // One loaded file and one absent file make two entries.
    EXPECT_EQ(shape_cache_count(), before + 2);
    // Reported once.
    size_t first = log.find("can't open");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("can't open", first + 1), std::string::npos) << log;
    EXPECT_EQ(shape_get(nullptr), nullptr);
    // A null or empty path gives no shape.
    EXPECT_EQ(shape_get(""), nullptr);
}

TEST_F(ShapeFiles, InstancesCopyAndPlaceTheSpheres) {
    std::string path = fixture("inst.shp", "2\n1 0 0 0.5 1 2500 250\n0 0 -2 0.25 1 2500 250\n");
    const collision_shape* shape = shape_get(path.c_str());
    ASSERT_NE(shape, nullptr);
    // An instance holds its own copy of the spheres, so changing it leaves the cached shape's
    // radius at 0.5.
    shape_instance* i = shape_instance_create(shape);
    ASSERT_NE(i, nullptr);
    i->spheres[0].radius = 9;  // a change to the copy
    EXPECT_EQ(shape->spheres[0].radius, 0.5);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 0, pi / 2);  // +x turns to -z
    const double at[3] = {10, 1, 5};
    // World centres are R times the local centre plus at. (1, 0, 0) turns to (0, 0, -1), giving
    // (10, 1, 4), and (0, 0, -2) turns to (-2, 0, 0), giving (8, 1, 5).
    shape_instance_place(i, at, R);
    EXPECT_VEC_NEAR(of(i->world[0]), (v3{10, 1, 4}), 1e-12);
    EXPECT_VEC_NEAR(of(i->world[1]), (v3{8, 1, 5}), 1e-12);
    // Placed again at the same pose it stays; at another it follows, and
    // back again.
    shape_instance_place(i, at, R);
    EXPECT_VEC_NEAR(of(i->world[0]), (v3{10, 1, 4}), 1e-12);
    const double moved[3] = {10, 2, 5};
    shape_instance_place(i, moved, R);
    EXPECT_VEC_NEAR(of(i->world[0]), (v3{10, 2, 4}), 1e-12);
    dMatrix3 still;
    dRSetIdentity(still);
    shape_instance_place(i, moved, still);
    // The identity leaves (1, 0, 0) unturned, so sphere 0 sits at (11, 2, 5).
    EXPECT_VEC_NEAR(of(i->world[0]), (v3{11, 2, 5}), 1e-12);
    shape_instance_place(i, at, R);
    EXPECT_VEC_NEAR(of(i->world[1]), (v3{8, 1, 5}), 1e-12);
    shape_instance_destroy(i);
    // A null shape gives no instance.
    EXPECT_EQ(shape_instance_create(nullptr), nullptr);
    shape_instance_destroy(nullptr);
}

// --- dwtool bike ----------------------------------------------------------------------------------------------

TEST(DwtoolBike, PrintsTheAssembly) {
    // The world is destroyed first so the command must build its own; afterwards g_world is null
    // again.
    physics_world_destroy();
    char arg0[] = "bike", arg1[] = "yz250f(2017)";
    char* argv[] = {arg0, arg1, nullptr};
    ::testing::internal::CaptureStdout();
    int rc = cmd_bike(2, argv);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(g_world, nullptr);  // its own world, gone again
    EXPECT_NE(out.find("bike yz250f(2017)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("5 gears"), std::string::npos) << out;
    EXPECT_NE(out.find("total mass 12.6862 slug"), std::string::npos) << out;
    // The printed steering axis, (0, 0.892841, 0.450371), is the unit vector at the 26.77° rake
    // checked in ForkTubesLieAlongTheSteeringAxis. The stops are ±pi/4.
    EXPECT_NE(out.find("steering         hinge   anchor (0, 2.9, 2.16) axis (0, 0.892841, 0.450371) stops -0.785398..0.785398"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("rider mount      hinge2  anchor (0, 4.5, -50)"), std::string::npos) << out;
    // The front wheel's 3 x 3 inertia: Ixx first.
    EXPECT_NE(out.find("front wheel  at (0, 1.09, 1.11) mass 0.5625\n    [   0.315798   0.000000   0.000000 ]"),
              std::string::npos)
        << out;
    // The command loads shapes into the shared cache, which is freed here because this test has no
    // fixture.
    shape_cache_free();
}

TEST(DwtoolBike, UnknownNameSaysWhatItUses) {
    physics_world_destroy();
    // Lookup is case-sensitive, so the upper-case name is not found, and the substitution message
    // must be the first output.
    char arg0[] = "bike", arg1[] = "YZ250F(2017)";
    char* argv[] = {arg0, arg1, nullptr};
    ::testing::internal::CaptureStdout();
    int rc = cmd_bike(2, argv);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    std::string sub = bike_substitute("YZ250F(2017)")->name;
    EXPECT_EQ(out.find("bike 'YZ250F(2017)' is not in the catalogue: using '" + sub + "' instead\n"), 0u) << out;
    EXPECT_NE(out.find("bike " + sub + "\n"), std::string::npos);
    shape_cache_free();
}

TEST(DwtoolBike, WrongUsage) {
    char arg0[] = "bike";
    char* argv[] = {arg0, nullptr};
    ::testing::internal::CaptureStderr();
    // With no name given, the usage line goes to stderr and the command returns 2.
    EXPECT_EQ(cmd_bike(1, argv), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "usage: dwtool bike NAME\n");
}

}  // namespace
