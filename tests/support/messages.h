// The on-screen message lines as a test reads them.
#pragma once

#include <cstring>

#include "base/log.h"

// True when a line of the message ring (shown or since scrolled away)
// holds text.
inline bool message_shown(const char* text) {
    for (const auto& line : g_messages.lines)
        if (strstr(line, text)) return true;
    return false;
}
