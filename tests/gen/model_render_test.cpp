// The generated models drawn the way a modder looks at them ("dwtool model
// render", offscreen): a frame, a wheel, the rider with the helmet on and a
// whole bike each fill a good part of the picture, in the colours of their
// pictures (the bike's plastics, the black tyres), not an empty background.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dwtool/commands.h"
#include "files/data.h"
#include "files/image.h"
#include "gen/gen_fixture.h"
#include "platform/window.h"
#include "support/run_command.h"

namespace {

struct picture_census {
    double covered;    // share of pixels that are not the background
    double dark;       // share of near-black pixels (tyres, boots, seat)
    double coloured;   // share of strongly coloured pixels (plastics, jersey)
    double left_dark, right_dark;  // near-black share of the left and right thirds
};

picture_census census(const image& img) {
    picture_census c = {};
    const uint8_t* background = img.pixels;  // a corner
    int n = img.width * img.height, third = img.width / 3;
    int left = 0, right = 0;
    for (int k = 0; k < n; k++) {
        const uint8_t* p = img.pixels + (size_t)k * 3;
        int diff = 0, lo = 255, hi = 0;
        for (int ch = 0; ch < 3; ch++) {
            diff = std::max(diff, std::abs(p[ch] - background[ch]));
            lo = std::min(lo, (int)p[ch]);
            hi = std::max(hi, (int)p[ch]);
        }
        if (diff <= 12) continue;
        c.covered++;
        if (hi < 70) {
            c.dark++;
            int x = k % img.width;
            if (x < third) left++;
            if (x >= img.width - third) right++;
        }
        if (hi - lo > 80) c.coloured++;
    }
    c.covered /= n;
    c.dark /= n;
    c.coloured /= n;
    c.left_dark = (double)left / n;
    c.right_dark = (double)right / n;
    return c;
}

std::string run(std::vector<std::string> args, int* code) {
    testing::internal::CaptureStdout();
    *code = run_command(cmd_model, args);
    std::string out = testing::internal::GetCapturedStdout();
    platform_use(&platform_scripted);
    return out;
}

}  // namespace

struct ModelRender : GameData {};

TEST_F(ModelRender, GeneratedModelsDrawAsTheirShapes) {
    struct render_case {
        std::vector<std::string> args;  // after "model render NAME OUT"
        const char* name;
        double min_covered, min_dark, min_coloured;
        bool wheels_at_both_ends;
    } cases[] = {
        {{}, "@yz450fv2014_frame.jm", 0.15, 0.02, 0.05, false},
        {{"--yaw", "30"}, "@front_wheel.jm", 0.25, 0.1, 0.0, false},
        {{"--yaw", "70", "--with", "@rider_head.jm", "0", "0.808383", "-0.943369"}, "@rider_body.jm", 0.08, 0.01, 0.015,
         false},
        {{}, "yz450f(2017)", 0.25, 0.08, 0.025, true},
    };
    for (const render_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out_png = temp + "/render.png";
        std::vector<std::string> args = {"model", "render", c.name, out_png, "--size", "320x240"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int code;
        std::string out = run(args, &code);
        if (code == 1 && out.empty()) GTEST_SKIP() << "no offscreen GL context on this machine";
        ASSERT_EQ(code, 0) << out;
        image img;
        ASSERT_TRUE(image_load(out_png.c_str(), &img));
        ASSERT_EQ(img.width, 320);
        ASSERT_EQ(img.channels, 3);
        picture_census p = census(img);
        image_free(&img);
        EXPECT_GE(p.covered, c.min_covered);
        EXPECT_LE(p.covered, 0.9) << "fits the picture with a margin";
        EXPECT_GE(p.dark, c.min_dark);
        EXPECT_GE(p.coloured, c.min_coloured);
        if (c.wheels_at_both_ends) {
            // A black tyre in each of the outer thirds.
            EXPECT_GE(p.left_dark, 0.03);
            EXPECT_GE(p.right_dark, 0.03);
        }
    }
}
