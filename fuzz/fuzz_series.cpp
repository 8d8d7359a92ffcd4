// ".series" files and their standings: whatever the bytes, a series that is
// kept has 0 to 39 robots and at least one event, and standings read over
// it keep every position, round rank and total within the field.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "race/series.h"

namespace {

// A series of two robots and three events (one of them with negative
// points) whose standings the bytes give.
std::string fixed_series() {
    const char* events[][2] = {{"3 2 1", "0"}, {"3 2 1", "5 3 1"}, {"-9 2 1000000", "-5 3 1"}};
    std::string t = "\"Fixed\" 2 Expert 20 21 3\n";
    for (const auto& e : events) {
        t += "e testflat 0 1\n";
        for (const char* first : e) {
            t += first;
            int given = 1;
            for (const char* p = first; *p; p++) given += *p == ' ';
            for (int i = given; i < 40; i++) t += " 0";
            t += "\n";
        }
    }
    return t;
}

void check(const points_series& s) {
    if (s.robot_count < 0 || s.robot_count > series_robots_most || s.event_count < 1) abort();
    if (s.events_completed < 0 || s.events_completed > s.event_count) abort();
    int riders = s.robot_count + 1;
    for (int k = 0; k < s.events_completed; k++) {
        for (int i = 0; i < riders; i++) {
            if (s.events[k].positions[i] < 0 || s.events[k].positions[i] >= riders) abort();
            if (series_event_ends_round(&s, k) &&
                (s.events[k].round_ranks[i] < 0 || s.events[k].round_ranks[i] >= riders))
                abort();
        }
    }
    series_standing table[series_riders_most];
    if (series_standings(&s, table) != riders) abort();
    bool seen[series_riders_most] = {};
    for (int n = 0; n < riders; n++) {
        if (table[n].rider < 0 || table[n].rider >= riders || seen[table[n].rider]) abort();
        seen[table[n].rider] = true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    points_series s;
    data_stream* in = fuzz_stream("fuzz.series", data, size);
    if (series_read(in, "fuzz.series", nullptr, &s)) {
        check(s);
        series_free(&s);
    }
    data_close(in);

    static const std::string fixed_text = fixed_series();
    data_stream* fixed = fuzz_stream("fixed.series", (const uint8_t*)fixed_text.data(), fixed_text.size());
    if (!series_read(fixed, "fixed.series", nullptr, &s)) abort();
    data_close(fixed);
    in = fuzz_stream("fixed.series_standings", data, size);
    series_read_standings(in, &s);
    data_close(in);
    check(s);
    series_free(&s);
    return 0;
}
