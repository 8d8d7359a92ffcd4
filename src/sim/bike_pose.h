// The rigid bodies of the world seen through the shared vector helpers
// (base/maths.h): a body's pose and the world directions of its axes.
#pragma once

#include <ode/ode.h>

#include "base/maths.h"

inline vecmath::pose body_pose(dBodyID b) {
    return {vecmath::to_vec(dBodyGetPosition(b)), vecmath::to_quat(dBodyGetQuaternion(b))};
}
inline void set_body_pose(dBodyID b, const vecmath::pose& p) {
    dBodySetPosition(b, p.p.x, p.p.y, p.p.z);
    dQuaternion q = {p.q.w, p.q.x, p.q.y, p.q.z};
    dBodySetQuaternion(b, q);
}
// Column c of a body's rotation: its local axis c (0 x, 1 y, 2 z) in the world.
inline vecmath::vec body_axis(dBodyID body, int c) {
    const dReal* r = dBodyGetRotation(body);
    return {r[c], r[4 + c], r[8 + c]};
}
