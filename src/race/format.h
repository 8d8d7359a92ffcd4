// The race format as players read it: "5 laps", "10 minutes" or
// "10 minutes + 1 laps" (the start caption, the server's race announcement).
#pragma once

// The format of a race of time_limit ticks (0: none) and laps laps into
// text (cut to size). The minutes are rounded to the nearest whole minute.
void race_format_text_of(int time_limit, int laps, char* text, int size);
// The format of the current race (g_race_length).
void race_format_text(char* text, int size);
