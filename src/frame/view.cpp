// The world in each frame: the scene from the watched rider's chase view
// while a track is loaded and the rider is there, else the menu backdrop
// colour. With --print-orientation every drawn view prints its camera.
#include <GL/gl.h>

#include <cstdio>

#include "base/mem.h"
#include "files/config.h"
#include "frame/game.h"
#include "frame/hud_frame.h"
#include "frame/startup.h"
#include "render/scene.h"
#include "sim/state.h"

void view_draw(int width, int height) {
    float eye[3], o[9];
    if (!g_game.track_loaded || g_game.view_mode == view_no_track || !camera_chase(g_game.watched_slot, eye, o)) {
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return;
    }
    if (g_settings.print_orientation)
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", g_sim.tick * tick_length, eye[0],
               eye[1], eye[2], o[0], o[3], o[6], o[2], o[5], o[8]);
    scene_draw(eye, o, (float)g_config.fov.value, width, height, -1);
    // The menus and the HUD draw over the scene in window coordinates.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDepthFunc(GL_LESS);
    view_draw_hud(width, height);
}

// --record-video: the colour buffer as a binary PPM on standard output, top
// row first.
void view_record_frame(int width, int height) {
    if (width <= 0 || height <= 0) return;
    size_t row = (size_t)width * 3;
    unsigned char* pixels = (unsigned char*)mem_alloc_or_die(row * (size_t)height);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    printf("P6\n%d %d\n255\n", width, height);
    for (int y = height - 1; y >= 0; y--) fwrite(pixels + row * (size_t)y, 1, row, stdout);
    fflush(stdout);
    mem_free(pixels);
}
