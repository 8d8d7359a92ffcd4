// The per-slot engine sounds and their frame update.
#include "sound/riders.h"

#include <ode/ode.h>

#include "base/maths.h"
#include "sim/bike.h"
#include "sim/drivetrain.h"
#include "sim/state.h"
#include "sound/engine.h"
#include "sound/mixer.h"
#include "sound/output.h"

namespace {

// Pairs a slot's engine sound with the bike it was made for, so that a slot whose bike is replaced
// by another can be told apart from one whose bike stayed.
struct rider_sound {
    engine_sound* engine;
    const bike_state* bike;  // the bike the sound was made for
};
// Indexed by rider slot, the same index as g_sim.bikes.
rider_sound s_riders[max_riders];

bool valid(int slot) { return slot >= 0 && slot < max_riders; }

vecmath::vec chassis_position(const bike_state* b) { return vecmath::to_vec(dBodyGetPosition(b->bodies[bike_body_frame])); }
vecmath::vec chassis_velocity(const bike_state* b) { return vecmath::to_vec(dBodyGetLinearVel(b->bodies[bike_body_frame])); }

}  // namespace

engine_sound* sound_rider(int slot) { return valid(slot) ? s_riders[slot].engine : nullptr; }

void sound_rider_create(int slot) {
    if (!valid(slot)) return;
    // Any sound the slot already has is freed first, so making a sound again never leaves the old
    // voice behind.
    sound_rider_destroy(slot);
    const bike_state* b = g_sim.bikes[slot];
    // A slot without a bike still gets a sound, made with null graphics and engine class names.
    const char* graphics = b ? b->texture_names[bike_texture_bike] : nullptr;
    s_riders[slot].engine = engine_sound_create(graphics, b ? b->spec.engine_class : nullptr);
    s_riders[slot].bike = b;
}

void sound_rider_destroy(int slot) {
    if (!valid(slot)) return;
    engine_sound_destroy(s_riders[slot].engine);
    s_riders[slot] = {nullptr, nullptr};
}

void sound_riders_destroy_all() {
    for (int i = 0; i < max_riders; i++) sound_rider_destroy(i);
}

void sound_riders_follow() {
    for (int i = 0; i < max_riders; i++) {
        const bike_state* b = g_sim.bikes[i];
        // A pointer different from the stored one means a new bike in the slot, so the sound is
        // made again even when one exists.
        if (b && (!s_riders[i].engine || s_riders[i].bike != b))
            sound_rider_create(i);
        else if (!b && s_riders[i].engine)
            sound_rider_destroy(i);
    }
}

void sound_riders_frame(const float volumes[max_riders]) {
    for (int i = 0; i < max_riders; i++) {
        engine_sound* e = s_riders[i].engine;
        const bike_state* b = g_sim.bikes[i];
        // Slots are skipped when the sound belongs to an earlier bike, the bike is gone, or the
        // sound has no voice to place.
        if (!e || !b || b != s_riders[i].bike || !e->out) continue;
        engine_sound_update(e, drivetrain_rpm(b), drivetrain_engine_torque(b));
        // The slot's volume is clamped to 0..1 before placement, so callers may pass any value.
        voice_placement p = voice_place(g_listener, chassis_position(b), chassis_velocity(b), engine_sample_rate,
                                        clamp(volumes[i], 0, 1));
        voice_set_placement(e->out, p);
    }
}

void sound_listener_at_bike(const bike_state* b) {
    if (!b) return;
    g_listener.position = chassis_position(b);
    g_listener.velocity = chassis_velocity(b);
    // ODE stores a rotation as three rows of four, so the body's x axis is the first column: r[0],
    // r[4], r[8].
    const dReal* r = dBodyGetRotation(b->bodies[bike_body_frame]);
    // The body's +x axis (the rider's right) in world coordinates.
    vecmath::vec right = vecmath::unit({r[0], r[4], r[8]});
    // An all-zero axis (which unit() would give for a degenerate rotation) falls back to world +x
    // so placement always has a right-hand direction.
    g_listener.right = right.x || right.y || right.z ? right : vecmath::vec{1, 0, 0};
}

void sound_listener_moves_with(const bike_state* b) {
    g_listener.velocity = b ? chassis_velocity(b) : vecmath::vec{0, 0, 0};
}

void sound_riders_mix(int watched_slot, const float volumes[max_riders]) {
    // Without an output the table is left as it is; sounds are only made once audio is open.
    if (audio_kind() == audio_none) return;
    sound_riders_follow();
    // The listener is where this frame's view put it; without a drawn view
    // (headless) it rides with the watched bike.
    if (!g_listener.placed && valid(watched_slot) && g_sim.bikes[watched_slot])
        sound_listener_at_bike(g_sim.bikes[watched_slot]);
    sound_riders_frame(volumes);
    // The flag is cleared for the next frame: unless that frame's view places the listener again,
    // the watched bike takes over.
    g_listener.placed = false;
    audio_end_frame();
}
