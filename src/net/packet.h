// The race protocol's datagrams: packet types, their sizes, and the one
// bounded reader and writer every packet goes through on both sides.
//
// Every integer on the wire is 32-bit little-endian unless said otherwise;
// byte 0 of a datagram is its type. The reader never reads past the
// datagram: a read beyond its end gives 0 (an empty text) and marks the
// reader bad, so a handler reads its fields and then asks once whether they
// were all there. The writer never writes past its buffer in the same way.
#pragma once

#include <cstdint>

enum {
    net_default_port = 19800,
    net_protocol_version = 6,  // the welcome's version this client speaks
    net_client_build = 25,     // the hello's build number
    net_datagram_max = 1023,   // longest datagram read or sent
    net_receive_buffer = 2048, // datagrams are read into this much, so an oversize one is seen and dropped
    net_reliable_payload_max = 466,  // bytes of a reliable message's payload
    net_state_entry_size = 47,       // a states entry: slot, ping, tick, packed state
    net_states_header = 17,
    net_states_most = 21,            // entries a states datagram carries at most
    net_text_field_max = 63,         // characters kept of any text field of a rider description
    net_no_slot = 160,
};

// Packet types from the client.
enum {
    packet_hello = 0,
    packet_client_info = 3,
    packet_track_ack = 5,
    packet_bike_ack = 7,
    packet_ready = 9,
    packet_rider_state = 11,
    packet_restart_request = 13,
    packet_restart_ack = 14,
    packet_leave = 15,
    packet_reliable = 17,
    packet_ack = 18,
};

// Packet types from the server.
enum {
    packet_full = 1,
    packet_welcome = 2,
    packet_race = 4,
    packet_rider = 6,
    packet_start = 8,
    packet_clock = 10,
    packet_states = 11,
    packet_new_race = 14,
    packet_disconnected = 15,
    packet_kicked = 16,
    // packet_reliable = 17 and packet_ack = 18 go both ways
    packet_redirect = 25,
};

// Fixed sizes and minimum lengths (a shorter datagram of the type is
// dropped whole).
enum {
    packet_hello_size = 21,
    packet_client_info_head = 41,  // then the rider description, zero-terminated
    packet_track_ack_size = 13,    // also ready, restart acknowledgement and request
    packet_bike_ack_size = 17,
    packet_rider_state_size = 60,
    packet_leave_size = 9,
    packet_reliable_head = 14,     // client's: type, slot, client id, sequence, kind
    packet_ack_size = 13,

    packet_welcome_size = 13,
    packet_race_head = 37,         // then the track folder name
    packet_rider_head = 9,         // then the description
    packet_start_head = 9,
    packet_clock_size = 13,
    packet_new_race_size = 5,
    packet_server_reliable_head = 6,  // server's: type, sequence, kind
    packet_server_ack_size = 5,
    packet_redirect_head = 5,
};

// Reliable message kinds.
enum {
    reliable_description = 3,  // client: its rider description
    reliable_text = 19,        // a message line (chat from a client)
    reliable_lap = 21,         // client: a lap report; server: lap times
    reliable_command = 24,     // a command text
};

// Bytes of a lap report's payload and of a lap-times entry.
enum { lap_report_size = 12, lap_times_head = 8, lap_times_entry = 12 };

struct packet_reader {
    const uint8_t* data;
    int size;
    int at;
    bool bad;  // a read went past the end
};

packet_reader packet_read(const void* data, int size);
uint8_t packet_u8(packet_reader* r);
uint16_t packet_u16(packet_reader* r);
uint32_t packet_u32(packet_reader* r);
// A 32-bit field that holds a count or index: read unsigned, so a huge or
// "negative" value stays huge and fails the caller's bound.
inline uint32_t packet_index(packet_reader* r) { return packet_u32(r); }
void packet_bytes(packet_reader* r, void* out, int count);
// A text from here to its terminating zero or the datagram's end, cut to
// capacity - 1 characters (the rest is skipped); always terminated.
void packet_text(packet_reader* r, char* out, int capacity);
// Bytes left to read.
int packet_left(const packet_reader* r);

struct packet_writer {
    uint8_t* data;
    int capacity;
    int size;
    bool overflow;  // a write did not fit
};

packet_writer packet_write(void* buffer, int capacity);
void packet_put_u8(packet_writer* w, uint32_t value);
void packet_put_u16(packet_writer* w, uint32_t value);
void packet_put_u32(packet_writer* w, uint32_t value);
void packet_put_bytes(packet_writer* w, const void* data, int count);
// A text and its terminating zero.
void packet_put_text(packet_writer* w, const char* text);

// Reads a little-endian 32-bit value from four bytes (payloads kept aside).
uint32_t packet_get_u32(const uint8_t* p);
void packet_set_u32(uint8_t* p, uint32_t value);

// The password proof of the client info: SHA-1 of the password text and
// the 4 little-endian bytes of the client id; its first four bytes read as
// a big-endian number (written little-endian, the packet holds digest bytes
// 3, 2, 1, 0). 0 without a password.
uint32_t net_password_proof(const char* password, uint32_t client_id);
