// The desktop's shell services: a message box and a folder opened in the
// file browser. Both go through the installed platform backend (window.h):
// the SDL one in the game, the scripted one in tests.
#pragma once

// Shows a message box; false when there is no display to show it on.
bool platform_message_box(const char* title, const char* text);
// Opens a folder in the desktop's file browser; false when that failed.
bool platform_open_folder(const char* path);
