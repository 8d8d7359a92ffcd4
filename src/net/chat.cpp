// Chat lines and file offers.
#include "net/chat.h"

#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "files/data.h"
#include "net/client.h"
#include "net/packet.h"
#include "sim/state.h"

chat_state g_chat;

namespace {

// The file being offered and the command that names it at the end.
struct file_transfer {
    data_stream* file;
    char name_command[16 + file_name_most];  // "namefile " and the name
    bool permitted;                          // the server said "sendready" to this offer
    double next_part;                        // game clock before which no part goes
};
file_transfer s_transfer;

const char part_head[] = "sendpart -";
constexpr int part_head_size = sizeof part_head - 1;

void close_transfer() {
    if (s_transfer.file) data_close(s_transfer.file);
    s_transfer.file = nullptr;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool chat_send(const char* line) {
    double now = g_sim.game_clock;
    if (g_chat.ever && !(now > g_chat.last_chat + chat_spam_seconds)) {
        message_add("No one likes a spammer\n");
        return false;
    }
    g_chat.last_chat = now;
    g_chat.ever = true;
    if (g_net.socket < 0) {
        message_add("Not connected to server\n");
        return true;
    }
    // The line as typed, without a terminator: its length is the message's.
    size_t n = line ? strnlen(line, chat_payload_most) : 0;
    net_queue_reliable(reliable_text, line ? line : "", (int)n);
    return true;
}

void file_send_command(const char* line) {
    const char* p = line ? line : "";
    while (blank(*p)) p++;
    while (*p && !blank(*p)) p++;  // the command word
    while (blank(*p)) p++;
    size_t n = strlen(p);
    while (n > 0 && (blank(p[n - 1]) || p[n - 1] == '\r' || p[n - 1] == '\n')) n--;
    // The characters first, then the length (a name that long is cut here
    // only to be looked at).
    char name[1024];
    size_t kept = n < sizeof name - 1 ? n : sizeof name - 1;
    memcpy(name, p, kept);
    name[kept] = 0;
    int why = data_plain_file_name(name);
    if (why == plain_name_empty) {
        message_add("Usage: sendfile <file>\n");
        return;
    }
    if (why != plain_name_ok) {
        message_add(data_plain_name_refusal(why));
        return;
    }
    if (n > file_name_most) {
        message_add("Filename too long\n");
        return;
    }
    if (s_transfer.file) {
        close_transfer();
        message_add("Stopping previous transfer\n");
    }
    char path[64 + file_name_most];
    snprintf(path, sizeof path, "@outgoing/%.200s", name);
    s_transfer.file = data_open_home_file(path);
    if (!s_transfer.file) {
        s_transfer.name_command[0] = 0;
        message_add("Can't open file\n");
        return;
    }
    snprintf(s_transfer.name_command, sizeof s_transfer.name_command, "namefile %.200s", name);
    if (g_net.socket < 0) {
        // Nothing would ever send it: the offer ends with the connection it lacks.
        close_transfer();
        message_add("Not connected to server\n");
        return;
    }
    // Each offer waits for the server's own answer to it.
    s_transfer.permitted = false;
    s_transfer.next_part = 0;
    if (!net_queue_reliable(reliable_command, "sendfile", 8)) {
        close_transfer();
        return;
    }
    message_add("Sending file\n");
}

bool file_transfer_command(const char* text) {
    if (strcmp(text, "sendready") == 0) {
        s_transfer.permitted = true;
        return true;
    }
    const char* p = text;
    while (blank(*p)) p++;
    if (strncmp(p, "senddenied", 10) == 0 && (p[10] == 0 || blank(p[10]))) {
        message_add("Send file denied\n");
        s_transfer.permitted = false;
        if (s_transfer.file) {
            close_transfer();
            s_transfer.name_command[0] = 0;
        }
        return true;
    }
    return false;
}

void file_transfer_step() {
    file_transfer& t = s_transfer;
    if (!t.file || !t.permitted || g_net.socket < 0) return;
    double now = g_sim.game_clock;
    if (now < t.next_part) return;
    // One part at a time: the next waits until everything before it has
    // been acknowledged, so the queue holds at most one part whatever the
    // server does.
    if (g_net.out.count > 0) return;
    t.next_part = now + file_part_seconds;
    uint8_t part[part_head_size + file_part_most];
    memcpy(part, part_head, part_head_size);
    size_t got = data_read(t.file, part + part_head_size, file_part_most);
    bool failed = data_error(t.file);
    if (got > 0 && !failed) {
        net_queue_reliable(reliable_command, part, part_head_size + (int)got);
        return;
    }
    close_transfer();
    if (failed) {
        // A file that could not be read whole is not named: the server
        // keeps no half of it.
        t.name_command[0] = 0;
        message_add("Can't read file\n");
        return;
    }
    net_queue_reliable(reliable_command, t.name_command, (int)strlen(t.name_command));
}

void file_transfer_end() {
    close_transfer();
    s_transfer.permitted = false;
}

bool file_send_open() { return s_transfer.file != nullptr; }

void chat_reset() {
    file_transfer_end();
    s_transfer.name_command[0] = 0;
    g_chat = {};
}
