// Billboards: upright pictures that turn about the vertical to face the
// camera (trackside scenery, flaggers and the roost particles), drawn after
// the statues, farthest first, with their binds batched by texture.
//
// The track's billboards (its "billboards" file, the flaggers and the roost
// particles, which take the first billboard_roost_count entries) are handed
// over in g_billboards each frame by the track's owner.
#pragma once

#include <cstdint>

#include "render/render_list.h"

enum { billboard_roost_count = 2000 };
// The longest batching lookahead the settings may ask for: each drawn
// billboard looks this far down the sorted list for one of its texture.
enum { billboard_lookahead_most = 256 };

struct scene_billboard {
    float position[3];  // its base
    float height, aspect;  // width = height x aspect
    uint32_t texture;   // 0: not drawn
    uint8_t rgba[4];    // alpha 0: not drawn
};
extern render_list<scene_billboard> g_billboards;

// The depth key of a point along the view direction d: floor((d.p + extra)
// x 1024 + 2^24), kept inside 0..2^32 - 1 (a NaN gives the largest key, so
// it is never in front of the camera).
uint32_t billboard_depth_key(const float d[3], const float p[3], float extra);
// A stable sort of n keys, ascending: four 8-bit passes from the lowest byte.
// order gets the indices; scratch holds 2 n ints.
void billboard_radix_sort(const uint32_t* keys, int n, int* order, int* scratch);
// Reorders a sorted list so that a billboard with the same texture as the
// one before it, found within the next lookahead - 1 entries, moves up next
// to it when it can pass every billboard in between without one covering
// the other (their horizontal spans seen from the camera do not overlap).
// No reordering with a lookahead of 1 or less.
void billboard_batch(int* order, int n, const scene_billboard* list, int lookahead, const float camera[3],
                     const float right[3]);
// Draws the billboards in front of the camera, farthest first (GL; the view
// set). Returns the number drawn; none when the view is straight up or down.
int billboards_draw(const scene_billboard* list, int n, const float camera[3], const float orientation[9], int lookahead);
// Frees the sort's scratch memory.
void billboards_release();
