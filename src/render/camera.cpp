// Camera views: on-bike, track cameras, keyframes.
#include "render/camera.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/maths.h"
#include "base/mem.h"
#include "base/units.h"
#include "render/scene.h"
#include "sim/bike.h"
#include "sim/state.h"

// Starts empty with null keys, so the first keyframe_add grows the list to 16 slots.
camera_keyframes g_keyframes;
// Starts on the free camera (-1) with tracking, keyframe mode and snap off, the free camera zeroed
// and not yet placed; camera_views_reset restores these same values.
camera_views g_camera_views = {-1, false, false, 0, false, {}, false};

namespace {

constexpr double two_pi = 2 * pi;
constexpr double free_camera_speed = 40;  // ft/s at full throttle
constexpr double free_camera_climb = 20;  // ft/s at full lean
constexpr double auto_fov_nearest = 0.5;  // ft: nearer than this the automatic fov is left alone
// Each position coordinate's magnitude must be at most this; a NaN fails the `<=` test in
// keyframe_add and is refused too.
constexpr double keyframe_reach = 1e7;     // ft from the origin at most: a keyframe farther off is refused


// Moves v toward goal by at most step.
double approach(double v, double goal, double step) {
    // The goal is returned exactly once it is within one step, so the value never overshoots:
    // approach(0, 5, 2) gives 2, approach(0, 1, 2) gives 1.
    if (goal > v + step) return v + step;
    if (goal < v - step) return v - step;
    return goal;
}

// The three vectors become the columns of the row-major matrix: element (row r, column c) is o[r *
// 3 + c].
void set_columns(float o[9], const double right[3], const double up[3], const double back[3]) {
    for (int r = 0; r < 3; r++) {
        o[r * 3 + 0] = (float)right[r];
        o[r * 3 + 1] = (float)up[r];
        o[r * 3 + 2] = (float)back[r];
    }
}

// One coordinate of the keyframe path: a cubic Hermite segment from p1 to p2
// whose tangents lean on the neighbouring keys, scaled to the segment's time.
double hermite(double p0, double p1, double p2, double p3, double t0, double t1, double t2, double t3, double u) {
    // A zero-length or backward segment, or a NaN tick, holds at p1.
    if (!(t2 > t1)) return p1;
    // Each tangent averages this segment's change with the neighbouring one rescaled to this
    // segment's duration: p0 = 0, p1 = 1, p2 = 3 at ticks 0, 1, 2 gives m1 = (2 + 1) / 2 = 1.5. A
    // repeated end key (t0 == t1) gives a zero tangent.
    double m1 = t1 > t0 ? ((p2 - p1) + (p1 - p0) * (t2 - t1) / (t1 - t0)) / 2 : 0;
    double m2 = t3 > t2 ? ((p2 - p1) + (p3 - p2) * (t2 - t1) / (t3 - t2)) / 2 : 0;
    // At u = 0 this is p1 with slope m1; at u = 1 the terms sum to p2 with slope m2.
    return p1 + m1 * u + (3 * (p2 - p1) - 2 * m1 - m2) * u * u + (m1 + m2 + 2 * (p1 - p2)) * u * u * u;
}

// The camera orientation of a unit quaternion (x, y, z, w): its rotation
// matrix with the first and third rows negated, so that the identity looks
// along +z like a track camera at yaw 0.
void quaternion_orientation(const double q[4], float o[9]) {
    double x = q[0], y = q[1], z = q[2], w = q[3];
    double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                   2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                   2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    // Indices 0..2 and 6..8 are the first and third rows; the identity quaternion gives diag(-1,
    // 1, -1), the same matrix camera_yaw_pitch(0, 0) builds.
    for (int k = 0; k < 9; k++) o[k] = (float)((k < 3 || k >= 6) ? -m[k] : m[k]);
}

// Rotations as unit quaternions (w, x, y, z) for the keyframe path; the
// keys store (x, y, z, w).
vecmath::quat from_key(const double q[4]) { return {q[3], q[0], q[1], q[2]}; }

// The rotation vector (half the angle, along the axis) of a unit
// quaternion, taken the short way round.
vecmath::vec quat_log(vecmath::quat q) {
    // q and -q are the same rotation; making w non-negative keeps the half-angle at most pi/2.
    if (q.w < 0) q = {-q.w, -q.x, -q.y, -q.z};
    double s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // Near the identity, or for NaN, the axis is undefined and the zero vector is returned.
    if (!(s > 1e-12)) return {0, 0, 0};
    // atan2(s, w) is the half-angle; dividing by s scales the axis to it, e.g. a quarter turn
    // about z gives (0, 0, pi/4).
    double a = std::atan2(s, q.w) / s;
    return {q.x * a, q.y * a, q.z * a};
}

vecmath::quat quat_exp(vecmath::vec v) {
    double a = vecmath::length(v);
    // For tiny vectors sin(a)/a and cos(a) are taken as 1; the result is only close to unit
    // length, and spherical_path normalises what it builds from it.
    if (!(a > 1e-12)) return {1, v.x, v.y, v.z};
    double s = std::sin(a) / a;
    return {std::cos(a), v.x * s, v.y * s, v.z * s};
}

vecmath::quat normalised(vecmath::quat q) {
    double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // A zero or NaN quaternion becomes the identity rather than dividing by zero.
    if (!(n > 1e-12)) return vecmath::identity();
    return {q.w / n, q.x / n, q.y / n, q.z / n};
}

// Spherical interpolation from a to b by t, the short way round.
vecmath::quat slerp(vecmath::quat a, vecmath::quat b, double t) {
    double d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    // Negating b keeps the same rotation but makes the interpolation take the shorter arc.
    if (d < 0) {
        b = {-b.w, -b.x, -b.y, -b.z};
        d = -d;
    }
    double wa = 1 - t, wb = t;
    // Nearly parallel inputs use the linear weights, which avoids dividing by a sine close to
    // zero; normalising the result corrects the length.
    if (d < 0.9995) {
        // Rounding can push d slightly above 1, which would make acos return NaN.
        double angle = std::acos(d > 1 ? 1 : d), s = std::sin(angle);
        wa = std::sin((1 - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    return normalised({a.w * wa + b.w * wb, a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb});
}

// The rotation between keys 1 and 2 at u: a spherical cubic (de Casteljau's
// construction with slerp) whose turning rates at the keys lean on the
// neighbouring keys as the positions' tangents do, so the camera passes
// every key without a jolt in its turning. r gets (x, y, z, w).
void spherical_path(const double keys[4][4], double t0, double t1, double t2, double t3, double u, double r[4]) {
    using namespace vecmath;
    quat q0 = from_key(keys[0]), q1 = from_key(keys[1]), q2 = from_key(keys[2]), q3 = from_key(keys[3]);
    // The turn from q1 to q2 expressed in q1's frame, in the same half-angle units that quat_exp
    // takes back.
    vec d12 = quat_log(conj(q1) * q2);
    vec m1 = {0, 0, 0}, m2 = {0, 0, 0};
    // The turning rate at key 1 is built the same way as hermite's m1: this segment's turn
    // averaged with the previous one scaled to this segment's duration. It stays zero when a
    // neighbouring interval is empty.
    if (t2 > t1 && t1 > t0) m1 = (d12 + quat_log(conj(q0) * q1) * ((t2 - t1) / (t1 - t0))) * 0.5;
    if (t2 > t1 && t3 > t2) m2 = (d12 + quat_log(conj(q2) * q3) * ((t2 - t1) / (t3 - t2))) * 0.5;
    // Inner control points lie a third of the rate in from each end, as the control points of a
    // Bézier curve with Hermite tangents do, so the curve leaves q1 and reaches q2 at the chosen
    // rates.
    quat a = normalised(q1 * quat_exp(m1 * (1.0 / 3))), b = normalised(q2 * quat_exp(m2 * (-1.0 / 3)));
    // Three rounds of slerp between q1, a, b and q2 evaluate the curve at u; an empty segment
    // holds at q1.
    quat s = t2 > t1 ? slerp(slerp(slerp(q1, a, u), slerp(a, b, u), u), slerp(slerp(a, b, u), slerp(b, q2, u), u), u)
                     : q1;
    r[0] = s.x;
    r[1] = s.y;
    r[2] = s.z;
    r[3] = s.w;
}

}  // namespace

// ---------------------------------------------------------------------------
// On-bike camera

bool camera_on_bike(int slot, float height, float angle_degrees, float position[3], float orientation[9],
                    float untilted[9], float velocity[3]) {
    if (slot < 0 || slot >= max_riders || !g_sim.bikes[slot]) return false;
    dBodyID body = g_sim.bikes[slot]->bodies[bike_body_rider];
    if (!body) return false;
    const dReal* p = dBodyGetPosition(body);
    const dReal* r = dBodyGetRotation(body);
    // ODE's rotation is 3x4 row-major with a padding entry at every fourth index, which the check
    // skips.
    for (int k = 0; k < 12; k++)
        if ((k % 4 != 3 && !std::isfinite(r[k])) || (k < 3 && !std::isfinite(p[k]))) return false;
    // Body-frame end points of the eye: height 0.5 gives local (0, 0.779, -0.797).
    const double p1[3] = {0, 0.5, -0.4}, p2[3] = {0, 1.058383, -1.1933695};
    double h = std::isfinite(height) ? height : 0;
    double local[3];
    for (int k = 0; k < 3; k++) local[k] = p1[k] + h * (p2[k] - p1[k]);
    // The world eye is the body position plus the rotated local offset.
    for (int row = 0; row < 3; row++)
        position[row] = (float)(p[row] + r[row * 4] * local[0] + r[row * 4 + 1] * local[1] + r[row * 4 + 2] * local[2]);

    double a = (std::isfinite(angle_degrees) ? angle_degrees : 0) * pi / 180;
    double ca = std::cos(a), sa = std::sin(a);
    double right[3], up[3], back[3];
    for (int row = 0; row < 3; row++) {
        right[row] = r[row * 4];
        double u = r[row * 4 + 1], b = r[row * 4 + 2];
        // The up and back columns are rotated about the right column by a, while the right column
        // stays as it is.
        up[row] = ca * u - sa * b;
        back[row] = sa * u + ca * b;
        // The untilted matrix is the body's 3x3 rotation copied without the padding entries.
        if (untilted)
            for (int c = 0; c < 3; c++) untilted[row * 3 + c] = (float)r[row * 4 + c];
    }
    set_columns(orientation, right, up, back);
    if (velocity) {
        const dReal* v = dBodyGetLinearVel(body);
        for (int k = 0; k < 3; k++) velocity[k] = (float)v[k];
    }
    return true;
}

void camera_yaw_pitch(float yaw, float pitch, float orientation[9]) {
    double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    // The right axis is horizontal, so a track camera never rolls; back is the negated view
    // direction.
    const double right[3] = {-cy, 0, sy};
    const double up[3] = {-sp * sy, cp, -sp * cy};
    const double back[3] = {-cp * sy, -sp, -cp * cy};
    set_columns(orientation, right, up, back);
}

// ---------------------------------------------------------------------------
// Keyframes

bool keyframe_add(camera_keyframes* list, const camera_keyframe& key) {
    double q[4], n = 0;
    for (int k = 0; k < 4; k++) {
        q[k] = key.rotation[k];
        n += q[k] * q[k];
    }
    n = std::sqrt(n);
    // Rejects NaN or infinite components as well as near-zero quaternions, because these cannot be
    // normalised.
    if (!std::isfinite(n) || !(n > 1e-6)) return false;
    for (float v : key.position)
        if (!(std::fabs(v) <= keyframe_reach)) return false;
    // Capacity doubles from 16; on a failed realloc the list is left unchanged and the key is
    // refused.
    if (list->count == list->capacity) {
        int grown = list->capacity ? list->capacity * 2 : 16;
        void* keys = mem_realloc(list->keys, (size_t)grown * sizeof(camera_keyframe));
        if (!keys) return false;
        list->keys = (camera_keyframe*)keys;
        list->capacity = grown;
    }
    int at = 0;
    while (at < list->count && list->keys[at].tick <= key.tick) at++;
    // Shifts the tail up one slot; the growth above guarantees the room.
    memmove(list->keys + at + 1, list->keys + at, (size_t)(list->count - at) * sizeof(camera_keyframe));
    camera_keyframe& k = list->keys[at];
    k = key;
    // Stores the rotation normalised in double precision from the copy checked above.
    for (int c = 0; c < 4; c++) k.rotation[c] = (float)(q[c] / n);
    k.fov = fov_clamp(key.fov);
    list->count++;
    return true;
}

void keyframe_rotation(float yaw, float pitch, float rotation[4]) {
    // The product of a yaw turn about y (on the left) and a pitch turn about x, from the
    // half-angles.
    double cy = std::cos(yaw / 2), sy = std::sin(yaw / 2), cp = std::cos(pitch / 2), sp = std::sin(pitch / 2);
    rotation[0] = (float)(cy * sp);
    rotation[1] = (float)(sy * cp);
    rotation[2] = (float)(-sy * sp);
    rotation[3] = (float)(cy * cp);
}

void keyframe_delete(camera_keyframes* list, int tick) {
    // With zero or one key the list is emptied whatever the tick is; the memory is kept.
    if (list->count < 2) {
        list->count = 0;
        return;
    }
    int at = 0;
    while (at < list->count && list->keys[at].tick <= tick) at++;
    // When no key is later than the tick, the last key is removed instead.
    if (at == list->count) at = list->count - 1;
    memmove(list->keys + at, list->keys + at + 1, (size_t)(list->count - at - 1) * sizeof(camera_keyframe));
    list->count--;
}

void keyframes_clear(camera_keyframes* list) {
    // Zeroing after the free leaves an empty list that can be reused at once.
    mem_free(list->keys);
    *list = {};
}

namespace {

// "@keycam/" and the name without its surrounding blanks; false for a name
// that is not a plain file name (data_plain_file_name).
bool keyframe_file(const char* name, char* out, size_t size) {
    if (!name) return false;
    while (*name == ' ' || *name == '\t') name++;
    size_t n = strlen(name);
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t' || name[n - 1] == '\n' || name[n - 1] == '\r')) n--;
    // Empty names are refused, and so are names over 200 characters; a 200-character name plus the
    // prefix still fits the callers' 256-byte paths.
    if (n == 0 || n > 200) return false;
    int written = snprintf(out, size, "@keycam/%.*s", (int)n, name);
    // A truncated path fails the length check; only the part after the prefix is checked as a
    // plain name.
    return written > 0 && (size_t)written < size && data_plain_file_name(out + strlen("@keycam/")) == plain_name_ok;
}

}  // namespace

bool keyframes_read_stream(camera_keyframes* list, data_stream* s) {
    char line[1024];
    while (data_gets(s, line, sizeof line)) {
        camera_keyframe k;
        float* q = k.rotation;
        // All nine fields must parse; any text after them is ignored.
        if (sscanf(line, "%f %f %f %f %f %f %f %f %d", &k.position[0], &k.position[1], &k.position[2], &q[0], &q[1],
                   &q[2], &q[3], &k.fov, &k.tick) != 9)
            return false;
        // The first refused key stops the read, and keys added before it stay in the list.
        if (!keyframe_add(list, k)) return false;
    }
    // Reaching the end of the file only counts as success when the stream reports no error.
    return !data_error(s);
}

bool keyframes_read(camera_keyframes* list, const char* name) {
    char path[256];
    if (!keyframe_file(name, path, sizeof path)) return false;
    data_stream* s = data_open(path, "rb");
    if (!s) return false;
    bool ok = keyframes_read_stream(list, s);
    data_close(s);
    return ok;
}

bool keyframes_write(const camera_keyframes* list, const char* name) {
    char path[256];
    if (!keyframe_file(name, path, sizeof path)) return false;
    data_stream* s = data_open_replace(path);
    if (!s) return false;
    for (int i = 0; i < list->count; i++) {
        const camera_keyframe& k = list->keys[i];
        data_printf(s, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.2f %d\n", k.position[0], k.position[1], k.position[2],
                    k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3], k.fov, k.tick);
    }
    // Success depends on the replacement completing when the stream is closed.
    return data_close_replace(s);
}

bool keyframe_camera(const camera_keyframes* list, double tick, float position[3], float orientation[9], float* fov) {
    int n = list->count;
    if (n <= 0) return false;
    const camera_keyframe* k = list->keys;
    int i2 = 0;
    while (i2 < n && !(k[i2].tick > tick)) i2++;
    // Before the first key, or at or after the last, the pose is held: for keys at 10 and 20, tick
    // 5 holds key 0 and tick 20 holds key 1.
    if (i2 == 0 || i2 == n) {
        const camera_keyframe& only = k[i2 == 0 ? 0 : n - 1];
        memcpy(position, only.position, sizeof only.position);
        double q[4] = {only.rotation[0], only.rotation[1], only.rotation[2], only.rotation[3]};
        quaternion_orientation(q, orientation);
        *fov = only.fov;
        return true;
    }
    // At the ends of the list the outer neighbours repeat the inner keys, which gives equal ticks
    // and so a zero tangent there.
    int i1 = i2 - 1, i0 = i1 > 0 ? i1 - 1 : 0, i3 = i2 + 1 < n ? i2 + 1 : n - 1;
    double t0 = k[i0].tick, t1 = k[i1].tick, t2 = k[i2].tick, t3 = k[i3].tick;
    // The fraction within the segment: for keys at 10 and 20, tick 15 gives u = 0.5.
    double u = t2 > t1 ? clamp((tick - t1) / (t2 - t1), 0, 1) : 0;
    for (int c = 0; c < 3; c++)
        position[c] = (float)hermite(k[i0].position[c], k[i1].position[c], k[i2].position[c], k[i3].position[c], t0,
                                     t1, t2, t3, u);

    // The rotations on the same side as k2's, so the path takes the short way.
    double q[4][4];
    const int at[4] = {i0, i1, i2, i3};
    for (int j = 0; j < 4; j++)
        for (int c = 0; c < 4; c++) q[j][c] = k[at[j]].rotation[c];
    for (int j : {0, 1, 3}) {
        double d = 0;
        for (int c = 0; c < 4; c++) d += q[j][c] * q[2][c];
        if (d < 0)
            for (double& c : q[j]) c = -c;
    }
    double r[4];
    spherical_path(q, t0, t1, t2, t3, u, r);
    quaternion_orientation(r, orientation);
    *fov = (float)(k[i1].fov + (k[i2].fov - k[i1].fov) * u);
    return true;
}

// ---------------------------------------------------------------------------
// Track cameras

track_camera* camera_selected(scenery* s) {
    int i = g_camera_views.selected;
    // Without scenery, or with an index out of range, the free camera is used.
    if (s && i >= 0 && i < s->camera_count) return &s->cameras[i];
    return &g_camera_views.free_camera;
}

bool camera_keyframe_mode_toggle() {
    g_camera_views.keyframe_mode = !g_camera_views.keyframe_mode;
    return g_camera_views.keyframe_mode;
}

void camera_select_digit(const scenery* s, int digit) {
    int count = s ? s->camera_count : 0;
    // With 3 cameras, digit 0 gives -1 (the free camera), 2 gives 1, and 7 gives 2, the last
    // camera.
    g_camera_views.selected = (digit < count ? digit : count) - 1;
}

float camera_auto_fov(float size, float distance, float current) {
    // A size of 10 at a distance of 20 gives 2 atan(0.5), about 53.13 degrees, before clamping.
    if (!(size > 0) || !(distance >= auto_fov_nearest) || !std::isfinite(distance)) return current;
    return fov_clamp((float)(2 * std::atan(size / distance) * 180 / pi));
}

void camera_move(track_camera* c, bool tracking, bool snap, const float target[3], const float velocity[3],
                 float steer, float shift, double dt) {
    // A zero, negative or NaN dt leaves the camera untouched.
    if (!(dt > 0)) return;
    double yaw_goal, pitch_goal;
    if (tracking) {
        double dx = target[0] - c->position[0], dy = target[1] - c->position[1], dz = target[2] - c->position[2];
        // The target is projected one step ahead by its velocity, to measure how fast its bearing
        // is turning.
        double lx = dx + velocity[0] * dt, ly = dy + velocity[1] * dt, lz = dz + velocity[2] * dt;
        double yaw0 = std::atan2(dx, dz), yaw1 = std::atan2(lx, lz);
        double pitch0 = std::atan2(dy, std::hypot(dx, dz)), pitch1 = std::atan2(ly, std::hypot(lx, lz));
        // The wrap keeps a bearing that crosses ±pi from looking like a full-turn jump; the lead
        // is clamped to one turn per second.
        double yaw_lead = clamp(wrap_angle(yaw1 - yaw0) / dt, -two_pi, two_pi);
        double pitch_lead = clamp((pitch1 - pitch0) / dt, -two_pi, two_pi);
        if (snap) {
            c->yaw = (float)yaw0;
            c->pitch = (float)pitch0;
        }
        double e = wrap_angle(yaw0 - c->yaw), pe = pitch0 - c->pitch;
        // A lead that points away from the error is dropped, so the camera does not turn away from
        // the rider.
        if (yaw_lead * e < 0) yaw_lead = 0;
        if (pitch_lead * pe < 0) pitch_lead = 0;
        // The goal rates are the yaw error (capped at a quarter turn) plus the lead, and the pitch
        // lead plus a quarter of the pitch error scaled by pi.
        yaw_goal = clamp(e, -pi / 2, pi / 2) + yaw_lead;
        pitch_goal = pitch_lead + pi / 4 * pe;
        // Snapping also sets the rates to their goals, so the ramp below does not have to build
        // them up.
        if (snap) {
            c->yaw_rate = (float)yaw_goal;
            c->pitch_rate = (float)pitch_goal;
        }
        if (c->autofovsize > 0) {
            float goal = camera_auto_fov(c->autofovsize, (float)std::sqrt(dx * dx + dy * dy + dz * dz), c->fov);
            if (snap) {
                c->fov = goal;
            } else {
                double diff = c->fov - goal;
                // The step grows with the gap: a difference of 10 degrees over dt 0.1 moves at
                // most 2.1 degrees.
                c->fov = (float)approach(c->fov, goal, (2 * std::fabs(diff) + 1) * dt);
            }
        }
    } else {
        // At full input, steering turns at 3pi/8 rad/s and the gear shift pitches at pi/4 rad/s.
        yaw_goal = steer * (3 * pi / 8);
        pitch_goal = shift * (pi / 4);
    }
    if (!std::isfinite(yaw_goal)) yaw_goal = 0;
    if (!std::isfinite(pitch_goal)) pitch_goal = 0;
    // A NaN rate restarts from 0; each rate changes by at most pi * dt.
    c->yaw_rate = (float)approach(std::isfinite(c->yaw_rate) ? c->yaw_rate : 0, yaw_goal, pi * dt);
    c->pitch_rate = (float)approach(std::isfinite(c->pitch_rate) ? c->pitch_rate : 0, pitch_goal, pi * dt);
    c->yaw = (float)wrap_angle(c->yaw + c->yaw_rate * dt);
    c->pitch = (float)clamp(c->pitch + c->pitch_rate * dt, -pi / 2, pi / 2);
}

void camera_update(scenery* s, const float controls[9], const camera_target& target, double dt) {
    camera_views& v = g_camera_views;
    float dab = controls[control_dab];
    // Only a rising crossing of 0.5 toggles tracking, so holding the control does not flicker it.
    if (v.previous_dab < 0.5f && dab >= 0.5f) v.tracking = !v.tracking;
    v.previous_dab = dab;

    // A selection beyond the current scenery's cameras falls back to the free camera.
    if (v.selected >= (s ? s->camera_count : 0)) v.selected = -1;
    if (v.tracking && target.present && s && target.gate >= 0 && target.gate < scenery_gate_cameras) {
        int c = s->gate_cameras[target.gate];
        // Gate switching only happens while a track camera is already selected, never from the
        // free camera, and snaps to the new camera.
        if (c >= 0 && c < s->camera_count && v.selected != -1 && c != v.selected) {
            v.selected = c;
            v.snap = true;
        }
    }
    // Target (0, 0, 0) puts the free camera at (0, 25, 50) with yaw atan2(0, -50) = pi and pitch
    // atan2(-25, 50), about -0.464.
    if (v.selected == -1 && !v.free_placed && target.present) {
        // The free camera starts up and back from the rider, looking at him.
        track_camera& f = v.free_camera;
        f = {};
        f.position[0] = target.position[0];
        f.position[1] = target.position[1] + 25;
        f.position[2] = target.position[2] + 50;
        f.fov = camera_default_fov;
        double dx = target.position[0] - f.position[0], dy = target.position[1] - f.position[1],
               dz = target.position[2] - f.position[2];
        f.yaw = (float)std::atan2(dx, dz);
        f.pitch = (float)std::atan2(dy, std::hypot(dx, dz));
        v.free_placed = true;
    }
    track_camera* c = camera_selected(s);
    bool tracking = v.tracking && target.present;
    camera_move(c, tracking, v.snap && tracking, target.position, target.velocity, controls[control_steer],
                controls[control_shift], dt);
    // Snap is only cleared by an update that actually tracked, so a pending snap waits for a
    // rider.
    if (tracking) v.snap = false;
}

void camera_fly(track_camera* c, const float controls[9], double dt) {
    float o[9];
    camera_yaw_pitch(c->yaw, c->pitch, o);
    // Throttle minus front brake, at 40 ft/s full scale.
    double along = (controls[control_throttle] - controls[control_front_brake]) * free_camera_speed * dt;
    double climb = controls[control_lean] * free_camera_climb * dt;
    if (!std::isfinite(along) || !std::isfinite(climb)) return;
    // Moving against the back column goes forward along the view: at yaw 0 and pitch 0, back is
    // (0, 0, -1), so z grows.
    for (int k = 0; k < 3; k++) c->position[k] -= (float)(o[k * 3 + 2] * along);
    // The climb is always vertical, whatever the pitch.
    c->position[1] += (float)climb;
}

void camera_views_reset() {
    // Frees the keyframes too, then restores the same start values as the initialiser.
    keyframes_clear(&g_keyframes);
    g_camera_views = {-1, false, false, 0, false, {}, false};
}
