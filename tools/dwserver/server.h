// dwserver: a headless race server that speaks the race protocol from the
// server's side and runs the race with the game's own code.
//
// Clients join with hello and client info (the password proof checked), get
// the race (the track's name and digest), its riders one at a time, and the
// start; then the server relays every rider's state about 32 times a second,
// takes the clients' lap reports (checked against the track's checkpoints
// and the rider's own relayed positions) and passes them on as lap times,
// with the passages of its robots, which it races itself with the game's
// robot riders. When the race is complete it sends the results as message
// lines, pauses, and announces a new race.
//
// The server trusts nothing a client says about itself: every packet must
// come from the address that was given the slot and carry that slot and the
// client id; a rider's passages are only those the server accepted.
//
// Everything runs on one thread: server_step is called 128 times a second
// of race time (server_run does it against the clock).
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/rider_slots.h"
#include "net/client.h"
#include "net/reliable.h"
#include "platform/udp.h"

struct server_options {
    int port;               // 19800; 0: the system picks one (printed)
    char track[256];        // the track folder ("rabbithill")
    int laps;               // laps, or after a time limit the extra laps
    double minutes;         // time limit; 0: a race of laps
    double gate_drop;       // s from the race's start to the gate drop
    char password[128];     // "" for none
    int max_players;        // clients racing at once (their slots 0 up)
    int robots;             // robot riders in every race (slots after the players')
    int skill;              // the robots' lines: 0 novice, 1 amateur, 2 expert
    double gather;          // s from the first client's arrival to the first race
    double pause;           // s from a race's results to the next race
    double finish_wait;     // s after the first rider finished until the race is ended anyway
    double client_timeout;  // s of silence after which a client is dropped
    int flood_rate;         // datagrams a second a client may send; more are dropped, and a second's worth dropped kicks it
    char uploads[256];      // the folder files sent by clients are written to; "" takes no files
    long upload_max;        // bytes of one file at most
    int64_t upload_total;   // bytes one connection may have kept in all
    int64_t upload_folder_max;  // bytes the upload folder may hold in all
    bool no_arcade;         // forbid arcade physics
    int races;              // stop after this many races (0: run until stopped)
    double time_scale;      // race seconds per real second (tests run faster than life)
};
void server_options_defaults(server_options* options);

enum {
    server_pending_reports = 16,  // lap reports waiting for the rider's states at most
    server_lap_backlog = 4096,    // passages waiting to go to a client as lap times at most
};

// A passage: a rider's sequence index and the tick it crossed it.
struct lap_entry {
    int slot, index, tick;
};

// A lap report not yet decided: it waits for a state of the rider near its
// crossing tick.
struct lap_report {
    int index, tick;
    double received;  // server clock
};

// A file a client is sending: written to a temporary file in the upload
// folder, and given its name (never replacing a file) once it is whole.
struct server_upload {
    FILE* file;      // null: no upload
    char temp[320];  // the temporary file's path
    long bytes;      // written to it so far
};

// What the server knows of one client; its slot is its index in the table.
struct server_client {
    bool used;
    udp_address address;
    uint32_t id;
    uint32_t nonce;
    bool introduced;          // its client info was accepted
    net_rider_description description;
    double last_heard;        // server clock
    double last_periodic;     // server clock of the last once-a-second packet to it
    reliable_outgoing out;
    reliable_incoming in;
    uint32_t loaded_race;     // the race it said ready for, 0 none
    bool in_race;             // holds a race slot in the current race
    int newest_tick;          // newest tick of its rider's states (echoed for its ping)
    int ping;                 // ticks
    bool restart_wanted;
    bool kicked;              // goes at the next step (it was told why)
    int relay_next;           // where the next states datagram to it starts in the rider list
    lap_report pending[server_pending_reports];
    int pending_count;
    // Passages not yet sent to it: they go as one lap-times message of as
    // many as fit whenever nothing else waits for it, so the one message in
    // flight carries many when the riders pass often.
    lap_entry backlog[server_lap_backlog];
    int backlog_count;
    // Flood control: a budget of datagrams that refills at the flood rate.
    double budget;
    double budget_at;    // server clock of the last refill
    int flood_dropped;   // datagrams dropped since the budget was last full
    double last_chat;    // server clock of its last chat line relayed, -1 none
    server_upload upload;
    int64_t uploaded;          // bytes of the files it sent that were kept
    double refusal_said;       // server clock of the last refused upload logged
    int refusals_unsaid;       // refused uploads since then not logged
};

enum { phase_waiting, phase_racing, phase_results };

struct server_state {
    server_options options;
    int socket;
    FILE* log;
    server_client clients[max_riders];
    int phase;
    double clock;          // s since the server started (race time)
    double phase_started;  // clock when the phase began
    double first_arrival;  // clock when a client arrived with no race running, -1 none
    uint32_t race_id;
    int races_run;
    int time_limit, laps, gate_drop_tick;  // the current race's
    int lineup[max_riders];   // the current race's line-up (the race reset's codes)
    int first_finish_tick;    // -1 until a rider has finished
    int relayed_progress[max_riders];  // robots: sequence indices already passed on
    bool done;             // the races asked for are run and said
    // Bytes in the upload folder: its plain files at start-up, and each file
    // kept since (uploads under way are not in it).
    int64_t upload_folder_bytes;
};
extern server_state g_server;

// Opens the socket and loads the track (its name and digest for the race
// packet). False with a message in `error`.
bool server_start(const server_options* options, FILE* log, char* error, int error_size);
// One tick: datagrams handled, timeouts, the race phase, the race tick and
// the states relayed every fourth tick.
void server_step();
// Runs server_step against the clock until *stop is set or the races asked
// for are over; the log says what happens.
void server_run(volatile int* stop);
// Tells every client the server is going ("disconnected"), closes the socket
// and the race.
void server_stop();

// Forgets the client in a slot without a word to it: its queues, its upload
// (the temporary file removed) and everything else (start-up, fuzzing).
void server_client_reset(int slot);

// The bytes of the plain files in a folder (not those in folders within),
// at most INT64_MAX; 0 for a folder that cannot be read.
int64_t server_folder_bytes(const char* folder);

// Handles one datagram from an address (the receive step, tests, fuzzing).
void server_handle_datagram(udp_address from, const uint8_t* data, int size);

// The port the server listens on.
int server_port();

// --- The race (server_race.cpp): the game's code on the server's riders --------------------

// Makes the game ready to run races and loads the track; false with a message.
bool server_race_setup(const char* track, char* error, int error_size);
// Builds the race of the current line-up (g_server.lineup, the players'
// descriptions in g_remote_riders).
bool server_race_begin();
// One game tick of the race.
void server_race_tick();
// The description of a robot (or any created rider) in a slot, for the rider packets.
void server_rider_description(int slot, net_rider_description* d);
// Ends the race now: the results of the riders as they stand.
void server_race_force_results();
// Writes the results lines (the log and the clients' message lines).
void server_race_results_lines(void (*line)(const char* text));
// Frees the race and the track.
void server_race_close();
