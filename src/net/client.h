// The race server client: the connection state machine, every packet in
// both directions, reliable messages, time keeping against the server's
// tick, and artificial lag and loss for testing.
//
// The game (or a headless tool) asks for a connection with
// net_connect_request and calls net_step once per tick, after the local
// controls are applied and before the game tick; the game tick waits until
// the first server tick has arrived (g_net.newest_server_tick above 0). The
// server decides the track, the line-up and the race length; the client
// loads the race through net_hooks.start_race, sends its rider's state
// every fourth tick and its checkpoint passages as lap reports, and places
// the other riders from the states the server relays.
//
// Everything runs on the caller's thread; the socket never blocks, and a
// host name is looked up on a thread of its own (platform/udp.h).
#pragma once

#include <cstdint>

#include "base/rider_slots.h"
#include "net/packet.h"
#include "net/reliable.h"
#include "platform/udp.h"

// Connection states (the value is what the protocol's state table calls them).
enum {
    net_contacting = 0,           // sending hello once a second
    net_introducing = 3,          // sending client info
    net_track_acknowledged = 5,   // the race's track is known
    net_lineup_acknowledged = 7,  // riders of the line-up are arriving
    net_loaded = 9,               // the race is built; ready until the server's clock comes
    net_racing = 11,              // states every fourth tick
    net_restarting = 14,          // a new race was announced
    net_leaving = 15,             // sending leave until the server says disconnected
};

// Line-up codes of the coming race, per slot: the race reset's own codes for
// the local player and a rider of the race server.
enum { net_lineup_none = 0, net_lineup_local = 1, net_lineup_remote = 5 };

enum {
    net_receive_most = 256,      // datagrams handled in one step at most
    net_redirects_most = 3,      // redirects followed in one connect
    net_fake_queue_most = 1024,  // datagrams held back by the artificial lag
    net_address_max = 127,
};
constexpr double net_leave_give_up_seconds = 5;   // leaving closes anyway after this long
constexpr double net_silence_seconds = 30;        // the server is gone after this long unheard
constexpr double net_lookup_give_up_seconds = 5;  // a host name that takes longer is not found

// A rider description (what the server relays of each rider): the bike, the
// riding gear, bike and wheel graphics and helmet (data names of pictures,
// "" for the bike's own), the number plate and the name. Texts that come
// from the wire keep at most net_text_field_max characters, no control
// characters and no "|"; pictures are kept only when the game has a file of
// that name, and a bike only when the catalogue knows it.
struct net_rider_description {
    char bike[net_text_field_max + 1];
    char gear[net_text_field_max + 1];
    char bike_graphics[net_text_field_max + 1];
    char wheels[net_text_field_max + 1];
    char helmet[net_text_field_max + 1];
    char number[4];
    char name[net_text_field_max + 1];
    bool given;  // a description was read into it (an empty record describes nobody)
};

// Who rides the remote slots of a race on a server: the race reset creates
// the riders of net_lineup_remote slots from these (the client fills them
// from the server's rider packets, the server from its clients).
extern net_rider_description g_remote_riders[max_riders];

// Writes a description as the protocol text ("%s|%s|%s|%s|%s\n%s\n%s"), or
// its short form ("%s\n%s\n%s": bike, number, name) when the whole text does
// not fit `capacity` bytes with its terminator; "" when not even that fits.
void net_description_format(const net_rider_description* d, char* out, int capacity);
// Reads a description text from the wire into *d, cleaning every field.
void net_description_parse(const char* text, net_rider_description* d);
// The local player's description from the current bike setup.
void net_description_local(net_rider_description* d);

// Artificial lag and loss (--fake-lag, --fake-loss).
struct net_fake_datagram {
    double stamp;  // game clock when it arrived
    int size;
    uint8_t data[net_datagram_max];
};

struct net_connection {
    int socket;                          // -1: none
    udp_address server;
    char connect_address[net_address_max + 1];  // "" none; with no socket the next step connects there
    bool address_named;                  // the connect address is the one the player gave (not a redirect)
    int redirects;                       // redirects followed since the player's connect
    udp_lookup* lookup;                  // the host name being looked up
    double lookup_started;
    int lookup_port;
    int state;
    int local_slot;                      // the server's rider slot for this client, no_slot none
    uint32_t client_id;
    uint32_t race_id;                    // 0: none known yet
    int race_slot;                       // the local player's slot in the race; no_slot: not racing
    uint32_t nonce;
    double last_send_time;               // game clock of the last periodic send
    double last_heard;                   // game clock of the last datagram from the server
    double leave_started;                // game clock when leaving began
    int newest_server_tick;              // 0: none yet
    int server_tick_estimate;
    int last_bike_index;                 // highest rider index acknowledged while joining, no_slot none
    int lap_report_count;                // the gates-passed count last reported
    reliable_outgoing out;
    reliable_incoming in;
    bool info_changed;                   // the local description must be sent again
    uint8_t track_digest[20];
    char track[256];                     // the server's track folder
    int time_limit, laps, gate_drop_tick;
    int lineup[max_riders];              // net_lineup_* for the coming race
    int last_state_tick[max_riders];
    int ping[max_riders];                // ticks
    bool arcade_off;                     // the server forbids arcade physics
    char last_error[48];                 // the receive error last shown (shown once until a datagram arrives)
    net_fake_datagram* fake;             // net_fake_queue_most entries, allocated on need
    int fake_head, fake_count;
};
extern net_connection g_net;

// What the client needs of the game above it; an empty entry is skipped.
struct net_hooks {
    // Whether the track folder is in the game's track list.
    bool (*track_installed)(const char* folder);
    // Builds the race the server announced: g_net's track, line-up, time
    // limit, laps and gate drop, the remote riders from g_remote_riders and
    // the local player's from its own description. False when the track
    // cannot be loaded.
    bool (*start_race)();
    // Whether the local description may be sent now (not while the menus
    // that edit it are open).
    bool (*may_send_description)();
    // Whether the generic collision shapes are the shipped ones.
    bool (*fixed_files_match)();
    // The connection has closed ("Disconnected"): the game goes back to
    // racing offline.
    void (*closed)();
};
extern net_hooks g_net_hooks;

// --- Settings ---------------------------------------------------------------------------------

// The password sent when joining ("" none). Kept apart from the connection
// record and never logged.
void net_set_password(const char* password);
// Artificial lag (seconds, 0..1) and loss (percent, 0..100) of received
// datagrams.
void net_set_fake(double lag_seconds, int loss_percent);

// --- Entry points -----------------------------------------------------------------------------

// Asks for a connection to "host[:port]" (the menu, --connect): the next
// step connects. Forgets any redirect count.
void net_connect_request(const char* address);
// Leaves: in a state other than contacting the client sends leave until the
// server answers (or gives up); while contacting it closes at once with
// "Disconnected".
void net_leave();
// Asks the server for a new race (racing only): logs "Requesting restart".
void net_request_restart();
// Once per tick (the main loop, after the controls).
void net_step();
// Appends a reliable message to the server; "Not connected to server"
// without a socket. False when it was not queued.
bool net_queue_reliable(int kind, const void* payload, int size);
// The local rider's description changed (the menus): sent again while racing.
void net_description_changed();
// Shut-down: one leave datagram ("Disconnecting") and the socket closed.
void net_shutdown();

// Handles one datagram as if it came from the server (the receive step,
// the fuzz target and the tests).
void net_handle_datagram(const uint8_t* data, int size);

// A text from the server (reliable kind 19): a message line, and a text
// frame of the demo being recorded.
void net_server_text(const char* text);
// A command text from the server (reliable kind 24): "no_arcade",
// "off_course_bias X", "off_course_scale X", "knockout N...". False when it
// is none of them (the file transfer's commands go on elsewhere).
bool net_server_command(const char* text);

// Whether a connection exists (a socket is open).
bool net_connected();
// Whether the client holds a race on the server (loaded or racing).
bool net_in_race();

// The frame credit stretched to stay in step with the server: faster when
// behind (up to four times before the gate drop, an eighth more after it),
// slower when ahead (down to half).
double net_pace(double credit);

// Puts the connection record back to idle without a word to the server
// (tests, start-up).
void net_reset();
