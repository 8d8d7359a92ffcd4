// The demo fixture: a short race of the test driver's riders on rabbithill,
// recorded from the data just written.
#include "gen/gen.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "dwtool/race.h"
#include "files/data.h"
#include "sim/shape.h"
#include "sim/state.h"

namespace {

// Sets or clears an environment variable back to what it was.
void restore(const char* name, const std::string& value, bool had) {
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}

}  // namespace

bool gen_write_demo(const char* outdir, char* error, int error_size) {
    char path[1024];
    if (!gen_path(path, sizeof path, outdir, "demos/" "rabbithill_race.dwdemo")) {
        snprintf(error, error_size, "output folder name too long\n");
        return false;
    }
    // The race reads the data just written, with an empty home folder of its
    // own in front of it (so nothing a player keeps counts), removed after.
    const char* old_data = getenv("DW_HOME");
    const char* old_home = getenv("XDG_DATA_HOME");
    std::string data_was = old_data ? old_data : "", home_was = old_home ? old_home : "";
    char home[] = "/tmp/dwgen_home_XXXXXX";
    if (!mkdtemp(home)) {
        snprintf(error, error_size, "cannot make a home folder for the demo race\n");
        return false;
    }
    setenv("DW_HOME", outdir, 1);
    setenv("XDG_DATA_HOME", home, 1);
    data_reset_for_tests();

    headless_race_options o;
    headless_race_options_defaults(&o);
    o.riders = gen_demo_riders;
    o.gate_drop = 2 * 128;  // the race under way within the demo's ten seconds
    char message[512] = "";
    bool ok = headless_race_begin("rabbithill", &o, message, sizeof message) &&
              headless_race_record(path, message, sizeof message);
    while (ok && g_sim.tick < gen_demo_ticks) headless_race_tick();
    headless_race_end();
    shape_cache_free();
    if (!ok) snprintf(error, error_size, "the demo race: %s\n", message[0] ? message : "it could not start");

    restore("DW_HOME", data_was, old_data != nullptr);
    restore("XDG_DATA_HOME", home_was, old_home != nullptr);
    data_reset_for_tests();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return ok;
}
