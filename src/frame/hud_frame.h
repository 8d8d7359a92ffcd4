// The HUD over the scene, from the frame's state: the rider gauges in the
// rider and chase views (when a scene was drawn), the overlay in every view,
// for the watched slot, unless --hidden-hud.
#pragma once

void view_draw_hud(int width, int height, bool scene);
