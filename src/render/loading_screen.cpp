// The loading screen.
#include "render/loading_screen.h"

#include <GL/gl.h>


#include "files/config.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render/scene.h"
#include "render/text.h"
#include "render/texture.h"

// Starts with no version line and no frames counted; loading_screen counts a frame only when
// window_present reports success.
loading_screen_state g_loading_screen = {nullptr, 0};

namespace {

// Data name handed to texture_get; it is looked up only on the first draw.
constexpr char title_picture[] = "!@title.png";
constexpr int message_lines = 25;  // text lines per screen height

// Drops what was pressed while loading; the close request is kept for the
// main loop.
void drop_key_events() {
    // Counts close presses so the same number can be queued again once the queue has been emptied;
    // otherwise a close pressed during loading would be lost.
    int closes = 0;
    key_event e;
    while (event_take(&e))
        if (e.code == key_close && e.down) closes++;
    // Re-posted only after the take loop ends, so the loop never takes them back and cannot run
    // forever.
    for (int i = 0; i < closes; i++) event_post_now(key_close, true);
    // The release events of held controls were just dropped, so every binding is reset here;
    // otherwise one could keep its pressed value after loading.
    for (control_binding& b : g_config.bindings) b.value = 0;
    for (extra_binding& x : g_extra_bindings) x.binding.value = 0;
}

// Whole texture on an axis-aligned rectangle at depth z: t = 1 along y0 and t = 0 along y1,
// corners counter-clockwise from (x0, y0).
void quad(float x0, float y0, float x1, float y1, float z) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(x0, y0, z);
    glTexCoord2f(1, 1);
    glVertex3f(x1, y0, z);
    glTexCoord2f(1, 0);
    glVertex3f(x1, y1, z);
    glTexCoord2f(0, 0);
    glVertex3f(x0, y1, z);
    glEnd();
}

}  // namespace

void loading_screen_draw(int width, int height, float fov, const char* message) {
    projection_set(width, height, fov);
    float tx = g_projection.tx, ty = g_projection.ty;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Saved so the disables and colours below are undone by the glPopAttrib at the end.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0, 0, 0);
    // Black shows wherever the title picture is missing.
    quad(-tx, -ty, tx, ty, -1);

    // The title picture is 2:1 and always covers the view.
    static uint32_t title = texture_get(title_picture);
    if (title) {
        // Width wins unless the view is narrower than 2:1. With tx = 1 and ty = 1, hy = 1 and hx =
        // 2, cropping the sides.
        float hx = tx, hy = tx / 2;
        if (tx < 2 * ty) {
            hy = ty;
            hx = 2 * ty;
        }
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, title);
        glColor3f(1, 1, 1);
        quad(-hx, -hy, hx, hy, -1);
        glDisable(GL_TEXTURE_2D);
    }
    if (message && message[0]) {
        text_frame(message_lines, tx, ty);
        text_white(message);
        text_frame_pop();
    }
    if (g_loading_screen.version) {
        // Right-aligned: its left edge is its scaled width in from tx, and its baseline sits at
        // -ty.
        float scale = ty / 16;
        glPushMatrix();
        glTranslatef(tx - text_width(g_loading_screen.version) * scale, -ty, -1);
        glScalef(scale, scale, scale);
        text_plain(0.75f, 0.75f, 0.75f, 1, g_loading_screen.version);
        glPopMatrix();
    }
    glPopAttrib();
}

void loading_screen(const char* message) {
    if (!message) message = "";
    // Pumped first so events that arrive now are also drained below.
    if (g_window) window_pump(g_window);
    drop_key_events();
    int width, height;
    if (g_window && window_frame(g_window, &width, &height)) {
        loading_screen_draw(width, height, (float)g_config.fov.value, message);
        if (window_present(g_window)) g_loading_screen.frames++;
    }
}
