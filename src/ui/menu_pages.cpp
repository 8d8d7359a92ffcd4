// The pages: their items in order, what their buttons do, and what an
// edited setting feeds at once.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/maths.h"
#include "base/strpool.h"
#include "game/game.h"
#include "game/reset.h"
#include "platform/window.h"
#include "race/rules.h"
#include "race/series.h"
#include "render/scene.h"
#include "render/settings.h"
#include "render/text.h"
#include "replay/demo.h"
#include "replay/playback.h"
#include "sim/catalogue.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "ui/menu_internal.h"

namespace {

// Passed as the lap count to race_reset by start_time_trial.
constexpr int time_trial_laps = 1000;

// Indexed by menu_list, and build_chooser clamps the index it uses here.
const char* const chooser_titles[list_count] = {
    "Choose Track",  "Choose Bike",          "Choose Riding Gear",
    "Choose Helmet", "Choose Bike Graphics", "Choose Wheel Graphics",
};

// Ceiling division, with at least one page so an empty list still shows "Page 1 of 1". Example: 21
// entries at 10 rows a page give 3 pages.
int pages_of(int count) { return count > 0 ? (count + menu_list_rows - 1) / menu_list_rows : 1; }

// The display name of the configured track.
const char* track_display() {
    // A configured track missing from the list shows its stored name, and no track shows an empty
    // string.
    int t = g_config.track ? track_find(g_config.track) : -1;
    return t >= 0 ? g_tracks[t].display : (g_config.track ? g_config.track : "");
}

const bike_spec* setup_bike() {
    // A bike name not in the catalogue falls back to bike_substitute's choice.
    const bike_spec* s = bike_find(g_setup.bike.text);
    return s ? s : bike_substitute(g_setup.bike.text);
}

// "yz250f-": the prefix of the bike graphics that go with the chosen bike,
// from the name of its own picture.
void bike_graphics_prefix(char* out, size_t size) {
    // Leading '!' and '@' markers, then any directory, then everything from the first '.' are
    // stripped. Example: "!models/crf450.tga" gives "crf450-".
    const char* picture = setup_bike()->data_names[bike_data_bike_texture];
    while (*picture == '!' || *picture == '@') picture++;
    const char* slash = strrchr(picture, '/');
    if (slash) picture = slash + 1;
    size_t n = strcspn(picture, ".");
    snprintf(out, size, "%.*s-", (int)n, picture);
}

// The prefix picks which pictures skin_list_build gathers. Only the bike graphics prefix depends
// on the chosen bike, so only it is written into buffer.
const char* skin_prefix(int list, char* buffer, size_t size) {
    switch (list) {
    case list_riding_gear: return "rider_body-";
    case list_helmets: return "rider_head-";
    case list_wheel_graphics: return "wheels-";
    case list_bike_graphics: bike_graphics_prefix(buffer, size); return buffer;
    default: return "";
    }
}

// Null for tracks and bikes. chooser_open uses this to decide whether a picture list must be
// built.
text_option* skin_setting(int list) {
    switch (list) {
    case list_riding_gear: return &g_setup.rider_texture;
    case list_helmets: return &g_setup.head_texture;
    case list_bike_graphics: return &g_setup.bike_texture;
    case list_wheel_graphics: return &g_setup.wheel_texture;
    default: return nullptr;
    }
}

// "alt1" for "@rider_body-alt1.png" under the prefix "rider_body-";
// "default" for no picture.
void skin_display(const char* data_name, const char* prefix, char* out, size_t size) {
    if (!data_name[0]) {
        snprintf(out, size, "default");
        return;
    }
    const char* base = strrchr(data_name, '/');
    base = base ? base + 1 : data_name;
    while (*base == '@' || *base == '!') base++;
    size_t p = strlen(prefix);
    if (strncmp(base, prefix, p) == 0) base += p;
    size_t n = strlen(base);
    if (n > 4 && strcmp(base + n - 4, ".png") == 0) n -= 4;
    snprintf(out, size, "%.*s", (int)n, base);
}

// True for the address of any field inside g_setup, by comparing against the object's byte range.
bool in_setup(const void* option) {
    return (const char*)option >= (const char*)&g_setup && (const char*)option < (const char*)(&g_setup + 1);
}

// The setup fields that describe the rider to the race server; pages_option_changed sends a new
// description when one of them changes.
bool is_description(const void* option) {
    const bike_setup& s = g_setup;
    return option == &s.bike || option == &s.name || option == &s.number || option == &s.rider_texture ||
           option == &s.head_texture || option == &s.bike_texture || option == &s.wheel_texture;
}

// The setup reaches the player's rider (the mechanic refuses a rolling bike).
void apply_setup() {
    // Only the local player's slot, with a bike and local control, gets the setup.
    int slot = g_race.local_slot;
    if (slot < 0 || slot >= max_riders || !g_sim.bikes[slot] || g_sim.control_kind[slot] != control_local) return;
    mechanic_apply(g_sim.bikes[slot], &g_setup);
}

// A race is about to start from the menus: off the server, the demo closed.
void leave_for_race() {
    if (menu_net_connected()) menu_net_disconnect();
    playback_close(&g_playback);
}

// A nonzero result closes the menus. A zero result leaves them open with a message naming what
// failed.
void started(int result, const char* what) {
    if (result) {
        menu_close();
        return;
    }
    message_printf("Can't start the %s", what);
}

void start_new_race() {
    leave_for_race();
    // The first lineup_slots riders come from the gate choices, and the remaining slots are left
    // empty.
    for (int i = 0; i < max_riders; i++) g_race.lineup[i] = i < lineup_slots ? g_config.slots[i].index : lineup_empty;
    snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "%s", g_config.track ? g_config.track : "");
    int result = race_reset_configured(false);
    // The line-up rotation moves the gate choices on for the next race.
    int n = ((g_settings.rotate_lineup % lineup_slots) + lineup_slots) % lineup_slots;
    if (result && n) {
        int kinds[lineup_slots];
        // Each gate choice moves n places on, the last ones wrapping to the front. Example: with n
        // = 1, gate 1's choice goes to gate 2. This happens only when the race actually started.
        for (int i = 0; i < lineup_slots; i++) kinds[(i + n) % lineup_slots] = g_config.slots[i].index;
        for (int i = 0; i < lineup_slots; i++) g_config.slots[i].index = kinds[i];
        g_menu.edited = true;
    }
    started(result, "race");
}

// The track is copied for race_reset. Lineup and laps come from the arguments below, not from the
// gate choices.
void start_time_trial() {
    leave_for_race();
    snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "%s", g_config.track ? g_config.track : "");
    // Every lap of a time trial is recorded: the fastest becomes the ghost.
    started(race_reset(nullptr, false, true, 0, time_trial_laps, g_config.skill.index), "time trial");
}

void play_demo(int index) {
    if (index < 0 || index >= g_demo_count) return;
    const char* name = g_demos[index].data_name;
    // Recording (option 1) while playing the default demo file switches recording off, and the
    // change is saved as an edit.
    if (g_config.record.index == 1 && strcmp(name, demo_default_file) == 0) {
        g_config.record.index = 0;
        g_menu.edited = true;
        message_add("Can't record and play from same file - recording disabled");
    }
    // The race behind the menu may be writing this very demo: it is
    // finished before it is read.
    if (g_recording.s && strcmp(g_recording_state.path, name) == 0) demo_record_close(g_sim.tick);
    leave_for_race();
    char error[300];
    // On failure the message carries playback_open's error text, and the menus stay open.
    if (!playback_open(&g_playback, name, error, sizeof error)) {
        message_printf("Can't play %s: %s", g_demos[index].display, error);
        return;
    }
    for (int& entry : g_race.lineup) entry = lineup_empty;
    // Racing against the demo, the player rides beside its riders.
    int riders = g_playback.file.header.rider_count;
    // With playback mode 1 the player takes the slot after the demo's riders. Example: a 3-rider
    // demo puts the player in slot 3, but only when that slot exists.
    if (g_config.playback_mode.index == 1 && riders >= 0 && riders < max_riders) g_race.lineup[riders] = lineup_player;
    started(race_reset(g_race.lineup, true, g_config.record.index == 1, 0, 0, g_config.skill.index), "demo");
}

void race_series_event(bool practice) {
    // A stale series index does nothing. A finished series only posts a message.
    if (g_menu.series < 0 || g_menu.series >= g_series_count) return;
    const points_series& s = g_series[g_menu.series];
    if (s.events_completed >= s.event_count) {
        message_add("The series is over: reset the points to ride it again");
        return;
    }
    leave_for_race();
    started(practice ? series_practice_next(g_menu.series) : series_enter_next(g_menu.series), "event");
}

void switch_mode() {
    // No window, no switch. Mode 1 is windowed at the configured size. Mode 0 is full screen with
    // 0 by 0. Mode 2 and above parse the choice text: "1024x768" gives 1024 and 768, and a text
    // that fails to parse falls back to 0 by 0.
    if (!g_window) return;
    int mode = g_config.video_mode.index, w = 0, h = 0;
    if (mode == 1) {
        window_switch(g_window, g_config.xres, g_config.yres, false);
        return;
    }
    if (mode >= 2 && sscanf(choice_text(&g_config.video_mode), "%dx%d", &w, &h) != 2) w = h = 0;
    window_switch(g_window, w, h, true);
}

void choose_row(int index) {
    if (index < 0 || index >= chooser_count()) return;  // an empty row of the last page
    switch (g_menu.chooser_list) {
    case list_tracks:
        // Choosing a track sets both the saved track and the track the next race starts on.
        g_config.track = string_shared(g_tracks[index].folder);
        snprintf(g_settings.initial_track, sizeof g_settings.initial_track, "%s", g_tracks[index].folder);
        g_menu.edited = true;
        break;
    case list_bikes: {
        // The new bike is set first so that bike_graphics_prefix below reads the new bike's
        // picture.
        text_set(&g_setup.bike, bike_catalogue_name(index));
        // The bike graphics chosen for another bike do not fit this one.
        char prefix[128], data_prefix[130];
        bike_graphics_prefix(prefix, sizeof prefix);
        snprintf(data_prefix, sizeof data_prefix, "@%s", prefix);
        // Bike graphics are kept only if they start with '@' and the new prefix. Example: for
        // prefix "crf450-" the name must start with "@crf450-". Otherwise they are cleared to the
        // default.
        if (g_setup.bike_texture.text[0] && strncmp(g_setup.bike_texture.text, data_prefix, strlen(data_prefix)) != 0)
            text_set(&g_setup.bike_texture, "");
        g_menu.edited = true;
        pages_option_changed(&g_setup.bike);
        break;
    }
    default: {
        text_option* t = skin_setting(g_menu.chooser_list);
        // An index beyond the built picture list does nothing, and a null name is stored as empty,
        // which shows as "default".
        if (!t || index >= g_menu.skins.count) break;
        const char* name = g_menu.skins.entries[index].data_name;
        text_set(t, name ? name : "");
        g_menu.edited = true;
        pages_option_changed(t);
        break;
    }
    }
    // The chooser returns to the page it was opened from whichever list was shown, including when
    // nothing was set.
    menu_open(g_menu.chooser_return);
}

// --- Pages -----------------------------------------------------------------------------------

void build_main(menu_builder* b) {
    // Each entry is a button that opens its page. The two gaps set the notice lines apart below
    // them.
    build_title(b, "Dirtwake");
    static const struct {
        const char* label;
        int page;
    } entries[] = {
        {"New Race", menu_new_race},        {"Playback Race", menu_playback},
        {"Points Series", menu_series_list}, {"Time Trial", menu_time_trial},
        {"Multiplayer", menu_multiplayer},   {"Bike Setup", menu_bike_setup},
        {"Graphics/Sound Setup", menu_graphics}, {"Customize Controls", menu_controls},
        {"Quit", menu_quit},
    };
    for (const auto& e : entries) build_button(b, e.label, act_open, e.page);
    build_gap(b);
    build_gap(b);
    build_line(b, "Although this software depicts real objects and places, it is not", menu_notice, true, 0.6f);
    build_line(b, "endorsed by or affiliated with any of the subjects depicted.", menu_notice, true, 0.6f);
}

void build_new_race(menu_builder* b) {
    build_title(b, "New Race");
    // Two blocks of two columns: the race settings, then one choice per starting gate with labels
    // from 1.
    build_block(b, 2);
    build_button(b, "Back to Main Menu", act_open, menu_main);
    build_button(b, "Start", act_start_race);
    build_button(b, "Track", act_choose, list_tracks, track_display());
    build_choice(b, "Record Demo", &g_config.record);
    build_choice(b, "Robot Skill", &g_config.skill);
    build_number(b, "Minutes", &g_config.minutes);
    build_number(b, "Laps", &g_config.laps);
    build_gap(b);
    build_block(b, 2);
    for (int i = 0; i < lineup_slots; i++) {
        char label[16];
        snprintf(label, sizeof label, "Gate %d", i + 1);
        build_choice(b, label, &g_config.slots[i]);
    }
}

void build_chooser(menu_builder* b) {
    int count = chooser_count(), pages = pages_of(count);
    // The page is clamped on every build, so a list that shrank, or a Prev/Next step past either
    // end, lands on a valid page.
    g_menu.chooser_page = clamp_int(g_menu.chooser_page, 0, pages - 1);
    build_title(b, "%s", chooser_titles[clamp_int(g_menu.chooser_list, 0, list_count - 1)]);
    build_button(b, "Cancel", act_list_cancel);
    build_button(b, "Prev Page", act_list_prev);
    // Every page has exactly menu_list_rows row items, with indexes past the end built as blanks.
    // So Cancel and Prev Page are always items 0 and 1 and the first row is item 2.
    for (int r = 0; r < menu_list_rows; r++) {
        int index = r + menu_list_rows * g_menu.chooser_page;
        if (index < count)
            build_button(b, chooser_entry(index), act_list_row, index);
        else
            build_blank(b);
    }
    build_button(b, "Next Page", act_list_next);
    char page[64];
    snprintf(page, sizeof page, "Page %d of %d", g_menu.chooser_page + 1, pages);
    build_line(b, page, menu_grey);
}

void build_playback(menu_builder* b) {
    // The demo list is built like the chooser, with a notice in place of the page count when there
    // are no demos.
    int pages = pages_of(g_demo_count);
    g_menu.demo_page = clamp_int(g_menu.demo_page, 0, pages - 1);
    build_title(b, "Playback Race");
    build_button(b, "Back to Main Menu", act_open, menu_main);
    build_choice(b, "Playback Mode", &g_config.playback_mode);
    build_button(b, "Prev Page", act_list_prev);
    for (int r = 0; r < menu_list_rows; r++) {
        int index = r + menu_list_rows * g_menu.demo_page;
        if (index < g_demo_count)
            build_button(b, g_demos[index].display, act_list_row, index);
        else
            build_blank(b);
    }
    build_button(b, "Next Page", act_list_next);
    char line[64];
    if (g_demo_count)
        snprintf(line, sizeof line, "Page %d of %d", g_menu.demo_page + 1, pages);
    else
        snprintf(line, sizeof line, "No demos recorded yet");
    build_line(b, line, menu_grey);
}

void build_series_list(menu_builder* b) {
    int pages = pages_of(g_series_count);
    g_menu.series_page = clamp_int(g_menu.series_page, 0, pages - 1);
    build_title(b, "Points Series");
    build_button(b, "Back to Main Menu", act_open, menu_main);
    // Unlike the other lists, Prev and Next appear only when such a page exists, and no blanks pad
    // the rows, so the number of items varies.
    if (g_menu.series_page > 0) build_button(b, "Prev Page", act_list_prev);
    for (int r = 0; r < menu_list_rows; r++) {
        int index = r + menu_list_rows * g_menu.series_page;
        if (index < g_series_count) build_button(b, g_series[index].name, act_list_row, index);
    }
    if (g_menu.series_page < pages - 1) build_button(b, "Next Page", act_list_next);
    if (!g_series_count) build_line(b, "No points series found", menu_grey);
}

void build_series(menu_builder* b) {
    // An invalid series index shows only the way back.
    if (g_menu.series < 0 || g_menu.series >= g_series_count) {
        build_title(b, "Points Series");
        build_button(b, "Back to Points Series List", act_open, menu_series_list);
        return;
    }
    const points_series& s = g_series[g_menu.series];
    // %.900s caps a long name inside the title.
    if (s.events_completed < s.event_count)
        build_title(b, "Next Event: %.900s", s.events[s.events_completed].name);
    else
        build_title(b, "%.900s Final Standings", s.name);

    // The table: number, name, each round's points, the total.
    enum { cells_most = 40 };
    const char* cells[cells_most];
    float offsets[cells_most];
    char texts[cells_most][72];
    // round_end holds the index of the last event of each round. At most cells_most - 3 = 37
    // rounds are kept, leaving cells for the number, the name and the total.
    int round_end[cells_most - 3], rounds = 0;
    for (int e = 0; e < s.event_count && rounds < cells_most - 3; e++)
        if (series_event_ends_round(&s, e)) round_end[rounds++] = e;
    const float number_w = 3, round_w = 6;
    float name_w = 6;
    const char* player = g_setup.name.text[0] ? g_setup.name.text : "You";
    // The name column is the widest of 6, the player's name and "Roborider" at text height 0.75,
    // each with 1.5 to spare.
    name_w = std::fmax(name_w, text_width(player) * 0.75f + 1.5f);
    name_w = std::fmax(name_w, text_width("Roborider") * 0.75f + 1.5f);
    int columns = 0;
    // Each cell is copied into texts, so the row's pointers stay valid until the row is built.
    // columns counts cells for the row under way.
    auto cell = [&](float at, const char* text) {
        snprintf(texts[columns], sizeof texts[columns], "%.70s", text);
        cells[columns] = texts[columns];
        offsets[columns++] = at;
    };
    cell(0, "No.");
    cell(number_w, "Name");
    for (int r = 0; r < rounds; r++) {
        char h[16];
        snprintf(h, sizeof h, "Rd %d", r + 1);
        // Example: with name_w 6, round 2 (r = 1) starts at 3 + 6 + 6 = 15.
        cell(number_w + name_w + r * round_w, h);
    }
    cell(number_w + name_w + rounds * round_w, "Total");
    build_table_row(b, cells, offsets, columns, true);

    series_standing standings[series_riders_most];
    int n = series_standings(&s, standings);
    for (int k = 0; k < n; k++) {
        const series_standing& st = standings[k];
        // The player is the rider after the robots, index robot_count.
        bool is_player = st.rider == s.robot_count;
        columns = 0;
        char text[48];
        if (is_player)
            snprintf(text, sizeof text, "%.8s", g_setup.number.text[0] ? g_setup.number.text : "-");
        else
            snprintf(text, sizeof text, "%d", s.robot_numbers[st.rider]);
        cell(0, text);
        cell(number_w, is_player ? player : "Roborider");
        for (int r = 0; r < rounds; r++) {
            int e = round_end[r];
            text[0] = 0;
            // Rounds not yet completed stay blank.
            if (e < s.events_completed) {
                // A round of several motos shows its moto places too.
                int first = r > 0 ? round_end[r - 1] + 1 : 0;
                // The round's points come first. A round of several events adds its places,
                // counted from 1. Example: events 2 and 3 finished 1st and 3rd give "40 (1-3)" if
                // the round scored 40. Places stop being added once fewer than 8 bytes are left.
                int len = snprintf(text, sizeof text, "%d", series_round_points_of(&s, st.rider, e));
                for (int m = first; m < e + 1 && e > first && len < (int)sizeof text - 8; m++)
                    len += snprintf(text + len, sizeof text - (size_t)len, "%s%d%s", m == first ? " (" : "-",
                                    s.events[m].positions[st.rider] + 1, m == e ? ")" : "");
            }
            cell(number_w + name_w + r * round_w, text);
        }
        snprintf(text, sizeof text, "%lld", st.total);
        cell(number_w + name_w + rounds * round_w, text);
        build_table_row(b, cells, offsets, columns, false);
    }
    build_gap(b);
    // A one-column block for the series actions below the table.
    build_block(b, 1);
    build_button(b, "Reset Points", act_reset_points);
    build_button(b, "Practice Next Event", act_practice_event);
    build_button(b, "Enter Next Event", act_enter_event);
    build_button(b, "Back to Points Series List", act_open, menu_series_list);
}

void build_time_trial(menu_builder* b) {
    build_title(b, "Time Trial");
    build_button(b, "Back to Main Menu", act_open, menu_main);
    build_button(b, "Start", act_start_time_trial);
    build_button(b, "Track", act_choose, list_tracks, track_display());
    build_number(b, "Ghost Fade Distance", &g_config.ghost_fade_distance);
    build_choice(b, "Backing Up Aborts Attempt", &g_config.time_trial_abort);
}

void build_suspension(menu_builder* b) {
    bike_setup& s = g_setup;
    const bike_spec* bike = setup_bike();
    // Adjustments are divided by 100 before being turned into lengths and rates, so 250 becomes
    // 2.5. The sprocket adjustments are passed undivided.
    auto f = [](const number_option& o) { return (float)(o.value / 100); };
    char rear[32], front[32], shock_preload[32], shock_rate[32], oil[32], fork_preload[32], fork_rate[32];
    // These notes show what the current adjustments give on the chosen bike, in physical units.
    snprintf(rear, sizeof rear, "%.2f teeth", bike_rear_sprocket_teeth(bike, (float)s.rear_sprocket_adjustment.value));
    snprintf(front, sizeof front, "%.2f teeth",
             bike_front_sprocket_teeth(bike, (float)s.front_sprocket_adjustment.value));
    snprintf(shock_preload, sizeof shock_preload, "%.2f mm", bike_shock_preload_mm(bike, f(s.shock_preload_adjustment)));
    snprintf(shock_rate, sizeof shock_rate, "%.2f kg/mm",
             bike_shock_spring_kgf_per_mm(bike, f(s.shock_spring_rate_adjustment)));
    snprintf(oil, sizeof oil, "%.2f mm", bike_fork_oil_level_mm(bike, f(s.fork_oil_level_adjustment)));
    snprintf(fork_preload, sizeof fork_preload, "%.2f mm", bike_fork_preload_mm(bike, f(s.fork_preload_adjustment)));
    snprintf(fork_rate, sizeof fork_rate, "%.3f kg/mm",
             bike_fork_spring_kgf_per_mm(bike, f(s.fork_spring_rate_adjustment)));

    build_title(b, "Suspension and Gearing");
    build_button(b, "Back to Bike Setup Menu", act_open, menu_bike_setup);
    const struct {
        const char* label;
        number_option* option;
        const char* note;
    } rows[] = {
        {"Rider Mass Distribution", &s.rider_mass_distribution, nullptr},
        {"Rider Forward Damping", &s.rider_zdamping, nullptr},
        {"Rider Forward Spring", &s.rider_zspring, nullptr},
        {"Rider Vertical Damping", &s.rider_ydamping, nullptr},
        {"Rider Vertical Spring", &s.rider_yspring, nullptr},
        {"Rear Sprocket", &s.rear_sprocket_adjustment, rear},
        {"Countershaft Sprocket", &s.front_sprocket_adjustment, front},
        {"Shock Preload", &s.shock_preload_adjustment, shock_preload},
        {"Shock Spring Rate", &s.shock_spring_rate_adjustment, shock_rate},
        {"Shock Low Speed Rebound Damping", &s.shock_slow_rebound_adjustment, nullptr},
        {"Shock High Speed Rebound Damping", &s.shock_rebound_adjustment, nullptr},
        {"Shock Low Speed Compression Damping", &s.shock_slow_compression_adjustment, nullptr},
        {"Shock High Speed Compression Damping", &s.shock_compression_adjustment, nullptr},
        {"Fork Oil Level", &s.fork_oil_level_adjustment, oil},
        {"Fork Preload", &s.fork_preload_adjustment, fork_preload},
        {"Fork Spring Rate", &s.fork_spring_rate_adjustment, fork_rate},
        {"Fork Low Speed Rebound Damping", &s.fork_slow_rebound_adjustment, nullptr},
        {"Fork High Speed Rebound Damping", &s.fork_rebound_adjustment, nullptr},
        {"Fork Low Speed Compression Damping", &s.fork_slow_compression_adjustment, nullptr},
        {"Fork High Speed Compression Damping", &s.fork_compression_adjustment, nullptr},
    };
    // Only the sprocket, preload, spring and oil rows carry a note.
    for (const auto& r : rows) build_number(b, r.label, r.option, r.note);
}

void build_bike_setup(menu_builder* b) {
    bike_setup& s = g_setup;
    char gear[128], helmet[128], graphics[128], wheels[128], prefix[128];
    // Picture names are shown without their prefixes. The bike graphics prefix follows the chosen
    // bike.
    skin_display(s.rider_texture.text, "rider_body-", gear, sizeof gear);
    skin_display(s.head_texture.text, "rider_head-", helmet, sizeof helmet);
    bike_graphics_prefix(prefix, sizeof prefix);
    skin_display(s.bike_texture.text, prefix, graphics, sizeof graphics);
    skin_display(s.wheel_texture.text, "wheels-", wheels, sizeof wheels);

    build_title(b, "Bike Setup");
    build_button(b, "Back to Main Menu", act_open, menu_main);
    build_button(b, "Suspension and Gearing", act_open, menu_suspension);
    build_button(b, "Advanced Stability Setup", act_open, menu_stability);
    build_button(b, "Bike", act_choose, list_bikes, s.bike.text);
    build_text(b, "Name", &s.name);
    build_text(b, "Number", &s.number);
    build_button(b, "Riding Gear", act_choose, list_riding_gear, gear);
    build_button(b, "Helmet", act_choose, list_helmets, helmet);
    build_button(b, "Bike Graphics", act_choose, list_bike_graphics, graphics);
    build_button(b, "Wheel Graphics", act_choose, list_wheel_graphics, wheels);
    build_number(b, "Stability", &s.stability);
    build_number(b, "Auto Clutch RPMs", &s.auto_clutch_rpms);
    build_number(b, "Braking Torque (Front)", &s.brake_torque);
    build_number(b, "Braking Torque (Rear)", &s.rear_brake_torque);
    build_number(b, "Max Dab Speed (MPH)", &s.max_dab_speed);
    menu_item* arcade = build_choice(b, "Arcade Physics", &s.arcade);
    // The note appears only when the server forbids arcade physics.
    if (arcade && g_arcade_forbidden) snprintf(arcade->note, sizeof arcade->note, "(off on this server)");
    build_choice(b, "Front Brake", &s.front_brake);
    build_choice(b, "Rear Brake", &s.rear_brake);
    build_choice(b, "Stop Wheelies", &s.stop_wheelies);
    build_choice(b, "Automatic Shifting", &s.auto_shift);
    build_choice(b, "Dab When Stopped", &s.auto_dab);
    build_choice(b, "Sticky Sit/Dab", &s.sticky_dab);
    build_choice(b, "Realign After Fall", &s.auto_align);
    build_choice(b, "Reversed Steering", &s.reverse_steering);
    build_choice(b, "Lean Indicator", &s.lean_indicator);
}

void build_stability(menu_builder* b) {
    bike_setup& s = g_setup;
    build_title(b, "Advanced Stability Setup");
    build_button(b, "Back to Bike Setup Menu", act_open, menu_bike_setup);
    build_number(b, "Leveling", &s.leveling);
    build_number(b, "Roll Damping", &s.roll_damping);
    build_number(b, "Roll Limit Angle", &s.roll_limit_angle);
    build_number(b, "Roll Limit Factor", &s.roll_limit_factor);
    build_number(b, "Steering Damping", &s.steering_damping);
    build_number(b, "Steering Strength", &s.steering_strength);
    build_number(b, "Max Steering Force", &s.max_steering_force);
    build_number(b, "Direct Steering", &s.direct_steering);
    build_number(b, "Slow Damping Speed", &s.slow_damping_speed);
    build_number(b, "Slow Damping Factor", &s.slow_damping_factor);
    build_number(b, "Landing Damping Falloff", &s.land_damping_falloff);
    build_number(b, "Landing Damping Factor", &s.land_damping_factor);
    build_number(b, "Full Lock Speed", &s.full_lock_speed);
    build_number(b, "Restricted Lock Speed", &s.restricted_lock_speed);
    build_number(b, "Restricted Lock Angle", &s.restricted_lock);
}

void build_controls(menu_builder* b) {
    build_title(b, "Customize Controls");
    build_button(b, "Back to Main Menu", act_open, menu_main);
    // One binding item per control, in the order of g_config.bindings.
    for (control_binding& c : g_config.bindings) build_binding(b, &c);
    build_gap(b);
    build_line(b, "Choose a control, then press its key or move its axis (Esc keeps it)", menu_grey, false, 0.6f);
}

void build_graphics(menu_builder* b) {
    config_settings& c = g_config;
    build_title(b, "Graphics/Sound Setup");
    build_button(b, "Back to Main Menu", act_open, menu_main);
    build_button(b, "Advanced Graphics Setup", act_open, menu_advanced_graphics);
    build_button(b, "Use Compatibility Settings", act_preset, render_preset_compatibility);
    build_button(b, "Use High FPS Settings", act_preset, render_preset_high_fps);
    build_button(b, "Use Normal Settings", act_preset, render_preset_normal);
    build_button(b, "Use High Detail Settings", act_preset, render_preset_high_detail);
    build_choice(b, "Video Mode", &c.video_mode);
    build_button(b, "Switch To Selected Mode Now", act_switch_mode);
    build_choice(b, "Hide 1st Person Rider", &c.hide_rider);
    build_choice(b, "Rigid 3rd person camera", &c.rigid_camera);
    build_number(b, "Field Of View", &c.fov);
    build_number(b, "1st Person Height", &c.first_person_height);
    build_number(b, "1st Person Angle", &c.first_person_angle);
    build_number(b, "3rd Person Height", &c.third_person_height);
    build_number(b, "3rd Person Distance", &c.third_person_distance);
    build_number(b, "Volume", &c.volume);
    build_number(b, "Competitor Volume", &c.comp_volume);
    build_gap(b);
    // A negative result means the settings match no preset, which shows as "Custom".
    int preset = render_settings_preset_matching();
    char line[160];
    snprintf(line, sizeof line, "Current Settings: %s", preset >= 0 ? render_preset_name(preset) : "Custom");
    build_line(b, line, menu_heading);
    build_line(b, "Some settings will not take effect until next restart", menu_grey, false, 0.6f);
    build_line(b, "Driver info:", menu_grey, false, 0.6f);
    // Empty driver info lines are skipped.
    for (const char* info : g_menu_driver_info)
        if (info[0]) build_line(b, info, menu_grey, false, 0.6f);
}

const char* availability(bool available) { return available ? "Available" : "Not Available"; }

void build_advanced_graphics(menu_builder* b) {
    config_settings& c = g_config;
    bool shaders = g_scene_flags.shader_capable;
    bool fbo = g_scene_caps.framebuffer_objects;
    bool copy = g_scene_caps.major > 0;  // copying into textures: any context
    int method = c.render_texture.index;
    // Method 0 is always available. 1 needs copying, 2 framebuffer objects, 3 shaders and copying,
    // 4 shaders and framebuffer objects. Any other index is shown as not available.
    bool method_ok = method == 0 || (method == 1 && copy) || (method == 2 && fbo) || (method == 3 && shaders && copy) ||
                     (method == 4 && shaders && fbo);
    build_title(b, "Advanced Graphics Setup");
    build_button(b, "Back to Graphics/Sound Menu", act_open, menu_graphics);
    build_number(b, "Ground Geometric Detail", &c.ground_detail);
    build_number(b, "Ground Texture Levels", &c.ground_texture_detail);
    build_choice(b, "Ground Texture Resolution", &c.ground_texture_dim);
    build_choice(b, "Enable Ground Mipmaps", &c.ground_mipmaps);
    build_choice(b, "Compress Textures", &c.texture_compress);
    menu_item* m = build_choice(b, "Terrain Rendering Method", &c.render_texture);
    if (m) snprintf(m->note, sizeof m->note, "%s", availability(method_ok));
    menu_item* s = build_choice(b, "Use Shader Programs", &c.use_shader);
    // Turning shaders off (index 0) is always available.
    if (s) snprintf(s->note, sizeof s->note, "%s", availability(c.use_shader.index == 0 || shaders));
    build_number(b, "Model Geometric Detail", &c.model_detail);
    build_number(b, "Model Texture Detail", &c.model_texture_detail);
    build_number(b, "Roost Density", &c.roost_density);
    build_choice(b, "Enable Lens Flares", &c.lens_flare);
    build_choice(b, "Enable Reflections", &c.reflections);
}

void build_multiplayer(menu_builder* b) {
    build_title(b, "Multiplayer");
    build_button(b, "Back to Main Menu", act_open, menu_main);
    build_button(b, menu_net_connected() ? "Disconnect" : "Connect", act_connect);
    build_button(b, "Request Restart", act_request_restart);
    build_text(b, "Server", &g_config.server_name);
    build_gap(b);
    // Column offsets for the rider table in page units. At most 24 riders are listed.
    static const float offsets[5] = {0, 3, 6, 10, 19};
    static const char* const heading[5] = {"No.", "Slot", "Ping", "Bike", "Name"};
    build_table_row(b, heading, offsets, 5, true);
    static menu_net_rider rows[24];
    int n = menu_net_riders(rows, 24);
    for (int i = 0; i < n; i++) {
        const char* cells[5] = {rows[i].number, rows[i].slot, rows[i].ping, rows[i].bike, rows[i].name};
        build_table_row(b, cells, offsets, 5, false);
    }
    if (!menu_net_connected()) build_line(b, "Not connected to a server", menu_grey);
}

void build_quit(menu_builder* b) {
    build_title(b, "Quit");
    build_line(b, "Press any key to exit or ESC to keep playing", menu_white, true);
    // The hook is optional; without it the warning never shows.
    if (g_menu_hooks.track_modified && g_menu_hooks.track_modified())
        build_line(b, "Track has been modified since last save!  Think about it!!!", menu_heading, true);
    build_gap(b);
    build_block(b, 2);
    build_button(b, "Exit", act_exit);
    build_button(b, "Keep Playing", act_keep_playing);
}

// Steps only the open list's page. The next build clamps it, so stepping past either end has no
// lasting effect.
void list_step(int step) {
    switch (g_game.menu) {
    case menu_chooser: g_menu.chooser_page += step; break;
    case menu_playback: g_menu.demo_page += step; break;
    case menu_series_list: g_menu.series_page += step; break;
    default: break;
    }
}

// A series row opens that series' page with its first item selected.
void list_row(int index) {
    switch (g_game.menu) {
    case menu_chooser: choose_row(index); break;
    case menu_playback: play_demo(index); break;
    case menu_series_list:
        if (index < 0 || index >= g_series_count) break;
        g_menu.series = index;
        g_menu.selected[menu_series] = 0;
        menu_open(menu_series);
        break;
    default: break;
    }
}

}  // namespace

// The picture lists count the skins built by chooser_open.
int chooser_count() {
    switch (g_menu.chooser_list) {
    case list_tracks: return g_track_count;
    case list_bikes: return bike_catalogue_size;
    default: return g_menu.skins.count;
    }
}

const char* chooser_entry(int index) {
    // An index out of range gives an empty string.
    if (index < 0 || index >= chooser_count()) return "";
    switch (g_menu.chooser_list) {
    case list_tracks: return g_tracks[index].display;
    case list_bikes: return bike_catalogue_name(index);
    default: return g_menu.skins.entries[index].display;
    }
}

void chooser_open(int list) {
    g_menu.chooser_list = clamp_int(list, 0, list_count - 1);
    g_menu.chooser_page = 0;
    g_menu.chooser_return = g_game.menu;
    char buffer[128];
    if (skin_setting(list)) skin_list_build(&g_menu.skins, skin_prefix(list, buffer, sizeof buffer));
    // Item 2 is the first row after Cancel and Prev Page. An empty list selects Cancel instead.
    g_menu.selected[menu_chooser] = chooser_count() > 0 ? 2 : 0;
    menu_open(menu_chooser);
}

// An unknown page builds nothing.
void pages_build(int page, menu_builder* b) {
    switch (page) {
    case menu_main: build_main(b); break;
    case menu_new_race: build_new_race(b); break;
    case menu_chooser: build_chooser(b); break;
    case menu_playback: build_playback(b); break;
    case menu_series_list: build_series_list(b); break;
    case menu_series: build_series(b); break;
    case menu_time_trial: build_time_trial(b); break;
    case menu_suspension: build_suspension(b); break;
    case menu_bike_setup: build_bike_setup(b); break;
    case menu_stability: build_stability(b); break;
    case menu_controls: build_controls(b); break;
    case menu_graphics: build_graphics(b); break;
    case menu_advanced_graphics: build_advanced_graphics(b); break;
    case menu_multiplayer: build_multiplayer(b); break;
    case menu_quit: build_quit(b); break;
    default: break;
    }
}

void pages_act(const menu_item& item) {
    switch (item.action) {
    case act_open:
        // A demo recorded since start-up is on the list.
        if (item.arg == menu_playback) demo_list_refresh();
        // The page to open is the button's argument.
        menu_open(item.arg);
        break;
    case act_start_race: start_new_race(); break;
    case act_start_time_trial: start_time_trial(); break;
    case act_choose: chooser_open(item.arg); break;
    case act_list_cancel: menu_open(g_menu.chooser_return); break;
    case act_list_prev: list_step(-1); break;
    case act_list_next: list_step(+1); break;
    case act_list_row: list_row(item.arg); break;
    case act_preset:
        // A preset changes many settings, but only roost density and lens flares take effect at
        // once. The rest wait as pages_option_changed describes.
        render_settings_apply_preset(item.arg);
        g_menu.edited = true;
        pages_option_changed(&g_config.roost_density);
        pages_option_changed(&g_config.lens_flare);
        break;
    case act_switch_mode: switch_mode(); break;
    case act_connect:
        if (menu_net_connected()) {
            menu_net_disconnect();
        } else if (menu_net_connect(g_config.server_name.text)) {
            server_history_push(g_config.server_name.text);
            g_menu.edited = true;
            menu_close();
        }
        break;
    case act_request_restart:
        menu_net_request_restart();
        menu_close();
        break;
    case act_reset_points:
        // A stale series index is ignored.
        if (g_menu.series >= 0 && g_menu.series < g_series_count) series_reset_points(g_menu.series);
        break;
    case act_practice_event: race_series_event(true); break;
    case act_enter_event: race_series_event(false); break;
    case act_keep_playing: menu_close(); break;
    // Exit only raises the quit flag; the main loop acts on it.
    case act_exit: g_game.quit = true; break;
    default: break;
    }
}

// A setup field may fire the stability hook, is then applied to the player's bike, and is sent to
// the server if it describes the rider. Among config fields, roost density is rounded and clamped
// to 0 to 1000, so 1234.6 becomes 1000. Lens flares are on for index 1, and the ghost fade
// distance is copied as it stands.
void pages_option_changed(const void* option) {
    if (in_setup(option)) {
        if (option == &g_setup.stability && g_setup_stability_changed)
            g_setup_stability_changed(g_setup.stability.value);
        apply_setup();
        if (is_description(option)) menu_net_description_changed();
        return;
    }
    // These act at once; the others at the next track or start.
    if (option == &g_config.roost_density)
        g_settings.roost_frequency = clamp_int((int)std::lround(g_config.roost_density.value), 0, 1000);
    if (option == &g_config.lens_flare) g_scene_flags.lens_flares = g_config.lens_flare.index == 1;
    if (option == &g_config.ghost_fade_distance)
        g_scene_flags.ghost_fade_distance = (float)g_config.ghost_fade_distance.value;
}

// Frees the picture list that chooser_open last built.
void menu_free() { skin_list_free(&g_menu.skins); }
