// The race server client in the game: its settings from the command line,
// what it asks of the game, and the loop's hooks into it.
#include "frame/net_frame.h"

#include "frame/frame.h"
#include "frame/hooks.h"
#include "frame/startup.h"
#include "game/catalogues.h"
#include "game/game.h"
#include "game/reset.h"
#include "net/client.h"
#include "race/rules.h"
#include "sim/state.h"

namespace {

bool track_installed(const char* folder) { return track_find(folder) >= 0; }

// The race the server announced, watched from the player's own rider.
bool start_race() {
    if (!race_reset_from_server()) return false;
    g_game.menu = -1;
    return true;
}

// Not while the menus that edit the rider's looks are open.
bool may_send_description() { return g_game.menu != 2 && g_game.menu != 7; }

bool fixed_files_match() { return g_fixed_files_match; }

// Without a server the game goes back to a race of its own.
void closed() {
    if (g_race.on_server) race_reset_configured(false);
}

bool server_race_running() { return net_in_race() && g_net.race_slot != no_slot; }

bool spectating() { return g_race.on_server && g_net.race_slot == no_slot; }

}  // namespace

void net_frame_start() {
    net_set_password(g_settings.password);
    net_set_fake(g_settings.fake_lag, g_settings.fake_loss);
    g_net_hooks.track_installed = track_installed;
    g_net_hooks.start_race = start_race;
    g_net_hooks.may_send_description = may_send_description;
    g_net_hooks.fixed_files_match = fixed_files_match;
    g_net_hooks.closed = closed;
    g_frame_hooks.network_tick = net_step;
    g_frame_hooks.server_race_running = server_race_running;
    g_frame_hooks.spectating = spectating;
    if (g_settings.auto_connect[0]) net_connect_request(g_settings.auto_connect);
}

int net_frame_ping_ticks() {
    int slot = g_net.local_slot;
    return slot >= 0 && slot < max_riders ? g_net.ping[slot] : 0;
}
