// Option and command tables as the programs print them: a line of the
// --help text, and an entry of a manual page (roff), from which the build
// makes the manual pages.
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

// An entry of a manual page's list: ".TP", the name in bold with its
// argument in italics (none when null or empty), and the help text.
inline void roff_entry(FILE* out, const char* name, const char* argument, const char* help) {
    fputs(".TP\n.B ", out);
    roff_write(out, name);
    if (argument && argument[0]) {
        fputs(" \\fI", out);
        roff_write(out, argument);
        fputs("\\fR", out);
    }
    fputc('\n', out);
    roff_write(out, help);
    fputc('\n', out);
}

// A line of --help: "  --name VALUE" in a column `width` characters wide,
// then the help text.
inline void option_help_line(FILE* out, const char* name, const char* value, const char* help, int width) {
    char head[96];
    snprintf(head, sizeof head, "%s%s%s", name, value ? " " : "", value ? value : "");
    fprintf(out, "  %-*s %s\n", width, head, help);
}
