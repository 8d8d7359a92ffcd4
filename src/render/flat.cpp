/*
 * Draws flat shapes with source-alpha blending, lighting and culling off, and sets up a
 * screen-sized orthographic frame for them. begin_flat pushes the enable, colour-buffer, current
 * and texture attribute groups before changing them, and each drawing function pops them after
 * glEnd, so the caller's state comes back. The screen frame needs flat_screen_push first, then
 * flat_screen_set, with flat_screen_pop last to restore the matrices, viewport and enables.
 */
#include "render/flat.h"

#include <GL/gl.h>

namespace {

// Every caller must glPopAttrib after drawing, or the pushed groups pile up on the attribute
// stack.
void begin_flat(bool textured) {
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (textured) {
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

}  // namespace

void flat_picture(uint32_t texture, const float rgba[4], float x0, float y0, float x1, float y1, float u0, float v0,
                  float u1, float v1) {
    begin_flat(texture != 0);
    if (texture) glBindTexture(GL_TEXTURE_2D, texture);
    glColor4fv(rgba);
    glBegin(GL_QUADS);
    // v1 goes with the bottom edge y0 because v counts down from the picture's top: with the
    // defaults, v = 0 lands at y1.
    glTexCoord2f(u0, v1);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(u1, v1);
    glVertex3f(x1, y0, 0);
    glTexCoord2f(u1, v0);
    glVertex3f(x1, y1, 0);
    glTexCoord2f(u0, v0);
    glVertex3f(x0, y1, 0);
    glEnd();
    glPopAttrib();
}

void flat_triangles(const float (*points)[2], const float (*colours)[4], int count) {
    if (count <= 0) return;
    begin_flat(false);
    glBegin(GL_TRIANGLES);
    // Reads 3 * count entries of each array: count 2 draws six points and reads six colours.
    for (int k = 0; k < 3 * count; k++) {
        glColor4fv(colours[k]);
        glVertex3f(points[k][0], points[k][1], 0);
    }
    glEnd();
    glPopAttrib();
}

void flat_line_strip(const float (*points)[2], const float (*colours)[4], const float rgba[4], int count) {
    if (count < 2) return;
    begin_flat(false);
    glBegin(GL_LINE_STRIP);
    // The single colour is set once, before any vertex, and only when no per-point colours are
    // given.
    if (!colours) glColor4fv(rgba);
    for (int k = 0; k < count; k++) {
        if (colours) glColor4fv(colours[k]);
        glVertex3f(points[k][0], points[k][1], 0);
    }
    glEnd();
    glPopAttrib();
}

void flat_screen_push() {
    glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

float flat_screen_set(int width, int height) {
    // An 800 x 600 window gives w = 1.333; a zero or negative height falls back to 1 instead of
    // dividing by zero.
    float w = height > 0 ? (float)width / (float)height : 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-w, w, -1, 1, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    return w;
}

// Pops in the reverse order of flat_screen_push.
void flat_screen_pop() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}
