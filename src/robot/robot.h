// Robot riders: the personalities and the driver that turns the line
// library's lines into control values (the robot table is in roster.h).
//
// A robot rides the simulated bike as a player does: once per tick, before
// its bike step, it writes the nine control values. It follows a path
// stitched from library lines, picking the next line one segment ahead and
// joining it to the path with a Hermite curve; it steers by the lean it
// wants, controls its speed from the path's recorded speeds, gives way to
// riders ahead, gets ready for jumps, has a start procedure at the gate and
// a recovery for when it is stuck.
#pragma once

#include "base/mem.h"
#include "base/rider_slots.h"
#include "robot/lines.h"
#include "robot/roster.h"

struct bike_state;
struct terrain;

enum {
    personality_none,
    personality_kestrel,
    personality_osprey,
    personality_harrier,
    personality_tester,
    personality_count
};

struct robot_personality {
    const char* name;
    int rule_close;      // rating rule when racing close
    int rule_ahead;      // when leading by more than the threshold
    double lead_threshold;  // s
    double reaction_min, reaction_max;  // s after the gate drop
};
extern const robot_personality g_personalities[personality_count];

struct robot_state {
    int personality;
    dw_vector<line_point> path;
    int horizon;
    int pick_counter;
    int last_progress;   // tick
    int furthest;        // the furthest path index the horizon has reached:
                         // only moving it beyond that is progress
    int recovery;        // 0 = driving
    double start_timer;  // s; 0 = not drawn, negative = a blip
    double last_throttle;
    int corner_tick;     // tick the grip last limited the lean wanted
    bool finish_slowed;
    // The pursuit's recovery.
    int backing_until;   // tick: backing up to turn towards the path
    int stopped_since;   // tick the bike stopped while recovering, -1 moving
    bool was_down;       // the rider was down at the last tick
    // Lifted back onto the path when the horizon's 40-s moves pass without
    // a checkpoint (see recovery_begin).
    int held_progress;   // the rider's checkpoint progress at the last move, -1 none
    int held_moves;      // moves in a row without a checkpoint passed
};
extern robot_state g_robots[max_riders];

// How the robots steer (every robot alike):
// - robot_steering_pursuit (the default): straight at a point on the path a
//   speed-dependent distance ahead, on the bike as its setup has it (arcade
//   physics by default); stuck, it rides or backs up towards the path and is
//   pushed back to it from 10 s.
// - robot_steering_lean: the lean wanted for the turn to a point ahead,
//   limited by the grip and the ground's slope, reached at a limited lean
//   rate by counter-steering, on the full physics (arcade turned off); stuck,
//   it leans its way back to the path and is pushed from 19 s.
// Everything else (lines, start, speeds, jumps, traffic) is the same. The
// README compares the two.
enum { robot_steering_pursuit, robot_steering_lean };
extern int g_robot_steering;
// The steering named "pursuit" or "lean", or -1.
int robot_steering_find(const char* name);

// What the driver reads besides the simulation state.
struct robot_context {
    const terrain* ground;  // may be null
    double ready_seconds;   // the ready time
    bool practice;          // every robot explores (rule 3)
    bool debug;
};

// Sets the personality by name; an unknown name is logged and takes kestrel.
void robot_assign(int slot, const char* personality);
int robot_personality_find(const char* name);
// Clears a slot's robot state (race reset), the personality kept.
void robot_reset(int slot);
// The driver: the rider's controls for this tick. Nothing for a slot that
// is not a robot.
void robot_tick(int slot, const robot_context* context, float controls[control_values]);
// Reads where every rider is and how fast it goes, once for all the robots
// of a tick: the game tick calls it before they choose. (A robot ticked at
// another tick than the last read reads the field itself.)
void robot_see_field();
// The bike's fractional index on its path; -1 with no path.
double robot_path_position(int slot);
// Where a robot that fell is turned when it gets up: its horizon point.
// False for a rider that is not a robot or has no path (the bike step then
// has its own). The race reset installs it as the bike step's realign target.
bool robot_realign_target(const bike_state* bike, double target[3]);
// Once a robot has finished: it rides on round the course at a cool-down
// pace (its path from here on slowed to 60 %), out of the way of the riders
// still racing.
void robot_finished(int slot);

// Robots take their slots in the race reset: every slot's personality is
// cleared, then each listed robot slot gets its robot table entry's
// personality (tester with `practice`) and a cleared state. The reset
// creates the bikes from the entries.
void robot_race_reset(const int* slots, const int* entries, int count, bool practice);
