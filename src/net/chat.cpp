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
    char name_command[file_name_total_most];
};
file_transfer s_transfer;

// Files do not go to the server yet: an offer is answered as without a
// connection.
bool files_can_go() { return false; }

void close_transfer() {
    if (s_transfer.file) data_close(s_transfer.file);
    s_transfer.file = nullptr;
}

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
    while (*p == ' ' || *p == '\t') p++;
    while (*p && *p != ' ' && *p != '\t') p++;  // the command word
    while (*p == ' ' || *p == '\t') p++;
    char name[file_name_total_most];
    size_t n = strlen(p);
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t' || p[n - 1] == '\r' || p[n - 1] == '\n')) n--;
    // "@outgoing/" and "namefile " with the name and a terminator must fit.
    if (n + strlen("@outgoing/") + 1 > sizeof name) {
        message_add("Filename too long\n");
        return;
    }
    memcpy(name, p, n);
    name[n] = 0;
    switch (data_plain_file_name(name)) {
    case plain_name_ok: break;
    case plain_name_empty: message_add("Usage: sendfile <file>\n"); return;
    case plain_name_dots: message_add("Filename may not begin with '.' or contain '..'\n"); return;
    default: message_add("Filename may only contain alphanumeric characters, '_', '-' or '.'\n"); return;
    }
    if (s_transfer.file) {
        close_transfer();
        message_add("Stopping previous transfer\n");
    }
    char path[file_name_total_most + 16];
    snprintf(path, sizeof path, "@outgoing/%s", name);
    s_transfer.file = data_open(path, "rb");
    if (!s_transfer.file) {
        s_transfer.name_command[0] = 0;
        message_add("Can't open file\n");
        return;
    }
    snprintf(s_transfer.name_command, sizeof s_transfer.name_command, "namefile %s", name);
    if (!files_can_go()) {
        message_add("Not connected to server\n");
        return;
    }
    message_add("Sending file\n");
}

bool file_send_open() { return s_transfer.file != nullptr; }

void chat_reset() {
    close_transfer();
    s_transfer.name_command[0] = 0;
    g_chat = {};
}
