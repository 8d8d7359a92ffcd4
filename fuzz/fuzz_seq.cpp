// Animated ".seq" sequences: the input is what follows "ANIM1" (the header
// numbers, the steps and the images, J7 in the file or PNG by data name; a
// 4 x 2 "@frame.png" and an RGB "@frame_rgb.png" are there to be named).
// Any text either fails or gives images of one size and channel count, within
// the pixel limit, and steps that name them at every tick.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/mem.h"
#include "files/image.h"
#include "fuzz_files.h"
#include "render/texture_file.h"

namespace {

void write_frames() {
    static bool written;
    if (written) return;
    written = true;
    for (int channels : {4, 3}) {
        image img;
        if (!image_alloc(&img, 4, 2, channels, 1)) abort();
        for (int k = 0; k < 4 * 2 * channels; k++) img.pixels[k] = (uint8_t)(k * 29);
        if (!image_save(channels == 4 ? "@frame.png" : "@frame_rgb.png", &img)) abort();
        image_free(&img);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_folder();
    write_frames();
    static const char head[] = "ANIM1 ";
    size_t n = sizeof head - 1;
    uint8_t* file = (uint8_t*)mem_alloc_or_die(n + size + 1);
    memcpy(file, head, n);
    if (size) memcpy(file + n, data, size);
    texture_file f;
    bool ok = texture_file_parse("@fuzz.seq", file, n + size, &f);
    mem_free(file);
    if (!ok) return 0;
    if (f.format != texture_format_anim) abort();
    const texture_sequence& q = f.sequence;
    if (q.length < 1 || q.image_count < 1 || q.ticks_per_step < 1 || !q.steps || !q.images) abort();
    for (int k = 0; k < q.length; k++)
        if (q.steps[k] < 0 || q.steps[k] >= q.image_count) abort();
    for (int k = 0; k < q.image_count; k++) {
        const mip_chain& c = q.images[k];
        if (c.width != q.images[0].width || c.height != q.images[0].height || c.channels != q.images[0].channels)
            abort();
        if (c.width < 1 || c.height < 1 || (int64_t)c.width * c.height > sequence_max_pixels) abort();
        volatile uint8_t last = c.pixels[mip_chain_bytes(c.width, c.height, c.channels) - 1];
        (void)last;
    }
    for (int start : {0, 7, -2147483647 - 1})
        for (int tick : {0, 1, 1000, 2147483647}) {
            int shown = texture_sequence_image(&q, start, tick);
            if (shown < 0 || shown >= q.image_count) abort();
        }
    texture_file_free(&f);
    return 0;
}
