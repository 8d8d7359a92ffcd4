// The bounded packet reader and writer.
#include "net/packet.h"

#include <cstring>

#include "base/digest.h"

// Reads and writes little-endian datagram fields within bounds: each reader call asks have whether
// its bytes remain, and on a short datagram returns zeros, sets bad and moves the cursor to the
// end, so every later read fails too. Each writer call asks room in the same way and, on a miss,
// sets overflow and writes nothing of that field. A negative size is read as an empty datagram.
packet_reader packet_read(const void* data, int size) {
    return packet_reader{(const uint8_t*)data, size < 0 ? 0 : size, 0, false};
}

namespace {

// Whether count more bytes are there; marks the reader bad when not.
bool have(packet_reader* r, int count) {
    // Comparing at with size - count, not at + count with size, keeps a huge count from
    // overflowing; a negative count fails as well.
    if (count >= 0 && r->at <= r->size - count) return true;
    r->bad = true;
    r->at = r->size;
    return false;
}

bool room(packet_writer* w, int count) {
    // A failed write leaves size unchanged, so a later, smaller field may still be written after
    // overflow is set.
    if (count >= 0 && w->size <= w->capacity - count) return true;
    w->overflow = true;
    return false;
}

}  // namespace

uint8_t packet_u8(packet_reader* r) { return have(r, 1) ? r->data[r->at++] : 0; }

uint16_t packet_u16(packet_reader* r) {
    if (!have(r, 2)) return 0;
    const uint8_t* p = r->data + r->at;
    r->at += 2;
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t packet_u32(packet_reader* r) {
    if (!have(r, 4)) return 0;
    uint32_t v = packet_get_u32(r->data + r->at);
    r->at += 4;
    return v;
}

void packet_bytes(packet_reader* r, void* out, int count) {
    if (!have(r, count)) {
        // The output is zeroed so the caller never sees stale bytes in a missing field.
        if (count > 0) memset(out, 0, (size_t)count);
        return;
    }
    memcpy(out, r->data + r->at, (size_t)count);
    r->at += count;
}

// The whole text up to its zero is consumed even past capacity: with capacity 4, "hello" gives
// "hel" and the cursor ends after the terminator. This read never sets bad.
void packet_text(packet_reader* r, char* out, int capacity) {
    int n = 0;
    while (r->at < r->size) {
        char c = (char)r->data[r->at++];
        if (c == 0) break;
        if (n < capacity - 1) out[n++] = c;
    }
    if (capacity > 0) out[n] = 0;
}

int packet_left(const packet_reader* r) { return r->size - r->at; }

packet_writer packet_write(void* buffer, int capacity) { return packet_writer{(uint8_t*)buffer, capacity, 0, false}; }

void packet_put_u8(packet_writer* w, uint32_t v) {
    if (room(w, 1)) w->data[w->size++] = (uint8_t)v;
}

void packet_put_u16(packet_writer* w, uint32_t v) {
    if (!room(w, 2)) return;
    w->data[w->size++] = (uint8_t)v;
    w->data[w->size++] = (uint8_t)(v >> 8);
}

void packet_put_u32(packet_writer* w, uint32_t v) {
    if (!room(w, 4)) return;
    packet_set_u32(w->data + w->size, v);
    w->size += 4;
}

void packet_put_bytes(packet_writer* w, const void* data, int count) {
    if (!room(w, count)) return;
    if (count > 0) memcpy(w->data + w->size, data, (size_t)count);
    w->size += count;
}

void packet_put_text(packet_writer* w, const char* text) {
    packet_put_bytes(w, text, (int)strlen(text) + 1);
}

uint32_t packet_get_u32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void packet_set_u32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

uint32_t net_password_proof(const char* password, uint32_t client_id) {
    if (!password || !password[0]) return 0;
    uint8_t id[4], digest[20];
    packet_set_u32(id, client_id);
    sha1_context c;
    sha1_begin(&c);
    sha1_add(&c, password, strlen(password));
    sha1_add(&c, id, 4);
    sha1_end(&c, digest);
    // Digest bytes 12 34 56 78 give 0x12345678.
    return (uint32_t)digest[0] << 24 | (uint32_t)digest[1] << 16 | (uint32_t)digest[2] << 8 | digest[3];
}
