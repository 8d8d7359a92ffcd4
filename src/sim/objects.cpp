// Bikes against the track's solid objects.
#include "sim/objects.h"

#include <ode/ode.h>

#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/shape.h"
#include "track/scenery.h"
#include "track/terrain.h"

namespace {

enum { near_most = 256 };  // solid statues near one bike that are tested at most

shape_instance* create_shape(const char* name, float* bounding_radius) {
    const collision_shape* shape = shape_get(name);
    if (!shape) return nullptr;
    *bounding_radius = (float)shape->bounding_radius;
    return shape_instance_create(shape);
}

// The solid statues near the bike's frame with indices in [first, end) that
// its parts may reach; their count.
int near_bike(const bike_state* bike, int first, int end, int* out) {
    dBodyID frame = bike ? bike->bodies[bike_body_frame] : nullptr;
    if (!frame || !g_terrain.heights) return 0;
    const dReal* p = dBodyGetPosition(frame);
    int n = statues_near((float)p[0], (float)p[2], g_terrain.world_size, out, near_most);
    // A region holds every statue of a stretch of the field: most are too
    // far away for any part of the bike to touch.
    double reach = -1;
    int kept = 0;
    for (int k = 0; k < n; k++) {
        int v = out[k];
        if (v < first || v >= end) continue;
        const statue& s = g_scenery.statues[v];
        double dx = s.position[0] - p[0], dy = s.position[1] - p[1], dz = s.position[2] - p[2];
        if (reach < 0) reach = collide_bike_radius(bike);
        double r = reach + s.shape_radius;
        if (reach >= 0 && dx * dx + dy * dy + dz * dz > r * r) continue;
        out[kept++] = v;
    }
    return kept;
}

}  // namespace

void objects_use_shapes() {
    g_scenery_hooks.shape_create = create_shape;
    g_scenery_hooks.shape_destroy = shape_instance_destroy;
}

int objects_collide_statue(bike_state* bike, int index) {
    if (!bike || index < 0 || index >= g_scenery.statue_count) return 0;
    statue& s = g_scenery.statues[index];
    if (!s.shape) return 0;
    return collide_bike_object(bike, s.shape, nullptr, s.position, s.rotation);
}

int objects_collide_bike(bike_state* bike, int first) {
    int near[near_most];
    int n = near_bike(bike, first, g_scenery.statue_count, near);
    int bits = 0;
    for (int k = 0; k < n; k++) bits |= objects_collide_statue(bike, near[k]);
    return bits;
}

int objects_near_bike(const bike_state* bike, int first, int end, int* out, int capacity) {
    int near[near_most];
    int n = near_bike(bike, first, end, near);
    if (n > capacity) n = capacity;
    for (int k = 0; k < n; k++) out[k] = near[k];
    return n;
}

bool objects_touch_bike(bike_state* bike, int first) {
    int near[near_most];
    int n = near_bike(bike, first, g_scenery.statue_count, near);
    for (int k = 0; k < n; k++) {
        statue& s = g_scenery.statues[near[k]];
        collide_part object = collide_solid(s.shape, nullptr, s.position, s.rotation);
        if (collide_shape_bike(&object, bike, collide_mode_test)) return true;
    }
    return false;
}
