// What the renderer takes from the game's settings, and the graphics presets.
#include "render/settings.h"

#include <cctype>
#include <cmath>

#include "files/config.h"

// Each renderer setting starts at 1 mip level dropped for both model and ground textures, with
// vertex arrays in use.
render_settings g_render_settings = {1, 1, false};

namespace {

// The twelve settings, as choice indices and numbers of the configuration.
struct render_preset {
    // The fields follow the configuration's names. The number fields go through number_set, and
    // the index fields are choice positions copied as they are.
    const char* name;
    double ground_detail, ground_texture_detail;
    int ground_texture_dim;  // "32x32" ... "1024x1024"
    int ground_mipmaps, texture_compress;  // no, yes (and "Always" for compression)
    int render_texture;  // "Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy", "Shaders/Direct"
    int use_shader;
    double model_detail, model_texture_detail, roost_density;
    int lens_flare, reflections;
};

// The rows must stay in the order of the render_preset_* enum, because every function here indexes
// this table by that value.
const render_preset presets[render_preset_count] = {
    {"Compatibility", 70, 9, 1, 1, 0, 0, 1, 50, 9, 1000, 1, 1},
    {"High FPS", 50, 7, 1, 1, 1, 2, 0, 25, 7, 0, 0, 0},
    {"Normal", 70, 9, 2, 1, 1, 4, 1, 50, 9, 1000, 1, 1},
    {"High Detail", 90, 10, 3, 1, 0, 4, 1, 75, 10, 1000, 1, 1},
};

// Letters and digits only, lower case.
bool same_name(const char* a, const char* b) {
    // Skips blanks, dashes, underscores and every other character that is not a letter or digit,
    // so "high-fps", "High_FPS" and "highfps" all match "High FPS".
    auto skip = [](const char*& p) {
        while (*p && !std::isalnum((unsigned char)*p)) p++;
    };
    for (;;) {
        skip(a);
        skip(b);
        // The names are the same only when both run out together; "Normal" against "Normalx" stops
        // with one side still holding 'x' and returns false.
        if (!*a || !*b) return !*a && !*b;
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
        a++;
        b++;
    }
}

// Matches within 1e-9 instead of testing exact equality, so a stored number that differs only by
// rounding still counts as the preset's value.
bool same_number(const number_option& o, double v) { return std::fabs(o.value - v) < 1e-9; }

}  // namespace

const char* render_preset_name(int preset) {
    // An index out of range gives "" rather than null, so callers can print the result without
    // checking.
    return preset >= 0 && preset < render_preset_count ? presets[preset].name : "";
}

int render_preset_find(const char* name) {
    // A null name and a name no preset has both give -1; when several presets match, the first in
    // table order wins.
    if (!name) return -1;
    for (int k = 0; k < render_preset_count; k++)
        if (same_name(name, presets[k].name)) return k;
    return -1;
}

void render_settings_apply_preset(int preset) {
    // An unknown preset leaves the configuration untouched.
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
    // Compares all twelve settings, so changing any one of them after applying a preset reports -1
    // (custom); presets are tried in table order.
    for (int k = 0; k < render_preset_count; k++) {
        const render_preset& p = presets[k];
        if (same_number(c.ground_detail, p.ground_detail) &&
            same_number(c.ground_texture_detail, p.ground_texture_detail) &&
            c.ground_texture_dim.index == p.ground_texture_dim && c.ground_mipmaps.index == p.ground_mipmaps &&
            c.texture_compress.index == p.texture_compress && c.render_texture.index == p.render_texture &&
            c.use_shader.index == p.use_shader && same_number(c.model_detail, p.model_detail) &&
            same_number(c.model_texture_detail, p.model_texture_detail) &&
            same_number(c.roost_density, p.roost_density) && c.lens_flare.index == p.lens_flare &&
            c.reflections.index == p.reflections)
            return k;
    }
    return -1;
}

bool render_preset_uses_shaders(int preset) {
    // Goes by the use_shader choice alone; in the table that is Compatibility, Normal and High
    // Detail, but not High FPS.
    return preset >= 0 && preset < render_preset_count && presets[preset].use_shader == 1;
}
