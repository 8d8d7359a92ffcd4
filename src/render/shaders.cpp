// The GLSL programs and their selection. The sources are embedded; each
// starts with "#define MAX_BONE 10".
#include "render/shaders.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "render/gl_ext.h"
#include "render/scene.h"

namespace {

// The entry points (OpenGL 2.0 names, else the ARB shader-object ones).
struct shader_api {
    // Function pointers resolved at run time. api_load walks this struct as a plain array of
    // void*, so it must hold nothing but pointers.
    PFNGLCREATESHADERPROC create_shader;
    PFNGLSHADERSOURCEPROC shader_source;
    PFNGLCOMPILESHADERPROC compile_shader;
    PFNGLGETSHADERIVPROC get_shader;
    PFNGLGETSHADERINFOLOGPROC shader_log;
    PFNGLCREATEPROGRAMPROC create_program;
    PFNGLATTACHSHADERPROC attach;
    PFNGLDETACHSHADERPROC detach;
    PFNGLLINKPROGRAMPROC link;
    PFNGLGETPROGRAMIVPROC get_program;
    PFNGLGETPROGRAMINFOLOGPROC program_log;
    PFNGLDELETESHADERPROC delete_shader;
    PFNGLDELETEPROGRAMPROC delete_program;
    PFNGLUSEPROGRAMPROC use;
    PFNGLGETUNIFORMLOCATIONPROC uniform_location;
    PFNGLUNIFORM1IPROC uniform1i;
    PFNGLUNIFORM3FVPROC uniform3fv;
    PFNGLUNIFORMMATRIX3FVPROC uniform_matrix3fv;
};
// Zeroed until api_load succeeds. A non-null use entry stands for "loaded" here and in
// shaders_delete.
shader_api api;

bool api_load() {
    // The entry points are resolved only once; after a failure nothing is cached, so the next call
    // looks them up again.
    if (api.use) return true;
    // Filled into a local copy so that a lookup that fails partway leaves api all zero.
    shader_api a = {};
#define LOOK(field, name) a.field = (decltype(a.field))gl_lookup(name, nullptr)
    LOOK(create_shader, "glCreateShader");
    LOOK(shader_source, "glShaderSource");
    LOOK(compile_shader, "glCompileShader");
    LOOK(get_shader, "glGetShaderiv");
    LOOK(shader_log, "glGetShaderInfoLog");
    LOOK(create_program, "glCreateProgram");
    LOOK(attach, "glAttachShader");
    LOOK(detach, "glDetachShader");
    LOOK(link, "glLinkProgram");
    LOOK(get_program, "glGetProgramiv");
    LOOK(program_log, "glGetProgramInfoLog");
    LOOK(delete_shader, "glDeleteShader");
    LOOK(delete_program, "glDeleteProgram");
    LOOK(use, "glUseProgram");
    LOOK(uniform_location, "glGetUniformLocation");
    LOOK(uniform1i, "glUniform1i");
    LOOK(uniform3fv, "glUniform3fv");
    LOOK(uniform_matrix3fv, "glUniformMatrix3fv");
#undef LOOK
    // Every member must resolve; a single null pointer rejects the whole set and shaders stay off.
    void** all = (void**)&a;
    for (size_t k = 0; k < sizeof a / sizeof(void*); k++)
        if (!all[k]) return false;
    api = a;
    return true;
}

// The GL names of one slot's objects. They stay set after a failed compile or link so that
// shaders_delete can free them. The four bone uniform locations are looked up on first use by
// shader_set_bones.
struct program_slot {
    GLuint program, vertex, fragment;
    bool bones_looked_up;
    GLint nbones, bone_c, bone_t, bone_r;
};
// Slot 0 is never built; its program stays 0, so selecting it binds program 0, the fixed function.
program_slot slots[shader_slot_count];
bool built;
// The selected slot, which shader_select compares against to skip rebinding; 0 is the fixed
// function.
int current;
// Replacement fragment sources set by shader_override_fragment_for_tests; build_slot takes them at
// the next shaders_build.
const char* fragment_overrides[shader_slot_count];

// Must follow the same slot order as sources and the shader_* enum; only the log and shader_name
// use these names.
const char* const names[shader_slot_count] = {"",         "lit",           "env",             "norm_lit",  "norm_env",
                                              "norm_spec_lit", "terrain_normals", "terrain", "lit_vertex"};

// ---------------------------------------------------------------------------
// Sources

#define HEADER "#define MAX_BONE 10\n"

// The vertex stage shared by the lit programs: light 0's direction, the
// material times light colours, skinning by up to four bones.
#define SKINNING                                                                   \
    "uniform int nbones;\n"                                                        \
    "uniform vec3 bone_c[MAX_BONE];\n"                                             \
    "uniform vec3 bone_t[MAX_BONE];\n"                                             \
    "uniform mat3 bone_r[MAX_BONE];\n"                                             \
    "void skin(inout vec4 v, inout vec3 n, inout vec3 t) {\n"                      \
    "  if (nbones == 0) return;\n"                                                 \
    "  vec3 p = vec3(0.0), nn = vec3(0.0), tt = vec3(0.0);\n"                      \
    "  for (int i = 0; i < 4; i++) {\n"                                            \
    "    float w = gl_MultiTexCoord2[i];\n"                                        \
    "    int b = int(gl_MultiTexCoord3[i]);\n"                                     \
    "    p += w * (bone_r[b] * (v.xyz - bone_c[b]) + bone_t[b]);\n"                \
    "    nn += w * (bone_r[b] * n);\n"                                             \
    "    tt += w * (bone_r[b] * t);\n"                                             \
    "  }\n"                                                                        \
    "  v = vec4(p, 1.0); n = nn; t = tt;\n"                                        \
    "}\n"

// Opens main without closing it. Each program that uses this finishes ambient, normal, tangent,
// viewer and the position, then closes the brace; the varying names must match LIT_FRAGMENT_HEAD.
#define LIT_VERTEX_COMMON                                                                                \
    "varying vec3 light, normal, viewer, tangent;\n"                                                     \
    "varying vec4 diffuse, ambient;\n" SKINNING                                                          \
    "void main() {\n"                                                                                    \
    "  vec4 v = gl_Vertex; vec3 n = gl_Normal; vec3 t = gl_MultiTexCoord1.xyz;\n"                        \
    "  skin(v, n, t);\n"                                                                                 \
    "  light = normalize(gl_LightSource[0].position.xyz);\n"                                             \
    "  diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"

// The ambient term includes the global light-model ambient. Because diffuse.a is 0, the fragment's
// alpha is the material diffuse alpha times the texel alpha: alpha 0.5 with an opaque texel gives
// 0.5 however the surface is lit.
const char* const lit_vertex = HEADER LIT_VERTEX_COMMON
    "  ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient + gl_LightModel.ambient * gl_FrontMaterial.ambient;\n"
    /* The opacity is the material's diffuse alpha, as with the fixed
       function: summing the alphas of the light terms made every
       translucent rider opaque. */
    "  ambient.a = gl_FrontMaterial.diffuse.a; diffuse.a = 0.0;\n"
    "  normal = gl_NormalMatrix * n; tangent = gl_NormalMatrix * t;\n"
    "  viewer = vec3(gl_ModelViewMatrix * v);\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * v;\n"
    "}\n";

// Unlike lit_vertex, the ambient has no global light-model term, and both alphas are left as
// products of material and light.
const char* const terrain_vertex = HEADER LIT_VERTEX_COMMON
    "  ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;\n"
    "  normal = gl_NormalMatrix * n; tangent = gl_NormalMatrix * t;\n"
    "  viewer = vec3(gl_ModelViewMatrix * v);\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * v;\n"
    "}\n";

// Only the normal and eye position go to the fragment stage; the tangent is built solely because
// skin takes one. gl_Color is passed through to tint the reflection.
const char* const env_vertex = HEADER
    "varying vec3 normal, viewer;\n" SKINNING
    "void main() {\n"
    "  vec4 v = gl_Vertex; vec3 n = gl_Normal; vec3 t = gl_MultiTexCoord1.xyz;\n"
    "  skin(v, n, t);\n"
    "  normal = gl_NormalMatrix * n;\n"
    "  viewer = vec3(gl_ModelViewMatrix * v);\n"
    "  gl_FrontColor = gl_Color;\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * v;\n"
    "}\n";

// No lighting is done here. Texture coordinate 1 is the vertex transformed by texture matrix 1 and
// divided by its w, which makes that lookup projective.
const char* const terrain_normals_vertex = HEADER
    "void main() {\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  vec4 b = gl_TextureMatrix[1] * gl_Vertex;\n"
    "  gl_TexCoord[1] = b / b.w;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n";

// Exponential fog e^(-density * z), written with exp2 and log2(e). Density 0 gives f = 1, leaving
// the colour unfogged. With density 0.01 and z 100, f = e^-1 ≈ 0.37, so 37% of the fragment's own
// colour remains.
#define FOG                                                                         \
    "vec3 fogged(vec3 c) {\n"                                                       \
    "  float z = gl_FragCoord.z / gl_FragCoord.w;\n"                                \
    "  float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);\n" \
    "  return mix(gl_Fog.color.rgb, c, f);\n"                                       \
    "}\n"

// These varyings must match LIT_VERTEX_COMMON's names and types, or the link fails.
#define LIT_FRAGMENT_HEAD                                \
    "uniform sampler2D tex;\n"                           \
    "varying vec3 light, normal, viewer, tangent;\n"     \
    "varying vec4 diffuse, ambient;\n" FOG

// The normal from the normal map in the surface's frame.
#define MAPPED_NORMAL                                                     \
    "uniform sampler2D nmap;\n"                                           \
    "vec3 mapped(vec3 n) {\n"                                             \
    "  vec3 t = normalize(tangent - n * dot(n, tangent));\n"              \
    "  vec3 b = cross(n, t);\n"                                           \
    "  vec3 m = 2.0 * texture2D(nmap, gl_TexCoord[0].st).rgb - 1.0;\n"    \
    "  return normalize(mat3(t, b, n) * m);\n"                            \
    "}\n"

// ndl is the Lambert factor and rdl is the reflected view ray against the light. Both are zeroed
// when the surface faces away, so no highlight appears on the dark side. The alpha comes from the
// vertex terms times the texel.
#define LIT_BODY(NORMAL, SPECULAR)                                                       \
    "void main() {\n"                                                                    \
    "  vec3 n = " NORMAL ";\n"                                                           \
    "  float ndl = dot(n, light);\n"                                                     \
    "  float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);\n"               \
    "  if (ndl < 0.0) { ndl = 0.0; rdl = 0.0; }\n"                                       \
    "  vec4 t = texture2D(tex, gl_TexCoord[0].st);\n"                                    \
    "  vec4 c = (ambient + diffuse * ndl) * t;\n" SPECULAR                               \
    "  gl_FragColor = vec4(fogged(c.rgb), c.a);\n"                                       \
    "}\n"

// A Phong highlight whose exponent is the material shininess; it is added after the texture, so
// the picture does not tint it.
#define MATERIAL_SPECULAR \
    "  c.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb * pow(rdl, gl_FrontMaterial.shininess);\n"

// The three lit variants share everything but the normal: interpolated, normal-mapped, or
// normal-mapped with a specular map.
const char* const lit_fragment = HEADER LIT_FRAGMENT_HEAD LIT_BODY("normalize(normal)", MATERIAL_SPECULAR);
const char* const norm_lit_fragment =
    HEADER LIT_FRAGMENT_HEAD MAPPED_NORMAL LIT_BODY("mapped(normalize(normal))", MATERIAL_SPECULAR);
// The specular map's alpha holds the exponent as a * 128 + 0.125, so alpha 0.5 gives 64.125. Only
// a full alpha (128.125) reaches 127.875 and falls back to the material shininess; an 8-bit
// 254/255 gives about 127.62 and is kept.
const char* const norm_spec_lit_fragment = HEADER LIT_FRAGMENT_HEAD MAPPED_NORMAL "uniform sampler2D smap;\n" LIT_BODY(
    "mapped(normalize(normal))",
    "  vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "  float e = s.a * 128.0 + 0.125;\n"
    "  if (e >= 127.875) e = gl_FrontMaterial.shininess;\n"
    "  c.rgb += s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, e);\n");

// The reflected ray is turned into world space by envmat, then mapped onto a disc: its angle from
// +y, divided by 2π, along its horizontal direction, centred at 0.5. Straight up lands at the
// centre, the horizon at radius 0.25 and straight down at 0.5, the texture's edge. A ray with no
// horizontal part stays at the centre.
#define ENV_BODY(NORMAL)                                                                  \
    "uniform sampler2D tex;\n"                                                            \
    "uniform mat3 envmat;\n"                                                              \
    "varying vec3 normal, viewer;\n"                                                      \
    "void main() {\n"                                                                     \
    "  vec3 n = " NORMAL ";\n"                                                            \
    "  vec3 v = normalize(envmat * reflect(viewer, n));\n"                                \
    "  vec2 h = v.xz; float l = length(h);\n"                                             \
    "  vec2 t = (l > 0.0 ? h / l : vec2(0.0)) * acos(clamp(v.y, -1.0, 1.0)) / 6.283185307;\n" \
    "  gl_FragColor = texture2D(tex, t + 0.5) * gl_Color;\n"                              \
    "}\n"

const char* const env_fragment = HEADER ENV_BODY("normalize(normal)");
const char* const norm_env_fragment = HEADER
    "uniform sampler2D nmap;\n"
    "vec3 tangent_free(vec3 n) {\n"
    "  vec3 t = normalize(abs(n.y) < 0.9 ? cross(n, vec3(0.0, 1.0, 0.0)) : cross(n, vec3(1.0, 0.0, 0.0)));\n"
    "  vec3 m = 2.0 * texture2D(nmap, gl_TexCoord[0].st).rgb - 1.0;\n"
    "  return normalize(mat3(t, cross(n, t), n) * m);\n"
    "}\n" ENV_BODY("tangent_free(normalize(normal))");

// Turns the tangent-space normal's xz by the screen-space direction of s, then into the frame of
// the base texture's normal. That normal's y is rebuilt from its x and z, since green holds the
// factor L. The horizontal length is capped at 126/128, so a y rebuilt from x and z stays above 0
// (about 0.18). The normal is packed as x and z in red and blue with L in green, the layout
// terrain_fragment reads from nmap.
const char* const terrain_normals_fragment = HEADER
    "uniform sampler2D tex, base;\n"
    "void main() {\n"
    "  vec2 d = vec2(dFdx(gl_TexCoord[0].s), -dFdy(gl_TexCoord[0].s));\n"
    "  d = length(d) > 0.0 ? normalize(d) : vec2(1.0, 0.0);\n"
    "  mat2 r2 = mat2(d, vec2(-d.y, d.x));\n"
    "  vec4 c = texture2D(tex, gl_TexCoord[0].st);\n"
    "  vec3 n = c.xzy * 2.0 - 1.0; n.x = -n.x;\n"
    "  n.xz = r2 * n.xz;\n"
    "  vec4 g = texture2D(base, gl_TexCoord[1].st);\n"
    "  float L = g.g;\n"
    "  vec3 b = 2.0 * g.rgb - 1.0; b.y = sqrt(max(1.0 - b.x * b.x - b.z * b.z, 0.0));\n"
    "  vec3 r1 = b, r2v = normalize(cross(vec3(1.0, 0.0, 0.0), r1)), r0 = normalize(cross(r1, r2v));\n"
    "  n = normalize(mat3(r0, r1, r2v) * n);\n"
    "  float h = length(n.xz);\n"
    "  if (h > 126.0 / 128.0) { n.y = 0.0; n = normalize(n) * (126.0 / 128.0); }\n"
    "  vec3 o = (n + 1.0) / 2.0; o.y = L;\n"
    "  gl_FragColor = vec4(o, c.a);\n"
    "}\n";

// Red and blue of nmap hold the normal's x and z, and green holds L; y is rebuilt as sqrt(1 - x² -
// z²). The normal goes through gl_NormalMatrix, not a tangent frame. L scales the diffuse and
// specular terms but not the ambient. The specular map's red is the strength and its green the
// exponent, as g * 128 + 0.125.
const char* const terrain_fragment = HEADER LIT_FRAGMENT_HEAD
    "uniform sampler2D nmap, smap;\n"
    "void main() {\n"
    "  vec4 c = texture2D(nmap, gl_TexCoord[0].st);\n"
    "  float L = c.g;\n"
    "  vec3 n = 2.0 * c.rgb - 1.0; n.y = sqrt(max(1.0 - n.z * n.z - n.x * n.x, 0.0));\n"
    "  n = normalize(gl_NormalMatrix * n);\n"
    "  float ndl = dot(n, light);\n"
    "  float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);\n"
    "  if (ndl < 0.0) { ndl = 0.0; rdl = 0.0; }\n"
    "  vec4 t = texture2D(tex, gl_TexCoord[0].st);\n"
    "  vec4 col = (ambient + diffuse * ndl * L) * t;\n"
    "  vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "  col.rgb += s.r * gl_LightSource[0].specular.rgb * pow(rdl, s.g * 128.0 + 0.125) * L;\n"
    "  gl_FragColor = vec4(fogged(col.rgb), col.a);\n"
    "}\n";

// "lit" with the light and the fog worked out at the vertices: the picture
// times the lit colour, plus the highlight, then the fog. Gouraud shading
// of the same formulas; up close a highlight shows where the vertices are.
const char* const lit_vertex_vertex = HEADER
    "varying vec4 colour;\n"
    "varying vec3 specular;\n"
    "varying float fog;\n" SKINNING
    "void main() {\n"
    "  vec4 v = gl_Vertex; vec3 n = gl_Normal; vec3 t = gl_MultiTexCoord1.xyz;\n"
    "  skin(v, n, t);\n"
    "  vec3 light = normalize(gl_LightSource[0].position.xyz);\n"
    "  vec4 diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"
    "  vec4 ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient + gl_LightModel.ambient * gl_FrontMaterial.ambient;\n"
    "  vec3 nn = normalize(gl_NormalMatrix * n);\n"
    "  vec3 viewer = vec3(gl_ModelViewMatrix * v);\n"
    "  float ndl = dot(nn, light);\n"
    "  float rdl = max(dot(reflect(normalize(viewer), nn), light), 0.0);\n"
    "  if (ndl < 0.0) { ndl = 0.0; rdl = 0.0; }\n"
    "  colour = vec4((ambient + diffuse * ndl).rgb, gl_FrontMaterial.diffuse.a);\n"
    "  specular = gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb * pow(rdl, gl_FrontMaterial.shininess);\n"
    /* The eye depth is -viewer.z, the fragment's 1 / w. */
    "  fog = clamp(exp2(1.4426950408889634 * gl_Fog.density * viewer.z), 0.0, 1.0);\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * v;\n"
    "}\n";

// Only the texture lookup is per fragment. The highlight is added after the texture, and the fog
// factor interpolated from the vertices blends towards the fog colour, with 1 keeping the colour.
const char* const lit_vertex_fragment = HEADER
    "uniform sampler2D tex;\n"
    "varying vec4 colour;\n"
    "varying vec3 specular;\n"
    "varying float fog;\n"
    "void main() {\n"
    "  vec4 c = colour * texture2D(tex, gl_TexCoord[0].st);\n"
    "  gl_FragColor = vec4(mix(gl_Fog.color.rgb, c.rgb + specular, fog), c.a);\n"
    "}\n";

// The sampler named for each unit gets that unit's number once after the build; an empty entry
// leaves the unit unassigned.
struct program_source {
    const char* vertex;
    const char* fragment;
    const char* samplers[3];  // on units 0, 1, 2
};
// Indexed by slot in the same order as names; the null slot 0 is never built, since every loop
// starts at 1.
const program_source sources[shader_slot_count] = {
    {nullptr, nullptr, {}},
    {lit_vertex, lit_fragment, {"tex"}},
    {env_vertex, env_fragment, {"tex"}},
    {lit_vertex, norm_lit_fragment, {"tex", "nmap"}},
    {env_vertex, norm_env_fragment, {"tex", "nmap"}},
    {lit_vertex, norm_spec_lit_fragment, {"tex", "nmap", "smap"}},
    {terrain_normals_vertex, terrain_normals_fragment, {"tex", "base"}},
    {terrain_vertex, terrain_fragment, {"tex", "nmap", "smap"}},
    {lit_vertex_vertex, lit_vertex_fragment, {"tex"}},
};

// Writes a non-empty info log with its stage and the slot's name.
void log_info(const char* status, int slot, GLuint object, bool program) {
    // The length is asked for first. A length of 0 or 1 (the terminator alone) means the log is
    // empty, and nothing is written.
    GLint length = 0;
    if (program)
        api.get_program(object, GL_INFO_LOG_LENGTH, &length);
    else
        api.get_shader(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return;
    // A longer log is cut at 4095 characters.
    char text[4096];
    GLsizei got = 0;
    if (program)
        api.program_log(object, sizeof text, &got, text);
    else
        api.shader_log(object, sizeof text, &got, text);
    // Terminates after the characters returned, or on the last byte when the whole buffer was
    // filled.
    text[got < (GLsizei)sizeof text ? got : (GLsizei)sizeof text - 1] = 0;
    if (text[0]) log_printf("%s for %s:\n%s\n", status, names[slot], text);
}

bool compile(GLenum kind, const char* source, int slot, GLuint* out) {
    // The name is stored even when compiling fails, so shaders_delete can free the shader later.
    GLuint s = api.create_shader(kind);
    *out = s;
    if (!s) return false;
    api.shader_source(s, 1, &source, nullptr);
    api.compile_shader(s);
    GLint ok = 0;
    api.get_shader(s, GL_COMPILE_STATUS, &ok);
    // The log is written on success too, so driver warnings appear alongside the failure lines
    // below.
    log_info(kind == GL_VERTEX_SHADER ? "vertex shader status" : "fragment shader status", slot, s, false);
    if (!ok && !(kind == GL_FRAGMENT_SHADER)) log_printf("vertex shader status for %s: failed\n", names[slot]);
    if (!ok && kind == GL_FRAGMENT_SHADER) log_printf("fragment shader status for %s: failed\n", names[slot]);
    return ok != 0;
}

bool build_slot(int slot) {
    program_slot& p = slots[slot];
    const program_source& src = sources[slot];
    // A test override takes the place of the built-in fragment source; the vertex source is never
    // overridden.
    const char* fragment = fragment_overrides[slot] ? fragment_overrides[slot] : src.fragment;
    // Stops at the first failure. The objects made so far stay in the slot, and shaders_build
    // frees them through shaders_delete.
    if (!compile(GL_VERTEX_SHADER, src.vertex, slot, &p.vertex)) return false;
    if (!compile(GL_FRAGMENT_SHADER, fragment, slot, &p.fragment)) return false;
    p.program = api.create_program();
    if (!p.program) return false;
    api.attach(p.program, p.vertex);
    api.attach(p.program, p.fragment);
    api.link(p.program);
    GLint ok = 0;
    api.get_program(p.program, GL_LINK_STATUS, &ok);
    log_info("link status", slot, p.program, true);
    if (!ok) log_printf("link status for %s: failed\n", names[slot]);
    return ok != 0;
}

}  // namespace

// Slot 0 (the fixed function) and values out of range both give "".
const char* shader_name(int slot) { return slot > 0 && slot < shader_slot_count ? names[slot] : ""; }

bool shaders_built() { return built; }
int shader_current() { return current; }

void shaders_delete() {
    // Unbinds first so no program is in use while it is deleted. With nothing built, this only
    // clears the state.
    if (api.use) api.use(0);
    for (program_slot& p : slots) {
        if (p.program) {
            if (p.vertex) api.detach(p.program, p.vertex);
            if (p.fragment) api.detach(p.program, p.fragment);
            api.delete_program(p.program);
        }
        if (p.vertex) api.delete_shader(p.vertex);
        if (p.fragment) api.delete_shader(p.fragment);
        // Clearing the slot also resets bones_looked_up, so a rebuilt program gets fresh uniform
        // locations.
        p = {};
    }
    built = false;
    current = 0;
}

bool shaders_build() {
    // A rebuild, for example after a test override, first frees the programs that are already
    // built.
    if (built) shaders_delete();
    if (!api_load()) {
        log_text("No shader entry points; drawing with the fixed function\n");
        return false;
    }
    for (int slot = 1; slot < shader_slot_count; slot++) {
        // Building is all or nothing: one slot failing frees every slot, and drawing stays with
        // the fixed function.
        if (!build_slot(slot)) {
            log_printf("Shader program %s failed; drawing with the fixed function\n", names[slot]);
            shaders_delete();
            // Drains the GL errors left by the failed calls, so later error checks do not see
            // them.
            while (glGetError() != GL_NO_ERROR) {
            }
            return false;
        }
    }
    built = true;
    // -1 matches no slot, so the first shader_select below always binds its program.
    current = -1;
    for (int slot = 1; slot < shader_slot_count; slot++) {
        shader_select(slot);
        // Sampler uniforms belong to the program in use, which is why each slot is selected before
        // they are set.
        for (int unit = 0; unit < 3; unit++)
            if (const char* name = sources[slot].samplers[unit]) api.uniform1i(api.uniform_location(slots[slot].program, name), unit);
    }
    // Leaves the fixed function in use after the build.
    shader_select(0);
    return true;
}

void shader_select(int slot) {
    // Re-selecting the current slot is skipped, so the change counter counts only real program
    // switches; values out of range are ignored.
    if (!built || slot < 0 || slot >= shader_slot_count || slot == current) return;
    current = slot;
    api.use(slots[slot].program);
    g_render_counters.value[counter_shader_changes]++;
}

// Sets the camera's eye-to-world turn on both environment programs; call it after every camera
// change. It leaves slot 0 selected, so the caller's previous selection is lost.
void shader_set_environment(const float o[9]) {
    if (!built) return;
    // Columns right, up, back: eye-space directions to world directions.
    const float m[9] = {o[0], o[3], o[6], o[1], o[4], o[7], o[2], o[5], o[8]};
    for (int slot : {shader_env, shader_norm_env}) {
        shader_select(slot);
        api.uniform_matrix3fv(api.uniform_location(slots[slot].program, "envmat"), 1, GL_FALSE, m);
    }
    shader_select(0);
}

// Applies to whichever program is selected, so select the skinned slot first; with the fixed
// function selected, nothing happens.
void shader_set_bones(int count, const model_bone* bones) {
    if (!built || current < 1) return;
    program_slot& p = slots[current];
    if (!p.bones_looked_up) {
        p.nbones = api.uniform_location(p.program, "nbones");
        p.bone_c = api.uniform_location(p.program, "bone_c");
        p.bone_t = api.uniform_location(p.program, "bone_t");
        p.bone_r = api.uniform_location(p.program, "bone_r");
        p.bones_looked_up = true;
    }
    // The count is clamped to 0..shader_max_bones. With 0, only nbones is set, and skin leaves
    // vertices, normals and tangents as they are.
    if (count < 0) count = 0;
    if (count > shader_max_bones) count = shader_max_bones;
    api.uniform1i(p.nbones, count);
    if (count == 0) return;
    // The bones are packed into flat arrays so that each uniform array goes to GL in one call.
    float c[shader_max_bones * 3], t[shader_max_bones * 3], r[shader_max_bones * 9];
    for (int k = 0; k < count; k++) {
        memcpy(c + 3 * k, bones[k].centre, sizeof bones[k].centre);
        memcpy(t + 3 * k, bones[k].translation, sizeof bones[k].translation);
        memcpy(r + 9 * k, bones[k].rotation, sizeof bones[k].rotation);  // columns, as GL takes them
    }
    api.uniform3fv(p.bone_c, count, c);
    api.uniform3fv(p.bone_t, count, t);
    api.uniform_matrix3fv(p.bone_r, count, GL_FALSE, r);
}

void shader_override_fragment_for_tests(int slot, const char* source) {
    // Only the pointer is kept, so the source must live until the next shaders_build. A null
    // pointer brings back the built-in source, and slot 0 or an index out of range is ignored.
    if (slot > 0 && slot < shader_slot_count) fragment_overrides[slot] = source;
}
