// The HUD: everything drawn flat over the 3-D view while riding. The rider
// gauges of the watched rider (tachometer with the gear, the pit board, the
// lean indicator, the track map, the suspension graph, the riders about to
// lap him, the race title at the start) and the overlay (the results table
// with the penalty lines, the readouts, "Dabbing!" and the message lines).
//
// Each part is worked out first into a plain view record from the race and
// the riders (hud_gather_*), then drawn from that record (hud_draw_*_view),
// so what the HUD says can be checked without a screen.
//
// Screen frame: the origin at the screen centre, x right, y up; the screen
// spans -W..W and -H..H with H = 1 and W = H x width / height. The gauges
// are measured in gauge units of 0.2334025 H.
#pragma once

#include <cstdint>

#include "base/rider_slots.h"
#include "race/rules.h"

enum {
    hud_pit_lines = 4,
    hud_line_size = 128,
    hud_lapping_size = 1024,
    hud_readout_lines = 12,
    hud_graph_samples = 1024,
};

constexpr float hud_gauge_unit = 0.2334025f;       // of H
constexpr float hud_pit_board_scale = 0.6227179f;  // of H
constexpr float hud_lean_radius = 0.9336101f;      // of H
constexpr float hud_map_side = 0.4668050f;         // of H, times map_scale

// The pictures: dial, gear cells (3 x 3) and pit board. Loaded without the
// detail reduction; a missing one draws its quad without a picture.
constexpr char hud_tach_picture[] = "!@tach.png";
constexpr char hud_shifter_picture[] = "!@shifter.png";
constexpr char hud_pit_board_picture[] = "!@pitboard.png";

// ---------------------------------------------------------------------------
// Reads that stay inside what the race holds

// The running-order entry at index i, null outside the order.
const running_entry* hud_order_entry(int i);
// The entry at index i of the order shown by the results table, null outside.
const running_entry* hud_shown_entry(int i);
// The place (0 = first) of a slot in the running order, -1 when not in it.
int hud_order_place(int slot);
// Copies text into a fixed buffer, cut to fit (always terminated).
void hud_copy(char* out, int size, const char* text);

// ---------------------------------------------------------------------------
// Numbers the gauges show

// The tachometer needle's clockwise turn from straight up, degrees: -135 at
// 0 rpm, 0 at 8000, +135 at 16000.
float hud_needle_degrees(double rpm);
// The gear cell of the shifter picture (column, row) for a gear index
// (0 = first gear).
void hud_gear_cell(int gear, int* column, int* row);
// Seconds between two riders at the latest checkpoint both have passed:
// other's passage minus own (negative when the other is ahead); 0 when
// either is missing or a tick is below 1.
double hud_gap_seconds(int own_slot, int other_slot);
// The pit board's gap for a slot: to the rider a place ahead, the leader to
// the second; 0 with fewer than two riders.
double hud_pit_gap(int slot);
// "m:ss.t" and "m:ss.mmm" of ticks (truncated; 0 below nought).
void hud_format_tenths(long long ticks, char* out, int size);
void hud_format_millis(long long ticks, char* out, int size);
// The lean of the chassis against the ground under it, radians: positive
// leaning to the rider's left (the ground normal along the chassis's right
// axis). 0 for an empty slot or without terrain.
float hud_lean_angle(int slot);

// ---------------------------------------------------------------------------
// Rider gauges

struct hud_map_mark {
    float u, v;        // on the map: 0..1 across (x) and down (z)
    float colour[3];
};

struct hud_rider_view {
    bool present;  // a rider in the slot
    double rpm;
    int gear;
    char number[16];
    char pit[hud_pit_lines][hud_line_size];  // the pit board's lines below the number
    int pit_count;
    bool lean_shown;
    float lean;  // radians
    bool map_shown;
    uint32_t map_texture;
    float map_scale;
    hud_map_mark riders[max_riders];  // every rider: black marks
    int rider_count;
    hud_map_mark order[max_riders];   // the running order, last to first: coloured dots
    int order_count;
    float arrow_u, arrow_v;    // the watched rider on the map
    float arrow_dx, arrow_dv;  // its heading on the map (unit length)
    float caption_alpha;       // 0: no start caption
    char caption[2][hud_line_size];
    char lapping[hud_lapping_size];  // riders about to lap the watched one; "" none
    char replayed_name[hud_line_size];  // a replayed rider's name, "" for none (or any other rider)
    bool graph_shown;
};

// The rider gauges of a slot from the race, the rider and the settings.
void hud_gather_rider(int slot, hud_rider_view* v);
// " 12 (1.4) " for every rider about to lap the watched one, while the text
// stays below its buffer.
void hud_lapping_text(int slot, char* out, int size);

// ---------------------------------------------------------------------------
// Overlay

struct hud_result_row {
    int slot;
    char position[16], number[8], laps[16], gap[16], best[16], best_lap[16];
};

struct hud_overlay_view {
    bool results_shown;
    bool final_results;
    hud_result_row rows[max_riders];
    int row_count;
    char total[hud_line_size];                    // "Total Race Time: ..." when final
    char penalties[max_riders][hud_line_size];
    int penalty_count;
    char readouts[hud_readout_lines][hud_line_size];
    int readout_count;
    bool dabbing;
    bool warmup;  // "Warmup mode - collisions disabled" under the middle
    bool messages_shown;  // the visible message lines (not while the console shows them)
    int watched;
};

// What the frame hands the overlay.
struct hud_frame_inputs {
    double* longest_credit;   // the frame credits since the previous overlay; the
    double* shortest_credit;  // overlay resets them to 0 and 1 (null: no frame)
    bool connected;           // on a server and holding a race slot
    int ping_ticks;
    int newest_server_tick;
    bool warmup;              // the player rides a server's warm-up (not in its race)
    bool render_stats;
    bool console_open;        // the console page shows the message lines itself
};

void hud_gather_overlay(int slot, const hud_frame_inputs* in, hud_overlay_view* v);

// ---------------------------------------------------------------------------
// Suspension graph

struct hud_graph_rings {
    float fork[3][hud_graph_samples];   // position, speed, low-speed share
    float shock[3][hud_graph_samples];
    int write;  // the next sample written
};
extern hud_graph_rings g_hud_graph;
extern bool g_hud_graph_on;  // the suspension graph switch

// Once per tick while the graph is on: the watched rider's fork and shock.
void hud_graph_record(int slot);

// ---------------------------------------------------------------------------
// Drawing (a GL context is current; the projection is set here)

// The pictures (start-up) and their release.
void hud_load_pictures();
void hud_release_pictures();

// Sets the flat screen frame for a window size; returns W.
float hud_screen(int width, int height);
void hud_draw_rider_view(const hud_rider_view* v, float w);
void hud_draw_overlay_view(const hud_overlay_view* v, float w);

// The rider gauges and the overlay of the watched slot (view modes 0 and 3
// for the gauges, every mode for the overlay).
void hud_draw_rider(int slot, int width, int height);
void hud_draw_overlay(int slot, const hud_frame_inputs* in, int width, int height);
// "Paused", white, just below the middle of the screen.
void hud_draw_paused(int width, int height);

// The results table's layout on its 50-line text grid, for the drawing and
// its tests: row r's rider number ends at x (right-aligned), its line's top
// is y, both in text units from the screen's top-left corner (y down).
void hud_results_row_place(int row, float* x, float* y);
