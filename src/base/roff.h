// Text for a manual page (roff): the programs print their option and
// command tables this way and the build makes their manual pages of it.
#pragma once

#include <cstdio>

// Writes text with "-" and "\" escaped and a leading "." or "'" guarded, so
// that roff prints it as it is.
inline void roff_write(FILE* out, const char* text) {
    if (text[0] == '.' || text[0] == '\'') fputs("\\&", out);
    for (const char* p = text; *p; p++) {
        if (*p == '-' || *p == '\\') fputc('\\', out);
        fputc(*p, out);
    }
}
