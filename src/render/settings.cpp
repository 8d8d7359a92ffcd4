// What the renderer takes from the game's settings, and the graphics presets.
#include "render/settings.h"

#include <cmath>

#include "files/config.h"

render_settings g_render_settings = {1, 1, false};

namespace {

// The twelve settings of a preset: numbers as values, choices as indices
// into their lists (files/config.cpp).
struct render_preset {
    const char* name;
    double ground_detail, ground_texture_detail;
    int ground_texture_dim;  // 0 "32x32" .. 5 "1024x1024"
    int ground_mipmaps;      // No, Yes
    int texture_compress;    // No, Yes, Always
    int render_texture;      // Software, Hardware/Copy, Hardware/Direct, Shaders/Copy, Shaders/Direct
    int use_shader;          // No, Yes
    double model_detail, model_texture_detail, roost_density;
    int lens_flare, reflections;  // No, Yes
};

const render_preset presets[render_preset_count] = {
    {"Compatibility", 70, 9, 1, 1, 0, 0, 1, 50, 9, 1000, 1, 1},
    {"High FPS", 50, 7, 1, 1, 1, 2, 0, 25, 7, 0, 0, 0},
    {"Normal", 70, 9, 2, 1, 1, 4, 1, 50, 9, 1000, 1, 1},
    {"High Detail", 90, 10, 3, 1, 0, 4, 1, 75, 10, 1000, 1, 1},
};

bool same(const number_option& o, double v) { return std::fabs(o.value - v) < 1e-9; }

}  // namespace

const char* render_preset_name(int preset) {
    return preset >= 0 && preset < render_preset_count ? presets[preset].name : "";
}

void render_settings_apply_preset(int preset) {
    if (preset < 0 || preset >= render_preset_count) return;
    const render_preset& p = presets[preset];
    config_settings& c = g_config;
    number_set(&c.ground_detail, p.ground_detail);
    number_set(&c.ground_texture_detail, p.ground_texture_detail);
    c.ground_texture_dim.index = p.ground_texture_dim;
    c.ground_mipmaps.index = p.ground_mipmaps;
    c.texture_compress.index = p.texture_compress;
    c.render_texture.index = p.render_texture;
    c.use_shader.index = p.use_shader;
    number_set(&c.model_detail, p.model_detail);
    number_set(&c.model_texture_detail, p.model_texture_detail);
    number_set(&c.roost_density, p.roost_density);
    c.lens_flare.index = p.lens_flare;
    c.reflections.index = p.reflections;
}

int render_settings_preset_matching() {
    const config_settings& c = g_config;
    for (int k = 0; k < render_preset_count; k++) {
        const render_preset& p = presets[k];
        if (same(c.ground_detail, p.ground_detail) && same(c.ground_texture_detail, p.ground_texture_detail) &&
            c.ground_texture_dim.index == p.ground_texture_dim && c.ground_mipmaps.index == p.ground_mipmaps &&
            c.texture_compress.index == p.texture_compress && c.render_texture.index == p.render_texture &&
            c.use_shader.index == p.use_shader && same(c.model_detail, p.model_detail) &&
            same(c.model_texture_detail, p.model_texture_detail) && same(c.roost_density, p.roost_density) &&
            c.lens_flare.index == p.lens_flare && c.reflections.index == p.reflections)
            return k;
    }
    return -1;
}
