// The track editor: a top-down view of the loaded track with a tool panel.
// Height brushes (raise, lower, smooth, smudge, snap and the four gradient
// paints) reshape the terrain while the track stays loaded and the ground
// refreshes as it changes; further tools place gradients, timing gates,
// billboards, statues, tile-map entries and decals. Eight undo levels of the
// heights, a save that writes every changed track file safely, the
// gradients' side file "edinfo" and a POV-Ray scene export.
//
// The main loop hands the editor every key first while the view is the
// editor's (editor_key), runs editor_tick once per tick there and draws it
// with editor_draw. The track load sets the editor up for the new ground
// (editor_setup) and the unload frees it (editor_free).
#pragma once

#include <cstdint>

struct terrain;

enum {
    editor_mode_raise = 0,
    editor_mode_lower,
    editor_mode_smooth,
    editor_mode_smudge,
    editor_mode_snap,
    editor_mode_linear_paint,
    editor_mode_linear_add,
    editor_mode_radial_paint,
    editor_mode_radial_add,
    editor_mode_gradient_placement,
    editor_mode_gradient_edit,
    editor_mode_timing_gate,
    editor_mode_billboards,
    editor_mode_statues,
    editor_mode_tilemap,
    editor_mode_decals,
    editor_mode_count,
};

// SubMode of the brushes.
enum { editor_assign = 0, editor_raise_only = 1, editor_lower_only = 2 };

enum {
    editor_undo_levels = 8,
    editor_status_size = 96,
    editor_brush_period = 32,  // ticks between brush applications (snap: half)
};

// The undo ring's memory: levels hold only the rectangle a change touched;
// past g_editor_undo_budget bytes the oldest levels are let go. The game
// keeps editor_undo_budget; tests lower it to reach the limit with a small
// field.
constexpr long long editor_undo_budget = 512ll << 20;
extern long long g_editor_undo_budget;

// The panel's values: they live for the whole run.
struct editor_panel {
    double zoom;          // -3..8: the view shows terrain size / 2^zoom over the screen height
    double radius;        // screen pixels, 1..128
    double focus;         // 0..1: the share of the radius at full strength
    double strength;      // -5..5: the amount is 2^strength
    int submode;          // editor_assign, editor_raise_only, editor_lower_only
    double height;        // billboard y offset
    double billboard_spacing;
    double decal_spacing;
    double granularity;   // gradient edit: dragged points snap to multiples (0: free)
    int segment_type;     // 0 line, 1 curve
    int tile;             // tile painting: the tile number
    int largest_tile;
    int level;            // decals: 0 top, 1 under current, 2 over current, 3 bottom
    int hide_different;
    int orientation;      // decals: 0 copy, 1 random, 2 flow, 3 flow2, 4 uphill
    int show_collidable;
};
extern editor_panel g_editor_panel;

// A point of a gradient's profile.
struct gradient_point {
    float position;  // ft along the gradient
    float height;
    int type;        // 0 line, 1 curve (the segment that starts here)
};

// A height profile laid along the ground from start to end.
struct editor_gradient {
    float start[2], end[2];  // x, z
    gradient_point* points;  // rising positions
    int count, capacity;
};

// A change the undo ring can take back: the rectangle it touched (inclusive
// grid indices) with the heights and shading bytes it held before.
struct editor_undo_step {
    int i0, j0, i1, j1;
    float* heights;
    uint8_t* shading;
};

struct editor_state {
    terrain* ground;          // the terrain the editor is set up for; null: none
    float centre[2];          // view centre x, z
    int mode;
    int width, height;        // the window the view was last drawn in
    int pointer[2];           // pointer in window pixels (y down)
    // The stroke.
    float* base;              // heights when the stroke began
    uint8_t* shading_base;    // shading bytes at the last undo level
    bool button;              // the first button is held
    bool right_button;
    int previous_pointer[2];  // for dragging the view with the second button
    bool has_previous;        // a previous brush point (ground x, z)
    float previous[2];
    bool pending;             // heights changed since the last undo level
    int applications;         // steps since the stroke began
    float anchor[2];          // the smudge anchor
    int change_seen;          // the terrain's change counter after our own changes
    int touched[4];           // grid rectangle changed since the last undo level; i0 > i1: none
    // Undo: the steps back from the current heights, newest last; levels =
    // steps + 1 (at most editor_undo_levels).
    editor_undo_step steps[editor_undo_levels - 1];
    int step_count;
    long long step_bytes;
    // Gradients.
    editor_gradient* gradients;
    int gradient_count, gradient_capacity;
    int gradient;             // selected, -1 none
    int gradient_point;       // selected profile point, -1 none
    int drag;                 // 0 nothing, 1 move, 2 turn or stretch
    // Selections of the object tools.
    int checkpoint;
    int billboard, last_billboard;
    int statue;
    int decal;
    int* decal_group;
    int decal_group_count, decal_group_capacity;
    bool unsaved;             // edits since the last save (heights or anything else)
    char status[editor_status_size];
};
extern editor_state g_editor;

// ---------------------------------------------------------------------------
// Life

// Sets the editor up for the terrain just loaded (g_terrain of the track in
// g_track): view at the middle, mode 0, undo ring from the loaded heights,
// the gradients from the folder's "edinfo". Called by the track load.
void editor_setup();
// Frees what editor_setup made (track unload); safe when not set up.
void editor_free();
// The panel's values at the start of a run.
void editor_panel_defaults();

// True while the loaded track has edits that are not saved (the quit page
// warns about them).
bool editor_has_unsaved_changes();

// ---------------------------------------------------------------------------
// The main loop's calls

// A key event while the view is the editor's; true when the editor used it.
bool editor_key(int32_t code, bool down);
// One tick of the editor: brushes and drags while a button is held.
void editor_tick();
// The view and the panel over the whole window.
void editor_draw(int width, int height);
// Leaving the editor: the riders stand on the ground again.
void editor_leave();
// Lets go of the view's GL objects (with the GL context current).
void editor_draw_release();

// ---------------------------------------------------------------------------
// The view

// World units per screen pixel (a window without height counts as 1 high).
double editor_pixel_size(const editor_state* e, const editor_panel* p);
// The ground point (x, z) under a window pixel.
void editor_screen_to_ground(const editor_state* e, const editor_panel* p, double sx, double sy, float out[2]);
// The window pixel over a ground point.
void editor_ground_to_screen(const editor_state* e, const editor_panel* p, double x, double z, float out[2]);

// ---------------------------------------------------------------------------
// Height brushes and undo

// Begins a stroke at the pointer (keeps an undo level first in modes 0..4
// when a change is pending).
void editor_stroke_begin();
// Ends the stroke (keeps an undo level in modes 0..4).
void editor_stroke_end();
// One application of the current mode's brush at ground point k.
void editor_brush_apply(float kx, float kz);
// Keeps the current heights as an undo level when a change is pending.
void editor_keep_undo_level();
// Takes back one level; "Undo!" or "No more undo levels!".
void editor_undo();
// Selects a mode (keeping a pending change as an undo level first).
void editor_set_mode(int mode);
// Sets the status line.
void editor_status(const char* text);

// ---------------------------------------------------------------------------
// Gradients

// Profile height at position x along the gradient (0 without points).
float gradient_profile(const editor_gradient* g, float x);
// The slope the panel shows at point i (see gradient_profile's curves).
float gradient_slope(const editor_gradient* g, int i);
// The gradient's length; gradients shorter than 1/1000 ft count as none.
float gradient_length(const editor_gradient* g);
// Linear and radial values of the selected gradient at ground x, z (0 with
// none selected).
float editor_gradient_linear(float x, float z);
float editor_gradient_radial(float x, float z);
// Appends a gradient; returns its index (-1 when the list cannot grow).
int editor_gradient_add(float x0, float z0, float x1, float z1);
// Appends a profile point; false when it cannot grow.
bool gradient_point_add(editor_gradient* g, int type, float position, float height);
// The gradient's profile becomes two flat points spanning its length.
void editor_gradient_flatten(int index);
// Rebuilds the profile from the ground under it, simplified.
void editor_gradient_from_terrain(int index);
// Frees every gradient.
void editor_gradients_free();
// Reads "edinfo" text (a data name or path); points before any gradient are
// dropped, each profile sorted by position without repeats. False when the
// file cannot be opened.
bool editor_read_edinfo(const char* path);
// Writes "edinfo" (a data name or path) safely; false when it cannot.
bool editor_write_edinfo(const char* path);

// ---------------------------------------------------------------------------
// Saving and the scene export

// Writes every track file the editor changes into the track's folder in the
// home folder: each to a temporary name first, all renamed over the old
// ones only once every one was written. "Saved!" then, else the status
// names the file that failed and the old files stay. Returns success.
bool editor_save();
// Writes "track.pov" (and its height picture) into the track's folder;
// "Pov!" on success. Returns success.
bool editor_export_scene();
// The scene identifier made from a data name ("@models/9tree.jm" ->
// "_9tree"); out holds at least size bytes.
void editor_pov_identifier(const char* name, char* out, int size);
