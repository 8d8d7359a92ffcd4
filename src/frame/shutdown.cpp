// Shut-down: closes everything in a fixed order with a status line per step.
#include "base/log.h"
#include "base/mem.h"
#include "base/options.h"
#include "base/strpool.h"
#include "base/workers.h"
#include "files/config.h"
#include "files/data.h"
#include "frame/frame.h"
#include "game/reset.h"
#include "net/chat.h"
#include "frame/startup.h"
#include "net/client.h"
#include "platform/input.h"
#include "platform/window.h"
#include "race/series.h"
#include "render/camera.h"
#include "render/gl_ext.h"
#include "render/ground.h"
#include "render/model.h"
#include "render/scene.h"
#include "render/text.h"
#include "render/texture.h"
#include "sim/shape.h"
#include "sim/world.h"
#include "track/loading.h"
#include "ui/menu.h"

namespace {

// Each step shows on the loading screen while the window is there.
void status(const char* text) {
    if (g_loading_hooks.show) g_loading_hooks.show(text);
    log_printf("%s\n", text);
}

}  // namespace

int game_shutdown() {
    workers_stop();
    // A race server hears that the player goes.
    net_shutdown();
    race_close();

    status("Freeing memory (1)");
    keyframes_clear(&g_keyframes);
    status("Closing input devices");
    bindings_close();
    status("Closing audio");
    game_audio_close();
    status("Writing config files");
    config_write();
    chat_reset();  // a file being offered is closed
    status("Freeing memory (2)");
    series_free_all();
    status("Freeing memory (3)");
    startup_free_catalogues();
    menu_free();
    status("Freeing file list");
    file_list_free();
    status("Freeing memory (4)");
    shape_cache_free();
    status("Deleting textures");
    g_loading_hooks.show = nullptr;  // the screen's font and picture go now
    ground_stop();
    scene_release();
    fonts_free();
    texture_stop();
    status("Deleting models");
    model_collect(true);
    gl_stop();

    window_close(g_window);
    log_close();
    // What lives for the whole run goes last.
    physics_close();
    axis_handles_free();
    display_modes_free();
    string_pool_free();
    options_free();
    mem_report();
    sleep_for(1.0);
    return 0;
}
