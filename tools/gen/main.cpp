// dwgen OUTDIR: writes the game's data set into OUTDIR (the build runs it
// into the folder of the game program).
//
// dwgen --preview MODEL.jm [PICTURE] OUT.png: draws a model from four sides.
// dwgen --preview-bike DATADIR BIKE OUT.png [SKIN]: draws a catalogue bike
// with its rider on it, from the models and pictures in DATADIR (SKIN 1..3
// picks the rider's and the wheels' other pictures).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gen/bikes.h"
#include "gen/gen.h"

namespace {

const char usage[] =
    "usage: dwgen OUTDIR\n"
    "       dwgen --preview MODEL.jm [PICTURE] OUT.png\n"
    "       dwgen --preview-bike DATADIR BIKE OUT.png [SKIN]\n";

}  // namespace

int main(int argc, char** argv) {
    char error[1200];
    if (argc >= 2 && strcmp(argv[1], "--preview") == 0 && (argc == 4 || argc == 5)) {
        bool ok = gen_preview_model(argv[2], argc == 5 ? argv[3] : nullptr, argv[argc - 1], error, sizeof error);
        if (!ok) fprintf(stderr, "dwgen: %s", error);
        return ok ? 0 : 1;
    }
    if (argc >= 2 && strcmp(argv[1], "--preview-bike") == 0 && (argc == 5 || argc == 6)) {
        bool ok = gen_preview_bike(argv[2], argv[3], argc == 6 ? atoi(argv[5]) : 0, argv[4], error, sizeof error);
        if (!ok) fprintf(stderr, "dwgen: %s", error);
        return ok ? 0 : 1;
    }
    if (argc != 2 || argv[1][0] == 0 || argv[1][0] == '-') {
        bool help = argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0);
        fputs(usage, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    if (!gen_write_all(argv[1], error, sizeof error) || !gen_write_demo(argv[1], error, sizeof error)) {
        fprintf(stderr, "dwgen: %s", error);
        return 1;
    }
    char hex[41];
    if (gen_shape_digest(argv[1], hex)) printf("dwgen: data written to %s (generic shapes %s)\n", argv[1], hex);
    return 0;
}
