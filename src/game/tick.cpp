// The game tick: advances every rider slot by one tick in a fixed order.
#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/log.h"
#include "base/workers.h"
#include "game/game.h"
#include "net/remote.h"
#include "race/gates.h"
#include "race/laps.h"
#include "race/rules.h"
#include "replay/demo.h"
#include "replay/history.h"
#include "replay/playback.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/contact.h"
#include "sim/ground.h"
#include "sim/objects.h"
#include "sim/rider.h"
#include "sim/roost.h"
#include "sim/state.h"
#include "sim/world.h"
#include "track/scenery.h"
#include "track/terrain.h"

tick_timing g_tick_timing;
void (*g_robot_driver)(int slot, float controls[control_values]) = nullptr;

namespace {

// The clock for the part timing; 0 while it is off.
double part_start() { return g_tick_timing.on ? clock_real_seconds() : 0; }

// Ends a timed part: its time since `mark` goes to its total and the next
// part starts now.
void part_done(int part, double* mark) {
    if (!g_tick_timing.on) return;
    double now = clock_real_seconds();
    g_tick_timing.seconds[part] += now - *mark;
    *mark = now;
}

// Below this many riders a part runs on this thread alone: waking a worker
// costs more than a few riders' work.
constexpr int parallel_riders_least = 16;

// The riders a parallel part works on, by slot.
struct rider_job {
    const int* slots;
    terrain* ground;
    bool pairs;  // riders will be tested against each other
};

void ground_contacts(int index, void* context) {
    const rider_job* job = (const rider_job*)context;
    int slot = job->slots[index];
    contact_ground(g_sim.bikes[slot], job->ground);
    // Where the bike stands for the rider-pair tests that follow.
    if (job->pairs) collide_ready_bike(slot);
}

void bike_step(int index, void* context) {
    const rider_job* job = (const rider_job*)context;
    rider_step(g_sim.bikes[job->slots[index]], job->ground);
}

// job for every index of the slots, on the workers when there are enough.
void for_riders(int count, void (*job)(int, void*), rider_job* context) {
    if (count >= parallel_riders_least) {
        workers_for(count, job, context);
        return;
    }
    for (int i = 0; i < count; i++) job(i, context);
}

// The spot whose gate bar is the statue `index`, or -1.
int gate_spot_of(int index) {
    if (index < g_gates.spot_count && g_gates.spots[index].gate_object == index) return index;
    for (int q = 0; q < g_gates.spot_count; q++)
        if (g_gates.spots[q].gate_object == index) return q;
    return -1;
}

// The bike against the gate bars near it (the first statues, before the
// track's own). A bar falls away from the riders lined up behind it, into
// the ground: only a rider ahead of its gate line, in the way of its fall,
// keeps it from falling; one pushing it from behind does not hold it up.
void gate_bars_collide(bike_state* b) {
    int near[max_gate_spots];
    int n = objects_near_bike(b, 0, g_scenery.first_file_statue, near, max_gate_spots);
    for (int k = 0; k < n; k++) {
        int q = gate_spot_of(near[k]);
        if (q < 0 || !objects_collide_statue(b, near[k])) continue;
        const gate_spot& spot = g_gates.spots[q];
        const statue& bar = g_scenery.statues[near[k]];
        const dReal* p = dBodyGetPosition(b->bodies[bike_body_frame]);
        double behind = (p[0] - bar.x) * std::sin(spot.heading) + (p[2] - bar.z) * std::cos(spot.heading);
        if (behind < 0) g_gates.spots[q].gate_touched = g_sim.tick;
    }
}

// The robot driver's controls for the slot's coming bike step. The robots
// get ready 5 s after the race reset.
void robot_controls(int slot, const terrain* ground) {
    robot_context context = {ground, 5.0, g_settings.practice, g_debug_level > 0};
    float controls[control_values];
    robot_tick(slot, &context, controls);
    bike_apply_controls(g_sim.bikes[slot], controls);
}

}  // namespace

void game_tick() {
    terrain* ground = g_terrain.heights ? &g_terrain : nullptr;
    double mark = part_start();

    // In a time trial, the laps of the player and the ghost before this tick,
    // to see afterwards whether either completed one.
    if (g_race.time_trial) race_time_trial_remember();

    // The demo being played reads ahead for this tick, and replayed riders
    // are placed from their state history.
    if (playback_is_open(&g_playback)) playback_read_ahead(&g_playback);
    for (int i = 0; i < max_riders; i++)
        if (g_sim.bikes[i] && g_sim.control_kind[i] == control_replayed)
            history_apply(i, remote_place_tick(i, g_sim.tick), g_history_format);

    // Contacts for the coming step. The ground comes first: a wheel that
    // touches the ground keeps that contact in its wheel record, and the
    // starting gates, track objects and other bikes tested after it may only
    // fill the record of a wheel that has none. Replayed riders are placed
    // from their records and get no ground contacts.
    int simulated[max_riders];
    int simulated_count = 0;
    if (g_world && ground) {
        for (int i = 0; i < max_riders; i++) {
            bike_state* b = g_sim.bikes[i];
            if (!b || g_sim.control_kind[i] == control_replayed) continue;
            simulated[simulated_count++] = i;
        }
        // Each bike touches only its own bodies and records here, and its
        // joints go into its own world's group, so the bikes are tested in
        // parallel.
        rider_job job = {simulated, ground, simulated_count > 1};
        for_riders(simulated_count, ground_contacts, &job);
        // Then, on this thread and in slot order, the solid track objects
        // near each bike and the starting-gate bars until 10 s after the gate
        // drop; a bar that is touched stops falling for the tick.
        if (g_scenery.statue_count > 0) {
            bool gates = (long long)g_sim.tick <= (long long)g_sim.gate_drop_tick + race_gate_fall_window;
            for (int k = 0; k < simulated_count; k++) {
                bike_state* b = g_sim.bikes[simulated[k]];
                objects_collide_bike(b, g_scenery.first_file_statue);
                if (gates) gate_bars_collide(b);
            }
        }
    }
    part_done(tick_part_ground, &mark);
    // Rider against rider: every pair of simulated bikes, fastest first; on
    // a server the local player against the other clients' riders.
    if (g_world && simulated_count > 1) collide_pairs(simulated, simulated_count);
    if (g_world && g_race.on_server) remote_riders_collide(ground);
    part_done(tick_part_pairs, &mark);

    // Roost from both wheels of every bike, starting the round at a different
    // occupied slot each tick so no slot always gets the pool first.
    if (ground) {
        int occupied[max_riders];
        int count = 0;
        for (int i = 0; i < max_riders; i++)
            if (g_sim.bikes[i]) occupied[count++] = i;
        for (int k = 0; k < count; k++) {
            int slot = occupied[(unsigned)(g_sim.tick + k) % (unsigned)count];
            roost_emit(g_sim.bikes[slot], ground, g_sim.control_kind[slot] != control_replayed, g_sim.tick,
                       g_settings.roost_frequency);
        }
    }
    part_done(tick_part_roost_emit, &mark);

    // The world moves every body by one tick and the contact joints are
    // dropped again.
    if (g_world) physics_world_step(tick_length);
    part_done(tick_part_world_step, &mark);

    // The wheels dig into the ground, now that the contact force records hold
    // what the ground did in this step.
    if (ground && g_settings.erosion > 0) {
        for (int i = 0; i < max_riders; i++) {
            bike_state* b = g_sim.bikes[i];
            if (b && g_sim.control_kind[i] != control_replayed) deform_step(b, ground, g_settings.erosion);
        }
    }
    part_done(tick_part_deform, &mark);

    // Every rider in slot order: a robot chooses its controls (the robot
    // driver), the local player on a server is held for a false start, then
    // the bike step sets the motors, forces and rider springs that the next
    // world step uses, then the gate crossings and laps: offline for every
    // rider, on a server only for the local player (the server tells the
    // others' passages). The bike steps are independent of each other: they
    // run in parallel, their motors and contacts made into their own worlds'
    // groups; so the false starts are held before all of them and the
    // passages follow after.
    // The robots read the other riders' states, so they choose before any
    // bike step, one after another in slot order: a robot with a personality
    // drives on the track's lines, any other robot slot on the autopilot
    // (in a scripted ride the caller has given them their controls).
    if (g_game.robot_drive != race_drive_caller) robot_see_field();
    for (int i = 0; i < max_riders && g_game.robot_drive != race_drive_caller; i++) {
        if (!g_sim.bikes[i] || g_sim.control_kind[i] != control_robot) continue;
        if (g_robots[i].personality != personality_none) {
            robot_controls(i, ground);
        } else if (g_robot_driver) {
            float controls[control_values];
            g_robot_driver(i, controls);
            bike_apply_controls(g_sim.bikes[i], controls);
        }
    }
    if (g_race.on_server) {
        remote_riders_settle();
        for (int i = 0; i < max_riders; i++)
            if (g_sim.bikes[i] && g_sim.control_kind[i] == control_local) race_false_start(i);
    }
    if (g_world) {
        int stepped[max_riders];
        int count = 0;
        for (int i = 0; i < max_riders; i++)
            if (g_sim.bikes[i]) stepped[count++] = i;
        rider_job job = {stepped, ground, false};
        for_riders(count, bike_step, &job);
    }
    for (int i = 0; i < max_riders; i++) {
        if (!g_sim.bikes[i]) continue;
        if (g_race.passages_told[i]) continue;
        if (!g_race.on_server || g_sim.control_kind[i] == control_local) lap_update_passage(i);
    }
    part_done(tick_part_bike_steps, &mark);

    // The thrown dirt moves after the bikes have.
    roost_update(ground);
    part_done(tick_part_roost_update, &mark);

    // The starting-gate bars fall at the gate drop.
    race_animate_start_gates();

    // On a server the order and results are brought up to date every 512
    // ticks, whether or not a passage came in.
    int before = g_sim.tick++;
    if (g_race.on_server && (before & 511) == 510) race_update_order_and_results();

    // What the client samples every tick (the suspension graph).
    if (g_game_hooks.after_tick) g_game_hooks.after_tick();

    // The demo being recorded takes this tick's states.
    if (g_recording.s) demo_writer_tick(&g_recording, g_sim.tick, false);

    // In a time trial, a lap just completed by the player or the ghost.
    if (g_race.time_trial) race_time_trial_tick();
}

bool game_seek_to(int target) {
    if (!playback_is_open(&g_playback) || g_recording.s) return false;
    for (int i = 0; i < max_riders; i++)
        if (g_sim.bikes[i] && g_sim.control_kind[i] != control_replayed) return false;
    if (target < 0) target = 0;
    // Never past the demo's end (its last states, and the half second the
    // riders are carried on beyond them); from beyond it, nowhere further.
    int last = playback_last_tick(&g_playback);
    if (last >= 0) {
        int end = last + history_extrapolation;
        if (target > end) target = std::max(end, g_sim.tick);
    }
    const demo_playback& p = g_playback;
    bool frames = p.file.header.format == 6;
    if (target >= g_sim.tick && (frames || g_settings.accurate_skip)) {
        // Forwards the race runs as it would have (the thrown dirt aside).
        int roost = g_settings.roost_frequency;
        g_settings.roost_frequency = 0;
        while (g_sim.tick < target) game_tick();
        g_settings.roost_frequency = roost;
        return true;
    }
    if (target >= g_sim.tick) {
        // Fixed records: the reading jumps to the tick before and one tick
        // is run from there. Passages on the way are not counted (that is
        // what --accurate-skip is for).
        int c = std::max(0, target - 1);
        playback_rewind_to(&g_playback, c);
        g_sim.tick = c;
        playback_read_ahead(&g_playback);
        game_tick();
        return true;
    }
    playback_seek_back(&g_playback, std::max(0, target - 1));
    game_tick();
    return true;
}

bool game_seek(double seconds) {
    if (!std::isfinite(seconds)) return false;
    double target = g_sim.tick + seconds * ticks_per_second;
    return game_seek_to((int)std::max(0.0, std::min(target, 1e9)));
}
