// Console lines and keys: whatever is typed, the input line, its cursor, the
// history and the message view stay in bounds, and the settings the
// commands change stay in their ranges. Bytes below 128 are typed
// characters; the others are editing keys; each line of the input is also
// run whole, however long.
#include <cmath>
#include <cstring>

#include "files/config.h"
#include "fuzz_files.h"
#include "game/game.h"
#include "net/chat.h"
#include "platform/input.h"
#include "render/camera.h"
#include "render/scene.h"
#include "sim/state.h"
#include "ui/console.h"

namespace {

void check() {
    const console_state& c = g_console;
    size_t n = strnlen(c.input, sizeof c.input);
    if (n > (size_t)console_line_max || c.cursor < 0 || c.cursor > (int)n) abort();
    if (c.history_count < 0 || c.history_count > console_history_size) abort();
    if (c.browse < 0 || c.browse > c.history_count) abort();
    if (c.scroll < 0 || c.scroll > console_scroll_most) abort();
    for (int i = 1; i < g_keyframes.count; i++)
        if (g_keyframes.keys[i].tick < g_keyframes.keys[i - 1].tick) abort();
    if (!(g_config.fov.value >= 10 && g_config.fov.value <= 170)) abort();
    if (!(g_config.map_scale >= 0.125 && g_config.map_scale <= 8)) abort();
    if (g_config.message_lines < 0 || g_config.message_lines > message_ring_lines) abort();
    if (g_config.demo_backups < 0 || g_config.demo_backups > 99) abort();
    if (g_scene_flags.billboard_lookahead < 0 || g_scene_flags.billboard_lookahead > 256) abort();
    console_view v;
    console_gather(console_view_lines_most, &v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_start_with_empty_data();
    static const int32_t keys[8] = {fuzz_key("enter"),     fuzz_key("up"),   fuzz_key("down"), fuzz_key("page up"),
                                    fuzz_key("page down"), fuzz_key("left"), fuzz_key("home"), fuzz_key("delete")};
    console_clear();
    keyframes_clear(&g_keyframes);
    g_sim.game_clock = 0;
    for (size_t i = 0; i < size; i++) {
        console_key(data[i] < 128 ? data[i] : keys[data[i] % 8]);
        g_sim.game_clock += 0.5;
        check();
    }
    // Each line run whole.
    char line[4096];
    size_t at = 0;
    while (at < size) {
        size_t n = 0;
        while (at + n < size && data[at + n] != '\n' && n + 1 < sizeof line) n++;
        memcpy(line, data + at, n);
        line[n] = 0;
        console_run(line);
        g_sim.game_clock += 3;
        check();
        at += n + 1;
    }
    chat_reset();
    return 0;
}
