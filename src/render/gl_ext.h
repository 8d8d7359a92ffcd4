// What the texture and model code needs to know about the OpenGL context: its
// version, the few extensions they use, and the multitexture entry points
// looked up through the platform's GL procedure lookup.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

struct gl_features {
    bool ready;            // gl_start has run on a current context
    int major, minor;      // from the version string
    bool edge_clamp;       // GL_CLAMP_TO_EDGE (1.2 or an edge-clamp extension)
    bool compression;      // generic compressed internal formats (1.3 or ARB_texture_compression)
    bool combine;          // the combining texture environment (1.3 or ARB_texture_env_combine)
    bool multitexture;     // both entry points below were found
    int texture_units;     // 1 without multitexture
    int max_texture_size;  // largest side of a texture the driver takes
};
extern gl_features g_gl;

typedef void(APIENTRY* gl_unit_function)(GLenum unit);

// The multitexture entry points (null until gl_start finds them).
extern gl_unit_function gl_active_texture;
extern gl_unit_function gl_client_active_texture;

// Reads the context's version and extensions and looks up the entry points.
// Needs a current context; returns false (and stays not ready) without one.
bool gl_start();
// Forgets the context (before it is destroyed).
void gl_stop();

// An entry point by its name, else by its extension's name (null for none).
void* gl_lookup(const char* name, const char* arb_name);

// Whether name is a whole word of a blank-separated extension list.
bool gl_has_extension(const char* list, const char* name);

// Blending switched on only for pictures that let something through, the
// alpha test with it when the scene had it on; a switch to the state already
// set does nothing. Start with {false, false, whether the alpha test is on}.
struct gl_blend_switch {
    bool known, on;
    bool alpha_test;  // as the scene had it
    void set(bool blend) {
        if (known && on == blend) return;
        if (blend) {
            glEnable(GL_BLEND);
            if (alpha_test) glEnable(GL_ALPHA_TEST);
        } else {
            glDisable(GL_BLEND);
            glDisable(GL_ALPHA_TEST);
        }
        known = true;
        on = blend;
    }
};
