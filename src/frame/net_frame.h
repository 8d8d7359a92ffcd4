// The race server client's place in the game's frame.
#pragma once

// Start-up, once the game is started: the password and the artificial lag
// and loss from the command line, the client's hooks into the game (the
// track list, the race reset of a server's race, back to an offline race
// when the connection closes) and the loop's into the client (the network
// step of every tick); with --connect the connection is asked for.
void net_frame_start();
// The local player's ping in ticks, for the HUD.
int net_frame_ping_ticks();
