// The whole data set, in the order it is written.
#include <cstdio>

#include "files/data.h"
#include "gen/bikes.h"
#include "gen/course.h"
#include "gen/gen.h"

// Writes each part of the data set into outdir in a fixed order. The && chain stops at the first
// writer that returns false, and that writer's message is left in error.
bool gen_write_all(const char* outdir, char* error, int error_size) {
    char folder[1024];
    // An empty name gives "outdir/". The call fails only when that path does not fit in the
    // 1024-byte folder buffer.
    if (!gen_path(folder, sizeof folder, outdir, "")) {
        snprintf(error, error_size, "output folder name too long\n");
        return false;
    }
    // Called with the trailing-slash path before any writer runs.
    data_make_folders(folder);
    // The sky gets rabbithill_course's sun vector. gen_write_course_track later copies the same
    // def->sun into the track's lighting, so the sky and the track use one sun direction.
    return gen_write_shapes(outdir, error, error_size) && gen_write_textures(outdir, error, error_size) &&
           gen_write_sky(outdir, rabbithill_course.sun, error, error_size) &&
           gen_write_fonts(outdir, error, error_size) && gen_write_hud(outdir, error, error_size) &&
           gen_write_title(outdir, error, error_size) &&
           gen_write_icons(outdir, error, error_size) &&
           gen_write_bike_models(outdir, error, error_size) && gen_write_rider_models(outdir, error, error_size) &&
           gen_write_gate_model(outdir, error, error_size) &&
           gen_write_sounds(outdir, error, error_size) && gen_write_scenery_models(outdir, error, error_size) &&
           gen_write_model_textures(outdir, error, error_size) &&
           gen_write_testflat(outdir, error, error_size) && gen_write_testramp(outdir, error, error_size) &&
           gen_write_course_track(outdir, &rabbithill_course, error, error_size) &&
           gen_write_series(outdir, error, error_size);
}
