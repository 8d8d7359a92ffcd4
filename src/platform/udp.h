// UDP over IPv4 with POSIX sockets: non-blocking datagram sockets, the
// address text "host[:port]", host-name lookup that never holds up the
// caller, and the system's names for socket errors.
//
// A client's socket is connected to its server, so the system delivers only
// the server's datagrams to it; a server's socket is bound to a port and
// learns each datagram's sender.
#pragma once

#include <cstdint>

// An IPv4 address and port, both in host byte order.
struct udp_address {
    uint32_t host;
    uint16_t port;
};

enum {
    udp_host_text_max = 127,  // characters of a host name or address text
};

// Splits "host[:port]" into the host and the port: an optional suffix of a
// colon and a decimal port 1..65535 overrides default_port. False for an
// empty or over-long host, a bad port, or characters no host name has
// (anything but letters, digits, '.', '-' and '_').
bool udp_split_address(const char* text, int default_port, char host[udp_host_text_max + 1], int* port);

// A dotted IPv4 address ("127.0.0.1") read at once; false for anything else.
bool udp_parse_numeric(const char* host, uint32_t* out);

// Host-name lookup in the background: udp_lookup_start hands the name to a
// thread of its own and returns at once; udp_lookup_poll is asked every
// step until it says done. A lookup that is given up (udp_lookup_cancel)
// finishes on its own thread and frees itself. Numeric addresses never
// start a thread.
struct udp_lookup;
udp_lookup* udp_lookup_start(const char* host);
// 0 still running, 1 found (*host set), -1 failed.
int udp_lookup_poll(udp_lookup* lookup, uint32_t* host);
void udp_lookup_cancel(udp_lookup* lookup);

// A non-blocking IPv4 UDP socket, or -1 (the reason in errno).
int udp_open();
// Connects the socket to one peer: it then sends there and receives only
// from there. False with errno set.
bool udp_connect(int socket, udp_address peer);
// Binds the socket to a port on every interface (port 0: the system picks
// one; udp_local_port tells which). False with errno set.
bool udp_bind(int socket, int port);
int udp_local_port(int socket);
void udp_close(int socket);

// Sends one datagram on a connected socket (peer null) or to the peer.
// Returns false with errno set when it was not sent.
bool udp_send(int socket, const udp_address* peer, const void* data, int size);

// Receives one waiting datagram into buffer: its length (which may exceed
// capacity: the rest is cut off, and a caller that reads datagrams of a
// bounded size sees it is too long; 0 for an empty one), udp_none when none
// is waiting, udp_failed on an error (errno set; would-block and
// interrupted calls count as none waiting). The sender goes to from when it
// is not null.
enum { udp_none = -1, udp_failed = -2 };
int udp_receive(int socket, void* buffer, int capacity, udp_address* from);

// 32 bits from the system's random source (for nonces).
uint32_t udp_random32();

// The system's name for an error number ("ECONNREFUSED"), its decimal
// number when it has none, and "" for would-block and interrupted calls,
// which are not errors here. The text lives until the next call.
const char* udp_error_text(int error);
