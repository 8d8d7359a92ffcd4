// The context's version, extensions and multitexture entry points.
#include "render/gl_ext.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "base/log.h"

gl_features g_gl;
gl_unit_function gl_active_texture;
gl_unit_function gl_client_active_texture;

void* gl_lookup(const char* name, const char* arb_name) {
    void* p = SDL_GL_GetProcAddress(name);
    if (!p && arb_name) p = SDL_GL_GetProcAddress(arb_name);
    return p;
}

// A hit counts only when it is bounded by the list's start or end or by blanks. After a hit inside
// a longer name, the search resumes one character on, so a later whole-word copy is still found. A
// null list or name, or an empty name, gives false.
bool gl_has_extension(const char* list, const char* name) {
    if (!list || !name || !name[0]) return false;
    size_t n = strlen(name);
    for (const char* p = strstr(list, name); p; p = strstr(p + 1, name)) {
        bool starts = p == list || p[-1] == ' ';
        bool ends = p[n] == 0 || p[n] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

bool gl_start() {
    // Cleared first so that a failure below leaves ready false.
    g_gl = {};
    const char* version = (const char*)glGetString(GL_VERSION);
    if (!version) return false;
    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
    // A version string such as "2.1 Mesa" gives 2 and 1; one that does not start with two numbers
    // is taken as 1.1.
    if (sscanf(version, "%d.%d", &g_gl.major, &g_gl.minor) != 2) g_gl.major = g_gl.minor = 1;
    auto at_least = [](int major, int minor) {
        return g_gl.major > major || (g_gl.major == major && g_gl.minor >= minor);
    };
    g_gl.edge_clamp = at_least(1, 2) || gl_has_extension(extensions, "GL_EXT_texture_edge_clamp") ||
                      gl_has_extension(extensions, "GL_SGIS_texture_edge_clamp");
    g_gl.compression = at_least(1, 3) || gl_has_extension(extensions, "GL_ARB_texture_compression");
    g_gl.combine = at_least(1, 3) || gl_has_extension(extensions, "GL_ARB_texture_env_combine");
    gl_active_texture = (gl_unit_function)gl_lookup("glActiveTexture", "glActiveTextureARB");
    gl_client_active_texture =
        (gl_unit_function)gl_lookup("glClientActiveTexture", "glClientActiveTextureARB");
    // Needs both entry points plus either version 1.3 or the extension.
    g_gl.multitexture = gl_active_texture && gl_client_active_texture &&
                        (at_least(1, 3) || gl_has_extension(extensions, "GL_ARB_multitexture"));
    g_gl.texture_units = 1;
    if (g_gl.multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        // A zero or negative report is taken as a single unit.
        g_gl.texture_units = units > 0 ? units : 1;
    }
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // GL 1.1 promises 64 at the least.
    g_gl.max_texture_size = largest >= 64 ? largest : 64;
    g_gl.ready = true;
    return true;
}

// Clears the features and the pointers so that nothing uses entry points from a destroyed context.
void gl_stop() {
    g_gl = {};
    gl_active_texture = nullptr;
    gl_client_active_texture = nullptr;
}
