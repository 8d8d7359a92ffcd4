// Multiplayer as the menus see it: the race server client's connection, and
// the riders it knows of for the page's table.
#include <cstdio>

#include "base/log.h"
#include "base/units.h"
#include "net/client.h"
#include "ui/menu.h"

// Counts as connected while an address is pending or a lookup is running, not only once connected.
// So the Connect button reads Disconnect during an attempt.
bool menu_net_connected() { return net_connected() || g_net.connect_address[0] || g_net.lookup; }

// An empty address only posts a message. true means the request was made, which is when pages_act
// records the address in the history and closes the menus.
bool menu_net_connect(const char* server) {
    if (!server || !server[0]) {
        message_add("Type the server's address first");
        return false;
    }
    net_connect_request(server);
    return true;
}

void menu_net_disconnect() { net_leave(); }

void menu_net_request_restart() { net_request_restart(); }

void menu_net_description_changed() {
    if (net_connected()) net_description_changed();
}

// Rows are filled in slot order up to most: the local slot from its own description, and a remote
// slot only when given. The number is cut to 3 characters, and the bike and name to 63.
int menu_net_riders(menu_net_rider* rows, int most) {
    if (!net_connected() || !rows || most <= 0) return 0;
    int n = 0;
    for (int slot = 0; slot < max_riders && n < most; slot++) {
        net_rider_description d;
        if (slot == g_net.local_slot) net_description_local(&d);
        else if (g_remote_riders[slot].given) d = g_remote_riders[slot];
        else continue;
        menu_net_rider& r = rows[n++];
        snprintf(r.number, sizeof r.number, "%.3s", d.number);
        snprintf(r.slot, sizeof r.slot, "%d", slot);
        // Ping in ticks is converted to milliseconds and rounded. Example: 3 ticks with
        // tick_length 0.01 gives 30.
        int ms = (int)(g_net.ping[slot] * tick_length * 1000 + 0.5);
        snprintf(r.ping, sizeof r.ping, "%d", ms);
        snprintf(r.bike, sizeof r.bike, "%.63s", d.bike);
        snprintf(r.name, sizeof r.name, "%.63s", d.name);
    }
    return n;
}
