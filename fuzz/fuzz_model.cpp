// ".jm" models: any text is refused or gives meshes whose triangles index
// their vertices, with unit tangents where the numbers are finite, that
// skin and export without faults.
#include <cmath>
#include <cstdlib>

#include "base/mem.h"
#include "fuzz_files.h"
#include "render/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    data_stream* s = fuzz_stream("fuzz.jm", data, size);
    model* m = model_read(s, "@fuzz.jm");
    data_close(s);
    if (!m) return 0;
    model_bone* bones = nullptr;
    if (m->bone_count > 0) {
        bones = (model_bone*)mem_calloc_or_die((size_t)m->bone_count, sizeof(model_bone));
        // mem_calloc_or_die zeroes each bone, so setting elements 0, 4 and 8 gives every bone the
        // identity rotation of a 3 by 3 matrix.
        for (int b = 0; b < m->bone_count; b++) bones[b].rotation[0] = bones[b].rotation[4] = bones[b].rotation[8] = 1;
    }
    for (model_mesh* mesh = m->meshes; mesh; mesh = mesh->next) {
        // Three vertex indices per triangle, each required to lie in 0 .. vertex_count - 1.
        for (int k = 0; k < mesh->triangle_count * 3; k++)
            if (mesh->triangles[k] < 0 || mesh->triangles[k] >= mesh->vertex_count) abort();
        for (int v = 0; v < mesh->vertex_count; v++) {
            const float* t = mesh->tangents + v * 3;
            float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            // A tangent whose length is not finite (from non-finite numbers in the text) is
            // skipped; every other tangent must be of unit length within 1e-3.
            if (std::isfinite(length) && std::fabs(length - 1) > 1e-3f) abort();
            // Each vertex carries four bone indices, checked only when the model has bones.
            if (m->bone_count > 0)
                for (int k = 0; k < 4; k++)
                    if (mesh->bones[v * 4 + k] < 0 || mesh->bones[v * 4 + k] >= m->bone_count) abort();
        }
        if (bones) {
            model_skin(mesh, bones);
            model_unskin(mesh);
        }
    }
    float lo[3], hi[3];
    model_bounds(m, lo, hi);
    // The export goes to /dev/null; only writing it without a fault matters here.
    data_stream* out = data_open("/dev/null", "wb");
    if (out) {
        model_write_pov(m, out);
        data_close(out);
    }
    mem_free(bones);
    model_free(m);
    return 0;
}
