// Control scripts and headless rides.
#include "dwtool/ride.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include "base/log.h"
#include "base/mem.h"
#include "base/units.h"
#include "dwtool/commands.h"
#include "files/config.h"
#include "game/reset.h"
#include "race/rules.h"
#include "sim/bike.h"
#include "sim/drivetrain.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "sim/steering.h"
#include "sim/world.h"

namespace {

// Multiplies radians into degrees for the trace, so pi/2 becomes 90.
constexpr double degrees = 180 / pi;

// The name used in error messages and the inclusive range a script value must fall in.
struct control_column {
    const char* name;
    float least, most;
};
// Indexed in control-record order: a line's token i (after the duration) is checked against
// columns[i - 1] and stored in controls[i - 1].
const control_column columns[control_values] = {
    {"steer", -1, 1},  {"throttle", 0, 1}, {"front brake", 0, 1}, {"rear brake", 0, 1}, {"shift", -1, 1},
    {"clutch", 0, 1},  {"sit/dab", 0, 1},  {"back up", 0, 1},     {"lean", -1, 1},
};

void say(char* error, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Formats into the caller's buffer, cutting the text at `size` bytes.
void say(char* error, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(error, (size_t)size, format, args);
    va_end(args);
}

// A number that fills the whole token.
bool whole_number(const char* token, double* value) {
    char* end;
    // strtod sets errno only on failure, so it is cleared first; otherwise an earlier ERANGE would
    // reject a good number.
    errno = 0;
    double v = strtod(token, &end);
    // Rejects an empty token, trailing characters such as "1x", overflow or underflow (ERANGE),
    // and inf or nan.
    if (end == token || *end || errno == ERANGE || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// "128" (ticks) or "1.5s" (seconds, to the nearest tick).
bool parse_duration(const char* token, int* ticks) {
    // The token is copied so that a trailing 's' can be cut off without changing the caller's
    // string; tokens of 64 characters or more are rejected.
    char text[64];
    size_t n = strlen(token);
    if (n == 0 || n >= sizeof text) return false;
    memcpy(text, token, n + 1);
    bool seconds = text[n - 1] == 's';
    if (seconds) text[n - 1] = 0;
    double v;
    if (!whole_number(text, &v)) return false;
    // Seconds round to the nearest tick: at 128 ticks a second, "1.5s" gives 192 and "0.001s"
    // gives 0, which the range check below then rejects.
    if (seconds) v = std::round(v * ticks_per_second);
    else if (v != std::floor(v)) return false;
    // Bare ticks must be whole and 1..ride_script_max_ticks; "2.5" was refused just above.
    if (!(v >= 1) || v > (double)ride_script_max_ticks) return false;
    *ticks = (int)v;
    return true;
}

bool add_segment(ride_script* s, const ride_segment& segment) {
    // Capacity doubles from 16 (16, 32, 64, ...), so appending many segments costs few
    // reallocations.
    if (s->count == s->capacity) {
        int capacity = s->capacity ? s->capacity * 2 : 16;
        s->segments = (ride_segment*)mem_realloc_or_die(s->segments, (size_t)capacity * sizeof(ride_segment));
        s->capacity = capacity;
    }
    s->segments[s->count++] = segment;
    return true;
}

// One line without its comment: nothing, or a segment. False with the
// reason in `error` when it is malformed.
bool parse_line(char* line, ride_segment* segment, bool* empty, char* error, int size) {
    // The comment is cut off before tokenising, so a '#' anywhere ends the line.
    char* hash = strchr(line, '#');
    if (hash) *hash = 0;
    // Room for the duration and every control value; the check below refuses a further token
    // before it would be stored.
    char* tokens[control_values + 2];
    int n = 0;
    // strtok writes zeros into `line` and keeps static state between calls.
    for (char* t = strtok(line, " \t\r\n"); t; t = strtok(nullptr, " \t\r\n")) {
        if (n == control_values + 1) {
            say(error, size, "more than %d control values", control_values);
            return false;
        }
        tokens[n++] = t;
    }
    *empty = n == 0;
    if (n == 0) return true;
    *segment = ride_segment{};
    if (!parse_duration(tokens[0], &segment->ticks)) {
        say(error, size, "'%.40s' is not a duration: a whole number of ticks (1 to %d) or seconds like 1.5s",
            tokens[0], ride_script_max_ticks);
        return false;
    }
    for (int i = 1; i < n; i++) {
        const control_column& c = columns[i - 1];
        double v;
        if (!whole_number(tokens[i], &v)) {
            say(error, size, "%s value '%.40s' is not a number", c.name, tokens[i]);
            return false;
        }
        // An out-of-range value is an error rather than being clamped, e.g. throttle 1.2.
        if (v < c.least || v > c.most) {
            say(error, size, "%s value %g is outside %g..%g", c.name, v, (double)c.least, (double)c.most);
            return false;
        }
        segment->controls[i - 1] = (float)v;
    }
    return true;
}

struct ride_state {
    // Indexed by rider number; slots are listed in ascending order, with empty slots skipped.
    int slots[max_riders];        // rider n's slot
    player_input inputs[max_riders];  // each rider's input mapping (the scripts are a player's controls)
    int riders;
    // Tells ride_end whether race_close must run.
    bool begun;
};
// One ride at a time: every ride function works on this shared state.
ride_state s_ride;

}  // namespace

// --- Scripts ---------------------------------------------------------------------------------

bool ride_script_parse(const char* text, const char* name, ride_script* script, char* error, int error_size) {
    *script = ride_script{};
    // A null text parses as an empty script with no segments and 0 ticks.
    if (!text) text = "";
    int number = 0;
    // The total is kept in a long long; each segment is at most ride_script_max_ticks, so adding
    // one before the check cannot overflow.
    long long ticks = 0;
    const char* p = text;
    while (*p) {
        number++;
        const char* end = strchr(p, '\n');
        // The last line may lack a newline and then runs to the end of the text.
        size_t n = end ? (size_t)(end - p) : strlen(p);
        char line[ride_script_max_line + 1];
        char why[256] = "";
        bool ok = true, empty = true;
        ride_segment segment;
        // Overlong lines are refused before the copy into the fixed buffer.
        if (n > ride_script_max_line) {
            say(why, sizeof why, "the line is longer than %d characters", ride_script_max_line);
            ok = false;
        } else if (memchr(p, 0, n)) {
            say(why, sizeof why, "the line holds a zero byte");
            ok = false;
        } else {
            memcpy(line, p, n);
            line[n] = 0;
            ok = parse_line(line, &segment, &empty, why, sizeof why);
        }
        if (ok && !empty) {
            ticks += segment.ticks;
            // The limit is on the running total: two lines of 300000 ticks fail on the second
            // line.
            if (ticks > ride_script_max_ticks) {
                say(why, sizeof why, "the script runs longer than an hour (%d ticks)", ride_script_max_ticks);
                ok = false;
            } else {
                add_segment(script, segment);
            }
        }
        if (!ok) {
            say(error, error_size, "%s:%d: %s", name, number, why);
            // On any error the partly built script is freed, so the caller is left with an empty
            // script.
            ride_script_free(script);
            return false;
        }
        // A trailing newline leaves p at the terminator, so no extra empty line is counted.
        if (!end) break;
        p = end + 1;
    }
    script->ticks = (int)ticks;
    return true;
}

bool ride_script_read(const char* path, ride_script* script, char* error, int error_size) {
    *script = ride_script{};
    FILE* f = fopen(path, "rb");
    if (!f) {
        say(error, error_size, "%s: cannot read the script (%s)", path, strerror(errno));
        return false;
    }
    size_t size = 0, capacity = 4096;
    char* text = (char*)mem_alloc_or_die(capacity);
    size_t got;
    // One byte is always kept free for the terminator; the buffer doubles whenever the read fills
    // it.
    while ((got = fread(text + size, 1, capacity - size - 1, f)) > 0) {
        size += got;
        if (size + 1 == capacity) {
            // A script is a few lines; anything near a megabyte is not one.
            if (capacity >= ((size_t)1 << 24)) break;
            capacity *= 2;
            text = (char*)mem_realloc_or_die(text, capacity);
        }
    }
    // The error state is read before fclose releases the stream.
    bool failed = ferror(f);
    fclose(f);
    text[size] = 0;
    bool ok;
    if (failed) {
        say(error, error_size, "%s: cannot read the script", path);
        ok = false;
    } else if (memchr(text, 0, size)) {
        say(error, error_size, "%s: not a text file (it holds zero bytes)", path);
        ok = false;
    } else if (size + 1 >= ((size_t)1 << 24)) {
        say(error, error_size, "%s: too long for a control script", path);
        ok = false;
    } else {
        ok = ride_script_parse(text, path, script, error, error_size);
    }
    mem_free(text);
    return ok;
}

void ride_script_free(ride_script* script) {
    mem_free(script->segments);
    *script = ride_script{};
}

void ride_script_controls(const ride_script* script, int tick, ride_cursor* cursor, float controls[control_values]) {
    // Zeroed first, so a null script, a negative tick or a tick past the end yields all-zero
    // controls.
    for (int i = 0; i < control_values; i++) controls[i] = 0;
    if (!script || tick < 0) return;
    int segment = cursor->segment, start = cursor->start;
    // The cursor can only move forward, so asking for an earlier tick, or passing a bad cursor,
    // restarts the walk at the script's start; segment == count (past the end) is kept.
    if (tick < start || segment < 0 || segment > script->count) segment = start = 0;
    // Example: segments of 10 and 20 ticks, tick 15: segment 0 ends at 10, so start becomes 10 and
    // segment 1 covers ticks 10..29; tick 30 walks to segment 2 == count, giving zeros.
    while (segment < script->count && tick >= start + script->segments[segment].ticks)
        start += script->segments[segment++].ticks;
    cursor->segment = segment;
    cursor->start = start;
    if (segment < script->count) memcpy(controls, script->segments[segment].controls, sizeof(float) * control_values);
}

// --- Rides ------------------------------------------------------------------------------------

void ride_options_defaults(ride_options* o) { *o = ride_options{1, false, 0, 0, 0, 1, 0, nullptr, 0}; }

bool ride_begin(const char* track, const char* bike, const ride_options* o, char* error, int error_size) {
    // The default setup and settings, whatever the home folder holds.
    config_defaults();
    if (o->setup && !setup_read_file(o->setup)) {
        say(error, error_size, "cannot read the bike setup '%.200s'", o->setup);
        return false;
    }
    return ride_begin_with_setup(track, bike, o, error, error_size);
}

bool ride_begin_with_setup(const char* track, const char* bike, const ride_options* o, char* error,
                           int error_size) {
    // Looked up before any game state is touched, so an unknown bike leaves everything as it was.
    const bike_spec* spec = bike_find(bike);
    if (!spec) {
        say(error, error_size, "no bike named '%.60s' (dwtool bikes lists them)", bike);
        return false;
    }
    game_settings_from_config();
    // Applied after the settings are loaded from the configuration, so the configuration's value
    // does not carry into the ride.
    g_settings.erosion = 0;

    // The riders in slots 0 up: on the first gates, or side by side from
    // the point asked for.
    int count = std::clamp(o->riders, 1, (int)max_riders);
    // Slots past `count` stay 0 and hold no rider.
    int lineup[max_riders] = {};
    for (int n = 0; n < count; n++) lineup[n] = lineup_robot;
    // A race of one lap with the gate open from the start, its random
    // numbers seeded as the game's first race is (with 0), the riders on
    // this bike with this setup, each driven by the script (the tick drives
    // no robot).
    race_setup setup;
    race_setup_defaults(&setup);
    setup.lineup = lineup;
    setup.laps = 1;
    char folder[1024];
    dwtool_track_name(track, folder, sizeof folder);
    setup.track = folder;
    setup.seeded = true;
    setup.seed = 0;
    setup.gate_open = true;
    setup.bike = spec->name;
    setup.setup = &g_setup;
    setup.at = o->at;
    setup.x = o->x;
    setup.z = o->z;
    setup.heading = o->heading;
    setup.row_spacing = o->row_spacing;
    // Per the header, the tick drives no robot: every rider's controls come from ride_controls.
    setup.drive = race_drive_caller;
    if (!ride_begin_race(&setup, error, error_size)) return false;
    // Fewer occupied slots than asked for means some bike was not built; the half-made ride is
    // ended before returning.
    if (s_ride.riders < count) {
        say(error, error_size, "cannot build bike '%.60s'", spec->name);
        ride_end();
        return false;
    }
    return true;
}

bool ride_begin_race(const race_setup* setup, char* error, int error_size) {
    // Cleared so that a terrain failure, which is reported on standard error, leaves `error` empty
    // and ride_run prints nothing more.
    error[0] = 0;
    s_ride.riders = 0;
    // Each rider's input mapping holds state across ticks (sticky sit/dab), so it is reset for a
    // new ride.
    for (player_input& p : s_ride.inputs) p = player_input{};
    // The game's own hooks (the track's gates and objects, the race rules'
    // and the robots') and a rigid-body world.
    game_start();
    if (!g_world && !physics_world_create()) {
        say(error, error_size, "the rigid-body library cannot simulate (not built for double precision)");
        return false;
    }
    // Set before the reset, so ride_end also closes a race whose reset failed.
    s_ride.begun = true;
    if (!race_reset_with(setup)) {
        // The loader says why on the message list.
        const message_list& m = g_messages;
        // `next` is the ring slot written next, so the newest line is one before it: with next 0
        // it is lines[message_ring_lines - 1].
        const char* last = m.lines[(m.next + message_ring_lines - 1) % message_ring_lines];
        fprintf(stderr, "dwtool: cannot load the terrain of '%s'%s%s\n", setup->track ? setup->track : "",
                last[0] ? ": " : "", last);
        ride_end();
        return false;
    }
    for (int slot = 0; slot < max_riders; slot++)
        if (g_sim.bikes[slot]) s_ride.slots[s_ride.riders++] = slot;
    return true;
}

void ride_controls(int rider, const float controls[control_values]) {
    bike_state* b = ride_bike(rider);
    if (!b) return;
    float mapped[control_values];
    // Controls go through the same mapping as a player's bindings, with each rider's own input
    // state.
    game_player_controls(&g_setup, &s_ride.inputs[rider], controls, mapped);
    bike_apply_controls(b, mapped);
}

void ride_tick(const ride_script* script, ride_cursor* cursor) {
    float controls[control_values];
    // Read before game_tick, so the controls are those of the tick about to be simulated.
    ride_script_controls(script, g_sim.tick, cursor, controls);
    for (int n = 0; n < s_ride.riders; n++) ride_controls(n, controls);
    game_tick();
}

int ride_riders() { return s_ride.riders; }

int ride_slot(int rider) { return rider >= 0 && rider < s_ride.riders ? s_ride.slots[rider] : no_slot; }

bike_state* ride_bike(int rider) { return rider >= 0 && rider < s_ride.riders ? g_sim.bikes[s_ride.slots[rider]] : nullptr; }

void ride_place(int rider, double x, double z, double heading) {
    if (ride_bike(rider)) race_place_rider(s_ride.slots[rider], x, z, heading);
}

void ride_end() {
    if (s_ride.begun) race_close();
    // The state is cleared, so ride_riders then returns 0 and ride_bike returns null.
    s_ride = ride_state{};
}

const char* ride_bad_body(const bike_state* b) {
    // Listed in bike body index order; names[i] must name b->bodies[i].
    static const char* const names[bike_body_count] = {"frame",      "front wheel", "rear wheel", "fork upper",
                                                      "fork lower", "swing arm",   "rider"};
    for (int i = 0; i < bike_body_count; i++) {
        dBodyID body = b->bodies[i];
        const dReal* arrays[4] = {dBodyGetPosition(body), dBodyGetLinearVel(body), dBodyGetAngularVel(body),
                                  dBodyGetQuaternion(body)};
        // Position and both velocities have three components; the quaternion has four.
        for (int a = 0; a < 4; a++)
            for (int k = 0; k < (a == 3 ? 4 : 3); k++)
                if (!std::isfinite(arrays[a][k])) return names[i];
    }
    return nullptr;
}

void ride_trace_header(FILE* out, int riders) {
    fprintf(out, "tick,%sx,y,z,heading_deg,speed_mph,rpm,gear,pitch_deg,roll_deg,crashed\n",
            riders > 1 ? "rider," : "");
}

void ride_trace_row(FILE* out, int riders, int rider, const bike_state* b) {
    dBodyID frame = b->bodies[bike_body_frame];
    const dReal* p = dBodyGetPosition(frame);
    // The rotation is a 3x4 row-major matrix, so m[2], m[6] and m[10] form the body's z axis.
    const dReal* m = dBodyGetRotation(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    // Forward is the frame's -z axis.
    double fx = -m[2], fy = -m[6], fz = -m[10];
    // Facing -z gives atan2(0, 1) = 0; facing -x, which is the rider's left, gives atan2(1, 0) =
    // +90 degrees.
    double heading = std::atan2(-fx, -fz);
    // The angle of the forward axis above the horizontal: positive with the nose up.
    double pitch = std::atan2(fy, std::sqrt(fx * fx + fz * fz));
    double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * ft_s_to_mph;
    fprintf(out, "%d,", g_sim.tick);
    if (riders > 1) fprintf(out, "%d,", rider);
    // The gear is stored 0-based and printed 1-based; crashed is 1 while crash_timer runs.
    fprintf(out, "%.3f,%.3f,%.3f,%.2f,%.2f,%.0f,%d,%.2f,%.2f,%d\n", p[0], p[1], p[2], heading * degrees, speed,
            drivetrain_rpm(b), b->controls.gear + 1, pitch * degrees, steering_lean(b) * degrees,
            b->crash_timer > 0 ? 1 : 0);
}

int ride_run(const char* track, const char* bike, const ride_script* script, const ride_options* o, FILE* out,
             FILE* err) {
    char error[512];
    if (!ride_begin(track, bike, o, error, sizeof error)) {
        if (error[0]) fprintf(err, "dwtool: %s\n", error);
        return 1;
    }
    int riders = s_ride.riders;
    // A positive ticks option overrides the script's own length.
    int ticks = o->ticks > 0 ? o->ticks : script->ticks;
    int every = o->every > 0 ? o->every : 1;
    ride_trace_header(out, riders);
    // A row of the starting pose before any tick runs.
    for (int n = 0; n < riders; n++) ride_trace_row(out, riders, n, ride_bike(n));
    ride_cursor cursor = {0, 0};
    int code = 0;
    // Stops after the first tick on which any rider's body is no longer finite.
    for (int t = 1; t <= ticks && code == 0; t++) {
        ride_tick(script, &cursor);
        for (int n = 0; n < riders; n++) {
            const char* bad = ride_bad_body(ride_bike(n));
            if (bad) {
                fprintf(err, "dwtool: the simulation stopped being finite at tick %d: rider %d's %s\n", g_sim.tick,
                        n, bad);
                code = 1;
                break;
            }
        }
        // The last tick is always written: with 10 ticks and every 4, rows follow steps 4, 8 and
        // 10.
        if (code == 0 && (t % every == 0 || t == ticks))
            for (int n = 0; n < riders; n++) ride_trace_row(out, riders, n, ride_bike(n));
    }
    // The ride is ended whether it finished or went non-finite.
    ride_end();
    return code;
}
