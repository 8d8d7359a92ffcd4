// Camera views: the on-bike camera of the watched rider, the look-at camera
// of the chase and spectator views, the track cameras (following the watched
// rider, switching at the gates, the free camera) and the keyframe camera.
// Each computes a camera (position, row-major orientation whose columns are
// the right, up and backward axes, field of view) for scene_draw.
#pragma once

#include "files/data.h"
#include "track/scenery.h"

// ---------------------------------------------------------------------------
// On-bike and look-at cameras

// The eye on the rider body of `slot`: P1 + height * (P2 - P1) in the body's
// frame; the orientation is the body's, tilted down by angle_degrees about
// its right axis. untilted gets the orientation before the tilt (may be
// null); velocity the rider body's linear velocity (may be null). False for
// an empty slot, a rider without bodies or a body whose pose is not finite.
bool camera_on_bike(int slot, float height, float angle_degrees, float position[3], float orientation[9],
                    float untilted[9], float velocity[3]);

// The orientation of a track camera: yaw measured from +z toward +x, pitch
// up positive; the view looks along (cos p sin y, sin p, cos p cos y).
void camera_yaw_pitch(float yaw, float pitch, float orientation[9]);

// ---------------------------------------------------------------------------
// Keyframes: poses at ticks, kept in tick order

struct camera_keyframe {
    float position[3];
    float rotation[4];  // quaternion x, y, z, w
    float fov;          // degrees
    int tick;
};

struct camera_keyframes {
    camera_keyframe* keys;
    int count, capacity;
};
extern camera_keyframes g_keyframes;

// Inserts a keyframe before the first one with a later tick (equal ticks keep
// their order of adding). The rotation is normalised and the fov clamped. A
// rotation that is zero or not finite, or a position that is not finite or
// absurdly far (1e7 ft), is refused (false), and so is a list that cannot
// grow.
bool keyframe_add(camera_keyframes* list, const camera_keyframe& key);
// The rotation of a camera at yaw and pitch, as stored in keyframes.
void keyframe_rotation(float yaw, float pitch, float rotation[4]);
// Removes the first keyframe with a later tick than `tick`, else the last;
// fewer than two keyframes empty the list.
void keyframe_delete(camera_keyframes* list, int tick);
void keyframes_clear(camera_keyframes* list);

// The keyframe file "@keycam/<name>" (blanks around the name dropped): one
// line per keyframe, "x y z qx qy qz qw fov tick". Reading adds the file's
// keyframes to the list in tick order and stops, false, at the first line
// that does not hold nine values or holds a refused keyframe (those before
// it stay); a missing file or a name that is not a plain file name
// (data_plain_file_name: nothing outside "keycam") is false too.
bool keyframes_read(camera_keyframes* list, const char* name);
// Reads keyframe lines from an open stream (the reader above, for tests).
bool keyframes_read_stream(camera_keyframes* list, data_stream* s);
// Writes the list through a safe replacement; false when it cannot.
bool keyframes_write(const camera_keyframes* list, const char* name);

// The camera at a tick (fractions allowed): before the first key or after
// the last, that key's pose; between, a cubic Hermite path through the
// positions, a spherical cubic through the rotations (the neighbouring keys
// shape both, so the camera passes every key smoothly) and a linear fov.
// False for an empty list.
bool keyframe_camera(const camera_keyframes* list, double tick, float position[3], float orientation[9],
                     float* fov);

// ---------------------------------------------------------------------------
// Track cameras

struct camera_views {
    int selected;          // -1: the free camera; else a track camera
    bool tracking;         // cameras turn to follow the watched rider
    bool keyframe_mode;    // the track view shows the keyframe camera
    float previous_dab;    // the Sit/Dab accumulator at the last update
    bool snap;             // the next update points the camera at once
    track_camera free_camera;
    bool free_placed;      // the free camera has been put somewhere
};
extern camera_views g_camera_views;

// The selected camera record: the free camera or a track camera of the
// scenery (the free camera when the index is out of range).
track_camera* camera_selected(scenery* s);

// Turns the keyframe camera mode on or off (the console's togglekeycam):
// while on and keyframes exist, the track view shows the keyframe camera.
// Returns the new state.
bool camera_keyframe_mode_toggle();

// The digit keys: camera min(digit, count) - 1, where -1 is the free camera.
void camera_select_digit(const scenery* s, int digit);

// What one frame of the track view moves by.
struct camera_target {
    float position[3];  // the watched rider's frame body
    float velocity[3];  // zero while the world stands still
    bool present;       // there is a rider to follow
    int gate;           // the checkpoint the rider must reach next, -1 none
};

// Once per frame in the track view: the tracking toggle (a rising Sit/Dab),
// the switch of camera at a gate, then the selected camera's turning over dt
// seconds, steered by the controls when not tracking.
void camera_update(scenery* s, const float controls[9], const camera_target& target, double dt);

// One camera record's turn over dt: with tracking, toward the target (with
// snap: at once), the fov toward its automatic value; without, at the rates
// the steering and gear-shift controls ask for. Rates change by at most
// pi rad/s^2; the yaw stays in -pi..pi and the pitch in -pi/2..pi/2.
void camera_move(track_camera* c, bool tracking, bool snap, const float target[3], const float velocity[3],
                 float steer, float shift, double dt);

// The automatic fov: 2 atan(size / distance) in degrees, clamped; the
// current fov when the size is not above 0 or the distance too small to aim
// by.
float camera_auto_fov(float size, float distance, float current);

// Flies the free camera for one tick: throttle forward and front brake back
// along the view, lean up and down.
void camera_fly(track_camera* c, const float controls[9], double dt);

// Puts everything back (tests, new program).
void camera_views_reset();
