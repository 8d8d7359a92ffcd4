// The default course, built once from its definition, for the tests that
// measure its shape (cuts, jumps, the generated ground).
#pragma once

#include <gtest/gtest.h>

#include "gen/course.h"

inline const course* rabbithill() {
    static course c;
    static bool built = false;
    if (!built) {
        char error[200] = "";
        EXPECT_TRUE(course_build(&c, &rabbithill_course, error, sizeof error)) << error;
        built = true;
    }
    return &c;
}
