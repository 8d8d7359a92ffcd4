// The headless backend: the real clock and sleep, the desktop's file
// browser, and no display or input devices. Programs without a window (the
// race server, dwtool's headless commands) run on it; the game installs the
// SDL backend at start-up.
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include "base/clock.h"
#include "base/log.h"
#include "platform/window.h"

// Passed to posix_spawnp so xdg-open runs with this process's environment.
extern char** environ;

void platform_sleep_real(double seconds) {
    double target = clock_real_seconds() + seconds;
    long ms = (long)(seconds * 1000.0);
    if (ms > 1) ms -= 1;
    if (ms > 0) {
        timespec ts;
        ts.tv_sec = ms / 1000;
        ts.tv_nsec = (ms % 1000) * 1000000L;
        nanosleep(&ts, nullptr);
    }
    while (clock_real_seconds() < target) sched_yield();
}

// Runs xdg-open on the path and waits for it; true only when it could be started and exited with
// status 0.
bool platform_open_folder_xdg(const char* path) {
    char* argv[] = {(char*)"xdg-open", (char*)path, nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace {

// The stubs below report that nothing is there: false, zero or no effect. Only the window stub
// logs why.
void nothing() {}
bool no_mode(display_mode_info*) { return false; }
int no_modes() { return 0; }
bool no_mode_at(int, display_mode_info*) { return false; }
bool no_window(window*, int, int, bool, bool) {
    log_text("This program has no display to open a window on\n");
    return false;
}
bool no_context(window*) { return false; }
void no_window_op(window*) {}
bool no_present(window*) { return false; }
bool no_fullscreen(window*, int, int, bool) { return false; }
void no_windowed(window*, int, int) {}
bool no_devices() { return false; }
int no_device_count() { return 0; }
bool no_device(int, device_caps*) { return false; }
void no_release(intptr_t) {}
bool no_acquire(intptr_t) { return false; }
int no_axis(intptr_t, int) { return 0; }
bool no_message_box(const char*, const char*) { return false; }

}  // namespace

// Aggregate initialisation is positional, so these entries must follow the order of
// platform_backend's members.
const platform_backend platform_headless = {
    "headless",
    platform_sleep_real,
    nothing,
    no_mode,
    no_modes,
    no_mode_at,
    no_window,
    no_context,
    no_window_op,
    no_window_op,
    no_present,
    no_window_op,
    no_fullscreen,
    no_windowed,
    no_devices,
    nothing,
    no_device_count,
    no_device,
    no_release,
    no_acquire,
    no_release,
    nothing,
    no_axis,
    no_message_box,
    platform_open_folder_xdg,
};
