// Chat lines and file offers to the race server, from the console.
//
// Both go out as reliable messages of the server connection. Until the game
// holds a connection they answer "Not connected to server" and send
// nothing; the rules that do not need a server (the two-second spam rule,
// the file name, opening the file) apply all the same.
#pragma once

enum {
    chat_payload_most = 466,  // bytes of a chat line that go to the server
    file_name_total_most = 1024,
};
constexpr double chat_spam_seconds = 2;  // a chat line at most this long after the last is refused

struct chat_state {
    double last_chat;  // game clock of the last accepted chat line
    bool ever;         // a chat line was accepted since the reset
};
extern chat_state g_chat;

// One chat line typed by the player. Refused (false, "No one likes a
// spammer") when the game clock is not more than two seconds past the last
// accepted line; the line stays with the player for editing. Otherwise the
// time is stamped and the line accepted (true): without a connection it is
// answered "Not connected to server", with one its first 466 bytes are
// queued for the server. This is the only place the spam rule is checked
// and stamped.
bool chat_send(const char* line);

// The console's sendfile: the whole command line ("sendfile NAME"). The
// name must be plain (data_plain_file_name); the file "@outgoing/NAME" is
// opened (the previous transfer stopped first) and offered to the server,
// or "Not connected to server" when there is none (the file stays open for
// the transfer). Every outcome is a message line.
void file_send_command(const char* line);

// Whether a file is open for sending (tests).
bool file_send_open();

// Closes the file being sent and forgets the chat time (shut-down, tests).
void chat_reset();
