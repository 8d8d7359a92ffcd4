// Ground of the generated tracks: heights and tiles of a course for the whole
// grid, shadows, and writing a track folder through the terrain and tile
// writers.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "files/data.h"
#include "gen/gen.h"
#include "race/gates.h"
#include "track/terrain.h"
#include "track/tile.h"

namespace {

// Every grid point's nearest course table entry: each entry marks the grid
// points within `reach` of it, keeping the nearest; the entries are visited
// every other one and the neighbours of the winner are checked afterwards,
// so the result is the nearest entry of the whole table.
void nearest_entries(const course* c, const terrain* t, float reach, dw_vector<int>* nearest) {
    int n = t->size;
    float s = t->spacing;
    // Each point starts at reach squared, so only grid points strictly nearer than reach to some
    // visited entry get an index. All others stay -1.
    dw_vector<float> best((size_t)n * n, reach * reach);
    nearest->assign((size_t)n * n, -1);
    // Only even entries are visited here: with count 9, entries 0, 2, 4, 6 and 8.
    for (int e = 0; e < c->count; e += 2) {
        float cx = c->x[e], cz = c->z[e];
        // The square of grid points around the entry, e.g. cx 10, reach 6, spacing 2 gives i0 =
        // floor(4 / 2) = 2 and i1 = ceil(16 / 2) = 8, clamped below to the grid.
        int i0 = (int)std::floor((cx - reach) / s), i1 = (int)std::ceil((cx + reach) / s);
        int j0 = (int)std::floor((cz - reach) / s), j1 = (int)std::ceil((cz + reach) / s);
        i0 = i0 < 0 ? 0 : i0;
        j0 = j0 < 0 ? 0 : j0;
        i1 = i1 > n - 1 ? n - 1 : i1;
        j1 = j1 > n - 1 ? n - 1 : j1;
        for (int j = j0; j <= j1; j++) {
            float dz = j * s - cz;
            for (int i = i0; i <= i1; i++) {
                float dx = i * s - cx;
                float d = dx * dx + dz * dz;
                size_t k = (size_t)i + (size_t)j * n;
                // Strictly less, so on a tie the entry visited first keeps the point.
                if (d < best[k]) {
                    best[k] = d;
                    (*nearest)[k] = e;
                }
            }
        }
    }
    // Second pass over points that already have an entry. It tries the winner's two table
    // neighbours, e - 1 and e + 1, which covers the odd entries skipped above.
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            size_t k = (size_t)i + (size_t)j * n;
            int e = (*nearest)[k];
            if (e < 0) continue;
            for (int q = -1; q <= 1; q += 2) {
                // Wraps round the table: with count 10, e = 0 and q = -1 give f = 9.
                int f = (e + q + c->count) % c->count;
                float dx = i * s - c->x[f], dz = j * s - c->z[f];
                float d = dx * dx + dz * dz;
                if (d < best[k]) {
                    best[k] = d;
                    (*nearest)[k] = f;
                }
            }
        }
}

// (s, lateral) of a point from its nearest table entry, as course_locate does.
void place_from_entry(const course* c, int e, float x, float z, float* s, float* lateral) {
    // The distance along the entry's tangent (tx, tz) from the entry to the point.
    float along = (x - c->x[e]) * c->tx[e] + (z - c->z[e]) * c->tz[e];
    // Clamping to one course_step each way keeps s within a step of entry e's own position, e *
    // course_step.
    if (along > course_step) along = course_step;
    if (along < -course_step) along = -course_step;
    *s = course_wrap(c, e * course_step + along);
    // Lateral is the offset along the sample's (rx, rz) from the sample point at s, not from the
    // entry.
    course_sample p = course_at(c, *s);
    *lateral = (x - p.x) * p.rx + (z - p.z) * p.rz;
}

// Returns false when the file can't be opened or the stream reports an error after writing.
bool write_text(const char* path, const char* text) {
    data_stream* s = data_open(path, "wb");
    if (!s) return false;
    data_puts(s, text);
    // The error flag is read before data_close, which runs on every path that opened the stream.
    bool ok = !data_error(s);
    data_close(s);
    return ok;
}

}  // namespace

bool gen_path(char* out, int size, const char* outdir, const char* name) {
    // snprintf returns the length it would have written. A result of size or more means the path
    // was cut short, and a negative one means it failed.
    int n = snprintf(out, size, "%s/%s", outdir, name);
    return n > 0 && n < size;
}

void gen_course_ground(const course* c, terrain* t, uint8_t* tilemap) {
    // The band searched around the course is half the widest width plus the shoulder plus 2, e.g.
    // widest 20 and shoulder 4 give a reach of 16.
    float widest = 0;
    for (int e = 0; e < c->count; e++) widest = std::fmax(widest, c->width[e]);
    float reach = widest / 2 + c->def->shoulder + 2;
    dw_vector<int> nearest;
    nearest_entries(c, t, reach, &nearest);
    int n = t->size;
    float sp = t->spacing;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            size_t k = (size_t)i + (size_t)j * n;
            float x = i * sp, z = j * sp;
            // Points with no entry keep this natural height as is. Points near the course pass it
            // to course_blend_height with their (s, lateral).
            float natural = course_natural_height(c->def, x, z);
            int e = nearest[k];
            if (e < 0) {
                t->heights[k] = natural;
                continue;
            }
            float s, lateral;
            place_from_entry(c, e, x, z, &s, &lateral);
            t->heights[k] = course_blend_height(c, s, lateral, natural);
        }
    // A tile covers 2 x 2 cells: its surface is the one at its centre sample.
    int side = 1 << t->exponent;
    // Tile (tx, tz) takes grid point (2tx + 1, 2tz + 1): tile (0, 0) reads point (1, 1).
    for (int tz = 0; tz < side; tz++)
        for (int tx = 0; tx < side; tx++) {
            int i = 2 * tx + 1, j = 2 * tz + 1;
            int e = nearest[(size_t)i + (size_t)j * n];
            // Tiles whose centre point has no course entry are grass.
            course_surface kind = surface_grass;
            if (e >= 0) {
                float s, lateral;
                place_from_entry(c, e, i * sp, j * sp, &s, &lateral);
                kind = course_surface_at(c, s, lateral);
            }
            // The tilemap is side x side bytes, row by row, and the caller allocates it.
            tilemap[tx + tz * side] = (uint8_t)kind;
        }
}

void gen_shadows(terrain* t) {
    int n = t->size;
    const float* sun = t->light.sun;
    // The sun vector's horizontal length, used to step one spacing at a time across the ground.
    float flat = std::sqrt(sun[0] * sun[0] + sun[2] * sun[2]);
    size_t count = (size_t)n * n;
    dw_vector<uint8_t> hard(count, 0);
    // With the sun almost overhead or not above the horizon, no ray is traced, hard stays 0 and
    // the whole shadow map comes out 0.
    if (flat > 1e-4f && sun[1] > 0) {
        // Along the ground towards the sun, one grid spacing a step.
        float step = t->spacing;
        // The ray climbs at the sun's elevation. Sun (0.6, 0.8, 0) with spacing 2 gives dx 2, dz 0
        // and rise 2.667 per step.
        float dx = sun[0] / flat * step, dz = sun[2] / flat * step;
        float rise = sun[1] / flat * step;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) {
                size_t k = (size_t)i + (size_t)j * n;
                float x = i * t->spacing, z = j * t->spacing;
                // The small lift keeps a point's own surface from shadowing it.
                float h = t->heights[k] + 0.05f;
                for (;;) {
                    x += dx;
                    z += dz;
                    h += rise;
                    // Once the ray is above max_height, no ground can block it. Leaving the world
                    // also ends the search unshadowed.
                    if (h > t->max_height || x < 0 || z < 0 || x > t->world_size || z > t->world_size) break;
                    if (terrain_height(t, x, z) > h) {
                        hard[k] = 255;
                        break;
                    }
                }
            }
    }
    // Soft edges: the mean over each point's 3 x 3 neighbourhood.
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            int sum = 0;
            for (int b = -1; b <= 1; b++)
                for (int a = -1; a <= 1; a++) {
                    // Edge points reuse the nearest row or column, so a border point counts its
                    // edge neighbours twice.
                    int ii = i + a < 0 ? 0 : (i + a > n - 1 ? n - 1 : i + a);
                    int jj = j + b < 0 ? 0 : (j + b > n - 1 ? n - 1 : j + b);
                    sum += hard[(size_t)ii + (size_t)jj * n];
                }
            // The +4 rounds to nearest: 4 shadowed of 9 gives sum 1020 and (1020 + 4) / 9 = 113.
            t->shadow[(size_t)i + (size_t)j * n] = (uint8_t)((sum + 4) / 9);
        }
}

bool gen_write_track(terrain* t, const gen_track_files* f, char* error, int error_size) {
    // Heights on the file's steps, between whole feet.
    terrain_update_range(t);
    // The range is widened to whole units. A flat field at 5.0 becomes 5 to 6 through the next
    // line, so scale is never 0.
    float lo = std::floor(t->min_height), hi = std::ceil(t->max_height);
    if (hi - lo < 1) hi = lo + 1;
    t->min_height = lo;
    t->max_height = hi;
    size_t count = (size_t)t->size * t->size;
    uint16_t* steps = (uint16_t*)mem_alloc_or_die(count * sizeof(uint16_t));
    terrain_quantise(t, steps);
    double scale = ((double)hi - lo) / 65535.0;
    // Heights are replaced by their quantised values, e.g. a range of 0 to 65.535 gives steps of
    // 0.001. The shadows and shading then match the heights the file holds.
    for (size_t k = 0; k < count; k++) t->heights[k] = (float)(lo + steps[k] * scale);
    mem_free(steps);

    // Shadows are computed first, then terrain_reshade runs over the whole grid from corner (0, 0)
    // to (size - 1, size - 1).
    gen_shadows(t);
    terrain_reshade(t, 0, 0, t->size - 1, t->size - 1);

    char folder[1024], path[1100];
    if (!gen_path(folder, sizeof folder, f->outdir, f->folder)) {
        snprintf(error, error_size, "output folder name too long\n");
        return false;
    }
    snprintf(path, sizeof path, "%s/", folder);
    data_make_folders(path);
    auto fail = [&](const char* file) {
        snprintf(error, error_size, "can't write '%s/%s'\n", folder, file);
        return false;
    };
    // Every call writes into the one path buffer, so each returned pointer is good only until the
    // next call.
    auto file = [&](const char* name) {
        snprintf(path, sizeof path, "%s/%s", folder, name);
        return path;
    };

    char text[2048];
    snprintf(text, sizeof text, "%s\n", f->name);
    if (!write_text(file("desc"), text)) return fail("desc");
    const terrain_lighting& l = t->light;
    // The flare_vector is written as the same sun vector as sun_vector.
    snprintf(text, sizeof text,
             "sun_vector [ %.6f %.6f %.6f ]\nsun_color [ %.6f %.6f %.6f ]\nambient [ %.6f %.6f %.6f ]\n"
             "global_ambient [ 0.2 0.2 0.2 ]\n"
             // The sun's lens flare: a glow on the sun, then rings and
             // aperture shapes along the line through the screen's centre.
             "flare_element [ 0 1 ] [ 1 0.95 0.85 ] 0.35 @flare-glow.png\n"
             "flare_element [ 0 0.5 ] [ 0.45 0.55 0.9 ] 0.12 @flare-ring.png\n"
             "flare_element [ 0 -0.3 ] [ 0.4 0.8 0.5 ] 0.08 @flare-hex.png\n"
             "flare_element [ 0 -0.7 ] [ 0.7 0.5 0.3 ] 0.15 @flare-hex.png\n"
             "flare_element [ 0 -1.1 ] [ 0.4 0.5 0.9 ] 0.25 @flare-ring.png\n"
             "flare_vector [ %.6f %.6f %.6f ]\n",
             (double)l.sun[0], (double)l.sun[1], (double)l.sun[2], (double)l.sun_colour[0], (double)l.sun_colour[1],
             (double)l.sun_colour[2], (double)l.ambient[0], (double)l.ambient[1], (double)l.ambient[2],
             (double)l.sun[0], (double)l.sun[1], (double)l.sun[2]);
    if (!write_text(file("lighting"), text)) return fail("lighting");
    if (!terrain_write_hf(t, file("terrain.hf"), f->inline_heights)) return fail("terrain.hf");
    // terrain.png is written only when the heights are not held inline in terrain.hf.
    if (!f->inline_heights && !terrain_write_height_png(t, file("terrain.png"))) return fail("terrain.png");
    if (!terrain_write_shading(t, file("shadingx2.ppm"))) return fail("shadingx2.ppm");
    if (!terrain_write_shadows(t, file("shadows.pgm"))) return fail("shadows.pgm");

    data_stream* s = data_open(file("tileinfo"), "wb");
    // A failed open leaves s null and ok false. The stream is closed only when it was opened.
    bool ok = s && tile_write_tileinfo(s, f->tiles, f->tile_count);
    if (s) data_close(s);
    if (!ok) return fail("tileinfo");
    s = data_open(file("tilemap"), "wb");
    ok = s && tile_write_map(s, f->map, 1 << t->exponent);
    if (s) data_close(s);
    if (!ok) return fail("tilemap");
    // Timing gates are optional; a null pointer skips the file.
    if (f->gates && !gates_write(f->gates, file("timing_gates"))) return fail("timing_gates");
    return true;
}

bool gen_write_course_track(const char* outdir, const course_def* def, char* error, int error_size) {
    course c;
    // On failure course_build's own message stays in error.
    if (!course_build(&c, def, error, error_size)) return false;
    terrain_lighting light = {};
    memcpy(light.sun, def->sun, sizeof light.sun);
    const float sun_colour[3] = {0.8f, 0.78f, 0.72f}, ambient[3] = {0.36f, 0.38f, 0.42f};
    memcpy(light.sun_colour, sun_colour, sizeof sun_colour);
    memcpy(light.ambient, ambient, sizeof ambient);
    terrain t = {};
    if (!terrain_create(&t, def->field_exponent, def->spacing, &light)) {
        snprintf(error, error_size, "course '%s': bad field size\n", def->folder);
        return false;
    }
    int side = 1 << def->field_exponent;
    // The map is zeroed, and gen_course_ground then writes every byte of its side x side cells.
    uint8_t* map = (uint8_t*)mem_calloc_or_die((size_t)side * side, 1);
    gen_course_ground(&c, &t, map);
    tile tiles[course_surface_count];
    // One tile per surface kind, indexed by the kind's value, so each tilemap byte from
    // gen_course_ground names its tile.
    for (int k = 0; k < course_surface_count; k++) gen_surface_tile((course_surface)k, &tiles[k]);
    timing_gates* gates = (timing_gates*)mem_calloc_or_die(1, sizeof(timing_gates));
    gen_course_gates(&c, gates);
    gen_track_files f = {outdir, def->folder, def->name, false, tiles, course_surface_count, map, gates};
    // Scenery is written only after the track succeeds. The clean-up below runs whether either
    // call fails or not.
    bool ok = gen_write_track(&t, &f, error, error_size) &&
              gen_write_course_scenery(outdir, &c, &t, gates, error, error_size);
    for (tile& k : tiles) tile_free(&k);
    mem_free(gates);
    mem_free(map);
    terrain_free(&t);
    return ok;
}
