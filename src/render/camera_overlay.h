// The track cameras' overlay, drawn over the scene like a television
// broadcast: a ticker of the running order along the top and the lap flag
// box at the top right.
#pragma once

// What the ticker shows of one rider.
struct ticker_entry {
    int position;   // 1 for the leader
    char number[8];
    char name[32];
    double behind;  // seconds behind the rider ahead at the last gate both passed; <= 0 not shown
};

// The ticker's entry for place i of the running order (the rider's place,
// plate number, name and time behind the rider ahead); false when that
// place's slot holds no rider.
bool ticker_entry_of(int i, ticker_entry* e);

// The first entry drawn and the strip's shift (in entries, 0..1) at a
// clock time: one entry every 2 seconds, and one blank entry after the last.
void ticker_scroll(double clock, int entries, int* first, double* shift);

// Draws the overlay for the current race at the given program clock.
void camera_overlay_draw(int width, int height, double clock);
