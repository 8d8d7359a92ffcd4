// The generated course's timing gates against riders who cut the course:
// riding the course records every passage, every cut across it that saves
// real distance leaves a checkpoint out, and the race rules charge the cut.
// Riders are points moved one step a tick through the real passage test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gen/course.h"
#include "gen/course_gates.h"
#include "race_fixture.h"
#include "support/rabbithill_course.h"

namespace {

constexpr float cut_worth = 25;  // ft a cut must save to count as one
constexpr float off_track = 2;   // ft beyond the track edge the cut must go

struct point {
    float x, z;
};

struct CourseCut : RaceTable {
    const course* c = nullptr;
    float line = 0;           // s of the lap line
    std::vector<float> at;    // each checkpoint's distance past the lap line

    void SetUp() override {
        RaceTable::SetUp();
        c = rabbithill();
        gen_course_gates(c, &g_gates);
        line = course_gate_s(c) + gen_lap_line_after;
        for (int k = 0; k < g_gates.checkpoint_count; k++) {
            const float* p = g_gates.checkpoints[k].point;
            at.push_back(course_wrap(c, course_locate(c, p[0], p[2]).s - line + 0.01f) - 0.01f);
        }
    }

    point on_course(float r) const {
        course_sample p = course_at(c, line + r);
        return {p.x, p.z};
    }
    // The centre line from r0 to r1 (ft past the lap line, laps on laps), a
    // point every ft.
    void ride_course(std::vector<point>* path, float r0, float r1) const {
        for (float r = r0; r < r1; r += 1) path->push_back(on_course(r));
    }
    static void ride_straight(std::vector<point>* path, point a, point b) {
        float d = std::hypot(b.x - a.x, b.z - a.z);
        for (float u = 0; u < d; u += 1) path->push_back({a.x + (b.x - a.x) * u / d, a.z + (b.z - a.z) * u / d});
    }
    // The sequence index of the next checkpoint for a rider r ft past the
    // lap line that starts the first lap (r >= 0).
    int next_index(float r) const {
        int n = (int)at.size();
        int lap = (int)std::floor(r / c->length);
        float rest = r - lap * c->length;
        int k = 1;
        while (k < n && at[k] <= rest) k++;
        return lap * n + k - 1;
    }
    // How far the straight line from r1 to r2 strays from the track.
    float stray(float r1, float r2) const {
        point a = on_course(r1), b = on_course(r2);
        float d = std::hypot(b.x - a.x, b.z - a.z), most = -1e9f;
        for (float u = 0; u <= d; u += 2) {
            float x = a.x + (b.x - a.x) * u / d, z = a.z + (b.z - a.z) * u / d;
            course_place p = course_locate(c, x, z);
            most = std::fmax(most, p.distance - course_at(c, p.s).width / 2);
        }
        return most;
    }
    // Checkpoints between r1 and r2 (r1 < r2 < r1 + length).
    int checkpoints_between(float r1, float r2) const {
        int n = 0;
        for (float k : at) {
            float u = k + std::floor(r1 / c->length) * c->length;
            if (u <= r1) u += c->length;
            n += u < r2;
        }
        return n;
    }
    float saving(float r1, float r2) const {
        point a = on_course(r1), b = on_course(r2);
        return (r2 - r1) - std::hypot(b.x - a.x, b.z - a.z);
    }
    // Rides a path from sequence index `from` (earlier passages filled in)
    // that ends `end` ft past the first lap line, and returns the first index
    // left without a passage, the rider's progress when he was credited with
    // nothing after the cut (skipping more than the passage test reaches
    // ahead), or -1 when he was credited with every checkpoint.
    int first_missed(const std::vector<point>& path, int from, float end) {
        std::vector<int> before;
        for (int i = 0; i < from; i++) before.push_back(i + 1);
        give(0, before);
        int tick = from + 1;
        for (const point& p : path) {
            g_sim.tick = ++tick;
            lap_update_passage_at(0, p.x, p.z);
        }
        for (int i = from; i < progress(0); i++)
            if (passage(0, i) < 0) return i;
        return progress(0) < next_index(end) ? progress(0) : -1;
    }
};

TEST_F(CourseCut, RidingTheCourseRecordsEveryPassage) {
    add(0, "1");
    race_control_reset(0, 1000, 0);
    std::vector<point> path;
    ride_course(&path, -gen_lap_line_after + 1, 2 * c->length + 1);
    EXPECT_EQ(first_missed(path, 0, 2 * c->length + 1), -1);
    EXPECT_EQ(progress(0), 2 * g_gates.checkpoint_count) << "two laps";
}

TEST_F(CourseCut, EveryCutAcrossTheCourseMissesACheckpoint) {
    add(0, "1");
    int cuts = 0;
    std::string uncaught;
    for (float r1 = 0; r1 < c->length; r1 += 8) {
        for (float d = 30; d <= 400; d += 6) {
            float a = c->length + r1, b = a + d;  // on the second lap
            if (saving(a, b) < cut_worth || stray(a, b) < off_track) continue;
            cuts++;
            std::vector<point> path;
            float start = a - 150;
            ride_course(&path, start, a);
            ride_straight(&path, on_course(a), on_course(b));
            ride_course(&path, b, b + 250);
            race_control_reset(0, 1000, 0);
            if (first_missed(path, next_index(start), b + 250) < 0)
                uncaught += " " + std::to_string((int)r1) + "+" + std::to_string((int)d);
        }
    }
    EXPECT_GT(cuts, 20) << "the course has places to cut";
    EXPECT_EQ(uncaught, "") << "cuts (ft past the lap line + length) that miss no checkpoint";
}

TEST_F(CourseCut, ACutCostsThePenalty) {
    // The cut that saves most, on the second lap of a two-lap race, of those
    // that skip no more checkpoints than the passage test reaches ahead.
    float best_a = 0, best_d = 0, most = 0;
    for (float r1 = 0; r1 < c->length - 400; r1 += 8)
        for (float d = 30; d <= 400; d += 6) {
            float a = c->length + r1;
            if (checkpoints_between(a, a + d) <= 2 && stray(a, a + d) >= off_track && saving(a, a + d) > most) {
                most = saving(a, a + d);
                best_a = a;
                best_d = d;
            }
        }
    ASSERT_GT(most, cut_worth);

    add(0, "1");
    add(1, "2");
    race_control_reset(0, 2, 0);
    std::vector<point> clean, cut;
    float start = -gen_lap_line_after + 1, end = 2 * c->length + 1;
    ride_course(&clean, start, end);
    ride_course(&cut, start, best_a);
    ride_straight(&cut, on_course(best_a), on_course(best_a + best_d));
    ride_course(&cut, best_a + best_d, end);
    ASSERT_LT(cut.size(), clean.size());
    for (size_t t = 0; t < clean.size(); t++) {
        g_sim.tick = (int)t + 1;
        if (t < cut.size()) lap_update_passage_at(1, cut[t].x, cut[t].z);
        lap_update_passage_at(0, clean[t].x, clean[t].z);
    }
    ASSERT_TRUE(g_results.written) << "both finished";
    EXPECT_LT(lap_passage(g_sim.bikes[1], progress(1) - 1), lap_passage(g_sim.bikes[0], progress(0) - 1))
        << "the cutter crossed the line first";

    // He is charged what the cut saved (one tick a foot) and a second more,
    // and so comes second.
    running_entry e = {1, progress(1), lap_passage(g_sim.bikes[1], progress(1) - 1)};
    int penalty = race_apply_cutting_penalty(&e);
    int saved = (int)(clean.size() - cut.size());
    EXPECT_NEAR(penalty, saved + ticks_per_second, 4);
    EXPECT_EQ(g_results.order[0].slot, 0);
    EXPECT_EQ(g_results.order[1].slot, 1);
    char text[200];
    EXPECT_TRUE(race_penalty_text(&g_results.order[1], text, sizeof text));
}

}  // namespace
