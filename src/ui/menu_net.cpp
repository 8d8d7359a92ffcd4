// Multiplayer as the menus see it. The network client fills these in; until
// it does, there is no connection and Connect says that multiplayer is not
// available.
#include "base/log.h"
#include "ui/menu.h"

bool menu_net_connected() { return false; }

bool menu_net_connect(const char* server) {
    (void)server;
    message_add("Multiplayer is not available in this version");
    return false;
}

void menu_net_disconnect() {}

void menu_net_request_restart() {}

void menu_net_description_changed() {}

int menu_net_riders(menu_net_rider* rows, int most) {
    (void)rows;
    (void)most;
    return 0;
}
