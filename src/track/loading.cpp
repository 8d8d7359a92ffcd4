// The loading display.
#include "track/loading.h"

#include <cstdio>

#include "base/clock.h"
#include "base/log.h"

loading_hooks g_loading_hooks;

namespace {

constexpr double loading_interval = 0.125;  // s between two shown ticks at least

// Holds the current step's text, the dot count, the time of the last shown tick, and the data for
// the longest-gap record.
struct loading_state {
    char text[128];
    int dots;
    double last_shown;
    double last_update;
    double longest;
    char longest_text[160];
    char last_text[160];  // what was shown last
};
loading_state s_loading;

void loading_show(const char* text) {
    double now = clock_real_seconds();
    // A gap is measured from the previous update; right after loading_delay_clear (last_update 0)
    // the first update records none. The text kept is what stood on screen during the gap.
    if (s_loading.last_update > 0 && now - s_loading.last_update > s_loading.longest) {
        s_loading.longest = now - s_loading.last_update;
        snprintf(s_loading.longest_text, sizeof s_loading.longest_text, "%s", s_loading.last_text);
    }
    s_loading.last_update = now;
    snprintf(s_loading.last_text, sizeof s_loading.last_text, "%s", text);
    if (g_loading_hooks.show) g_loading_hooks.show(text);
}

}  // namespace

void loading_begin(const char* text) {
    snprintf(s_loading.text, sizeof s_loading.text, "%s", text);
    s_loading.dots = 0;
    // Starting the tick clock here means the first loading_tick waits a full interval before
    // adding a dot.
    s_loading.last_shown = clock_real_seconds();
    log_printf("%s\n", text);
    loading_show(text);
}

void loading_tick() {
    double now = clock_real_seconds();
    // Ticks closer together than the interval are dropped, so tight loops can call this on every
    // item cheaply.
    if (now - s_loading.last_shown < loading_interval) return;
    s_loading.last_shown = now;
    // Dots count 1, 2, 3, 0, 1, and so on.
    s_loading.dots = (s_loading.dots + 1) % 4;
    char shown[160];
    // The step's text is cut to 64 characters and then 0 to 3 dots are taken from "...", e.g.
    // "Loading lighting.." after two shown ticks.
    snprintf(shown, sizeof shown, "%.64s%.*s", s_loading.text, s_loading.dots, "...");
    loading_show(shown);
}

void loading_end() {
    char shown[160];
    snprintf(shown, sizeof shown, "%.64s...done", s_loading.text);
    log_printf("%s\n", shown);
    loading_show(shown);
}

// Only the gap record is reset; the current step's text and dots stay.
void loading_delay_clear() {
    s_loading.longest = 0;
    s_loading.longest_text[0] = 0;
    s_loading.last_update = 0;
}

double loading_longest_delay(const char** text) {
    if (text) *text = s_loading.longest_text;
    return s_loading.longest;
}

