// The menus without a screen: what the keys and the pointer do to the pages'
// items and the settings behind them, worked out on the view records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "files/config.h"
#include "frame/startup.h"
#include "game/game.h"
#include "net/client.h"
#include "platform/input.h"
#include "render/settings.h"
#include "render/text.h"
#include "sim/catalogue.h"
#include "sim/state.h"
#include "support/scripted_game.h"
#include "ui/menu.h"

namespace {

constexpr int screen_w = 1280, screen_h = 720;

menu_view& view() {
    // The view record is static, so each call gathers into the same storage: a reference taken
    // from an earlier call shows whatever the latest gather wrote.
    static menu_view v;
    menu_gather(&v);
    return v;
}

int item_index(const char* label) {
    menu_view& v = view();
    for (int i = 0; i < v.item_count; i++)
        if (strcmp(v.items[i].label, label) == 0) return i;
    return -1;
}

const menu_item& item(const char* label) {
    int i = item_index(label);
    EXPECT_GE(i, 0) << label;
    // A missing label records a failure through EXPECT_GE, and item 0 is returned instead so the
    // caller still gets a reference inside the array.
    return view().items[i < 0 ? 0 : i];
}

const char* selected_label() {
    menu_view& v = view();
    // An empty page has no selected item to index, so the empty string stands for it.
    return v.item_count ? v.items[v.selected].label : "";
}

bool has_text(const char* text) {
    menu_view& v = view();
    for (int i = 0; i < v.text_count; i++)
        if (strcmp(v.texts[i].text, text) == 0) return true;
    return false;
}

// The pixel at page units (x, y).
void pixel_of(float x, float y, int* px, int* py) {
    float fx, fy;
    menu_units_to_pixels(view().lines, screen_w, screen_h, x, y, &fx, &fy);
    *px = (int)std::lround(fx);
    *py = (int)std::lround(fy);
}

// Moves the pointer onto an item (its label's end), selecting it.
void point_at(const char* label) {
    const menu_item& it = item(label);
    int px, py;
    // Aims half a unit in from the item's left edge at its vertical middle; the assertion below
    // makes every later step start from a known selection.
    pixel_of(it.x0 + 0.5f, (it.y0 + it.y1) / 2, &px, &py);
    menu_pointer(px, py, screen_w, screen_h);
    ASSERT_STREQ(selected_label(), label);
}

void press(const char* name) { menu_key(test_key(name)); }

void type(const char* text) {
    // Each character goes in as its unsigned byte value, the same code a key press of that
    // character would carry.
    for (const char* p = text; *p; p++) menu_key((unsigned char)*p);
}

struct MenuTest : ::testing::Test {
    void SetUp() override {
        scripted_game_begin(100.0);
        menu_free();
        // Far outside any window, so no item sits under the pointer when a test begins.
        menu_pointer(-1000, -1000, screen_w, screen_h);  // the pointer off every item
        // The result is dropped: this only drains an edit recorded by an earlier test, so a later
        // menu_take_edits reports only what this test did.
        menu_take_edits();
    }
    void TearDown() override {
        menu_close();
        // Cleared before the tick below, which then finds no capture running and closes any axes a
        // capture left open.
        g_game.watching_pots = false;
        menu_capture_tick(0);  // a capture left running closes its axes
        menu_free();
    }
};

// --- The edge cases of the menus, one row each -----------------------------------------------

struct edge_case {
    const char* what;
    void (*run)();
};

// EdgeCases runs each entry after config_defaults and closes the menus after it, so no case sees
// the settings or page another one left.
const edge_case edge_cases[] = {
    {"typing 51 on Ground Texture Resolution moves to 512x512; a character no choice holds is dropped",
     [] {
         menu_open(menu_advanced_graphics);
         point_at("Ground Texture Resolution");
         // The typed "51" is searched for among the choices' texts, and the first choice holding
         // it is taken.
         type("51");
         EXPECT_STREQ(choice_text(&g_config.ground_texture_dim), "512x512");
         type("q");
         EXPECT_STREQ(choice_text(&g_config.ground_texture_dim), "512x512");
         // The match stays "51", drawn in red at the start of the value.
         const menu_item& it = item("Ground Texture Resolution");
         EXPECT_EQ(it.match_from, 0);
         EXPECT_EQ(it.match_length, 2);
     }},
    {"down on the last item of a page stays on it",
     [] {
         menu_open(menu_advanced_graphics);
         point_at("Enable Reflections");
         press("down");
         EXPECT_STREQ(selected_label(), "Enable Reflections");
         menu_open(menu_main);
         point_at("New Race");
         press("up");
         EXPECT_STREQ(selected_label(), "New Race");
     }},
    {"right at a number's maximum does nothing",
     [] {
         menu_open(menu_graphics);
         // Set before the item is selected, so the press below starts at the top of the range.
         g_config.fov.value = g_config.fov.maximum;
         point_at("Field Of View");
         // Drains the flag set by the line above, so the check after the press sees only what the
         // press did.
         menu_take_edits();
         press("right");
         EXPECT_EQ(g_config.fov.value, g_config.fov.maximum);
         EXPECT_FALSE(menu_take_edits()) << "nothing was edited";
         press("left");
         // One left from the maximum goes down exactly one step.
         EXPECT_EQ(g_config.fov.value, g_config.fov.maximum - g_config.fov.step);
     }},
    {"the High FPS preset shows as such until one of its settings changes",
     [] {
         menu_open(menu_graphics);
         point_at("Use High FPS Settings");
         press("enter");
         EXPECT_TRUE(has_text("Current Settings: High FPS"));
         // The preset writes the setting, and the next check shows the live render setting
         // following it straight away.
         EXPECT_EQ(g_config.roost_density.value, 0);
         EXPECT_EQ(g_settings.roost_frequency, 0) << "roost density acts at once";
         menu_open(menu_advanced_graphics);
         point_at("Model Texture Detail");
         // Changing any single setting of the preset moves the summary line to Custom.
         press("right");
         menu_open(menu_graphics);
         EXPECT_TRUE(has_text("Current Settings: Custom"));
         point_at("Use High Detail Settings");
         // Space acts on the preset the same way enter did.
         press("space");
         EXPECT_TRUE(has_text("Current Settings: High Detail"));
     }},
    {"an axis moved from 0 to -1 binds -0.0625 to -0.9375",
     [] {
         scripted_clear_devices();
         // A scripted device named "Gamepad"; axis 1 of it is moved below.
         int pad = scripted_add_device("Gamepad", 2, 4, false);
         // The window is closed and opened again once the device list has changed.
         window_close(g_window);
         window_open("test", 640, 480, 32, 0, 16, 0, 0);
         menu_open(menu_controls);
         point_at("Throttle");
         press("enter");
         ASSERT_TRUE(g_game.watching_pots);
         EXPECT_STREQ(item("Throttle").value, "<<PRESS A KEY>>");
         // Axis 1 pushed almost to its negative end.
         scripted_device_axis(pad, 1, -32767);
         menu_capture_tick(10.0);
         EXPECT_TRUE(g_game.watching_pots) << "the axis must settle for a quarter second";
         // 10.3 - 10.0 = 0.3 seconds of the axis held still, past the quarter second, so the
         // capture ends and the binding is written.
         menu_capture_tick(10.3);
         EXPECT_FALSE(g_game.watching_pots);
         const control_binding& b = g_config.bindings[bind_throttle];
         ASSERT_NE(b.axis_name, nullptr);
         EXPECT_STREQ(b.axis_name, "Gamepad axis 1");
         // The bound range runs from 1/16 to 15/16 of the way toward -1: -0.0625 and -0.9375.
         EXPECT_NEAR(b.low, -0.0625, 1e-3);
         EXPECT_NEAR(b.high, -0.9375, 1e-3);
         EXPECT_GE(b.axis, 0) << "the binding reads its axis";
         EXPECT_STREQ(item("Throttle").value, "Gamepad axis 1 (Negative)");
         // Undoes what the case set up: the axis is closed and unbound, the device removed and the
         // window opened afresh, so later cases start with no pad.
         axis_close(g_config.bindings[bind_throttle].axis);
         g_config.bindings[bind_throttle].axis = -1;
         scripted_clear_devices();
         window_close(g_window);
         window_open("test", 640, 480, 32, 0, 16, 0, 0);
     }},
};

TEST_F(MenuTest, EdgeCases) {
    for (const edge_case& c : edge_cases) {
        SCOPED_TRACE(c.what);
        config_defaults();
        c.run();
        menu_close();
    }
}

// --- Choices ---------------------------------------------------------------------------------

TEST_F(MenuTest, SearchBelongsToTheChoiceEditedLastAndTabFindsTheNextMatch) {
    menu_open(menu_new_race);
    point_at("Gate 1");
    // "ro" is the search text; the first choice holding it is taken.
    type("ro");  // "Robot"
    EXPECT_STREQ(choice_text(&g_config.slots[0]), "Robot");
    // Tab walks the choices holding "ro" in order and comes back round to "Robot" after the last
    // one.
    const char* const tabs[] = {"Robot (2 stroke)", "Robot (4 stroke)", "Robot"};
    for (const char* t : tabs) {
        menu_key(key_tab_char);
        EXPECT_STREQ(choice_text(&g_config.slots[0]), t) << "tab: the next choice holding the search";
    }
    type("4");  // no choice holds "ro4": dropped
    EXPECT_STREQ(choice_text(&g_config.slots[0]), "Robot");
    // The dropped "4" leaves the search at its two characters.
    EXPECT_EQ(item("Gate 1").match_length, 2);
    // 8 is the backspace character code.
    menu_key(8);  // backspace clears the search
    // -1 means there is no search match left to draw.
    EXPECT_EQ(item("Gate 1").match_from, -1);
    type("emp");
    EXPECT_STREQ(choice_text(&g_config.slots[0]), "Empty");

    // Another choice edited: the search starts again there.
    point_at("Gate 2");
    // A new search starts on Gate 2, with Gate 1's search dropped.
    type("h");
    EXPECT_STREQ(choice_text(&g_config.slots[1]), "Human");
    EXPECT_EQ(item("Gate 1").match_from, -1) << "the first choice's search is gone";
    EXPECT_EQ(item("Gate 2").match_from, 0);
    // Left and right step and wrap, and end the search.
    press("left");
    EXPECT_STREQ(choice_text(&g_config.slots[1]), "Empty");
    press("left");
    // Stepping left from Empty wraps round to Robot (4 stroke).
    EXPECT_STREQ(choice_text(&g_config.slots[1]), "Robot (4 stroke)");
    EXPECT_EQ(item("Gate 2").match_from, -1);
}

// --- The list chooser ------------------------------------------------------------------------

TEST_F(MenuTest, ChooserLastPageSkipsAndRefusesItsEmptyRows) {
    menu_open(menu_bike_setup);
    point_at("Bike");
    press("enter");
    ASSERT_EQ(g_game.menu, menu_chooser);
    EXPECT_STREQ(view().title, "Choose Bike");
    // Five presses go beyond the catalogue's last page, and the chooser stays on that page.
    for (int k = 0; k < 5; k++) {  // beyond the last page: it stays there
        point_at("Next Page");
        press("enter");
    }
    int last = bike_catalogue_size - 1;
    // Rows on the last page: with 45 bikes and 20 rows a page, last = 44 and 44 % 20 + 1 = 5.
    int on_last_page = last % menu_list_rows + 1;  // rows of the last page
    menu_view& v = view();
    // The bike rows start at index 2; the row right after the last bike is a blank.
    ASSERT_EQ(v.item_count, 23);
    EXPECT_STREQ(v.items[2 + on_last_page - 1].label, bike_catalogue_name(last));
    EXPECT_EQ(v.items[2 + on_last_page].kind, menu_item_blank);

    // A click on an empty row chooses nothing.
    char before[128];
    // The current bike's text is saved so that after the click it can be shown unchanged.
    snprintf(before, sizeof before, "%s", g_setup.bike.text);
    // Copied, not referenced, because later view() calls gather into the same record.
    const menu_item blank = v.items[21];
    int px, py;
    pixel_of((blank.x0 + blank.x1) / 2, (blank.y0 + blank.y1) / 2, &px, &py);
    menu_pointer(px, py, screen_w, screen_h);
    menu_key(key_mouse_left);
    EXPECT_EQ(g_game.menu, menu_chooser);
    EXPECT_STREQ(g_setup.bike.text, before);

    // Up and down step over the empty rows.
    point_at(bike_catalogue_name(last));
    // Down skips every blank row and lands on Next Page; up skips them again on the way back.
    press("down");
    EXPECT_STREQ(selected_label(), "Next Page");
    press("up");
    EXPECT_STREQ(selected_label(), bike_catalogue_name(last));
    // Enter on a bike closes the chooser, returns to the bike setup page and writes the choice
    // into both the setup and its item.
    press("enter");
    EXPECT_EQ(g_game.menu, menu_bike_setup);
    EXPECT_STREQ(g_setup.bike.text, bike_catalogue_name(last));
    EXPECT_STREQ(item("Bike").value, bike_catalogue_name(last));
}

// --- Text items ------------------------------------------------------------------------------

TEST_F(MenuTest, TextItemsNeverTakeMoreThanTheirMaximum) {
    const struct {
        int page;
        const char* label;
        text_option* option;
        size_t most;
    } cases[] = {
        {menu_bike_setup, "Name", &g_setup.name, 63},
        {menu_bike_setup, "Number", &g_setup.number, 3},
        {menu_multiplayer, "Server", &g_config.server_name, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts empty, so the count of characters kept comes only from what is typed.
        text_set(c.option, "");
        menu_open(c.page);
        point_at(c.label);
        // Ten characters more than the item takes; every character past the maximum is dropped.
        std::string typed(c.most + 10, 'x');
        type(typed.c_str());
        EXPECT_EQ(strlen(c.option->text), c.most);
        // Backspace frees one place: "y" fills it and "z" is dropped, so 'y' ends up as the last
        // character.
        menu_key(8);
        type("yz");
        EXPECT_EQ(strlen(c.option->text), c.most);
        EXPECT_EQ(c.option->text[c.most - 1], 'y');
        // A configuration line longer than the item is cut the same way.
        std::string line = std::string(c.option == &g_config.server_name ? "server_name=" :
                                       c.option == &g_setup.name ? "name=" : "number=") +
                           std::string(300, 'w');
        config_read_text(line.c_str());
        EXPECT_EQ(strlen(c.option->text), c.most);
    }
    // The cursor moves and characters go in where it stands.
    text_set(&g_setup.name, "");
    menu_open(menu_bike_setup);
    point_at("Name");
    // "ac", then left puts the cursor between the two, so "b" goes in there and the cursor stands
    // after it at 2.
    type("ac");
    press("left");
    type("b");
    EXPECT_STREQ(g_setup.name.text, "abc");
    EXPECT_EQ(item("Name").cursor, 2);
}

TEST_F(MenuTest, ServerHistoryPagesThroughTheEntries) {
    text_set(&g_config.server_name, "typed");
    for (auto& h : g_config.server_name_hist) text_set(&h, "");
    text_set(&g_config.server_name_hist[0], "newest");
    text_set(&g_config.server_name_hist[1], "older");
    // -1 means the typed text is shown rather than a history entry.
    g_config.server_name_selected = -1;
    menu_open(menu_multiplayer);
    point_at("Server");
    const struct {
        const char* key;
        const char* text;
        int position;
    } steps[] = {
        {"page up", "newest", 0},  {"page up", "older", 1},
        {"page up", "older", 1},   // entry 2 is empty: the position stays
        {"page down", "newest", 0}, {"page down", "newest", -1},  // back to the text, unchanged
        {"page down", "newest", -1},
    };
    for (const auto& s : steps) {
        press(s.key);
        EXPECT_STREQ(g_config.server_name.text, s.text) << s.key;
        EXPECT_EQ(g_config.server_name_selected, s.position) << s.key;
        // Whenever the text changes, the cursor stays inside the new text.
        EXPECT_LE(item("Server").cursor, (int)strlen(s.text));
    }
    // From the text being typed, an entry 0 equal to it is skipped.
    press("page up");
    EXPECT_STREQ(g_config.server_name.text, "older");
    EXPECT_EQ(g_config.server_name_selected, 1);

    // Connecting puts a new name at the head.
    server_history_push("third");
    EXPECT_STREQ(g_config.server_name_hist[0].text, "third");
    EXPECT_STREQ(g_config.server_name_hist[2].text, "older");
    EXPECT_EQ(g_config.server_name_selected, -1);
    // A name already at the head is not added a second time.
    server_history_push("third");
    EXPECT_STREQ(g_config.server_name_hist[1].text, "newest") << "the same name twice is kept once";
    // Connect hands the typed name to the connection and closes the menus.
    point_at("Connect");
    // The text is "older" from the paging above; connecting moves it to the head of the history
    // and hands it to the connection as its address.
    press("enter");
    EXPECT_EQ(g_game.menu, menu_none);
    EXPECT_STREQ(g_config.server_name_hist[0].text, "older");
    EXPECT_STREQ(g_net.connect_address, "older");
    // Clears the connection state Connect set up, so it does not reach later tests.
    net_reset();
}

// --- The pointer -----------------------------------------------------------------------------

TEST_F(MenuTest, PointerHitsEveryItemAtEveryWindowSizeAndWaitsWhenMinimised) {
    // Includes a window taller than it is wide.
    const int sizes[][2] = {{800, 600}, {1280, 720}, {1920, 1080}, {1024, 1280}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
        menu_open(menu_bike_setup);
        menu_view& v = view();
        for (int i = 0; i < v.item_count; i++) {
            const menu_item& it = v.items[i];
            float px, py;
            // The centre of each item is aimed at; each centre has to select exactly that item.
            menu_units_to_pixels(v.lines, s[0], s[1], (it.x0 + it.x1) / 2, (it.y0 + it.y1) / 2, &px, &py);
            menu_pointer((int)px, (int)py, s[0], s[1]);
            EXPECT_EQ(view().selected, i) << it.label;
        }
    }
    // A window of no size: nothing moves, nothing divides by zero.
    int before = view().selected;
    // Zero widths and heights are given to the pointer and to dragging; the selection stays as it
    // was.
    menu_pointer(10, 10, 0, 0);
    menu_pointer(0, 0, 0, 480);
    menu_drag(5, 5, 640, 0);
    float x, y;
    // With 32 lines and a 0x0 window the conversion reports failure rather than producing units.
    EXPECT_FALSE(menu_pixels_to_units(32, 0, 0, 1, 1, &x, &y));
    EXPECT_EQ(view().selected, before);
}

TEST_F(MenuTest, SliderClicksWithinFifteenPixelsOfTheTrackAndDrags) {
    menu_open(menu_graphics);
    // Copied, since later view() calls gather into the same record.
    const menu_item it = item("Field Of View");
    float tx0, tx1, ty;
    menu_units_to_pixels(view().lines, screen_w, screen_h, it.track_x0, (it.y0 + it.y1) / 2, &tx0, &ty);
    menu_units_to_pixels(view().lines, screen_w, screen_h, it.track_x1, (it.y0 + it.y1) / 2, &tx1, &ty);
    number_option& fov = g_config.fov;
    auto click_at = [&](float px) {
        menu_pointer((int)std::lround(px), (int)ty, screen_w, screen_h);
        menu_key(key_mouse_left);
    };
    // A click within 15 pixels beyond an end of the track sets that end's value: here 10 pixels
    // out gives the maximum.
    click_at(tx1 + 10);
    EXPECT_EQ(fov.value, fov.maximum) << "10 pixels beyond the end: the end";
    click_at(tx0 - 10);
    EXPECT_EQ(fov.value, fov.minimum);
    click_at((tx0 + tx1) / 2);
    EXPECT_NEAR(fov.value, (fov.minimum + fov.maximum) / 2, fov.step);
    // Values land on whole steps only.
    EXPECT_EQ(fov.value, std::round(fov.value)) << "whole steps";
    double kept = fov.value;
    // 25 pixels is beyond the 15-pixel reach, so the click leaves the value alone.
    click_at(tx1 + 25);
    EXPECT_EQ(fov.value, kept) << "25 pixels beyond: ignored";
    // A click on the track grabs it: dragging follows the pointer.
    click_at(tx0);
    // Once grabbed, the slider follows the pointer even 40 pixels below the track, and a drag past
    // the end stops at the maximum.
    menu_drag((int)tx1 + 5, (int)ty + 40, screen_w, screen_h);
    EXPECT_EQ(fov.value, fov.maximum);
    menu_drag((int)((tx0 + tx1) / 2), (int)ty, screen_w, screen_h);
    EXPECT_NEAR(fov.value, (fov.minimum + fov.maximum) / 2, fov.step);
    // A click beside the slider lets it go.
    point_at("Volume");
    // Clicking another item lets the slider go, so the drag below moves neither the slider nor the
    // volume.
    menu_key(key_mouse_left);
    double volume = g_config.volume.value;
    menu_drag((int)tx1, (int)ty, screen_w, screen_h);
    EXPECT_NEAR(fov.value, (fov.minimum + fov.maximum) / 2, fov.step);
    EXPECT_EQ(g_config.volume.value, volume);
}

TEST_F(MenuTest, PagesFitTheWindowAndStayLegible) {
    // Every page's items and texts stand inside its 4:3 area, which the
    // window holds whole at any size; at 1280x720 the text is at least 14
    // pixels high.
    for (int page = 0; page < menu_pages; page++) {
        // The console and three other pages are left out of these checks.
        if (page == menu_console || page == 14 || page == 15 || page == 17) continue;
        menu_open(page);
        menu_view& v = view();
        SCOPED_TRACE(v.title);
        // The 4:3 area is lines * 4/3 units wide: 30 lines give 40 units.
        float area_w = v.lines * 4 / 3;
        for (int i = 0; i < v.item_count; i++) {
            const menu_item& it = v.items[i];
            EXPECT_GE(it.x0, 0) << it.label;
            EXPECT_LE(it.x1, area_w) << it.label;
            EXPECT_LE(it.y1, v.lines) << it.label;
        }
        for (int i = 0; i < v.text_count; i++) {
            const menu_line& l = v.texts[i];
            EXPECT_GE(l.x, 0) << l.text;
            // text_width is scaled by the line's height to give its width in page units.
            EXPECT_LE(l.x + text_width(l.text) * l.height, area_w + 0.01f) << l.text;
            EXPECT_LE(l.y + l.height, v.lines) << l.text;
        }
        // 720 / lines pixels per line, three quarters of it text: 36 lines give 20 pixels and
        // 15-pixel text, and roughly 38 lines is the most that still passes.
        EXPECT_GE(720 / v.lines * 0.75f, 14.0f) << "text height at 720 pixels";
    }
}

// --- The quit page ---------------------------------------------------------------------------

TEST_F(MenuTest, QuitPageEndsOnAnyKeyButItsOwnEcho) {
    menu_open(menu_main);
    point_at("Quit");
    press("enter");
    ASSERT_EQ(g_game.menu, menu_quit);
    // 13 is carriage return, the character the enter press itself sends; it must not end the game.
    menu_key(13);  // the enter key's own character
    EXPECT_FALSE(g_game.quit);
    menu_key('a');  // a character alone is no key
    EXPECT_FALSE(g_game.quit);
    // Keep Playing closes every menu without quitting.
    point_at("Keep Playing");
    menu_key(key_mouse_left);
    EXPECT_EQ(g_game.menu, menu_none);
    EXPECT_FALSE(g_game.quit);

    menu_open(menu_quit);
    // A real key press on the quit page ends the game.
    press("x");
    EXPECT_TRUE(g_game.quit);
    g_game.quit = false;

    // In the editor with changes not saved, the page says so.
    g_menu_hooks.track_modified = [] { return true; };
    menu_open(menu_quit);
    EXPECT_TRUE(has_text("Track has been modified since last save!  Think about it!!!"));
    g_menu_hooks.track_modified = nullptr;
}

}  // namespace
