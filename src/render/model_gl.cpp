// Drawing models: level of detail, lit, self-lit and environment-mapped
// meshes, skinning, display lists and vertex arrays.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/mem.h"
#include "render/gl_ext.h"
#include "render/model.h"
#include "render/settings.h"

model_shader_hooks g_model_shader_hooks;
model_counters g_model_counters;

namespace {

// Texture coordinates of the environment mapping, reused from frame to frame.
float* g_env_texcoords;
int g_env_capacity;

// Whether a mesh is compiled into a display list: always with shader
// programs (they skin on the card), else only rigid meshes that are not
// environment-mapped (those change their vertices or coordinates per frame).
bool wants_display_list(const model* m, const model_mesh* mesh) {
    // The first check means a mesh gets a display list whenever shader programs are active,
    // because the card then does the skinning from the rest pose that the compiled arrays hold.
    if (g_model_shader_hooks.active) return true;
    return m->bone_count == 0 && model_mesh_kind(mesh) != mesh_environment;
}

void set_unit(GLenum unit) {
    // Without the client-active-texture entry point this call does nothing, so the arrays set
    // after it go to whichever unit is already current.
    if (gl_client_active_texture) gl_client_active_texture(unit);
}

// Draws a mesh from vertex arrays: positions, normals, texture coordinates,
// and with shader programs the tangents (unit 1) and, for a boned model, the
// weights (unit 2) and bone indices (unit 3).
void draw_arrays(const model_mesh* mesh, const float* texcoords, bool with_bones) {
    if (mesh->triangle_count == 0) return;
    // Units 1 to 3 carry tangents, weights and bone indices, so these extra arrays are set only
    // with shader programs and at least four texture units; otherwise the card gets positions,
    // normals and unit-0 coordinates alone.
    bool extra = g_model_shader_hooks.active && g_gl.multitexture && g_gl.texture_units >= 4;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, mesh->normals);
    set_unit(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
    if (extra) {
        set_unit(GL_TEXTURE1);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, mesh->tangents);
        // Weights exist only on boned models, and with_bones comes from the model's bone_count, so
        // both checks are needed before units 2 and 3 are fed.
        if (with_bones && mesh->weights) {
            set_unit(GL_TEXTURE2);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(4, GL_FLOAT, 0, mesh->weights);
            set_unit(GL_TEXTURE3);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(4, GL_FLOAT, 0, mesh->bone_values);
        }
    }
    // The int indices are passed as unsigned; this holds because the reader has already dropped
    // every triangle with an index outside 0..V-1.
    glDrawElements(GL_TRIANGLES, mesh->triangle_count * 3, GL_UNSIGNED_INT, mesh->triangles);
    if (extra) {
        // The units are turned off in reverse and unit 0 is made current last, so the three
        // disables below act on unit 0's coordinates as well as the normal and vertex arrays.
        for (GLenum unit : {GL_TEXTURE3, GL_TEXTURE2, GL_TEXTURE1}) {
            set_unit(unit);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        set_unit(GL_TEXTURE0);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void draw_immediate(const model_mesh* mesh, const float* texcoords) {
    glBegin(GL_TRIANGLES);
    // Immediate mode resends the normal, coordinate and position for every triangle corner, so a
    // vertex shared by six triangles goes out six times.
    for (int k = 0; k < mesh->triangle_count * 3; k++) {
        int v = mesh->triangles[k];
        glNormal3fv(mesh->normals + (size_t)v * 3);
        glTexCoord2fv(texcoords + (size_t)v * 2);
        glVertex3fv(mesh->positions + (size_t)v * 3);
    }
    glEnd();
}

void draw_mesh(const model* m, model_mesh* mesh, const float* texcoords) {
    // A list is compiled once, on the first draw that uses the mesh's own coordinates. If
    // glGenLists returns 0, this draw falls back to arrays and the next draw tries again.
    if (!mesh->display_list && texcoords == mesh->texcoords && wants_display_list(m, mesh)) {
        GLuint list = glGenLists(1);
        if (list) {
            glNewList(list, GL_COMPILE);
            // Compiling copies the array contents into the list, so later changes to positions
            // would not show; wants_display_list therefore leaves out meshes that are skinned on
            // the CPU when no shaders are in use.
            draw_arrays(mesh, mesh->texcoords, m->bone_count > 0);
            glEndList();
            mesh->display_list = list;
        }
    }
    // Coordinates made per frame (environment mapping) never go through the list, even when one
    // exists.
    if (mesh->display_list && texcoords == mesh->texcoords)
        glCallList(mesh->display_list);
    else if (g_render_settings.no_vertex_arrays)
        draw_immediate(mesh, texcoords);
    else
        draw_arrays(mesh, texcoords, m->bone_count > 0);
    // The counters grow on every draw, whether it goes through a list, immediate mode or arrays.
    g_model_counters.vertices += mesh->vertex_count;
    g_model_counters.triangles += mesh->triangle_count;
}

// A self-lit mesh shows its colour whatever the light: no global ambient,
// the light's ambient is the colour, no diffuse or specular reflection.
void draw_self_lit(const model* m, model_mesh* mesh) {
    // The global ambient, light ambient and material diffuse are saved so they can be put back
    // after the draw. Specular and shininess are not restored, but model_draw sets both again
    // before each lit mesh.
    GLfloat global[4], ambient[4], diffuse[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, global);
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    const GLfloat none[4] = {0, 0, 0, 1};
    // The material's alpha stays: it carries the opacity of the model.
    const GLfloat dark[4] = {0, 0, 0, diffuse[3]};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_AMBIENT, mesh->colour);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, dark);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, none);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
    draw_mesh(m, mesh, mesh->texcoords);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
}

float distance(const float a[3], const float b[3]) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The environment-mapping coordinates of a mesh: the view ray through each
// vertex reflected about its normal, in camera axes (eye space).
const float* environment_texcoords(const model_mesh* mesh) {
    // The scratch buffer only grows. It holds the largest mesh seen so far until
    // model_draw_release frees it.
    if (mesh->vertex_count > g_env_capacity) {
        g_env_texcoords = (float*)mem_realloc_or_die(g_env_texcoords, sizeof(float) * 2 * (size_t)mesh->vertex_count);
        g_env_capacity = mesh->vertex_count;
    }
    GLfloat mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    const double two_pi = 6.283185307179586;
    for (int k = 0; k < mesh->vertex_count; k++) {
        const float* p = mesh->positions + (size_t)k * 3;
        const float* n = mesh->normals + (size_t)k * 3;
        double e[3], en[3];
        for (int c = 0; c < 3; c++) {
            // The matrix is column-major. e is the eye-space position, with translation; en is the
            // normal, without translation.
            e[c] = mv[c] * p[0] + mv[4 + c] * p[1] + mv[8 + c] * p[2] + mv[12 + c];
            en[c] = mv[c] * n[0] + mv[4 + c] * n[1] + mv[8 + c] * n[2];
        }
        double el = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        double nl = std::sqrt(en[0] * en[0] + en[1] * en[1] + en[2] * en[2]);
        float* out = g_env_texcoords + (size_t)k * 2;
        // Degenerate vertices, such as one at the eye or one with a zero normal, take the centre
        // of the map.
        out[0] = out[1] = 0.5f;
        if (!(el > 0) || !(nl > 0)) continue;
        double d = 0;
        for (int c = 0; c < 3; c++) {
            e[c] /= el;
            en[c] /= nl;
            d += e[c] * en[c];
        }
        double r[3];
        // r is the view direction reflected about the normal: e - 2 (e·n) n.
        for (int c = 0; c < 3; c++) r[c] = e[c] - 2 * d * en[c];
        double side = std::sqrt(r[0] * r[0] + r[1] * r[1]);
        if (!(side > 0)) continue;
        // Rounding can push |r_z| just past 1, where acos would give NaN.
        double z = r[2] < -1 ? -1 : (r[2] > 1 ? 1 : r[2]);
        // The distance from the centre is the angle between r and +z, divided by 2π. For example,
        // r = (1, 0, 0) gives acos(0)/2π = 0.25, so (0.75, 0.5); r toward +z lands at the centre.
        double f = std::acos(z) / two_pi / side;
        out[0] = (float)(f * r[0] + 0.5);
        out[1] = (float)(f * r[1] + 0.5);
    }
    return g_env_texcoords;
}

}  // namespace

void model_mesh_release_gl(model_mesh* mesh) {
    // Without a ready context the id is only forgotten, not deleted.
    if (mesh->display_list && g_gl.ready) glDeleteLists(mesh->display_list, 1);
    mesh->display_list = 0;
}

void model_draw_release() {
    mem_free(g_env_texcoords);
    g_env_texcoords = nullptr;
    g_env_capacity = 0;
}

void model_draw(model* m, const float position[3], const float camera[3], const model_bone* bones, int bone_count) {
    if (!m || !g_gl.ready) return;
    model* lod = (model*)model_lod_choose(m, distance(position, camera));
    // Skinning needs exactly the chosen version's bone count. Any other count draws the rest pose.
    bool skin = bones && bone_count > 0 && bone_count == lod->bone_count;
    bool shaders = g_model_shader_hooks.active;
    // The uniforms are loaded even with count 0, so bones left by the previous model do not skin a
    // rigid one.
    if (shaders && g_model_shader_hooks.set_bones) g_model_shader_hooks.set_bones(skin ? bone_count : 0, bones);
    for (model_mesh* mesh = lod->meshes; mesh; mesh = mesh->next) {
        int kind = model_mesh_kind(mesh);
        if (kind == mesh_environment) break;
        // With shaders, or without bones, the rest pose is put back. Shaders skin from it, and a
        // previous CPU-skinned draw would otherwise leave its pose in positions.
        if (skin && !shaders)
            model_skin(mesh, bones);
        else
            model_unskin(mesh);
        if (kind == mesh_self_lit) {
            draw_self_lit(lod, mesh);
            continue;
        }
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, mesh->colour);
        // Shininess is kept within 0.125..128. For example, a file value of 0 becomes 0.125 and
        // 200 becomes 128.
        float shininess = mesh->shininess > 0.125f ? mesh->shininess : 0.125f;
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess < 128 ? shininess : 128);
        draw_mesh(lod, mesh, mesh->texcoords);
    }
}

void model_draw_reflective(model* m, const float position[3], const float camera[3], const float orientation[9]) {
    // Models with no environment-mapped mesh are skipped before any level-of-detail work.
    if (!m || !g_gl.ready || !m->environment_mapped) return;
    model* lod = (model*)model_lod_choose(m, distance(position, camera));
    bool shaders = g_model_shader_hooks.active;
    // The reflective pass is always rigid: it loads zero bones.
    if (shaders && g_model_shader_hooks.set_bones) g_model_shader_hooks.set_bones(0, nullptr);
    for (model_mesh* mesh = lod->meshes; mesh; mesh = mesh->next) {
        if (model_mesh_kind(mesh) != mesh_environment) continue;
        const float* c = mesh->colour;
        // The colour is multiplied by its alpha and drawn opaque. For example, (1, 0.5, 0, 0.4)
        // becomes (0.4, 0.2, 0, 1).
        glColor4f(c[0] * c[3], c[1] * c[3], c[2] * c[3], 1);
        // With shader programs the mapping is made per pixel.
        draw_mesh(lod, mesh, shaders ? mesh->texcoords : environment_texcoords(mesh));
    }
}
