// The console's lines: running them, the history and the message view.
#include "ui/console.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/digest.h"
#include "base/maths.h"
#include "base/units.h"
#include "files/config.h"
#include "files/data.h"
#include "game/game.h"
#include "game/reset.h"
#include "net/chat.h"
#include "platform/input.h"
#include "race/gates.h"
#include "render/billboards.h"
#include "render/camera.h"
#include "render/scene.h"
#include "replay/demo.h"
#include "sim/bike.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "sound/engine.h"
#include "sound/riders.h"
#include "track/track.h"
#include "ui/hud.h"
#include "ui/text_edit.h"

// Shared console state: the input line, the history, the browse position and the scroll.
// console_clear zeroes it, and console_gather reads it for drawing.
console_state g_console;
// Pointers the frame may fill in. Each one is checked for null before it is called, so an unset
// hook only makes its command reply that nothing is available.
console_hooks g_console_hooks;

namespace {

// Bounds for mapscale: a typed 20 is stored as 8, and a typed 0.01 as 0.125.
constexpr double map_scale_least = 0.125, map_scale_most = 8;
constexpr int demo_backups_most = 99;
// The pipe gain is clamped to -16..16, the same bound on both sides.
constexpr double pipe_gain_most = 16;  // the engine's ring saturates at 16 anyway

// ---------------------------------------------------------------------------
// Reading arguments

bool blank(char c) { return c == ' ' || c == '\t'; }

// Skips only spaces and tabs, not line ends. The result may point at the terminator.
const char* skip_blanks(const char* p) {
    while (blank(*p)) p++;
    return p;
}

// A number with the standard float conversion; false when there is none or
// it is not finite. *end (may be null) gets where it stopped.
bool read_number(const char* p, double* out, const char** end = nullptr) {
    // strtod skips leading whitespace itself. Input with no digits leaves stop at p, and
    // infinities and NaN are refused, so *out and *end are untouched whenever this returns false.
    // Example: "1.5 2" gives 1.5, with *end at " 2".
    char* stop;
    double v = strtod(p, &stop);
    if (stop == p || !std::isfinite(v)) return false;
    *out = v;
    if (end) *end = stop;
    return true;
}

// A whole number with the standard decimal conversion, clamped to lo..hi
// (a number too large for the conversion comes out at the near end).
bool read_whole(const char* p, int lo, int hi, int* out, const char** end = nullptr) {
    // Out-of-range values are clamped, not refused. With lo 0 and hi 99, "120" gives 99 and "-5"
    // gives 0. An overflowing number comes back from strtol at its limit and is clamped the same
    // way.
    char* stop;
    long v = strtol(p, &stop, 10);
    if (stop == p) return false;
    *out = v < lo ? lo : v > hi ? hi : (int)v;
    if (end) *end = stop;
    return true;
}

// The file name of a command: the argument without blanks around it, which
// must be a plain name. False, with the reply, when it is not.
bool file_argument(const char* argument, const char* command, char* out, size_t size) {
    // Leading blanks are skipped here. Trailing blanks, CR and LF are trimmed on the next line,
    // before the length and name checks.
    const char* p = skip_blanks(argument);
    size_t n = strlen(p);
    while (n > 0 && (blank(p[n - 1]) || p[n - 1] == '\r' || p[n - 1] == '\n')) n--;
    // n must leave room for the terminator, so with size 256 a name of 256 characters is refused.
    if (n >= size) {
        message_add("Filename too long\n");
        return false;
    }
    memcpy(out, p, n);
    out[n] = 0;
    // Only an acceptable plain name is kept. An empty one, for example a command typed with
    // nothing after it, gets the command's usage line, and any other refusal gets its own message.
    int why = data_plain_file_name(out);
    switch (why) {
    case plain_name_ok: return true;
    case plain_name_empty: message_printf("Usage: %s <file>\n", command); return false;
    default: message_add(data_plain_name_refusal(why)); return false;
    }
}

// Null when the watched slot is outside 0..max_riders-1. Otherwise it returns whatever the slot's
// bike pointer holds.
bike_state* watched_bike() {
    int w = g_game.watched_slot;
    return w >= 0 && w < max_riders ? g_sim.bikes[w] : nullptr;
}

// The name is cut to 60 characters. The reply shows the new state, so was_on true prints OFF.
void toggle_reply(const char* name, bool was_on) { message_printf("%.60s %s\n", name, was_on ? "OFF" : "ON"); }

// A readout level switched between 0 and 1.
void toggle_level(int* level, const char* name) {
    // Any nonzero level counts as on, so a level of 2 goes to 0 and 0 goes to 1.
    bool was_on = *level != 0;
    *level = was_on ? 0 : 1;
    toggle_reply(name, was_on);
}

// Lowercases only the ASCII capitals. Every other byte passes through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Whether `text` holds `filter`, letter case aside.
bool contains_caseless(const char* text, const char* filter) {
    size_t n = strlen(filter);
    // Tries each start position in turn. k == n is checked before the end of the text, so a match
    // that ends at the terminator still counts. An empty filter matches at once, and "Track.ZIP"
    // holds "zip".
    for (const char* p = text;; p++) {
        size_t k = 0;
        while (k < n && p[k] && lower(p[k]) == lower(filter[k])) k++;
        if (k == n) return true;
        if (!*p) return false;
    }
}

// ---------------------------------------------------------------------------
// The commands. Each returns whether the line is accepted.

bool save_track_info(const char*) {
    // Returns true even when there is nothing to save, so the typed line is still remembered.
    // Failures are reported only as message lines.
    if (!g_track.loaded || !g_track.folder[0]) {
        message_add("No track loaded\n");
        return true;
    }
    char name[sizeof g_track.folder + 16];
    // Writes key=value lines to "@<folder>.trackinfo", replacing any earlier file. The write is
    // checked only when the stream is closed.
    snprintf(name, sizeof name, "@%s.trackinfo", g_track.folder);
    data_stream* s = data_open_replace(name);
    if (!s) {
        message_add("Can't write track info\n");
        return true;
    }
    // 40 hex digits for the 20-byte SHA-1 digest, plus the terminator.
    char hex[41];
    sha1_hex(g_track.hash, hex);
    data_printf(s, "dir=%s\n", g_track.folder);
    data_printf(s, "longname=%s\n", g_track.display[0] ? g_track.display : g_track.folder);
    data_printf(s, "firstlap=%d\n", g_gates.first_count);
    data_printf(s, "normallap=%d\n", g_gates.normal_count);
    data_printf(s, "gatecount=%d\n", g_gates.checkpoint_count);
    data_printf(s, "hash=%s\n", hex);
    if (!data_close_replace(s))
        message_add("Can't write track info\n");
    else
        message_printf("Track info saved to %s.trackinfo\n", g_track.folder);
    return true;
}

// Switches the render statistics on and zeroes their kept maxima, so the peaks shown start over
// from now.
bool render_stats(const char*) {
    g_settings.draw_render_stats = 1;
    for (int64_t& m : g_render_counters.max) m = 0;
    return true;
}

bool toggle_spy(const char*) {
    toggle_level(&g_config.spy, "Spy mode");
    return true;
}

bool toggle_graph(const char*) {
    bool was_on = g_hud_graph_on;
    g_hud_graph_on = !was_on;
    // The rings are emptied only when the graph is turned on, so stale samples never appear.
    if (g_hud_graph_on) g_hud_graph = {};
    toggle_reply("Suspension graph", was_on);
    return true;
}

bool billboard_window(const char* argument) {
    int v;
    // The window is clamped to 0..billboard_lookahead_most. It is stored in both the config and
    // the scene flags, so it is kept and takes effect at once.
    if (!read_whole(argument, 0, billboard_lookahead_most, &v)) {
        message_add("Usage: bbopt <window>\n");
        return true;
    }
    g_config.billboard_optimize_lookahead = v;
    g_scene_flags.billboard_lookahead = v;
    message_printf("Billboard optimization window is now %d\n", v);
    return true;
}

bool pipe(const char* argument) {
    bike_state* b = watched_bike();
    if (!b) {
        message_add("No rider watched\n");
        // False without a watched rider, so the line stays in the input and is not added to the
        // history.
        return false;
    }
    const char* c = b->spec.engine_class;
    // The classes "250f" and "450f" start from a separate set of five defaults.
    bool four = c && (strcmp(c, "250f") == 0 || strcmp(c, "450f") == 0);
    double v[5] = {1.75, 0.3, -0.75, 0, 15};
    if (four) {
        const double f[5] = {5.0, 0.918207, -0.85, 0, 15};
        memcpy(v, f, sizeof v);
    }
    // As many values as are given, in order; the rest keep their defaults.
    const char* p = argument;
    // The first three values are reals and the last two are tap indexes clamped to
    // 0..engine_pipe_taps-1. Reading stops at the first value missing. "pipe 2 0.5" gives {2, 0.5,
    // then the class's gain, 0, 15}.
    for (int k = 0; k < 5; k++) {
        const char* end;
        if (k < 3) {
            double x;
            if (!read_number(p, &x, &end)) break;
            v[k] = x;
        } else {
            int x;
            if (!read_whole(p, 0, engine_pipe_taps - 1, &x, &end)) break;
            v[k] = x;
        }
        p = end;
    }
    // Anything that is not a number where one belongs: nothing changes.
    if (*skip_blanks(p)) {
        message_add("Usage: pipe <length> <limit> <gain> <first tap> <last tap>\n");
        return true;
    }
    // Both lengths are clamped to 0..pipe_max_length. The taps pass as read or as their defaults.
    engine_pipe pipe = {clamp(v[0], 0, pipe_max_length), clamp(v[1], 0, pipe_max_length),
                        clamp(v[2], -pipe_gain_most, pipe_gain_most), (int)v[3], (int)v[4]};
    engine_sound* e = sound_rider(g_game.watched_slot);
    // Also refuses when engine_pipe_set rejects the pipe, so the profile is changed only through
    // that call.
    if (!e || !engine_pipe_set(&e->profile, pipe)) {
        message_add("No engine sound to change\n");
        return true;
    }
    message_add("Pipe updated\n");
    return true;
}

bool name_demo(const char* argument) {
    char name[1024];
    if (!file_argument(argument, "namedemo", name, sizeof name)) return true;
    // Only a name that file_argument accepted reaches the demo recorder.
    demo_record_name(name);
    return true;
}

bool camera_angle(const char* argument) {
    if (!watched_bike()) {
        message_add("No rider watched\n");
        // False without a watched rider, so the line is not remembered.
        return false;
    }
    double yaw, pitch;
    const char* end;
    // Both numbers are required. The pitch is read from where the yaw stopped, so "camangle 90
    // -30" gives yaw 90 and pitch -30.
    if (!read_number(argument, &yaw, &end) || !read_number(end, &pitch)) {
        message_add("Usage: camangle <yaw> <pitch>\n");
        return true;
    }
    track_camera& f = g_camera_views.free_camera;
    // Degrees become radians. The yaw is wrapped by wrap_angle and the pitch clamped to ±π/2, so a
    // pitch of 120 becomes π/2.
    f.yaw = (float)wrap_angle(yaw * pi / 180);
    f.pitch = (float)clamp(pitch * pi / 180, -pi / 2, pi / 2);
    // Zeroing the rates stops any turn already in progress, so the camera stays where it was
    // aimed.
    f.yaw_rate = f.pitch_rate = 0;
    message_add("Camera aimed\n");
    return true;
}

bool field_of_view(const char* argument) {
    double v;
    if (!read_number(argument, &v)) {
        message_add("Usage: fov <degrees>\n");
        return true;
    }
    // number_set stores the value in the config's fov setting.
    number_set(&g_config.fov, v);
    message_add("fov set\n");
    return true;
}

bool frame_histogram(const char*) {
    // Null when there is no hook or the hook has no counters.
    int* counts = g_console_hooks.frame_histogram ? g_console_hooks.frame_histogram() : nullptr;
    if (!counts) {
        message_add("No frame times kept\n");
        return true;
    }
    // Bucket b holds the frames shorter than 2^b ticks: 128 frames a second and more first.
    char line[message_line_size];
    int at = 0;
    for (int b = 0; b < 8; b++) {
        // snprintf returns the length it wanted, which can run past the buffer. The check below
        // stops before the next call gets a negative size. Labels run 128, 64, … 1 for b = 0..7.
        at += snprintf(line + at, sizeof line - at, "%d=%d ", 128 >> b, counts[b]);
        // Each bucket printed is reset, so the next fpshist shows only frames since this one.
        counts[b] = 0;
        if (at >= (int)sizeof line) break;
    }
    message_add(line);
    return true;
}

bool force_reload(const char*) {
    // Only asks for a reload. Nothing is loaded until the next restart.
    race_request_reload();
    message_add("Track will be reloaded on next restart\n");
    return true;
}

bool read_setup(const char* argument) {
    char name[256], path[300];
    if (!file_argument(argument, "readsetup", name, sizeof name)) return true;
    // The name is at most 255 characters, so "@setups/" plus the name always fits in the 300-byte
    // path.
    snprintf(path, sizeof path, "@setups/%s", name);
    if (!setup_read_file(path)) {
        message_add("Error reading setup\n");
        return true;
    }
    message_add("Setup updated\n");
    // The hook hears of the change before the setup is applied to the bike.
    if (g_console_hooks.setup_changed) g_console_hooks.setup_changed();
    bike_state* b = watched_bike();
    // The read setup is applied to the watched bike only when the local player controls it.
    if (b && g_sim.control_kind[g_game.watched_slot] == control_local) mechanic_apply(b, &g_setup);
    return true;
}

bool write_setup(const char* argument) {
    char name[256], path[300];
    if (!file_argument(argument, "writesetup", name, sizeof name)) return true;
    snprintf(path, sizeof path, "@setups/%s", name);
    message_add(setup_write_file(path) ? "Setup written\n" : "Error writing setup\n");
    return true;
}

bool add_key(const char*) {
    const track_camera& f = g_camera_views.free_camera;
    // The keyframe takes the free camera's position, a rotation from its yaw and pitch, the
    // configured fov and the current tick.
    camera_keyframe k = {};
    memcpy(k.position, f.position, sizeof k.position);
    keyframe_rotation(f.yaw, f.pitch, k.rotation);
    k.fov = (float)g_config.fov.value;
    k.tick = g_sim.tick;
    // keyframe_add may refuse; its reply says so.
    message_add(keyframe_add(&g_keyframes, k) ? "Keyframe added\n" : "Can't add a keyframe here\n");
    return true;
}

bool delete_key(const char*) {
    // The reply is the same whether or not a keyframe was at this tick.
    keyframe_delete(&g_keyframes, g_sim.tick);
    message_add("Keyframe deleted\n");
    return true;
}

bool clear_keys(const char*) {
    keyframes_clear(&g_keyframes);
    message_add("Keyframes cleared\n");
    return true;
}

bool list_keys(const char*) {
    for (int i = 0; i < g_keyframes.count; i++) {
        const camera_keyframe& k = g_keyframes.keys[i];
        message_printf("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f\n", k.position[0],
                       k.position[1], k.position[2], k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3],
                       k.tick * tick_length);
    }
    return true;
}

bool read_keys(const char* argument) {
    char name[256];
    if (!file_argument(argument, "readkeys", name, sizeof name)) return true;
    // Unlike setups, camera key files are named without a folder prefix.
    message_add(keyframes_read(&g_keyframes, name) ? "Camera keys updated\n" : "Error reading camera keys\n");
    return true;
}

bool write_keys(const char* argument) {
    char name[256];
    if (!file_argument(argument, "writekeys", name, sizeof name)) return true;
    message_add(keyframes_write(&g_keyframes, name) ? "Camera keys saved\n" : "Error saving camera keys\n");
    return true;
}

bool toggle_keycam(const char*) {
    bool was_on = g_camera_views.keyframe_mode;
    g_camera_views.keyframe_mode = !was_on;
    toggle_reply("Keycam mode", was_on);
    return true;
}

bool toggle_fps(const char*) {
    toggle_level(&g_config.draw_fps, "FPS display");
    return true;
}
bool toggle_time(const char*) {
    toggle_level(&g_config.draw_time, "Time display");
    return true;
}
bool toggle_ping(const char*) {
    toggle_level(&g_config.draw_ping, "Ping display");
    return true;
}
bool toggle_speed(const char*) {
    toggle_level(&g_config.draw_speed, "Speed display");
    return true;
}

// sendfile takes the command's own text: the word, blanks, the name.
bool send_file(const char* text) {
    // Gets the whole text after the slash, not just the argument, because its table entry sets
    // whole_text.
    file_send_command(text);
    return true;
}

bool list_files(const char* filter) {
    char line[2048];
    // Goes through the file list until the describe call returns false. An empty filter lists
    // every line.
    for (int i = 0; file_list_describe(i, line, sizeof line); i++)
        if (contains_caseless(line, filter)) message_add(line);
    return true;
}

bool message_lines(const char* argument) {
    int v;
    // The count is clamped to 0..message_ring_lines.
    if (!read_whole(argument, 0, message_ring_lines, &v)) {
        message_add("Usage: messagelines <count>\n");
        return true;
    }
    g_config.message_lines = v;
    g_messages.limit = v;
    // The visible count shrinks with the limit: 8 visible lines and a new limit of 5 leave 5
    // visible.
    if (g_messages.visible > v) g_messages.visible = v;
    message_printf("Maximum showing messages is now %d\n", v);
    return true;
}

bool demo_backups(const char* argument) {
    int v;
    // The count is clamped to 0..99.
    if (!read_whole(argument, 0, demo_backups_most, &v)) {
        message_add("Usage: demobackups <count>\n");
        return true;
    }
    g_config.demo_backups = v;
    message_printf("Now keeping %d demo backups\n", v);
    return true;
}

bool map_scale(const char* argument) {
    double v;
    if (!read_number(argument, &v)) {
        message_add("Usage: mapscale <scale>\n");
        return true;
    }
    // The value stored, and printed, is the clamped one.
    g_config.map_scale = clamp(v, map_scale_least, map_scale_most);
    message_printf("Map scale set to %f\n", g_config.map_scale);
    return true;
}

// How a command word is matched against the text after the slash.
enum {
    // The argument is the empty string at the terminator.
    match_whole,   // the whole text is the word
    // "fov 90" gives the argument "90", and a bare "fov" gives "".
    match_prefix,  // the text begins with the word; the argument starts one character after it
    // "listfiles zip" matches, but "listfilesx" does not, because a blank or the end must follow
    // the word.
    match_word,    // blanks, the word, then a blank or the end; the argument after the blanks
};

// A command table entry. run returns whether the line is accepted, and that decides whether
// console_key keeps the line in the history.
struct console_command {
    const char* word;
    int match;
    bool (*run)(const char* argument);
    bool whole_text;  // run gets the text after the slash instead of the argument
};

// Tried in this order; the first that matches runs.
const console_command commands[] = {
    {"savetrackinfo", match_whole, save_track_info},
    {"renderstats", match_whole, render_stats},
    {"togglespy", match_whole, toggle_spy},
    {"togglegraph", match_whole, toggle_graph},
    {"bbopt", match_prefix, billboard_window},
    {"pipe", match_prefix, pipe},
    {"namedemo", match_prefix, name_demo},
    {"camangle", match_prefix, camera_angle},
    {"fov", match_prefix, field_of_view},
    {"fpshist", match_prefix, frame_histogram},
    {"forcereload", match_whole, force_reload},
    {"readsetup", match_prefix, read_setup},
    {"writesetup", match_prefix, write_setup},
    {"addkey", match_whole, add_key},
    {"deletekey", match_whole, delete_key},
    {"rmkey", match_whole, delete_key},
    {"clearkeys", match_whole, clear_keys},
    {"listkeys", match_whole, list_keys},
    {"readkeys", match_prefix, read_keys},
    {"writekeys", match_prefix, write_keys},
    {"togglekeycam", match_whole, toggle_keycam},
    {"togglefps", match_whole, toggle_fps},
    {"toggletime", match_whole, toggle_time},
    {"toggleping", match_whole, toggle_ping},
    {"togglespeed", match_whole, toggle_speed},
    {"sendfile", match_word, send_file, true},
    {"listfiles", match_word, list_files},
    {"messagelines", match_word, message_lines},
    {"demobackups", match_word, demo_backups},
    {"mapscale", match_word, map_scale},
};

// The argument of a command when the text matches it, else null.
const char* match(const console_command& c, const char* text) {
    size_t n = strlen(c.word);
    switch (c.match) {
    // A whole match returns the terminator, so the command sees an empty argument.
    case match_whole: return strcmp(text, c.word) == 0 ? text + n : nullptr;
    case match_prefix:
        if (strncmp(text, c.word, n) != 0) return nullptr;
        // The character after the word is the separator, whatever it is.
        return text[n] ? text + n + 1 : text + n;
    default: {
        const char* p = skip_blanks(text);
        if (strncmp(p, c.word, n) != 0 || (p[n] && !blank(p[n]))) return nullptr;
        return skip_blanks(p + n);
    }
    }
}

// Copies a line of at most console_line_max characters.
void copy_line(char* to, const char* from) {
    // Copies at most console_line_max characters, so to needs console_line_max + 1 bytes. memmove
    // allows the two buffers to overlap.
    size_t n = strnlen(from, console_line_max);
    memmove(to, from, n);
    to[n] = 0;
}

// Keeps edits to the line being browsed in its slot, and keeps the unfinished typed line in slot
// 0, so moving back shows them.
void store_browsed_line() { copy_line(g_console.history[g_console.browse], g_console.input); }

void show_history_line() {
    // Edits the input through a text_edit that also holds the cursor.
    text_edit e = {g_console.input, console_line_max, &g_console.cursor};
    text_edit_set(e, g_console.history[g_console.browse]);
}

// An accepted line goes to the front of the history; the oldest falls off.
void remember(const char* line) {
    console_state& c = g_console;
    int keep = c.history_count < console_history_size ? c.history_count : console_history_size - 1;
    memmove(c.history[2], c.history[1], (size_t)keep * sizeof c.history[0]);
    copy_line(c.history[1], line);
    c.history_count = keep + 1;
    // Row 0 is emptied and browsing returns to the typed line, so the next up shows the line just
    // run.
    c.history[0][0] = 0;
    c.browse = 0;
}

int32_t named_key(const char* name) {
    int32_t code;
    // -1 when the name is not a known key. That never equals a pressed key's code.
    return key_code(name, &code) ? code : -1;
}

}  // namespace

bool console_run(const char* line) {
    // Null or empty is refused. A line starting with '/' or '\' is a command, and anything else
    // goes to chat, which decides acceptance.
    if (!line || !line[0]) return false;
    if (line[0] != '/' && line[0] != '\\') return chat_send(line);
    const char* text = line + 1;
    for (const console_command& c : commands) {
        const char* argument = match(c, text);
        // The first matching entry alone runs, and its result is the line's. No match at all is a
        // refusal.
        if (argument) return c.run(c.whole_text ? text : argument);
    }
    return false;
}

void console_key(int32_t code) {
    // The key codes are looked up once, on the first call.
    static const int32_t enter = named_key("enter"), keypad_enter = named_key("keypad enter"), up = named_key("up"),
                         down = named_key("down"), page_up = named_key("page up"), page_down = named_key("page down");
    console_state& c = g_console;
    // browse is clamped to 0..history_count in case the history shrank, for example after
    // console_clear.
    c.browse = clamp_int(c.browse, 0, c.history_count);
    if (code == enter || code == keypad_enter) {
        char line[console_line_max + 1];
        // A copy capped at console_line_max and terminated is what runs and what is remembered.
        copy_line(line, c.input);
        // A refused line stays in the input so it can be edited and tried again.
        if (console_run(line)) {
            remember(line);
            c.input[0] = 0;
            c.cursor = 0;
        }
    } else if (code == up || code == down) {
        store_browsed_line();
        // Up moves to older lines, which have higher indexes, up to history_count. Down moves back
        // toward 0, the typed line.
        if (code == up && c.browse < c.history_count) c.browse++;
        if (code == down && c.browse > 0) c.browse--;
        show_history_line();
    } else if (code == page_up) {
        // Page up shows one line further back, clamped to console_scroll_most.
        c.scroll = clamp_int(c.scroll + 1, 0, console_scroll_most);
    } else if (code == page_down) {
        c.scroll = clamp_int(c.scroll - 1, 0, console_scroll_most);
    } else {
        // Any other key goes to the line editor, which is limited to console_line_max characters.
        text_edit_key({c.input, console_line_max, &c.cursor}, code);
    }
}

void console_open() { g_game.menu = console_page; }

// Value-initialising empties the input, the history and the counts, and resets the cursor, browse
// and scroll to 0.
void console_clear() { g_console = {}; }

void console_gather(int rows, console_view* v) {
    // rows is clamped to the view's capacity, and scroll to 0..console_scroll_most.
    rows = clamp_int(rows, 0, console_view_lines_most);
    int scroll = clamp_int(g_console.scroll, 0, console_scroll_most);
    v->line_count = rows;
    for (int j = 0; j < rows; j++) {
        // Row j = rows-1 is the line `scroll` back from the newest, so the rows run oldest first.
        int back = scroll + (rows - 1 - j);  // lines back from the newest
        // Rows further back than the ring holds are blank.
        if (back >= message_ring_lines) {
            v->lines[j][0] = 0;
            continue;
        }
        // Walks back from next-1 and folds negatives into the ring. With N lines, next = 3 and
        // back = 5 give ((-3 % N) + N) % N = N - 3.
        int i = ((g_messages.next - 1 - back) % message_ring_lines + message_ring_lines) % message_ring_lines;
        snprintf(v->lines[j], message_line_size, "%s", g_messages.lines[i]);
    }
    copy_line(v->input, g_console.input);
    // The cursor is kept within the copied input, which may be shorter after the copy is capped.
    v->cursor = clamp_int(g_console.cursor, 0, (int)strlen(v->input));
    v->scroll = scroll;
}
