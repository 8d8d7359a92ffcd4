// The math helpers every subsystem shares: clamping, and small vectors and
// quaternions (w, x, y, z, the order ODE uses) with the rigid-body poses
// built from them. Pure functions on plain values; nothing here allocates.
#pragma once

#include <cmath>

// v within lo..hi. A NaN gives lo: a value that is not a number falls back to
// the low bound, so callers that pass controls, settings or file values get
// something in range whatever they pass.
inline double clamp(double v, double lo, double hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }
// The same for integers.
inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// v itself when it is a finite number, else 0: for values read back from the
// physics that must not carry a NaN or an infinity any further.
inline double finite_or_zero(double v) { return std::isfinite(v) ? v : 0; }

// An angle (radians) brought into -pi..pi by whole turns, exactly (the IEEE
// remainder: no rounding, so an angle already in range comes back unchanged).
// A NaN or an infinity has no direction and gives 0.
inline double wrap_angle(double a) { return std::isfinite(a) ? std::remainder(a, 6.283185307179586) : 0; }

// A colour or light level on the 0..255 scale as a byte: rounded to the
// nearest, clamped to 0..255; a NaN gives 0.
inline unsigned char byte_clamp(double v) { return !(v > 0) ? 0 : v >= 255 ? 255 : (unsigned char)(v + 0.5); }

namespace vecmath {

struct vec {
    double x, y, z;
};
struct quat {
    double w, x, y, z;
};
// A rigid body's place: its position and orientation.
struct pose {
    vec p;
    quat q;
};

inline vec operator+(vec a, vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec operator*(vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec cross(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(vec a) { return std::sqrt(dot(a, a)); }
inline bool finite(vec a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
// The unit vector along a; (0, 0, 0) for a zero vector.
inline vec unit(vec a) {
    double l = length(a);
    return l > 0 ? a * (1 / l) : vec{0, 0, 0};
}
// Shortened to at most `limit` long.
inline vec limit_length(vec a, double limit) {
    double l = length(a);
    return l > limit ? a * (limit / l) : a;
}

inline vec to_vec(const double* v) { return {v[0], v[1], v[2]}; }
inline vec to_vec(const float* v) { return {v[0], v[1], v[2]}; }

inline quat operator*(quat a, quat b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
inline quat conj(quat q) { return {q.w, -q.x, -q.y, -q.z}; }
inline quat identity() { return {1, 0, 0, 0}; }
// Rotation by angle about a unit axis (right-handed).
inline quat from_axis_angle(vec axis, double angle) {
    double s = std::sin(angle / 2);
    return {std::cos(angle / 2), axis.x * s, axis.y * s, axis.z * s};
}
inline vec rotate(quat q, vec v) {
    vec u{q.x, q.y, q.z};
    vec t = cross(u, v) * 2;
    return v + t * q.w + cross(u, t);
}
inline quat to_quat(const double* q) { return {q[0], q[1], q[2], q[3]}; }
inline quat to_quat(const float* q) { return {q[0], q[1], q[2], q[3]}; }

// The world position of a point given in a pose's coordinates.
inline vec body_point(const pose& b, vec local) { return b.p + rotate(b.q, local); }

// The rotation vector (unit axis times angle 0..pi, world coordinates) that
// turns orientation `from` into `to`; zero when they are equal.
inline vec rotation_between(quat from, quat to) {
    quat d = to * conj(from);
    if (d.w < 0) d = {-d.w, -d.x, -d.y, -d.z};
    vec v{d.x, d.y, d.z};
    double s = length(v);
    if (!(s > 1e-12)) return {0, 0, 0};
    double angle = 2 * std::atan2(s, d.w);
    return v * (angle / s);
}

}  // namespace vecmath
