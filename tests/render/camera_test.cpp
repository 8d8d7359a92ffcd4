// Camera views: keyframes (order, refusals, the path between them), the
// field of view from files and keyframes, and the track cameras' turning,
// tracking and switching at the gates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "base/rider_slots.h"
#include "base/units.h"
#include "support/generated_data.h"
#include "files/data.h"
#include "game/game.h"
#include "race/rules.h"
#include "render/camera.h"
#include "render/camera_overlay.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "render/scene.h"

namespace {

// Builds a key at height 10 on the z = 0 line, turned by yaw alone with no pitch;
// keyframe_rotation overwrites the identity rotation in the initializer, and the fov is 90 unless
// a test passes another.
camera_keyframe key_at(int tick, float x, float yaw, float fov = 90) {
    camera_keyframe k = {{x, 10, 0}, {0, 0, 0, 1}, fov, tick};
    keyframe_rotation(yaw, 0, k.rotation);
    return k;
}

// The direction a camera looks along: minus the third column.
void view_direction(const float o[9], double d[3]) {
    // The matrix is row-major, so o[k * 3 + 2] is row k of that column; with yaw 0 and pitch 0
    // this gives +z, as the aim cases below check.
    for (int k = 0; k < 3; k++) d[k] = -o[k * 3 + 2];
}

// Requires every column to have a dot product of 1 with itself and 0 with each other column, so
// the axes are unit length and perpendicular; the 1e-4 tolerance leaves room for float rounding
// after interpolation.
void expect_orthonormal(const float o[9]) {
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            double d = 0;
            for (int k = 0; k < 3; k++) d += o[k * 3 + a] * o[k * 3 + b];
            EXPECT_NEAR(d, a == b ? 1 : 0, 1e-4) << a << " " << b;
        }
}

TEST(CameraFov, FilesAndKeyframesAreClamped) {
    // Values inside 10..170 pass unchanged. Anything above, infinity included, becomes 170;
    // anything at or below zero becomes 10; NaN falls back to 90 rather than to a bound.
    struct fov_case {
        float given, kept;
    } cases[] = {{60, 60}, {500, 170}, {-5, 10}, {0, 10}, {170, 170}, {NAN, 90}, {INFINITY, 170}};
    camera_keyframes list = {};
    for (const fov_case& c : cases) {
        EXPECT_FLOAT_EQ(fov_clamp(c.given), c.kept) << c.given;
        // Every case is accepted, even with the same tick 0 each time and a NaN fov, and the
        // newest key sits last, so keyframe_add clamps the fov instead of refusing the key.
        ASSERT_TRUE(keyframe_add(&list, key_at(0, 0, 0, c.given)));
        EXPECT_FLOAT_EQ(list.keys[list.count - 1].fov, c.kept) << c.given;
    }
    keyframes_clear(&list);
}

TEST(CameraFov, AutomaticFovFollowsTheDistanceButNotTooNear) {
    // The fov is 2 * atan(first / distance) in degrees: 2 * atan(10 / 100) = 0.1993 rad, about
    // 11.42 degrees.
    EXPECT_NEAR(camera_auto_fov(10, 100, 90), 2 * std::atan(0.1) * 180 / pi, 1e-3);  // 11.42
    EXPECT_FLOAT_EQ(camera_auto_fov(10, 0, 45), 45);     // on top of the rider: no aim to take
    // A distance of 1e-7 is treated like zero, so a near-zero divisor gives the fallback rather
    // than an angle close to 180.
    EXPECT_FLOAT_EQ(camera_auto_fov(10, 1e-7f, 45), 45);
    EXPECT_FLOAT_EQ(camera_auto_fov(10, NAN, 45), 45);
    EXPECT_FLOAT_EQ(camera_auto_fov(0, 100, 45), 45);     // off
    // 2 * atan(1000 / 1) is about 179.9 degrees, which the same 170 limit as fov_clamp cuts down.
    EXPECT_FLOAT_EQ(camera_auto_fov(1000, 1, 45), 170);   // clamped, never past a half turn
}

TEST(CameraKeyframes, KeptInTickOrderAndBadRotationsRefused) {
    camera_keyframes list = {};
    // Key i has x = i, so x records arrival order. Sorting by tick with ties kept in arrival order
    // gives tick 10 (x 1), 10 (x 3), 20 (x 2), 30 (x 0), 40 (x 4).
    const int ticks[] = {30, 10, 20, 10, 40};
    for (int i = 0; i < 5; i++) ASSERT_TRUE(keyframe_add(&list, key_at(ticks[i], (float)i, 0)));
    const float order_x[] = {1, 3, 2, 0, 4};  // the second tick-10 key after the first
    for (int i = 0; i < 5; i++) EXPECT_EQ(list.keys[i].position[0], order_x[i]) << i;

    camera_keyframe bad = key_at(15, 9, 0);
    // Refused here: an all-zero quaternion, one with a NaN or an infinite component, and one of
    // length 1e-9, too short to scale up to unit length. A NaN position is refused too, and none
    // of these changes the count.
    const float rotations[][4] = {{0, 0, 0, 0}, {NAN, 0, 0, 1}, {0, INFINITY, 0, 0}, {1e-9f, 0, 0, 0}};
    for (const auto& r : rotations) {
        for (int c = 0; c < 4; c++) bad.rotation[c] = r[c];
        EXPECT_FALSE(keyframe_add(&list, bad));
    }
    bad = key_at(15, NAN, 0);
    EXPECT_FALSE(keyframe_add(&list, bad));
    EXPECT_EQ(list.count, 5);

    // A rotation not of unit length is stored as one.
    camera_keyframe scaled = key_at(50, 0, 0);
    // Dividing by the length 7 brings the last component back to 1; this becomes the sixth key, at
    // tick 50.
    scaled.rotation[3] = 7;
    ASSERT_TRUE(keyframe_add(&list, scaled));
    EXPECT_FLOAT_EQ(list.keys[5].rotation[3], 1);

    // The list holds ticks 10, 10, 20, 30, 40, 50 here; removing 30 leaves five keys with 40 in
    // fourth place.
    keyframe_delete(&list, 25);  // the first later than 25: tick 30
    EXPECT_EQ(list.count, 5);
    EXPECT_EQ(list.keys[3].tick, 40);
    // Removes tick 50, leaving four keys that end at 40.
    keyframe_delete(&list, 99);  // none later: the last
    EXPECT_EQ(list.keys[list.count - 1].tick, 40);
    while (list.count > 1) keyframe_delete(&list, 0);
    // Deleting the only key empties the list; the loop above always removed the front key, since
    // every tick is later than 0.
    keyframe_delete(&list, 0);
    EXPECT_EQ(list.count, 0);
    keyframes_clear(&list);
}

TEST(CameraKeyframes, OneKeyHoldsItsPoseAndMatchesTheTrackCamera) {
    camera_keyframes list = {};
    // The rotation starts zero and keyframe_rotation fills it; fov 50 at tick 100.
    camera_keyframe k = {{1, 2, 3}, {}, 50, 100};
    const float yaw = 0.7f, pitch = -0.3f;
    keyframe_rotation(yaw, pitch, k.rotation);
    ASSERT_TRUE(keyframe_add(&list, k));
    float expected[9];
    camera_yaw_pitch(yaw, pitch, expected);
    // Ticks before, at and far after the only key all return its pose, and the matrix built from
    // the quaternion matches camera_yaw_pitch for the same angles within 1e-5.
    for (double tick : {0.0, 100.0, 5000.0}) {
        float p[3], o[9], fov;
        ASSERT_TRUE(keyframe_camera(&list, tick, p, o, &fov));
        EXPECT_FLOAT_EQ(p[0], 1);
        EXPECT_FLOAT_EQ(p[2], 3);
        EXPECT_FLOAT_EQ(fov, 50);
        for (int i = 0; i < 9; i++) EXPECT_NEAR(o[i], expected[i], 1e-5) << tick << " " << i;
    }
    float p[3], o[9], fov;
    keyframes_clear(&list);
    // An empty list gives no pose, and keyframe_camera returns false.
    EXPECT_FALSE(keyframe_camera(&list, 0, p, o, &fov));
}

TEST(CameraKeyframes, PathBetweenKeys) {
    // Keys at a steady pace along x: the path between the middle keys keeps
    // that pace, turns the short way and takes the fov linearly.
    camera_keyframes list = {};
    ASSERT_TRUE(keyframe_add(&list, key_at(0, 0, 0, 40)));
    ASSERT_TRUE(keyframe_add(&list, key_at(100, 10, 0, 40)));
    camera_keyframe turned = key_at(200, 20, (float)(pi / 2), 80);
    // Flipping the sign checks that the path takes the short way whatever the sign: from yaw 0
    // (+z) to yaw pi/2 (+x) is a 90-degree turn, not a 270-degree one.
    for (float& c : turned.rotation) c = -c;  // the same rotation, the other sign
    ASSERT_TRUE(keyframe_add(&list, turned));
    ASSERT_TRUE(keyframe_add(&list, key_at(300, 30, (float)(pi / 2), 80)));

    // The pose is held before the first key and after the last (ticks -50 and 400). Between ticks
    // 100 and 200 the pace is steady, so x is 12.5 a quarter of the way, and the fov is 40 + 40 *
    // 0.25 = 50. Tick 50 gives 3.75, not 5, because the path leaves the first key slowly: a cubic
    // with zero slope at that key and slope 10 per segment at tick 100 gives 5 - 0.125 * 10.
    struct path_case {
        double tick;
        float x, fov;
    } cases[] = {{-50, 0, 40}, {0, 0, 40}, {50, 3.75f, 40}, {125, 12.5f, 50}, {150, 15, 60}, {300, 30, 80}, {400, 30, 80}};
    for (const path_case& c : cases) {
        float p[3], o[9], fov;
        ASSERT_TRUE(keyframe_camera(&list, c.tick, p, o, &fov));
        EXPECT_NEAR(p[0], c.x, 1e-3) << c.tick;
        EXPECT_NEAR(p[1], 10, 1e-4) << c.tick;
        EXPECT_NEAR(fov, c.fov, 1e-3) << c.tick;
        expect_orthonormal(o);
    }
    // Halfway through the turn the camera looks at 45 degrees (toward +x+z),
    // not back over its shoulder.
    float p[3], o[9], fov;
    ASSERT_TRUE(keyframe_camera(&list, 150, p, o, &fov));
    double d[3];
    view_direction(o, d);
    EXPECT_NEAR(d[0], std::sqrt(0.5), 0.05);
    EXPECT_NEAR(d[2], std::sqrt(0.5), 0.05);
    EXPECT_NEAR(d[1], 0, 1e-4);
    keyframes_clear(&list);
}

TEST(CameraKeyframes, RotationsTurnAlongTheGreatArcAndSmoothlyThroughAKey) {
    // Two keys 160 degrees of yaw apart: the camera turns about the vertical
    // by the eased fraction 3u^2 - 2u^3 of the whole angle (an interpolation
    // of the quaternions' components would lag it at a quarter of the way).
    camera_keyframes list = {};
    // At u = 0.25 the expected yaw is 2.8 * (0.1875 - 0.03125) = 0.4375 rad; at u = 0.5 it is
    // exactly half the turn, 1.4.
    const double turn = 2.8;
    ASSERT_TRUE(keyframe_add(&list, key_at(0, 0, 0)));
    ASSERT_TRUE(keyframe_add(&list, key_at(100, 0, (float)turn)));
    for (double u : {0.25, 0.5, 0.75}) {
        float p[3], o[9], fov;
        ASSERT_TRUE(keyframe_camera(&list, 100 * u, p, o, &fov));
        double d[3];
        view_direction(o, d);
        // atan2(x, z) measures yaw from +z toward +x, the same sense camera_yaw_pitch uses.
        EXPECT_NEAR(std::atan2(d[0], d[2]), turn * (3 * u * u - 2 * u * u * u), 1e-3) << u;
        // o[3] is the y part of the first column.
        EXPECT_NEAR(o[3], 0, 1e-5) << "the right axis stays level";
        expect_orthonormal(o);
    }
    keyframes_clear(&list);

    // Through a middle key with turns about different axes, the camera turns
    // at the same rate just before and just after it, and stands at the key.
    ASSERT_TRUE(keyframe_add(&list, key_at(0, 0, 0)));
    // This key's yaw-only rotation is replaced so that it also pitches up by 0.4, and the last key
    // pitches down by 0.2, which puts the two turns about different axes.
    camera_keyframe middle = key_at(100, 10, 1.0f);
    keyframe_rotation(1.0f, 0.4f, middle.rotation);
    ASSERT_TRUE(keyframe_add(&list, middle));
    camera_keyframe last = key_at(200, 20, 2.0f);
    keyframe_rotation(2.0f, -0.2f, last.rotation);
    ASSERT_TRUE(keyframe_add(&list, last));
    // Gives the view direction at a tick; an ASSERT that fails inside this void lambda returns
    // only from the lambda.
    auto direction = [&](double tick, double d[3]) {
        float p[3], o[9], fov;
        ASSERT_TRUE(keyframe_camera(&list, tick, p, o, &fov));
        view_direction(o, d);
    };
    auto angle = [](const double a[3], const double b[3]) {
        double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        // Rounding can push the dot product of two unit vectors just past 1, where acos would
        // return NaN.
        return std::acos(dot > 1 ? 1 : dot);
    };
    double before[3], at[3], after[3];
    direction(98, before);
    direction(100, at);
    direction(102, after);
    float expected[9];
    camera_yaw_pitch(1.0f, 0.4f, expected);
    // At the key itself the camera looks exactly as camera_yaw_pitch(1, 0.4) does.
    for (int c = 0; c < 3; c++) EXPECT_NEAR(at[c], -expected[c * 3 + 2], 1e-5);
    // Each angle is the turn over two ticks. Requiring a real turn keeps the ratio from being
    // noise, and a ratio within 10% of 1 means the turn rate has no kink at the key.
    double in = angle(before, at), out = angle(at, after);
    EXPECT_GT(in, 1e-3);
    EXPECT_NEAR(out / in, 1, 0.1);
    keyframes_clear(&list);
}

TEST(CameraKeyframes, FileKeepsEveryKeyAndStopsAtTheFirstBadLine) {
    std::string home;
    // Points the data home at a generated directory named for this test; it is released at the
    // end.
    ASSERT_TRUE(use_generated_data("keyframes", &home));
    camera_keyframes list = {};
    ASSERT_TRUE(keyframe_add(&list, key_at(64, 1.5f, 0.25f, 75)));
    ASSERT_TRUE(keyframe_add(&list, key_at(0, -3, 1.0f, 60)));
    // The padded name is stored as "flyby", since reading that name finds the file.
    ASSERT_TRUE(keyframes_write(&list, "  flyby  "));
    camera_keyframes back = {};
    ASSERT_TRUE(keyframes_read(&back, "flyby"));
    ASSERT_EQ(back.count, 2);
    for (int i = 0; i < 2; i++) {
        // The list read back comes in the same tick order, tick 0 first, so the indexes match the
        // list that was written.
        EXPECT_EQ(back.keys[i].tick, list.keys[i].tick);
        EXPECT_NEAR(back.keys[i].position[0], list.keys[i].position[0], 1e-4);
        EXPECT_NEAR(back.keys[i].rotation[1], list.keys[i].rotation[1], 1e-4);
        EXPECT_NEAR(back.keys[i].fov, list.keys[i].fov, 0.01);
    }
    char path[1024];
    ASSERT_TRUE(data_write_path("keycam/flyby", path, sizeof path));
    std::ifstream written(path);
    std::string first;
    std::getline(written, first);
    // The file's first line is the tick-0 key, which comes first because keys are kept in tick
    // order.
    EXPECT_EQ(first.substr(0, 14), "-3.0000 10.000");

    // A short line ends the reading; so does a zero rotation. What came
    // before stays, in tick order.
    ASSERT_TRUE(data_write_path("keycam/broken", path, sizeof path));
    FILE* f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    // Each line holds nine numbers: position, rotation, fov, then tick. The second line's fov of
    // 200 is clamped to 170, and the third line's zero rotation stops the reading, so the fourth
    // line is never read and the result is false.
    fputs("0 0 0 0 0 0 1 90 50\n1 1 1 0 0 0 1 200 10\n2 2 2 0 0 0 0 90 20\n3 3 3 0 0 0 1 90 30\n", f);
    fclose(f);
    camera_keyframes partial = {};
    EXPECT_FALSE(keyframes_read(&partial, "broken"));
    // Two keys were kept, and the one with tick 10 sorts ahead of tick 50.
    ASSERT_EQ(partial.count, 2);
    EXPECT_EQ(partial.keys[0].tick, 10);
    EXPECT_EQ(partial.keys[0].fov, 170);
    ASSERT_TRUE(data_write_path("keycam/short", path, sizeof path));
    f = fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    fputs("0 0 0 0 0 0 1 90 50\n1 1 1 0 0 0 1\n", f);
    fclose(f);
    // A line of seven numbers stops the reading after the first line's key. partial already held
    // two keys, so keyframes_read adds to the list rather than clearing it, which makes three.
    EXPECT_FALSE(keyframes_read(&partial, "short"));
    EXPECT_EQ(partial.count, 3);

    EXPECT_FALSE(keyframes_read(&partial, "missing"));
    // A name that climbs out with ".." and a name of spaces only are both refused.
    EXPECT_FALSE(keyframes_write(&list, "../escape"));
    EXPECT_FALSE(keyframes_write(&list, "   "));
    keyframes_clear(&list);
    keyframes_clear(&back);
    keyframes_clear(&partial);
    release_generated_data();
}

TEST(CameraTrack, YawAndPitchGiveTheViewDirection) {
    // Yaw 0 looks along +z, yaw pi/2 along +x and yaw pi along -z; a positive pitch of pi/4 raises
    // the view halfway to vertical.
    struct aim_case {
        float yaw, pitch;
        double x, y, z;
    } cases[] = {{0, 0, 0, 0, 1}, {(float)(pi / 2), 0, 1, 0, 0}, {0, (float)(pi / 4), 0, 0.7071, 0.7071},
                 {(float)pi, 0, 0, 0, -1}};
    for (const aim_case& c : cases) {
        float o[9];
        camera_yaw_pitch(c.yaw, c.pitch, o);
        expect_orthonormal(o);
        double d[3];
        view_direction(o, d);
        EXPECT_NEAR(d[0], c.x, 1e-4);
        EXPECT_NEAR(d[1], c.y, 1e-4);
        EXPECT_NEAR(d[2], c.z, 1e-4);
        EXPECT_NEAR(o[3], 0, 1e-6) << "the right axis stays level";
    }
}

// Looks along the camera's view: the cosine of the angle to the target.
double aim_error(const track_camera& c, const float target[3]) {
    float o[9];
    camera_yaw_pitch(c.yaw, c.pitch, o);
    double d[3], t[3], n = 0;
    view_direction(o, d);
    for (int k = 0; k < 3; k++) {
        t[k] = target[k] - c.position[k];
        n += t[k] * t[k];
    }
    n = std::sqrt(n);
    // The view direction is unit length, so dividing by the target's distance alone leaves the
    // cosine. 0.999 allows about 2.6 degrees off aim and 0.99 about 8.1.
    return (d[0] * t[0] + d[1] * t[1] + d[2] * t[2]) / n;
}

TEST(CameraTrack, SnapPointsAtTheRiderThenFollowsWithBoundedTurning) {
    // The camera starts turned away from the rider with both rates zero and fov 60; its last
    // value, 10, is the 10 in the fov check below.
    track_camera c = {{0, 5, 0}, 2.5f, -1.0f, 0, 0, 60, 10};
    float target[3] = {100, 0, 30}, velocity[3] = {-20, 0, 40};
    const double dt = 1.0 / 60;
    // With the third argument true, this first call snaps: the camera points straight at the rider
    // and takes its fov from the distance.
    camera_move(&c, true, true, target, velocity, 0, 0, dt);
    EXPECT_GT(aim_error(c, target), 0.999);
    // From (0, 5, 0) to (100, 0, 30) the distance is sqrt(10925), about 104.5, so the fov is 2 *
    // atan(10 / 104.5), about 10.9 degrees.
    float distance = std::sqrt(100.0f * 100 + 25 + 30 * 30);
    EXPECT_NEAR(c.fov, 2 * std::atan(10 / distance) * 180 / pi, 0.01);

    float previous_rate = c.yaw_rate, previous_pitch_rate = c.pitch_rate;
    for (int frame = 0; frame < 600; frame++) {
        // Each frame the rider first moves on by its velocity, then the camera follows with
        // snapping off.
        for (int k = 0; k < 3; k++) target[k] += velocity[k] * (float)dt;
        if (frame == 200) velocity[0] = 80;  // a sudden swerve
        camera_move(&c, true, false, target, velocity, 0, 0, dt);
        // A rate may change by at most pi * dt per frame, about 0.052 rad at 60 frames a second,
        // even through the swerve at frame 200. Yaw stays within plus or minus pi and pitch within
        // plus or minus pi/2.
        EXPECT_LE(std::fabs(c.yaw_rate - previous_rate), pi * dt + 1e-5) << frame;
        EXPECT_LE(std::fabs(c.pitch_rate - previous_pitch_rate), pi * dt + 1e-5) << frame;
        EXPECT_LE(std::fabs(c.yaw), pi + 1e-6);
        EXPECT_LE(std::fabs(c.pitch), pi / 2 + 1e-6);
        previous_rate = c.yaw_rate;
        previous_pitch_rate = c.pitch_rate;
    }
    EXPECT_GT(aim_error(c, target), 0.99) << "it keeps the rider in view";
}

TEST(CameraTrack, SteeredCameraStaysInRange) {
    // Held controls turn it round and round and up: the yaw wraps and the
    // pitch stops at straight up.
    track_camera c = {{0, 5, 0}, 0, 0, 0, 0, 60, 0};
    const float nowhere[3] = {0, 0, 0};
    for (int frame = 0; frame < 2000; frame++) {
        // The target given is all zeros, and the two 1s steer at full for 2000 frames, about 67
        // seconds at dt 1/30.
        camera_move(&c, false, false, nowhere, nowhere, 1, 1, 1.0 / 30);
        ASSERT_LE(std::fabs(c.yaw), pi + 1e-6);
        ASSERT_LE(std::fabs(c.pitch), pi / 2 + 1e-6);
    }
    // Pitch stops exactly at pi/2 while yaw keeps wrapping, and full steer holds the yaw rate at 3
    // * pi / 8.
    EXPECT_NEAR(c.pitch, pi / 2, 1e-6);
    EXPECT_NEAR(c.yaw_rate, 3 * pi / 8, 1e-5);
}

TEST(CameraTrack, TrackingToggleDigitsAndGateSwitching) {
    // Resets the shared g_camera_views so that no selection or tracking carries over from an
    // earlier test.
    camera_views_reset();
    track_camera cams[3] = {{{0, 5, 0}, 0, 0, 0, 0, 60, 0}, {{50, 5, 0}, 0, 0, 0, 0, 60, 0},
                            {{0, 5, 80}, 0, 0, 0, 0, 60, 0}};
    scenery s = {};
    s.cameras = cams;
    s.camera_count = 3;
    // -1 marks a gate with no camera; only gate 5 switches, to camera 2.
    for (int& g : s.gate_cameras) g = -1;
    s.gate_cameras[5] = 2;

    // Digits count from 1. Digit 0 picks the free camera (-1), 9 is past the three cameras and
    // picks the last one, index 2, and 1 picks index 0.
    camera_select_digit(&s, 0);
    EXPECT_EQ(g_camera_views.selected, -1);
    camera_select_digit(&s, 9);
    EXPECT_EQ(g_camera_views.selected, 2);
    camera_select_digit(&s, 1);
    EXPECT_EQ(g_camera_views.selected, 0);
    scenery none = {};
    camera_select_digit(&none, 4);
    EXPECT_EQ(g_camera_views.selected, -1) << "a track without cameras has only the free camera";
    // Camera 0 is selected again before the updates.
    camera_select_digit(&s, 1);

    float controls[control_values] = {};
    // The target stands at gate 5, which has camera 2.
    camera_target t = {{20, 0, 40}, {0, 0, 0}, true, 5};
    // Tracking is off: the gate changes nothing.
    camera_update(&s, controls, t, 1.0 / 30);
    EXPECT_EQ(g_camera_views.selected, 0);
    EXPECT_FALSE(g_camera_views.tracking);
    // Sit/Dab pressed and held: one toggle on its rise.
    controls[control_dab] = 1;
    // The first update turns tracking on, and with tracking on, gate 5 moves the view to camera 2
    // and aims it.
    camera_update(&s, controls, t, 1.0 / 30);
    camera_update(&s, controls, t, 1.0 / 30);
    EXPECT_TRUE(g_camera_views.tracking);
    EXPECT_EQ(g_camera_views.selected, 2);
    EXPECT_GT(aim_error(cams[2], t.position), 0.999) << "the new camera points at the rider in its first frame";

    // The free camera is never switched away from.
    g_camera_views.selected = -1;
    t.gate = 5;
    camera_update(&s, controls, t, 1.0 / 30);
    EXPECT_EQ(g_camera_views.selected, -1);
    // Dab has to be released so that the next press counts as a new rise; that press turns
    // tracking off.
    controls[control_dab] = 0;
    camera_update(&s, controls, t, 1.0 / 30);
    controls[control_dab] = 1;
    camera_update(&s, controls, t, 1.0 / 30);
    EXPECT_FALSE(g_camera_views.tracking);
    camera_views_reset();
}

TEST(CameraTrack, FreeCameraFliesAlongItsView) {
    // At yaw pi/2 the camera looks along +x.
    track_camera c = {{0, 5, 0}, (float)(pi / 2), 0, 0, 0, 60, 0};
    float controls[control_values] = {};
    controls[control_throttle] = 1;
    controls[control_lean] = 1;
    camera_fly(&c, controls, 0.5);
    // In 0.5 of time, full throttle moves the camera 20 along its view, a speed of 40, and full
    // lean lifts it by 10, a rate of 20.
    EXPECT_NEAR(c.position[0], 20, 1e-3);  // yaw pi/2 looks along +x
    EXPECT_NEAR(c.position[2], 0, 1e-3);
    EXPECT_NEAR(c.position[1], 15, 1e-3);
    // A NaN throttle still leaves the position finite.
    controls[control_throttle] = NAN;
    camera_fly(&c, controls, 0.5);
    EXPECT_TRUE(std::isfinite(c.position[0]));
}

TEST(CameraOverlay, TheTickerNamesTheRiderNotTheBike) {
    // static, so the bike starts zeroed and stays alive while g_sim points at it.
    static bike_state b;
    snprintf(b.plate_text, sizeof b.plate_text, "%s", "12");
    game_state_clear();
    g_sim.bikes[3] = &b;
    g_sim.control_kind[3] = control_robot;
    // The name is stored for slot 3 in g_game, apart from the bike.
    snprintf(g_game.rider_names[3], sizeof g_game.rider_names[3], "%s", "Roborider");
    g_race.running_order[0] = running_entry{};
    g_race.running_order[0].slot = 3;
    g_race.running_count = 1;
    ticker_entry e;
    // Running-order entry 0 gives position 1, the number from the bike's plate text and the name
    // from the rider names.
    ASSERT_TRUE(ticker_entry_of(0, &e));
    EXPECT_EQ(e.position, 1);
    EXPECT_STREQ(e.number, "12");
    EXPECT_STREQ(e.name, "Roborider");
    // Entry 1 is past running_count, so there is no entry to give.
    EXPECT_FALSE(ticker_entry_of(1, &e));
    game_state_clear();
}

}  // namespace
