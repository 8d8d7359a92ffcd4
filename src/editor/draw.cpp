// The editor's view: the ground from above (its baked shading, tinted by
// height), what stands on it, the brush, the panel and the status line.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "base/maths.h"
#include "editor/editor.h"
#include "editor/panel.h"
#include "platform/input.h"
#include "race/gates.h"
#include "render/gl_ext.h"
#include "render/text.h"
#include "sim/state.h"
#include "sim/bike.h"
#include "track/scenery.h"
#include "track/terrain.h"

#include <ode/ode.h>

namespace {

// A larger terrain is sampled down to this size, so the texture never grows past 1024 by 1024.
constexpr int picture_most = 1024;  // texels a side of the ground picture
// Height 0 gets the middle tint (f = 0.5), and ±32 ft reach the two ends; for example, 16 ft gives
// f = 0.75.
constexpr double tint_span = 64;     // ft of height from the coolest tint to the warmest

// A cached ground texture. draw_ground rebuilds it whenever owner or counter no longer match the
// terrain being drawn.
struct ground_picture {
    uint32_t texture;
    const terrain* owner;
    int counter;       // the terrain's change counter it was made from
    int tiles_stamp;   // dirty rectangle seen
    int side;
    uint8_t* pixels;
};
ground_picture s_picture;

// The shading brightened to what it shows, a little warmer the higher.
void make_picture(const terrain* t) {
    int side = std::min(t->size, picture_most);
    // The pixel buffer is replaced only when the side changes. If the allocation fails, the
    // function returns with owner and counter unchanged, so the next draw tries again.
    if (s_picture.side != side || !s_picture.pixels) {
        mem_free(s_picture.pixels);
        s_picture.pixels = (uint8_t*)mem_alloc((size_t)side * side * 3);
        s_picture.side = side;
        if (!s_picture.pixels) return;
    }
    int last = t->size - 1;
    for (int y = 0; y < side; y++) {
        // Spreads the picture's texels over the whole terrain so both edges land on terrain
        // samples. For size 2049 and side 1024, y = 1023 maps to 2048. The side-1 case avoids
        // dividing by zero, and long long keeps y * last from overflowing.
        int j = side > 1 ? (int)((long long)y * last / (side - 1)) : 0;
        for (int x = 0; x < side; x++) {
            int i = side > 1 ? (int)((long long)x * last / (side - 1)) : 0;
            size_t k = (size_t)i + (size_t)j * t->size;
            double f = clamp(0.5 + t->heights[k] / tint_span, 0.0, 1.0);
            uint8_t* p = s_picture.pixels + ((size_t)y * side + x) * 3;
            for (int c = 0; c < 3; c++) {
                // The baked shading is doubled and capped at 255.
                double v = std::min(255, t->shading[k * 3 + c] * 2);
                // As f runs from 0 to 1, red goes from 0.75 to 1.25, green from 0.9 to 1.0 and
                // blue from 1.15 to 0.65. At f = 0.5 the factors are 1.0, 0.95 and 0.9.
                double tint = c == 0 ? 0.75 + 0.5 * f : (c == 1 ? 0.9 + 0.1 * f : 1.15 - 0.5 * f);
                // Factors above 1 can push a channel past 255, so the result is clamped.
                p[c] = (uint8_t)clamp(v * tint, 0.0, 255.0);
            }
        }
    }
    // The texture name is created once and then refilled on each rebuild.
    if (!s_picture.texture) glGenTextures(1, &s_picture.texture);
    glBindTexture(GL_TEXTURE_2D, s_picture.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Nearest filtering shows single terrain texels as sharp blocks when the view zooms in, while
    // linear filtering smooths the picture when it shrinks.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Rows are 3 * side bytes long, which is not a multiple of 4 for every side (side 1023 gives
    // 3069), so rows must be read unpadded.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, s_picture.pixels);
    s_picture.owner = t;
    s_picture.counter = t->change_counter;
}

// Maps a ground point (x, z) in feet to window pixels, through the editor's view and its panel.
void to_screen(double x, double z, float out[2]) { editor_ground_to_screen(&g_editor, &g_editor_panel, x, z, out); }

void vertex(double x, double z) {
    float p[2];
    to_screen(x, z, p);
    glVertex2f(p[0], p[1]);
}

// The radius is in feet, so the circle grows and shrinks with the zoom.
void circle(double x, double z, double r, int segments) {
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < segments; k++) {
        double a = 2 * 3.14159265358979 * k / segments;
        vertex(x + r * std::cos(a), z + r * std::sin(a));
    }
    glEnd();
}

// The radius is in window pixels, so the circle keeps its size on screen at any zoom.
void screen_circle(float x, float y, float r) {
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < 48; k++) {
        double a = 2 * 3.14159265358979 * k / 48;
        glVertex2f((float)(x + r * std::cos(a)), (float)(y + r * std::sin(a)));
    }
    glEnd();
}

// Emits four corners a fixed number of pixels around the point, so the caller must be inside
// glBegin(GL_QUADS).
void square(double x, double z, float half_pixels) {
    float p[2];
    to_screen(x, z, p);
    glVertex2f(p[0] - half_pixels, p[1] - half_pixels);
    glVertex2f(p[0] + half_pixels, p[1] - half_pixels);
    glVertex2f(p[0] + half_pixels, p[1] + half_pixels);
    glVertex2f(p[0] - half_pixels, p[1] + half_pixels);
}

// Text with its top-left corner at window pixel (x, y), line_pixels high.
void text_at(float x, float y, float line_pixels, const float rgba[4], const char* s) {
    glPushMatrix();
    // The projection's y axis runs down, so the negative y scale turns the text upright, and the
    // 0.85 offset puts its baseline near the bottom of the line.
    glTranslatef(x, y + line_pixels * 0.85f, 0);
    glScalef(line_pixels, -line_pixels, 1);
    text_plain(rgba[0], rgba[1], rgba[2], rgba[3], s);
    glPopMatrix();
}

void draw_ground(const terrain* t) {
    // The picture is rebuilt for a different terrain, after any change to the terrain, or when
    // there is no texture yet.
    if (s_picture.owner != t || s_picture.counter != t->change_counter || !s_picture.texture) make_picture(t);
    // With no texture, because the picture's buffer could not be allocated, no ground is drawn.
    if (!s_picture.texture) return;
    // Whatever the scene and the text left: one plain texture unit.
    if (gl_active_texture) gl_active_texture(GL_TEXTURE0);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    // Modulating by the white colour set below shows the texels unchanged.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, s_picture.texture);
    glColor4f(1, 1, 1, 1);
    // The quad covers the world from 0 to world_size on x and z, and texture row 0 lies along z =
    // 0, matching heights row 0.
    double w = t->world_size;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), vertex(0, 0);
    glTexCoord2f(1, 0), vertex(w, 0);
    glTexCoord2f(1, 1), vertex(w, w);
    glTexCoord2f(0, 1), vertex(0, w);
    glEnd();
    // Texturing is turned off again so the lines and points drawn next are not textured.
    glDisable(GL_TEXTURE_2D);
}

void draw_things(const terrain* t) {
    const editor_state& e = g_editor;
    const scenery& g = g_scenery;
    // Billboards: green dots; statues: brown squares; the selected ones white.
    glPointSize(3);
    glBegin(GL_POINTS);
    // Billboards with indices below first_file_billboard are not drawn.
    for (int i = g.first_file_billboard; i < g.billboard_count; i++) {
        // A selection is highlighted only in the mode that edits that kind of object.
        if (i == e.billboard && e.mode == editor_mode_billboards)
            glColor3f(1, 1, 1);
        else
            glColor3f(0.1f, 0.5f, 0.1f);
        vertex(g.billboards[i].x, g.billboards[i].z);
    }
    glEnd();
    glBegin(GL_QUADS);
    for (int i = 0; i < g.statue_count; i++) {
        if (i == e.statue && e.mode == editor_mode_statues)
            glColor3f(1, 1, 1);
        else
            glColor3f(0.55f, 0.35f, 0.15f);
        square(g.statues[i].x, g.statues[i].z, 2.5f);
    }
    glEnd();
    // Collision circles are drawn only for statues that have a shape, and only in statue mode when
    // the panel asks for them.
    if (e.mode == editor_mode_statues && g_editor_panel.show_collidable) {
        glColor3f(0, 0, 0);
        for (int i = 0; i < g.statue_count; i++)
            if (g.statues[i].shape) circle(g.statues[i].x, g.statues[i].z, g.statues[i].shape_radius, 64);
    }
    // Decals: their outlines.
    const tile_set& set = t->tiles;
    if (e.mode == editor_mode_decals) {
        for (int i = 0; i < set.decal_count; i++) {
            const decal& d = set.decals[i];
            if (i == e.decal)
                glColor3f(1, 1, 0);
            else
                glColor3f(0.3f, 0.3f, 0.3f);
            // Half-extents of the decal: ratio * width / 2 across x and width / 2 along z. Width
            // 10 with ratio 2 gives 10 by 5.
            double hx = d.ratio * d.width / 2, hz = d.width / 2;
            glBegin(GL_LINE_LOOP);
            const int sx[4] = {-1, 1, 1, -1}, sz[4] = {-1, -1, 1, 1};
            for (int k = 0; k < 4; k++) {
                double ax = sx[k] * hx, az = sz[k] * hz;
                // Each corner is rotated by the decal's cosine and sine and then moved to its
                // centre. The sign tables walk the corners in order around the loop.
                vertex(d.x + ax * d.cosine + az * d.sine, d.z - ax * d.sine + az * d.cosine);
            }
            glEnd();
        }
    }
    // Checkpoints: the gate line across, with an arrow the way it counts.
    for (int i = 0; i < g_gates.checkpoint_count; i++) {
        const checkpoint& c = g_gates.checkpoints[i];
        double dx = c.direction[0], dz = c.direction[2], d = std::sqrt(dx * dx + dz * dz);
        // Skips a zero-length direction, and a NaN one as well, since !(d > 0) is true for both,
        // before dividing by d.
        if (!(d > 0)) continue;
        dx /= d, dz /= d;
        if (i == e.checkpoint)
            glColor3f(1, 1, 0);
        else
            glColor3f(0.9f, 0.1f, 0.1f);
        glBegin(GL_LINES);
        // The gate line runs along (-dz, dx), perpendicular to the direction, and reaches radius
        // on each side. The second line is the arrow from the centre, radius long, along the
        // direction.
        vertex(c.point[0] - dz * c.radius, c.point[2] + dx * c.radius);
        vertex(c.point[0] + dz * c.radius, c.point[2] - dx * c.radius);
        vertex(c.point[0], c.point[2]);
        vertex(c.point[0] + dx * c.radius, c.point[2] + dz * c.radius);
        glEnd();
    }
    // Gradients: the line from start to end; the selected one's profile
    // stands over it in the edit mode.
    for (int i = 0; i < e.gradient_count; i++) {
        const editor_gradient& gr = e.gradients[i];
        if (i == e.gradient)
            glColor3f(0.2f, 0.9f, 1);
        else
            glColor3f(0.1f, 0.4f, 0.6f);
        glBegin(GL_LINES);
        // start and end hold ground x and z in their elements 0 and 1.
        vertex(gr.start[0], gr.start[1]);
        vertex(gr.end[0], gr.end[1]);
        glEnd();
        circle(gr.start[0], gr.start[1], 1.5, 16);
        if (i == e.gradient && e.mode == editor_mode_gradient_edit && gr.count > 0) {
            glColor3f(1, 1, 1);
            glBegin(GL_LINE_STRIP);
            // The profile is sampled at 129 points from the first control point's position to the
            // last. Each point lies along world x from start, with its height taken off z, so a
            // point at position 20 and height 5 is drawn at start + (20, -5).
            double from = gr.points[0].position, to = gr.points[gr.count - 1].position;
            for (int k = 0; k <= 128; k++) {
                double x = from + (to - from) * k / 128;
                vertex(gr.start[0] + x, gr.start[1] - gradient_profile(&gr, (float)x));
            }
            glEnd();
            for (int k = 0; k < gr.count; k++) {
                if (k == e.gradient_point)
                    glColor3f(1, 1, 0);
                else
                    glColor3f(1, 1, 1);
                // Control points are drawn as circles 1 ft across, placed by the same rule as the
                // profile.
                circle(gr.start[0] + gr.points[k].position, gr.start[1] - gr.points[k].height, 1, 12);
            }
        }
    }
    // The riders.
    glPointSize(6);
    glBegin(GL_POINTS);
    for (int i = 0; i < max_riders; i++) {
        // Empty slots hold null. Each occupied slot is drawn at the frame body's ground position.
        const bike_state* b = g_sim.bikes[i];
        if (!b) continue;
        const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
        glColor3f(1, 0.9f, 0.2f);
        vertex(p[0], p[2]);
    }
    glEnd();
    glPointSize(1);
}

void draw_brush() {
    const editor_state& e = g_editor;
    const editor_panel& p = g_editor_panel;
    // Only editor_mode_tilemap and the modes that come at or before editor_mode_radial_add in the
    // enum show a brush.
    if (e.mode > editor_mode_radial_add && e.mode != editor_mode_tilemap) return;
    // Where the pointer is now: the copy the tick keeps may be a frame old,
    // or from before this track when no tick has run yet.
    int at[2];
    pointer_get(&at[0], &at[1]);
    float x = (float)at[0], y = (float)at[1];
    // No brush is drawn while the pointer is over the panel along the left edge.
    if (x < panel_width_pixels) return;
    glColor4f(1, 1, 1, 0.9f);
    screen_circle(x, y, (float)p.radius);
    // The inner circle, at radius * focus, is shown only when focus is positive and the mode is
    // not tilemap.
    if (p.focus > 0 && e.mode != editor_mode_tilemap) screen_circle(x, y, (float)(p.radius * p.focus));
    // A line joins the previous ground point, mapped to the screen, to the pointer.
    if (e.has_previous) {
        float a[2];
        to_screen(e.previous[0], e.previous[1], a);
        glBegin(GL_LINES);
        glVertex2f(a[0], a[1]);
        glVertex2f(x, y);
        glEnd();
    }
}

void draw_panel(int height) {
    // The array is static so it stays off the stack; panel_layout refills it each frame.
    static panel_item items[panel_items_most];
    int count = panel_layout(items, panel_items_most);
    // The backdrop spans the rows plus 4 pixels, capped at the window's height.
    float bottom = std::min((float)height, (float)(count * panel_row_pixels + 4));
    filled_rectangle(0, 0, 0, 0.7f, 0, 0, panel_width_pixels, bottom);
    const float white[4] = {1, 1, 1, 1}, grey[4] = {0.75f, 0.75f, 0.75f, 1}, yellow[4] = {1, 0.9f, 0.2f, 1},
                cyan[4] = {0.5f, 0.9f, 1, 1};
    char line[panel_text_size + 32];
    for (int r = 0; r < count; r++) {
        const panel_item& it = items[r];
        float y = (float)(r * panel_row_pixels);
        const float* colour = white;
        // The row of the current mode is highlighted.
        if (it.kind == panel_mode && it.id == g_editor.mode) {
            filled_rectangle(0.3f, 0.3f, 0.6f, 0.9f, 0, y, panel_width_pixels, y + panel_row_pixels);
            colour = yellow;
        }
        if (it.kind == panel_button) {
            filled_rectangle(0.25f, 0.25f, 0.25f, 0.9f, 2, y + 1, panel_width_pixels - 2, y + panel_row_pixels - 1);
            colour = cyan;
        }
        if (it.kind == panel_text) colour = grey;
        panel_item_text(&it, line, sizeof line);
        // Text is drawn 5 pixels shorter than the row and 2 pixels below its top.
        text_at(6, y + 2, panel_row_pixels - 5, colour, line);
    }
}

}  // namespace

void editor_draw(int width, int height) {
    editor_state& e = g_editor;
    e.width = width, e.height = height;
    // The viewport is kept at least 1 by 1; the buffers are cleared even when nothing else is
    // drawn.
    glViewport(0, 0, width > 0 ? width : 1, height > 0 ? height : 1);
    glClearColor(0.12f, 0.12f, 0.14f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without a terrain or with an empty window, only the clear is done.
    if (!e.ground || width <= 0 || height <= 0) return;
    // The attributes and both matrices are saved here and restored at the end, so the scene's
    // state is left as it was.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_POINT_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Sets up window pixels with the origin at the top left and y running down, the same frame as
    // the pointer and the panel.
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // A flat overlay needs no depth test, lighting, culling or fog, and blending lets the panel,
    // brush and status bar show through.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Drawing order sets what covers what: the ground first, then the objects on it, the brush,
    // and the panel on top.
    draw_ground(e.ground);
    draw_things(e.ground);
    draw_brush();
    draw_panel(height);
    const float white[4] = {1, 1, 1, 1};
    // The status line is a translucent 22-pixel strip along the bottom of the window.
    filled_rectangle(0, 0, 0, 0.6f, 0, (float)height - 22, (float)width, (float)height);
    text_at(6, (float)height - 20, 16, white, e.status);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void editor_draw_release() {
    if (s_picture.texture) glDeleteTextures(1, &s_picture.texture);
    mem_free(s_picture.pixels);
    // Zeroing the cache makes the next draw rebuild the picture from scratch.
    s_picture = {};
}
