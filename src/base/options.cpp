/*
 * Reads KWIL_OPTIONS at the first lookup into a copy kept until options_free or a test reset,
 * after which the next lookup reads it again. Each lookup searches that copy for "[name:" and
 * parses the text after it.
 */
#include "base/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/mem.h"

namespace {

bool s_read = false;
char* s_text = nullptr;  // kept for the whole run

const char* variable() {
    if (!s_read) {
        s_read = true;
        const char* v = getenv("KWIL_OPTIONS");
        s_text = mem_strdup(v ? v : "");
    }
    return s_text ? s_text : "";
}

// The text after "[name:", or null.
const char* find_value(const char* name) {
    char key[64];
    // The name is cut to 60 characters so that "[", ":" and the terminator still fit in the 64
    // bytes.
    snprintf(key, sizeof key, "[%.60s:", name);
    // The first matching entry wins, and the opening bracket keeps "[rate:" from matching inside
    // "[sound-rate:".
    const char* at = strstr(variable(), key);
    return at ? at + strlen(key) : nullptr;
}

}  // namespace

bool option_bool(const char* name, bool default_value) {
    const char* v = find_value(name);
    if (!v) return default_value;
    if (!strncmp(v, "yes]", 4) || !strncmp(v, "on]", 3)) return true;
    if (!strncmp(v, "no]", 3) || !strncmp(v, "off]", 4)) return false;
    log_printf("unrecognized setting for %.60s\n", name);
    return default_value;
}

int option_int(const char* name, int default_value) {
    const char* v = find_value(name);
    if (!v) return default_value;
    const char* p = v;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '+' || *p == '-') p++;
    // Without this check a value with no digit would parse as 0, which looks the same as a real
    // "[name:0]".
    if (!isdigit((unsigned char)*p)) {
        log_printf("unrecognized setting for %.60s\n", name);
        return default_value;
    }
    long value = strtol(v, nullptr, 10);
    // Clamps to the int range where long is wider: "9999999999" gives 2147483647.
    if (value > 2147483647L) value = 2147483647L;
    if (value < -2147483647L - 1) value = -2147483647L - 1;
    return (int)value;
}

void options_free() { options_reset_for_tests(); }

void options_reset_for_tests() {
    mem_free(s_text);
    s_text = nullptr;
    s_read = false;
}
