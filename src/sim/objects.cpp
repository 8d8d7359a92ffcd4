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

// The statues near the bike's frame from `first` on; their count.
int near_bike(const bike_state* bike, int first, int* out) {
    dBodyID frame = bike ? bike->bodies[bike_body_frame] : nullptr;
    if (!frame || !g_terrain.heights) return 0;
    const dReal* p = dBodyGetPosition(frame);
    int n = statues_near((float)p[0], (float)p[2], g_terrain.world_size, out, near_most);
    int kept = 0;
    for (int k = 0; k < n; k++)
        if (out[k] >= first) out[kept++] = out[k];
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
    int n = near_bike(bike, first, near);
    int bits = 0;
    for (int k = 0; k < n; k++) bits |= objects_collide_statue(bike, near[k]);
    return bits;
}

bool objects_touch_bike(bike_state* bike, int first) {
    int near[near_most];
    int n = near_bike(bike, first, near);
    for (int k = 0; k < n; k++) {
        statue& s = g_scenery.statues[near[k]];
        collide_part object = collide_solid(s.shape, nullptr, s.position, s.rotation);
        if (collide_shape_bike(&object, bike, collide_mode_test)) return true;
    }
    return false;
}
