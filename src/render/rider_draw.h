// Drawing one bike and its rider: the bike's parts on their bodies, the
// rider's body skinned by the nine bones of its pose (render/rider_pose.h),
// the helmet turned along the travel, the number plates and a reflection
// pass for the shiny parts. The models and textures of each rider slot are
// loaded the first time the slot's bike is drawn and kept until the slot
// holds another bike or the track changes.
#pragma once

struct bike_state;

// How a rider is seen: by everyone else, from its own on-bike camera with
// the rider hidden, or from that camera with the first-person body.
enum rider_view { rider_view_none, rider_view_hide, rider_view_first_person };

// The view of a slot's rider: the watched rider seen from its own bike is
// hidden when the "hide_rider" setting says so, else drawn in first person.
int rider_view_for(int slot, int watched);

// A rider to draw: its bike, its view and its opacity (the material alpha,
// 1 for an opaque rider).
struct rider_draw_item {
    const bike_state* bike;
    int view;
    float opacity;
};

// Draws riders (scene passes: the scene's lights, fog and camera transform
// are set). Camera position and orientation (columns right, up, back) choose
// the detail and the reflections. Opaque riders are drawn nearest first and
// a texture at a time across all of them (blending and the alpha test only
// for pictures that let something through); translucent ones farthest first,
// one at a time.
void riders_draw(const rider_draw_item* items, int count, const float camera[3], const float orientation[9]);
// The same opaque riders in two steps around the ground, so that the ground
// is not shaded where a rider stands in front of it: riders_draw_solid draws
// the parts whose pictures let nothing through (of opaque riders; blending
// and the alpha test off), riders_draw_rest then the blended parts and the
// reflections of the riders the last riders_draw_solid prepared (the same
// camera, the same frame).
void riders_draw_solid(const rider_draw_item* items, int count, const float camera[3], const float orientation[9]);
void riders_draw_rest(const float camera[3], const float orientation[9]);
// One rider alone.
void rider_draw(const bike_state* bike, int view, float opacity, const float camera[3], const float orientation[9]);

// Lets go of what was loaded for slots whose bike is gone (bikes: the
// simulation's table by slot).
void rider_draw_sweep(bike_state* const bikes[], int count);

// Deletes the number plate textures and forgets every slot's models (the
// scene's release; needs the context).
void rider_draw_release();
