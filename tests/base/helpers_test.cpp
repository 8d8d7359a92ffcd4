// The small shared helpers and the rule each keeps for values that are not
// numbers, are infinite, huge or on a boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/maths.h"
#include "base/text.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double pi = 3.14159265358979323846;

TEST(WrapAngle, LandsInRangeOnTheSameDirection) {
    struct {
        double in;
        double want;
    } cases[] = {
        {0, 0},
        {1, 1},
        {-2.5, -2.5},
        {pi, pi},    // the boundaries are kept as they are
        {-pi, -pi},
        {4, 4 - 2 * pi},
        {-4, -4 + 2 * pi},
        {13, 13 - 4 * pi},
        {2 * pi, 0},
        {-7 * pi / 2, pi / 2},
        {1e300, std::remainder(1e300, 2 * pi)},  // huge: still in range, no loop
        {-1e300, std::remainder(-1e300, 2 * pi)},
        {nan, 0},
        {inf, 0},
        {-inf, 0},
    };
    for (auto& c : cases) {
        double got = wrap_angle(c.in);
        EXPECT_TRUE(got >= -pi && got <= pi) << c.in << " gave " << got;
        EXPECT_NEAR(got, c.want, 1e-12) << c.in;
        // Same direction as what came in.
        if (std::isfinite(c.in) && std::fabs(c.in) < 1e6) {
            EXPECT_NEAR(std::cos(got), std::cos(c.in), 1e-9) << c.in;
            EXPECT_NEAR(std::sin(got), std::sin(c.in), 1e-9) << c.in;
        }
    }
    // An angle already in range comes back to the bit.
    for (double a : {0.1, -3.1, 3.14159, 1e-300, -0.0})
        EXPECT_EQ(wrap_angle(a), a);
}

TEST(FiniteOrZero, KeepsNumbersDropsTheRest) {
    struct {
        double in, want;
    } cases[] = {{0, 0}, {-3.5, -3.5}, {1e308, 1e308}, {-1e308, -1e308}, {5e-324, 5e-324},
                 {nan, 0}, {inf, 0},   {-inf, 0}};
    for (auto& c : cases) EXPECT_EQ(finite_or_zero(c.in), c.want) << c.in;
}

TEST(ByteClamp, RoundsAndClamps) {
    struct {
        double in;
        int want;
    } cases[] = {
        {0, 0},      {0.49, 0},   {0.5, 1},     {1.49, 1},   {127.5, 128}, {254.49, 254},
        {254.5, 255}, {255, 255}, {255.4, 255}, {256, 255},  {1e300, 255}, {-0.4, 0},
        {-1, 0},     {-1e300, 0}, {nan, 0},     {inf, 255},  {-inf, 0},
    };
    for (auto& c : cases) EXPECT_EQ((int)byte_clamp(c.in), c.want) << c.in;
}

TEST(EndsWith, ComparesTheTailByteForByte) {
    struct {
        const char* text;
        const char* tail;
        bool want;
    } cases[] = {
        {"track.png", ".png", true},
        {"track.PNG", ".png", false},  // case counts
        {".png", ".png", true},
        {"png", ".png", false},        // shorter than the tail
        {"a.png.gz", ".png", false},
        {"", "", true},
        {"name", "", true},
        {"", "x", false},
        {nullptr, ".png", false},
        {"a.png", nullptr, false},
        {nullptr, nullptr, false},
    };
    for (auto& c : cases)
        EXPECT_EQ(ends_with(c.text, c.tail), c.want)
            << (c.text ? c.text : "(null)") << " / " << (c.tail ? c.tail : "(null)");
}

}  // namespace
