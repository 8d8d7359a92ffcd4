// What the renderer takes from the game's settings. The frame fills it from
// the configuration and the command line; tests and tools set it directly.
// Also the graphics presets of the settings menu: the twelve advanced
// graphics settings of the configuration, set at once.
#pragma once

struct render_settings {
    int texture_detail;         // mip levels dropped from the model textures: 10 - configured detail, or 0..4
    int ground_texture_detail;  // the same for the ground textures
    bool no_vertex_arrays;      // draw meshes one vertex at a time (--novertexarrays)
};
extern render_settings g_render_settings;

enum {
    render_preset_compatibility,
    render_preset_high_fps,
    render_preset_normal,
    render_preset_high_detail,
    render_preset_count
};

// "Compatibility", "High FPS", "Normal", "High Detail"; "" for others.
const char* render_preset_name(int preset);
// The preset of a name, ignoring letter case, blanks, dashes and
// underscores ("high-fps" is "High FPS"); -1 when none has it.
int render_preset_find(const char* name);
// Sets the preset's twelve settings in the configuration (ground detail,
// texture levels and size, mipmaps, compression, ground method, shader
// programs, model detail and texture detail, roost density, lens flares,
// reflections). What each takes effect with is the caller's business: the
// configuration holds them, some act at once, others at the next track load
// or start.
void render_settings_apply_preset(int preset);
// The preset the configuration's twelve settings match, or -1 (custom).
int render_settings_preset_matching();
// Whether the preset draws with the shader programs.
bool render_preset_uses_shaders(int preset);
