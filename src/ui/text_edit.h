// Editing one line of text with the keys: the console's input line and the
// menus' text items. Typed characters go in at the cursor, backspace (the
// typed character 8) takes the one before it out, "delete" the one at it;
// "left", "right", "home" and "end" move the cursor.
#pragma once

#include <cstdint>

// A line of text held by the caller: at most max_length characters in
// text[] (which holds max_length + 1 bytes), the cursor 0..length.
struct text_edit {
    char* text;
    int max_length;
    int* cursor;
};

// Applies one pressed key. Returns true when the key is an editing key (it
// was used, even when it changed nothing, e.g. a character into a full
// line); false for every other key, which the caller may use. Only the
// printable characters 32..126 are typed in; the cursor is brought back
// inside the text first.
bool text_edit_key(const text_edit& e, int32_t code);

// Replaces the text (cut to fit) and puts the cursor at its end.
void text_edit_set(const text_edit& e, const char* text);
