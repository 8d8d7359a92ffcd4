// The line library: the riding lines robots follow, learnt per track and
// skill from the riders on the track, rated by the robots' results on them,
// chained into plans for a lap, and kept in the track's lines files.
//
// The unit is the segment: the stretch of a lap that ends at a segment
// checkpoint of the lap sequence (race/gates.h). Segment n of a rider's race
// lives in library row n on the first lap, and normal laps share their rows.
// Each row holds up to 45 lines; a line is a list of points 32 ticks apart
// with its recorded times and the robots' tests and fails on it.
//
// Learning runs from the lap counting: every 32nd tick a rider who is not a
// robot samples its line; at every segment checkpoint the line of the
// segment before is judged (kept when it is new and not too slow, dropped
// when the rider crashed), and robots report how their picked lines went.
#pragma once

#include "base/mem.h"
#include "base/rider_slots.h"

enum {
    lines_per_row = 45,
    line_point_ticks = 32,                 // between two points of a line
    line_no_time = 1000000,                // an empty time, and the largest a file may give
    line_most_points = 8192,               // a line with more points is dropped when read (17 minutes)
    line_plan_rules = 3,                   // rating rules 0..2 have plans
};
constexpr double line_missing_chain = 100000000;  // the cost of a chain that cannot be made

enum { skill_novice, skill_amateur, skill_expert, skill_count };

// A point of a line: the bike's main body; speed negative in the air.
struct line_point {
    float x, y, z;
    float speed;
    float lean;
};

struct line_slot {
    line_point* points;  // tracked allocation; null when empty
    int point_count;     // used when above 0
    int time1, time2;    // recorded: this segment, this and the next
    int tests;
    int best1, best2;
    int sum1, sum2;
    int fails;
    int last_picked;     // tick; survives emptying
    int id;              // unique while the program runs; 0 for none
};

struct line_library {
    line_slot* slots;  // rows x lines_per_row; null without a library
    int rows;          // F + N
    int first_rows;    // F: segment checkpoints of the first lap
    int normal_rows;   // N: of a normal lap
    int next_id;
    int* plans[line_plan_rules];  // line id per row, 0 for none
    // What the library belongs to: saved only when it was read from a file
    // or learnt something since, and only to the file it was read for.
    char track[256];
    int skill;
    bool bound;     // track and skill are set
    bool loaded;    // read from the track's file
    bool changed;   // learnt or tested something since
};
extern line_library g_lines;

// A rider's learning: two sample buffers used by segment parity, their
// taint bits, and for robots the ids of the lines picked for the last four
// segments (by segment number mod 4).
struct learning_state {
    dw_vector<line_point> samples[2];
    bool tainted[2];
    int memory[4];
    bool crash_seen;  // the rider's current fall has been counted
};
extern learning_state g_learning[max_riders];

// --- Names -------------------------------------------------------------------------------

// "novice", "amateur", "expert"; null for another number.
const char* skill_name(int skill);
// The skill of a name, -1 when it is none.
int skill_find(const char* name);
// The data name of a track's lines file: "@" + folder + "/lines_" + skill.
bool lines_file_name(const char* track, int skill, char* out, int size);

// --- Segments and rows ----------------------------------------------------------------------

// The segment number of lap sequence position p: the segment checkpoints
// before it. -1 without lap timing.
int lines_segment_of(int position);
// The library row of segment n; -1 without a library.
int lines_row_of(int segment);
line_slot* lines_row(int row);  // its 45 slots, null for a row out of range
int lines_used_in_row(int row);

// --- Library life ------------------------------------------------------------------------------

// Allocates an empty library for the loaded timing gates (no library
// without segment checkpoints), unbound.
void library_create();
// Saves (with `learn`), empties and frees it.
void library_free(bool learn);
// Empties every slot (last picked kept); the library is no longer loaded.
void library_clear();
void line_empty(line_slot* slot);
// The race reset's "Remembering lines": the previous library saved (with
// `learn`) and dropped, a new one made for the loaded gates and bound to
// (track, skill), then its lines file read. Whether a file was read.
bool library_load(const char* track, int skill, bool learn);
// Reads a lines file into the library (rows must match); false when it is
// missing or its row count differs (the library then stays empty).
bool library_read(const char* path);
// Writes the library in the file format, through a temporary file and a
// rename. False when it cannot.
bool library_write(const char* path);
// Writes the library to its own lines file when `learn` is set and it is
// bound and was loaded or changed.
bool library_save(bool learn);
// "Analyzing lines": trims full first-lap rows and computes the plans.
void library_analyze();

// --- Rating ----------------------------------------------------------------------------------------

// The cost in ticks of a line under rating rule 0..3 (1000000 when it lacks
// what the rule needs).
double line_cost(const line_slot* slot, int rule);
// The circle through three points in the ground plane: its centre and
// radius; three points in a line give a centre a million times their
// spacing away to the side.
void lines_circle(const line_point& p0, const line_point& p1, const line_point& p2, double* cx, double* cz,
                  double* radius);
// Whether line b may follow line a: b continues a's final curve.
bool lines_connect(const line_slot* a, const line_slot* b);
// The expected time of a slot (ticks) that eviction and learning compare.
int line_expected_time(const line_slot* slot);
// The eviction victim of a row, -1 when it has no candidate.
int pick_victim(int row);

// The cheapest chains from every line of segment a's row to every line of
// segment (a + count)'s row (the last line's cost not counted), with the
// predecessors to backtrack them.
struct chain_table {
    double cost[lines_per_row][lines_per_row];  // [start][end]
    dw_vector<unsigned char> previous;          // count x 45 x 45: [step][start][line]
    int first, count;
};
void chain_costs(int first_segment, int count, int rule, chain_table* out);
// The lines of the chain from `start` to `end`, one per step 0..count-1
// (the line in the row of segment first + step). False when there is none.
bool chain_backtrack(const chain_table* table, int start, int end, int* lines);
// The line plans of rules 0..2 from the normal lap, then the first lap.
void library_plan();

// --- Learning (from the lap counting) ------------------------------------------------------------

// Every tick before the crossing test: a rider who is not a robot samples
// its line on ticks that are multiples of 32.
void learning_sample(int slot);
// Every tick: a crash (the rider down, or the crash mark set while the bike
// stands still) spoils the segment in progress and gives a robot's picked
// lines their fails; the crash mark 1 becomes 2.
void learning_crash(int slot);
// The rider has just reached position k, a segment checkpoint; `expected`
// is false when the checkpoint was not the next one.
void learning_segment_end(int slot, int position, bool expected);
// A rider's learning state back to empty (resets and seeks).
void learning_clear(int slot);
