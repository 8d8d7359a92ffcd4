// The graphics presets: what each sets in the configuration, which one the
// configuration matches, and finding one by name.
#include <gtest/gtest.h>

#include "files/config.h"
#include "render/settings.h"

namespace {

// Resetting the configuration both before and after each test means each test starts from the
// game's defaults. It also means no preset a test applies is left in g_config for the next test.
struct Presets : ::testing::Test {
    void SetUp() override { config_defaults(); }
    void TearDown() override { config_defaults(); }
};

// Each row lists, in field order, the eleven settings that differ between presets. Ground mipmaps
// is the twelfth setting; it is "Yes" for every preset, so it is checked directly and has no
// column.
TEST_F(Presets, EachSetsItsTwelveSettingsAndIsThenTheOneMatched) {
    const config_settings& c = g_config;
    const struct {
        int preset;
        double ground_detail, texture_levels;
        const char *size, *compress, *method, *shaders;
        double model_detail, model_texture_detail, roost;
        const char *flares, *reflections;
    } table[] = {
        {render_preset_compatibility, 70, 9, "64x64", "No", "Software", "Yes", 50, 9, 1000, "Yes", "Yes"},
        {render_preset_high_fps, 50, 7, "64x64", "Yes", "Hardware/Direct", "No", 25, 7, 0, "No", "No"},
        {render_preset_normal, 70, 9, "128x128", "Yes", "Shaders/Direct", "Yes", 50, 9, 1000, "Yes", "Yes"},
        {render_preset_high_detail, 90, 10, "256x256", "No", "Shaders/Direct", "Yes", 75, 10, 1000, "Yes", "Yes"},
    };
    // SCOPED_TRACE puts the preset's name on any failure inside the loop, because the table rows
    // carry no name of their own.
    for (const auto& t : table) {
        SCOPED_TRACE(render_preset_name(t.preset));
        // Returning to the defaults before each apply means a preset that failed to set some value
        // would show the default there. The previous row's value can never hide such a gap.
        config_defaults();
        render_settings_apply_preset(t.preset);
        EXPECT_EQ(c.ground_detail.value, t.ground_detail);
        EXPECT_EQ(c.ground_texture_detail.value, t.texture_levels);
        EXPECT_STREQ(c.ground_texture_dim.choices[c.ground_texture_dim.index], t.size);
        EXPECT_STREQ(c.ground_mipmaps.choices[c.ground_mipmaps.index], "Yes");
        EXPECT_STREQ(c.texture_compress.choices[c.texture_compress.index], t.compress);
        EXPECT_STREQ(c.render_texture.choices[c.render_texture.index], t.method);
        EXPECT_STREQ(c.use_shader.choices[c.use_shader.index], t.shaders);
        EXPECT_EQ(c.model_detail.value, t.model_detail);
        EXPECT_EQ(c.model_texture_detail.value, t.model_texture_detail);
        EXPECT_EQ(c.roost_density.value, t.roost);
        EXPECT_STREQ(c.lens_flare.choices[c.lens_flare.index], t.flares);
        EXPECT_STREQ(c.reflections.choices[c.reflections.index], t.reflections);
        // Right after its own apply, each preset must be the one matched; -1 from the matcher
        // would mean the settings are custom.
        EXPECT_EQ(render_settings_preset_matching(), t.preset);
        // Whether a preset uses shaders must agree with its shaders column. That is true for
        // compatibility, normal and high detail, and false for high FPS.
        EXPECT_EQ(render_preset_uses_shaders(t.preset), std::string(t.shaders) == "Yes");
    }
}

TEST_F(Presets, ChangingAnyOfTheTwelveAfterwardsMakesTheSettingsCustom) {
    // Each lambda moves exactly one of the twelve settings off its High FPS value, either by a
    // small step or to another choice index. For example, ground detail goes from 50 to 51, model
    // detail from 25 to 26, and roost density from 0 to 10.
    void (*const changes[])() = {
        [] { number_set(&g_config.ground_detail, 51); },
        [] { number_set(&g_config.ground_texture_detail, 8); },
        [] { g_config.ground_texture_dim.index = 2; },
        [] { g_config.ground_mipmaps.index = 0; },
        [] { g_config.texture_compress.index = 2; },
        [] { g_config.render_texture.index = 1; },
        [] { g_config.use_shader.index = 1; },
        [] { number_set(&g_config.model_detail, 26); },
        [] { number_set(&g_config.model_texture_detail, 6); },
        [] { number_set(&g_config.roost_density, 10); },
        [] { g_config.lens_flare.index = 1; },
        [] { g_config.reflections.index = 1; },
    };
    // The element count comes from the array size, so adding a change needs no other edit.
    for (size_t k = 0; k < sizeof changes / sizeof changes[0]; k++) {
        // High FPS is applied again before every change, so exactly one setting differs when the
        // matcher runs. The ASSERT stops the test if the starting point itself is wrong, since a
        // later -1 would then prove nothing.
        render_settings_apply_preset(render_preset_high_fps);
        ASSERT_EQ(render_settings_preset_matching(), render_preset_high_fps);
        changes[k]();
        EXPECT_EQ(render_settings_preset_matching(), -1) << "change " << k;
    }
    // The game's own defaults are none of them.
    config_defaults();
    // After the loop, the defaults are restored and must match no preset either.
    EXPECT_EQ(render_settings_preset_matching(), -1);
}

// The lookup ignores letter case and accepts a space, a hyphen or an underscore between words. A
// name that is only a prefix of a preset name ("High") or runs past one ("Normals") gives -1, as
// do an empty or null name. The name of the out-of-range index render_preset_count is an empty
// string, not a null pointer.
TEST(PresetNames, AreFoundWhateverTheirCaseAndSeparators) {
    EXPECT_EQ(render_preset_find("High FPS"), render_preset_high_fps);
    EXPECT_EQ(render_preset_find("high-fps"), render_preset_high_fps);
    EXPECT_EQ(render_preset_find("HIGH_DETAIL"), render_preset_high_detail);
    EXPECT_EQ(render_preset_find("compatibility"), render_preset_compatibility);
    EXPECT_EQ(render_preset_find("Normal"), render_preset_normal);
    EXPECT_EQ(render_preset_find("High"), -1);
    EXPECT_EQ(render_preset_find("Normals"), -1);
    EXPECT_EQ(render_preset_find(""), -1);
    EXPECT_EQ(render_preset_find(nullptr), -1);
    EXPECT_STREQ(render_preset_name(render_preset_count), "");
}

}  // namespace
