// Sound tables: whatever the bytes, a table read is within its limits
// (1..64 rows and columns, ascending values, cycles within the sample,
// remap entries within the cycles), and playing every cell stays in bounds.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "fuzz_files.h"
#include "sound/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A sample the table may name as "@fuzz.raw": 4 cycles of 100 samples.
    static bool sample_written = false;
    if (!sample_written) {
        uint8_t raw[800];
        for (int i = 0; i < 400; i++) {
            raw[2 * i] = (uint8_t)(i * 37);
            raw[2 * i + 1] = (uint8_t)(i * 11);
        }
        char home[300];
        snprintf(home, sizeof home, "%s/Dirtwake", fuzz_folder());
        mkdir(home, 0700);
        fuzz_write("Dirtwake/fuzz.raw", raw, sizeof raw);
        sample_written = true;
    }
    sound_table* t = sound_table_read(fuzz_write("fuzz.table", data, size));
    if (!t) return 0;
    if (t->rows < 1 || t->rows > sound_table_max_size || t->columns < 1 || t->columns > sound_table_max_size) abort();
    for (int r = 1; r < t->rows; r++)
        if (!(t->rpm[r] > t->rpm[r - 1])) abort();
    for (int c = 1; c < t->columns; c++)
        if (!(t->load[c] > t->load[c - 1])) abort();
    for (int i = 0; i < t->rows * t->columns; i++) {
        const sound_cell& c = t->cells[i];
        if (!c.data || c.cycles < 1 || c.cycles > c.count || c.count > sound_table_max_samples) abort();
        for (int k = 0; k < c.remap_count; k++)
            if (c.remap[k] < 0 || c.remap[k] >= c.cycles) abort();
    }
    // Nothing of the previous input's sound is kept: its tables are freed.
    static engine_sound e;
    memset(&e, 0, sizeof e);
    engine_profile_builtin(engine_profile_two_stroke, &e.profile);
    e.profile.table = t;
    e.rate = 10;
    e.last_rpm = 1000;
    e.out = nullptr;
    for (double rpm : {0.0, 3000.0, 15000.0}) engine_sound_synthesise(&e, 3000, rpm, 2);
    sound_table_free(t);
    engine_sound_free_caches();
    return 0;
}
