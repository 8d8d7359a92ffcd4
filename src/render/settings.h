// What the renderer takes from the game's settings. The frame fills it from
// the configuration and the command line; tests and tools set it directly.
#pragma once

struct render_settings {
    int texture_detail;         // mip levels dropped from the model textures: 10 - configured detail, or 0..4
    int ground_texture_detail;  // the same for the ground textures
    bool no_vertex_arrays;      // draw meshes one vertex at a time (--novertexarrays)
};
extern render_settings g_render_settings;
