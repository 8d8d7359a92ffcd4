// What the bike, wheel, rider and gate models and their textures share: the
// make and engine of a model stem, the team colours, and where each part's
// paint lies in the texture pictures (pixel boxes, rows top to bottom).
#pragma once

#include <cmath>

#include "gen/model.h"
#include "gen/paint.h"
#include "race/gates.h"

enum gen_make { make_yamaha, make_honda, make_kawasaki, make_suzuki, make_austrian, make_swedish, make_count };

struct gen_bike_kind {
    gen_make make;
    bool two_stroke;  // expansion chamber and a finned cylinder
    bool newer;       // the later bodywork (model stems with a year from 2013 on)
};
// From a model stem or texture name such as "yz250fv2014" or "cr125.png".
gen_bike_kind gen_bike_kind_of(const char* stem);

// The number plate colours written beside a bike picture ("[numberbackground:"
// and "[numberforeground:" in its ".info" file), 0..1.
struct gen_plate_colours {
    float background[3], foreground[3];
};

struct gen_px_box {
    int x0, y0, x1, y1;
};
inline gen_rect gen_uv(const gen_px_box& b, int w, int h) { return gen_pixels(b.x0, b.y0, b.x1, b.y1, w, h); }

// Where the side panels and the side number plates stand (bike rest frame,
// feet): the panels' outline bounds and the plates' patch on them. The
// panel's picture spans the bounds from the front (left) to the rear.
namespace bike_side {
constexpr float panel_z0 = 4.35f, panel_z1 = 6.0f, panel_y0 = 2.32f, panel_y1 = 3.17f;
constexpr float plate_z0 = 4.78f, plate_z1 = 5.5f, plate_y0 = 2.55f, plate_y1 = 3.08f;
}  // namespace bike_side

// The bike picture, 256 x 256. The shroud and side panel boxes hold their
// graphics with the front of the bike to the left and the top up.
namespace bike_tex {
constexpr int size = 256;
constexpr gen_px_box shroud = {0, 0, 128, 64};
constexpr gen_px_box side_panel = {128, 0, 256, 64};
constexpr gen_px_box fender = {0, 64, 128, 96};
constexpr gen_px_box tank = {128, 64, 192, 96};
constexpr gen_px_box frame = {192, 64, 256, 96};
constexpr gen_px_box seat = {0, 96, 128, 128};
constexpr gen_px_box engine = {128, 96, 192, 128};
constexpr gen_px_box cylinder = {192, 96, 256, 128};
constexpr gen_px_box header = {0, 128, 64, 160};
constexpr gen_px_box silencer = {64, 128, 128, 160};
constexpr gen_px_box fork_outer = {128, 128, 192, 160};
constexpr gen_px_box chrome = {192, 128, 256, 160};
constexpr gen_px_box black = {0, 160, 32, 192};
constexpr gen_px_box dark_metal = {32, 160, 64, 192};
constexpr gen_px_box bar = {64, 160, 96, 192};
constexpr gen_px_box grip = {96, 160, 128, 192};
constexpr gen_px_box radiator = {128, 160, 192, 192};
constexpr gen_px_box swingarm = {192, 160, 256, 192};
constexpr gen_px_box plate_back = {0, 192, 64, 224};
constexpr gen_px_box guard = {64, 192, 128, 224};
constexpr gen_px_box chain = {128, 192, 192, 208};
constexpr gen_px_box spring = {192, 192, 256, 208};
constexpr gen_px_box alloy = {128, 208, 192, 224};
constexpr gen_px_box accent = {192, 208, 256, 224};
constexpr gen_px_box rear_fender = {0, 224, 128, 256};
constexpr gen_px_box airbox = {128, 224, 256, 256};
}  // namespace bike_tex

// The wheel picture ("wheels.png"), 256 x 128.
namespace wheel_tex {
constexpr int width = 256, height = 128;
constexpr gen_px_box tyre = {0, 0, 256, 48};  // u around the wheel, v across the tread
constexpr gen_px_box knob = {0, 48, 64, 64};
constexpr gen_px_box rim = {64, 48, 128, 64};
constexpr gen_px_box hub = {128, 48, 192, 64};
constexpr gen_px_box spoke = {192, 48, 256, 64};
constexpr gen_px_box disc = {0, 64, 128, 96};  // v from the inner to the outer edge
constexpr gen_px_box sprocket = {128, 64, 192, 96};
constexpr gen_px_box axle = {192, 64, 256, 96};
constexpr gen_px_box nipple = {0, 96, 64, 128};
}  // namespace wheel_tex

// The rider's gear ("rider_body.png"), 256 x 256.
namespace body_tex {
constexpr int size = 256;
constexpr gen_px_box jersey = {0, 0, 256, 96};    // u around the torso from the left side: front half, back half
constexpr gen_px_box sleeve = {0, 96, 128, 128};  // u around the arm, v from the shoulder (top) out
constexpr gen_px_box collar = {128, 96, 192, 112};
constexpr gen_px_box belt = {192, 96, 256, 112};
constexpr gen_px_box glove = {128, 112, 192, 128};
constexpr gen_px_box cuff = {192, 112, 256, 128};
constexpr gen_px_box pants = {0, 128, 128, 192};  // u around the leg, v from the hip down
constexpr gen_px_box seat_pants = {128, 128, 256, 160};
constexpr gen_px_box knee = {128, 160, 192, 192};
constexpr gen_px_box boot = {0, 192, 128, 240};  // u around, v from the top of the boot down
constexpr gen_px_box sole = {128, 192, 192, 208};
constexpr gen_px_box buckle = {192, 192, 256, 208};
constexpr gen_px_box skin = {128, 208, 192, 224};
}  // namespace body_tex

// The helmet ("rider_head.png"), 256 x 128.
namespace head_tex {
constexpr int width = 256, height = 128;
constexpr gen_px_box shell = {0, 0, 256, 80};  // u around from the back, v from the crown (top) down
constexpr gen_px_box peak = {0, 80, 96, 112};
constexpr gen_px_box chin = {96, 80, 192, 112};
constexpr gen_px_box strap = {192, 80, 256, 96};
constexpr gen_px_box lens = {192, 96, 256, 112};
constexpr gen_px_box frame = {0, 112, 64, 128};
constexpr gen_px_box lining = {64, 112, 128, 128};
}  // namespace head_tex

// The starting gate, in its object's coordinates: x to the right of the
// rider lined up behind it (+z), y up from the ground, the gate line at z = 0
// (the rider's front tyre reaches it). Raised, its board stands across the
// rider's way a little ahead of the gate line, on two arms hinged at the gate
// line. The game tilts the object about its x axis by gate_bar_tilt times
// the bar's raised fraction, so the files hold the gate fallen: turned back
// by the whole tilt, the board sunk into the ground ahead of the hinge.
namespace gate_geometry {
constexpr float half_width = 1.5f, bottom = 0.05f, top = 1.6f, board_z = -2.6f, board_half_depth = 0.04f;
// Where the files hold a point (x, y, z) of the raised gate.
inline gen_vec fallen(gen_vec raised) {
    float c = std::cos(gate_bar_tilt), s = std::sin(gate_bar_tilt);
    return {raised.x, raised.y * c + raised.z * s, -raised.y * s + raised.z * c};
}
}  // namespace gate_geometry

// The starting gate ("startgate.ppm"), 128 x 64.
namespace gate_tex {
constexpr int width = 128, height = 64;
constexpr gen_px_box board = {0, 0, 128, 48};
constexpr gen_px_box steel = {0, 48, 64, 64};
constexpr gen_px_box hinge = {64, 48, 128, 64};
}  // namespace gate_tex
