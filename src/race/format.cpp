/*
 * Builds the race format text from a limit in ticks and a lap count: a limit at or below 0 gives
 * laps only, laps at or below 0 give minutes only, and otherwise both; race_format_text passes in
 * the current g_race_length.
 */
#include "race/format.h"

#include <cstdio>

#include "base/units.h"
#include "race/rules.h"

void race_format_text_of(int time_limit, int laps, char* text, int size) {
    if (!text || size <= 0) return;
    // Rounded once, from the ticks: a limit set as 10 minutes stays 10.
    int minutes = (int)(time_limit * tick_length / 60 + 0.5);
    if (time_limit <= 0)
        snprintf(text, (size_t)size, "%d laps", laps);
    else if (laps <= 0)
        snprintf(text, (size_t)size, "%d minutes", minutes);
    else
        snprintf(text, (size_t)size, "%d minutes + %d laps", minutes, laps);
}

void race_format_text(char* text, int size) {
    race_format_text_of(g_race_length.time_limit, g_race_length.extra_laps, text, size);
}
