// The track cameras' overlay.
#include "render/camera_overlay.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "base/units.h"
#include "game/game.h"
#include "race/laps.h"
#include "race/rules.h"
#include "render/scene.h"
#include "replay/history.h"
#include "render/text.h"
#include "sim/bike.h"
#include "sim/state.h"

namespace {

constexpr int overlay_lines = 40;           // text units per screen height
constexpr double ticker_entry_width = 21.5;  // units
constexpr double ticker_period = 2;          // seconds per entry

// The time (s) the rider of entry i is behind the one ahead, at the last
// gate both have passed; 0 when unknown.
double time_behind(const running_entry& ahead, const running_entry& rider) {
    const bike_state* a = g_sim.bikes[ahead.slot];
    const bike_state* b = g_sim.bikes[rider.slot];
    if (!a || !b) return 0;
    // Searches back from the last gate this rider passed for the latest gate both riders have a
    // passage tick for; the tick difference is converted to seconds with tick_length.
    int last = lap_last_passed(b);
    for (int i = last; i >= 0; i--) {
        int ta = lap_passage(a, i), tb = lap_passage(b, i);
        if (ta >= 0 && tb >= 0) return (tb - ta) * tick_length;
    }
    return 0;
}

}  // namespace

bool ticker_entry_of(int i, ticker_entry* e) {
    if (i < 0 || i >= g_race.running_count) return false;
    const running_entry& r = g_race.running_order[i];
    if (r.slot < 0 || r.slot >= max_riders || !g_sim.bikes[r.slot]) return false;
    // On a server only the riders who are there.
    if (g_race.on_server && history_absent(r.slot, g_game.watched_slot)) return false;
    const bike_state* b = g_sim.bikes[r.slot];
    // Positions are shown counting from 1.
    e->position = i + 1;
    snprintf(e->number, sizeof e->number, "%s", b->plate_text);
    snprintf(e->name, sizeof e->name, "%s", g_game.rider_names[r.slot]);
    // The leader gets 0, and draw_entry shows no gap for a value that is not above 0.
    e->behind = i > 0 ? time_behind(g_race.running_order[i - 1], r) : 0;
    return true;
}

namespace {

void draw_entry(const ticker_entry* e, float x) {
    // Each entry sits on a black box 21.5 units wide; a null entry draws only this box, as a blank
    // gap.
    filled_rectangle(0, 0, 0, 1, x, -1, x + (float)ticker_entry_width, 2);
    if (!e) return;
    char text[40];
    glPushMatrix();
    glTranslatef(x, 0, 0.001f);
    snprintf(text, sizeof text, "%d", e->position);
    text_plain(1, 1, 1, 1, text);
    filled_rectangle(1, 1, 1, 1, 2, 0, 5, 1);
    glTranslatef(2, 0, 0.001f);
    // The plate text is right-aligned in three characters.
    snprintf(text, sizeof text, "%3s", e->number);
    text_plain(0, 0, 0, 1, text);
    filled_rectangle(1, 1, 1, 1, 3.5f, 0, 18.5f, 1);
    glTranslatef(3.5f, 0, 0.001f);
    text_plain(0, 0, 0, 1, e->name);
    if (e->behind > 0) {
        // The time behind goes one line below the name.
        glTranslatef(0, -1, 0);
        snprintf(text, sizeof text, "%7.3f", e->behind);
        text_plain(1, 1, 1, 1, text);
    }
    glPopMatrix();
}

void draw_lap_box(float right_edge) {
    int leader = race_leader();
    if (leader < 0 || leader >= max_riders || !g_sim.bikes[leader]) return;
    int laps = lap_of(g_sim.bikes[leader]);
    int finish = g_race_length.finish_lap;
    float x0 = right_edge - 5, x1 = right_edge, y1 = -0.25f, y0 = y1 - 1;
    // Once the leader has reached the finish lap, a 4 by 2 chequered pattern of 1.25 by 0.5
    // squares replaces the lap count.
    if (finish > 0 && laps >= finish) {
        filled_rectangle(1, 1, 1, 1, x0, y0, x1, y1);
        for (int row = 0; row < 2; row++)
            for (int k = 0; k < 4; k++) {
                float sx = x0 + 1.25f * k, sy = y0 + 0.5f * row;
                if ((k + row) % 2 == 0) filled_rectangle(0, 0, 0, 1, sx, sy, sx + 1.25f, sy + 0.5f);
            }
        return;
    }
    // A white box marks the last lap and green any earlier one; the count shown is the lap in
    // progress, laps + 1.
    bool last = finish > 0 && laps + 1 >= finish;
    if (last)
        filled_rectangle(1, 1, 1, 1, x0, y0, x1, y1);
    else
        filled_rectangle(0, 0.7f, 0, 1, x0, y0, x1, y1);
    char text[24];
    snprintf(text, sizeof text, "Lap %d", laps + 1);
    glPushMatrix();
    glTranslatef(x0 + 0.25f, y0 + 0.05f, 0.001f);
    text_plain(0, 0, 0, 1, text);
    glPopMatrix();
}

}  // namespace

void ticker_scroll(double clock, int entries, int* first, double* shift) {
    // One entry scrolls by every 2 seconds; slot `entries` is the blank gap. For clock 5 with 3
    // entries: steps 2.5, first 2, shift 0.5.
    double steps = std::isfinite(clock) && clock > 0 ? clock / ticker_period : 0;
    double whole = std::floor(steps);
    *first = (int)std::fmod(whole, (double)(entries + 1));
    *shift = steps - whole;
}

void camera_overlay_draw(int width, int height, double clock) {
    if (width <= 0 || height <= 0) return;
    // Falls back to a 90-degree field of view when none is set; the attributes pushed next are
    // restored by the final pop.
    projection_set(width, height, g_projection.fov > 0 ? g_projection.fov : 90);
    glPushAttrib(GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    text_frame(overlay_lines, g_projection.tx, g_projection.ty);
    // The screen width in text units: 40 lines times the aspect ratio.
    float screen_width = overlay_lines * g_projection.tx / g_projection.ty;

    ticker_entry entries[max_riders];
    int count = 0;
    // Entries that are not shown are skipped, so the array stays compact.
    for (int i = 0; i < g_race.running_count && i < max_riders; i++)
        if (ticker_entry_of(i, &entries[count])) count++;
    int first;
    double shift;
    ticker_scroll(clock, count, &first, &shift);
    float x = (float)(-shift * ticker_entry_width);
    // Cycles through count + 1 slots until the screen is filled; with no entries, only blank boxes
    // are drawn.
    for (int k = first; x < screen_width; k = (k + 1) % (count + 1)) {
        draw_entry(k < count ? &entries[k] : nullptr, x);
        x += (float)ticker_entry_width;
    }
    draw_lap_box(screen_width - 0.0f);
    text_frame_pop();
    glPopAttrib();
}
