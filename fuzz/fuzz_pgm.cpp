// The grey image reader (P5, P2).
#include "files/image.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    image img;
    data_stream* s = fuzz_stream("in.pgm", data, size);
    if (image_read_grey(s, &img)) {
        // A successful grey read must give exactly one channel per pixel; any other count aborts
        // the run.
        if (img.channels != 1) abort();
        image_free(&img);
    }
    // The stream is closed whether or not the read succeeded.
    data_close(s);
    return 0;
}
