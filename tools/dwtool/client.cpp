// The dispatcher of the commands that draw: they link the client library.
#include <cstring>

#include "dwtool/commands.h"

int dwtool_client_run(int argc, char** argv) {
    static const struct {
        const char* name;
        int (*run)(int, char**);
    } drawing[] = {
        {"image", cmd_image},
        {"model", cmd_model},
        {"shot", cmd_shot},
        {"bench", cmd_bench_render},
    };
    for (const auto& d : drawing)
        if (strcmp(argv[0], d.name) == 0) return d.run(argc, argv);
    return dwtool_usage(argv[0]);
}
