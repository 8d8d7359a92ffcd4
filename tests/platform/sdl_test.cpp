// The SDL backend under the offscreen video driver (a real GL context
// without a display server) and SDL's virtual joysticks.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/clock.h"
#include "platform/input.h"
#include "platform/window.h"
#include "support/offscreen_window.h"

namespace {

// setenv with overwrite 0 keeps any SDL_VIDEODRIVER already set in the environment. A window left
// open by an earlier test is closed before the platform switches to SDL. A machine that cannot
// open the window skips the test instead of failing it.
struct SdlWindow : ::testing::Test {
    window* win = nullptr;
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        clock_install(nullptr);
        if (g_window) window_close(g_window);
        platform_use(&platform_sdl);
        event_clear();
        win = window_open("Dirtwake test", 320, 200, 32, 0, 16, 0, 0);
        if (!win) GTEST_SKIP() << "no offscreen GL context on this machine";
    }
    // Puts the scripted platform back so later tests in the same run do not use SDL. g_window may
    // already be null here, because one test closes its window itself.
    void TearDown() override {
        if (g_window) window_close(g_window);
        event_clear();
        platform_use(&platform_scripted);
    }
    // Addresses the event to the window that owns the current GL context. It then pumps at once,
    // so the backend has handled the event before the caller checks the result.
    void push_window_event(Uint8 what) {
        SDL_Event e = {};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
        SDL_PushEvent(&e);
        window_pump(win);
    }
};

// The clear colour's green of 0.6 reads back as 0.6 × 255 = 153, and red reads back as 50. A
// tolerance of 1 allows for rounding. A close event from the window reaches the key queue as a
// press of key_close.
TEST_F(SdlWindow, OpensDrawsPresentsAndTurnsCloseIntoAnEvent) {
    ASSERT_TRUE(window_ready(win));
    int width = 0, height = 0;
    ASSERT_TRUE(window_frame(win, &width, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    glClearColor(50 / 255.0f, 0.6f, 0.8f, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_NEAR(pixel[0], 50, 1);
    EXPECT_NEAR(pixel[1], 153, 1);
    EXPECT_TRUE(window_present(win));
    EXPECT_NE(glGetString(GL_VERSION), nullptr);

    push_window_event(SDL_WINDOWEVENT_CLOSE);
    key_event e;
    ASSERT_TRUE(event_take(&e));
    EXPECT_EQ(e.code, key_close);
    EXPECT_TRUE(e.down);
    window_close(win);
    // window_close clears g_window, so TearDown does not close this window a second time.
    EXPECT_EQ(g_window, nullptr);
}

// Both minimising through a window event and hiding through SDL itself stop window_frame from
// handing out frames. Restoring or showing the window, followed by a pump, brings frames back.
TEST_F(SdlWindow, MinimisedOrHiddenWindowHandsOutNoFrame) {
    int w, h;
    push_window_event(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_FALSE(window_frame(win, &w, &h));
    push_window_event(SDL_WINDOWEVENT_RESTORED);
    ASSERT_TRUE(window_frame(win, &w, &h));
    window_present(win);
    SDL_HideWindow(SDL_GL_GetCurrentWindow());
    window_pump(win);
    EXPECT_FALSE(window_frame(win, &w, &h));
    SDL_ShowWindow(SDL_GL_GetCurrentWindow());
    window_pump(win);
    EXPECT_TRUE(window_frame(win, &w, &h));
    window_present(win);
}

// Asking for size 0×0 with fullscreen on gives the desktop's size. Switching back with 300×180
// gives exactly that windowed size.
TEST_F(SdlWindow, SwitchesToDesktopFullscreenAndBack) {
    int dw, dh;
    ASSERT_TRUE(desktop_size(&dw, &dh));
    window_switch(win, 0, 0, true);
    window_pump(win);
    int w, h;
    ASSERT_TRUE(window_frame(win, &w, &h));
    EXPECT_TRUE(win->fullscreen);
    EXPECT_EQ(w, dw);
    EXPECT_EQ(h, dh);
    window_present(win);
    window_switch(win, 300, 180, false);
    window_pump(win);
    ASSERT_TRUE(window_frame(win, &w, &h));
    EXPECT_FALSE(win->fullscreen);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 180);
    window_present(win);
}

// mouse-x reports motion since the last read: 7 first, then 0 once that motion has been read.
// cursor-x reports the absolute pointer position, 40.
TEST_F(SdlWindow, MouseMotionMovesThePointerAndTheRelativeMouseAxes) {
    int x = axis_open("mouse-x"), px = axis_open("cursor-x");
    ASSERT_GE(x, 0);
    ASSERT_GE(px, 0);
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 40;
    e.motion.y = 30;
    e.motion.xrel = 7;
    e.motion.yrel = -3;
    SDL_PushEvent(&e);
    window_pump(win);
    EXPECT_EQ(axis_read(x), 7);
    EXPECT_EQ(axis_read(x), 0);  // no motion since the last read
    EXPECT_EQ(axis_read(px), 40);
    axis_close(x);
    axis_close(px);
}

// Two virtual game controllers of the same name, with the roll call made
// without a window (SDL then hands joystick input out without focus).
struct SdlJoysticks : ::testing::Test {
    // Indices returned by SDL for the virtual joysticks this test attached. TearDown detaches them
    // in reverse order after the backend has closed its own devices.
    std::vector<int> attached;
    void SetUp() override {
        if (g_window) window_close(g_window);
        clock_install(nullptr);
        platform_use(&platform_sdl);
        // Only the joystick subsystem is started, and no window is opened.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        event_clear();
    }
    void TearDown() override {
        devices_close();
        for (int i = (int)attached.size() - 1; i >= 0; i--) SDL_JoystickDetachVirtual(attached[i]);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        event_clear();
        platform_use(&platform_scripted);
    }
    // A joystick that SDL's controller mapping does not know (raw axes,
    // buttons and hats), or with `mapped` one that it does.
    SDL_Joystick* attach(const char* name, int axes, int buttons, int hats, bool mapped = false) {
        // SDL_zero clears every field that is not set here. SDL requires the version field to
        // identify the layout of the descriptor. A failed attach returns nullptr, and the test
        // then skips.
        SDL_VirtualJoystickDesc d;
        SDL_zero(d);
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = mapped ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        d.naxes = (Uint16)axes;
        d.nbuttons = (Uint16)buttons;
        d.nhats = (Uint16)hats;
        d.name = name;
        int index = SDL_JoystickAttachVirtualEx(&d);
        if (index < 0) return nullptr;
        attached.push_back(index);
        return SDL_JoystickOpen(index);  // the test's own reference
    }
    // Unknown names give -1, so tests can check a lookup with ASSERT_GE.
    static int32_t code_of(const char* name) {
        int32_t code = -1;
        return key_code(name, &code) ? code : -1;
    }
};

// The second device of the same name is addressed as "Gamepad#2". a - 5 and b - 5 are each
// device's code for button 0, and they differ.
TEST_F(SdlJoysticks, SameNamedControllersBecomeDistinctDevices) {
    SDL_Joystick* first = attach("Gamepad", 2, 8, 1);
    SDL_Joystick* second = attach("Gamepad", 2, 8, 1);
    if (!first || !second) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    devices_roll_call();
    int32_t a = code_of("Gamepad button 5"), b = code_of("Gamepad#2 button 5");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a - 5, b - 5);
    EXPECT_STREQ(key_name(a), "Gamepad button 5");
    EXPECT_EQ(code_of("Gamepad.key[5]"), a);
    EXPECT_EQ(code_of("joystick-b-1"), b - 5);
    // Eight buttons plus one hat's four directions give the codes for buttons 0 to 11, so button
    // 12 does not exist.
    EXPECT_EQ(code_of("Gamepad button 11"), a - 5 + 11);  // the hat's four directions follow the buttons
    EXPECT_EQ(code_of("Gamepad button 12"), -1);
    int count = 0;
    const char* const* names = axis_names(&count);
    std::vector<std::string> listed(names, names + count);
    // Each device contributes its two axes, and the first device's axes come before the second's.
    EXPECT_EQ(listed, (std::vector<std::string>{"Gamepad axis 0", "Gamepad axis 1", "Gamepad#2 axis 0", "Gamepad#2 axis 1"}));
    SDL_JoystickClose(first);
    SDL_JoystickClose(second);
}

// The first event's time may lie up to 2 ms before the clock reading taken before the press, and
// no later than the clock reading taken after it.
TEST_F(SdlJoysticks, ButtonsAndHatsReachTheQueueInOrderWithTimeStamps) {
    SDL_Joystick* pad = attach("Gamepad", 2, 8, 1);
    if (!pad) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    devices_roll_call();
    int32_t base = code_of("Gamepad.key[3]") - 3;
    ASSERT_GE(base, 0);

    double before = clock_seconds();
    SDL_JoystickSetVirtualButton(pad, 3, 1);
    key_event e;
    ASSERT_TRUE(event_take(&e));
    EXPECT_EQ(e.code, base + 3);
    EXPECT_TRUE(e.down);
    EXPECT_GE(e.time, before - 0.002);
    EXPECT_LE(e.time, clock_seconds());
    double last = e.time;

    SDL_JoystickSetVirtualButton(pad, 3, 0);
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_UP | SDL_HAT_LEFT);
    struct expected {
        int32_t code;
        bool down;
    } order[] = {{base + 3, false}, {base + 8, true}, {base + 11, true}};
    for (const expected& x : order) {
        ASSERT_TRUE(event_take(&e));
        EXPECT_EQ(e.code, x.code);
        EXPECT_EQ(e.down, x.down);
        EXPECT_GE(e.time, last);
        last = e.time;
    }
    EXPECT_FALSE(event_take(&e));

    int axis = axis_open("Gamepad axis 1");
    ASSERT_GE(axis, 0);
    // The lowest raw value reads as -32767, the mirror of the highest.
    SDL_JoystickSetVirtualAxis(pad, 1, -32768);
    EXPECT_EQ(axis_read(axis), -32767);
    SDL_JoystickSetVirtualAxis(pad, 1, 12000);
    EXPECT_EQ(axis_read(axis), 12000);
    axis_close(axis);
    SDL_JoystickClose(pad);
}

// A pad that SDL's controller mapping knows is read in the mapping's
// standard layout, whatever its own numbering: the triggers are axes 4 and
// 5, the shoulders buttons 9 and 10, so the default bindings fit every pad.
TEST_F(SdlJoysticks, MappedControllersGiveTheStandardLayout) {
    // A pad with 8 axes and 15 buttons that SDL is asked to treat as a game controller. If SDL
    // opens no controller for it, the test skips.
    SDL_Joystick* pad = attach("Pad", 8, 15, 0, true);
    if (!pad) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
    devices_roll_call();
    if (!SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(pad))) GTEST_SKIP() << "no mapping for the pad";
    int trigger = axis_open("Joystick1.axis[5]");
    ASSERT_GE(trigger, 0);
    int count = 0;
    axis_names(&count);
    EXPECT_EQ(count, SDL_CONTROLLER_AXIS_MAX) << "the mapping's axes, not the pad's eight";
    SDL_JoystickSetVirtualAxis(pad, 5, 32767);
    EXPECT_EQ(axis_read(trigger), 32767);
    SDL_JoystickSetVirtualAxis(pad, 5, -32768);
    EXPECT_EQ(axis_read(trigger), 0) << "a trigger at rest reads 0";

    int32_t base = code_of("Joystick1.key[10]") - 10;
    ASSERT_GE(base, 0);
    int right_shoulder = -1;
    // Presses each raw button in turn and takes the first event it posts. It then releases the
    // button and drains the queue, so the next button starts from an empty queue.
    for (int b = 0; b < SDL_JoystickNumButtons(pad); b++) {
        SDL_JoystickSetVirtualButton(pad, b, 1);
        key_event e;
        bool posted = event_take(&e);
        SDL_JoystickSetVirtualButton(pad, b, 0);
        while (event_take(&e)) {
        }
        if (posted && e.code == base + SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) right_shoulder = b;
    }
    EXPECT_GE(right_shoulder, 0) << "one of the pad's buttons is the right shoulder";
    axis_close(trigger);
    SDL_JoystickClose(pad);
}

}  // namespace

namespace {

// The tests that draw skip on a machine that gives no offscreen GL context.
// Where the test run says the machine has Mesa's drivers (./test sets
// DW_REQUIRE_GL after installing them), that is a fault of the machine's
// set-up, not a reason to skip every picture test quietly.
TEST(OffscreenGl, AContextWhereMesaIsInstalled) {
    // Without DW_REQUIRE_GL the test skips. With it set, a failure to open a 64×64 offscreen
    // window fails the test.
    if (!getenv("DW_REQUIRE_GL")) GTEST_SKIP() << "DW_REQUIRE_GL is not set";
    window* w = offscreen_window_open("Dirtwake GL check", 64, 64);
    ASSERT_TRUE(w) << "no offscreen GL context although Mesa is installed: every test that draws would skip";
    offscreen_window_close(w);
}

}  // namespace
