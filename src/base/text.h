// Small text helpers shared by the readers, the catalogues and the tools.
// Pure functions on C strings; nothing here allocates.
#pragma once

#include <cstring>

// True when `text` ends with `tail`, byte for byte (case counts). A null
// text or tail gives false; an empty tail ends every text.
inline bool ends_with(const char* text, const char* tail) {
    if (!text || !tail) return false;
    size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::memcmp(text + n - m, tail, m) == 0;
}
