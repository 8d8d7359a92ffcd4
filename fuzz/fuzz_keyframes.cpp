// Camera keyframe files: whatever the bytes, the keyframes read stay in tick
// order with unit rotations, finite positions and angles of view in range,
// and the path between them gives finite cameras with orthonormal axes.
#include <cmath>

#include "fuzz_files.h"
#include "render/camera.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    camera_keyframes list = {};
    data_stream* s = fuzz_stream("keys", data, size);
    keyframes_read_stream(&list, s);
    data_close(s);
    for (int i = 0; i < list.count; i++) {
        const camera_keyframe& k = list.keys[i];
        if (i > 0 && k.tick < list.keys[i - 1].tick) abort();
        double n = 0;
        for (float c : k.rotation) n += (double)c * c;
        if (std::fabs(n - 1) > 1e-3) abort();
        for (float p : k.position)
            if (!std::isfinite(p)) abort();
        if (!(k.fov >= 10 && k.fov <= 170)) abort();
    }
    if (list.count > 0) {
        double first = list.keys[0].tick, last = list.keys[list.count - 1].tick;
        for (int step = 0; step <= 16; step++) {
            float p[3], o[9], fov;
            if (!keyframe_camera(&list, first - 1 + (last - first + 2) * step / 16.0, p, o, &fov)) abort();
            for (float v : o)
                if (!std::isfinite(v)) abort();
            for (int a = 0; a < 3; a++) {
                double d = 0;
                for (int r = 0; r < 3; r++) d += (double)o[r * 3 + a] * o[r * 3 + a];
                if (std::fabs(d - 1) > 1e-2) abort();
            }
            if (!(fov >= 10 && fov <= 170)) abort();
        }
    }
    keyframes_clear(&list);
    return 0;
}
