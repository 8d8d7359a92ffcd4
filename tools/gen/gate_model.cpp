// The starting gate: one rider's board on two arms hinged at the gate line,
// matching the collision shape "startgate.shp" (see gate_geometry in
// gen/looks.h). It is built raised and written fallen, as the files hold it.
#include <cstdio>

#include "gen/bikes.h"
#include "gen/gen.h"
#include "gen/looks.h"

namespace {

using namespace gate_geometry;

gen_rect gate_uv(const gen_px_box& b) { return gen_uv(b, gate_tex::width, gate_tex::height); }

}  // namespace

void gen_gate_model(float detail, gen_model* out) {
    *out = gen_model{};
    gen_mesh* steel = gen_add_mesh(out, {30, 1, 0.5f, 0.5f, 0.5f});
    // The board: faces towards the rider (+z) and away from it, the picture
    // upright on both (mirrored behind).
    const float board[][2] = {{-half_width, bottom}, {half_width, bottom}, {half_width, top}, {-half_width, top}};
    gen_panel(steel, board, 4, {0, 0, board_z + board_half_depth}, {1, 0, 0}, {0, 1, 0}, 2 * board_half_depth,
              gate_uv(gate_tex::board));
    if (detail >= 0.5f) {
        // Frame tubes round the board, the hinge bar along the gate line and
        // the arms from it to the board's foot.
        const int round = detail >= 1 ? 8 : 5;
        const float r = 0.06f;
        const gen_vec frame[] = {{-half_width, bottom, board_z},
                                 {-half_width, top, board_z},
                                 {half_width, top, board_z},
                                 {half_width, bottom, board_z}};
        for (int k = 0; k < 3; k++) gen_tube(steel, frame[k], frame[k + 1], r, r, round, gate_uv(gate_tex::steel));
        gen_tube(steel, {-half_width - 0.1f, 0.07f, 0}, {half_width + 0.1f, 0.07f, 0}, 0.07f, 0.07f, round,
                 gate_uv(gate_tex::hinge));
        for (float x : {-1.1f, 1.1f})
            gen_tube(steel, {x, 0.07f, 0}, {x, bottom + r, board_z}, r, r, round, gate_uv(gate_tex::steel));
        // Two braces behind the board, away from the rider.
        for (float x : {-0.8f, 0.8f})
            gen_box(steel, {x, (bottom + top) / 2, board_z - board_half_depth - 0.03f}, {1, 0, 0}, {0, 1, 0},
                    {0, 0, 1}, {0.06f, (top - bottom) / 2 - 0.05f, 0.03f}, gate_uv(gate_tex::steel));
    }
    // Fallen, as the files hold it.
    for (gen_mesh& m : out->meshes)
        for (gen_vertex& v : m.verts) {
            v.p = fallen(v.p);
            v.n = fallen(v.n);
        }
}

bool gen_write_gate_model(const char* outdir, char* error, int error_size) {
    const struct {
        const char* name;
        float detail;
    } files[] = {{"startgate.jm", 1}, {"startgate_lod6.jm", 0.25f}};
    for (const auto& f : files) {
        gen_model m;
        gen_gate_model(f.detail, &m);
        char path[1024];
        if (!gen_path(path, sizeof path, outdir, f.name) || !gen_jm_write(path, &m)) {
            snprintf(error, error_size, "can't write '%s/%s'\n", outdir, f.name);
            return false;
        }
    }
    return true;
}
