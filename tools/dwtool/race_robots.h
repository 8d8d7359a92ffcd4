// Robot riders in headless races (dwtool race --robots, dwtool learn): the
// track's line library loaded for a skill, and robots from the robot table
// in the race's slots, driven by the game tick as in the game.
#pragma once

// Puts robots in slots 0..riders-1: the library of the loaded track at
// `skill` (kept when it is already the one in memory, as learning wants it),
// trimmed and planned; personalities from the shuffled robot table, or all
// "tester" with `testers`.
void race_robots_begin(int riders, int skill, bool testers = false);
// Whether the game tick's robot driver drives the slot.
bool race_robot_drives(int slot);
// The robots leave their slots (the library stays for the next race).
void race_robots_end();
