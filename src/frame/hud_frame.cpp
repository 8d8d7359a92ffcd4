/*
 * Gathers timing, connection, warm-up and console state into a hud_frame_inputs record for the
 * watched slot and hands it to the overlay; the rider gauges come first, only over a drawn scene
 * in the rider or chase view.
 */
#include "frame/hud_frame.h"

#include "frame/frame.h"
#include "frame/net_frame.h"
#include "net/client.h"
#include "race/rules.h"
#include "sim/state.h"
#include "ui/console.h"
#include "ui/hud.h"

void view_draw_hud(int width, int height, bool scene) {
    if (!g_startup.show_hud) return;
    int slot = g_game.watched_slot;
    if (scene && (g_game.view_mode == view_rider || g_game.view_mode == view_chase)) hud_draw_rider(slot, width, height);
    hud_frame_inputs in = {};
    in.longest_credit = &g_timing.longest_credit;
    in.shortest_credit = &g_timing.shortest_credit;
    in.connected = g_race.on_server && net_in_race() && g_net.race_slot != no_slot;
    in.ping_ticks = net_frame_ping_ticks();
    in.newest_server_tick = g_net.newest_server_tick;
    // Warm-up shows only on a server, and only when the watched slot holds a locally controlled
    // bike.
    in.warmup = g_race.on_server && g_server_race.warmup && slot >= 0 && slot < max_riders && g_sim.bikes[slot] &&
                g_sim.control_kind[slot] == control_local;
    in.render_stats = g_settings.draw_render_stats != 0;
    in.console_open = g_game.menu == console_page;
    hud_draw_overlay(slot, &in, width, height);
}
