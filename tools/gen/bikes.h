// The bikes' and riders' models and pictures, the starting gate, and the
// preview pictures drawn from them.
#pragma once

#include "gen/model.h"

// --- Bike parts ------------------------------------------------------------------

enum gen_bike_part {
    gen_part_frame,        // "_frame.jm", frame body
    gen_part_fork_upper,   // "_fork_upper.jm", fork upper body
    gen_part_fork_lower,   // "_fork_lower.jm", fork lower body
    gen_part_swingarm,     // "_swingarm.jm", swing arm body
    gen_part_side_plates,  // "_side_plates.jm", frame body, number plate texture
    gen_part_front_plate,  // "_front_plate.jm", fork upper body, number plate texture
    gen_part_front_wheel,  // "front_wheel.jm", about the front axle
    gen_part_rear_wheel,   // "rear_wheel.jm", about the rear axle
    gen_part_count
};

// The distinct model stems of the catalogue, in catalogue order; returns the
// count (at most max). The strings live for the whole run.
int gen_bike_stems(const char** stems, int max);
// The model of a part for a stem (the wheels ignore it), in its body's
// coordinates; detail 1 is the full model, lower values the "_lod" copies
// (their segments fewer; below 0.75 without the small parts and the tyres'
// knobs unless all_parts).
void gen_bike_part_model(gen_bike_part part, const char* stem, float detail, gen_model* out, bool all_parts = false);
// "_frame", "_fork_upper" ... ("" for the wheels).
const char* gen_bike_part_suffix(gen_bike_part part);
// Every stem's six part files and the shared wheels, with the lower-detail
// copies of gen_lod_chain (none for the number plates).
bool gen_write_bike_models(const char* outdir, char* error, int error_size);

// --- Rider ----------------------------------------------------------------------

enum gen_rider_part {
    gen_rider_body,     // "rider_body.jm": skinned by the nine bones of the rider pose
    gen_rider_body_fp,  // "rider_body_fp.jm": the same seen from the rider's own eyes
    gen_rider_plate,    // "rider_plate.jm": the number on the back, skinned like the body
    gen_rider_head,     // "rider_head.jm": the helmet, about the head point, facing -z
    gen_rider_part_count
};
// The bone count and skeleton name of the skinned rider models.
enum { gen_rider_bones = 9 };
void gen_rider_model(gen_rider_part part, float detail, gen_model* out);
bool gen_write_rider_models(const char* outdir, char* error, int error_size);

// --- Starting gate ------------------------------------------------------------------

// "startgate.jm" in the gate object's coordinates (the rider lines up at +z).
void gen_gate_model(float detail, gen_model* out);
bool gen_write_gate_model(const char* outdir, char* error, int error_size);

// --- Pictures -------------------------------------------------------------------------

// Every bike picture named in the catalogue (with its ".info" plate colours),
// the bike skins, "wheels.png", "rider_body.png", "rider_head.png" and their
// skins, and "startgate.ppm".
bool gen_write_model_textures(const char* outdir, char* error, int error_size);

// --- Preview ----------------------------------------------------------------------------

// Draws one model (at its rest pose) from four sides into a PNG picture.
// texture may be null (grey).
bool gen_preview_model(const char* model_path, const char* texture_path, const char* out_png, char* error,
                       int error_size);
// Draws a catalogue bike assembled at rest with its rider posed on it, from
// the models and pictures in data_dir, from four sides. skin: 0 default,
// 1..3 the rider and wheel skins.
bool gen_preview_bike(const char* data_dir, const char* bike_name, int skin, const char* out_png, char* error,
                      int error_size);
