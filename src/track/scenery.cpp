// Scenery lists, their files and the statue regions.
#include "track/scenery.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/mem.h"
#include "base/units.h"
#include "files/data.h"
#include "track/terrain.h"

scenery g_scenery;
scenery_hooks g_scenery_hooks;
flagger_texture_hooks g_flagger_texture_hooks;

namespace {

// Number of cells in the square region grid, one growable list of statue indices each.
constexpr int region_cells = scenery_region_side * scenery_region_side;

// --- Growable lists -----------------------------------------------------------------------

// Makes room for one more item: doubles the capacity when full. False (the
// list unchanged) when memory runs out.
template <typename T>
bool make_room(T** items, int* capacity, int count, int start) {
    // Doubling from `start` (the first size when the list is empty) keeps appends cheap; e.g.
    // start 8 grows 8, 16, 32.
    if (count < *capacity) return true;
    int grown = *capacity > 0 ? *capacity * 2 : start;
    // Memory is only replaced on success, so on failure *items and *capacity still describe the
    // old, intact list.
    T* moved = (T*)mem_realloc(*items, (size_t)grown * sizeof(T));
    if (!moved) return false;
    *items = moved;
    *capacity = grown;
    return true;
}

char* copy_name(const char* name) { return name ? mem_strdup(name) : nullptr; }

// Without a texture hook or a name there is no texture, and 0 stands for none.
uint32_t texture_load(const char* name) {
    if (!name || !g_tile_texture_hooks.texture_get) return 0;
    return g_tile_texture_hooks.texture_get(name);
}

// "null" reads as none.
const char* name_or_none(const char* word) { return strcmp(word, "null") == 0 ? nullptr : word; }

// The normal or specular map of a statue: suffix "_norm" or "_spec".
uint32_t companion_map(const char* texture_name, const char* model_name, const char* suffix) {
    // Names ending in one of these are repeating textures; their base stops at the last '-'
    // instead of the last '.'.
    static const char* const repeat_ends[] = {"-repeat.png", "-repeat.ppm", "-repeat.seq"};
    char base[scenery_name_max];
    char name[scenery_name_max + 32];
    // Tries the three image kinds in the given order under base plus suffix, returning the first
    // texture that loads.
    auto try_three = [&](const char* const* ends) -> uint32_t {
        for (int k = 0; k < 3; k++) {
            snprintf(name, sizeof name, "%s%s%s", base, suffix, ends[k]);
            if (uint32_t h = texture_load(name)) return h;
        }
        return 0;
    };
    if (texture_name) {
        size_t n = strlen(texture_name);
        bool repeat = false;
        for (const char* end : repeat_ends) {
            size_t e = strlen(end);
            // The texture name's ending decides the form: "rock-repeat.png" gives base "rock" and
            // tries "rock_norm-repeat.seq", then .png, then .ppm; "rock.png" gives
            // "rock_norm.seq", ".png", ".ppm".
            if (n >= e && strcmp(texture_name + n - e, end) == 0) repeat = true;
        }
        const char* cut = strrchr(texture_name, repeat ? '-' : '.');
        // A base that would not fit the buffer is skipped rather than cut.
        if (cut && (size_t)(cut - texture_name) < sizeof base) {
            snprintf(base, sizeof base, "%.*s", (int)(cut - texture_name), texture_name);
            static const char* const repeat_tries[] = {"-repeat.seq", "-repeat.png", "-repeat.ppm"};
            static const char* const plain_tries[] = {".seq", ".png", ".ppm"};
            if (uint32_t h = try_three(repeat ? repeat_tries : plain_tries)) return h;
        }
    }
    // When nothing matched the texture name, the model's name without its extension is tried the
    // same way in plain form.
    if (model_name) {
        const char* cut = strrchr(model_name, '.');
        if (cut && (size_t)(cut - model_name) < sizeof base) {
            snprintf(base, sizeof base, "%.*s", (int)(cut - model_name), model_name);
            static const char* const plain_tries[] = {".seq", ".png", ".ppm"};
            return try_three(plain_tries);
        }
    }
    return 0;
}

// Copies position and the 3x3 orientation into the arrays used for drawing: rotation rows are
// padded to four with a zero fourth element. It must run after every change to x, y, z or
// orientation.
void pose_arrays(statue* s) {
    s->position[0] = s->x;
    s->position[1] = s->y;
    s->position[2] = s->z;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) s->rotation[r * 4 + c] = s->orientation[r * 3 + c];
        s->rotation[r * 4 + 3] = 0;
    }
}

void region_add(int cell, int index) {
    scenery& g = g_scenery;
    // When the list cannot grow the statue is simply missing from this cell.
    if (!make_room(&g.regions[cell], &g.region_capacities[cell], g.region_counts[cell], 8)) return;
    g.regions[cell][g.region_counts[cell]++] = index;
}

// A line's key and value: the first word, and the rest without the blanks
// around it. False for an empty line.
bool split_line(char* line, char** key, char** value) {
    // Example: "  sun_color [1 1 1]\r\n" gives key "sun_color" and value "[1 1 1]". The line is
    // changed in place.
    char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    size_t n = strlen(p);
    while (n > 0 && (p[n - 1] == '\n' || p[n - 1] == '\r' || p[n - 1] == ' ' || p[n - 1] == '\t')) p[--n] = 0;
    if (!*p) return false;
    *key = p;
    while (*p && *p != ' ' && *p != '\t') p++;
    // The key is ended in place by overwriting the first blank after it; with no value the value
    // is the empty string.
    if (*p) *p++ = 0;
    while (*p == ' ' || *p == '\t') p++;
    *value = p;
    return true;
}

bool read_point(const char* text, float v[3]) {
    float a, b, c;
    // Expects a bracketed triple such as "[0.5 1 0]"; v is left as it was when the text does not
    // match.
    if (sscanf(text, " [ %f %f %f ]", &a, &b, &c) != 3) return false;
    v[0] = a;
    v[1] = b;
    v[2] = c;
    return true;
}

void normalise(float v[3], const float fallback[3]) {
    double l = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
    // A zero, NaN or infinite length takes the fallback instead of dividing.
    if (!(l > 0) || !std::isfinite(l)) {
        for (int k = 0; k < 3; k++) v[k] = fallback[k];
        return;
    }
    for (int k = 0; k < 3; k++) v[k] = (float)(v[k] / l);
}

// A picture changed on a start or finish flagger.
void flagger_show(int billboard, uint32_t* shown, uint32_t picture, int tick) {
    // Only a change of picture pauses the old one and restarts the new one at this tick, so an
    // unchanged picture keeps playing.
    if (picture != *shown) {
        if (*shown && g_flagger_texture_hooks.pause) g_flagger_texture_hooks.pause(*shown);
        if (picture && g_flagger_texture_hooks.restart) g_flagger_texture_hooks.restart(picture, tick);
        *shown = picture;
    }
    // The billboard is set every call, even when the picture did not change; an out-of-range index
    // only skips this.
    if (billboard >= 0 && billboard < g_scenery.billboard_count) g_scenery.billboards[billboard].texture = picture;
}

}  // namespace

// --- Lists --------------------------------------------------------------------------------

void scenery_free() {
    // Frees every list and the names and shapes they own, then resets the whole scenery to its
    // empty defaults.
    scenery& g = g_scenery;
    for (int i = 0; i < g.billboard_count; i++) mem_free(g.billboards[i].texture_name);
    mem_free(g.billboards);
    mem_free(g.sort_scratch);
    for (int i = 0; i < g.statue_count; i++) {
        statue& s = g.statues[i];
        if (s.shape && g_scenery_hooks.shape_destroy) g_scenery_hooks.shape_destroy(s.shape);
        mem_free(s.model_name);
        mem_free(s.texture_name);
        mem_free(s.shape_name);
    }
    mem_free(g.statues);
    for (int c = 0; c < region_cells; c++) mem_free(g.regions[c]);
    mem_free(g.gate_flaggers);
    mem_free(g.light.flares);
    mem_free(g.cameras);
    g = scenery{};
    // The reset left no flare array, so lighting_defaults here only sets the default values.
    lighting_defaults(&g.light);
    // -1 marks a gate without a camera and a flagger without a billboard.
    for (int& c : g.gate_cameras) c = -1;
    g.start.billboard = g.finish.billboard = -1;
}

bool billboard_colour_prefix(const char* name, uint8_t rgb[3], const char** rest) {
    // The form is "#rrggbb#name" with exactly six hex digits between the two '#'; e.g.
    // "#ff8000#tree.png" gives 255, 128, 0 and rest "tree.png".
    if (!name || strlen(name) < 8 || name[0] != '#' || name[7] != '#') return false;
    for (int k = 1; k < 7; k++)
        if (!isxdigit((unsigned char)name[k])) return false;
    unsigned v = 0;
    if (sscanf(name, "#%x#", &v) != 1) return false;
    rgb[0] = (uint8_t)(v >> 16);
    rgb[1] = (uint8_t)(v >> 8);
    rgb[2] = (uint8_t)v;
    *rest = name + 8;
    return true;
}

int billboard_create(const terrain* t, float x, float y_offset, float z, float height, float aspect,
                     const char* texture_name) {
    scenery& g = g_scenery;
    // A local copy is grown so the recorded capacity changes only once the sort scratch has grown
    // as well.
    int capacity = g.billboard_capacity;
    // On failure the index of the last billboard (or -1 when there is none) is returned and
    // nothing is added.
    if (!make_room(&g.billboards, &capacity, g.billboard_count, 64)) return g.billboard_count - 1;
    if (capacity != g.billboard_capacity) {
        // The sort scratch holds two ints for each billboard slot, so it grows together with the
        // billboard list.
        int* scratch = (int*)mem_realloc(g.sort_scratch, (size_t)capacity * 2 * sizeof(int));
        if (!scratch) return g.billboard_count - 1;  // the list stays as it was
        g.sort_scratch = scratch;
        g.billboard_capacity = capacity;
    }
    billboard b = {};
    b.x = x;
    b.z = z;
    b.y_offset = y_offset;
    // Billboards stand on the ground: y is the terrain height under them plus the given offset.
    b.y = (float)terrain_ground_height(t, x, z) + y_offset;
    b.height = height;
    b.aspect = aspect;
    // White and opaque unless a colour prefix is given; the prefix never changes alpha.
    b.colour[0] = b.colour[1] = b.colour[2] = b.colour[3] = 255;
    if (texture_name) {
        const char* name = texture_name;
        uint8_t rgb[3];
        // The stored name and the texture are both taken after the colour prefix.
        if (billboard_colour_prefix(texture_name, rgb, &name)) memcpy(b.colour, rgb, 3);
        b.texture_name = mem_strdup(name);
        b.texture = texture_load(name);
    }
    g.billboards[g.billboard_count] = b;
    return g.billboard_count++;
}

void statue_orientation(const terrain* t, float x, float z, float angle, float m[9]) {
    using namespace vecmath;
    vec axes[3];
    // Angles at or above the facing threshold (and NaN or infinite ones) give no turn: the
    // identity.
    if (angle >= statue_facing_angle || !std::isfinite(angle)) {
        axes[0] = {1, 0, 0};
        axes[1] = {0, 1, 0};
        axes[2] = {0, 0, 1};
    } else {
        // The right axis is world x turned by `angle` about y.
        vec r = {std::cos(angle), 0, -std::sin(angle)};
        vec u = {0, 1, 0};
        // From above -2π, with a terrain present, the statue leans with the ground: the normal
        // comes from height differences one unit along x and along z.
        if (angle > -2 * pi && t && t->heights) {
            double h = terrain_height(t, x, z);
            vec n = {-(terrain_height(t, x + 1, z) - h), 1, -(terrain_height(t, x, z + 1) - h)};
            if (finite(n)) u = unit(n);
        }
        // The forward axis is made square to right and up, and right is then rebuilt from up and
        // forward, so the three stay orthonormal even on a slope.
        vec f = unit(cross(r, u));
        axes[0] = cross(u, f);
        axes[1] = u;
        axes[2] = f;
    }
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            const vec& a = axes[c];
            // Each column c of m holds axis c in world coordinates.
            m[r * 3 + c] = (float)(r == 0 ? a.x : r == 1 ? a.y : a.z);
        }
}

int statue_create(const terrain* t, float x, float y_offset, float z, float angle, const char* model_name,
                  const char* texture_name, const char* shape_name) {
    scenery& g = g_scenery;
    // On failure no statue is added and the last index (or -1) is returned.
    if (!make_room(&g.statues, &g.statue_capacity, g.statue_count, 32)) return g.statue_count - 1;
    statue s = {};
    s.x = x;
    s.z = z;
    s.y_offset = y_offset;
    s.angle = angle;
    // At or above the threshold the angle stands for a distance of 2^angle; the cap at 126 keeps
    // the float result finite.
    s.facing_distance = angle >= statue_facing_angle ? std::exp2(std::fmin(angle, 126.0f)) : 0;
    s.model_name = copy_name(model_name);
    s.texture_name = copy_name(texture_name);
    s.shape_name = copy_name(shape_name);
    if (model_name && g_scenery_hooks.model_get) s.mesh = g_scenery_hooks.model_get(model_name);
    // A texture is only loaded for a statue that has a model, and the companion maps only when the
    // shader hook is set.
    if (s.mesh && texture_name) {
        s.texture = texture_load(texture_name);
        if (g_scenery_hooks.shaders) {
            s.normal_map = companion_map(texture_name, model_name, "_norm");
            s.specular_map = companion_map(texture_name, model_name, "_spec");
        }
    }
    if (shape_name && g_scenery_hooks.shape_create) {
        // The shape hook also gives the shape's radius, which scenery_build_regions uses for the
        // cells it covers.
        s.shape = g_scenery_hooks.shape_create(shape_name, &s.shape_radius);
        if (!s.shape) log_printf("Warning: missing shape file %.900s\n", shape_name);
    }
    s.y = (float)terrain_ground_height(t, x, z) + y_offset;
    statue_orientation(t, x, z, angle, s.orientation);
    pose_arrays(&s);
    g.statues[g.statue_count] = s;
    return g.statue_count++;
}

void statue_refresh(const terrain* t, int index) {
    if (index < 0 || index >= g_scenery.statue_count) return;
    statue& s = g_scenery.statues[index];
    s.y = (float)terrain_ground_height(t, s.x, s.z) + s.y_offset;
    statue_orientation(t, s.x, s.z, s.angle, s.orientation);
    pose_arrays(&s);
}

bool statue_remove(int index) {
    scenery& g = g_scenery;
    // Only statues from the files can be removed; those below first_file_statue are refused.
    if (index < g.first_file_statue || index < 0 || index >= g.statue_count) return false;
    statue& s = g.statues[index];
    if (s.shape && g_scenery_hooks.shape_destroy) g_scenery_hooks.shape_destroy(s.shape);
    mem_free(s.model_name);
    mem_free(s.texture_name);
    mem_free(s.shape_name);
    // Later statues move down one index, so indices stored in the region lists point one statue
    // off until scenery_build_regions runs again.
    memmove(&g.statues[index], &g.statues[index + 1], sizeof(statue) * (size_t)(g.statue_count - index - 1));
    g.statue_count--;
    return true;
}

bool billboard_remove(int index) {
    scenery& g = g_scenery;
    // As with statues, only billboards from the file can be removed, and later ones move down one
    // index.
    if (index < g.first_file_billboard || index < 0 || index >= g.billboard_count) return false;
    mem_free(g.billboards[index].texture_name);
    memmove(&g.billboards[index], &g.billboards[index + 1],
            sizeof(billboard) * (size_t)(g.billboard_count - index - 1));
    g.billboard_count--;
    return true;
}

void statue_set_pose(int index, float heading, float tilt) {
    if (index < 0 || index >= g_scenery.statue_count) return;
    statue& s = g_scenery.statues[index];
    double ch = std::cos(heading), sh = std::sin(heading), ct = std::cos(tilt), st = std::sin(tilt);
    // Turned about y: x = (ch, 0, -sh), y = (0, 1, 0), z = (sh, 0, ch); then
    // about that x: y' = y ct + z st, z' = z ct - y st.
    double x[3] = {ch, 0, -sh};
    // With heading 0 and tilt 0 the three axes are the world axes. The position is left as it was.
    double y[3] = {sh * st, ct, ch * st};
    double z[3] = {sh * ct, -st, ch * ct};
    for (int r = 0; r < 3; r++) {
        s.orientation[r * 3 + 0] = (float)x[r];
        s.orientation[r * 3 + 1] = (float)y[r];
        s.orientation[r * 3 + 2] = (float)z[r];
    }
    pose_arrays(&s);
}

int scenery_region_of(float v, float world_size) {
    // A zero, negative or NaN world size puts everything in cell 0.
    if (!(world_size > 0)) return 0;
    // The middle three quarters of the world map onto the cells: v at 0.125 of world_size gives
    // cell 0, at 0.5 gives 8·0.375·4/3 = 4, at 0.875 gives 8; values beyond are clamped to the
    // edge cells.
    double c = std::floor(8.0 * (v / world_size - 0.125) * 4.0 / 3.0);
    return (int)clamp(c, 0, scenery_region_side - 1);
}

void scenery_build_regions(float world_size, int first) {
    scenery& g = g_scenery;
    // Counts are reset but the lists keep their memory, so rebuilding after edits does not
    // reallocate.
    for (int c = 0; c < region_cells; c++) g.region_counts[c] = 0;
    // Only statues from `first` on are listed (a negative first counts as 0), and only those with
    // a collision shape.
    for (int i = first < 0 ? 0 : first; i < g.statue_count; i++) {
        const statue& s = g.statues[i];
        if (!s.shape) continue;
        float b = s.shape_radius;
        // A statue goes into every cell touched by the square of its shape radius around it, so
        // one statue can be in several cells.
        int r0 = scenery_region_of(s.z - b, world_size), r1 = scenery_region_of(s.z + b, world_size);
        int c0 = scenery_region_of(s.x - b, world_size), c1 = scenery_region_of(s.x + b, world_size);
        for (int r = r0; r <= r1; r++)
            for (int c = c0; c <= c1; c++) region_add(r * scenery_region_side + c, i);
    }
}

int statues_near(float x, float z, float world_size, int* out, int capacity) {
    const scenery& g = g_scenery;
    // Searches the cells touched by a square of statue_near_reach around the point.
    int r0 = scenery_region_of(z - statue_near_reach, world_size), r1 = scenery_region_of(z + statue_near_reach, world_size);
    int c0 = scenery_region_of(x - statue_near_reach, world_size), c1 = scenery_region_of(x + statue_near_reach, world_size);
    int n = 0;
    for (int r = r0; r <= r1; r++)
        for (int c = c0; c <= c1; c++) {
            int cell = r * scenery_region_side + c;
            for (int k = 0; k < g.region_counts[cell]; k++) {
                int v = g.regions[cell][k];
                // Insert in order, once.
                int at = n;
                while (at > 0 && out[at - 1] > v) at--;
                // A statue listed in several cells is returned once.
                if (at > 0 && out[at - 1] == v) continue;
                if (n == capacity) {
                    // With `out` full, a value larger than everything held is dropped; a smaller
                    // one pushes out the largest, so the smallest indices win.
                    if (at == n) continue;
                    n--;  // the largest gives way
                }
                memmove(out + at + 1, out + at, (size_t)(n - at) * sizeof(int));
                out[at] = v;
                n++;
            }
        }
    return n;
}

// --- Files ---------------------------------------------------------------------------------

int scenery_read_billboards(data_stream* s, const terrain* t) {
    if (!s) return 0;
    int n = 0;
    float x, y, z, height, aspect;
    static char name[scenery_name_max];
    // Each record is "[x y z] height aspect name", y being the height above ground; reading stops
    // at the first record that does not parse. The name buffer is shared between calls.
    while (data_scanf(s, "[ %f %f %f ] %f %f %1023s ", &x, &y, &z, &height, &aspect, name) == 6) {
        billboard_create(t, x, y, z, height, aspect, name_or_none(name));
        loading_tick();
        n++;
    }
    return n;
}

// Records are "[x y z] angle model texture shape"; "null" leaves a name out, and reading stops at
// the first incomplete record.
int scenery_read_statues(data_stream* s, const terrain* t) {
    if (!s) return 0;
    int n = 0;
    float x, y, z, angle;
    static char model_name[scenery_name_max], texture_name[scenery_name_max], shape_name[scenery_name_max];
    while (data_scanf(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &y, &z, &angle, model_name, texture_name,
                      shape_name) == 7) {
        statue_create(t, x, y, z, angle, name_or_none(model_name), name_or_none(texture_name),
                      name_or_none(shape_name));
        loading_tick();
        n++;
    }
    return n;
}

void scenery_read_flaggers(data_stream* s, const terrain* t, int checkpoints) {
    if (!s) return;
    scenery& g = g_scenery;
    static char name[scenery_name_max];
    float a[3], b[3], height, aspect, duration;
    // The start flagger's walk goes from a to b; a bad header leaves all flaggers out.
    if (data_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &a[0], &a[1], &a[2], &b[0], &b[1], &b[2], &height,
                   &aspect, &duration) != 9)
        return;
    start_flagger& st = g.start;
    for (int k = 0; k < 5; k++) {
        // Five picture names follow; the billboard is made at a with the first one, so a short
        // list keeps the pictures already read.
        if (data_scanf(s, " %1023s ", name) != 1) return;
        st.textures[k] = texture_load(name_or_none(name));
        if (k == 0) {
            st.present = true;
            memcpy(st.a, a, sizeof a);
            memcpy(st.b, b, sizeof b);
            st.duration = duration;
            st.billboard = billboard_create(t, a[0], a[1], a[2], height, aspect, name_or_none(name));
            st.shown = st.textures[0];
        }
    }
    float p[3];
    // The finish flagger: its place, size and four picture names.
    if (data_scanf(s, " [ %f %f %f ] %f %f ", &p[0], &p[1], &p[2], &height, &aspect) != 5) return;
    finish_flagger& fin = g.finish;
    for (int k = 0; k < 4; k++) {
        if (data_scanf(s, " %1023s ", name) != 1) return;
        fin.textures[k] = texture_load(name_or_none(name));
        if (k == 0) {
            fin.present = true;
            fin.billboard = billboard_create(t, p[0], p[1], p[2], height, aspect, name_or_none(name));
            fin.shown = fin.textures[0];
        }
    }
    for (;;) {
        // Then gate flaggers until a record fails: place, size, four gate numbers, the normal
        // picture and the alternate one.
        int gates[4];
        if (data_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d", &p[0], &p[1], &p[2], &height, &aspect, &gates[0],
                       &gates[1], &gates[2], &gates[3]) != 9)
            return;
        gate_flagger f = {};
        // Gates are clamped to -1..checkpoints-1; with no checkpoints every gate becomes -1,
        // meaning none.
        for (int k = 0; k < 4; k++) f.gates[k] = clamp_int(gates[k], -1, checkpoints - 1 < -1 ? -1 : checkpoints - 1);
        if (data_scanf(s, " %1023s ", name) != 1) return;
        f.billboard = billboard_create(t, p[0], p[1], p[2], height, aspect, name_or_none(name));
        // The normal picture is the billboard's own texture, taken after any colour prefix.
        f.normal = g.billboards && f.billboard >= 0 ? g.billboards[f.billboard].texture : 0;
        if (data_scanf(s, " %1023s ", name) != 1) return;
        f.alternate = texture_load(name_or_none(name));
        // A flagger that cannot be stored is dropped and reading stops.
        if (!make_room(&g.gate_flaggers, &g.gate_flagger_capacity, g.gate_flagger_count, 8)) return;
        g.gate_flaggers[g.gate_flagger_count++] = f;
    }
}

void lighting_defaults(lighting* l) {
    // The flare array and its capacity survive the reset so a reread reuses the memory, while the
    // flare count starts again at zero.
    flare* flares = l->flares;
    int capacity = l->flare_capacity;
    *l = lighting{};
    l->flares = flares;
    l->flare_capacity = capacity;
    for (int k = 0; k < 3; k++) {
        l->sun[k] = 1;
        l->sun_colour[k] = 1;
        l->ambient[k] = 0.5f;
        l->global_ambient[k] = 0.2f;
    }
    const float third = 1 / std::sqrt(3.0f);
    // The sun ends up on the unit diagonal, each part 1/√3.
    for (float& v : l->sun) v = third;
    l->near_plane = 0.25f;
    l->far_plane = 5000;
}

void scenery_read_lighting(data_stream* s) {
    lighting& l = g_scenery.light;
    lighting_defaults(&l);
    static const float default_sun[3] = {0.57735027f, 0.57735027f, 0.57735027f};
    if (!s) return;
    static const char* const sky_keys[scenery_sky_faces] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
    static const char* const sky_defaults[scenery_sky_faces] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                                "@sky-w.ppm", "@sky-u.ppm"};
    bool sky_set[scenery_sky_faces] = {};
    bool environment_set = false;
    flare building = {};
    // Every key is processed as it is read; later lines of the same key overwrite earlier ones.
    loading_begin("Loading lighting");
    static char line[1026];
    while (data_gets(s, line, sizeof line)) {
        loading_tick();
        char *key, *value;
        if (!split_line(line, &key, &value)) continue;
        int sky = -1;
        for (int k = 0; k < scenery_sky_faces; k++)
            if (strcmp(key, sky_keys[k]) == 0) sky = k;
        float v[3];
        if (strcmp(key, "sun_vector") == 0) {
            if (read_point(value, v)) memcpy(l.sun, v, sizeof v);
        } else if (strcmp(key, "sun_color") == 0) {
            if (read_point(value, v)) memcpy(l.sun_colour, v, sizeof v);
        } else if (strcmp(key, "ambient") == 0) {
            if (read_point(value, v)) memcpy(l.ambient, v, sizeof v);
        } else if (strcmp(key, "global_ambient") == 0) {
            if (read_point(value, v)) memcpy(l.global_ambient, v, sizeof v);
        } else if (sky >= 0) {
            // A sky face given in the file replaces its default even when its texture does not
            // load.
            l.sky[sky] = texture_load(value);
            sky_set[sky] = true;
        } else if (strcmp(key, "sky_env") == 0) {
            l.environment = texture_load(value);
            environment_set = true;
        } else if (strcmp(key, "flare_element") == 0) {
            flare_element e = {0, 0, {1, 1, 1}, 1, 0};
            static char texture[scenery_name_max];
            if (sscanf(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &e.a, &e.b, &e.colour[0], &e.colour[1],
                       &e.colour[2], &e.size, texture) == 7 &&
                building.count < scenery_flare_elements) {
                e.texture = texture_load(name_or_none(texture));
                building.elements[building.count++] = e;
            }
        } else if (strcmp(key, "flare_point") == 0 || strcmp(key, "flare_vector") == 0) {
            if (read_point(value, v)) {
                memcpy(building.source, v, sizeof v);
                // Index 6 is the first letter after "flare_": 'v' for flare_vector marks a
                // direction, 'p' a point.
                building.direction = key[6] == 'v';
                if (make_room(&l.flares, &l.flare_capacity, l.flare_count, 16)) l.flares[l.flare_count++] = building;
                // The elements are cleared even when the flare could not be stored.
                building = flare{};
            }
        } else if (strcmp(key, "fog") == 0) {
            float d;
            if (sscanf(value, " [ %f %f %f ] %f", &v[0], &v[1], &v[2], &d) == 4) {
                memcpy(l.fog_colour, v, sizeof v);
                l.fog_density = d;
            }
        } else if (strcmp(key, "dynamic_lighting") == 0) {
            l.dynamic = atoi(value) > 0;
        } else if (strcmp(key, "near_plane") == 0) {
            sscanf(value, "%f", &l.near_plane);
        } else if (strcmp(key, "far_plane") == 0) {
            sscanf(value, "%f", &l.far_plane);
        } else {
            char text[1100];
            // An unknown key is reported and ends the reading; the lines after it are ignored but
            // the checks below still run.
            snprintf(text, sizeof text, "Error reading lighting: Unknown identifier '%.950s'\n", key);
            message_add(text);
            break;
        }
    }
    loading_end();
    // Near is kept between 1/1024 and 0.875; far is at least near (also when it is NaN) and at
    // most 2^20.
    l.near_plane = (float)clamp(l.near_plane, 1.0 / 1024, 0.875);
    if (!(l.far_plane >= l.near_plane)) l.far_plane = l.near_plane;
    if (l.far_plane > 1048576) l.far_plane = 1048576;
    normalise(l.sun, default_sun);
    if (!(l.fog_density >= 0) || !std::isfinite(l.fog_density)) l.fog_density = 0;
    for (int k = 0; k < scenery_sky_faces; k++)
        if (!sky_set[k]) l.sky[k] = texture_load(sky_defaults[k]);
    // Faces and the environment map missing from the file get the "@sky-…" defaults.
    if (!environment_set) l.environment = texture_load("@sky-env.ppm");
}

void scenery_read_cameras(data_stream* s, const terrain* t) {
    scenery& g = g_scenery;
    // Gate cameras are cleared first so a missing file leaves every gate without a camera.
    for (int& c : g.gate_cameras) c = -1;
    if (!s) return;
    float fov = camera_default_fov, autofov = 0;
    static char line[1026];
    while (data_gets(s, line, sizeof line)) {
        float x, y, z, v;
        // The camera's y is a height above the ground under it. The fov and autofovsize read since
        // the last camera apply to this one and are then reset.
        if (sscanf(line, "addcamera %f %f %f", &x, &y, &z) == 3) {
            if (!make_room(&g.cameras, &g.camera_capacity, g.camera_count, 8)) continue;
            track_camera c = {};
            c.position[0] = x;
            c.position[1] = (float)terrain_ground_height(t, x, z) + y;
            c.position[2] = z;
            c.fov = fov;
            c.autofovsize = autofov;
            g.cameras[g.camera_count++] = c;
            fov = camera_default_fov;
            autofov = 0;
        } else if (sscanf(line, "fov %f", &v) == 1) {
            // A wild angle would turn the projection inside out.
            fov = (float)clamp(std::fabs(v), camera_min_fov, camera_max_fov);
        } else if (sscanf(line, "autofovsize %f", &v) == 1) {
            // Non-finite sizes give 0; negative ones are taken as positive.
            autofov = std::isfinite(v) ? std::fabs(v) : 0;
        } else if (strncmp(line, "gate", 4) == 0 && (line[4] == 0 || isspace((unsigned char)line[4]))) {
            char* p = line + 4;
            for (;;) {
                char* end;
                while (isspace((unsigned char)*p)) p++;
                long gate = strtol(p, &end, 10);
                // Reading stops at the first word that is not a whole number from 0 to 255.
                if (end == p || (*end && !isspace((unsigned char)*end)) || gate < 0 || gate > 255) break;
                // A gate names the camera that the next addcamera line will make; e.g. "gate 3 7"
                // before the second addcamera sets gates 3 and 7 to camera 1.
                g.gate_cameras[gate] = g.camera_count;
                p = end;
            }
        }
    }
    // A gate given to a camera that never came has none.
    for (int& c : g.gate_cameras)
        if (c >= g.camera_count) c = -1;
    if (g_debug_level >= 1) log_printf("%d cameras found\n", g.camera_count);
}

bool scenery_write_billboards_stream(data_stream* s) {
    const scenery& g = g_scenery;
    // Only billboards from the file are written, in the same "[x y z] height aspect name" form the
    // reader takes, with the offset as y.
    for (int i = g.first_file_billboard; i < g.billboard_count; i++) {
        const billboard& b = g.billboards[i];
        // Billboards without a texture name are not written.
        if (!b.texture_name) continue;
        data_printf(s, "[%f %f %f] %f %f ", b.x, b.y_offset, b.z, b.height, b.aspect);
        // A colour prefix is written only for non-white billboards.
        if (b.colour[0] == 255 && b.colour[1] == 255 && b.colour[2] == 255)
            data_printf(s, "%s\n", b.texture_name);
        else
            data_printf(s, "#%02x%02x%02x#%s\n", b.colour[0], b.colour[1], b.colour[2], b.texture_name);
    }
    return !data_error(s);
}

bool scenery_write_statues_stream(data_stream* s) {
    const scenery& g = g_scenery;
    // Missing names are written as "null", which the reader turns back into none.
    auto name = [](const char* n) { return n ? n : "null"; };
    // Only statues from first_file_statue on are written.
    for (int i = g.first_file_statue; i < g.statue_count; i++) {
        const statue& t = g.statues[i];
        data_printf(s, "[%f %f %f] %f %s %s %s\n", t.x, t.y_offset, t.z, t.angle, name(t.model_name),
                    name(t.texture_name), name(t.shape_name));
    }
    return !data_error(s);
}

bool scenery_write_billboards(const char* path) {
    data_stream* s = data_open_replace(path);
    if (!s) {
        message_add("Can't open 'billboards'\n");
        return false;
    }
    scenery_write_billboards_stream(s);
    // The outcome is what data_close_replace returns.
    return data_close_replace(s);
}

bool scenery_write_statues(const char* path) {
    data_stream* s = data_open_replace(path);
    if (!s) {
        message_add("Can't open 'statues'\n");
        return false;
    }
    scenery_write_statues_stream(s);
    return data_close_replace(s);
}

// --- Flaggers ----------------------------------------------------------------------------------

void flaggers_update(const terrain* t, const flagger_race* r) {
    scenery& g = g_scenery;
    // Race ticks are 1/128 s each, so T is the race time in seconds.
    const double dt = 1.0 / 128;
    double T = r->tick * dt;
    start_flagger& st = g.start;
    if (st.present && st.billboard >= 0 && st.billboard < g.billboard_count) {
        // G is the whole second of the ready tick; e.g. ready tick 300 gives 2.34 s and G = 2.
        double G = std::floor(r->ready_tick * dt);
        // A walk of no length is over at once.
        double f = st.duration > 0 ? clamp((T - (G + 1)) / st.duration, 0, 1) : (T >= G + 1 ? 1 : 0);
        billboard& b = g.billboards[st.billboard];
        b.x = (float)(st.a[0] + f * (st.b[0] - st.a[0]));
        b.z = (float)(st.a[2] + f * (st.b[2] - st.a[2]));
        b.y_offset = (float)(st.a[1] + f * (st.b[1] - st.a[1]));
        // The billboard follows the walk and the ground under it.
        b.y = (float)terrain_ground_height(t, b.x, b.z) + b.y_offset;
        // Pictures in turn: 0 before G+0.1, 1 until G+0.4, 2 until G+1, 3 during the walk, 4 once
        // it is over.
        int k = T < G + 0.1 ? 0 : T < G + 0.4 ? 1 : T < G + 1 ? 2 : T >= G + 1 + st.duration ? 4 : 3;
        flagger_show(st.billboard, &st.shown, st.textures[k], r->tick);
    }
    finish_flagger& fin = g.finish;
    if (fin.present && r->leader_progress >= 0) {
        int p = r->leader_progress, F = r->first_lap, N = r->normal_lap > 0 ? r->normal_lap : 1;
        // K counts the laps the leader has finished: with first_lap F = 10 and normal_lap N = 8,
        // progress 9 gives 1 and progress 17 gives 2.
        int K = p + 1 < F ? 0 : (p + 1 - F) / N + 1;
        int L = r->finish_lap;
        // The progress at which lap K was finished: 9 for K = 1 and 17 for K = 2 above.
        int line = K == 0 ? 0 : F + N * (K - 1) - 1;
        // Once the time limit is past and the leader is exactly on that line, the race counts only
        // extra_laps more laps.
        if ((long long)r->tick >= (long long)r->gate_drop_tick + r->time_limit && p == line && K + r->extra_laps < L)
            L = K + r->extra_laps;
        // Picture 3 once K reaches L, 2 on the last lap, 1 on the halfway lap, 0 otherwise.
        int k = K >= L ? 3 : K == L - 1 ? 2 : K == r->halfway_lap ? 1 : 0;
        flagger_show(fin.billboard, &fin.shown, fin.textures[k], r->tick);
    }
    for (int i = 0; i < g.gate_flagger_count; i++) {
        gate_flagger& f = g.gate_flaggers[i];
        bool flagged = false;
        for (int gate : f.gates)
            if (gate >= 0 && gate < r->checkpoints && r->flagged && r->flagged[gate]) flagged = true;
        if (f.billboard >= 0 && f.billboard < g.billboard_count)
            g.billboards[f.billboard].texture = flagged ? f.alternate : f.normal;
    }
}
