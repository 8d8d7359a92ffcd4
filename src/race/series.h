// Points series: championships of several events against a fixed field of
// robots, with standings that carry over from one run of the game to the
// next.
//
// A series is a text file in the game data ending in ".series": its name,
// the robots (count, skill word, numbers) and its events, each a track with
// its race length, the points of every finishing position and, for an
// event that ends a round, the series points of every round position. An
// event is one moto; consecutive motos up to one whose round points start
// with a value other than 0 make a round, ranked by the moto points of its
// own motos (a tie goes to the better finisher of the round's last moto).
// The standings are the sums of the series points of every round.
//
// The result of every counted event is kept in the home folder, in
// "<file>_standings": a line per event, the finishing position (1 up) of
// each series rider, robots in file order, then the player.
#pragma once

#include "base/rider_slots.h"

struct data_stream;

enum {
    // The larger gate table has 40 slots, one for each robot and the player.
    series_robots_most = 39,
    series_riders_most = series_robots_most + 1,
    series_points_read = 40,  // points given for positions 1 to 40; 0 after
    series_name_size = 1024,
};

// The race reset's lineup codes a series uses: the player, and a robot by
// number (code + number).
enum { series_lineup_player = 1, series_lineup_robot = 1000 };

struct series_event {
    char* name;   // shown while it is raced
    char* track;  // the track folder
    int minutes;  // time limit, 0 for none
    int laps;
    int moto_points[series_points_read];   // by finishing position, index 0 the winner
    int round_points[series_points_read];  // by round position; [0] == 0: the event ends no round
    int positions[series_riders_most];     // each series rider's finishing position, 0-based
    int round_ranks[series_riders_most];   // each rider's rank in the round this event ends, 0-based
};

// One series. Its riders are the robots in file order (0..R-1) and the
// player (R).
struct points_series {
    char* file;       // file-list name, "rabbithill_cup.series"
    char* name;       // display name
    char* standings;  // data name of the standings file, "@rabbithill_cup.series_standings"
    int skill;        // the robots' lines: 0 novice, 1 amateur, 2 expert
    int robot_count;  // R, 0..series_robots_most
    int robot_numbers[series_robots_most];
    int event_count;  // at least 1
    series_event* events;
    int events_completed;  // events with a recorded result, at most event_count
    bool unsaved;          // the last write of the standings file failed
};

// Every series of the game data, in file-list order (start-up to shut-down).
extern points_series* g_series;
extern int g_series_count;

// The event being raced for points: a series index and its event number,
// or -1 and -1 for none.
struct series_entry {
    int series;
    int event;
};
extern series_entry g_series_in_progress;

// --- Loading ------------------------------------------------------------------------------------

// Start-up: reads every file-list name ending in ".series" and its
// standings. A series that cannot be read whole, has more than 39 robots or
// no event, or names a track that `track_known` refuses, is left out (the
// debug log says why). Replaces any series loaded before.
void series_load_all(bool (*track_known)(const char* folder));
// Frees every series (shut-down, tests).
void series_free_all();
// Reads one series file, naming it `file`: false (nothing kept) when it is
// malformed or refused as above; `track_known` null accepts every track.
bool series_read(data_stream* in, const char* file, bool (*track_known)(const char* folder), points_series* out);
// Reads the standings (events completed, positions, round ranks) of a read
// series: a line of R + 1 positions per event, counted from 1 and clamped to
// 1..R+1; the first line that does not hold exactly R + 1 numbers ends the
// reading, and lines beyond the event count are ignored. Null: none.
void series_read_standings(data_stream* in, points_series* s);
void series_free(points_series* s);

// The series whose file name (with or without ".series") or display name is
// `name`, or -1.
int series_find(const char* name);

// --- Racing ------------------------------------------------------------------------------------

// What the next event's race is made of.
struct series_race {
    int event;  // index of the event
    int lineup[max_riders];  // race reset lineup codes
    const char* track;       // its track folder
    int time_limit;          // ticks, 0 for none
    int laps;
    int skill;
};
// The next event of the series (the first not completed) as a race: on the
// first event the robots stand in slots 0 up in file order and the player
// after them; later, the gate tables put the previous event's last finisher
// on the first slot of the table and its winner on the last. False when
// every event is done or there is no such series.
bool series_next_race(int series, series_race* out);
// The event now being raced counts for the series (set after its race
// reset): its result is taken at the race's end or at the next reset.
void series_enter(int series, int event);

// The race's end (results written), every race reset and closing the race:
// when an event is in progress and is the series' next, its finishing order
// is recorded (the results order once the results are written, else the
// running order, in which the player is placed only when he has finished
// without a cutting penalty; a robot of the series absent from the race
// stays last) and the standings file rewritten. The event in progress is
// cleared in every case, so an event counts at most once. False when the
// standings file could not be written (the message list says so; the
// result counts in memory all the same).
bool series_finish_event();

// Forgets every result of the series and writes the emptied standings at
// once. False when they cannot be written (the forgetting stands).
bool series_reset_points(int series);

// Writes the standings file safely (a failed write keeps the old one and
// marks the series unsaved).
bool series_write_standings(points_series* s);

// Round ranks of every completed event that ends a round.
void series_compute_round_ranks(points_series* s);

// The name of the event being raced for points, or null.
const char* series_event_caption();

// --- Standings ---------------------------------------------------------------------------------

struct series_standing {
    int rider;         // 0..R-1 a robot (robot_numbers[rider]), R the player
    long long total;   // series points
    int latest_rank;   // rank in the latest completed round, 0-based; -1 before the first round
};
// Every series rider with his total, best first (equal totals: the better
// rank in the latest round, then file order). Returns R + 1.
int series_standings(const points_series* s, series_standing* out);
// The series points the rider earned in the round ended by event e (0 when
// the event is not completed or ends no round).
int series_round_points_of(const points_series* s, int rider, int e);
// Whether event e ends a round.
bool series_event_ends_round(const points_series* s, int e);
