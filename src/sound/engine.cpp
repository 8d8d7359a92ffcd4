// Engine sound: profiles and ".braap" files, sound tables and their samples,
// and the pulse-by-pulse synthesis.
#include "sound/engine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/mem.h"
#include "base/units.h"
#include "files/data.h"
#include "sound/mixer.h"

namespace {

// Positions wrap with `& ring_mask`, which only works when engine_ring_size is a power of two; the
// same mask turns a negative difference of two positions into a distance forward round the ring.
constexpr int ring_mask = engine_ring_size - 1;
// One whole pulse in the fixed-point pulse accumulator: a pulse fires when the accumulator reaches
// this. For example, a rate one hundredth of the sample rate adds 167772 per sample, so a pulse
// comes about every 100 samples.
constexpr uint32_t pulse_one = 1u << 24;

// --- Caches ------------------------------------------------------------------

struct cached_sample {
    // The data name as asked for, '@' included, in a copy this cache owns.
    char* name;
    // Samples scaled to [-1, 1), owned by the cache; table cells point straight at this.
    float* data;
    int count;
};

// Growable arrays of the samples and tables loaded so far, searched by name; they are freed only
// by engine_sound_free_caches.
struct cache {
    // Table cells keep `data`, not a pointer to the entry, so a reallocation of this array on
    // growth leaves them valid.
    cached_sample* samples;
    int sample_count, sample_capacity;
    sound_table** tables;
    int table_count, table_capacity;
};
// Zero at start, so both lists begin empty with no storage.
cache s_cache;

// Grows only by one doubling, starting at 8: needed must be at most twice the old capacity, which
// holds because every caller asks for count + 1. For example, capacity 8 and needed 9 gives 16.
template <typename T>
void grow(T** list, int* capacity, int needed) {
    if (needed <= *capacity) return;
    int c = *capacity ? *capacity * 2 : 8;
    *list = (T*)mem_realloc_or_die(*list, sizeof(T) * (size_t)c);
    *capacity = c;
}

// Raw mono signed 16-bit little-endian samples to the end of the file.
bool read_sample_file(const char* name, float** data, int* count) {
    // Returns a list the caller owns on success; on any failure nothing is kept.
    data_stream* s = data_open(name, "rb");
    if (!s) return false;
    int capacity = 0, n = 0;
    float* out = nullptr;
    // 8192 bytes gives up to 4096 samples a read.
    unsigned char buffer[8192];
    size_t got;
    bool ok = true;
    while ((got = data_read(s, buffer, sizeof buffer)) > 0) {
        // A read of an odd number of bytes still converts its whole pairs, then marks failure and
        // ends the loop.
        int pairs = (int)(got / 2);
        if (got & 1) ok = false;  // an odd byte at the end
        // The limit is checked before growing, so a huge file fails without allocating beyond the
        // cap.
        if (n + pairs > sound_table_max_samples) {
            ok = false;
            break;
        }
        if (n + pairs > capacity) {
            // Starts at 16384 floats and doubles until the new total fits.
            capacity = capacity ? capacity * 2 : 16384;
            while (capacity < n + pairs) capacity *= 2;
            out = (float*)mem_realloc_or_die(out, sizeof(float) * (size_t)capacity);
        }
        // Assembles low byte then high byte, and the int16_t cast sign-extends. For example, bytes
        // 0x00 0x80 give -32768, which becomes -1.0.
        for (int i = 0; i < pairs; i++) out[n + i] = (float)(int16_t)(buffer[2 * i] | buffer[2 * i + 1] << 8) / 32768.0f;
        n += pairs;
        if (got & 1) break;
    }
    // A read error discards whatever was converted.
    if (data_error(s)) ok = false;
    data_close(s);
    // An empty file counts as a failure, so every cached sample has at least one value.
    if (!ok || n == 0) {
        mem_free(out);
        return false;
    }
    *data = out;
    *count = n;
    return true;
}

// Names inside engine sound files are data names: within the data folders,
// never a device or a file elsewhere that could block or be huge.
bool is_data_name(const char* name) { return name[0] == '@' && data_name_is_safe(name + 1); }

// Exact-name linear search; on a miss it loads the file. A failed load is not cached, so later
// requests for the same name try again.
const cached_sample* sample_get(const char* name) {
    // Only '@' names within the data folders are ever opened.
    if (!is_data_name(name)) return nullptr;
    for (int i = 0; i < s_cache.sample_count; i++)
        if (strcmp(s_cache.samples[i].name, name) == 0) return &s_cache.samples[i];
    cached_sample c;
    if (!read_sample_file(name, &c.data, &c.count)) return nullptr;
    c.name = mem_strdup(name);
    grow(&s_cache.samples, &s_cache.sample_capacity, s_cache.sample_count + 1);
    s_cache.samples[s_cache.sample_count] = c;
    // The returned pointer stays valid only until the next sample is added.
    return &s_cache.samples[s_cache.sample_count++];
}

// --- Built-in tables --------------------------------------------------------

constexpr int builtin_cycle = 1024;
// One 1024-sample cycle for each of the two table columns; the load-0 column is the load-1 wave at
// a quarter of its amplitude.
float s_builtin_data[2][2][builtin_cycle];  // [two-stroke][column]
sound_table s_builtin[2];
sound_cell s_builtin_cells[2][2];
// A single rpm row, so every engine speed maps to that row.
float s_builtin_rpm[1] = {0};
// The two load columns; with load clamped to [0, 1], the gain moves linearly from the quiet column
// to the loud one.
float s_builtin_load[2] = {0, 1};

// Built on first use; after that the table name is set, and that set name is what the early return
// tests.
void build_builtin_tables() {
    if (s_builtin[0].name) return;
    for (int k = 0; k < builtin_cycle; k++) {
        // x runs from 0 to exactly 1 across the cycle.
        double x = k / (double)(builtin_cycle - 1);
        // A rectified sine gives three humps over the cycle, centred on zero by subtracting 0.5
        // and then halved.
        double four = (std::fabs(std::sin(3 * pi * x + 0.5246)) - 0.5) * 0.5;
        // Adds a burst of two sine periods in the first quarter, fading linearly to nothing at x =
        // 0.25.
        if (x < 0.25) four += std::sin(16 * pi * x) * (1 - 4 * x);
        // The two-stroke wave is only a one-period burst over the first quarter; the rest of the
        // cycle is silent.
        double two = x < 0.25 ? std::sin(8 * pi * x) * (1 - 4 * x) : 0;
        s_builtin_data[0][0][k] = (float)(0.25 * four);
        s_builtin_data[0][1][k] = (float)four;
        s_builtin_data[1][0][k] = (float)(0.25 * two);
        s_builtin_data[1][1][k] = (float)two;
    }
    // Static storage, so the table names outlive this call.
    static char names[2][24] = {"default_four_stroke", "default_two_stroke"};
    for (int t = 0; t < 2; t++) {
        // Each cell covers the whole built-in cycle, with no remap list.
        for (int c = 0; c < 2; c++) s_builtin_cells[t][c] = {s_builtin_data[t][c], builtin_cycle, 1, nullptr, 0};
        // One rpm row by two load columns.
        s_builtin[t] = {names[t], 1, 2, s_builtin_rpm, s_builtin_load, s_builtin_cells[t]};
    }
}

// --- Table files ---------------------------------------------------------------

bool ascending(const float* v, int n) {
    // Values must be finite and strictly rising. Duplicates or NaN fail, and an empty list passes.
    for (int i = 0; i < n; i++) {
        if (!std::isfinite(v[i])) return false;
        if (i > 0 && !(v[i] > v[i - 1])) return false;
    }
    return true;
}

// Reads a remap list ended by -1 into a fresh list; false on a bad entry.
bool read_remap(data_stream* s, int** list, int* count) {
    // The list is written through `list` as it grows, so on failure a partial list is left in
    // place for the caller to free.
    int capacity = 0;
    *list = nullptr;
    *count = 0;
    while (true) {
        int v;
        // End of file or a non-number ends the list with failure, because a list must end with -1.
        if (data_scanf(s, "%d", &v) != 1) return false;
        if (v == -1) return true;
        // Any other negative value, or more than sound_table_max_remap entries, is refused.
        if (v < 0 || *count >= sound_table_max_remap) return false;
        grow(list, &capacity, *count + 1);
        (*list)[(*count)++] = v;
    }
}

}  // namespace

// Reads text of the form "SOUNDTABLE rows columns", then the rows' rpm values, then the columns'
// load values. For each cell, in row-major order, it then reads a remap list ended by -1, a cycle
// count and a sample name. Returns an owned table, or null with a log line.
sound_table* sound_table_read(const char* name) {
    data_stream* s = data_open(name, "rb");
    int rows = 0, columns = 0;
    if (!s || data_scanf(s, " SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 || columns < 1 ||
        rows > sound_table_max_size || columns > sound_table_max_size) {
        log_printf("Error reading '%.512s'\n", name);
        data_close(s);
        return nullptr;
    }
    // Zeroed allocations let every failure path below hand a partly filled table to
    // sound_table_free.
    sound_table* t = (sound_table*)mem_calloc_or_die(1, sizeof *t);
    t->name = mem_strdup(name);
    t->rows = rows;
    t->columns = columns;
    t->rpm = (float*)mem_calloc_or_die((size_t)rows, sizeof(float));
    t->load = (float*)mem_calloc_or_die((size_t)columns, sizeof(float));
    t->cells = (sound_cell*)mem_calloc_or_die((size_t)rows * (size_t)columns, sizeof(sound_cell));
    bool ok = true;
    for (int r = 0; r < rows && ok; r++) ok = data_scanf(s, "%f", &t->rpm[r]) == 1;
    for (int c = 0; c < columns && ok; c++) ok = data_scanf(s, "%f", &t->load[c]) == 1;
    // Lookups in start_pulse need ascending axes; an unreadable number and a bad order are
    // reported separately.
    if (ok && !(ascending(t->rpm, rows) && ascending(t->load, columns))) {
        log_printf("'%.512s': rpm and load values must ascend\n", name);
        ok = false;
    } else if (!ok) {
        log_printf("Error reading '%.512s'\n", name);
    }
    // Both loops stop at the first bad cell.
    for (int r = 0; r < rows && ok; r++) {
        for (int c = 0; c < columns && ok; c++) {
            sound_cell* cell = &t->cells[r * columns + c];
            // Written straight into the cell, so a partial remap list is freed with the table.
            if (!read_remap(s, &cell->remap, &cell->remap_count)) {
                log_printf("(%d, %d) Bad remap entry\n", r, c);
                ok = false;
                break;
            }
            float cycles;
            char sample[1024];
            // Read as a float and range-checked before the int cast, so NaN or a huge count fails
            // the comparison instead of overflowing.
            if (data_scanf(s, "%f %1023s", &cycles, sample) != 2 || !(cycles >= 1 && cycles <= sound_table_max_samples)) {
                log_printf("(%d, %d) Bad cycle count\n", r, c);
                ok = false;
                break;
            }
            const cached_sample* data = sample_get(sample);
            // A cell may not have more cycles than its sample has values, so every cycle spans at
            // least one sample.
            if (!data || (int)cycles > data->count) {
                log_printf("(%d, %d) Error reading '%.512s'\n", r, c, sample);
                ok = false;
                break;
            }
            // The table borrows the cached sample data and does not own it.
            cell->data = data->data;
            cell->count = data->count;
            cell->cycles = (int)cycles;
            // Remap entries are reduced to cycle numbers; for example, with 4 cycles an entry of 6
            // becomes 2.
            for (int i = 0; i < cell->remap_count; i++) cell->remap[i] %= cell->cycles;
        }
    }
    data_close(s);
    if (!ok) {
        sound_table_free(t);
        return nullptr;
    }
    return t;
}

// Frees the table's own arrays and remap lists, but not the sample data, which belongs to the
// sample cache.
void sound_table_free(sound_table* t) {
    if (!t) return;
    // Remap lists are only reachable through the cells, so they are freed first.
    if (t->cells)
        for (int i = 0; i < t->rows * t->columns; i++) mem_free(t->cells[i].remap);
    mem_free(t->cells);
    mem_free(t->rpm);
    mem_free(t->load);
    mem_free(t->name);
    mem_free(t);
}

namespace {

// Looks up only the built-in tables and never opens a file; the profile reader uses it to accept
// built-in names that are not data names.
const sound_table* sound_table_get_builtin(const char* name) {
    build_builtin_tables();
    for (const sound_table& b : s_builtin)
        if (strcmp(b.name, name) == 0) return &b;
    return nullptr;
}

}  // namespace

// Built-in names win, then the cache, then the file. A failed read is not cached, so the name is
// tried again next time.
const sound_table* sound_table_get(const char* name) {
    build_builtin_tables();
    for (const sound_table& b : s_builtin)
        if (strcmp(b.name, name) == 0) return &b;
    for (int i = 0; i < s_cache.table_count; i++)
        if (strcmp(s_cache.tables[i]->name, name) == 0) return s_cache.tables[i];
    sound_table* t = sound_table_read(name);
    if (!t) return nullptr;
    grow(&s_cache.tables, &s_cache.table_capacity, s_cache.table_count + 1);
    s_cache.tables[s_cache.table_count++] = t;
    return t;
}

// Built-in tables are untouched. A profile still holding a cached table afterwards points at freed
// memory, both the table and its samples.
void engine_sound_free_caches() {
    for (int i = 0; i < s_cache.table_count; i++) sound_table_free(s_cache.tables[i]);
    for (int i = 0; i < s_cache.sample_count; i++) {
        mem_free(s_cache.samples[i].name);
        mem_free(s_cache.samples[i].data);
    }
    mem_free(s_cache.tables);
    mem_free(s_cache.samples);
    // Zeroed, so the caches start empty again on next use.
    memset(&s_cache, 0, sizeof s_cache);
}

// --- Profiles -----------------------------------------------------------------

bool engine_pipe_set(engine_profile* p, const engine_pipe& pipe) {
    // The taps keep the gain as a float: one beyond a float's range is refused.
    if (!std::isfinite(pipe.length) || !std::isfinite(pipe.limit) || !std::isfinite((float)pipe.gain)) return false;
    // The length must lie in [0, pipe_max_length]; NaN fails this comparison.
    if (!(pipe.length >= 0 && pipe.length <= pipe_max_length)) return false;
    // Tap numbers out of range are clamped rather than refused, and a reversed pair becomes a
    // single tap.
    int a = clamp_int(pipe.first, 0, engine_pipe_taps - 1);
    int b = clamp_int(pipe.last, 0, engine_pipe_taps - 1);
    if (b < a) b = a;
    // The gain is split evenly over the n taps in use; for example, -0.85 over 16 taps gives about
    // -0.053 each.
    int n = b - a + 1;
    // The taps spread over at most the shorter of the length and the limit.
    double m = pipe.length < pipe.limit ? pipe.length : pipe.limit;
    for (int i = a; i <= b; i++) {
        double x = i - a;
        // Distance in from the pipe's end, growing from 0 at the first tap to m at the last. For
        // example, with taps 0..15 and m = 0.918, tap 15 gives (15 + 1) / 16 × m = m, so its echo
        // is 5 - 0.918 ≈ 4.08 long.
        double d = b == a ? 0 : (x + (x / (b - a)) * (x / (b - a))) / n * m;
        // One-way travel time of the remaining length, in samples.
        double samples = (pipe.length - d) / speed_of_sound * engine_sample_rate;
        // The tap reads the sound 2 s samples back (down the pipe and back),
        // at least one sample and never a whole ring.
        int back = clamp_int((int)std::lround(clamp(2 * samples, 0, engine_ring_size)), 1, engine_ring_size - 1);
        // Stored as an offset, so the synthesis recovers the delay as ring size minus offset.
        p->tap_offset[i] = engine_ring_size - back;
        p->tap_gain[i] = (float)(pipe.gain / n);
    }
    // Records the clamped tap range. Taps outside a..b keep whatever offset and gain they had
    // before.
    p->pipe = {pipe.length, pipe.limit, pipe.gain, a, b};
    return true;
}

// Every field starts at zero, then gets defaults by kind; the 50 is a two-stroke with a lower high
// torque.
void engine_profile_builtin(int kind, engine_profile* p) {
    memset(p, 0, sizeof *p);
    bool four = kind == engine_profile_four_stroke;
    p->table = sound_table_get(four ? "default_four_stroke" : "default_two_stroke");
    // A four-stroke fires on every other revolution, a two-stroke on every one.
    p->pulses_per_rev = four ? 0.5 : 1.0;
    p->low_torque = four ? -2.5 : -3.5;
    p->high_torque = four ? 2.5 : kind == engine_profile_50 ? 1.5 : 3.5;
    p->min_rpm = 1000;
    // One zero bias and one unit scale, so the modulo in start_pulse always has a non-zero count.
    p->bias_count = 1;
    p->scale[0] = 1;
    p->scale_count = 1;
    engine_pipe pipe = four ? engine_pipe{5.0, 0.9182072, -0.85, 0, 15} : engine_pipe{1.75, 0.3, -0.75, 0, 15};
    engine_pipe_set(p, pipe);
}

// Null and any name ending in 'f' give four-stroke, exactly "50" gives the 50, and anything else,
// the empty string included, gives two-stroke. For example, "450f" is four-stroke and "125" is
// two-stroke.
int engine_profile_kind(const char* engine_class) {
    if (!engine_class) return engine_profile_four_stroke;
    if (strcmp(engine_class, "50") == 0) return engine_profile_50;
    size_t n = strlen(engine_class);
    return n && engine_class[n - 1] == 'f' ? engine_profile_four_stroke : engine_profile_two_stroke;
}

namespace {

// Numbers after a keyword, up to `max`, until one does not parse or is not
// finite.
int read_list(const char* text, float* out, int max) {
    // Stops at max, at text that is not a number, or at a value not finite as a float; for
    // example, 1e39 ends the list there. It may return 0, and the caller then puts back a default.
    int n = 0;
    while (n < max) {
        char* end;
        double v = strtod(text, &end);
        // A number too large for a float is refused like any other
        // that is not finite.
        if (end == text || !std::isfinite((float)v)) break;
        out[n++] = (float)v;
        text = end;
    }
    return n;
}

// Unlike read_list, only the double itself must be finite.
bool read_number(const char* text, double* out) {
    char* end;
    double v = strtod(text, &end);
    if (end == text || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

}  // namespace

// Overrides fields of a profile already filled in (by engine_profile_find, with the built-in one),
// line by line. Unknown words and bad values are ignored. It returns false only when the file
// cannot be opened, and in that case p is left unchanged.
bool engine_profile_read(engine_profile* p, const char* name) {
    data_stream* s = data_open(name, "rb");
    if (!s) return false;
    // A profile without a pipe line gets gain 0 on taps 0..15, so no echo.
    engine_pipe silent = {1.0, 1.0, 0.0, 0, 15};
    engine_pipe_set(p, silent);
    // Zeroed so a bias or scale line replaces the built-in list rather than adding to it; empty
    // lists are restored after the loop.
    p->bias_count = 0;
    p->scale_count = 0;
    // Kept apart and checked as a pair at the end, since the two lines can come in either order.
    double low = p->low_torque, high = p->high_torque;
    char line[1024];
    while (data_gets(s, line, sizeof line)) {
        // Text from '#' on is a comment.
        char* hash = strchr(line, '#');
        if (hash) *hash = 0;
        char word[32];
        int used = 0;
        // %n gives where the keyword ended; blank or comment-only lines are skipped.
        if (sscanf(line, " %31s%n", word, &used) != 1) continue;
        const char* rest = line + used;
        double v;
        if (strcmp(word, "pipe") == 0) {
            // Starts from the four-stroke default pipe, so missing numbers keep those values. Tap
            // numbers are read only after all three numbers have parsed.
            engine_pipe pipe = {5.0, 0.9182072, -0.85, 0, 15};
            double numbers[3] = {pipe.length, pipe.limit, pipe.gain};
            int taps[2] = {pipe.first, pipe.last};
            int i = 0;
            char* end;
            for (; i < 3; i++) {
                double x = strtod(rest, &end);
                if (end == rest) break;
                numbers[i] = x;
                rest = end;
            }
            for (int k = 0; i == 3 && k < 2; k++) {
                long x = strtol(rest, &end, 10);
                if (end == rest) break;
                // Bounded before the narrowing cast; engine_pipe_set clamps the taps further.
                taps[k] = (int)clamp((double)x, -1000, 1000);
                rest = end;
            }
            pipe = {numbers[0], numbers[1], numbers[2], taps[0], taps[1]};
            // A refused pipe leaves the taps as they were before this line.
            if (!engine_pipe_set(p, pipe)) log_printf("%.512s: pipe refused\n", name);
        } else if (strcmp(word, "minrpm") == 0) {
            // Values outside 0..100000, or that do not parse, are ignored.
            if (read_number(rest, &v) && v >= 0 && v <= 100000) p->min_rpm = v;
        } else if (strcmp(word, "lowtorque") == 0) {
            if (read_number(rest, &v)) low = v;
        } else if (strcmp(word, "hightorque") == 0) {
            if (read_number(rest, &v)) high = v;
        } else if (strcmp(word, "bias") == 0) {
            p->bias_count = read_list(rest, p->bias, engine_list_max);
        } else if (strcmp(word, "scale") == 0) {
            p->scale_count = read_list(rest, p->scale, engine_list_max);
        } else if (strcmp(word, "soundtable") == 0) {
            char table[1024];
            // The line is copied, then surrounding blanks and line ends are trimmed.
            snprintf(table, sizeof table, "%s", rest);
            char* start = table;
            while (*start == ' ' || *start == '\t') start++;
            size_t n = strlen(start);
            while (n && (start[n - 1] == ' ' || start[n - 1] == '\t' || start[n - 1] == '\n' || start[n - 1] == '\r'))
                start[--n] = 0;
            // Only '@' data names or built-in names are looked up. An unknown or unreadable table
            // keeps the current one.
            const sound_table* t = n && (is_data_name(start) || sound_table_get_builtin(start)) ? sound_table_get(start) : nullptr;
            if (t) p->table = t;
        }
    }
    data_close(s);
    // low must be strictly below high, because the synthesis divides by their difference to find
    // the load.
    if (low < high) {
        p->low_torque = low;
        p->high_torque = high;
    } else {
        log_printf("%.512s: lowtorque must be below hightorque\n", name);
    }
    // An empty scale or bias list (no line, or no number on it) goes back to a single neutral
    // entry, so start_pulse never takes a modulo by zero.
    if (p->scale_count == 0) {
        p->scale[0] = 1;
        p->scale_count = 1;
    }
    if (p->bias_count == 0) {
        p->bias[0] = 0;
        p->bias_count = 1;
    }
    // Any file that opened counts as found, however many of its lines were ignored.
    return true;
}

// Candidate profile names, most specific first. The graphics name gets a leading '@' unless it
// starts with '@' or '/', loses its extension, and then loses one '-' suffix at a time from its
// file part only. For example, "bikes/alpha-450-red.png" gives "@bikes/alpha-450-red.braap",
// "@bikes/alpha-450.braap" and "@bikes/alpha.braap". The class's default file comes last. The
// result is capped at max.
int engine_profile_candidates(const char* graphics, const char* engine_class, char names[][1024], int max) {
    int n = 0;
    if (graphics && graphics[0] && max > 0) {
        char base[1024];
        snprintf(base, sizeof base, "%s%s", graphics[0] == '@' || graphics[0] == '/' ? "" : "@", graphics);
        char* file = strrchr(base, '/');
        file = file ? file + 1 : base;
        char* dot = strrchr(file, '.');
        if (dot) *dot = 0;
        while (n < max) {
            // %.1000s leaves room for ".braap" within 1024 bytes.
            snprintf(names[n++], 1024, "%.1000s.braap", base);
            char* dash = strrchr(file, '-');
            if (!dash) break;
            *dash = 0;
        }
    }
    // Exact class names only; any other class adds no default candidate.
    static const char* const defaults[][2] = {
        {"50", "@default50.braap"},     {"125", "@default125.braap"}, {"250f", "@default250f.braap"},
        {"250", "@default250.braap"},   {"450f", "@default450f.braap"},
    };
    for (const auto& d : defaults)
        if (engine_class && strcmp(engine_class, d[0]) == 0 && n < max) snprintf(names[n++], 1024, "%s", d[1]);
    return n;
}

// The built-in profile is the fallback. The first candidate that opens is read over it, and
// `found` gets its name, or stays empty when none opens.
void engine_profile_find(engine_profile* p, const char* graphics, const char* engine_class, char* found, int size) {
    engine_profile_builtin(engine_profile_kind(engine_class), p);
    if (size > 0) found[0] = 0;
    // 24 candidates of 1024 bytes on the stack.
    char names[24][1024];
    int n = engine_profile_candidates(graphics, engine_class, names, 24);
    for (int i = 0; i < n; i++) {
        if (engine_profile_read(p, names[i])) {
            if (size > 0) snprintf(found, (size_t)size, "%s", names[i]);
            return;
        }
    }
}

// --- Synthesis ------------------------------------------------------------------

engine_sound* engine_sound_create(const char* graphics, const char* engine_class) {
    // Zeroed: the accumulator, pulse count and slots start at zero, so the slots are silent until
    // the first pulse.
    engine_sound* e = (engine_sound*)mem_calloc_or_die(1, sizeof *e);
    engine_profile_find(&e->profile, graphics, engine_class, nullptr, 0);
    e->write = engine_start_write;
    // Pulse rate used until the first pulse sets one from the engine speed.
    e->rate = 10;
    e->last_rpm = 1000;
    // 128 is the middle of unsigned 8-bit, the same point the conversion in engine_sound_update
    // maps 0.0 to.
    uint8_t silence[engine_ring_size];
    memset(silence, 128, sizeof silence);
    // The voice may be null, and engine_sound_update then does nothing.
    e->out = voice_create(engine_ring_size, silence, 0);
    if (e->out) {
        voice_set_rate(e->out, engine_sample_rate);
        voice_set_loop(e->out, true);
        voice_set_volume(e->out, 0);
        voice_play(e->out);
    }
    return e;
}

void engine_sound_destroy(engine_sound* e) {
    if (!e) return;
    voice_destroy(e->out);
    mem_free(e);
}

// How many samples to make now: enough to keep the writer engine_write_ahead samples ahead of the
// play position, capped at engine_max_update.
int engine_sound_due(engine_sound* e, int play) {
    // How far the writer is ahead of the play head, taken round the ring.
    int ahead = (e->write - play) & ring_mask;
    // A distance of half the ring or more is taken as the play head having passed the writer.
    if (ahead >= engine_ring_size / 2) {
        // The play head has passed the writer (a long frame, or a voice played
        // fast): start again a little ahead of it rather than write across it.
        e->write = (play + 1024) & ring_mask;
        ahead = 1024;
    }
    int n = engine_write_ahead - ahead;
    if (n <= 0) return 0;
    return n < engine_max_update ? n : engine_max_update;
}

namespace {

// Starts a pulse: the engine speed of this pulse picks the four table cells
// and the next pulse rate.
void start_pulse(engine_sound* e, double rpm, double load) {
    const engine_profile& p = e->profile;
    // The pulse number, taken before the increment, chooses the bias, scale and remap entries in
    // turn.
    uint32_t pulse = e->pulses++;
    // For example, bias {0, 50} adds 50 rpm to every second pulse.
    double f = (rpm + p.bias[pulse % (uint32_t)p.bias_count]) * p.scale[pulse % (uint32_t)p.scale_count];
    // Written as a negated test so NaN also becomes min_rpm.
    if (!(f >= p.min_rpm)) f = p.min_rpm;
    double rate = f * p.pulses_per_rev / 60;
    // The rate is held between 5 pulses a second and engine_max_pulse_rate.
    if (!(rate >= 5)) rate = 5;
    if (rate > engine_max_pulse_rate) rate = engine_max_pulse_rate;
    e->rate = rate;

    const sound_table* t = p.table;
    // Without a table, every slot falls silent.
    if (!t) {
        for (engine_slot& s : e->slots) s.data = nullptr;
        return;
    }
    int r1 = 0;
    while (r1 < t->rows && !(t->rpm[r1] > f)) r1++;
    int r0 = clamp_int(r1 - 1, 0, t->rows - 1);
    r1 = clamp_int(r1, 0, t->rows - 1);
    int c1 = 0;
    while (c1 < t->columns && !(t->load[c1] > load)) c1++;
    int c0 = clamp_int(c1 - 1, 0, t->columns - 1);
    c1 = clamp_int(c1, 0, t->columns - 1);
    double u = r0 == r1 ? 1 : clamp((f - t->rpm[r0]) / (t->rpm[r1] - t->rpm[r0]), 0, 1);
    double v = c0 == c1 ? 1 : clamp((load - t->load[c0]) / (t->load[c1] - t->load[c0]), 0, 1);
    const int cells[4][2] = {{r0, c0}, {r1, c0}, {r0, c1}, {r1, c1}};
    // Bilinear weights for the four corners, in the same order as `cells`; each corner drives one
    // slot.
    const double gains[4] = {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
    for (int i = 0; i < engine_slots; i++) {
        engine_slot& s = e->slots[i];
        const sound_cell& c = t->cells[cells[i][0] * t->columns + cells[i][1]];
        // A corner with no weight, or a cell without data, stays silent for this pulse.
        if (gains[i] <= 0 || !c.data) {
            s.data = nullptr;
            continue;
        }
        // The remap list chooses which cycle of the sample this pulse plays; without one, the
        // cycles play in turn.
        uint32_t q = c.remap_count ? (uint32_t)c.remap[pulse % (uint32_t)c.remap_count] : pulse;
        // May be fractional. For example, 1000 samples in 3 cycles gives 333.33, so cycle 1 plays
        // samples 333 to 667.
        double per_cycle = (double)c.count / c.cycles;
        double start = std::round((q % (uint32_t)c.cycles) * per_cycle);
        double end = std::round(start + per_cycle);
        s.data = c.data;
        // Capped so rounding never reads past the sample.
        s.end = (uint32_t)(end < c.count ? end : c.count);
        s.gain = (float)gains[i];
        // The phase has 10 fractional bits.
        s.phase = (uint32_t)start << 10;
        // The step stretches one cycle over exactly one pulse period: per_cycle samples in
        // sample_rate / rate output samples.
        s.step = (uint32_t)std::lround(rate / engine_sample_rate * per_cycle * 1024);
    }
}

// The accumulator gain per output sample for a pulse rate, in units of pulse_one.
uint32_t pulse_increment(double rate) { return (uint32_t)std::lround(rate / engine_sample_rate * pulse_one); }

}  // namespace

// Makes n samples into the ring at the writer and moves the writer on; it also remembers rpm so
// the next call starts its interpolation from there.
void engine_sound_synthesise(engine_sound* e, int n, double rpm, double torque) {
    if (n <= 0) return;
    if (n > engine_max_update) n = engine_max_update;
    engine_profile& p = e->profile;
    // Torque mapped onto [0, 1] between low_torque and high_torque.
    double load = clamp((torque - p.low_torque) / (p.high_torque - p.low_torque), 0, 1);
    // A non-finite rpm becomes 0, which start_pulse raises to min_rpm.
    if (!std::isfinite(rpm)) rpm = 0;

    // The taps that are heard, and how far back the nearest reads: samples
    // within that distance of each other can be made together.
    int tap_back[engine_pipe_taps];
    float tap_gain[engine_pipe_taps];
    int taps = 0, nearest = engine_ring_size;
    for (int i = 0; i < engine_pipe_taps; i++) {
        // Silent taps are skipped entirely.
        if (p.tap_gain[i] == 0) continue;
        tap_back[taps] = engine_ring_size - p.tap_offset[i];
        tap_gain[taps] = p.tap_gain[i];
        // A block no longer than the shortest delay reads only samples written before the block
        // began.
        if (tap_back[taps] < nearest) nearest = tap_back[taps];
        taps++;
    }
    constexpr int block_max = 256;
    float block[block_max];
    uint32_t increment = pulse_increment(e->rate);
    int pos = e->write;
    // rpm from the previous call, the start of this call's interpolation.
    double last = e->last_rpm;
    for (int j = 0; j < n;) {
        int count = n - j;
        if (count > block_max) count = block_max;
        if (count > nearest) count = nearest;
        // Neither the samples written nor any tap's reads wrap round the
        // ring within a block.
        if (count > engine_ring_size - pos) count = engine_ring_size - pos;
        for (int t = 0; t < taps; t++) {
            // From a tap's read start to the ring's end.
            int room = engine_ring_size - ((pos - tap_back[t]) & ring_mask);
            if (count > room) count = room;
        }
        // The cycles the pulses play, a stretch between two pulses at a time.
        for (int k = 0; k < count; k++) block[k] = 0;
        for (int k = 0; k < count;) {
            // Samples made before the accumulator reaches the next pulse.
            uint32_t to_pulse = (pulse_one - e->accumulator + increment - 1) / increment;
            int stretch = count - k < (int)to_pulse ? count - k : (int)to_pulse;
            for (engine_slot& s : e->slots) {
                if (!s.data) continue;
                // Samples left before the slot passes its cycle's end.
                uint64_t end = (uint64_t)s.end << 10;
                // Ceiling of the samples until the phase reaches the end; a zero step never
                // reaches it, so the slot plays the whole stretch.
                uint64_t left = s.phase >= end ? 0 : s.step ? (end - s.phase + s.step - 1) / s.step : stretch;
                int run = (uint64_t)stretch < left ? stretch : (int)left;
                const float* data = s.data;
                float gain = s.gain;
                uint32_t phase = s.phase, step = s.step;
                float* out = block + k;
                for (int q = 0; q < run; q++) {
                    // The integer part of the phase indexes the sample.
                    out[q] += gain * data[phase >> 10];
                    phase += step;
                }
                s.phase = phase;
                // The slot stays silent until the next pulse restarts it.
                if (run < stretch) s.data = nullptr;  // past the cycle's end: silence
            }
            k += stretch;
            // The stretch never passes to_pulse, so the accumulator overshoots pulse_one by less
            // than one increment.
            e->accumulator += increment * (uint32_t)stretch;
            if (e->accumulator >= pulse_one) {
                e->accumulator -= pulse_one;
                // Engine speed at this sample, interpolated from the last call's rpm to this
                // call's. For example, with n = 100, rpm going from 3000 to 4000, and a pulse at
                // sample 49, it is 3000 + 1000 × 49 / 100 = 3490.
                start_pulse(e, last + (rpm - last) * (j + k - 1) / n, load);
                // The new rate counts from the next stretch.
                increment = pulse_increment(e->rate);
            }
        }
        // The pipe's echo of what went before this block, four taps at a time.
        const float* from[engine_pipe_taps];
        // The block limits above keep each run [from, from + count) inside the ring.
        for (int t = 0; t < taps; t++) from[t] = e->ring + ((pos - tap_back[t]) & ring_mask);
        int t = 0;
        // Four taps per pass over the block, then the remainder one at a time.
        for (; t + 4 <= taps; t += 4) {
            const float *a = from[t], *b = from[t + 1], *c = from[t + 2], *d = from[t + 3];
            float ga = tap_gain[t], gb = tap_gain[t + 1], gc = tap_gain[t + 2], gd = tap_gain[t + 3];
            for (int k = 0; k < count; k++) block[k] += ga * a[k] + gb * b[k] + gc * c[k] + gd * d[k];
        }
        for (; t < taps; t++) {
            const float* a = from[t];
            float g = tap_gain[t];
            for (int k = 0; k < count; k++) block[k] += g * a[k];
        }
        float* ring = e->ring + pos;
        for (int k = 0; k < count; k++) {
            float x = block[k];
            // Saturated, and nothing that is not a number kept.
            x = x >= -16.0f ? x : -16.0f;
            ring[k] = x <= 16.0f ? x : 16.0f;
        }
        pos = (pos + count) & ring_mask;
        j += count;
    }
    // Saved only after all blocks are written.
    e->write = pos;
    e->last_rpm = rpm;
}

// Tops the voice up: makes the samples due, converts them, and writes them to the voice at the
// same ring position.
void engine_sound_update(engine_sound* e, double rpm, double torque) {
    if (!e || !e->out) return;
    int n = engine_sound_due(e, voice_position(e->out));
    if (n <= 0) return;
    engine_sound_synthesise(e, n, rpm, torque);
    // Start of the n samples just written.
    int from = (e->write - n) & ring_mask;
    // To unsigned 8-bit, rounded and saturated, in the ring's two runs.
    int first = n < engine_ring_size - from ? n : engine_ring_size - from;
    const float* runs[2] = {e->ring + from, e->ring};
    int lengths[2] = {first, n - first};
    uint8_t* out = e->converted;
    for (int r = 0; r < 2; r++) {
        const float* in = runs[r];
        for (int k = 0; k < lengths[r]; k++) {
            // Scaled by 127 around 128, with 0.5 added so the truncation below rounds. For
            // example, 0 gives 128, 1 gives 255, and -1 gives 1.
            float x = in[k] * 127.0f + 128.5f;
            x = x > 0.0f ? x : 0.0f;
            x = x < 255.0f ? x : 255.0f;
            out[k] = (uint8_t)(int)x;
        }
        out += lengths[r];
    }
    // Written at `from`, the same position the samples have in the float ring.
    voice_write(e->out, n, e->converted, from);
}
