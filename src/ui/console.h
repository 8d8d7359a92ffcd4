// The console: menu page 16, a one-line input over the game with a history
// of earlier lines and a view of the message list. A line that begins with
// "/" or "\" is a command (the table in console.cpp); any other line is a
// chat line for the race server. Every reply is a message line.
//
// The page is a unit the menus host: console_key takes the page's keys,
// console_draw draws it, and console_run runs one line without a screen.
// What the console shows is worked out into a plain record first
// (console_gather) and then drawn (console_draw_view), as the HUD does.
#pragma once

#include <cstdint>

#include "base/log.h"

enum {
    console_page = 16,          // the menu page that is the console
    console_line_max = 119,     // characters of the input line and of a history line
    console_history_size = 100, // earlier lines kept
    console_scroll_most = 950,  // message-view offset, lines back from the newest
    console_view_lines_most = 64,
};

struct console_state {
    char input[console_line_max + 1];
    int cursor;
    // [0] holds the line being typed while browsing; [1..count] the
    // earlier lines, newest first.
    char history[console_history_size + 1][console_line_max + 1];
    int history_count;
    int browse;  // 0: the typed line; k: history line k
    int scroll;  // 0..console_scroll_most
};
extern console_state g_console;

// What the frame lends the console.
struct console_hooks {
    // The frame-time histogram's eight counters (fpshist), or null.
    int* (*frame_histogram)();
    // The bike setup changed (readsetup): e.g. the race server hears of it.
    void (*setup_changed)();
};
extern console_hooks g_console_hooks;

// Runs one line: true when it is accepted (a command that matched, or a
// chat line that was not refused), false when refused (an unknown command,
// a chat line sent too soon, a command whose rider is missing).
bool console_run(const char* line);

// One pressed key on the console page: "enter" and "keypad enter" run the
// input line (an accepted line goes to the front of the history and the
// input empties; a refused one stays), "up" and "down" browse the history
// keeping what was typed, "page up" and "page down" scroll the message view
// by a line, every other key edits the input line.
void console_key(int32_t code);

// Opens the console page (the console key, the menus).
void console_open();

// Empties the input, the history and the scroll (start-up, tests).
void console_clear();

// ---------------------------------------------------------------------------
// The page as shown

struct console_view {
    char lines[console_view_lines_most][message_line_size];  // oldest first
    int line_count;
    char input[console_line_max + 1];
    int cursor;
    int scroll;
};

// The `rows` message lines (at most console_view_lines_most) that end
// `scroll` lines back from the newest, with the input line.
void console_gather(int rows, console_view* v);

// Lines of text the console page shows on a window of this height: the
// message rows and the input line (legible from 480 to 2160 pixels).
int console_rows(int height);

// Draws the page over whatever is on the screen (a GL context is current;
// the caller's matrices and state come back afterwards).
void console_draw_view(const console_view* v, int width, int height);
void console_draw(int width, int height);
