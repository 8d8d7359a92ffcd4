// Editing one line of text.
#include "ui/text_edit.h"

#include <cstring>

#include "base/maths.h"
#include "platform/input.h"

namespace {

// Gives -1 when key_code does not know the name, so that key then matches only a code of -1.
int32_t named_key(const char* name) {
    int32_t code;
    return key_code(name, &code) ? code : -1;
}

}  // namespace

bool text_edit_key(const text_edit& e, int32_t code) {
    // These are static, so each name is looked up once, on the first call, and kept for every
    // later call.
    static const int32_t left = named_key("left"), right = named_key("right"), home = named_key("home"),
                         end = named_key("end"), del = named_key("delete");
    int length = (int)strlen(e.text);
    // A text longer than its room (set elsewhere) is cut, never overrun.
    if (length > e.max_length) {
        e.text[e.max_length] = 0;
        length = e.max_length;
    }
    int& at = *e.cursor;
    at = clamp_int(at, 0, length);
    if (code >= 32 && code <= 126) {
        if (length >= e.max_length) return true;
        // Moves the tail and its terminator one byte right. For "ab" with the cursor at 1, typing
        // 'x' moves 2 bytes (length - at + 1) and leaves "axb" with the cursor at 2.
        memmove(e.text + at + 1, e.text + at, (size_t)(length - at + 1));
        e.text[at++] = (char)code;
        return true;
    }
    if (code == 8) {
        if (at > 0) {
            // Moves the tail with its terminator one byte left, over the character before the
            // cursor.
            memmove(e.text + at - 1, e.text + at, (size_t)(length - at + 1));
            at--;
        }
        return true;
    }
    if (code == del) {
        // The length - at bytes taken from at + 1 include the terminator, so the text ends one
        // byte sooner.
        if (at < length) memmove(e.text + at, e.text + at + 1, (size_t)(length - at));
        return true;
    }
    if (code == left) {
        if (at > 0) at--;
        return true;
    }
    if (code == right) {
        if (at < length) at++;
        return true;
    }
    if (code == home) {
        at = 0;
        return true;
    }
    if (code == end) {
        at = length;
        return true;
    }
    return false;
}

void text_edit_set(const text_edit& e, const char* text) {
    size_t n = text ? strlen(text) : 0;
    if (n > (size_t)e.max_length) n = (size_t)e.max_length;
    if (n) memmove(e.text, text, n);
    e.text[n] = 0;
    *e.cursor = (int)n;
}
