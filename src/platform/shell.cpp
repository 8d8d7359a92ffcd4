// The desktop's shell services, through the installed backend.
#include "platform/shell.h"

#include "platform/window.h"

bool platform_message_box(const char* title, const char* text) { return platform_current()->message_box(title, text); }
bool platform_open_folder(const char* path) { return platform_current()->open_folder(path); }
