// The desktop's shell services: a message box and a folder opened in the
// file browser. Both go through the installed platform backend (window.h):
// the SDL one in the game, the scripted one in tests.
#pragma once

// Shows a message box; false when there is no display to show it on.
bool platform_message_box(const char* title, const char* text);
// Opens a folder in the desktop's file browser; false when that failed.
bool platform_open_folder(const char* path);

// The process's memory: the physical memory of the machine in bytes (0 when
// unknown), and asking the system to keep the process's resident set within
// a range (false when it refuses).
unsigned long long platform_physical_memory();
bool platform_set_working_set(unsigned long long minimum, unsigned long long maximum);
