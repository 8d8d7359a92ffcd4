// What the server takes from the game: the race reset, the game tick, the
// track list and the start of the game's hooks.
#pragma once

#include "frame/catalogues.h"
#include "frame/game.h"
#include "frame/reset.h"
