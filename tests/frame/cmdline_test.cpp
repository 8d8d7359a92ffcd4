// The command line: value forms, clamps, bad arguments, file arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "files/config.h"
#include "frame/frame.h"
#include "render/settings.h"
#include "support/run_command.h"

namespace {

// The return code of one command-line parse, together with everything the parse wrote to stderr.
struct parsed {
    int result;
    std::string err;
};

// Every call resets the config and the start-up settings before parsing, so each check sees only
// that call's options. It also puts the program name in front as argv[0] and captures stderr for
// the whole run.
parsed parse(std::vector<std::string> args) {
    config_defaults();
    startup_settings_defaults();
    args.insert(args.begin(), "dirtwake");
    testing::internal::CaptureStderr();
    int r = run_command(command_line_parse, args);
    return {r, testing::internal::GetCapturedStderr()};
}

// The same option is parsed with its value as the next argument and after "=", and both forms must
// give the same lock rate.
TEST(CommandLine, ValueFormsParseTheSame) {
    parse({"--lock-fps", "30"});
    double spaced = g_startup.lock_rate;
    parse({"--lock-fps=30"});
    EXPECT_EQ(g_startup.lock_rate, spaced);
    EXPECT_EQ(spaced, 30);
}

TEST(CommandLine, BadNumbersAreReportedByName) {
    // Each numeric option is fed "x", "nan" and "inf" in turn, and then given as the last argument
    // with no value after it.
    const char* numeric[] = {"--texture-detail", "--ground-texture-detail", "--roostfrequency", "--erode",
                             "--detail", "--max-detail-distance", "--lod-scale", "--lod-bias", "--lock-fps",
                             "--fake-lag", "--fake-loss", "--chase-center"};
    for (const char* option : numeric) {
        for (const char* value : {"x", "nan", "inf"}) {
            parsed p = parse({option, value});
            if (std::string(option) == "--texture-detail" || std::string(option) == "--ground-texture-detail" ||
                std::string(option) == "--roostfrequency" || std::string(option) == "--fake-loss") {
                if (std::string(value) != "x") continue;  // integers: "nan" simply doesn't convert either way
            }
            // A refusal is reported as the parse_error result, and the stderr line names the
            // option exactly as typed.
            EXPECT_EQ(p.result, parse_error) << option << " " << value;
            EXPECT_EQ(p.err, std::string("Bad arg for ") + option + "\n") << value;
        }
        // As the last argument an option has no value at all.
        parsed p = parse({option});
        EXPECT_EQ(p.result, parse_error) << option;
    }
}

TEST(CommandLine, ClampsAndDerivedValues) {
    // Given alone, --texture-detail also sets the ground detail, and 9 is clamped to 4 for both.
    parse({"--texture-detail", "9"});
    EXPECT_EQ(g_render_settings.texture_detail, 4);
    EXPECT_EQ(g_render_settings.ground_texture_detail, 4);
    // Given after it, --ground-texture-detail overrides the ground value; -2 is raised to 0 while
    // the model detail stays 2.
    parse({"--texture-detail", "2", "--ground-texture-detail", "-2"});
    EXPECT_EQ(g_render_settings.texture_detail, 2);
    EXPECT_EQ(g_render_settings.ground_texture_detail, 0);
    // A fake lag of 2500 is capped at 1.0, loss and erosion are capped at 100, and a negative
    // roost frequency becomes 0.
    parse({"--fake-lag", "2500", "--fake-loss", "150", "--erode=250", "--roostfrequency=-5"});
    EXPECT_DOUBLE_EQ(g_settings.fake_lag, 1.0);
    EXPECT_EQ(g_settings.fake_loss, 100);
    EXPECT_EQ(g_settings.erosion, 100);
    EXPECT_EQ(g_settings.roost_frequency, 0);
    // With 250 giving 0.25, the fake-lag value is read in thousandths of the stored unit.
    parse({"--fake-lag", "250"});
    EXPECT_NEAR(g_settings.fake_lag, 0.25, 1e-6);
    // The fade distance is derived from the max detail distance (40 gives 45), and a LOD scale of
    // 0 is replaced by 0.000001.
    parse({"--max-detail-distance", "40", "--lod-scale", "0"});
    EXPECT_EQ(g_settings.max_detail_distance, 40);
    EXPECT_EQ(g_settings.detail_fade_distance, 45);
    EXPECT_EQ(g_settings.lod_scale, 0.000001);
}

TEST(CommandLine, RatesAndWindowSizesOutOfRangeAreRefused) {
    // The lock rate is 0 (off) or 1..1000 frames a second; a window side
    // 1..16384 pixels.
    const struct {
        const char* option;
        const char* value;
        bool ok;
    } cases[] = {
        {"--lock-fps", "0", true},      {"--lock-fps", "1", true},     {"--lock-fps", "1000", true},
        {"--lock-fps", "0.001", false}, {"--lock-fps", "5000", false}, {"--lock-fps", "-5", false},
        {"--width", "800", true},       {"--width", "0", false},       {"--width", "-640", false},
        {"--width", "abc", false},      {"--width", "640x", false},    {"--width", "100000", false},
        {"--height", "1", true},        {"--height", "16384", true},   {"--height", "0", false},
    };
    // Accepted values print nothing, and each refused one prints only the "Bad arg for" line.
    // "0.001" shows that a nonzero rate below 1 is refused, and "640x" shows that trailing
    // characters are refused.
    for (const auto& c : cases) {
        parsed p = parse({c.option, c.value});
        EXPECT_EQ(p.result, c.ok ? parse_ok : parse_error) << c.option << " " << c.value;
        EXPECT_EQ(p.err, c.ok ? std::string() : std::string("Bad arg for ") + c.option + "\n") << c.value;
    }
    parse({"--lock-fps", "0"});
    EXPECT_EQ(g_startup.lock_rate, 0);  // off
    // A width given with "=" and a height given as the next argument both land in the config
    // resolution.
    parse({"--width=1024", "--height", "600"});
    EXPECT_EQ(g_config.xres, 1024);
    EXPECT_EQ(g_config.yres, 600);
}

TEST(CommandLine, ChaseCenterNeedsThreeNumbers) {
    // Two numbers are refused; with three, each comma-separated value is read as a float.
    EXPECT_EQ(parse({"--chase-center", "1,2"}).result, parse_error);
    EXPECT_EQ(parse({"--chase-center=1,2.5,-3"}).result, parse_ok);
    EXPECT_FLOAT_EQ(g_startup.chase_center[0], 1);
    EXPECT_FLOAT_EQ(g_startup.chase_center[1], 2.5f);
    EXPECT_FLOAT_EQ(g_startup.chase_center[2], -3);
}

TEST(CommandLine, BadOptionsAndFileArguments) {
    // An unknown single-dash option is refused and named in quotes.
    parsed p = parse({"-q"});
    EXPECT_EQ(p.result, parse_error);
    EXPECT_EQ(p.err, "bad option '-q'\n");

    // "--" ends option parsing, so a following "-q" becomes the file argument.
    p = parse({"--", "-q"});
    EXPECT_EQ(p.result, parse_ok);
    EXPECT_STREQ(g_startup.file_argument, "-q");

    // Only one file argument is allowed; a second one is refused.
    p = parse({"a.dwdemo", "b.dwdemo"});
    EXPECT_EQ(p.result, parse_error);
    EXPECT_EQ(p.err, "Too many files!\n");

    // Options both before and after the file argument take effect, and --debug sets debug level 1.
    p = parse({"--debug", "race.dwdemo", "--warp"});
    EXPECT_EQ(p.result, parse_ok);
    EXPECT_STREQ(g_startup.file_argument, "race.dwdemo");
    EXPECT_TRUE(g_startup.warp);
    EXPECT_EQ(g_debug_level, 1);

    // After "--" every option is a file name.
    p = parse({"--", "--warp"});
    // The warp flag stays false because parse() reset it and "--warp" after "--" was taken as the
    // file name.
    EXPECT_FALSE(g_startup.warp);
    EXPECT_STREQ(g_startup.file_argument, "--warp");
    // A bare "--" with nothing after it is still a successful parse.
    EXPECT_EQ(parse({"--"}).result, parse_ok);
}

TEST(CommandLine, UncheckedConversionsNeverFail) {
    // These options are converted without checks: "32x" yields 32, and a letter for
    // --rotate-lineup is accepted. --bikes is accepted too, but prints a notice.
    parsed p = parse({"--depth", "32x", "--draw-fps", "2", "--rotate-lineup", "q"});
    EXPECT_EQ(p.result, parse_ok);
    EXPECT_EQ(g_startup.colour_depth, 32);
    EXPECT_EQ(g_config.draw_fps, 2);
    p = parse({"--bikes", "whatever"});
    EXPECT_EQ(p.result, parse_ok);
    EXPECT_EQ(p.err, "--bikes doesn't do anything anymore\n");
}

TEST(CommandLine, ConnectFillsTheServerHistory) {
    // The "dirtwake:" scheme is stripped. The bare host becomes the server name, the first history
    // entry and the auto-connect target, and no history entry stays selected.
    parse({"--connect", "dirtwake:race.example.org"});
    EXPECT_STREQ(g_config.server_name.text, "race.example.org");
    EXPECT_STREQ(g_config.server_name_hist[0].text, "race.example.org");
    EXPECT_STREQ(g_settings.auto_connect, "race.example.org");
    EXPECT_EQ(g_config.server_name_selected, -1);

    // The same server again, with and without the scheme, leaves the history.
    config_defaults();
    text_set(&g_config.server_name_hist[0], "a.example.org");
    text_set(&g_config.server_name_hist[1], "b.example.org");
    startup_settings_defaults();
    char a0[] = "dirtwake", a1[] = "--connect=a.example.org";
    char* argv[] = {a0, a1, nullptr};
    // argc is 2, and argv ends with a null pointer after the program name and the option.
    command_line_parse(2, argv);
    EXPECT_STREQ(g_config.server_name_hist[0].text, "a.example.org");
    EXPECT_STREQ(g_config.server_name_hist[1].text, "b.example.org");

    // A new name moves the others down.
    char a2[] = "--connect=c.example.org";
    char* argv2[] = {a0, a2, nullptr};
    // A name not yet in the history goes to the front, and the older entries shift down one place.
    command_line_parse(2, argv2);
    EXPECT_STREQ(g_config.server_name_hist[0].text, "c.example.org");
    EXPECT_STREQ(g_config.server_name_hist[1].text, "a.example.org");
    EXPECT_STREQ(g_config.server_name_hist[2].text, "b.example.org");

    // An overlong address is cut to fit, never written past its buffer.
    std::string longname(600, 'h');
    parse({"--connect", longname});
    // The long name is cut to 127 characters.
    EXPECT_EQ(strlen(g_config.server_name.text), 127u);
}

TEST(CommandLine, FlagsSetTheirSettings) {
    // The flags are given in one run. --hidden-pause and --hidden-hud clear their show settings,
    // and --super-debug raises the debug level to 2.
    parse({"--fugly", "--nosound", "--novertexarrays", "--learn", "--practice", "--editor", "--hidden-pause",
           "--hidden-hud", "--accurate-skip", "--glfinish", "--print-orientation", "--record-video", "--super-debug",
           "--track", "testflat", "--password=secret"});
    EXPECT_TRUE(g_settings.flat_shading);
    EXPECT_TRUE(g_startup.no_sound);
    EXPECT_TRUE(g_render_settings.no_vertex_arrays);
    EXPECT_TRUE(g_settings.learn_lines);
    EXPECT_TRUE(g_settings.practice);
    EXPECT_TRUE(g_settings.editor_allowed);
    EXPECT_FALSE(g_startup.show_paused);
    EXPECT_FALSE(g_startup.show_hud);
    EXPECT_TRUE(g_settings.accurate_skip);
    EXPECT_TRUE(g_startup.glfinish);
    EXPECT_TRUE(g_settings.print_orientation);
    EXPECT_TRUE(g_startup.record_video);
    EXPECT_EQ(g_debug_level, 2);
    EXPECT_STREQ(g_settings.initial_track, "testflat");
    EXPECT_STREQ(g_settings.password, "secret");
    // A later flag overrides an earlier one, so --nolearn after --learn wins; --nommx clears the
    // mmx setting.
    parse({"--learn", "--nolearn", "--nommx"});
    EXPECT_FALSE(g_settings.learn_lines);
    EXPECT_FALSE(g_settings.mmx);
}

}  // namespace

namespace {

// Unlike the command-line clamp to 4, this path drops 10 minus the configured level, so 0 gives
// 10. For 3.7 the difference of 6.3 ends up as 6.
TEST(WorkingSettings, TextureDetailDropsTenMinusTheConfiguredLevels) {
    struct detail_case {
        double configured;
        int dropped;
    } cases[] = {{9, 1}, {10, 0}, {0, 10}, {3.7, 6}};
    for (const detail_case& c : cases) {
        // Defaults are restored for each case, so only the two configured detail values differ
        // between runs.
        config_defaults();
        startup_settings_defaults();
        g_config.model_texture_detail.value = c.configured;
        g_config.ground_texture_detail.value = c.configured;
        frame_settings_from_config();
        EXPECT_EQ(g_render_settings.texture_detail, c.dropped) << c.configured;
        EXPECT_EQ(g_render_settings.ground_texture_detail, c.dropped) << c.configured;
    }
}

}  // namespace
