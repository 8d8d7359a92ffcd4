// Surface tiles: "tileinfo", "texturelist", "tilemap" and "decals", the
// curve lookups and the writers.
#include "track/tile.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/mem.h"
#include "base/units.h"
#include "files/data.h"

// Texture loader hooks: when texture_get is set, load_picture loads through it and keeps the
// handle; when it is not, pictures are only checked for existence and every handle stays 0.
tile_texture_hooks g_tile_texture_hooks;

namespace {

// The tile curve lookups stop at a point whose speed is exactly 0. File speeds are raised to at
// least this value, so "friction 0.8 0" is stored as speed 2^-20.
const float min_curve_speed = 9.5367432e-07f;  // 2^-20: a given point never ends the curve
// The values follow the field order that the erode_* key tables index from erode_depth: depth 1,
// lower 50, upper 150, displacement 2, radius 4, max slope 0.25, off speed 10, on speed 15.
const tile_erosion default_erosion = {1.0f, 50.0f, 150.0f, 2.0f, 4.0f, 0.25f, 10.0f, 15.0f};

// Loads a picture through the texture loader, or without one checks that the
// file opens. A leading "!" (no detail reduction) is not part of the file name.
bool load_picture(const char* name, uint32_t* handle) {
    *handle = 0;
    // A null or empty name fails with handle 0. This happens, for example, when a "texture" line
    // has no argument.
    if (!name || !name[0]) return false;
    // The hook receives the name as written, "!" included. Success means it returned a nonzero
    // handle.
    if (g_tile_texture_hooks.texture_get) {
        *handle = g_tile_texture_hooks.texture_get(name);
        return *handle != 0;
    }
    // Without a hook, the file is only opened and closed. The call can succeed while the handle
    // stays 0.
    data_stream* s = data_open(name[0] == '!' ? name + 1 : name, "rb");
    if (!s) return false;
    data_close(s);
    return true;
}

// The roost texture default, "@roost.png", loaded once per table read.
struct roost_default_texture {
    bool loaded;
    uint32_t handle;
};

// Loads on the first call only. A failed load is not retried, so every later call returns 0 for
// the rest of the table read.
int32_t default_roost_texture(roost_default_texture* d) {
    if (!d->loaded) {
        load_picture("@roost.png", &d->handle);
        d->loaded = true;
    }
    return (int32_t)d->handle;
}

// Exchange sort of the first count points by ascending speed: a later point
// is swapped ahead when its speed is strictly smaller.
template <class P>
void sort_by_speed(P* points, int count) {
    // Quadratic, which is acceptable because count is at most tile_curve_points. For example,
    // speeds 5, 2, 3 become 2, 5, 3 after i = 0 and 2, 3, 5 after i = 1.
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            if (points[j].speed < points[i].speed) {
                P t = points[i];
                points[i] = points[j];
                points[j] = t;
            }
}

// The low byte of a value cut toward zero (0 for NaN and infinities).
uint8_t low_byte(double v) {
    if (!std::isfinite(v)) return 0;
    // Truncates, then wraps into 0..255: 300 gives 44, and -1.7 gives -1, which wraps to 255.
    double m = std::fmod(std::trunc(v), 256.0);
    if (m < 0) m += 256.0;
    return (uint8_t)m;
}

// A value at the start of a text; false (and *value 0) when no number starts
// it or it is not finite.
bool parse_real(const char* text, double* value) {
    char* end;
    // strtod skips leading blanks and ignores trailing text, so "12abc" reads as 12. An overflow
    // such as "1e999" gives infinity, which is rejected.
    double v = strtod(text, &end);
    if (end == text || !std::isfinite(v)) {
        *value = 0.0;
        return false;
    }
    *value = v;
    return true;
}

// The "roost" keys that hold floats.
struct roost_float_key {
    const char* key;
    size_t offset;
};
// One table serves both the reader (apply_roost_word) and the writer (tile_write_tileinfo), so a
// key added here is read and written alike. Each offset must name a float field, because both
// sides copy sizeof(float) bytes.
const roost_float_key roost_float_keys[] = {
    {"count", offsetof(roost_type, count)},
    {"dig", offsetof(roost_type, dig)},
    {"slip_threshold", offsetof(roost_type, slip_threshold)},
    {"slow_angle", offsetof(roost_type, slow_angle)},
    {"fast_angle", offsetof(roost_type, fast_angle)},
    {"slow_speed", offsetof(roost_type, slow_speed)},
    {"fast_speed", offsetof(roost_type, fast_speed)},
    {"size", offsetof(roost_type, size)},
    {"grow", offsetof(roost_type, grow)},
    {"drag", offsetof(roost_type, drag)},
    {"vscale", offsetof(roost_type, vscale)},
    {"randomize", offsetof(roost_type, randomize)},
};
// The byte keys: colour, then colour change per second.
const char* const roost_colour_keys[] = {"r", "g", "b", "a"};
// In the file, fade values are per second. They are stored per tick, multiplied by tick_length on
// reading and by ticks_per_second on writing.
const char* const roost_fade_keys[] = {"fade_r", "fade_g", "fade_b", "fade_a"};

void apply_roost_word(roost_type* r, char** texture_name, const char* word) {
    const char* eq = strchr(word, '=');
    size_t key_length = eq ? (size_t)(eq - word) : 0;
    // The whole text before the first "=" must equal the key. "sizex=1" therefore does not match
    // "size".
    auto is = [&](const char* key) { return eq && strlen(key) == key_length && memcmp(word, key, key_length) == 0; };
    // A word without "=" has no key and is reported as unknown.
    if (!eq) {
        message_printf("tileinfo warning: unknown roost parameter '%.40s'\n", word);
        return;
    }
    const char* value = eq + 1;
    double v;
    // A failed load stores handle 0. The name is kept for the writer, and a repeated texture= key
    // frees the earlier name, so the last one wins.
    if (is("texture")) {
        uint32_t handle;
        load_picture(value, &handle);
        r->texture = (int32_t)handle;
        mem_free(*texture_name);
        *texture_name = mem_strdup(value);
        return;
    }
    if (is("splash")) {
        // Any nonzero value makes the record a splash. Zero or an unparsable value leaves the dirt
        // kind set by parse_roost, because parse_real yields 0 on failure.
        parse_real(value, &v);
        if (v != 0.0) r->kind = roost_splash;
        return;
    }
    for (const roost_float_key& k : roost_float_keys) {
        if (!is(k.key)) continue;
        // A bad value is reported, yet 0 is still stored, since parse_real zeroed v.
        if (!parse_real(value, &v)) message_printf("tileinfo warning: bad %s\n", k.key);
        float f = (float)v;
        // A finite double beyond the float range turns infinite in the cast and is stored as 0.
        if (!std::isfinite(f)) f = 0.0f;  // beyond the float range
        memcpy((char*)r + k.offset, &f, sizeof f);
        return;
    }
    // Indexes r, g, b, a as four consecutive bytes starting at r. Values wrap through low_byte, so
    // a=300 stores 44.
    uint8_t* colour = &r->r;
    for (int c = 0; c < 4; c++) {
        if (!is(roost_colour_keys[c])) continue;
        if (!parse_real(value, &v)) message_printf("tileinfo warning: bad %s\n", roost_colour_keys[c]);
        colour[c] = low_byte(v);
        return;
    }
    // Fade bytes are signed. The per-second value is scaled to one tick and wrapped through
    // low_byte, so a result of -2 becomes byte 254, which reads back as -2.
    int8_t* fade = &r->fade_r;
    for (int c = 0; c < 4; c++) {
        if (!is(roost_fade_keys[c])) continue;
        if (!parse_real(value, &v)) message_printf("tileinfo warning: bad %s\n", roost_fade_keys[c]);
        fade[c] = (int8_t)low_byte(v * tick_length);
        return;
    }
    // The word has "=" but matches no float, colour or fade key.
    message_printf("tileinfo warning: unknown roost parameter '%.40s'\n", word);
}

// Vertical tab is not among the separators, so it stays inside a word.
bool is_word_separator(char c) { return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\b'; }

// Splits a "roost" argument into words (double quotes group separators and
// are dropped) and applies them in order.
void parse_roost(roost_type* r, char** texture_name, const char* argument) {
    // Every roost line starts as dirt; only "splash=" changes the kind. Fields not named on the
    // line keep the values draft_reset gave them.
    r->kind = roost_dirt;
    size_t length = strlen(argument);
    // length + 1 bytes are enough: a word is never longer than the argument, and quotes are
    // dropped rather than copied.
    char* word = (char*)mem_alloc_or_die(length + 1);
    const char* p = argument;
    for (;;) {
        while (*p && is_word_separator(*p)) p++;
        if (!*p) break;
        size_t n = 0;
        bool quoted = false;
        // Quotes toggle grouping: texture="my file.png" becomes the single word texture=my
        // file.png. An unclosed quote runs the word to the end of the argument.
        for (; *p && (quoted || !is_word_separator(*p)); p++) {
            if (*p == '"')
                quoted = !quoted;
            else
                word[n++] = *p;
        }
        word[n] = 0;
        apply_roost_word(r, texture_name, word);
    }
    mem_free(word);
}

// A tile being defined by "tileinfo", with how many points and roost records
// its lines have given.
struct tile_draft {
    // The counts are the next free slots in t.friction, t.roll and t.roost. Lines beyond the
    // capacity are reported and ignored.
    tile t;
    int friction_count, roll_count, roost_count;
};

// tile_defaults leaves roost texture 0, so each roost record is given the shared default roost
// texture instead.
void draft_reset(tile_draft* d, roost_default_texture* roost_texture) {
    tile_defaults(&d->t);
    for (roost_type& r : d->t.roost) r.texture = default_roost_texture(roost_texture);
    d->friction_count = d->roll_count = d->roost_count = 0;
}

// sscanf must fill exactly count values. It can read "inf" or "nan", so non-finite results are
// refused as well. On failure the outputs are not written.
bool read_floats(const char* text, const char* format, int count, float* a, float* b = nullptr, float* c = nullptr) {
    float x = 0, y = 0, z = 0;
    if (sscanf(text, format, &x, &y, &z) != count) return false;
    if (!std::isfinite(x) || (count > 1 && !std::isfinite(y)) || (count > 2 && !std::isfinite(z))) return false;
    *a = x;
    if (b) *b = y;
    if (c) *c = z;
    return true;
}

// One "tileinfo" directive.
void apply_directive(tile_draft* d, const char* keyword, const char* argument) {
    // This order must match the erosion fields that follow erode_depth, because the loop below
    // indexes them together.
    tile& t = d->t;
    static const char* const erode_keys[] = {"erode_depth",  "erode_lower",     "erode_upper",     "erode_displacement",
                                             "erode_radius", "erode_max_slope", "erode_off_speed", "erode_on_speed"};
    if (strcmp(keyword, "texture") == 0) {
        mem_free(t.texture_name);
        // An empty argument clears the name. load_picture then fails on null, leaving textured
        // false and texture 0.
        t.texture_name = argument[0] ? mem_strdup(argument) : nullptr;
        t.textured = load_picture(t.texture_name, &t.texture);
    } else if (strcmp(keyword, "friction") == 0) {
        float c, s;
        // Points are stored in file order and sorted by speed at "addtile". "friction -0.2 0"
        // stores coefficient 0 at speed 2^-20.
        if (d->friction_count >= tile_curve_points) {
            message_printf("tileinfo warning: too many friction points\n");
        } else if (!read_floats(argument, "%f %f", 2, &c, &s)) {
            message_printf("tileinfo warning: bad friction parameters\n");
        } else {
            t.friction[d->friction_count++] = {c < 0.0f ? 0.0f : c, s < min_curve_speed ? min_curve_speed : s};
        }
    } else if (strcmp(keyword, "roll_resist") == 0) {
        float a, b, s;
        if (d->roll_count >= tile_curve_points) {
            message_printf("tileinfo warning: too many roll_resist points\n");
        } else if (!read_floats(argument, "%f %f %f", 3, &a, &b, &s)) {
            message_printf("tileinfo warning: bad roll_resist parameters\n");
        } else {
            // Negative a and b become 0, and the speed gets the same floor as friction.
            t.roll[d->roll_count++] = {a < 0.0f ? 0.0f : a, b < 0.0f ? 0.0f : b, s < min_curve_speed ? min_curve_speed : s};
        }
    } else if (strcmp(keyword, "roost") == 0) {
        // Each "roost" line fills the next record, up to tile_roost_kinds records.
        if (d->roost_count >= tile_roost_kinds) {
            message_printf("tileinfo warning: too many roost types\n");
        } else {
            parse_roost(&t.roost[d->roost_count], &t.roost_texture_names[d->roost_count], argument);
            d->roost_count++;
        }
    } else {
        // Erosion values are only checked for being finite; they are not clamped.
        float* erosion = &t.erosion.erode_depth;
        for (int k = 0; k < 8; k++) {
            if (strcmp(keyword, erode_keys[k]) != 0) continue;
            float v;
            if (read_floats(argument, "%f", 1, &v))
                erosion[k] = v;
            else
                message_printf("tileinfo warning: bad %s\n", erode_keys[k]);
            return;
        }
        // The precision bound keeps the message short for a keyword that fills most of the line.
        message_printf("tileinfo warning: Unknown identifier '%.950s'\n", keyword);
    }
}

void begin_table(tile_set* set) {
    // Frees the names owned by the old tiles before the array itself goes.
    for (int i = 0; i < set->tile_count; i++) tile_free(&set->tiles[i]);
    mem_free(set->tiles);
    // Always tile_max zeroed entries, so the readers fill slots without growing the array.
    set->tiles = (tile*)mem_calloc_or_die(tile_max, sizeof(tile));
    set->tile_count = 0;
}

// A table that ended up empty gets one default tile, so that every map byte
// names a tile.
void ensure_one_tile(tile_set* set, const char* file) {
    if (set->tile_count > 0) return;
    message_printf("%s warning: no tiles defined, using a default tile\n", file);
    // The default tile takes the shared roost texture. Its transition 0 equals transition_code(0,
    // 0, 0), its own pure code, because texturelist reading does not compute transitions.
    tile_defaults(&set->tiles[0]);
    roost_default_texture roost_texture = {};
    for (roost_type& r : set->tiles[0].roost) r.texture = default_roost_texture(&roost_texture);
    set->tiles[0].transition = 0;
    set->tile_count = 1;
}

// The part of a tile's name before its first ".", compared with a text.
bool stem_equals(const tile* t, const char* text, size_t length) {
    const char* name = tile_name(t);
    if (!name) return false;
    // "grass.png" has stem "grass"; a name with no "." compares as a whole.
    size_t stem = strcspn(name, ".");
    return stem == length && memcmp(name, text, length) == 0;
}

int find_stem(const tile_set* set, const char* text, size_t length) {
    for (int k = 0; k < set->tile_count; k++)
        if (stem_equals(&set->tiles[k], text, length)) return k;
    return -1;
}

// a goes in bits 16 and up, b in bits 8..15, and corners in the low byte. For example, (2, 5, 9)
// gives 131072 + 1280 + 9 = 132361.
int32_t transition_code(int a, int b, int corners) { return (int32_t)(a << 16 | b << 8 | corners); }

// A decal reaching beyond the field is counted in the border regions.
int clamp_region(double v) { return (int)clamp(v, 0, 7); }

// The regions (inclusive) a decal's bounding box touches.
void decal_regions(const decal* d, float world_size, int* x0, int* z0, int* x1, int* z1) {
    // These are half extents of the rotated rectangle, ratio x width long and width across. Width
    // 10, ratio 2 and angle 0 give ex = 10 and ez = 5.
    double rw = (double)d->ratio * d->width;
    double ex = std::fabs(rw * d->cosine) / 2 + std::fabs((double)d->width * d->sine) / 2;
    double ez = std::fabs(rw * d->sine) / 2 + std::fabs((double)d->width * d->cosine) / 2;
    double side = (double)world_size / (double)decal_region_side;
    *x0 = clamp_region(std::floor((d->x - ex) / side));
    *x1 = clamp_region(std::floor((d->x + ex) / side));
    *z0 = clamp_region(std::floor((d->z - ez) / side));
    *z1 = clamp_region(std::floor((d->z + ez) / side));
}

// Decal numbers are checked before they are used.
bool all_finite(const float* v, int n) {
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tiles

void roost_defaults(roost_type* r, int32_t texture) {
    *r = {};
    // roost_none marks an unused record. Readers of the roost array (tile_kind_counts, the writer)
    // stop at the first one.
    r->kind = roost_none;
    r->texture = texture;
    r->count = 10.0f;
    r->dig = 1.0f;
    r->slip_threshold = 4.0f;
    // The angles are pi/2 at slow speed and pi/16 at fast speed.
    r->slow_angle = 1.5707964f;
    r->fast_angle = 0.19634955f;
    r->slow_speed = 0.0f;
    r->fast_speed = 64.0f;
    r->size = 0.25f;
    r->grow = 4.0f;
    r->drag = 0.5f;
    r->vscale = 1.0f;
    r->randomize = 15.0f;
    r->r = r->g = r->b = r->a = 255;
    r->fade_r = r->fade_g = r->fade_b = 0;
    // The alpha fade is held per tick, like every fade byte.
    r->fade_a = -2;
}

void tile_defaults(tile* t) {
    *t = {};
    for (int k = 0; k < tile_curve_points; k++) {
        // A one-point curve: speed 1 on point 0. Every later point gets speed 0, which ends the
        // curve. Friction 1 holds at all speeds, and rolling resistance is a 5, b 15.
        t->friction[k] = {1.0f, k == 0 ? 1.0f : 0.0f};
        t->roll[k] = {5.0f, 15.0f, k == 0 ? 1.0f : 0.0f};
    }
    for (roost_type& r : t->roost) roost_defaults(&r, 0);
    t->erosion = default_erosion;
    // -256 is the code tile_compute_transitions also gives to a two-stem name whose second stem is
    // not found.
    t->transition = -256;
}

// Frees only the owned names, then nulls them so a later free does nothing. Texture handles are
// left as they are.
void tile_free(tile* t) {
    mem_free(t->texture_name);
    t->texture_name = nullptr;
    for (char*& name : t->roost_texture_names) {
        mem_free(name);
        name = nullptr;
    }
}

float tile_friction(const tile* t, float slip_speed) {
    const friction_point* p = t->friction;
    // Squared speeds are compared, so a negative slip speed acts like its magnitude.
    float v2 = slip_speed * slip_speed;
    int i = 0;
    while (i < tile_curve_points && p[i].speed != 0.0f && !(v2 < p[i].speed * p[i].speed)) i++;
    if (i == 0) return p[0].coefficient;
    if (i == tile_curve_points || p[i].speed == 0.0f) return p[i - 1].coefficient;
    float s0 = p[i - 1].speed * p[i - 1].speed, s1 = p[i].speed * p[i].speed;
    // Guards against dividing by zero when two neighbouring points have the same speed.
    if (!(s1 > s0)) return p[i].coefficient;
    // Interpolates in squared speed. Points (1.0 at 2) and (0.5 at 4) with slip 3 give f = (9 - 4)
    // / (16 - 4) = 5/12, so the result is about 0.79.
    float f = (v2 - s0) / (s1 - s0);
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    return p[i - 1].coefficient + f * (p[i].coefficient - p[i - 1].coefficient);
}

void tile_roll_resist(const tile* t, float w, float* a, float* b) {
    const roll_resist_point* p = t->roll;
    int i = 0;
    while (i < tile_curve_points && p[i].speed != 0.0f && !(w < p[i].speed)) i++;
    if (i == 0) {
        *a = p[0].a;
        *b = p[0].b;
        return;
    }
    if (i == tile_curve_points || p[i].speed == 0.0f) {
        *a = p[i - 1].a;
        *b = p[i - 1].b;
        return;
    }
    float span = p[i].speed - p[i - 1].speed;
    // Linear in w: (a 5, b 15 at 1) and (a 8, b 20 at 3) with w = 2 give a 6.5 and b 17.5.
    float f = span > 0.0f ? (w - p[i - 1].speed) / span : 1.0f;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    *a = p[i - 1].a + f * (p[i].a - p[i - 1].a);
    *b = p[i - 1].b + f * (p[i].b - p[i - 1].b);
}

const char* tile_name(const tile* t) {
    const char* name = t->texture_name;
    if (!name || !name[0]) return nullptr;
    // "@tiles/grass.png" gives "grass.png"; with no slash, "!@grass.png" gives "grass.png" too.
    const char* slash = strrchr(name, '/');
    if (slash) return slash + 1;
    if (name[0] == '!') name++;
    return name[0] == '@' ? name + 1 : name;
}

// Returns the first tile whose name matches exactly, extension included, or -1. Tiles without a
// name never match.
int tile_find(const tile_set* set, const char* name) {
    for (int k = 0; k < set->tile_count; k++) {
        const char* own = tile_name(&set->tiles[k]);
        if (own && strcmp(own, name) == 0) return k;
    }
    return -1;
}

void tile_kind_counts(const tile_set* set, int counts[3]) {
    counts[0] = counts[1] = counts[2] = 0;
    for (int k = 0; k < set->tile_count; k++) {
        const tile& t = set->tiles[k];
        // A tile with both kinds is counted under dirt and under splash. counts[0] holds tiles
        // with no roost at all.
        bool dirt = false, splash = false;
        for (const roost_type& r : t.roost) {
            if (r.kind == roost_none) break;
            if (r.kind == roost_splash)
                splash = true;
            else
                dirt = true;
        }
        if (!dirt && !splash) counts[0]++;
        if (dirt) counts[1]++;
        if (splash) counts[2]++;
    }
}

// ---------------------------------------------------------------------------
// Reading

void tile_read_tileinfo(tile_set* set, data_stream* s) {
    begin_table(set);
    roost_default_texture roost_texture = {};
    tile_draft draft;
    draft_reset(&draft, &roost_texture);
    char line[1024];
    // Stops reading once tile_max tiles are defined; lines after that are not read.
    while (set->tile_count < tile_max && data_gets(s, line, sizeof line)) {
        char* p = line + strspn(line, " \t\r\n");
        if (!*p) continue;
        char* keyword = p;
        p += strcspn(p, " \t\r\n");
        char* argument = p;
        // Splits keyword from argument. Trailing line ends are cut from the argument, but trailing
        // blanks are kept.
        if (*p == ' ' || *p == '\t') {
            *p++ = 0;
            argument = p + strspn(p, " \t");
        } else if (*p) {
            *p = 0;  // a line end right after the keyword: no argument
            argument = p;
        }
        argument[strcspn(argument, "\r\n")] = 0;
        if (strcmp(keyword, "addtile") == 0) {
            sort_by_speed(draft.t.friction, draft.friction_count);
            sort_by_speed(draft.t.roll, draft.roll_count);
            // The struct copy hands the name pointers to the set. draft_reset then overwrites the
            // draft without freeing them, which leaves ownership with the set.
            set->tiles[set->tile_count++] = draft.t;  // the names move with it
            draft_reset(&draft, &roost_texture);
        } else {
            apply_directive(&draft, keyword, argument);
        }
    }
    tile_free(&draft.t);  // lines after the last "addtile" have no effect
    ensure_one_tile(set, "tileinfo");
    // Transition codes come from the tile names, so they are computed once the whole table is
    // known.
    tile_compute_transitions(set);
}

void tile_read_texturelist(tile_set* set, data_stream* s) {
    begin_table(set);
    roost_default_texture roost_texture = {};
    char line[1024];
    while (set->tile_count < tile_max && data_gets(s, line, sizeof line)) {
        char* p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f') p++;
        if (!*p) continue;
        float f = 1.0f, a = 5.0f, b = 15.0f;
        int used = -1;
        const char* name = p;
        // A line starting with three numbers sets friction and rolling resistance, and the name
        // follows them. Otherwise the whole line is the name: "1.0 grass.png" keeps the defaults
        // and the name "1.0 grass.png".
        if (sscanf(p, "%f %f %f %n", &f, &a, &b, &used) == 3) {
            if (used >= 0) name = p + used;
            else name = p + strlen(p);
            if (!std::isfinite(f) || !std::isfinite(a) || !std::isfinite(b)) {
                message_printf("texturelist warning: bad numbers for '%.900s'", name);
                f = 1.0f, a = 5.0f, b = 15.0f;
            }
        } else {
            f = 1.0f, a = 5.0f, b = 15.0f;
        }
        size_t n = strlen(name);
        // Only a final newline is dropped from the name.
        if (n > 0 && name[n - 1] == '\n') n--;
        tile& t = set->tiles[set->tile_count++];
        tile_defaults(&t);
        t.texture_name = (char*)mem_alloc_or_die(n + 2);
        // The "@" prefix makes the name a data name: "grass.png" is stored as "@grass.png".
        t.texture_name[0] = '@';
        memcpy(t.texture_name + 1, name, n);
        t.texture_name[n + 1] = 0;
        t.textured = load_picture(t.texture_name, &t.texture);
        // Every point gets the same values, but only point 0 has a nonzero speed, so the curve is
        // flat.
        for (int k = 0; k < tile_curve_points; k++) {
            t.friction[k] = {f, k == 0 ? 1.0f : 0.0f};
            t.roll[k] = {a, b, k == 0 ? 1.0f : 0.0f};
        }
        int32_t roost_handle = default_roost_texture(&roost_texture);
        for (roost_type& r : t.roost) r.texture = roost_handle;
        // Only the first roost record is active, as dirt.
        t.roost[0].kind = roost_dirt;
        // Each tile gets its own pure code; names are not parsed for transitions here.
        t.transition = transition_code(set->tile_count - 1, set->tile_count - 1, 0);
    }
    ensure_one_tile(set, "texturelist");
}

bool tile_read_map(tile_set* set, data_stream* s, int side) {
    // Any old map is replaced. A short read leaves zeros, which select tile 0.
    if (side < 1 || side > 4096) return false;
    mem_free(set->map);
    size_t count = (size_t)side * side;
    set->map = (uint8_t*)mem_calloc_or_die(count, 1);
    set->map_side = side;
    size_t got = data_read(s, set->map, count);
    if (got < count) log_printf("tilemap ends after %zu of %zu bytes; the rest is tile 0\n", got, count);
    // Read the tiles first: bytes above the last tile index are lowered to it. With 3 tiles, a
    // byte 7 becomes 2.
    int last = set->tile_count > 0 ? set->tile_count - 1 : 0;
    for (size_t k = 0; k < count; k++)
        if (set->map[k] > last) set->map[k] = (uint8_t)last;
    return true;
}

bool decal_companion_name(const char* name, const char* suffix, char* out, int size) {
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    // Only a dot in the base name counts, so "decals.d/oil" has no extension and fails.
    const char* dot = strrchr(base, '.');
    if (!dot) return false;
    int stem = (int)(dot - name);
    // Replaces the extension: "decals/oil.png" with "_tnorm.png" gives "decals/oil_tnorm.png". A
    // result that would not fit returns false.
    int n = snprintf(out, (size_t)size, "%.*s%s", stem, name, suffix);
    return n > 0 && n < size;
}

void tile_read_decals(tile_set* set, data_stream* s, float world_size, bool companions) {
    char name[1024];
    float v[5];
    // A record is "[ x z ] angle width ratio name", with a name of up to 1023 characters and no
    // blanks. The first record that does not match ends the list.
    while (data_scanf(s, "[ %f %f ] %f %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) == 6) {
        if (!all_finite(v, 5)) {
            log_printf("decals: a record with a number out of range ends the list\n");
            break;
        }
        decal d = {};
        d.x = v[0];
        d.z = v[1];
        d.angle = v[2];
        d.width = v[3];
        d.ratio = v[4];
        // sine and cosine are kept with the decal; decal_regions uses them for its bounding box.
        d.sine = std::sin(d.angle);
        d.cosine = std::cos(d.angle);
        // A decal whose picture fails is kept with its name in unloaded_decals, outside the
        // regions. If growing that array fails, the record is dropped.
        if (!load_picture(name, &d.texture)) {
            decal* grown = (decal*)mem_realloc(set->unloaded_decals, sizeof(decal) * (size_t)(set->unloaded_count + 1));
            if (grown) {
                set->unloaded_decals = grown;
                d.texture_name = mem_strdup(name);
                set->unloaded_decals[set->unloaded_count++] = d;
            }
            continue;
        }
        // Each companion is tried as .png, then as .ppm. A handle stays 0 when neither loads.
        if (companions) {
            char other[1100];
            if (decal_companion_name(name, "_tnorm.png", other, sizeof other) && !load_picture(other, &d.normal_texture) &&
                decal_companion_name(name, "_tnorm.ppm", other, sizeof other))
                load_picture(other, &d.normal_texture);
            if (decal_companion_name(name, "_tspec.png", other, sizeof other) &&
                !load_picture(other, &d.specular_texture) && decal_companion_name(name, "_tspec.ppm", other, sizeof other))
                load_picture(other, &d.specular_texture);
        }
        d.texture_name = mem_strdup(name);
        if (set->decal_count == set->decal_capacity) {
            // Capacity starts at 16 and doubles.
            int capacity = set->decal_capacity ? set->decal_capacity * 2 : 16;
            set->decals = (decal*)mem_realloc_or_die(set->decals, sizeof(decal) * (size_t)capacity);
            set->decal_capacity = capacity;
        }
        set->decals[set->decal_count++] = d;
    }
    // Regions are rebuilt over every loaded decal of the set, including those from earlier reads.
    tile_build_decal_regions(set, world_size);
}

void tile_build_decal_regions(tile_set* set, float world_size) {
    const int regions = decal_region_side * decal_region_side;
    for (int r = 0; r < regions; r++) {
        mem_free(set->region_decals[r]);
        set->region_decals[r] = nullptr;
        set->region_counts[r] = 0;
    }
    // With no decals, or a world size that is not positive (NaN included), every region stays
    // empty.
    if (set->decal_count == 0 || !(world_size > 0.0f)) return;
    // Count first, then fill lists of exactly that size, in decal order.
    int x0, z0, x1, z1;
    for (int k = 0; k < set->decal_count; k++) {
        decal_regions(&set->decals[k], world_size, &x0, &z0, &x1, &z1);
        for (int rz = z0; rz <= z1; rz++)
            for (int rx = x0; rx <= x1; rx++) set->region_counts[rx + rz * decal_region_side]++;
    }
    for (int r = 0; r < regions; r++) {
        // Counts are reset here and rise again during the fill, ending equal to each list's
        // length.
        if (set->region_counts[r]) set->region_decals[r] = (int*)mem_alloc_or_die(sizeof(int) * (size_t)set->region_counts[r]);
        set->region_counts[r] = 0;
    }
    for (int k = 0; k < set->decal_count; k++) {
        decal_regions(&set->decals[k], world_size, &x0, &z0, &x1, &z1);
        for (int rz = z0; rz <= z1; rz++)
            for (int rx = x0; rx <= x1; rx++) {
                // Region index rx + rz x decal_region_side, matching the counting pass.
                int r = rx + rz * decal_region_side;
                set->region_decals[r][set->region_counts[r]++] = k;
            }
    }
}

void tile_compute_transitions(tile_set* set) {
    for (int k = 0; k < set->tile_count; k++) {
        tile& t = set->tiles[k];
        int32_t pure = transition_code(k, k, 0);
        // Tiles whose name has no "-", or whose first stem names no tile, keep their own pure
        // code.
        t.transition = pure;
        const char* name = tile_name(&t);
        if (!name) continue;
        const char* dash = strchr(name, '-');
        if (!dash) continue;
        int a = find_stem(set, name, (size_t)(dash - name));
        if (a < 0) continue;
        const char* rest = dash + 1;
        // A name like "grass-alt2.png" is an alternate of grass and takes grass's pure code.
        if (strncmp(rest, "alt", 3) == 0 && rest[3] >= '0' && rest[3] <= '9') {
            t.transition = transition_code(a, a, 0);
            continue;
        }
        const char* second = strchr(rest, '-');
        int b = second ? find_stem(set, rest, (size_t)(second - rest)) : -1;
        // A second stem that is missing or unknown gives -256.
        if (b < 0) {
            t.transition = -256;
            continue;
        }
        int corners = 0;
        const char* bits = second + 1;
        bool four = true;
        // "grass-sand-0110.png" gives bits 0110, so corners = 4 + 2 = 6. Anything but four 0/1
        // characters leaves corners 0.
        for (int c = 0; c < 4; c++)
            if (bits[c] != '0' && bits[c] != '1') {
                four = false;
                break;
            }
        if (four) corners = (bits[0] - '0') << 3 | (bits[1] - '0') << 2 | (bits[2] - '0') << 1 | (bits[3] - '0');
        t.transition = transition_code(a, b, corners);
    }
}

// Releases every array and name the set owns, then zeroes the record so it reads as empty.
void tile_set_free(tile_set* set) {
    if (set->tiles)
        for (int k = 0; k < set->tile_count; k++) tile_free(&set->tiles[k]);
    mem_free(set->tiles);
    mem_free(set->map);
    for (int k = 0; k < set->decal_count; k++) mem_free(set->decals[k].texture_name);
    mem_free(set->decals);
    for (int k = 0; k < set->unloaded_count; k++) mem_free(set->unloaded_decals[k].texture_name);
    mem_free(set->unloaded_decals);
    for (int*& list : set->region_decals) mem_free(list);
    *set = {};
}

// ---------------------------------------------------------------------------
// Writing

bool tile_write_tileinfo(data_stream* s, const tile* tiles, int count) {
    static const char* const erode_keys[] = {"erode_depth",  "erode_lower",     "erode_upper",     "erode_displacement",
                                             "erode_radius", "erode_max_slope", "erode_off_speed", "erode_on_speed"};
    for (int k = 0; k < count; k++) {
        const tile& t = tiles[k];
        if (t.texture_name) data_printf(s, "texture %s\n", t.texture_name);
        // Point 0 is always written; later points are written while their speed is nonzero,
        // matching where the lookups stop.
        for (int p = 0; p < tile_curve_points && (p == 0 || t.friction[p].speed != 0.0f); p++)
            data_printf(s, "friction %.9g %.9g\n", (double)t.friction[p].coefficient, (double)t.friction[p].speed);
        for (int p = 0; p < tile_curve_points && (p == 0 || t.roll[p].speed != 0.0f); p++)
            data_printf(s, "roll_resist %.9g %.9g %.9g\n", (double)t.roll[p].a, (double)t.roll[p].b, (double)t.roll[p].speed);
        // Records are written up to the first unused one. A dirt record has no splash key, because
        // reading starts each roost line as dirt.
        for (int r = 0; r < tile_roost_kinds && t.roost[r].kind != roost_none; r++) {
            const roost_type& q = t.roost[r];
            data_puts(s, "roost");
            if (q.kind == roost_splash) data_puts(s, " splash=1");
            if (t.roost_texture_names[r]) data_printf(s, " texture=\"%s\"", t.roost_texture_names[r]);
            for (const roost_float_key& key : roost_float_keys) {
                float v;
                memcpy(&v, (const char*)&q + key.offset, sizeof v);
                data_printf(s, " %s=%.9g", key.key, (double)v);
            }
            const uint8_t* colour = &q.r;
            for (int c = 0; c < 4; c++) data_printf(s, " %s=%d", roost_colour_keys[c], colour[c]);
            const int8_t* fade = &q.fade_r;
            // Converts the per-tick fade back to per second, undoing the tick_length scaling of
            // the reader.
            for (int c = 0; c < 4; c++) data_printf(s, " %s=%d", roost_fade_keys[c], fade[c] * ticks_per_second);
            data_puts(s, "\n");
        }
        const float* erosion = &t.erosion.erode_depth;
        for (int e = 0; e < 8; e++) data_printf(s, "%s %.9g\n", erode_keys[e], (double)erosion[e]);
        // Each tile ends with "addtile", so reading the file back yields the same number of tiles.
        data_puts(s, "addtile\n");
    }
    return !data_error(s);
}

bool tile_write_map(data_stream* s, const uint8_t* map, int side) {
    // Writes the side x side map bytes raw, as tile_read_map reads them.
    if (side < 1) return false;
    size_t count = (size_t)side * side;
    return data_write(s, map, count) == count && !data_error(s);
}

bool tile_write_decals(data_stream* s, const decal* decals, int count) {
    bool ok = true;
    for (int k = 0; k < count; k++) {
        const decal& d = decals[k];
        // A name the reader cannot take back (empty, with blanks) is left out.
        if (!d.texture_name || !d.texture_name[0] || d.texture_name[strcspn(d.texture_name, " \t\r\n\v\f")]) {
            ok = false;
            continue;
        }
        // %.9g carries every float value back unchanged on reading.
        data_printf(s, "[ %.9g %.9g ] %.9g %.9g %.9g %s\n", (double)d.x, (double)d.z, (double)d.angle, (double)d.width,
                    (double)d.ratio, d.texture_name);
    }
    return ok && !data_error(s);
}
