// Race reset and loading, closing the race and unloading the track.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/log.h"
#include "base/random.h"
#include "base/units.h"
#include "files/config.h"
#include "game/catalogues.h"
#include "game/game.h"
#include "game/reset.h"
#include "net/client.h"
#include "platform/shell.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "race/series.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "replay/packed.h"
#include "replay/playback.h"
#include "robot/autopilot.h"
#include "robot/lines.h"
#include "robot/robot.h"
#include "robot/roster.h"
#include "sim/bike.h"
#include "sim/objects.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "sim/world.h"
#include "sim/roost.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

constexpr double gate_ahead = 3;           // ft from a spot to its gate bar
constexpr double row_spacing = 10;         // ft between the rows behind the gate
constexpr double row_offset = 0.0625;      // rows behind the spot's own position
constexpr double side_spacing = 5;         // ft between riders without a gate
constexpr double spectator_rise = 5;       // ft above the watched chassis
constexpr double at_spacing = 4;           // ft between riders started side by side at a point
constexpr double pace_spread = 0.06;       // the test driver's riders' paces lie within +-3 %
constexpr int time_trial_ticks = 300 * ticks_per_second;
constexpr unsigned long long mib = 1048576;

// Bikes the robot table and old settings still name by their names from
// before the catalogue carried model years.
const struct {
    const char* old_name;
    const char* current;
} bike_renames[] = {
    {"crf250", "crf250(2017)"},
    {"kx250f", "kx250f(2017)"},
    {"rmz250", "rmz250(2017)"},
    {"yz250f", "yz250f(2017)"},
};

const char* current_bike_name(const char* name) {
    for (const auto& r : bike_renames)
        if (strcmp(name, r.old_name) == 0) return r.current;
    return name;
}

robot_roster s_roster;
int s_robot_entry[max_riders];  // the robot table entry of each robot slot
bool s_reload = false;
int s_skill = 0;
bool s_server_lineup = false;  // the race is the one the race server announced
static_assert((int)net_lineup_local == (int)lineup_player && (int)net_lineup_remote == (int)lineup_server,
              "one set of line-up codes");
bool s_hooks = false;
const race_setup* s_setup = nullptr;  // the reset's while it runs

// --- The track's hooks ------------------------------------------------------------------------

int load_gates(const char* folder) {
    char path[track_folder_max + 32];
    snprintf(path, sizeof path, "%s/timing_gates", folder);
    gates_read(&g_gates, path);
    for (int i = 0; i < g_gates.spot_count; i++) {
        gate_spot& s = g_gates.spots[i];
        double h = s.heading;
        s.gate_object = statue_create(&g_terrain, (float)(s.position[0] - gate_ahead * std::sin(h)), s.position[1],
                                      (float)(s.position[2] - gate_ahead * std::cos(h)), s.heading, s.model,
                                      s.texture, s.shape);
        // Raised until the race's start lets it fall.
        statue_set_pose(s.gate_object, s.heading, s.gate_angle * gate_bar_tilt);
    }
    return g_gates.timed ? g_gates.checkpoint_count : 0;
}

void free_gates() { gates_clear(&g_gates); }

long long texture_memory() { return g_game_hooks.texture_memory ? g_game_hooks.texture_memory() : 0; }

// --- Riders -----------------------------------------------------------------------------------

void destroy_riders() {
    log_text("Deallocating bikes\n");
    for (int i = 0; i < max_riders; i++) {
        bike_destroy(g_sim.bikes[i]);
        g_sim.bikes[i] = nullptr;
        g_sim.control_kind[i] = control_replayed;
        g_game.rider_names[i][0] = 0;
    }
    g_race.running_count = 0;
    log_text("Finished deallocating bikes\n");
}

// Where slot n stands: behind spot n mod S, row n div S; without spots in
// a line along x from the middle of the field; with a chosen point, n times
// 4 ft to the right of it.
void grid_place(int n, double* x, double* z, double* heading) {
    const race_setup* o = s_setup;
    if (o && o->at) {
        double h = o->heading;
        *x = o->x + n * at_spacing * std::cos(h);
        *z = o->z - n * at_spacing * std::sin(h);
        *heading = h;
        return;
    }
    int spots = g_gates.spot_count;
    if (spots <= 0) {
        *x = g_terrain.world_size / 2 + side_spacing * n;
        *z = g_terrain.world_size / 2;
        *heading = 0;
        return;
    }
    const gate_spot& s = g_gates.spots[n % spots];
    double rows = o && o->row_spacing > 0 ? o->row_spacing : row_spacing;
    double h = s.heading, back = (n / spots + row_offset) * rows;
    *x = s.position[0] + back * std::sin(h);
    *z = s.position[2] + back * std::cos(h);
    *heading = h;
}

// Seated on the ground at its place.
void place_rider(int slot) {
    double x, z, heading;
    grid_place(slot, &x, &z, &heading);
    race_place_rider(slot, x, z, heading);
}

// The robot for a lineup code, as a table index; -1 for none.
int robot_for(int code) {
    if (code == lineup_robot) return robot_roster_pick(&s_roster, nullptr);
    if (code == lineup_robot_125) return robot_roster_pick(&s_roster, "125");
    if (code == lineup_robot_250) return robot_roster_pick(&s_roster, "250");
    if (code >= lineup_robot_number) {
        int index = robot_by_number(code - lineup_robot_number);
        if (index < 0) log_printf("Robot number %d is not in the robot table\n", code - lineup_robot_number);
        return index;
    }
    return -1;
}

// --- A race on a server: its riders -----------------------------------------------
// A rider of the race server: its looks from the server's description, its
// states from the server (replayed); it starts idle, out of the simulation.
bool create_server_rider(int slot) {
    const net_rider_description& d = g_remote_riders[slot];
    if (!d.given) return false;  // no server told of a rider here
    const char* textures[bike_texture_count] = {};
    textures[bike_texture_rider] = d.gear;
    textures[bike_texture_head] = d.helmet;
    textures[bike_texture_bike] = d.bike_graphics;
    textures[bike_texture_wheel] = d.wheels;
    g_sim.control_kind[slot] = control_replayed;
    bike_state* b = bike_create(current_bike_name(d.bike[0] ? d.bike : g_setup_defaults.bike.text), slot, d.number,
                                textures);
    if (!b) return false;
    g_sim.bikes[slot] = b;
    snprintf(g_game.rider_names[slot], sizeof g_game.rider_names[slot], "%s", d.name);
    place_rider(slot);
    bike_park(b);
    return true;
}
// --- (end of a race on a server) ------------------------------------------------

// Creates the rider of one lineup entry; false when the slot stays empty.
bool create_rider(int slot, int code) {
    if (code == lineup_server) return create_server_rider(slot);
    const char* bike_name;
    const char* number;
    const char* textures[bike_texture_count] = {};
    char skins[robot_skin_count][128];
    int kind;
    const bike_setup* setup;
    if (code == lineup_player) {
        bike_name = g_setup.bike.text;
        number = g_setup.number.text;
        // On a server, the bike and number the server has for the player.
        if (s_server_lineup && g_remote_riders[slot].bike[0]) bike_name = g_remote_riders[slot].bike;
        if (s_server_lineup && g_remote_riders[slot].number[0]) number = g_remote_riders[slot].number;
        textures[bike_texture_rider] = g_setup.rider_texture.text;
        textures[bike_texture_head] = g_setup.head_texture.text;
        textures[bike_texture_bike] = g_setup.bike_texture.text;
        textures[bike_texture_wheel] = g_setup.wheel_texture.text;
        kind = control_local;
        setup = &g_setup;
    } else {
        int robot = robot_for(code);
        if (robot < 0) return false;  // a server rider or a ghost: not without a server or demo
        const robot_entry& e = robot_table[robot];
        bike_name = e.bike;
        number = e.number;
        static const int order[robot_skin_count] = {bike_texture_rider, bike_texture_head, bike_texture_bike,
                                                    bike_texture_wheel};
        for (int k = 0; k < robot_skin_count; k++)
            if (robot_skin_name(&e, k, skins[k], sizeof skins[k])) textures[order[k]] = skins[k];
        kind = control_robot;
        setup = &g_setup_defaults;
        s_robot_entry[slot] = robot;
    }
    // A bike for every rider: in that bike's own pictures.
    if (s_setup && s_setup->bike) {
        bike_name = s_setup->bike;
        for (const char*& t : textures) t = nullptr;
    }
    if (s_setup && s_setup->setup) setup = s_setup->setup;
    bike_state* b = bike_create(current_bike_name(bike_name), slot, number, textures);
    if (!b) {
        g_sim.control_kind[slot] = control_replayed;
        return false;
    }
    g_sim.bikes[slot] = b;
    g_sim.control_kind[slot] = kind;
    const char* name = kind == control_local ? g_setup.name.text : "Roborider";
    snprintf(g_game.rider_names[slot], sizeof g_game.rider_names[slot], "%s", name ? name : "");
    place_rider(slot);
    mechanic_apply(b, setup);
    if (kind == control_local) {
        g_race.local_slot = slot;
        const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
        for (int k = 0; k < 3; k++) g_server_race.start_position[k] = (float)p[k];
        g_server_race.false_start_penalty = 0;
    } else {
        autopilot_start(slot);
    }
    return true;
}

// One rider of the demo being played, in the slot of its demo rider index:
// replayed, its states come from the demo. False when the slot stays empty.
bool create_demo_rider(int slot, const demo_rider& r) {
    const char* textures[bike_texture_count] = {};
    for (int k = 0; k < 4; k++)
        if (r.textures[k][0]) textures[demo_texture_of[k]] = r.textures[k];
    g_sim.control_kind[slot] = control_replayed;
    bike_state* b = bike_create(current_bike_name(r.bike), slot, r.number, textures);
    if (!b) return false;
    g_sim.bikes[slot] = b;
    snprintf(g_game.rider_names[slot], sizeof g_game.rider_names[slot], "%s", r.name);
    place_rider(slot);
    return true;
}

// Records the race to "@demos/default.dwdemo", older recordings moved on
// (in a time trial the lap to the track's "lastlap.dwdemo"): the riders
// simulated here, in slot order. Not called while a demo plays, so that
// the demo is never overwritten.
void record_race(int time_limit, int laps, int gate_drop) {
    static demo_header h;
    const bike_state* bikes[max_riders];
    int slots[max_riders], count = 0;
    for (int i = 0; i < max_riders; i++) {
        int kind = g_sim.control_kind[i];
        bool remote = g_race.on_server && kind == control_replayed;
        if (!g_sim.bikes[i] || (kind != control_local && kind != control_robot && !remote)) continue;
        bikes[count] = g_sim.bikes[i];
        slots[count++] = i;
    }
    demo_header_from_riders(&h, g_race.track_folder, time_limit, laps, gate_drop, bikes, count);
    for (int k = 0; k < count; k++)
        snprintf(h.riders[k].name, sizeof h.riders[k].name, "%.*s", demo_name_size - 1, g_game.rider_names[slots[k]]);
    if (g_race.time_trial) demo_record_lap(&h, slots, count);
    else demo_record_race(&h, slots, count, g_config.demo_backups, nullptr);
}

// The track a reset uses: the one asked for, else the one chosen in the
// menus or on the command line.
const char* wanted_track() {
    if (s_setup && s_setup->track) return s_setup->track;
    if (g_settings.initial_track[0]) return g_settings.initial_track;
    return g_config.track ? g_config.track : "";
}

// Whether the line library in memory is the one of this track (loaded) and
// skill, to be kept rather than saved, emptied and read again.
bool library_is(const char* track, int skill) {
    char name[sizeof g_lines.track];
    return g_lines.bound && g_lines.slots && g_lines.skill == skill && g_track.loaded &&
           strcmp(g_track.folder, track) == 0 && lines_file_name(g_race.track_folder, skill, name, sizeof name) &&
           strcmp(name, g_lines.track) == 0;
}

// A refusal is only logged: the race runs either way.
void working_set_adjust() {
    unsigned long long physical = platform_physical_memory(), minimum, maximum;
    if (!working_set_range(physical, &minimum, &maximum)) {
        log_text("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    log_printf("Setting working set range to %llu - %llu\n", minimum, maximum);
    if (platform_set_working_set(minimum, maximum))
        log_text("Working set successfully updated\n");
    else
        log_text("Working set update failed\n");
}

void status(const char* text) { loading_begin(text); }

}  // namespace

void track_hooks_install() {
    g_track_hooks.load_gates = load_gates;
    g_track_hooks.free_gates = free_gates;
    g_track_hooks.texture_memory = texture_memory;
    objects_use_shapes();
    s_hooks = true;
}

bool game_load_track(const char* folder) {
    if (!s_hooks) track_hooks_install();
    if (g_track.loaded) race_unload_track();
    int t = track_find(folder);
    terrain_setup setup;
    terrain_setup_defaults(&setup);
    switch (g_config.render_texture.index) {
        case 0: setup.method = ground_method_texsubimage; break;
        case 1: case 3: setup.method = ground_method_copy; break;
        default: setup.method = ground_method_fbo; break;
    }
    // Terrain normals only when the terrain programs were actually built.
    setup.shaders = g_settings.terrain_shaders;
    if (g_game_hooks.track_loading) g_game_hooks.track_loading();
    bool ok = track_load(folder, t >= 0 ? g_tracks[t].display : nullptr, &setup);
    g_game.track_loaded = ok;
    // Packed states read the same for every race on this ground (demos,
    // ghosts), however it deforms.
    if (ok) packed_set_range(g_terrain.world_size, g_terrain.min_height, g_terrain.max_height);
    // The scene takes the track's lighting and draws its scenery.
    if (ok && g_game_hooks.track_loaded) g_game_hooks.track_loaded();
    if (ok) snprintf(g_race.track_folder, sizeof g_race.track_folder, "%s", g_track.folder);
    else g_race.track_folder[0] = 0;
    // Packed states (history, demos, a race server's states) read the same
    // for the whole visit, however the ground deforms.
    if (ok) packed_set_range(g_terrain.world_size, g_terrain.min_height, g_terrain.max_height);
    return ok;
}

void race_request_reload() { s_reload = true; }

bool working_set_range(unsigned long long physical, unsigned long long* minimum, unsigned long long* maximum) {
    if (physical < 64 * mib) return false;
    unsigned long long total = physical < 2048 * mib ? physical : 2048 * mib;
    *maximum = total - 32 * mib;
    *minimum = *maximum < 1024 * mib ? *maximum : 1024 * mib;
    return true;
}

const int* race_robot_order() { return s_roster.order; }

namespace {

int reset(const race_setup& o) {
    const int* lineup = o.lineup;
    bool from_file = o.from_file;
    int time_limit = o.time_limit, laps = o.laps, skill = o.skill;
    // A demo named on the command line gives the track and the riders; any
    // other race ends its playback.
    if (!from_file) playback_close(&g_playback);
    bool playing = from_file && playback_is_open(&g_playback);
    const demo_header& demo = g_playback.file.header;
    if (playing) {
        time_limit = demo.time_limit;
        laps = demo.laps;
    }
    // 1 to 2: the points-series event being raced is over; the random
    // numbers of this race and the robots' order. The roost's stream starts
    // afresh too, so that a race looks the same every time it is run.
    series_finish_event();
    status("Resetting");
    loading_delay_clear();
    uint32_t seed = o.seeded ? o.seed : (uint32_t)g_sim.tick;
    random_seed(random_race, seed);
    random_seed(random_roost, seed);
    robot_roster_shuffle(&s_roster);

    // 3: the line library of the last race, saved with --learn, then emptied
    // (kept when asked and it is this race's). The track by its folder as
    // the load names it ("@name" and "name" are one track).
    char track[track_folder_max];
    const char* asked = playing ? demo.track : s_server_lineup ? g_net.track : wanted_track();
    snprintf(track, sizeof track, "%s", asked[0] == '@' ? asked + 1 : asked);
    for (size_t n = strlen(track); n > 1 && track[n - 1] == '/'; n--) track[n - 1] = 0;
    bool keep_lines = o.keep_lines && library_is(track, skill);
    status("Remembering lines");
    if (!keep_lines) library_free(g_settings.learn_lines);
    loading_end();

    // 4: no rider lives from here to the end of "Loading bikes".
    status("Cleaning up");
    demo_record_close(g_sim.tick);
    destroy_riders();
    loading_end();

    // 5: the clock and the gate drop, 13 to 15 s ahead.
    g_sim.tick = 0;
    double u = (random_next(random_race) >> 1) / 2147483648.0;
    int gate_drop = (int)(ticks_per_second * (13 + 2 * u));
    if (o.gate_drop >= 0) gate_drop = o.gate_drop;
    if (o.gate_open) gate_drop = -race_gate_fall_window - 1;
    if (playing) gate_drop = demo.gate_drop;
    if (s_server_lineup) gate_drop = g_net.gate_drop_tick;

    // 6: an offline lineup forgets the server.
    bool time_trial = lineup == nullptr;
    g_race.time_trial = time_trial;
    g_race.local_slot = no_slot;
    g_race.on_server = s_server_lineup;
    for (bool& told : g_race.passages_told) told = false;
    history_clear();

    // 7: the track, loaded when it changed (on a server also when its
    // ground was changed since it was loaded).
    bool changed = s_server_lineup && g_track.loaded && g_terrain.modified != 0;
    if (!g_track.loaded || s_reload || changed || strcmp(g_track.folder, track) != 0) {
        s_reload = false;
        if (g_track.loaded) race_unload_track();
        if (!game_load_track(track)) return 0;
    }
    // A race on a server is ridden on the ground every client has.
    if (s_server_lineup) g_terrain.deform_lock = true;

    // 8: the working lineup.
    int work[max_riders];
    // The demo's riders take slots 0..n-1.
    int demo_riders = playing ? demo.rider_count : 0;
    for (int i = 0; i < max_riders; i++) work[i] = time_trial ? (i == 0 ? lineup_player : 0) : lineup[i];
    for (int i = 0; i < demo_riders; i++) work[i] = lineup_empty;
    if (time_trial) {
        g_sim.tick = time_trial_ticks;
        g_time_trial = time_trial_state{};
    }
    int watched = -1;
    for (int i = 0; i < max_riders && watched < 0; i++)
        if (work[i] != lineup_empty || i < demo_riders) watched = i;
    if (watched < 0) {
        work[0] = lineup_robot;
        watched = 0;
    }
    bool player = false;
    for (int i = 0; i < max_riders; i++) {
        if (work[i] != lineup_player) continue;
        if (player) work[i] = lineup_empty;
        else watched = i;
        player = true;
    }
    g_game.watched_slot = watched;
    g_game.input = player_input{};
    g_game.robot_drive = o.drive;

    // 9 to 10: the robots' lines of this skill, read and thinned out.
    s_skill = skill;
    bool lines = keep_lines || library_load(g_race.track_folder, skill, g_settings.learn_lines);
    status("Analyzing lines");
    library_analyze();
    loading_end();

    // 11: the riders.
    status("Loading bikes");
    for (int i = 0; i < max_riders; i++) {
        if (i < demo_riders) {
            loading_tick();
            create_demo_rider(i, demo.riders[i]);
            continue;
        }
        if (work[i] == lineup_empty) continue;
        loading_tick();
        create_rider(i, work[i]);
    }
    if (playing) playback_take_slots(&g_playback);
    loading_end();
    // Robots with lines to follow drive on them; without, the autopilot (the
    // test driver) does. Asked for, every robot rides on the test driver at
    // a pace of its own, or on the lines as a tester.
    int robot_slots[max_riders], robot_entries[max_riders], robots = 0;
    bool on_lines = o.drive == race_drive_testers || (o.drive == race_drive_game && lines);
    for (int i = 0; i < max_riders; i++) {
        if (!g_sim.bikes[i] || g_sim.control_kind[i] != control_robot) continue;
        if (o.drive == race_drive_test_driver) autopilot_start(i, 1 + pace_spread * (random_unit(random_race) - 0.5), o.pace);
        if (!on_lines) continue;
        robot_slots[robots] = i;
        robot_entries[robots++] = s_robot_entry[i];
    }
    robot_race_reset(robot_slots, robot_entries, robots, g_settings.practice || o.drive == race_drive_testers);

    // 12: the histories start empty; the race is recorded when asked.
    history_clear();
    if (o.record && !playing) record_race(time_limit, laps, time_trial ? 0 : gate_drop);

    // 13: no dirt in the air.
    roost_clear();

    // 14: what the old track's pictures and models took.
    log_printf("%d MB texture memory used\n", (int)(texture_memory() / (long long)mib));
    if (g_game_hooks.collect_resources) g_game_hooks.collect_resources();

    // 15 to 18: the race length, the bars up, the order and results; in a
    // time trial the player starts before the lap line.
    race_control_reset(time_limit, laps, time_trial ? 0 : gate_drop);
    if (o.gate_open && !playing)
        for (int i = 0; i < g_gates.spot_count; i++) g_gates.spots[i].gate_angle = 0;
    if (time_trial) race_time_trial_restart();
    const char* before;
    double delay = loading_longest_delay(&before);
    log_printf("Max loading delay was %f (%s)\n", delay, before);
    if (g_recording.s) demo_writer_tick(&g_recording, g_sim.tick, true);
    if (g_game.watched_slot < 0 || !g_sim.bikes[g_game.watched_slot]) {
        int leader = race_leader();
        if (leader != no_slot) g_game.watched_slot = leader;
    }
    physics_joints_empty();
    int w = g_game.watched_slot;
    if (w >= 0 && w < max_riders && g_sim.bikes[w] && g_sim.control_kind[w] == control_local)
        mechanic_apply(g_sim.bikes[w], &g_setup);
    // The spectator starts just above the watched rider.
    g_game.spectator_placed = false;
    if (w >= 0 && w < max_riders && g_sim.bikes[w]) {
        const dReal* p = dBodyGetPosition(g_sim.bikes[w]->bodies[bike_body_frame]);
        g_game.spectator[0] = p[0];
        g_game.spectator[1] = p[1] + spectator_rise;
        g_game.spectator[2] = p[2];
        g_game.spectator_placed = true;
    }

    working_set_adjust();
    return 1;
}

}  // namespace

void race_setup_defaults(race_setup* s) {
    *s = race_setup{};
    s->gate_drop = -1;
    s->pace = 1;
}

int race_reset(const int* lineup, bool from_file, bool record, int time_limit, int laps, int skill) {
    race_setup s;
    race_setup_defaults(&s);
    s.lineup = lineup;
    s.from_file = from_file;
    s.record = record;
    s.time_limit = time_limit;
    s.laps = laps;
    s.skill = skill;
    return race_reset_with(&s);
}

int race_reset_with(const race_setup* setup) {
    s_setup = setup;
    int result = reset(*setup);
    s_setup = nullptr;
    return result;
}

void race_warp_restart() {
    if (!g_game.track_loaded || g_race.running_count == 0) return;
    if (lap_count(g_race.running_order[0].progress) < g_race_length.finish_lap) return;
    // The race ends here, before the rest of the field is home: the results
    // so far (the riders who took the flag) are written first.
    if (!g_results.written) {
        race_build_results();
        race_write_results(race_results_file, (long long)time(nullptr));
    }
    // The field moves up one slot.
    int last = g_race.lineup[max_riders - 1];
    memmove(g_race.lineup + 1, g_race.lineup, (max_riders - 1) * sizeof(int));
    g_race.lineup[0] = last;
    race_reset_configured(false);
}

int race_reset_from_server() {
    s_server_lineup = true;
    int built = race_reset(g_net.lineup, false, g_config.record.index == 1, g_net.time_limit, g_net.laps, 0);
    s_server_lineup = false;
    return built;
}

int race_reset_configured(bool from_file) {
    return race_reset(g_race.lineup, from_file, g_config.record.index == 1,
                      (int)std::lround(g_config.minutes.value * 60 * ticks_per_second), (int)g_config.laps.value,
                      g_config.skill.index);
}

void race_unload_track() {
    library_free(g_settings.learn_lines);
    if (g_game_hooks.track_unloaded) g_game_hooks.track_unloaded();
    track_unload();
    roost_clear();
    g_game.track_loaded = false;
    g_race.track_folder[0] = 0;
}

void race_close() {
    series_finish_event();
    // The recording takes the riders' last states before they go.
    demo_record_close(g_sim.tick);
    playback_close(&g_playback);
    library_free(g_settings.learn_lines);
    destroy_riders();
    physics_joints_empty();
    if (g_track.loaded) race_unload_track();
    physics_world_destroy();
}

bool race_create_ghost(int slot, const demo_rider& r) { return create_demo_rider(slot, r); }

void race_record_lap() { record_race(g_race_length.time_limit, g_race_length.extra_laps, 0); }
