// UDP sockets and host-name lookup over POSIX.
#include "platform/udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

#include "base/mem.h"

namespace {

sockaddr_in to_sockaddr(udp_address a) {
    sockaddr_in s = {};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a.host);
    s.sin_port = htons(a.port);
    return s;
}

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

}  // namespace

// Splits at the last colon, so "localhost:27960" gives host "localhost" and port 27960, and with
// no colon the whole text is the host and default_port stands. The host characters are checked
// before the port is read, and host and *port are written only after every check has passed, so a
// false return leaves both untouched.
bool udp_split_address(const char* text, int default_port, char host[udp_host_text_max + 1], int* port) {
    if (!text) return false;
    const char* colon = strrchr(text, ':');
    size_t length = colon ? (size_t)(colon - text) : strlen(text);
    if (length == 0 || length > udp_host_text_max) return false;
    for (size_t i = 0; i < length; i++)
        if (!host_char(text[i])) return false;
    int p = default_port;
    if (colon) {
        const char* digits = colon + 1;
        // The five-digit limit keeps p well inside int before the range test: "99999" adds up to
        // 99999 and is then refused as above 65535.
        if (!*digits || strlen(digits) > 5) return false;
        p = 0;
        for (const char* c = digits; *c; c++) {
            if (*c < '0' || *c > '9') return false;
            p = p * 10 + (*c - '0');
        }
        if (p < 1 || p > 65535) return false;
    }
    memcpy(host, text, length);
    host[length] = 0;
    *port = p;
    return true;
}

// inet_pton accepts only the complete dotted form and yields network order; ntohl turns it into
// host order.
bool udp_parse_numeric(const char* host, uint32_t* out) {
    in_addr a;
    if (inet_pton(AF_INET, host, &a) != 1) return false;
    *out = ntohl(a.s_addr);
    return true;
}

// --- Lookup -----------------------------------------------------------------------------------

struct udp_lookup {
    char host[udp_host_text_max + 1];
    std::atomic<int> result;  // 0 running, 1 found, -1 failed
    // Written by the lookup thread before result is stored with release, so a poll that loads a
    // nonzero result with acquire sees it.
    uint32_t address;
    std::atomic<int> owners;  // the caller and the thread; the last one frees it
};

namespace {

// Each owner calls this exactly once, and the call whose fetch_sub sees 1 is the last owner. That
// call destroys the record it built in place and gives the block back to mem_free. acq_rel makes
// the other owner's writes visible before the free.
void lookup_release(udp_lookup* l) {
    if (l->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        l->~udp_lookup();
        mem_free(l);
    }
}

// Runs on the detached thread. It takes the first IPv4 entry large enough to be a sockaddr_in,
// publishes the result and then drops the thread's share, so after a cancel this release is the
// one that frees.
void lookup_run(udp_lookup* l) {
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    int result = -1;
    if (getaddrinfo(l->host, nullptr, &hints, &found) == 0 && found) {
        for (addrinfo* a = found; a; a = a->ai_next) {
            if (a->ai_family != AF_INET || a->ai_addrlen < (socklen_t)sizeof(sockaddr_in)) continue;
            l->address = ntohl(((const sockaddr_in*)a->ai_addr)->sin_addr.s_addr);
            result = 1;
            break;
        }
    }
    if (found) freeaddrinfo(found);
    l->result.store(result, std::memory_order_release);
    lookup_release(l);
}

}  // namespace

// Numeric text is answered at once, with one owner, result 1 and no thread. Otherwise the caller
// and the thread each hold a share. If no thread can be made, the thread's share is dropped and
// result is set to -1, so the first poll reports failure and frees the record. A null host is
// copied as empty text.
udp_lookup* udp_lookup_start(const char* host) {
    void* block = mem_alloc_or_die(sizeof(udp_lookup));
    udp_lookup* l = new (block) udp_lookup;
    snprintf(l->host, sizeof l->host, "%s", host ? host : "");
    l->address = 0;
    l->result.store(0);
    if (udp_parse_numeric(l->host, &l->address)) {
        l->owners.store(1);
        l->result.store(1);
        return l;
    }
    l->owners.store(2);
    try {
        std::thread(lookup_run, l).detach();
    } catch (...) {
        // No thread to be had: the lookup has failed.
        l->owners.store(1);
        l->result.store(-1);
    }
    return l;
}

// A nonzero answer also releases the caller's share, so the pointer must not be polled or
// cancelled after that. While the answer is 0 the caller still owns it.
int udp_lookup_poll(udp_lookup* l, uint32_t* host) {
    int r = l->result.load(std::memory_order_acquire);
    if (r == 0) return 0;
    if (r > 0) *host = l->address;
    lookup_release(l);
    return r;
}

// Meant for a lookup that is still running: the caller's share goes, and the thread frees the
// record when it finishes.
void udp_lookup_cancel(udp_lookup* l) {
    if (l) lookup_release(l);
}

// --- Sockets ----------------------------------------------------------------------------------

int udp_open() {
    // With SOCK_NONBLOCK a receive with nothing waiting returns at once instead of waiting.
    // SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return s < 0 ? -1 : s;
}

bool udp_connect(int s, udp_address peer) {
    sockaddr_in a = to_sockaddr(peer);
    return connect(s, (const sockaddr*)&a, sizeof a) == 0;
}

bool udp_bind(int s, int port) {
    sockaddr_in a = to_sockaddr(udp_address{INADDR_ANY, (uint16_t)port});
    return bind(s, (const sockaddr*)&a, sizeof a) == 0;
}

int udp_local_port(int s) {
    sockaddr_in a = {};
    socklen_t size = sizeof a;
    // 0 stands both for a failed query and for a socket with no port yet.
    if (getsockname(s, (sockaddr*)&a, &size) != 0) return 0;
    return ntohs(a.sin_port);
}

void udp_close(int s) {
    if (s >= 0) close(s);
}

// The send is retried only when a signal interrupts it. A partial send counts as not sent.
bool udp_send(int s, const udp_address* peer, const void* data, int size) {
    ssize_t sent;
    do {
        if (peer) {
            sockaddr_in a = to_sockaddr(*peer);
            sent = sendto(s, data, (size_t)size, MSG_NOSIGNAL, (const sockaddr*)&a, sizeof a);
        } else {
            sent = send(s, data, (size_t)size, MSG_NOSIGNAL);
        }
    } while (sent < 0 && errno == EINTR);
    return sent == size;
}

int udp_receive(int s, void* buffer, int capacity, udp_address* from) {
    sockaddr_in a = {};
    socklen_t size = sizeof a;
    ssize_t got;
    do {
        // MSG_TRUNC makes recvfrom return the datagram's full length. A 1500-byte datagram read
        // into a 1024-byte buffer returns 1500, with only 1024 bytes copied.
        got = recvfrom(s, buffer, (size_t)capacity, MSG_TRUNC, (sockaddr*)&a, &size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? udp_none : udp_failed;
    if (from) *from = udp_address{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
    // Clamped so the length always fits in the int result.
    return got > 0x7fffffff ? 0x7fffffff : (int)got;
}

uint32_t udp_random32() {
    uint32_t v = 0;
    if (getrandom(&v, sizeof v, 0) == (ssize_t)sizeof v) return v;
    // No random source: the clock's low bits, mixed.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // The nanoseconds are multiplied by a fixed constant and xored with the seconds. The high half
    // is then folded into the low 32 bits.
    uint64_t x = (uint64_t)t.tv_nsec * 0x9e3779b97f4a7c15ull ^ (uint64_t)t.tv_sec;
    return (uint32_t)(x ^ x >> 32);
}

const char* udp_error_text(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return "";
    // strerrorname_np gives the symbolic name or null. For an unnamed number the decimal text goes
    // to a thread_local buffer, so each thread's text lasts until that thread's next call, and 16
    // bytes hold any int.
    const char* name = strerrorname_np(error);
    if (name) return name;
    static thread_local char number[16];
    snprintf(number, sizeof number, "%d", error);
    return number;
}
