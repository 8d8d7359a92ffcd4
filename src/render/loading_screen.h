// The loading screen: what loaders show while a track or the program loads,
// drawn and presented at once so the window never stands frozen: the title
// picture, the current step (with its dots) and the version.
#pragma once

// The steps themselves, their dots and the longest wait between two of them
// are the loading display's (track/loading.h); this is what it shows them on.
struct loading_screen_state {
    const char* version;  // shown at the bottom right; null for none
    int frames;           // loading frames presented
};
extern loading_screen_state g_loading_screen;

// Shows one loading frame: takes every pending key event and drops it (the
// close request excepted, which stays queued), lets go of every control
// binding, then draws and presents the frame when the window hands one out.
void loading_screen(const char* message);

// The drawing alone, into the current context: black, the title picture
// covering the view, the message in white at the top left, the version in
// grey at the bottom right.
void loading_screen_draw(int width, int height, float fov, const char* message);
