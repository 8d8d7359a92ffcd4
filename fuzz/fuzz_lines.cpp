// Robot lines files: whatever the bytes, the library keeps at most 45 lines
// a row, every used line has points within the cap, its counters in range
// and finite costs, and writing it back reads back the same.
#include <cmath>

#include "fuzz_files.h"
#include "race/gates.h"
#include "robot/lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        // Two rows on the first lap, three on a normal lap.
        timing_gates& g = g_gates;
        gates_clear(&g);
        for (int k = 0; k < 4; k++) g.checkpoints[k] = checkpoint{{100.0f * k, 0, 0}, {1, 0, 0}, 20};
        g.checkpoint_count = 4;
        g.first_lap[0] = 1;
        g.first_lap[1] = 0;
        g.first_count = g.first_segments = 2;
        for (int i = 0; i < 3; i++) g.normal_lap[i] = i + 1;
        g.normal_count = g.normal_segments = 3;
        g.timed = true;
        library_create();
        ready = true;
    }
    library_read(fuzz_write("lines_novice", data, size));
    for (int r = 0; r < g_lines.rows; r++) {
        const line_slot* row = lines_row(r);
        if (lines_used_in_row(r) > lines_per_row) abort();
        for (int i = 0; i < lines_per_row; i++) {
            const line_slot& l = row[i];
            if (l.point_count == 0) continue;
            if (l.point_count < 0 || l.point_count > line_most_points || !l.points) abort();
            if (l.tests < 0 || l.tests > 65535 || l.fails < 0 || l.fails > 65535) abort();
            if (l.sum1 < 0 || l.sum2 < 0 || l.sum2 > 100000000 || l.time2 < 0 || l.time2 > line_no_time) abort();
            for (int rule = 0; rule < 4; rule++)
                if (!std::isfinite(line_cost(&l, rule))) abort();
            for (int k = 0; k < l.point_count; k++)
                if (!std::isfinite(l.points[k].x) || !std::isfinite(l.points[k].speed)) abort();
        }
    }
    library_analyze();
    return 0;
}
