// Chat lines and file offers to the race server, from the console.
//
// Both go out as reliable messages of the server connection. Until the game
// holds a connection they answer "Not connected to server" and send
// nothing; the rules that do not need a server (the two-second spam rule,
// the file name, opening the file) apply all the same.
//
// A file offer: "sendfile" goes to the server, which answers "sendready" or
// "senddenied"; once allowed, the file goes in parts of at most 256 bytes
// ("sendpart -" and the bytes), at most one every quarter second and each
// only when nothing sent before it waits for its acknowledgement, and last
// "namefile NAME". Only regular files of the home folder's "outgoing"
// folder are offered, under a plain name of at most 200 characters (so the
// naming command always fits one message). The transfer and the server's
// permission end with the connection.
#pragma once

enum {
    chat_payload_most = 466,  // bytes of a chat line that go to the server
    file_name_most = 200,     // characters of a file name offered to the server
    file_part_most = 256,     // bytes of the file in one part
};
constexpr double chat_spam_seconds = 2;     // a chat line at most this long after the last is refused
constexpr double file_part_seconds = 0.25;  // between two parts at least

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
// name must be plain (data_plain_file_name) and at most file_name_most
// characters; the regular file "@outgoing/NAME" of the home folder is
// opened (the previous transfer stopped first) and offered to the server.
// Without a connection it is answered "Not connected to server" and nothing
// stays open. Every outcome is a message line.
void file_send_command(const char* line);

// A command text from the server that the connection's own commands did not
// take: "sendready" lets the offered file go, the word "senddenied" ends
// the offer ("Send file denied"). False for any other text.
bool file_transfer_command(const char* text);
// The file's next part, or its name once it is all sent: the network step,
// every tick while connected, before the reliable messages go out.
void file_transfer_step();
// The connection ended: the file is closed and the permission forgotten.
void file_transfer_end();

// Whether a file is open for sending (tests).
bool file_send_open();

// Closes the file being sent and forgets the chat time (shut-down, tests).
void chat_reset();
