// Billboard sorting, batching and drawing.
#include "render/billboards.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "base/mem.h"
#include "render/scene.h"

render_list<scene_billboard> g_billboards;

namespace {

// These are scratch arrays reused by every draw. s_scratch is twice the size because the radix
// sort ping-pongs between its two halves.
int* s_order;
int* s_kept;
int* s_scratch;
uint32_t* s_keys;
int s_capacity;

void reserve(int n) {
    if (n <= s_capacity) return;
    // At least 256 entries are kept, otherwise exactly n; the contents are rebuilt on each draw.
    int grown = n < 256 ? 256 : n;
    s_order = (int*)mem_realloc_or_die(s_order, sizeof(int) * (size_t)grown);
    s_kept = (int*)mem_realloc_or_die(s_kept, sizeof(int) * (size_t)grown);
    s_scratch = (int*)mem_realloc_or_die(s_scratch, sizeof(int) * 2 * (size_t)grown);
    s_keys = (uint32_t*)mem_realloc_or_die(s_keys, sizeof(uint32_t) * (size_t)grown);
    s_capacity = grown;
}

}  // namespace

uint32_t billboard_depth_key(const float d[3], const float p[3], float extra) {
    // Depth along d is scaled to 1/1024 units and offset by 2^24, so depths down to -16384 stay
    // positive. For example, depth 1.5 gives 16778752.
    double v = ((double)d[0] * p[0] + (double)d[1] * p[1] + (double)d[2] * p[2] + extra) * 1024 + 16777216.0;
    // NaN and values out of range are pinned to the ends of the key range, so the key is always
    // defined.
    if (std::isnan(v)) return UINT32_MAX;
    v = std::floor(v);
    if (v <= 0) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return (uint32_t)v;
}

void billboard_radix_sort(const uint32_t* keys, int n, int* order, int* scratch) {
    if (n <= 0) return;
    int* from = scratch;
    int* to = scratch + n;
    for (int k = 0; k < n; k++) from[k] = k;
    for (int shift = 0; shift < 32; shift += 8) {
        int count[257] = {};
        // Counts are shifted up one slot so the prefix sum gives each byte's starting offset
        // directly.
        for (int k = 0; k < n; k++) count[((keys[from[k]] >> shift) & 255) + 1]++;
        for (int b = 0; b < 256; b++) count[b + 1] += count[b];
        // Each of the four 8-bit passes is stable, so equal keys keep the order of their indices.
        for (int k = 0; k < n; k++) to[count[(keys[from[k]] >> shift) & 255]++] = from[k];
        int* t = from;
        from = to;
        to = t;
    }
    // After an even number of swaps, the result is back in the first half of scratch.
    memcpy(order, from, sizeof(int) * (size_t)n);
}

void billboard_batch(int* order, int n, const scene_billboard* list, int lookahead, const float camera[3],
                     const float right[3]) {
    if (lookahead <= 1) return;
    auto ends = [&](int index, float lo[2], float hi[2]) {
        const scene_billboard& b = list[index];
        float h = b.height * b.aspect / 2;
        lo[0] = b.position[0] - h * right[0] - camera[0];
        lo[1] = b.position[2] - h * right[2] - camera[2];
        hi[0] = b.position[0] + h * right[0] - camera[0];
        hi[1] = b.position[2] + h * right[2] - camera[2];
    };
    auto cross = [](const float a[2], const float b[2]) { return a[0] * b[1] - a[1] * b[0]; };
    for (int q = 0; q + 1 < n; q++) {
        uint32_t texture = list[order[q]].texture;
        int r = 0;
        // The search finds the nearest later billboard with the same texture within lookahead
        // places.
        for (int k = 1; k < lookahead && q + k < n; k++)
            if (list[order[q + k]].texture == texture) {
                r = k;
                break;
            }
        // If no match was found, or the match is already next, there is nothing to move.
        if (r < 2) continue;
        float s_lo[2], s_hi[2];
        ends(order[q + r], s_lo, s_hi);
        bool passes = true;
        for (int f = q + 1; f < q + r && passes; f++) {
            float f_lo[2], f_hi[2];
            ends(order[f], f_lo, f_hi);
            // Both cross products being negative is taken as the two spans overlapping in
            // direction from the camera. Moving the later one forward would then change what
            // covers what, so the move is refused.
            if (cross(f_hi, s_lo) < 0 && cross(s_hi, f_lo) < 0) passes = false;
        }
        if (!passes) continue;
        int moved = order[q + r];
        // Moving the match to q + 1 lets it share a texture bind; for example, textures A, B, A
        // become A, A, B.
        memmove(order + q + 2, order + q + 1, sizeof(int) * (size_t)(r - 1));
        order[q + 1] = moved;
    }
}

int billboards_draw(const scene_billboard* list, int n, const float camera[3], const float o[9], int lookahead) {
    const float d[3] = {o[2], o[5], o[8]};
    // Only the horizontal part of d is used. Looking straight up or down leaves no right vector,
    // so nothing is drawn.
    float flat = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    if (n <= 0 || !(flat > 1e-6f)) return 0;
    reserve(n);
    uint32_t eye_key = billboard_depth_key(d, camera, 0);
    int kept = 0;
    for (int k = 0; k < n; k++) {
        const scene_billboard& b = list[k];
        if (!b.texture || !b.rgba[3]) continue;
        // The first billboard_roost_count entries have their width added to their depth. This
        // raises their key, so they drop out sooner near the camera.
        float extra = k < billboard_roost_count ? b.height * b.aspect : 0;
        uint32_t key = billboard_depth_key(d, b.position, extra);
        if (key >= eye_key) continue;  // level with or behind the camera
        s_keys[kept] = key;
        s_kept[kept] = k;
        kept++;
    }
    // Sort the kept keys, then map back to billboard indices.
    billboard_radix_sort(s_keys, kept, s_order, s_scratch);
    // The sort gives positions within s_keys, which are mapped back to indices into the list.
    // Ascending keys put the billboard farthest in front first, so blending goes back to front.
    for (int k = 0; k < kept; k++) s_order[k] = s_kept[s_order[k]];
    // The right vector is horizontal, unit length and perpendicular to d, so every quad stands
    // upright facing the camera.
    const float right[3] = {d[2] / flat, 0, -d[0] / flat};
    billboard_batch(s_order, kept, list, lookahead, camera, right);

    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_LIGHTING);
    // Depth writes are off so overlapping transparent quads do not hide one another; they are
    // turned back on after drawing.
    glDepthMask(GL_FALSE);
    uint32_t bound = 0;
    bool open = false;
    for (int k = 0; k < kept; k++) {
        const scene_billboard& b = list[s_order[k]];
        if (b.texture != bound) {
            // A texture cannot be bound inside glBegin/glEnd, so the current quad run is closed
            // first. Texture 0 entries were skipped, so the first billboard always binds.
            if (open) glEnd();
            glBindTexture(GL_TEXTURE_2D, b.texture);
            g_render_counters.value[counter_texture_changes]++;
            bound = b.texture;
            glBegin(GL_QUADS);
            open = true;
        }
        float h = b.height * b.aspect / 2;
        const float* p = b.position;
        glColor4ub(b.rgba[0], b.rgba[1], b.rgba[2], b.rgba[3]);
        // The bottom edge uses v = 1 and the top v = 0. The quad spans height upward from p[1],
        // centred on p horizontally.
        glTexCoord2f(0, 1);
        glVertex3f(p[0] - h * right[0], p[1], p[2] - h * right[2]);
        glTexCoord2f(1, 1);
        glVertex3f(p[0] + h * right[0], p[1], p[2] + h * right[2]);
        glTexCoord2f(1, 0);
        glVertex3f(p[0] + h * right[0], p[1] + b.height, p[2] + h * right[2]);
        glTexCoord2f(0, 0);
        glVertex3f(p[0] - h * right[0], p[1] + b.height, p[2] - h * right[2]);
    }
    if (open) glEnd();
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
    g_render_counters.value[counter_billboards] = kept;
    return kept;
}

void billboards_release() {
    mem_free(s_order);
    mem_free(s_kept);
    mem_free(s_scratch);
    mem_free(s_keys);
    s_order = s_kept = s_scratch = nullptr;
    s_keys = nullptr;
    // With capacity 0, the next draw allocates the arrays again.
    s_capacity = 0;
    g_billboards.release();
}
