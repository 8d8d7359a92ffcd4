// Race rules: the race length, the start, the running order, ghosting on a
// race server, the penalty for cutting the track, the end of the race, the
// results file, and the time trial.
//
// The running order (g_race.running_order) puts the rider with the most
// checkpoint passages first, on equal passages the one who got there first,
// then the lower slot. The results order is the same once every rider who
// cut the track has had the time the field needed for the stretch he skipped
// (plus a second) added to his last passage; a penalty longer than his best
// lap costs him whole laps instead. Once the race is complete the results are
// written and everything here stays frozen until the next race.
#pragma once

#include "base/rider_slots.h"
#include "base/units.h"

enum {
    race_undecided_lap = 1000000,  // the finish or halfway lap while a timed race runs
    race_no_contribution_ticks = 60 * ticks_per_second,  // the expected stretch when nobody rode it cleanly
    race_false_start_ticks = 15 * ticks_per_second,
    race_gate_fall_window = 10 * ticks_per_second,  // the gate bars move until this long after the drop
};

// A rider's place in the running order.
struct running_entry {
    int slot;
    int progress;      // checkpoint passages counted (race/laps.h)
    int last_passage;  // tick of its last recorded passage, 0 before the first
};

// The race: who rides it, in what order they run, and where. The frame sets
// the slots, the server flag and the track before a race; the rules keep the
// running order. The clock and the bikes are the simulation's (sim/state.h).
struct race_state {
    int lineup[max_riders];
    int local_slot;  // the player's slot, no_slot for none
    running_entry running_order[max_riders];
    int running_count;
    bool on_server;
    bool time_trial;
    bool passages_told[max_riders];  // the rider's passages come from the network, not counted here
    char track_folder[256];  // the loaded track's folder name, "" for none
};
extern race_state g_race;

// The results file in the home folder ("\r\n" line ends).
constexpr char race_results_file[] = "@results.txt";

struct race_length {
    int time_limit;   // ticks; 0: a race of extra_laps laps
    int extra_laps;   // the configured laps; with a time limit, the laps after the lap in which time ran out
    int finish_lap;   // the lap whose lap line ends the race; race_undecided_lap until a timed race decides it
    int halfway_lap;  // shown as the halfway mark; race_undecided_lap until decided
};
extern race_length g_race_length;

struct race_results {
    running_entry order[max_riders];  // progress and last passage with the cutting penalty
    int count;
    bool written;  // the race is complete: order, length and results stay as they are
};
extern race_results g_results;

// What a race server decides for this client (the client's network code
// fills it in).
struct server_race {
    double ghost_delay;        // s into the race before riders who lag are ghosted (10)
    double ghost_factor;       // slack on the leader's time for a stretch (1.5)
    bool warmup;               // the server runs no race: riders just ride
    float start_position[3];   // the local player's chassis on the grid
    int false_start_penalty;   // ticks of the penalty still to serve
    int newest_data_tick[max_riders];  // tick of the newest data the server sent for each remote rider
};
extern server_race g_server_race;

// The time trial: the player in slot 0 against the ghost of the fastest lap in slot 1.
struct time_trial_state {
    int best_lap_ticks;   // 0: none yet
    int last_lap_ticks;   // the player's last lap; 0 after a restart
    int previous_lap[2];  // laps completed by slots 0 and 1 at the previous tick
};
extern time_trial_state g_time_trial;

// The parts of the rules that belong to other areas; an empty entry is
// skipped, so the rules work without them.
struct race_hooks {
    // Whether the replayed rider in `slot` has no recorded state within the
    // last `ticks` ticks (state history). Unset: it always has.
    bool (*history_silent)(int slot, int ticks);
    // A time-trial lap is done and its demo kept or not: the fastest lap's
    // riders come back as ghosts in slots 1 up from the lap line, and the
    // next lap's recording starts.
    void (*time_trial_next_lap)();
    // The time trial restarts: the ghosts ridden so far go away.
    void (*time_trial_remove_ghosts)();
    // The player completed a time-trial lap: its recording is closed and,
    // when `keep`, the lap becomes the track's fastest lap (the ghost's
    // playback closed first).
    void (*time_trial_lap_done)(bool keep);
    // A robot finished the race (its driver stops learning and racing).
    void (*robot_finished)(int slot);
    // The line library learns from every passage test: the rider's sample
    // and crash mark, and the segment that ended at `checkpoint` (completed
    // false: discarded after a jump over checkpoints).
    void (*learning_sample)(int slot);
    void (*learning_crash)(int slot);
    void (*learning_segment_end)(int slot, int checkpoint, bool completed);
    // The rider's learning state back to empty (its progress was set).
    void (*learning_clear)(int slot);
};
extern race_hooks g_race_hooks;

// --- A new race -----------------------------------------------------------------

// The race-control part of a race reset, for the reset, tests and tools:
// the race length, the gate drop at `gate_drop_tick`, the gate bars raised
// (their objects posed so),
// every rider's progress and finish cleared, the false-start and time-trial
// state cleared, the results open again, then the order and results updated.
// Call it with the riders in their slots (an empty field is a complete race).
void race_control_reset(int time_limit, int laps, int gate_drop_tick);
// The race length: `laps` laps, or with a time limit (ticks) that many laps
// after the lap in which the time ran out.
void race_set_length(int time_limit, int laps);
// The server state's defaults: ghost delay 10 s, factor 1.5, no warm-up, no penalty.
void server_race_defaults();

// --- Order and results -------------------------------------------------------------

// Sorts entries into running order: most progress first, then the earlier
// last passage, then the lower slot (heap sort).
void race_sort_order(running_entry* entries, int count);
// Rebuilds the running order from the riders and sorts it.
void race_rebuild_running_order();
// The leader's slot, or no_slot with an empty field.
int race_leader();
// On every passage, every 512 ticks on a server, and at resets: the running
// order, the halfway and finish laps of a timed race, and, once the race is
// complete, the penalties, the results order, "results.txt" and the points
// series. Nothing once the results are written.
void race_update_order_and_results();
// Ends the race as it stands, when the server's rule (not every rider home)
// ends it: the results of the passages known, riders still out listed as
// not finished, the file written when the first rider took the flag.
// Nothing once the results are written.
void race_end_now();
// The results order from the running order: every rider's entry with its
// cutting penalty, sorted. (The update does this once the race is complete;
// tools call it to show results of a race that is not.)
void race_build_results();
// Whether the rider has taken the finish: its flag, or it has passed a lap
// line no earlier than the leader passed the race's last one (which then
// sets its flag).
bool race_finished(int slot);
// The rider's running-order entry with its cutting penalty applied: each
// run of skipped checkpoints ridden faster than the field's time for that
// stretch plus a second costs the difference; a penalty above the rider's
// best lap costs whole laps first. Returns the penalty in ticks added to the
// last passage.
int race_apply_cutting_penalty(running_entry* entry);
// Average ticks the field needs from passage index `first` to `last`
// (first may be -1: from tick 0), over the riders who rode it with no
// checkpoint missed; 7680 (60 s) when nobody did.
int race_expected_stretch_ticks(int first, int last);
// Writes the results file (safely: a failed write keeps the old file) with
// `date` as its time stamp, seconds since 1970. False when it cannot.
bool race_write_results(const char* path, long long date);
// Line k of the results order as text: "1. #12 kx250f(2017) 1 lap 1:32.180"
// (laps and the time of the last passage from the gate drop, with the
// cutting penalty; "not finished" after a rider who has not). False, text
// empty, past the end.
bool race_result_line(int k, char* text, int size);
// The results screen's penalty line of a results entry ("  7 penalized 1 lap
// 12.50 seconds for cutting track"); false, text empty, when it has none.
bool race_penalty_text(const running_entry* entry, char* text, int size);

// --- The start ---------------------------------------------------------------------

// Game tick step: the gate bars stay up until the drop, then fall (until 10 s
// after it); a bar touched by a rider at this tick stops falling for the tick
// (the tick stamps gate_touched). Each bar's object is posed to its angle.
void race_animate_start_gates();
// Game tick step on a server, for the local player: before the drop the
// rider holds a foot down, and one who moves 3 ft off his start position gets
// a penalty that holds him with the brakes on until 15 s after the drop.
void race_false_start(int slot);

// --- Ghosting on a server ---------------------------------------------------------------

// Whether the rider took too long over the stretch from passage i - 1 to i:
// longer than the first rider past it took, times the ghost factor, plus the
// ghost delay.
bool race_way_behind(int slot, int i);
// Not finished, past the first checkpoint and not way behind at any of its
// last few passages.
bool race_racing_normally(int slot);
// Whether a remote rider is left out of the local player's contacts: its data
// is a second old, or it lags while the player races normally.
bool race_ghosted(int slot);

// --- Time trial ---------------------------------------------------------------------------

// Game tick step 2: the laps of slots 0 and 1 before this tick.
void race_time_trial_remember();
// Game tick step 12: a lap completed by the ghost or the player updates the
// best lap; the player starts the next lap from the lap line.
void race_time_trial_tick();
// Puts the player back a few checkpoints before the lap line and starts over.
void race_time_trial_restart();

// Seats a rider at rest facing `heading` with its chassis over (x, z): from
// the height of the grid cell under it, raised a quarter foot at a time
// while it touches the ground or one of the track's solid objects (not the
// starting-gate bars), then lowered 1/256 ft at a time until its tyres just
// touch the ground (or it would touch an object). The one seating of every
// rider: the grid, the time trial's restart, the tools' chosen spots. False
// for an empty slot or without terrain.
bool race_place_rider(int slot, double x, double z, double heading);
