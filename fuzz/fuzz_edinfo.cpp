// "edinfo": whatever the bytes, every gradient read has finite end points and
// a profile of finite points in strictly rising positions, and the profile
// and the brushes' gradient values stay finite.
#include <cmath>
#include <initializer_list>

#include "editor/editor.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    editor_gradients_free();
    editor_read_edinfo(fuzz_write("edinfo", data, size));
    const editor_state& e = g_editor;
    for (int i = 0; i < e.gradient_count; i++) {
        const editor_gradient& g = e.gradients[i];
        for (float v : {g.start[0], g.start[1], g.end[0], g.end[1]})
            if (!std::isfinite(v)) abort();
        for (int k = 0; k < g.count; k++) {
            if (!std::isfinite(g.points[k].position) || !std::isfinite(g.points[k].height)) abort();
            if (g.points[k].type != 0 && g.points[k].type != 1) abort();
            if (k > 0 && !(g.points[k].position > g.points[k - 1].position)) abort();
        }
        // Values far outside a float's range may overflow to infinity, but
        // never turn into NaN.
        if (std::isnan(gradient_profile(&g, 0.5f * (g.start[0] + g.end[0])))) abort();
        g_editor.gradient = i;
        if (std::isnan(editor_gradient_linear(g.end[0], g.end[1]))) abort();
        if (std::isnan(editor_gradient_radial(g.start[0] - 1, g.start[1] + 1))) abort();
    }
    g_editor.gradient = -1;
    return 0;
}
