// What the renderer takes from the game's settings.
#include "render/settings.h"

render_settings g_render_settings = {1, 1, false};
