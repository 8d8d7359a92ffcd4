// The scene's GLSL programs: eight of them in slots 1..8 (slot 0 is the
// fixed function), built all at once at start-up or not at all, and
// selected by slot while drawing. When shaders are off or a program fails to
// build, selections do nothing and the fixed function draws everything.
#pragma once

#include "render/model.h"

enum {
    shader_none = 0,
    shader_lit = 1,            // per-pixel lighting of textured models
    shader_env = 2,            // environment reflection
    shader_norm_lit = 3,       // lit with a normal map
    shader_norm_env = 4,       // reflection with a normal map
    shader_norm_spec_lit = 5,  // lit with normal and specular maps
    shader_terrain_normals = 6,  // renders ground normal textures
    shader_terrain = 7,        // per-pixel terrain lighting
    shader_lit_vertex = 8,     // "lit" worked out at the vertices, the fog too: for what is not seen up close
    shader_slot_count = 9,
    shader_max_bones = 10,
};

// The slot's name in the log ("lit", "env", ...); "" for slot 0 and others.
const char* shader_name(int slot);

// Compiles and links the programs; all or nothing. Every compile or
// link log that is not empty goes to the log with the stage and the slot's
// name; the first failure deletes everything built and returns false.
// Needs the shader-object entry points (false without them).
bool shaders_build();
// Deletes the programs (shut-down, or after a failed build).
void shaders_delete();
// Whether the programs are built.
bool shaders_built();

// Makes a slot current (slots past the last are ignored); a change counts as
// a shader change. Nothing happens while the programs are not built.
void shader_select(int slot);
int shader_current();
// Loads the camera orientation (columns right, up, back) as "envmat" of the
// two reflection programs, then selects slot 0.
void shader_set_environment(const float orientation[9]);
// Loads the skinning uniforms of the current program (count 0: rigid).
void shader_set_bones(int count, const model_bone* bones);

// For tests: replaces a slot's fragment source (null restores it).
void shader_override_fragment_for_tests(int slot, const char* source);
