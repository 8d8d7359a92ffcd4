// Reliable messages over datagrams: each side numbers its messages from 0,
// sends the oldest unacknowledged one until the peer acknowledges it, and
// hands the peer's messages on once each and in order, keeping a window of
// early arrivals. The client keeps one pair; the server one per client.
//
// Only the oldest queued message is ever in flight: it goes out as soon as
// it is queued (or becomes the oldest) and again every resend interval until
// its acknowledgement comes back.
#pragma once

#include <cstdint>

#include "net/packet.h"

enum {
    reliable_queue_most = 256,  // messages waiting to go out at most
    reliable_window = 64,       // early arrivals kept at most (each at most a payload's bytes)
};
constexpr double reliable_resend_seconds = 0.5;

struct reliable_message {
    uint32_t sequence;
    int kind;
    int size;
    double due;  // clock time when it is (re)sent next
    uint8_t payload[net_reliable_payload_max];
};

struct reliable_outgoing {
    reliable_message* ring;  // reliable_queue_most entries, allocated by the first message
    int head, count;
    uint32_t next_sequence;
};

// Appends a message with the next sequence number, due at once. A payload
// longer than net_reliable_payload_max is cut to it. False (nothing queued)
// when the queue is full.
bool reliable_queue(reliable_outgoing* out, int kind, const void* payload, int size, double now);
// The oldest message when its due time has come (its due time then moves
// on by the resend interval), else null.
const reliable_message* reliable_due(reliable_outgoing* out, double now);
// The peer acknowledged `sequence`: the oldest message goes when it has that
// number (anything else is a late or stray acknowledgement). True when one went.
bool reliable_acknowledge(reliable_outgoing* out, uint32_t sequence);
// Forgets every queued message and the numbering.
void reliable_outgoing_free(reliable_outgoing* out);

struct reliable_incoming {
    uint32_t expected;  // sequence handled next
    reliable_message* store;  // reliable_window entries by sequence modulo the window, allocated on need
    bool stored[reliable_window];
};

// What became of a received message.
enum {
    reliable_refused,    // beyond the window: not kept, not acknowledged
    reliable_duplicate,  // handled before: acknowledge again
    reliable_stored,     // early: kept until its turn, acknowledged
    reliable_handled,    // handled now (with any stored ones it freed), acknowledged
};
typedef void (*reliable_handler)(void* context, int kind, const uint8_t* payload, int size);

// Takes one message: the expected one is handled at once, followed by the
// stored ones that come next in order; an early one within the window is
// kept; an older one is a duplicate. A payload longer than
// net_reliable_payload_max is cut to it. The handler may not free `in`.
int reliable_receive(reliable_incoming* in, uint32_t sequence, int kind, const uint8_t* payload, int size,
                     reliable_handler handle, void* context);
// Whether the outcome is answered with an acknowledgement.
inline bool reliable_acknowledged(int outcome) { return outcome != reliable_refused; }
void reliable_incoming_free(reliable_incoming* in);
