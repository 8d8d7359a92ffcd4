// The bike's rigid-body assembly: bodies, mass models, joints, shapes,
// reset and placement, the rider mount, activity and the joint feedback
// compensation. Replayed bikes are placed in bike_packed.cpp.
#include "sim/bike.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/log.h"
#include "base/maths.h"
#include "base/units.h"
#include "sim/bike_pose.h"
#include "sim/state.h"
#include "sim/world.h"

using namespace vecmath;

namespace {

// The rider mount's anchor lies this far ahead of the bike (at rest z), so
// that turning about its second axis moves the rider almost straight up and
// down.
constexpr double rider_mount_z = -50;
// The mount's first axis, in the frame's coordinates (not unit).
constexpr vec rider_mount_axis1 = {0, 1, 1};
// Already of unit length, so unlike the first axis it is rotated into the frame without
// normalising.
constexpr vec rider_mount_axis2 = {1, 0, 0};
// Mass ratio of the rider springs: rider mass / 4.6875.
constexpr double rider_mass_ratio = 0.21333334;

// Indexed by body: bike_create takes body i's shape from the spec's data name shape_names[i], so
// this order must follow the body indices.
const int shape_names[bike_body_count] = {
    bike_data_frame_shape,      bike_data_front_wheel_shape, bike_data_rear_wheel_shape, bike_data_fork_upper_shape,
    bike_data_fork_lower_shape, bike_data_swingarm_shape,    bike_data_rider_shape,
};
// Indexed by texture slot; bike_create falls back to these spec data names when a slot's texture
// is null or empty.
const int texture_names[bike_texture_count] = {
    bike_data_rider_body_texture, bike_data_rider_head_texture, bike_data_bike_texture, bike_data_wheel_texture};

// A body's rest position from the spec, as a vec; every body rests with identity orientation.
vec rest(const bike_spec& s, int body) {
    double p[3];
    bike_rest_position(&s, body, p);
    return {p[0], p[1], p[2]};
}

// For example, a range from 10 to 20 gives 15.
double range_middle(const bike_range& r) { return 0.5 * ((double)r.least + (double)r.most); }

// Clears the pending force and torque on every body of the bike.
void zero_forces(bike_state* b) {
    for (dBodyID body : b->bodies) {
        dBodySetForce(body, 0, 0, 0);
        dBodySetTorque(body, 0, 0, 0);
    }
}

void enable_bodies(bike_state* b, bool enable) {
    for (dBodyID body : b->bodies) {
        if (enable)
            dBodyEnable(body);
        else
            dBodyDisable(body);
    }
}

// The rider velocity history and the air-time ticks from the bike as it is
// now, so that nothing that differentiates them sees a jump.
void reset_histories(bike_state* b) {
    // Every history slot gets the rider's current velocity, so differences between slots start at
    // zero.
    const dReal* v = dBodyGetLinearVel(b->bodies[bike_body_rider]);
    for (auto& slot : b->rider_velocity) {
        slot[0] = v[0];
        slot[1] = v[1];
        slot[2] = v[2];
    }
    // Both air-time ticks start at the current tick.
    b->fall_tick = g_sim.tick;
    b->landing_tick = g_sim.tick;
}

// The foot particles at the frame's foot points, at rest.
void feet_to_frame(bike_state* b) {
    // The skeleton's foot points are in frame-local coordinates; body_point carries them into
    // world space, and the feet start with zero velocity.
    pose frame = body_pose(b->bodies[bike_body_frame]);
    const bike_vec3* points = b->spec.skeleton.points;
    const int foot[2] = {bike_skeleton_left_foot, bike_skeleton_right_foot};
    for (int i = 0; i < 2; i++) {
        vec p = body_point(frame, to_vec(&points[foot[i]].x));
        b->feet[i] = bike_foot_particle{{p.x, p.y, p.z}, {0, 0, 0}};
    }
}

void set_rider_mount_suspension(bike_state* b) {
    // With ERP 0 the joint does not pull the rider back along the first axis; the CFM alone sets
    // how soft it is. For example, a rider mass of 75 gives rho = 16, and a forward damping of 0.5
    // gives 30 * 0.5 + 5 = 20, so cfm = 1 / 320, about 0.0031. More damping or a heavier rider
    // makes it stiffer.
    double rho = b->spec.rider_mass * rider_mass_ratio;
    double cfm = 1 / ((30 * b->rider.forward_damping + 5) * rho);
    dJointSetHinge2Param(b->joints[bike_joint_rider_mount], dParamSuspensionERP, 0);
    dJointSetHinge2Param(b->joints[bike_joint_rider_mount], dParamSuspensionCFM, cfm);
}

void set_masses(bike_state* b) {
    dMass m;
    // The rider mass is split between the bodies: the frame carries (1 - d) of it and the rider
    // body d, so the sum stays constant.
    bike_frame_mass(&b->spec, b->rider.mass_distribution, &m);
    dBodySetMass(b->bodies[bike_body_frame], &m);
    bike_rider_mass(&b->spec, b->rider.mass_distribution, &m);
    dBodySetMass(b->bodies[bike_body_rider], &m);
    // Read only after both masses are set, over all the bodies.
    b->total_mass = bike_total_mass(b);
}

void make_joints(bike_state* b, dWorldID world) {
    const bike_spec& s = b->spec;
    dBodyID* body = b->bodies;
    vec steer;
    // The unit axis from the lower to the upper fork position, shared by the steering hinge and
    // the fork slider.
    bike_steering_axis(&s, &steer.x);

    dJointID j = dJointCreateHinge(world, nullptr);
    dJointAttach(j, body[bike_body_fork_lower], body[bike_body_front_wheel]);
    dJointSetHingeAnchor(j, s.front_wheel.position.x, s.front_wheel.position.y, s.front_wheel.position.z);
    // The axles lie along world x here because the bodies sit at rest with identity orientation
    // when the joints are made.
    dJointSetHingeAxis(j, 1, 0, 0);
    b->joints[bike_joint_front_axle] = j;

    j = dJointCreateHinge(world, nullptr);
    dJointAttach(j, body[bike_body_swingarm], body[bike_body_rear_wheel]);
    dJointSetHingeAnchor(j, s.rear_wheel.position.x, s.rear_wheel.position.y, s.rear_wheel.position.z);
    dJointSetHingeAxis(j, 1, 0, 0);
    b->joints[bike_joint_rear_axle] = j;

    // The steering hinge has stops but no motor: its maximum force stays 0.
    // The steering model turns the fork by applying its torque to the front
    // wheel and the frame directly.
    j = dJointCreateHinge(world, nullptr);
    dJointAttach(j, body[bike_body_fork_upper], body[bike_body_frame]);
    dJointSetHingeAnchor(j, s.fork_upper_position.x, s.fork_upper_position.y, s.fork_upper_position.z);
    dJointSetHingeAxis(j, steer.x, steer.y, steer.z);
    // The steering is limited to ±45°.
    dJointSetHingeParam(j, dParamLoStop, -pi / 4);
    dJointSetHingeParam(j, dParamHiStop, pi / 4);
    b->joints[bike_joint_steering] = j;

    // The fork slides along the steering axis: 0 fully extended, down to
    // minus the fork travel.
    j = dJointCreateSlider(world, nullptr);
    dJointAttach(j, body[bike_body_fork_upper], body[bike_body_fork_lower]);
    dJointSetSliderAxis(j, steer.x, steer.y, steer.z);
    // The slider can compress by up to the fork travel below its fully extended position (0).
    dJointSetSliderParam(j, dParamLoStop, -(double)s.fork_travel);
    dJointSetSliderParam(j, dParamHiStop, 0);
    dJointSetSliderParam(j, dParamBounce, 0);
    b->joints[bike_joint_fork] = j;

    // The swing arm pivots on a hinge about the frame's x axis; swinging up
    // is a negative angle.
    j = dJointCreateHinge(world, nullptr);
    dJointAttach(j, body[bike_body_swingarm], body[bike_body_frame]);
    dJointSetHingeAnchor(j, s.swingarm_pivot.x, s.swingarm_pivot.y, s.swingarm_pivot.z);
    dJointSetHingeAxis(j, 1, 0, 0);
    // The arm can swing up by up to the linkage's travel; 0 is fully down.
    dJointSetHingeParam(j, dParamLoStop, -(double)s.linkage.swingarm_travel);
    dJointSetHingeParam(j, dParamHiStop, 0);
    dJointSetHingeParam(j, dParamBounce, 0);
    b->joints[bike_joint_swingarm] = j;

    // The rider mount: no turning about the first axis (both stops 0), free
    // about the second; its suspension lets the rider slide along the first.
    j = dJointCreateHinge2(world, nullptr);
    // The joint must be stored first: bike_rider_attach reads it from b->joints.
    b->joints[bike_joint_rider_mount] = j;
    bike_rider_attach(b);
    // Both stops at 0 lock the turning about the first axis.
    dJointSetHinge2Param(j, dParamLoStop, 0);
    dJointSetHinge2Param(j, dParamHiStop, 0);
    set_rider_mount_suspension(b);

    // Each joint's feedback is recorded after a step; bike_joint_feedback_compensation reads it.
    for (int i = 0; i < bike_joint_count; i++) dJointSetFeedback(b->joints[i], &b->feedback[i]);
}

void set_default_settings(bike_state* b) {
    const bike_spec& s = b->spec;
    // The clickers start at their base settings, with spring rate and preload at the middle of
    // their ranges and the oil air gap at its least.
    b->fork = bike_fork_settings{s.fork_compression_base, 0, s.fork_rebound_base, 0,
                                 range_middle(s.fork_spring_rate), range_middle(s.fork_preload),
                                 s.fork_oil_air_gap.least};
    // The shock's compression and rebound start at twice their base values.
    b->shock = bike_shock_settings{2.0 * s.shock_compression_base, 0, 2.0 * s.shock_rebound_base,
                                   s.shock_slow_rebound_range, range_middle(s.shock_spring_rate),
                                   range_middle(s.shock_preload)};
    b->rider = bike_rider_settings{0.5, 0.75, 0.5, 0.75, 1.0 / 3.0};
    bike_stability& st = b->stability;
    st.roll_damping = 60;
    st.leveling = 20;
    st.roll_limit_factor = 10;
    st.roll_limit_angle = pi / 4;
    st.steering_damping = 45;
    st.steering_strength = 75;
    st.max_steering_force = 400;
    st.direct_steering = 1;
    st.slow_damping_speed = 0;
    st.slow_damping_factor = 1;
    st.land_damping_falloff = 0.25;
    st.land_damping_factor = 2;
    st.auto_clutch_rpm = 5000;
    st.front_brake_torque = 250;
    st.rear_brake_torque = 250;
    st.max_dab_speed = 30;
    st.full_lock_speed = 10;
    st.restricted_lock_speed = 50;
    st.restricted_lock = 5 * pi / 180;
    // `2 << bike_option_stop_wheelies_shift` stores the value 2 in the stop-wheelies field of the
    // options bits.
    b->options = bike_option_steer_in_air | (2 << bike_option_stop_wheelies_shift) | bike_option_front_antilock;
    b->arcade = 0;
    b->drivetrain.engine_inertia = s.engine_inertia;
    // For example, 13 front teeth and 50 rear give 50 / 13, about 3.85. With no front teeth the
    // ratio is 1, which avoids a division by zero.
    b->drivetrain.final_drive = s.front_teeth > 0 ? (double)s.rear_teeth / s.front_teeth : 1;
}

}  // namespace

// --- Geometry ----------------------------------------------------------------------

void bike_rest_position(const bike_spec* s, int body, double position[3]) {
    // The frame, and any body index not listed below, uses the frame position.
    const bike_vec3* p = &s->frame_position;
    switch (body) {
        case bike_body_front_wheel: p = &s->front_wheel.position; break;
        case bike_body_rear_wheel: p = &s->rear_wheel.position; break;
        case bike_body_fork_upper: p = &s->fork_upper_position; break;
        case bike_body_fork_lower: p = &s->fork_lower_position; break;
        case bike_body_swingarm: p = &s->swingarm_position; break;
        case bike_body_rider: p = &s->rider_position; break;
        default: break;
    }
    position[0] = p->x;
    position[1] = p->y;
    position[2] = p->z;
}

void bike_steering_axis(const bike_spec* s, double axis[3]) {
    vec a = unit(to_vec(&s->fork_upper_position.x) - to_vec(&s->fork_lower_position.x));
    axis[0] = a.x;
    axis[1] = a.y;
    axis[2] = a.z;
}

// --- Mass models -------------------------------------------------------------------

void bike_wheel_mass(const bike_wheel_spec* w, dMass* mass) {
    // The hub is a solid sphere at the centre; the tyre and rim are 16 solid
    // spheres of the section radius round the ring, in the wheel's y-z plane.
    dMassSetSphereTotal(mass, w->hub_mass, w->hub_radius);
    dMass sphere;
    // Each of the 16 spheres carries 1/16 of the tyre mass. The first sits ring_radius along y;
    // each is then turned pi/8 (22.5°) about the axle, and 16 × 22.5° makes the full ring.
    dMassSetSphereTotal(&sphere, w->tyre_mass / 16.0, w->section_radius);
    dMassTranslate(&sphere, 0, w->ring_radius, 0);
    dMatrix3 step;
    dRFromAxisAndAngle(step, 1, 0, 0, pi / 8);
    for (int i = 0; i < 16; i++) {
        dMassAdd(mass, &sphere);
        dMassRotate(&sphere, step);
    }
    // The ring is symmetric about the axle: its centre of mass is the origin
    // but for rounding.
    mass->c[0] = mass->c[1] = mass->c[2] = 0;
}

void bike_fork_mass(const bike_spec* s, dMass* mass) {
    // Two tubes side by side, each half the fork body mass, lying along the
    // steering axis: built along y, then tilted back about x by the rake.
    double spacing = s->fork_tube_spacing;
    dMass tube;
    // Direction 2 lays the cylinder along y. Its radius is an eighth of the tube spacing, and its
    // length is two thirds of the length factor.
    dMassSetCylinderTotal(&tube, s->fork_body_mass / 2.0, 2, spacing / 8, s->fork_tube_length_factor * 2.0 / 3.0);
    dMass other = tube;
    dMassTranslate(&tube, spacing / 2, 0, 0);
    dMassTranslate(&other, -spacing / 2, 0, 0);
    *mass = tube;
    dMassAdd(mass, &other);
    vec axis;
    bike_steering_axis(s, &axis.x);
    dMatrix3 rake;
    // atan2(z, y) is the steering axis's angle from y in the y-z plane. Turning the y-aligned
    // tubes about x by that angle lines them up with the axis.
    dRFromAxisAndAngle(rake, 1, 0, 0, std::atan2(axis.z, axis.y));
    dMassRotate(mass, rake);
    // The two tubes are placed symmetrically about x, so the centre is cleared to the origin.
    mass->c[0] = mass->c[1] = mass->c[2] = 0;
}

void bike_swingarm_mass(const bike_spec* s, dMass* mass) {
    // Two side members, each a box of the swing arm mass, along the line from
    // the pivot to the rear axle.
    double w = s->frame_box.x;
    vec arm = to_vec(&s->rear_wheel.position.x) - to_vec(&s->swingarm_pivot.x);
    dMass side;
    // Each side member is a box whose long edge, along z, is the pivot-to-axle length.
    dMassSetBoxTotal(&side, s->swingarm_mass, w / 4, w / 4, length(arm));
    dMass other = side;
    dMassTranslate(&side, w / 2, 0, 0);
    dMassTranslate(&other, -w / 2, 0, 0);
    *mass = side;
    dMassAdd(mass, &other);
    dMatrix3 tilt;
    // Turning about x by -atan2(arm.y, arm.z) carries the boxes' z edge onto the arm's direction.
    dRFromAxisAndAngle(tilt, 1, 0, 0, -std::atan2(arm.y, arm.z));
    dMassRotate(mass, tilt);
    mass->c[0] = mass->c[1] = mass->c[2] = 0;
}

void bike_frame_mass(const bike_spec* s, double d, dMass* mass) {
    // For example, with d = 1/3 and a rider mass of 75, the frame gains 50 and the rider body
    // (below) gets 25.
    dMassSetBoxTotal(mass, s->frame_mass + (1 - d) * s->rider_mass, s->frame_box.x, s->frame_box.y, s->frame_box.z);
}

void bike_rider_mass(const bike_spec* s, double d, dMass* mass) { dMassSetSphereTotal(mass, d * s->rider_mass, 1); }

void bike_set_mass_distribution(bike_state* b, double d) {
    // Only NaN fails d == d; it becomes 1/3. The clamp then keeps d in [0.33, 0.5]: for example,
    // 0.2 becomes 0.33 and 0.7 becomes 0.5.
    if (!(d == d)) d = 1.0 / 3.0;
    if (d < 0.33) d = 0.33;
    if (d > 0.5) d = 0.5;
    b->rider.mass_distribution = d;
    set_masses(b);
}

double bike_total_mass(const bike_state* b) {
    double total = 0;
    for (dBodyID body : b->bodies) {
        dMass m;
        dBodyGetMass(body, &m);
        total += m.mass;
    }
    return total;
}

double bike_frame_speed(const bike_state* b) {
    // A null bike or frame body gives 0, and a non-finite speed is reported as 0 too.
    dBodyID frame = b ? b->bodies[bike_body_frame] : nullptr;
    if (!frame) return 0;
    const dReal* v = dBodyGetLinearVel(frame);
    return finite_or_zero(length(vec{v[0], v[1], v[2]}));
}

// --- Life cycle ----------------------------------------------------------------------

bike_state* bike_create(const char* name, int slot, const char* number,
                        const char* const textures[bike_texture_count]) {
    // Without a world no bike can be built; the log line prints at most 20 characters of the name.
    if (!g_world) {
        log_printf("Can't create bike %.20s: there is no physics world\n", name ? name : "");
        return nullptr;
    }
    const bike_spec* spec = bike_find_for_new_bike(name);
    // Placement new on zeroed memory; bike_destroy pairs it with an explicit destructor call and
    // mem_free.
    bike_state* b = new (mem_calloc_or_die(1, sizeof(bike_state))) bike_state();
    b->spec = *spec;
    b->slot = slot;
    // A null number gives an empty plate; a longer one is cut to fit the buffer.
    snprintf(b->plate_text, sizeof b->plate_text, "%s", number ? number : "");
    for (int i = 0; i < bike_texture_count; i++) {
        // A texture that is null or empty falls back to the spec's own data name for that slot.
        const char* chosen = textures && textures[i] && textures[i][0] ? textures[i] : spec->data_names[texture_names[i]];
        b->texture_names[i] = mem_strdup(chosen);
    }
    set_default_settings(b);

    // The slot's own world (see sim/world.h).
    dWorldID world = physics_slot_world(slot);
    // The bodies start at their rest positions, and every joint below is laid out relative to
    // them.
    for (int i = 0; i < bike_body_count; i++) {
        dBodyID body = dBodyCreate(world);
        vec p = rest(b->spec, i);
        dBodySetPosition(body, p.x, p.y, p.z);
        b->bodies[i] = body;
    }
    // The wheels spin fast: their rotation is integrated exactly.
    for (int i : {bike_body_front_wheel, bike_body_rear_wheel}) {
        // A zero axis gives the finite rotation about all axes.
        dBodySetFiniteRotationMode(b->bodies[i], 1);
        dBodySetFiniteRotationAxis(b->bodies[i], 0, 0, 0);
    }

    dMass m;
    bike_wheel_mass(&b->spec.front_wheel, &m);
    dBodySetMass(b->bodies[bike_body_front_wheel], &m);
    bike_wheel_mass(&b->spec.rear_wheel, &m);
    dBodySetMass(b->bodies[bike_body_rear_wheel], &m);
    // The upper and lower fork bodies share the same mass model.
    bike_fork_mass(&b->spec, &m);
    dBodySetMass(b->bodies[bike_body_fork_upper], &m);
    dBodySetMass(b->bodies[bike_body_fork_lower], &m);
    bike_swingarm_mass(&b->spec, &m);
    dBodySetMass(b->bodies[bike_body_swingarm], &m);
    set_masses(b);  // frame and rider, then the total

    make_joints(b, world);

    const bike_wheel_spec* wheel_specs[bike_wheel_count] = {&b->spec.front_wheel, &b->spec.rear_wheel};
    for (int i = 0; i < bike_wheel_count; i++) {
        bike_wheel& w = b->wheels[i];
        // Each wheel entry points at its body and keeps its radii; its axle is body x.
        w.body = b->bodies[i == bike_wheel_front ? bike_body_front_wheel : bike_body_rear_wheel];
        w.axle[0] = 1;
        w.ring_radius = wheel_specs[i]->ring_radius;
        w.section_radius = wheel_specs[i]->section_radius;
    }

    for (int i = 0; i < bike_body_count; i++)
        b->shapes[i] = shape_instance_create(shape_get(b->spec.data_names[shape_names[i]]));

    // The reset finishes the setup: rest poses, the rider mount, zeroed controls, drivetrain and
    // counters, and the feet.
    bike_reset(b);
    return b;
}

void bike_destroy(bike_state* b) {
    // A null bike is ignored.
    if (!b) return;
    // Joints go before the bodies they attach.
    for (dJointID j : b->joints)
        if (j) dJointDestroy(j);
    for (dBodyID body : b->bodies)
        if (body) dBodyDestroy(body);
    for (shape_instance* s : b->shapes) shape_instance_destroy(s);
    for (char* name : b->texture_names) mem_free(name);
    b->~bike_state();  // the lap records
    mem_free(b);
}

void bike_reset(bike_state* b) {
    for (int i = 0; i < bike_body_count; i++) {
        dBodyID body = b->bodies[i];
        // Every body goes back to its rest position with identity orientation, at rest.
        set_body_pose(body, pose{rest(b->spec, i), identity()});
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
        dBodyEnable(body);
    }
    zero_forces(b);
    // The rider must be at its rest pose first, because the attach takes the anchor and axes from
    // the frame's current pose.
    bike_rider_to_rest(b);
    bike_rider_attach(b);
    // Stale joint feedback from before the reset must not reach the compensation.
    memset(b->feedback, 0, sizeof b->feedback);

    // Motors off until the bike step sets them again.
    for (int i : {bike_joint_front_axle, bike_joint_rear_axle, bike_joint_steering, bike_joint_swingarm}) {
        // A maximum force of 0 leaves the motor with no effect.
        dJointSetHingeParam(b->joints[i], dParamVel, 0);
        dJointSetHingeParam(b->joints[i], dParamFMax, 0);
    }
    dJointSetSliderParam(b->joints[bike_joint_fork], dParamVel, 0);
    dJointSetSliderParam(b->joints[bike_joint_fork], dParamFMax, 0);

    for (bike_wheel& w : b->wheels) {
        memset(w.contact_point, 0, sizeof w.contact_point);
        memset(w.contact_velocity, 0, sizeof w.contact_velocity);
        memset(w.contact_normal, 0, sizeof w.contact_normal);
        w.depth = 0;
        memset(&w.contact_feedback, 0, sizeof w.contact_feedback);
    }

    b->controls = bike_controls{};
    b->drivetrain.clutch_windup = 0;
    b->drivetrain.engine_speed = 0;
    b->drivetrain.engine_torque = 0;
    b->drivetrain.clutch_torque = 0;
    b->drivetrain.clutch_engagement = 0;

    // -1 means there has been no ground contact yet.
    b->last_contact_tick = -1;
    b->first_contact_tick = -1;
    b->crash_mark = 0;
    b->landing_damping = 1;
    b->crash_timer = 0;
    b->crash_count = 0;
    b->crash_wait = 0;
    b->crash_requested = false;
    b->collision_hold = 0;
    b->front_slide = 0;
    // Activity 1 is fully awake; see the activity functions below.
    b->activity = 1;
    b->deform_read = b->deform_write = 0;
    // Both of these read the pose and velocities set above, so they must come last.
    feet_to_frame(b);
    reset_histories(b);
}

void bike_translate(bike_state* b, const double offset[3]) {
    vec d = to_vec(offset);
    // A non-finite offset is logged and nothing moves.
    if (!finite(d)) {
        log_printf("Bike in slot %d: refused to move it by a non-finite offset\n", b->slot);
        return;
    }
    for (dBodyID body : b->bodies) {
        vec p = to_vec(dBodyGetPosition(body)) + d;
        dBodySetPosition(body, p.x, p.y, p.z);
    }
    // The feet are moved by the same offset, so they stay with the frame.
    for (bike_foot_particle& f : b->feet)
        for (int k = 0; k < 3; k++) f.position[k] += offset[k];
}

void bike_place(bike_state* b, const double axis[3], double angle, const double offset[3]) {
    vec a = to_vec(axis);
    if (!finite(a) || !std::isfinite(angle) || !finite(to_vec(offset))) {
        log_printf("Bike in slot %d: refused to place it with non-finite values\n", b->slot);
        return;
    }
    double l = length(a);
    // A zero-length axis gives no rotation, though the offset still applies. The rotation is about
    // the world origin and acts before the translation.
    quat q = l > 0 ? from_axis_angle(a * (1 / l), angle) : identity();
    for (dBodyID body : b->bodies) {
        pose p = body_pose(body);
        set_body_pose(body, pose{rotate(q, p.p), q * p.q});
        // Velocities turn with the bike, so it keeps moving the same way relative to itself.
        vec v = rotate(q, to_vec(dBodyGetLinearVel(body)));
        vec w = rotate(q, to_vec(dBodyGetAngularVel(body)));
        dBodySetLinearVel(body, v.x, v.y, v.z);
        dBodySetAngularVel(body, w.x, w.y, w.z);
    }
    for (bike_foot_particle& f : b->feet) {
        vec p = rotate(q, to_vec(f.position));
        vec v = rotate(q, to_vec(f.velocity));
        f = bike_foot_particle{{p.x, p.y, p.z}, {v.x, v.y, v.z}};
    }
    bike_translate(b, offset);
}

// --- Rider mount ---------------------------------------------------------------------

void bike_rider_detach(bike_state* b) { dJointAttach(b->joints[bike_joint_rider_mount], nullptr, nullptr); }

void bike_rider_attach(bike_state* b) {
    dJointID j = b->joints[bike_joint_rider_mount];
    pose frame = body_pose(b->bodies[bike_body_frame]);
    // The anchor is given in frame-local terms relative to the frame's rest position, then carried
    // to where the frame is now.
    vec anchor = body_point(frame, vec{0, b->spec.rider_position.y, rider_mount_z} - rest(b->spec, bike_body_frame));
    // unit({0, 1, 1}) is (0, 0.707, 0.707), halfway between y and z, before the frame's rotation
    // is applied.
    vec axis1 = rotate(frame.q, unit(rider_mount_axis1));
    vec axis2 = rotate(frame.q, rider_mount_axis2);
    // The rider is body 0 and the frame body 1; bike_rider_attached needs both, and
    // bike_rider_detach clears both.
    dJointAttach(j, b->bodies[bike_body_rider], b->bodies[bike_body_frame]);
    dJointSetHinge2Anchor(j, anchor.x, anchor.y, anchor.z);
    const dReal a1[3] = {axis1.x, axis1.y, axis1.z};
    const dReal a2[3] = {axis2.x, axis2.y, axis2.z};
    dJointSetHinge2Axes(j, a1, a2);
}

bool bike_rider_attached(const bike_state* b) {
    dJointID j = b->joints[bike_joint_rider_mount];
    return dJointGetBody(j, 0) && dJointGetBody(j, 1);
}

void bike_rider_to_rest(bike_state* b) {
    dBodyID frame_body = b->bodies[bike_body_frame];
    dBodyID rider = b->bodies[bike_body_rider];
    pose frame = body_pose(frame_body);
    // The rider's rest offset from the frame, carried into the frame's current pose. The rider
    // takes the frame's velocity at that point and its angular velocity, so it moves rigidly with
    // the frame.
    vec offset = rest(b->spec, bike_body_rider) - rest(b->spec, bike_body_frame);
    vec p = body_point(frame, offset);
    set_body_pose(rider, pose{p, frame.q});
    dVector3 v;
    dBodyGetPointVel(frame_body, p.x, p.y, p.z, v);
    dBodySetLinearVel(rider, v[0], v[1], v[2]);
    const dReal* w = dBodyGetAngularVel(frame_body);
    dBodySetAngularVel(rider, w[0], w[1], w[2]);
}

// --- Activity ------------------------------------------------------------------------

void bike_wake(bike_state* b) {
    // Activity runs from 0 (parked) to 1 (awake), and bodies are enabled only above 0.25. Waking
    // from 0.25 or below clears forces and the histories, so nothing differentiated sees a jump.
    if (b->activity <= 0.25) {
        zero_forces(b);
        reset_histories(b);
    }
    b->activity = 1;
    enable_bodies(b, true);
}

void bike_park(bike_state* b) {
    // A bike parked at 0.25 or below also has its forces cleared.
    if (b->activity <= 0.25) zero_forces(b);
    b->activity = 0;
    enable_bodies(b, false);
}

void bike_touch(bike_state* b) {
    // A parked bike (0 or below) fully wakes. A dozing one (above 0 up to 0.25) restarts at 0.25
    // with its bodies kept disabled. Above 0.25 nothing changes.
    if (b->activity <= 0) {
        bike_wake(b);
    } else if (b->activity <= 0.25) {
        zero_forces(b);
        b->activity = 0.25;
        enable_bodies(b, false);
    }
}

void bike_decay_activity(bike_state* b) {
    // This also stops on zero, negative or NaN activity.
    if (!(b->activity > 0)) return;
    // Each call takes one tick_length off: from 1, the bodies disable after 0.75 / tick_length
    // calls, and activity reaches 0 after 1 / tick_length calls.
    double a = b->activity - tick_length;
    b->activity = a < 0 ? 0 : a > 1 ? 1 : a;
    enable_bodies(b, b->activity > 0.25);
}

void bike_settle(bike_state* b) {
    if (!(b->activity > 0)) return;
    // A bike dozing at 0.25 or below has its forces cleared before it decays further.
    if (b->activity <= 0.25) zero_forces(b);
    bike_decay_activity(b);
}

bool bike_active(const bike_state* b) { return b->activity > 0.25; }

// --- Joint feedback compensation --------------------------------------------------------

void bike_joint_feedback_compensation(bike_state* b) {
    // If any joint lacks a body, for example while the rider is detached, no compensation is
    // applied at all.
    for (dJointID j : b->joints)
        if (!dJointGetBody(j, 0) || !dJointGetBody(j, 1)) return;
    // Moments are taken about the frame body's position.
    vec centre = to_vec(dBodyGetPosition(b->bodies[bike_body_frame]));
    vec force{0, 0, 0}, moment{0, 0, 0};
    for (int i = 0; i < bike_joint_count; i++) {
        const dJointFeedback& fb = b->feedback[i];
        const dReal* forces[2] = {fb.f1, fb.f2};
        const dReal* torques[2] = {fb.t1, fb.t2};
        for (int k = 0; k < 2; k++) {
            vec f = to_vec(forces[k]);
            // Each joint's force on body k acts at that body's position; its torque is added as
            // recorded.
            vec at = to_vec(dBodyGetPosition(dJointGetBody(b->joints[i], k))) - centre;
            force = force + f;
            moment = moment + cross(at, f) + to_vec(torques[k]);
        }
    }
    // A non-finite sum is skipped rather than applied to the frame.
    if (!finite(force) || !finite(moment)) return;
    // The net of all joint forces and moments from the last step, taken about the frame's centre,
    // is taken off the frame.
    dBodyAddForce(b->bodies[bike_body_frame], -force.x, -force.y, -force.z);
    dBodyAddTorque(b->bodies[bike_body_frame], -moment.x, -moment.y, -moment.z);
}
