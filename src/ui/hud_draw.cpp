// Drawing the HUD from its view records.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "base/log.h"
#include "base/maths.h"
#include "base/units.h"
#include "render/flat.h"
#include "render/text.h"
#include "render/texture.h"
#include "ui/hud.h"

namespace {

// The three texture handles the HUD draws from, with the texture-cache generation they were
// fetched in; hud_screen compares that generation to refetch them.
struct hud_pictures {
    uint32_t tach, shifter, pit_board;
    int generation;  // of the texture cache they were asked for in; -1 not yet
};
// Zero handles and generation -1, the same state hud_release_pictures returns to.
hud_pictures s_pictures = {0, 0, 0, -1};

const float white[4] = {1, 1, 1, 1};
const float black[4] = {0, 0, 0, 1};

// Text of height h whose first line stands on y .. y + h, left edge at x;
// shadowed where it stands over the scene.
void text_at(float x, float y, float h, const float rgba[4], const char* s, bool shadow = true) {
    // The push and pop keep the translate and scale from reaching the caller's matrix; the text is
    // drawn at unit height and scaled up to h.
    glPushMatrix();
    glTranslatef(x, y, 0);
    glScalef(h, h, 1);
    if (shadow)
        text_shadowed(rgba[0], rgba[1], rgba[2], rgba[3], s);
    else
        text_plain(rgba[0], rgba[1], rgba[2], rgba[3], s);
    glPopMatrix();
}

// The same, ending at x.
void text_right_at(float x, float y, float h, const float rgba[4], const char* s) {
    // text_width is taken at unit height, so multiplying by h gives the screen width: a width of
    // 3.5 at h = 0.1 starts the text 0.35 left of x.
    text_at(x - text_width(s) * h, y, h, rgba, s);
}

// A point of a ring at radius r and angle a, clockwise from straight up.
void ring_point(float cx, float cy, float r, float a, float out[2]) {
    // Sine for x and cosine for y put angle 0 straight up and make positive angles turn clockwise:
    // a = pi/2 gives (cx + r, cy).
    out[0] = cx + r * std::sin(a);
    out[1] = cy + r * std::cos(a);
}

// ring holds three rows of hud_graph_samples values: position, speed and share. write is the next
// slot to be overwritten, so it is also the oldest sample.
void draw_graph_box(float cx, float cy, float u, const float (*ring)[hud_graph_samples], int write, float speed_scale,
                    const char* const legends[3]) {
    // The box: the square -1..1 outlined, with its centre line.
    float outline[5][2] = {{cx - u, cy - u}, {cx + u, cy - u}, {cx + u, cy + u}, {cx - u, cy + u}, {cx - u, cy - u}};
    flat_line_strip(outline, nullptr, white, 5);
    float centre[2][2] = {{cx - u, cy}, {cx + u, cy}};
    flat_line_strip(centre, nullptr, white, 2);
    // These static buffers are rewritten in full before each strip is drawn.
    static float points[hud_graph_samples][2];
    static float colours[hud_graph_samples][4];
    for (int k = 0; k < hud_graph_samples; k++) {
        // Starting at write puts the oldest sample at the left. With 100 samples and write 30, k =
        // 0 reads slot 30, k = 69 reads 99 and k = 70 reads 0.
        int i = (write + k) % hud_graph_samples;
        // k spreads evenly from cx - u towards cx + u. The last point stops one step short of the
        // right edge.
        points[k][0] = cx + u * (2.0f * k / (float)hud_graph_samples - 1);
        // Positions are clamped to -1..1 so the trace stays inside the box.
        points[k][1] = cy + u * (float)clamp(ring[0][i], -1, 1);
    }
    flat_line_strip(points, nullptr, white, hud_graph_samples);
    for (int k = 0; k < hud_graph_samples; k++) {
        int i = (write + k) % hud_graph_samples;
        // A negative speed_scale flips the trace and its size sets the gain; the callers pass -1
        // for the shock and -0.25 for the fork.
        points[k][1] = cy + u * (float)clamp(speed_scale * ring[1][i], -1, 1);
        // The share fades each vertex from green at 0 to red at 1.
        float share = (float)clamp(ring[2][i], 0, 1);
        colours[k][0] = share;
        colours[k][1] = 1 - share;
        colours[k][2] = 0;
        colours[k][3] = 1;
    }
    flat_line_strip(points, colours, nullptr, hud_graph_samples);
    // Legend k is drawn in colour k, so the two speed labels match the green and red ends of the
    // speed trace.
    const float legend_colours[3][4] = {{1, 1, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}};
    // Legend lines are u/12 high and 1.2 heights apart, hanging down from the box's top-right
    // corner.
    float h = u / 12;
    for (int k = 0; k < 3; k++) text_at(cx + u, cy + u - (k + 1) * h * 1.2f, h, legend_colours[k], legends[k]);
}

void draw_lean(float lean) {
    float a = std::fabs(lean);
    // The negated test also rejects NaN, because every comparison with NaN is false.
    if (!(a > 0 && a <= (float)pi)) return;
    const float R = hud_lean_radius;
    // Positive lean sweeps from the left horizontal (-pi/2) towards up by lean. Negative lean
    // sweeps from the right horizontal towards up by the same amount.
    float from = lean >= 0 ? -(float)pi / 2 + lean : (float)pi / 2;
    float to = lean >= 0 ? -(float)pi / 2 : (float)pi / 2 + lean;
    // There are about 31 pieces per pi radians, plus one. Lean 0.5 gives 4 + 1 = 5 pieces, and pi
    // gives 32. The cap of 64 matches the static buffers' 64 * 6 vertices.
    int pieces = (int)(a * 31 / (float)pi) + 1;
    if (pieces > 64) pieces = 64;
    // Beyond pi/5 the band turns red; below that its colour is black.
    float red = a > (float)pi / 5 ? 1.0f : 0.0f;
    // Alpha is 0 at the inner radius and 0.25 at the outer, so the band fades inwards.
    float inner[4] = {red, 0, 0, 0}, outer[4] = {red, 0, 0, 0.25f};
    static float points[64 * 6][2];
    static float colours[64 * 6][4];
    int n = 0;
    for (int k = 0; k < pieces; k++) {
        float a0 = from + (to - from) * k / pieces, a1 = from + (to - from) * (k + 1) / pieces;
        float p[4][2];
        ring_point(0, 0, 0.5f * R, a0, p[0]);
        ring_point(0, 0, R, a0, p[1]);
        ring_point(0, 0, R, a1, p[2]);
        ring_point(0, 0, 0.5f * R, a1, p[3]);
        // Each piece is a quad split into triangles 0-1-2 and 0-2-3.
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int j : order) {
            points[n][0] = p[j][0];
            points[n][1] = p[j][1];
            // Vertices 1 and 2 lie on the outer radius.
            const float* c = (j == 1 || j == 2) ? outer : inner;
            for (int q = 0; q < 4; q++) colours[n][q] = c[q];
            n++;
        }
    }
    // Six vertices per piece make n / 3 = 2 * pieces triangles.
    flat_triangles(points, colours, n / 3);
}

void draw_square(float x, float y, float half, const float rgba[4]) {
    filled_rectangle(rgba[0], rgba[1], rgba[2], rgba[3], x - half, y - half, x + half, y + half);
}

// The arrow along (dx, dy) on screen: tip ahead, two corners behind.
void draw_arrow(float x, float y, float dx, float dy, float size, const float rgba[4]) {
    // (-dy, dx) is the direction turned a quarter turn anticlockwise.
    float px = -dy, py = dx;  // across
    // The tip lies size ahead. The back corners lie 0.6 size behind and 0.7 size to each side, so
    // the result has the length of (dx, dy) built in.
    float points[3][2] = {{x + dx * size, y + dy * size},
                          {x - dx * 0.6f * size + px * 0.7f * size, y - dy * 0.6f * size + py * 0.7f * size},
                          {x - dx * 0.6f * size - px * 0.7f * size, y - dy * 0.6f * size - py * 0.7f * size}};
    float colours[3][4];
    for (int k = 0; k < 3; k++)
        for (int q = 0; q < 4; q++) colours[k][q] = rgba[q];
    flat_triangles(points, colours, 1);
}

void draw_map(const hud_rider_view* v, float w) {
    float side = v->map_scale * hud_map_side;
    // The map's square hangs from the screen's top-right corner, at x = w and y = 1.
    float x0 = w - side, y1 = 1;
    flat_picture(v->map_texture, white, x0, y1 - side, w, y1);
    // u grows rightwards and d downwards from the map's top edge.
    auto place = [&](float u, float d, float* x, float* y) {
        *x = x0 + u * side;
        *y = y1 - d * side;
    };
    // side / map_scale cancels the scale: half is always hud_map_side / 64, whatever the map's
    // size.
    float half = side / 64 / v->map_scale;
    for (int k = 0; k < v->rider_count; k++) {
        float x, y;
        place(v->riders[k].u, v->riders[k].v, &x, &y);
        // Every rider gets a black square first. The running-order marks are drawn at half size on
        // top of them.
        draw_square(x, y, half, black);
    }
    for (int k = 0; k < v->order_count; k++) {
        const hud_map_mark& m = v->order[k];
        float x, y;
        place(m.u, m.v, &x, &y);
        // Only the mark's RGB is used; its alpha is forced to 1.
        float c[4] = {m.colour[0], m.colour[1], m.colour[2], 1};
        draw_square(x, y, half / 2, c);
    }
    float x, y;
    place(v->arrow_u, v->arrow_v, &x, &y);
    // As with half, this is 3 * hud_map_side / 128 at any map scale.
    float size = 3 * side / 128 / v->map_scale;
    const float red[4] = {1, 0, 0, 1};
    // Screen y runs opposite to map v, so the direction's vertical part is -dv. The larger black
    // arrow under the smaller red one outlines it.
    draw_arrow(x, y, v->arrow_dx, -v->arrow_dv, size, black);
    draw_arrow(x, y, v->arrow_dx, -v->arrow_dv, size * 0.55f, red);
}

void draw_pit_board(const hud_rider_view* v, float w) {
    const float s = hud_pit_board_scale;
    float x0 = -w, y0 = -1;
    // Texture rows 0.1875..0.875, a 0.6875 span, are drawn 0.6875 s high and s wide, so the
    // cropped board keeps its proportions.
    flat_picture(s_pictures.pit_board, white, x0, y0 + 0.125f * s, x0 + s, y0 + 0.8125f * s, 0, 0.1875f, 1, 0.875f);
    const float h = 0.0703125f;
    float x = x0 + 0.37109375f * s, y = y0 + 0.6796875f * s;
    text_at(x, y, h * s, black, v->number, false);
    for (int k = 0; k < v->pit_count; k++) {
        // The first pit line starts 2h * s below the number. Each later line is a full line height
        // lower, so lines touch.
        float line_y = y - 2 * h * s - 1.25f * h * s * k;
        text_at(x, line_y, 1.25f * h * s, black, v->pit[k], false);
    }
}

}  // namespace

// The generation is stored before the fetches, so hud_screen sees these handles as current.
void hud_load_pictures() {
    s_pictures.generation = texture_generation();
    s_pictures.tach = texture_get(hud_tach_picture);
    s_pictures.shifter = texture_get(hud_shifter_picture);
    s_pictures.pit_board = texture_get(hud_pit_board_picture);
}

// This returns to the initial state, so the next hud_screen whose texture generation differs from
// -1 refetches.
void hud_release_pictures() { s_pictures = hud_pictures{0, 0, 0, -1}; }

float hud_screen(int width, int height) {
    // Loaded after start-up, the pictures belong to the track's textures and
    // are asked for again when a new track's textures replace them.
    if (s_pictures.generation != texture_generation()) hud_load_pictures();
    // The returned value is the x of the screen's right edge, which all the draw functions use;
    // they draw across -w..w.
    return flat_screen_set(width, height);
}

void hud_draw_rider_view(const hud_rider_view* v, float w) {
    // An absent rider draws nothing at all, not even the pit board.
    if (!v->present) return;
    const float u = hud_gauge_unit;
    // The tachometer's centre sits one gauge unit in from the bottom-right corner.
    float cx = w - u, cy = -1 + u;

    if (v->graph_shown) {
        static const char* const fork[3] = {" Fork Position", " Fork Speed (High)", " Fork Speed (Low)"};
        static const char* const shock[3] = {" Swingarm Position", " Shock Speed (High)", " Shock Speed (Low)"};
        // The graph boxes line up left of the tachometer: shock 3 units left, fork 6.
        draw_graph_box(cx - 3 * u, cy, u, g_hud_graph.shock, g_hud_graph.write, -1, shock);
        draw_graph_box(cx - 6 * u, cy, u, g_hud_graph.fork, g_hud_graph.write, -0.25f, fork);
    }

    // Tachometer, needle and gear.
    flat_picture(s_pictures.tach, white, cx - u, cy - u, cx + u, cy + u);
    // A needle angle of 90 degrees points the needle right, in the same clockwise sense as
    // ring_point.
    float a = hud_needle_degrees(v->rpm) * (float)pi / 180;
    float c = std::cos(a), s = std::sin(a);
    // The needle triangle is given in gauge units: tip 0.75 up, base 0.2 wide at 0.25 up.
    const float needle[3][2] = {{0, 0.75f}, {-0.1f, 0.25f}, {0.1f, 0.25f}};
    float points[3][2], colours[3][4];
    for (int k = 0; k < 3; k++) {
        float x = needle[k][0], y = needle[k][1];
        // This rotates (x, y) clockwise by a: the tip (0, 0.75) goes to (0.75 s, 0.75 c).
        points[k][0] = cx + u * (x * c + y * s);
        points[k][1] = cy + u * (-x * s + y * c);
        colours[k][0] = 0.75f;
        colours[k][1] = colours[k][2] = 0;
        colours[k][3] = 1;
    }
    flat_triangles(points, colours, 1);
    int column, row;
    // The gear picks one cell of the shifter picture's 3 x 3 sheet. The picture is drawn 2u/3
    // square on the tachometer's centre.
    hud_gear_cell(v->gear, &column, &row);
    flat_picture(s_pictures.shifter, white, cx - u / 3, cy - u / 3, cx + u / 3, cy + u / 3, column / 3.0f, row / 3.0f,
                 (column + 1) / 3.0f, (row + 1) / 3.0f);

    draw_pit_board(v, w);
    if (v->lean_shown) draw_lean(v->lean);
    if (v->map_shown) draw_map(v, w);

    if (v->caption_alpha > 0) {
        const float h = 0.1f;
        float colour[4] = {1, 1, 1, v->caption_alpha};
        for (int k = 0; k < 2; k++) {
            if (!v->caption[k][0]) continue;
            float y = -k * h * 1.2f;
            text_at(-text_width(v->caption[k]) * h / 2, y, h, colour, v->caption[k]);
        }
    }

    if (v->replayed_name[0]) {
        // Centred on line 29 of 30.
        const float h = 2.0f / 30;
        // 30 lines of h span -1..1. The name stands on 1 - 29h = -1 + h, the second line up from
        // the bottom.
        text_at(-text_width(v->replayed_name) * h / 2, 1 - 29 * h, h, white, v->replayed_name);
    }

    if (v->lapping[0]) {
        const float h = 1.0f / 15;
        // A half-transparent black band across the full width sits under the lapping text at the
        // bottom edge.
        filled_rectangle(0, 0.5f, 1, 0.5f, -w, -1, w, -1 + h);
        text_at(-w, -1, h, white, v->lapping);
    }
}

namespace {
// Both values are in text-frame lines, shared with hud_results_row_place.
const float results_left = 0.5f, results_first_row = 2.5f;
}  // namespace

// y counts lines down from the top, like the table's rows, not a line_y position.
void hud_results_row_place(int row, float* x, float* y) {
    *x = results_left + 4;
    *y = results_first_row + row;
}

void hud_draw_overlay_view(const hud_overlay_view* v, float w) {
    text_frame(50, w, 1);
    // In the text frame one unit is a line and the screen's top is at y = 1:
    // text of height h whose top is d units down from there stands on y.
    auto line_y = [](float d, float h = 1) { return 1 - d - h; };
    const float grey[4] = {0.75f, 0.75f, 0.75f, 1};
    const float red[4] = {1, 0, 0, 1};
    float readout_x = 0.5f;
    if (v->results_shown) {
        const float x0 = results_left, d0 = results_first_row;
        // The table's depth is the rows plus, for final results, the total and a blank line (2)
        // and half-height penalty lines, plus a margin. 10 rows and 2 penalties give 2.5 + 10 + 2
        // + 1 + 0.25 = 15.75.
        float bottom = d0 + v->row_count + (v->final_results ? 2 + 0.5f * v->penalty_count : 0) + 0.25f;
        // line_y(d) + 1 = 1 - d, so the quarter-alpha black panel spans from 0.25 down to bottom,
        // 19.25 lines wide.
        filled_rectangle(0, 0, 0, 0.25f, x0 - 0.25f, line_y(bottom) + 1, x0 + 19, line_y(0.25f) + 1);
        text_at(x0, line_y(0.25f), 1, white, v->final_results ? "Final Results" : "Unofficial Results");
        static const char* const heads[6] = {"Pos.", "No.", "Lap", "Gap", "Best Time", "BLap"};
        static const float head_x[6] = {0, 4, 8, 12.5f, 23, 33};
        // head_x is in half-height units, hence halved. The headers sit on the first row, their
        // bottom 0.05 above it.
        for (int k = 0; k < 6; k++) text_at(x0 + head_x[k] / 2, line_y(d0 - 0.55f, 0.5f), 0.5f, white, heads[k]);
        for (int r = 0; r < v->row_count; r++) {
            const hud_result_row& row = v->rows[r];
            float d = d0 + r;
            // Odd rows get a faint white stripe behind them.
            if (r % 2 == 1)
                filled_rectangle(1, 1, 1, 0.25f, x0 - 0.25f, line_y(d), x0 + 19, line_y(d) + 1);
            // The watched rider's row is white; the others are grey.
            const float* colour = row.slot == v->watched ? white : grey;
            // Each column is right-aligned at a fixed stop.
            text_right_at(x0 + 1.5f, line_y(d), 1, colour, row.position);
            text_right_at(x0 + 4, line_y(d), 1, colour, row.number);
            text_right_at(x0 + 6.25f, line_y(d), 1, colour, row.laps);
            text_right_at(x0 + 11, line_y(d), 1, colour, row.gap);
            text_right_at(x0 + 16.5f, line_y(d), 1, colour, row.best);
            text_right_at(x0 + 19, line_y(d), 1, colour, row.best_lap);
        }
        if (v->final_results) {
            float d = d0 + v->row_count;
            text_at(x0, line_y(d), 1, grey, v->total);
            for (int k = 0; k < v->penalty_count; k++) text_at(x0, line_y(d + 2 + 0.5f * k, 0.5f), 0.5f, red, v->penalties[k]);
        }
        // While the table shows, the readouts move to its right.
        readout_x = x0 + 19.5f;
    }

    int line = 0;
    // line keeps counting through the readouts, the dabbing line and the messages, so they stack
    // downwards.
    for (int k = 0; k < v->readout_count; k++) text_at(readout_x, line_y(0.25f + line++), 1, white, v->readouts[k]);
    if (v->dabbing) text_at(readout_x, line_y(0.25f + line++), 1, white, "Dabbing!");
    if (v->warmup) {
        static const char notice[] = "Warmup mode - collisions disabled";
        // Centred, two lines under the middle (the frame is 50 lines high, 50 w wide).
        text_at(25 * w - text_width(notice) / 2, line_y(27), 1, white, notice);
    }

    // The visible message lines, oldest first, from the bottom of the readouts.
    int visible = v->messages_shown ? clamp_int(g_messages.visible, 0, message_ring_lines) : 0;
    for (int k = visible; k > 0; k--) {
        // The double modulo keeps the index non-negative: next 1, k 3 and 8 lines give (-2 % 8 +
        // 8) % 8 = 6.
        int i = ((g_messages.next - k) % message_ring_lines + message_ring_lines) % message_ring_lines;
        text_at(readout_x, line_y(0.25f + line++), 1, white, g_messages.lines[i]);
    }
    // This pairs with the text_frame at the top.
    text_frame_pop();
}

namespace {

// The flat frame for one part of the HUD; the caller's matrices and depth
// test come back afterwards.
struct flat_scope {
    float w;
    // The push comes before hud_screen, so the destructor's pop also undoes the frame hud_screen
    // sets. hud_screen may refetch the pictures.
    flat_scope(int width, int height) {
        flat_screen_push();
        w = hud_screen(width, height);
    }
    ~flat_scope() { flat_screen_pop(); }
};

}  // namespace

void hud_draw_rider(int slot, int width, int height) {
    // The view is reused between calls; hud_gather_rider clears it before filling it.
    static hud_rider_view v;
    hud_gather_rider(slot, &v);
    // Gathering happens before the flat frame is pushed, so it sees the caller's state.
    flat_scope frame(width, height);
    hud_draw_rider_view(&v, frame.w);
}

void hud_draw_overlay(int slot, const hud_frame_inputs* in, int width, int height) {
    static hud_overlay_view v;
    hud_gather_overlay(slot, in, &v);
    flat_scope frame(width, height);
    hud_draw_overlay_view(&v, frame.w);
}

void hud_draw_paused(int width, int height) {
    flat_scope frame(width, height);
    // 30 units of a 480-unit screen high, one unit below the middle.
    const float h = 2.0f * 30 / 480, below = 2.0f / 480;
    const char* text = "Paused";
    text_at(-text_width(text) * h / 2, -below - h, h, white, text);
}
