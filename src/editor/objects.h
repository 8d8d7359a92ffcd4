// The editor's object tools (gradient placement and edit, timing gates,
// billboards, statues, tile painting, decals) and the panel's buttons.
#pragma once

#include <cstdint>

// The largest "Tile" of the track: the leading pure tiles of its table.
void editor_tiles_setup();

// The first button pressed on the ground at x, z in an object mode.
void editor_object_press(float x, float z);
// Each tick while it is held (`held` ticks since the press).
void editor_object_hold(float x, float z, int held);
void editor_object_release();
// A typed key in an object mode ("x", "d", "i", "m", "M", "X", "{", "}").
void editor_object_key(int32_t code);
// A panel button (panel.h's button_*).
void editor_button(int id);
// The selected gate's switch-point line for the panel.
const char* editor_switch_point_state();
// The panel's "Height" or "Segment Type" changed.
void editor_billboard_height_changed();
void editor_segment_type_changed();

// Tile painting along the segment from a to b with radius r (ft).
void editor_paint_tiles(float ax, float az, float bx, float bz, float r);
