// Robots in headless races.
#include "dwtool/race_robots.h"

#include <cstring>

#include "race/rules.h"
#include "robot/lines.h"
#include "robot/robot.h"
#include "sim/state.h"

// The library in memory is kept only when it is bound, has slots and came from this track's file
// for this skill; otherwise it is loaded. The analysis runs either way.
void race_robots_begin(int riders, int skill, bool testers) {
    char name[sizeof g_lines.track];
    bool same = g_lines.bound && lines_file_name(g_race.track_folder, skill, name, sizeof name) &&
                strcmp(name, g_lines.track) == 0 && g_lines.slots;
    if (!same) library_load(g_race.track_folder, skill, false);
    library_analyze();
    robot_roster roster;
    robot_roster_shuffle(&roster);
    int slots[max_riders], entries[max_riders];
    int count = 0;
    for (int slot = 0; slot < riders && slot < max_riders; slot++) {
        // Slots without a bike are skipped, so count can be below riders; each robot slot gets the
        // next pick from the shuffled roster.
        if (!g_sim.bikes[slot]) continue;
        g_sim.control_kind[slot] = control_robot;
        slots[count] = slot;
        entries[count++] = robot_roster_pick(&roster, nullptr);
    }
    robot_race_reset(slots, entries, count, testers);
}

bool race_robot_drives(int slot) {
    // The slot is range-checked before the arrays are indexed; a robot with no personality does
    // not drive.
    return slot >= 0 && slot < max_riders && g_sim.control_kind[slot] == control_robot &&
           g_robots[slot].personality != personality_none;
}

void race_robots_end() {
    for (int slot = 0; slot < max_riders; slot++) {
        // Every slot is reset and its personality cleared, so race_robot_drives is false for all
        // slots afterwards.
        robot_reset(slot);
        g_robots[slot].personality = personality_none;
    }
}
