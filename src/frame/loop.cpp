// The main loop: one pass draws and presents a frame, measures the real time
// it took, and runs as many game ticks as that time owes, delivering each
// tick the input events stamped up to its due time.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/log.h"
#include "base/maths.h"
#include "files/config.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "net/client.h"
#include "platform/input.h"
#include "platform/window.h"
#include "race/rules.h"
#include "sim/rider.h"
#include "sim/state.h"
#include "track/track.h"
#include "ui/console.h"

// Besides its statistics, owed and ticks_run together decide how many ticks run_ticks runs;
// main_loop_begin resets them.
frame_timing g_timing;
frame_hooks g_frame_hooks;

namespace {

constexpr double credit_cap = 0.125;  // seconds: a stall costs at most 16 ticks
// With warp, offline, every frame is credited this many ticks whatever real time passed.
constexpr int warp_ticks = 100;
// The console key also types its character: a character stamped this close
// after the key, first to reach the console, is the key's own.
constexpr double console_echo_window = 0.02;

// Set by frame_credit; run_ticks derives each tick's due time from it, and the console echo window
// is measured against event times on the same clock.
double s_now = 0;  // the clock reading of this frame
// Reset to -1 after the first key reaching the console, so at most one character is dropped per
// console key.
double s_console_echo_until = -1;  // the console key's character is dropped until then

// Which accumulator each control binding adds to, and with what scale.
struct binding_feed {
    int binding;
    int control;
    float scale;
};
// Opposite scales on one control cancel: holding left and right together gives a steer of 0.
const binding_feed binding_feeds[] = {
    {bind_left, control_steer, +1},          {bind_right, control_steer, -1},
    {bind_throttle, control_throttle, +1},   {bind_front_brake, control_front_brake, +1},
    {bind_rear_brake, control_rear_brake, +1}, {bind_upshift, control_shift, +1},
    {bind_downshift, control_shift, -1},     {bind_clutch, control_clutch, +1},
    {bind_dab, control_dab, +1},             {bind_back_up, control_back_up, +1},
    {bind_lean_backward, control_lean, +1},  {bind_lean_forward, control_lean, -1},
};

// False for an out-of-range slot or an empty one; it gates the player's controls, the lock on
// changing the watched rider and the offline pause behind a menu.
bool watched_is_local() {
    int w = g_game.watched_slot;
    return w >= 0 && w < max_riders && g_sim.bikes[w] && g_sim.control_kind[w] == control_local;
}

// Axis bindings and unbound entries (negative code) never match a key.
bool key_is(const key_event& e, int binding) {
    const control_binding& b = g_config.bindings[binding];
    return !b.axis_name && b.code >= 0 && b.code == e.code;
}

// Returns -1 for an unknown name, which matches no event.
int32_t fixed_key(const char* name) {
    int32_t code;
    return key_code(name, &code) ? code : -1;
}

// Tab: the view-mode cycle.
void cycle_view_mode() {
    // With the editor allowed, rider goes to editor, chase, track camera and back to rider;
    // without it, rider, chase, track camera. Spectator joins at rider; any other mode stays as it
    // is.
    switch (g_game.view_mode) {
    case view_editor:
        if (g_frame_hooks.leave_editor) g_frame_hooks.leave_editor();
        g_game.view_mode = view_chase;
        break;
    case view_rider: g_game.view_mode = g_settings.editor_allowed ? view_editor : view_chase; break;
    case view_spectator: g_game.view_mode = view_rider; break;
    case view_chase: g_game.view_mode = view_track_camera; break;
    case view_track_camera: g_game.view_mode = view_rider; break;
    default: break;
    }
}

// Moves the watched slot to the previous or next entry of the running order.
void watch_neighbour(int direction) {
    // No wrap-around: if the watched slot is not in the running order, or the neighbour would fall
    // off either end (next from the last of 3 entries), nothing changes.
    int at = -1;
    for (int i = 0; i < g_race.running_count; i++)
        if (g_race.running_order[i].slot == g_game.watched_slot) at = i;
    int to = at + direction;
    if (at < 0 || to < 0 || to >= g_race.running_count) return;
    g_game.watched_slot = g_race.running_order[to].slot;
}

// Binding values are set for every event before any early return, so a key released while a menu
// or the pot watch holds the keys still reads 0 afterwards.
void deliver_event(const key_event& e, int* previous_menu) {
    if (e.code == key_close) g_game.quit = true;
    // previous_menu starts as the menu at the start of run_ticks, so this notices menu changes
    // made by earlier events of the same frame.
    if (g_game.menu != *previous_menu) g_game.menu_changed = true;
    *previous_menu = g_game.menu;

    for (int i = 0; i < binding_count; i++) {
        control_binding& b = g_config.bindings[i];
        if (!b.axis_name && b.code >= 0 && b.code == e.code) b.value = e.down ? 1 : 0;
    }
    for (extra_binding& x : g_extra_bindings) {
        control_binding& b = x.binding;
        if (!b.axis_name && b.code >= 0 && b.code == e.code) b.value = e.down ? 1 : 0;
    }
    if (e.code == key_mouse_left) g_game.mouse_button = e.down;

    // Looked up once, on the first call.
    static const int32_t esc = fixed_key("esc");
    // While pots are watched, every pressed key goes to the capture except Esc, which ends the
    // watch; nothing below sees keys.
    if (g_game.watching_pots) {
        if (e.code == esc && e.down) {
            g_game.watching_pots = false;
            if (g_debug_level >= 1) log_text("Done watching pots\n");
        } else if (e.down && g_frame_hooks.capture_key) {
            g_frame_hooks.capture_key(e.code, g_sim.game_clock);
        }
        return;
    }
    // Esc opens the main menu and closes any; without menus to show, it
    // would only freeze the race behind nothing.
    if (e.code == esc && e.down && (g_frame_hooks.menu_key || g_game.menu >= 0)) {
        // Closed opens page 0; any open page closes.
        g_game.menu = g_game.menu < 0 ? 0 : -1;
        return;
    }
    if (g_game.menu >= 0) {
        if (e.down && g_game.menu == console_page) {
            // Only character codes (below 256) stamped within the window count as the echo.
            bool echo = e.code < 256 && e.time <= s_console_echo_until;
            s_console_echo_until = -1;
            if (!echo) console_key(e.code);
        } else if (e.down && g_frame_hooks.menu_key) {
            g_frame_hooks.menu_key(e.code);
        }
        // A menu key may change the view; without a track it is forced back to no track.
        if (!g_game.track_loaded) g_game.view_mode = view_no_track;
        return;
    }
    if (key_is(e, bind_console) && e.down && g_game.view_mode != view_editor) {
        console_open();
        s_console_echo_until = e.time + console_echo_window;
        return;
    }
    if (g_game.view_mode == view_no_track) return;
    // The editor gets first claim on every key in its view, pressed or released.
    if (g_game.view_mode == view_editor && g_frame_hooks.editor_key && g_frame_hooks.editor_key(e.code, e.down)) return;
    if (key_is(e, bind_pause) && e.down) {
        if (!g_race.on_server) g_game.paused = !g_game.paused;
        return;
    }
    if (key_is(e, bind_step) && e.down) {
        // Runs one tick at once, outside run_ticks, so ticks_run and owed are untouched.
        if (g_game.paused) game_tick();
        return;
    }
    if (e.code == key_tab_char) {
        cycle_view_mode();
        return;
    }
    if (key_is(e, bind_rewind) && e.down) {
        if (g_frame_hooks.seek) g_frame_hooks.seek(-1.0);
        return;
    }
    if (key_is(e, bind_skip) && e.down) {
        if (g_frame_hooks.seek) g_frame_hooks.seek(+1.0);
        return;
    }
    if ((key_is(e, bind_prev) || key_is(e, bind_next)) && e.down) {
        // The watched rider stays fixed while it is the player's own local bike, offline or in a
        // running server race, unless spectating.
        bool locked = watched_is_local() && (!g_race.on_server || (g_frame_hooks.server_race_running &&
                                                               g_frame_hooks.server_race_running())) &&
                      !(g_frame_hooks.spectating && g_frame_hooks.spectating());
        if (!locked) watch_neighbour(key_is(e, bind_prev) ? -1 : +1);
        return;
    }
    if (key_is(e, bind_screenshot) && e.down) {
        if (g_game.view_mode != view_editor && g_frame_hooks.screenshot) g_frame_hooks.screenshot();
        return;
    }
    if (e.code >= '0' && e.code <= '9' && e.down) {
        if (g_frame_hooks.select_track_camera) g_frame_hooks.select_track_camera(e.code - '0');
        return;
    }
}

// The raw reading is mapped linearly so low gives 0 and high gives 1, then clamped; with low -1
// and high 1 a raw 0 gives 0.5. high below low inverts the axis; equal ends give 0.
void update_axis_binding(control_binding& b) {
    if (!b.axis_name || b.axis < 0) return;
    double raw = axis_read(b.axis) / 32768.0;
    double span = b.high - b.low;
    double v = span != 0 ? (raw - b.low) / span : 0;
    b.value = v < 0 ? 0 : (v > 1 ? 1 : v);
}

void update_axis_bindings() {
    for (control_binding& b : g_config.bindings) update_axis_binding(b);
    for (extra_binding& x : g_extra_bindings) update_axis_binding(x.binding);
}

// Adds every binding's value times its scale to its control.
void accumulate_controls() {
    for (const binding_feed& f : binding_feeds) {
        g_game.controls[f.control] += (float)(g_config.bindings[f.binding].value * f.scale);
        for (const extra_binding& x : g_extra_bindings)
            if (x.acts_as == f.binding) g_game.controls[f.control] += (float)(x.binding.value * f.scale);
    }
}

// Runs the ticks owed by the frame credit.
void run_ticks() {
    int previous_menu = g_game.menu;
    // Runs ticks until simulated time catches up with owed: with owed at 2.5 ticks and none run,
    // three ticks run and the extra half tick is taken from the next frame's credit.
    while (g_timing.ticks_run * tick_length < g_timing.owed) {
        g_timing.ticks_run++;
        double simulated = g_timing.ticks_run * tick_length;
        // The clock time this tick stands for: with s_now 10 and owed 2.5 ticks, the first tick is
        // due at 10 minus 1.5 tick lengths. The last tick's due time can pass s_now, so it takes
        // every remaining event. The float cast rounds it to single precision.
        double due = (float)(s_now - (g_timing.owed - simulated));

        // Controls are rebuilt from the bindings each tick, never carried over.
        for (float& c : g_game.controls) c = 0;

        key_event e;
        while (due < s_now ? event_take_due(due, &e) : event_take(&e)) deliver_event(e, &previous_menu);

        if (g_game.watching_pots && g_frame_hooks.watch_pots) g_frame_hooks.watch_pots();

        update_axis_bindings();
        accumulate_controls();

        // This tick runs no game_tick, and ticks_run still counts it, so the skipped time is not
        // made up later.
        if (g_game.menu >= 0 && watched_is_local() && !g_race.on_server) {
            // The offline race waits behind the menu; a connection being
            // made (and the chat typed in the console) does not.
            if (g_frame_hooks.network_tick) g_frame_hooks.network_tick();
            continue;
        }
        if (g_game.view_mode == view_editor) {
            if (g_frame_hooks.editor_tick) g_frame_hooks.editor_tick();
            // On a server the race goes on under the editor, so pause is cleared and the tick
            // runs.
            if (!g_race.on_server) continue;
            g_game.paused = false;
        } else if (g_game.menu < 0 && g_game.view_mode != view_no_track) {
            if (watched_is_local()) {
                // Holding back-up above half restarts a time trial only when the abort setting's
                // index is 1.
                if (g_race.time_trial && g_game.controls[control_back_up] > 0.5f && g_config.time_trial_abort.index == 1)
                    race_time_trial_restart();
                // The player's preferences act on his own controls alone.
                float mapped[control_values];
                game_player_controls(&g_setup, &g_game.input, g_game.controls, mapped);
                bike_apply_controls(g_sim.bikes[g_game.watched_slot], mapped);
                if (g_frame_hooks.player_controls) g_frame_hooks.player_controls(g_game.controls);
            } else if (g_game.view_mode == view_chase) {
                startup_settings& s = g_startup;
                // Full steer turns the chase camera by pi/512 a tick; the heading is wrapped back
                // into -pi to pi.
                s.chase_heading += g_game.controls[control_steer] * pi / 512;
                if (s.chase_heading > pi) s.chase_heading -= 2 * pi;
                if (s.chase_heading < -pi) s.chase_heading += 2 * pi;
                if (g_game.controls[control_throttle] > 0.5) {
                    s.chase_distance -= 1.0 / 64;
                    // Throttle pulls the camera in and front brake pushes it out by 1/64 a tick;
                    // it never comes closer than 0.25.
                    if (s.chase_distance < 0.25) s.chase_distance = 0.25;
                }
                if (g_game.controls[control_front_brake] > 0.5) s.chase_distance += 1.0 / 64;
                s.chase_height += tick_length * g_game.controls[control_shift];
            } else if (g_game.view_mode == view_track_camera && g_frame_hooks.fly_track_camera) {
                g_frame_hooks.fly_track_camera(g_game.controls);
            }
            if (g_race.on_server) g_game.paused = false;
        }

        if (g_frame_hooks.network_tick) g_frame_hooks.network_tick();
        // A track unloaded by the network step is noticed here, before the game tick.
        if (!g_game.track_loaded) g_game.view_mode = view_no_track;

        if (g_game.paused || g_game.view_mode == view_no_track) continue;
        // On a server no game tick runs until a server tick has been heard.
        if (g_race.on_server && g_net.newest_server_tick <= 0) continue;
        game_tick();
        if (g_frame_hooks.after_tick) g_frame_hooks.after_tick();
    }
}

}  // namespace

// Measures the time since the last frame, then picks the credit: with a lock rate, sleeps out the
// period and credits exactly it; with warp, a fixed credit; else waits until at least one tick has
// passed and credits the time, capped.
double frame_credit() {
    double credit;
    bool first = true;
    while (true) {
        s_now = clock_seconds();
        double x = s_now - g_timing.previous;
        // A last frame "in the future" (the clock was swapped under the loop)
        // counts as a frame just now: never a sleep longer than one frame.
        if (x < 0) {
            g_timing.previous = s_now;
            x = 0;
        }
        if (first) {
            int b = 0;
            while (b < 7 && !(tick_length * (1 << b) > x)) b++;
            g_timing.histogram[b]++;
            first = false;
        }
        if (!g_race.on_server && g_startup.lock_rate > 0) {
            double period = 1.0 / g_startup.lock_rate;
            // The credit is the period even when the frame overran it, so a slow frame is not
            // caught up.
            if (x < period) sleep_for(period - x);
            s_now = clock_seconds();
            credit = period;
            break;
        }
        if (!g_race.on_server && g_startup.warp) {
            credit = warp_ticks * tick_length;
            break;
        }
        if (x < tick_length) {
            // Sleeps out the rest of a tick and measures again.
            sleep_for(tick_length - x);
            continue;
        }
        credit = x < credit_cap ? x : credit_cap;
        break;
    }
    // The extremes are taken before net_pace adjusts the credit.
    if (credit < g_timing.shortest_credit) g_timing.shortest_credit = credit;
    if (credit > g_timing.longest_credit) g_timing.longest_credit = credit;

    // On a server, stay in step with it: faster when behind, slower when ahead.
    if (g_race.on_server) credit = net_pace(credit);
    // Taken after any sleep, so the next frame's measurement starts where this one's credit ends.
    g_timing.previous = s_now;
    g_timing.owed += credit;
    // The game clock moves by credit, not by ticks actually run.
    g_sim.game_clock += credit;
    return credit;
}

void main_loop_begin() {
    g_timing.previous = clock_seconds();
    g_timing.owed = 0;
    g_timing.ticks_run = 0;
    memset(g_timing.histogram, 0, sizeof g_timing.histogram);
    // Shortest starts at one second so the first real credit replaces it.
    g_timing.shortest_credit = 1.0;
    g_timing.longest_credit = 0.0;
}

bool main_loop_frame() {

    // The view follows what there is to watch.
    bool has_rider = g_game.watched_slot >= 0 && g_game.watched_slot < max_riders && g_sim.bikes[g_game.watched_slot];
    // The fix-ups run in order and later ones win: without a track the view is always no track.
    if (g_game.track_loaded && g_game.view_mode == view_no_track) g_game.view_mode = view_rider;
    if (watched_is_local() && (g_game.view_mode == view_spectator || g_game.view_mode == view_track_camera ||
                               g_game.view_mode == view_no_track))
        g_game.view_mode = view_rider;
    if (!has_rider && g_game.track_loaded) g_game.view_mode = view_track_camera;
    if (!g_game.track_loaded) g_game.view_mode = view_no_track;

    int width, height;
    // When window_frame fails nothing is drawn or presented, but the frame's ticks still run.
    if (window_frame(g_window, &width, &height)) {
        // Only a windowed size is stored in the configuration.
        if (!g_window->fullscreen) {
            g_config.xres = width;
            g_config.yres = height;
        }
        if (g_frame_hooks.draw) g_frame_hooks.draw(width, height);
        // Paused and trackless frames are not recorded.
        if (g_startup.record_video && !g_game.paused && g_game.view_mode != view_no_track && g_frame_hooks.record_frame)
            g_frame_hooks.record_frame(width, height);
        if (g_startup.glfinish && g_frame_hooks.finish) g_frame_hooks.finish();
        if (g_frame_hooks.before_present) g_frame_hooks.before_present();
        if (!window_present(g_window)) return false;
    }
    if (g_frame_hooks.mix_sound) g_frame_hooks.mix_sound();

    // Measured after the present, so drawing time is paid for with ticks.
    frame_credit();

    if (g_game.menu >= 0 && g_frame_hooks.menu_pointer) g_frame_hooks.menu_pointer(g_game.mouse_button);
    // Cleared before the ticks, so it reports only menu changes made by this frame's events.
    g_game.menu_changed = false;

    run_ticks();

    if (g_startup.warp && g_game.track_loaded && g_frame_hooks.warp_restart) g_frame_hooks.warp_restart();
    if (g_game.view_mode != view_no_track && g_frame_hooks.terrain_update) g_frame_hooks.terrain_update();
    if (g_frame_hooks.after_frame) g_frame_hooks.after_frame();
    // Messages expire by game clock, after this frame's credit.
    message_expire(g_sim.game_clock);
    return !g_game.quit;
}

void main_loop_run() {
    main_loop_begin();
    while (main_loop_frame()) {
    }
}

// Emptied hooks leave the loop headless, each hook call skipped.
void game_reset_for_tests() {
    game_state_clear();
    memset(&g_timing, 0, sizeof g_timing);
    g_net.newest_server_tick = 0;
    memset(&g_frame_hooks, 0, sizeof g_frame_hooks);
    memset(&g_game_hooks, 0, sizeof g_game_hooks);
    g_track_hooks.editor_setup = nullptr;
    g_track_hooks.editor_free = nullptr;
    g_robot_driver = nullptr;
}
