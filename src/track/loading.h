// The loading display: every step of a load is announced (and logged),
// ticked during long loops (0 to 3 dots, shown at most every 0.125 s) and
// closed with "...done". The loading screen shows it through the hook; the
// longest gap between two updates is kept for the log.
#pragma once

struct loading_hooks {
    void (*show)(const char* text);
};
extern loading_hooks g_loading_hooks;
void loading_begin(const char* text);
void loading_tick();
void loading_end();
// The longest gap between two loading updates since the last clear, and the
// text shown before it.
void loading_delay_clear();
double loading_longest_delay(const char** text);

