// Reliable messages: the outgoing queue and the incoming window.
#include "net/reliable.h"

#include <cstring>

#include "base/mem.h"

namespace {

int cut(int size) {
    if (size < 0) return 0;
    return size > net_reliable_payload_max ? net_reliable_payload_max : size;
}

}  // namespace

// Appends at index (head + count) mod reliable_queue_most, so with head 250 and count 10 the
// message lands in entry 4. The sequence is taken only once there is room, so a refused message
// uses up no number.
bool reliable_queue(reliable_outgoing* out, int kind, const void* payload, int size, double now) {
    if (out->count >= reliable_queue_most) return false;
    // The ring is zero-filled and allocated only by the first message, so an unused sender holds
    // no memory.
    if (!out->ring) out->ring = (reliable_message*)mem_calloc_or_die(reliable_queue_most, sizeof(reliable_message));
    reliable_message& m = out->ring[(out->head + out->count) % reliable_queue_most];
    m.sequence = out->next_sequence++;
    m.kind = kind;
    m.size = cut(size);
    // A due time of `now` makes reliable_due hand the message out on its next call, once it
    // reaches the head.
    m.due = now;
    if (m.size) memcpy(m.payload, payload, (size_t)m.size);
    out->count++;
    return true;
}

// Only the head entry is ever looked at. Moving its due time on makes repeated calls within one
// interval return null: queued at 10.0, it is handed out at 10.0, then not again before 10.5.
const reliable_message* reliable_due(reliable_outgoing* out, double now) {
    if (out->count == 0) return nullptr;
    reliable_message& m = out->ring[out->head];
    if (now < m.due) return nullptr;
    m.due = now + reliable_resend_seconds;
    return &m;
}

// After the head goes, the next entry keeps the due time it was queued with, usually already past,
// so reliable_due hands it out on its next call.
bool reliable_acknowledge(reliable_outgoing* out, uint32_t sequence) {
    if (out->count == 0 || out->ring[out->head].sequence != sequence) return false;
    out->head = (out->head + 1) % reliable_queue_most;
    out->count--;
    return true;
}

// Zeroing after the free means a later reliable_queue allocates a fresh ring and numbers again
// from 0.
void reliable_outgoing_free(reliable_outgoing* out) {
    mem_free(out->ring);
    *out = reliable_outgoing{};
}

int reliable_receive(reliable_incoming* in, uint32_t sequence, int kind, const uint8_t* payload, int size,
                     reliable_handler handle, void* context) {
    // Unsigned wrap-around orders sequences across the 2^32 boundary: expected 5 and sequence 3
    // give 2^32 - 2 (a duplicate), while sequence 7 gives 2 and is stored.
    uint32_t ahead = sequence - in->expected;  // modulo 2^32
    if (ahead != 0) {
        // Older than expected (within half the number range) is a repeat.
        if (ahead >= 0x80000000u) return reliable_duplicate;
        // Stored entries span fewer than reliable_window sequences after `expected`, so no two
        // pending ones map to the same slot.
        if (ahead >= reliable_window) return reliable_refused;
        if (!in->store) in->store = (reliable_message*)mem_calloc_or_die(reliable_window, sizeof(reliable_message));
        int k = (int)(sequence % reliable_window);
        // A repeat of an early message already kept leaves the first copy alone but is still
        // reported as stored, so it is acknowledged again.
        if (!in->stored[k]) {
            reliable_message& m = in->store[k];
            m.sequence = sequence;
            m.kind = kind;
            m.size = cut(size);
            if (m.size) memcpy(m.payload, payload, (size_t)m.size);
            in->stored[k] = true;
        }
        return reliable_stored;
    }
    // `expected` moves on before the handler runs, so the drain below starts from the next number.
    in->expected++;
    handle(context, kind, payload, cut(size));
    // The stored messages that now come in turn.
    while (in->store) {
        int k = (int)(in->expected % reliable_window);
        // The sequence check keeps a slot left over from an earlier lap of the window from being
        // taken as the next message.
        if (!in->stored[k] || in->store[k].sequence != in->expected) break;
        in->stored[k] = false;
        in->expected++;
        // The slot is marked free and copied out before the handler runs, so the message handed on
        // stays the same even if the handler refills that slot.
        reliable_message m = in->store[k];
        handle(context, m.kind, m.payload, m.size);
    }
    return reliable_handled;
}

void reliable_incoming_free(reliable_incoming* in) {
    mem_free(in->store);
    *in = reliable_incoming{};
}
