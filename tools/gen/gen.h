// The data generator: writes the game's own data set into a folder as plain
// files (tracks, surface textures, collision shapes). The output depends only
// on the program: no clock, no unseeded randomness, so every run writes the
// same bytes.
#pragma once

#include <cstdint>

#include "gen/course.h"
#include "gen/course_gates.h"
#include "gen/paint.h"

struct terrain;
struct tile;
struct timing_gates;

// Writes the whole data set into outdir (created when missing). On failure
// returns false with a message in error.
bool gen_write_all(const char* outdir, char* error, int error_size);

// The points series of the default data ("rabbithill_cup.series",
// "rabbithill_nationals.series"), on the default course.
bool gen_write_series(const char* outdir, char* error, int error_size);

// A demo of a short race of the test driver's riders on rabbithill, from the
// data already written there: "demos/rabbithill_race.dwdemo" (a fixture of
// the demo format). The same data gives the same bytes.
constexpr int gen_demo_riders = 3;
constexpr int gen_demo_ticks = 10 * 128;
bool gen_write_demo(const char* outdir, char* error, int error_size);

// --- Pieces, for the tests and for tools that rebuild one part ------------

// A track folder of a course: "desc", "lighting", "terrain.hf" with
// "terrain.png", "shadingx2.ppm", "shadows.pgm", "tileinfo", "tilemap".
bool gen_write_course_track(const char* outdir, const course_def* def, char* error, int error_size);
// The two small test tracks (see gen/testtracks.h).
bool gen_write_testflat(const char* outdir, char* error, int error_size);
bool gen_write_testramp(const char* outdir, char* error, int error_size);

// What a track folder is written from: a terrain created with its lighting
// and filled with heights, and the tile table and map.
struct gen_track_files {
    const char* outdir;
    const char* folder;   // track folder name
    const char* name;     // display name for "desc"
    bool inline_heights;  // heights inline in "terrain.hf", else in "terrain.png"
    const tile* tiles;
    int tile_count;
    const uint8_t* map;  // 2^n x 2^n tile indices
    const timing_gates* gates;  // "timing_gates", or null for none
};
// Rounds the heights to the file's 16-bit steps (so that the shading is made
// from exactly what the game loads), computes shadows and shading, and writes
// "desc", "lighting", "terrain.hf" (with "terrain.png" when not inline),
// "shadingx2.ppm", "shadows.pgm", "tileinfo", "tilemap" and, when given,
// "timing_gates".
bool gen_write_track(terrain* t, const gen_track_files* f, char* error, int error_size);

// The ground of a course on a terrain created at the course's size: heights
// from course_ground_height (computed for the whole grid at once) and the
// tile of every square from course_surface_at. tilemap holds 2^n x 2^n bytes.
void gen_course_ground(const course* c, terrain* t, uint8_t* tilemap);


// Shadows of the terrain's heights for its sun: a grid point is shaded when
// the ground between it and the sun rises above the line towards the sun;
// the edges are softened over a grid cell.
void gen_shadows(terrain* t);

// The surface tile of a kind (friction, rolling resistance, roost, erosion,
// texture name); free it with tile_free.
void gen_surface_tile(course_surface kind, tile* out);

// The ground textures ("@grass.png", "@hardpack.png", "@loose.png",
// "@sand.png") and the roost particle ("@roost.png").
bool gen_write_textures(const char* outdir, char* error, int error_size);

// The fonts: "@font.png" (the 94 printable ASCII characters, codes 33..126
// in order), "@numbers.png" and
// "@numbers-condensed.png" (the digits 0..9), in the marker layout the game
// cuts glyphs from.
bool gen_write_fonts(const char* outdir, char* error, int error_size);
// Text in the font's design laid over a picture (RGB or RGBA, rows top
// down), each design pixel `pixel` pixels square, its top-left at (x, y);
// returns its width. gen_text_width measures without painting.
int gen_paint_text(image* img, const char* text, int x, int y, int pixel, gen_colour ink);
int gen_text_width(const char* text, int pixel);

// The HUD's pictures: the tachometer dial "tach.png", the gear cells
// "shifter.png" (3 x 3: first to sixth gear, then three spares) and the pit
// board "pitboard.png".
bool gen_write_hud(const char* outdir, char* error, int error_size);
// The title picture "title.png" (2:1) behind the loading messages.
bool gen_write_title(const char* outdir, char* error, int error_size);
// The program's icon in the desktop's sizes: "icons/dirtwake-N.png" for N of
// 16, 24, 32, 48, 64, 128, 256 and 512 (RGBA, a rounded square).
bool gen_write_icons(const char* outdir, char* error, int error_size);

// --- Scenery ---------------------------------------------------------------

// The scenery's shared files: the models "bale.jm", "tuffblock.jm",
// "banner.jm" and "tower.jm" with their pictures, the shapes "bale.shp" and
// "tuffblock.shp", the billboard pictures "tree.png" and "fence.png" (with
// alpha), the flaggers' pictures and the sky faces.
bool gen_write_scenery_models(const char* outdir, char* error, int error_size);
// A course's scenery in its folder: "billboards", "statues", "flaggers",
// "cameras", "lighting" (with sky and fog) and "map.png".
bool gen_write_course_scenery(const char* outdir, const course* c, const terrain* t, const timing_gates* g,
                              char* error, int error_size);

// --- Collision shapes -------------------------------------------------------

struct gen_sphere {
    float x, y, z, radius, friction, stiffness, damping;
};
struct gen_shape {
    const char* file;  // "generic_frame.shp"
    int count;
    const gen_sphere* spheres;  // in the body's own coordinates
};
// The seven generic bike shapes in the order of the start-up digest, then
// "startgate.shp". Built from the catalogue geometry on first use.
const gen_shape* gen_shapes();
int gen_shape_count();
enum { gen_generic_shape_count = 7 };
// Writes one shape file at the top of outdir.
bool gen_write_shape(const char* outdir, const gen_shape& shape, char* error, int error_size);
// Writes every shape file at the top of outdir.
bool gen_write_shapes(const char* outdir, char* error, int error_size);
// SHA-1 of the seven generic shape files in outdir, read in the digest order,
// as 40 hexadecimal digits (the value the game accepts at start-up).
bool gen_shape_digest(const char* outdir, char hex[41]);

// The engine sounds: a sound table per engine class ("sounds/engine_450f.table"
// with its cycles in "sounds/engine_450f_ROW_COLUMN.raw") made from a model of a
// single cylinder firing, the class profiles ("default450f.braap" ...) and the
// 350s' own profiles beside their bike pictures.
bool gen_write_sounds(const char* outdir, char* error, int error_size);

// The sky box faces ("@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
// "@sky-u.ppm"), the environment picture ("@sky-env.ppm") for a sun
// direction, and the lens-flare pictures ("@flare-glow.png",
// "@flare-ring.png", "@flare-hex.png").
bool gen_write_sky(const char* outdir, const float sun[3], char* error, int error_size);

// Writes a picture as outdir + "/" + file (its format by the extension);
// false with the reason in error.
struct image;
bool gen_save_image(const char* outdir, const char* file, const image* img, char* error, int error_size);

// outdir + "/" + name into out; false when it does not fit.
bool gen_path(char* out, int size, const char* outdir, const char* name);
