// Texture files: any bytes either fail to parse or give a picture that
// prepares into a consistent chain, a sequence whose steps name its images,
// or a link with a target.
#include <cstdlib>
#include <initializer_list>

#include "fuzz_files.h"
#include "render/texture_file.h"

namespace {

void check_chain(const mip_chain& c) {
    if (c.width < 1 || c.height < 1 || (c.channels != 3 && c.channels != 4) || !c.pixels) abort();
    // Touch the last byte of the chain.
    volatile uint8_t last = c.pixels[mip_chain_bytes(c.width, c.height, c.channels) - 1];
    (void)last;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_folder();
    texture_file f;
    if (!texture_file_parse("@fuzz.png", data, size, &f)) return 0;
    if (f.format == texture_format_link) {
        if (!f.link || !f.link[0]) abort();
    } else if (f.format == texture_format_anim) {
        const texture_sequence& q = f.sequence;
        for (int k = 0; k < q.image_count; k++) {
            check_chain(q.images[k]);
            if (q.images[k].width != q.images[0].width || (int64_t)q.images[k].width * q.images[k].height > 65536)
                abort();
        }
        for (int tick : {0, 1, 1000, 2147483647}) {
            int shown = texture_sequence_image(&q, 7, tick);
            if (shown < 0 || shown >= q.image_count) abort();
        }
    } else {
        for (const char* info : {(const char*)f.info, "[mip_custom][mip_max_alpha]"}) {
            texture_prepared t;
            if (texture_prepare(&f.picture, info, 2, "@fuzz.png", &t)) {
                check_chain(t.chain);
                texture_prepared_free(&t);
            }
        }
        mip_chain pixels;
        if (texture_pixel_image(&f.picture, 3, &pixels)) {
            check_chain(pixels);
            mip_chain_free(&pixels);
        }
    }
    texture_file_free(&f);
    return 0;
}
