// The editor through the game's own path on the scripted platform: Tab into
// it with --editor, strokes made with the pointer and its button, keys, a
// save that a restarted game loads, a save that fails and keeps the old
// track, and the riders standing on the new ground after Tab out.
#include <gtest/gtest.h>
#include <ode/ode.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/log.h"
#include "base/mem.h"
#include "dwtool/commands.h"
#include "race/gates.h"
#include "editor/editor.h"
#include "editor/panel.h"
#include "files/config.h"
#include "files/data.h"
#include "files/image.h"
#include "frame/frame.h"
#include "frame/hooks.h"
#include "game/game.h"
#include "platform/input.h"
#include "platform/window.h"
#include "sim/bike.h"
#include "sim/state.h"
#include "support/game_harness.h"
#include "support/generated_data.h"
#include "support/messages.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The height hash the loader would compute from the heights as saved.
std::string saved_height_hash(const terrain* t) {
    size_t n = (size_t)t->size * t->size;
    std::vector<uint16_t> q(n);
    terrain_quantise(t, q.data());
    sha1_context c;
    sha1_begin(&c);
    for (uint16_t v : q) {
        uint8_t b[2] = {(uint8_t)(v & 255), (uint8_t)(v >> 8)};
        sha1_add(&c, b, 2);
    }
    uint8_t d[20];
    sha1_end(&c, d);
    char hex[41];
    sha1_hex(d, hex);
    return hex;
}

std::string loaded_height_hash() {
    char hex[41];
    sha1_hex(g_terrain.height_hash, hex);
    return hex;
}

struct EditorGame : ::testing::Test {
    std::string home;
    void SetUp() override {
        std::string xdg;
        ASSERT_TRUE(use_generated_data("editorgame", &xdg));
        home = xdg + "/Dirtwake/";
        data_make_folders(home.c_str());
        platform_use(&platform_scripted);
        scripted_reset(100);
        game_reset_for_tests();
        event_clear();
        FILE* f = fopen((home + "config").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("track=testflat\n", f);
        fclose(f);
    }
    bool running = false;
    void TearDown() override {
        if (running) game_shutdown();
        game_reset_for_tests();
        std::filesystem::remove_all(home);
        release_generated_data();
    }
    int start(std::vector<std::string> args) {
        args.insert(args.begin(), "dirtwake");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int code = game_startup((int)args.size(), argv.data());
        running = code < 0;
        return code;
    }
    int finish() {
        running = false;
        return game_shutdown();
    }
    void frames(int n) {
        for (int k = 0; k < n; k++) {
            scripted_advance(tick_length);
            ASSERT_TRUE(main_loop_frame());
        }
    }
    // A key pressed and let go; a typed character comes as a press alone,
    // as the window delivers it.
    void key(int32_t code) {
        event_post(code, true, scripted_now());
        if (code >= 256) event_post(code, false, scripted_now());
        frames(1);
    }
    void enter_editor() {
        for (int k = 0; k < 6 && g_game.view_mode != view_editor; k++) key(key_tab_char);
        ASSERT_EQ(g_game.view_mode, view_editor);
    }
    // The pointer over a ground point, the button held for `ticks`.
    void stroke_at(float x, float z, int ticks) {
        float p[2];
        editor_ground_to_screen(&g_editor, &g_editor_panel, x, z, p);
        pointer_set((int)std::lround(p[0]), (int)std::lround(p[1]));
        event_post(key_mouse_left, true, scripted_now());
        frames(ticks);
        event_post(key_mouse_left, false, scripted_now());
        frames(1);
    }
    std::string track_file(const char* name) const { return home + "testflat/" + name; }
    void point_at(float x, float z) {
        float p[2];
        editor_ground_to_screen(&g_editor, &g_editor_panel, x, z, p);
        pointer_set((int)std::lround(p[0]), (int)std::lround(p[1]));
    }
    // The button pressed at one ground point, the pointer moved to another
    // in `steps` ticks, let go there.
    void drag(float x0, float z0, float x1, float z1, int steps = 8) {
        point_at(x0, z0);
        event_post(key_mouse_left, true, scripted_now());
        frames(1);
        for (int k = 1; k <= steps; k++) {
            point_at(x0 + (x1 - x0) * k / steps, z0 + (z1 - z0) * k / steps);
            frames(1);
        }
        event_post(key_mouse_left, false, scripted_now());
        frames(1);
    }
    // A click on a panel item with the pointer.
    void choose(const char* item) {
        int row = panel_row_of(item);
        ASSERT_GE(row, 0) << item;
        pointer_set(10, row * panel_row_pixels + panel_row_pixels / 2);
        key(key_mouse_left);
    }
};

TEST_F(EditorGame, AStrokeRaisesTheGroundUnderThePointerAndTheSaveIsWhatTheGameLoads) {
    ASSERT_EQ(start({"--nosound", "--editor", "--track", "testflat"}), -1);
    ASSERT_TRUE(g_game.track_loaded);
    enter_editor();
    ASSERT_NE(g_editor.ground, nullptr);
    EXPECT_FALSE(editor_has_unsaved_changes());

    // A click on the panel's "Raise" (the first mode) and a stroke of two
    // applications at (150, 100): Strength 3 lifts it by 8 at most.
    int row = panel_row_of("Raise");
    ASSERT_GE(row, 0);
    pointer_set(10, row * panel_row_pixels + 5);
    key(key_mouse_left);
    EXPECT_EQ(g_editor.mode, editor_mode_raise);
    std::vector<float> before(g_terrain.heights, g_terrain.heights + (size_t)g_terrain.size * g_terrain.size);
    stroke_at(150, 100, 40);
    EXPECT_FLOAT_EQ(terrain_height(&g_terrain, 150, 100), 8);
    double reach = g_editor_panel.radius * editor_pixel_size(&g_editor, &g_editor_panel);
    int changed = 0;
    for (int j = 0; j < g_terrain.size; j++)
        for (int i = 0; i < g_terrain.size; i++) {
            size_t k = (size_t)i + (size_t)j * g_terrain.size;
            if (g_terrain.heights[k] == before[k]) continue;
            changed++;
            EXPECT_LT(std::hypot(i - 150.0, j - 100.0), reach + 1) << i << "," << j;
        }
    EXPECT_GT(changed, 100);
    EXPECT_TRUE(editor_has_unsaved_changes());

    // Saved: the files are in the home folder and nothing half-written.
    key('s');
    EXPECT_STREQ(g_editor.status, "Saved!");
    EXPECT_FALSE(editor_has_unsaved_changes());
    for (const char* f : {"terrain.hf", "terrain.png", "shadingx2.ppm", "tilemap", "timing_gates", "edinfo"})
        EXPECT_TRUE(std::filesystem::exists(track_file(f))) << f;
    for (const auto& entry : std::filesystem::directory_iterator(home + "testflat"))
        EXPECT_EQ(entry.path().string().find(".saving"), std::string::npos) << entry.path();
    std::string edited = saved_height_hash(&g_terrain);
    EXPECT_EQ(finish(), 0);

    // The game started again loads the track as it was edited.
    game_reset_for_tests();
    ASSERT_EQ(start({"--nosound", "--track", "testflat"}), -1);
    ASSERT_TRUE(g_game.track_loaded);
    EXPECT_EQ(loaded_height_hash(), edited);
    EXPECT_NEAR(terrain_height(&g_terrain, 150, 100), 8, 0.01);
    EXPECT_NEAR(terrain_height(&g_terrain, 30, 30), 0, 0.01);
    EXPECT_EQ(finish(), 0);
}

// The quit page, reached with Esc from the editor, warns of changes not
// saved, and no longer once they are.
TEST_F(EditorGame, TheQuitPageWarnsOfEditorChangesNotSaved) {
    game_harness g;
    ASSERT_TRUE(g.start({"--editor", "--track", "testflat"}));
    for (int k = 0; k < 6 && g_game.view_mode != view_editor; k++) {
        event_post(key_tab_char, true, scripted_now());
        g.frame();
    }
    ASSERT_EQ(g_game.view_mode, view_editor);
    auto quit_page_warns = [&] {
        g.press("esc");
        EXPECT_TRUE(g.select_with_keys("Quit"));
        g.press("enter");
        EXPECT_EQ(g_game.menu, menu_quit);
        const menu_view& v = game_harness::page();
        bool warned = false;
        for (int i = 0; i < v.text_count; i++)
            if (strcmp(v.texts[i].text, "Track has been modified since last save!  Think about it!!!") == 0)
                warned = true;
        g.press("esc");
        EXPECT_EQ(g_game.menu, menu_none);
        EXPECT_FALSE(g_game.quit);
        return warned;
    };
    EXPECT_FALSE(quit_page_warns());

    float p[2];
    editor_ground_to_screen(&g_editor, &g_editor_panel, 150, 100, p);
    pointer_set((int)std::lround(p[0]), (int)std::lround(p[1]));
    event_post(key_mouse_left, true, scripted_now());
    g.frames(2);
    event_post(key_mouse_left, false, scripted_now());
    g.frame();
    ASSERT_GT(terrain_height(&g_terrain, 150, 100), 1);
    EXPECT_EQ(g_game.view_mode, view_editor);
    EXPECT_TRUE(quit_page_warns());

    event_post('s', true, scripted_now());
    g.frame();
    EXPECT_STREQ(g_editor.status, "Saved!");
    EXPECT_FALSE(quit_page_warns());
}

TEST_F(EditorGame, AFailedSaveKeepsTheOldFilesAndSaysWhichFailed) {
    ASSERT_EQ(start({"--nosound", "--editor", "--track", "testflat"}), -1);
    enter_editor();
    stroke_at(160, 100, 2);
    key('s');
    ASSERT_STREQ(g_editor.status, "Saved!");
    std::vector<std::string> names = {"terrain.hf", "terrain.png", "shadingx2.ppm", "tilemap", "timing_gates"};
    std::vector<std::string> kept;
    for (const std::string& n : names) kept.push_back(read_file(track_file(n.c_str())));

    stroke_at(180, 150, 2);
    // The disk fills up: no file may grow past 4 KB (which the heights'
    // picture passes, the height field's header does not).
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    key('s');
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, SIG_DFL);

    EXPECT_EQ(std::string(g_editor.status).rfind("Can't save '", 0), 0u) << g_editor.status;
    EXPECT_TRUE(message_shown("The track's files stay as they were"));
    EXPECT_TRUE(editor_has_unsaved_changes());
    for (size_t k = 0; k < names.size(); k++) EXPECT_EQ(read_file(track_file(names[k].c_str())), kept[k]) << names[k];
    for (const auto& entry : std::filesystem::directory_iterator(home + "testflat")) {
        std::string p = entry.path().string();
        EXPECT_EQ(p.find(".saving"), std::string::npos) << p;
        EXPECT_EQ(p.find(".tmp"), std::string::npos) << p;
    }
    // With room again it saves.
    key('s');
    EXPECT_STREQ(g_editor.status, "Saved!");
    EXPECT_EQ(finish(), 0);
}

// The track's folder made read-only (for root too, with the immutable flag
// where the file system has it): the save says it failed and the old track
// stays whole.
TEST_F(EditorGame, AReadOnlyTrackFolderKeepsTheOldTrackAndSaysSo) {
    ASSERT_EQ(start({"--nosound", "--editor", "--track", "testflat"}), -1);
    enter_editor();
    stroke_at(160, 100, 2);
    key('s');
    ASSERT_STREQ(g_editor.status, "Saved!");
    std::string folder = home + "testflat";
    std::vector<std::string> names = {"terrain.hf", "terrain.png", "shadingx2.ppm", "tilemap", "timing_gates", "edinfo"};
    std::vector<std::string> kept;
    for (const std::string& n : names) kept.push_back(read_file(track_file(n.c_str())));
    struct writable_again {
        std::string folder;
        ~writable_again() {
            std::string command = "chattr -i '" + folder + "' > /dev/null 2>&1";
            if (system(command.c_str())) {}
            chmod(folder.c_str(), 0755);
        }
    } restore{folder};
    chmod(folder.c_str(), 0555);
    std::string probe = folder + "/probe";
    FILE* f = fopen(probe.c_str(), "wb");
    if (f) {
        fclose(f);
        remove(probe.c_str());
        std::string command = "chattr +i '" + folder + "' > /dev/null 2>&1";
        if (system(command.c_str())) {}
        f = fopen(probe.c_str(), "wb");
        if (f) {
            fclose(f);
            remove(probe.c_str());
            GTEST_SKIP() << "the track's folder cannot be made read-only here";
        }
    }
    stroke_at(180, 150, 2);
    key('s');
    EXPECT_EQ(std::string(g_editor.status).rfind("Can't save '", 0), 0u) << g_editor.status;
    EXPECT_TRUE(message_shown("The track's files stay as they were"));
    EXPECT_TRUE(editor_has_unsaved_changes());
    for (size_t k = 0; k < names.size(); k++) EXPECT_EQ(read_file(track_file(names[k].c_str())), kept[k]) << names[k];
    // Writable again, it saves.
    std::string command = "chattr -i '" + folder + "' > /dev/null 2>&1";
    if (system(command.c_str())) {}
    chmod(folder.c_str(), 0755);
    key('s');
    EXPECT_STREQ(g_editor.status, "Saved!");
    EXPECT_FALSE(editor_has_unsaved_changes());
    EXPECT_EQ(finish(), 0);
}

// A file that cannot take the place of the old one after others already
// did (here a folder stands where the statues file goes): the message says
// that the track is saved only in part, never that nothing changed.
TEST_F(EditorGame, ASaveThatStopsAmongTheRenamesSaysTheTrackIsSavedInPart) {
    ASSERT_EQ(start({"--nosound", "--editor", "--track", "testflat"}), -1);
    enter_editor();
    stroke_at(160, 100, 2);
    key('s');
    ASSERT_STREQ(g_editor.status, "Saved!");
    std::string before = read_file(track_file("terrain.png"));
    std::string blocker = track_file("statues");
    remove(blocker.c_str());
    ASSERT_EQ(mkdir(blocker.c_str(), 0755), 0);
    std::string inside = blocker + "/keep";
    FILE* f = fopen(inside.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);

    stroke_at(180, 150, 2);
    key('s');
    EXPECT_STREQ(g_editor.status, "Can't save 'statues'!");
    EXPECT_TRUE(message_shown("The files before it were saved"));
    EXPECT_FALSE(message_shown("The track's files stay as they were"));
    EXPECT_TRUE(editor_has_unsaved_changes());
    EXPECT_NE(read_file(track_file("terrain.png")), before) << "the heights went through before the statues";
    for (const auto& entry : std::filesystem::directory_iterator(home + "testflat"))
        EXPECT_EQ(entry.path().string().find(".saving"), std::string::npos) << entry.path();

    remove(inside.c_str());
    rmdir(blocker.c_str());
    key('s');
    EXPECT_STREQ(g_editor.status, "Saved!");
    EXPECT_EQ(finish(), 0);
}

TEST_F(EditorGame, ScenerySavedKeepsTheNamesOfFilesThatFailedToLoad) {
    data_make_folders((home + "testflat/").c_str());
    FILE* f = fopen(track_file("statues").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("[40 0 40] 0.5 @nosuch_model.jm @nosuch_picture.png @nosuch_shape.shp\n", f);
    fclose(f);
    f = fopen(track_file("billboards").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("[50 0 50] 12 0.5 #00ff00#@nosuch_tree.png\n", f);
    fclose(f);
    f = fopen(track_file("decals").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("[ 60 60 ] 0 4 1 @roost.png\n[ 70 70 ] 0.5 3 2 @nosuch_mark.png\n", f);
    fclose(f);
    ASSERT_EQ(start({"--nosound", "--editor", "--track", "testflat"}), -1);
    enter_editor();
    key('s');
    ASSERT_STREQ(g_editor.status, "Saved!");
    std::string statues = read_file(track_file("statues")), billboards = read_file(track_file("billboards"));
    EXPECT_NE(statues.find("@nosuch_model.jm @nosuch_picture.png @nosuch_shape.shp"), std::string::npos) << statues;
    EXPECT_NE(billboards.find("#00ff00#@nosuch_tree.png"), std::string::npos) << billboards;
    std::string decals = read_file(track_file("decals"));
    EXPECT_NE(decals.find("@roost.png"), std::string::npos) << decals;
    EXPECT_NE(decals.find("[ 70 70 ] 0.5 3 2 @nosuch_mark.png"), std::string::npos) << decals;
    EXPECT_EQ(finish(), 0);
}

// Statues moved by their body and turned by their handle; one that faces the
// camera is never turned, one that stands upright stays upright; "i" lines
// up the statues between the selected one and the last.
TEST_F(EditorGame, StatuesMoveTurnAndLineUp) {
    ASSERT_EQ(start({"--nosound", "--editor", "--track", "testflat"}), -1);
    enter_editor();
    choose("Statues");
    ASSERT_EQ(g_editor.mode, editor_mode_statues);
    const double pi = 3.14159265358979;
    int plain = statue_create(&g_terrain, 100, 0, 100, 0, "@bale.jm", "@bale.png", "@bale.shp");
    int facing = statue_create(&g_terrain, 140, 0, 100, 3.5f, "@bale.jm", "@bale.png", "@bale.shp");
    int upright = statue_create(&g_terrain, 180, 0, 100, (float)(-2 * pi - 0.5), "@bale.jm", "@bale.png", "@bale.shp");
    ASSERT_GE(plain, 0);
    double g_h = 4 * std::fmax(g_terrain.world_size / std::exp2(g_editor_panel.zoom) * 0.01, 1.0);
    auto handle_drag = [&](int i, float to_x, float to_z) {
        const statue& s = g_scenery.statues[i];
        drag((float)(s.x - g_h * std::sin(s.angle)), (float)(s.z - g_h * std::cos(s.angle)), to_x, to_z);
    };
    handle_drag(plain, 110, 100);  // the handle now points at +x: the front faces -x
    EXPECT_NEAR(g_scenery.statues[plain].angle, -pi / 2, 0.02);
    handle_drag(facing, 150, 100);
    EXPECT_FLOAT_EQ(g_scenery.statues[facing].angle, 3.5f);
    handle_drag(upright, 190, 100);
    EXPECT_NEAR(g_scenery.statues[upright].angle, -pi / 2 - 4 * pi, 0.02);
    drag(100, 100, 100, 120);
    EXPECT_NEAR(g_scenery.statues[plain].x, 100, 0.3);
    EXPECT_NEAR(g_scenery.statues[plain].z, 120, 0.3);
    EXPECT_NEAR(g_scenery.statues[plain].angle, -pi / 2, 0.02) << "moving keeps the angle";

    // Snap to Gradient: onto the circle of the nearest profile position
    // round the start; a gradient of no length, or a statue right on its
    // start, leaves it where it is.
    int ring = editor_gradient_add(100, 140, 150, 140);
    gradient_point_add(&g_editor.gradients[ring], 0, 0, 0);
    gradient_point_add(&g_editor.gradients[ring], 0, 30, 0);
    g_editor.gradient = ring;
    g_editor.statue = plain;
    statue& p = g_scenery.statues[plain];
    choose("Snap to Gradient");
    EXPECT_NEAR(std::hypot(p.x - 100, p.z - 140), 30, 1e-3) << p.x << "," << p.z;
    int point = editor_gradient_add(p.x, p.z, p.x, p.z);
    gradient_point_add(&g_editor.gradients[point], 0, 0, 0);
    g_editor.gradient = point;
    float x = p.x, z = p.z;
    choose("Snap to Gradient");
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.z, z);
    EXPECT_TRUE(std::isfinite(p.angle));
    drag(p.x, p.z, 100, 120);
    EXPECT_TRUE(editor_has_unsaved_changes());

    // Four bales in a crooked row; "i" on the first puts the middle two on
    // the line from it to the last. A different model after it is refused.
    int first = statue_create(&g_terrain, 60, 0, 200, 0, "@bale.jm", "@bale.png", "@bale.shp");
    statue_create(&g_terrain, 70, 0, 230, 0, "@bale.jm", "@bale.png", "@bale.shp");
    statue_create(&g_terrain, 75, 0, 180, 0, "@bale.jm", "@bale.png", "@bale.shp");
    int last = statue_create(&g_terrain, 90, 0, 200, 0, "@bale.jm", "@bale.png", "@bale.shp");
    ASSERT_EQ(last, first + 3);
    point_at(60, 200);
    key(key_mouse_left);
    EXPECT_EQ(g_editor.statue, first);
    key('i');
    for (int k = 1; k <= 2; k++) {
        EXPECT_NEAR(g_scenery.statues[first + k].x, 60 + 10 * k, 1e-3) << k;
        EXPECT_NEAR(g_scenery.statues[first + k].z, 200, 1e-3) << k;
    }
    statue_create(&g_terrain, 95, 0, 210, 0, "@tuffblock.jm", "@tuffblock.png", "@tuffblock.shp");
    key('i');
    EXPECT_STREQ(g_editor.status, "Bad match for interpolate!");
    // "x" takes away the statue under the pointer.
    int count = g_scenery.statue_count;
    point_at(180, 100);
    key('x');
    EXPECT_EQ(g_scenery.statue_count, count - 1);
    for (int i = 0; i < g_scenery.statue_count; i++)
        EXPECT_FALSE(g_scenery.statues[i].x == 180 && g_scenery.statues[i].z == 100) << i;
    EXPECT_EQ(finish(), 0);
}

// A drag in Billboards mode plants copies of the selected billboard a
// spacing apart (aspect x height x "Spacing"), never two closer.
TEST_F(EditorGame, BillboardsPaintARowAtTheirSpacing) {
    ASSERT_EQ(start({"--nosound", "--editor", "--track", "testflat"}), -1);
    enter_editor();
    choose("Billboards");
    ASSERT_EQ(g_editor.mode, editor_mode_billboards);
    int tree = billboard_create(&g_terrain, 110, 0, 110, 10, 0.5f, "@tree.png");  // 5 ft apart
    ASSERT_GE(tree, 0);
    g_scenery.billboards[tree].colour[1] = 200;
    point_at(110, 110);
    key(key_mouse_left);
    ASSERT_EQ(g_editor.billboard, tree);
    int before = g_scenery.billboard_count;
    drag(100, 130, 130, 130, 60);
    std::vector<int> row;
    for (int i = before; i < g_scenery.billboard_count; i++) row.push_back(i);
    ASSERT_EQ(row.size(), 7u) << "at 100, 105 .. 130";
    for (size_t a = 0; a < row.size(); a++) {
        const billboard& b = g_scenery.billboards[row[a]];
        EXPECT_NEAR(b.z, 130, 0.3);
        EXPECT_EQ(b.colour[1], 200);
        EXPECT_STREQ(b.texture_name, "@tree.png");
        for (size_t c = a + 1; c < row.size(); c++) {
            const billboard& o = g_scenery.billboards[row[c]];
            EXPECT_GE(std::hypot(b.x - o.x, b.z - o.z), 5 - 0.01) << a << " " << c;
        }
    }
    point_at(g_scenery.billboards[row[3]].x, 130);
    key('x');
    EXPECT_EQ(g_scenery.billboard_count, before + 6);
    EXPECT_EQ(finish(), 0);
}

// A new gradient stretched by its end while flat keeps a flat profile over
// its new length; profile points are added and dragged in Gradient Edit,
// and one dragged past its neighbour goes; a shaped gradient moves whole by
// its start and turns about it by its end without changing its length.
TEST_F(EditorGame, GradientsArePlacedAndShapedWithThePointer) {
    ASSERT_EQ(start({"--nosound", "--editor", "--track", "testflat"}), -1);
    enter_editor();
    key('7');
    ASSERT_EQ(g_editor.mode, editor_mode_gradient_placement);
    choose("New Gradient");
    ASSERT_EQ(g_editor.gradient_count, 1);
    ASSERT_EQ(g_editor.gradient, 0);
    editor_gradient* g = &g_editor.gradients[0];
    float sx = g->start[0], sz = g->start[1];
    EXPECT_NEAR(g->end[0] - sx, 50, 1e-3);
    drag(g->end[0], g->end[1], sx + 30, sz + 40);
    EXPECT_NEAR(g->end[0], sx + 30, 0.3);
    EXPECT_NEAR(g->end[1], sz + 40, 0.3);
    ASSERT_EQ(g->count, 2);
    EXPECT_NEAR(g->points[1].position, gradient_length(g), 1e-3);

    // The profile stands on the ground from the start: point (x, h) at
    // (x0 + x, z0 - h).
    key('8');
    ASSERT_EQ(g_editor.mode, editor_mode_gradient_edit);
    drag(sx + 20, sz - 2, sx + 24, sz - 6);
    ASSERT_EQ(g->count, 3);
    EXPECT_NEAR(g->points[1].position, 24, 0.3);
    EXPECT_NEAR(g->points[1].height, 6, 0.3);
    drag(sx + 24, sz - 6, sx + 58, sz - 6);  // past the last point (at 50)
    EXPECT_EQ(g->count, 2);
    g_editor_panel.granularity = 1;
    drag(sx + 10, sz - 1, sx + 15.2f, sz - 4.4f);
    ASSERT_EQ(g->count, 3);
    EXPECT_FLOAT_EQ(g->points[1].position, 15);
    EXPECT_FLOAT_EQ(g->points[1].height, 4);
    g_editor_panel.granularity = 0;

    key('7');
    float length = gradient_length(g);
    drag(sx, sz, sx + 10, sz - 10);  // moves it whole
    EXPECT_NEAR(g->start[0], sx + 10, 0.3);
    EXPECT_NEAR(g->end[0], sx + 40, 0.5);
    EXPECT_NEAR(g->end[1], sz + 30, 0.5);
    EXPECT_EQ(g->count, 3);
    drag(g->end[0], g->end[1], g->start[0] + 5, g->start[1] - 80);  // turned, not stretched
    EXPECT_NEAR(gradient_length(g), length, 0.01);
    EXPECT_NEAR(g->end[0] - g->start[0], length * 5 / std::hypot(5.0, 80.0), 0.1);
    EXPECT_LT(g->end[1], g->start[1]);
    EXPECT_TRUE(editor_has_unsaved_changes());
    key('s');
    EXPECT_STREQ(g_editor.status, "Saved!");
    std::string edinfo = read_file(track_file("edinfo"));
    EXPECT_EQ(edinfo.rfind("add_gradient ", 0), 0u) << edinfo;
    EXPECT_NE(edinfo.find("add_point 0 15.000000 4.000000"), std::string::npos) << edinfo;
    EXPECT_EQ(finish(), 0);
}

// Decals: a press beside the selected decal places a copy there; "m" puts a
// neighbour into the group, which is then stamped along with it, each copy
// at its old offset; "Over Current" files a copy after the run of its
// texture; a drag moves the selected decal and its group; "X" clears the
// brush's reach; the saved file holds what is left.
TEST_F(EditorGame, DecalsAreStampedGroupedMovedAndRemoved) {
    data_make_folders((home + "testflat/").c_str());
    FILE* f = fopen(track_file("decals").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("[ 110 110 ] 0 4 1 @roost.png\n[ 113 110 ] 0 4 1 @roost.png\n[ 150 150 ] 0 4 1 @sand.png\n", f);
    fclose(f);
    ASSERT_EQ(start({"--nosound", "--editor", "--track", "testflat"}), -1);
    tile_set& set = g_terrain.tiles;
    ASSERT_EQ(set.decal_count, 3);
    enter_editor();
    choose("Decals");
    ASSERT_EQ(g_editor.mode, editor_mode_decals);
    g_editor_panel.orientation = 0;  // "Copy": the copies keep the angle
    point_at(110, 110);
    key(key_mouse_left);
    ASSERT_EQ(g_editor.decal, 0);
    point_at(113, 110);
    key('m');
    ASSERT_EQ(g_editor.decal_group_count, 1);

    // Stamped at (130, 120): the pair is copied, after the run of
    // "@roost.png" and before "@sand.png".
    point_at(130, 120);
    key(key_mouse_left);
    ASSERT_EQ(set.decal_count, 5);
    EXPECT_STREQ(set.decals[4].texture_name, "@sand.png");
    const decal& made = set.decals[g_editor.decal];
    EXPECT_NEAR(made.x, 130, 0.3);
    EXPECT_NEAR(made.z, 120, 0.3);
    ASSERT_EQ(g_editor.decal_group_count, 1);
    const decal& partner = set.decals[g_editor.decal_group[0]];
    EXPECT_NEAR(partner.x - made.x, 3, 1e-3);
    EXPECT_NEAR(partner.z - made.z, 0, 1e-3);
    EXPECT_NEAR(set.decals[0].x, 110, 1e-6) << "the originals stay";
    EXPECT_NEAR(set.decals[1].x, 113, 1e-6);

    // Dragged by its centre, the new pair moves together.
    drag(made.x, made.z, 130, 140);
    EXPECT_NEAR(set.decals[g_editor.decal].z, 140, 0.3);
    EXPECT_NEAR(set.decals[g_editor.decal_group[0]].z - set.decals[g_editor.decal].z, 0, 1e-3);
    EXPECT_NEAR(set.decals[g_editor.decal_group[0]].x - set.decals[g_editor.decal].x, 3, 1e-3);

    // "X" takes both away (the reach is the brush's outer radius).
    point_at(131, 140);
    key('X');
    EXPECT_EQ(set.decal_count, 3);
    EXPECT_EQ(g_editor.decal_group_count, 0);
    EXPECT_TRUE(editor_has_unsaved_changes());
    key('s');
    EXPECT_STREQ(g_editor.status, "Saved!");
    std::string saved = read_file(track_file("decals"));
    EXPECT_NE(saved.find("[ 113 110 ]"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("[ 130 "), std::string::npos) << saved;
    EXPECT_EQ(finish(), 0);
}

// Tile painting: a stroke in Tilemap Edit paints the tiles whose centres
// lie within the brush's radius and no others; at a corner with a radius
// that spans the field it stays inside the map.
TEST_F(EditorGame, TilePaintingCoversTheBrushAndStaysInTheMap) {
    data_make_folders((home + "testflat/").c_str());
    FILE* f = fopen(track_file("tileinfo").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("texture @hardpack.png\naddtile\ntexture @sand.png\naddtile\n", f);
    fclose(f);
    ASSERT_EQ(start({"--nosound", "--editor", "--track", "testflat"}), -1);
    const tile_set& set = g_terrain.tiles;
    ASSERT_EQ(set.tile_count, 2);
    enter_editor();
    choose("Tilemap Edit");
    ASSERT_EQ(g_editor.mode, editor_mode_tilemap);
    EXPECT_EQ(g_editor_panel.largest_tile, 1);
    g_editor_panel.tile = 1;
    std::vector<uint8_t> before(set.map, set.map + (size_t)set.map_side * set.map_side);
    stroke_at(128, 128, 1);
    double r = g_editor_panel.radius * editor_pixel_size(&g_editor, &g_editor_panel), ts = g_terrain.tile_size;
    int painted = 0;
    for (int tz = 0; tz < set.map_side; tz++)
        for (int tx = 0; tx < set.map_side; tx++) {
            double d = std::hypot((tx + 0.5) * ts - 128, (tz + 0.5) * ts - 128);
            uint8_t now = set.map[tx + tz * set.map_side];
            if (d < r - 0.3) EXPECT_EQ(now, 1) << tx << "," << tz;
            if (d > r + 0.3) EXPECT_EQ(now, before[tx + tz * set.map_side]) << tx << "," << tz;
            painted += now == 1 && before[tx + tz * set.map_side] != 1;
        }
    EXPECT_GT(painted, 10);
    EXPECT_TRUE(editor_has_unsaved_changes());

    // The whole field from a corner.
    for (int k = 0; k < 8; k++) key('-');
    g_editor_panel.radius = 128;
    g_editor_panel.tile = 0;
    stroke_at(0, 0, 1);
    for (int k = 0; k < set.map_side * set.map_side; k++) ASSERT_LT(set.map[k], set.tile_count);
    EXPECT_EQ(set.map[0], 0);
    key('s');
    EXPECT_STREQ(g_editor.status, "Saved!");
    EXPECT_EQ(finish(), 0);
}

TEST_F(EditorGame, LeavingTheEditorStandsTheRidersOnTheNewGround) {
    // The player alone, on the first gate (the default gates stand off the
    // small field).
    FILE* f = fopen((home + "config").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("track=testflat\nslot00=Human\n", f);
    for (int i : {17, 18, 19, 20, 21, 22}) fprintf(f, "slot%02d=Empty\n", i);
    fclose(f);
    ASSERT_EQ(start({"--nosound", "--editor", "--track", "testflat"}), -1);
    enter_editor();
    int slot = -1;
    for (int i = 0; i < max_riders && slot < 0; i++)
        if (g_sim.bikes[i]) slot = i;
    ASSERT_GE(slot, 0);
    const dReal* p = dBodyGetPosition(g_sim.bikes[slot]->bodies[bike_body_frame]);
    float x = (float)p[0], z = (float)p[2];
    double y_before = p[1];
    // The view pans down to the gate (a quarter of the view a press).
    int32_t down = -1;
    ASSERT_TRUE(key_code("Down", &down));
    for (int k = 0; k < 64 && g_editor.centre[1] + 16 < z; k++) key(down);
    ASSERT_GE(g_editor.centre[1] + 16, z);
    // A 32 ft mound right under the bike.
    for (int k = 0; k < 8; k++) key(']');
    EXPECT_EQ(g_editor_panel.strength, 5);
    stroke_at(x, z, 2);
    float ground = terrain_height(&g_terrain, x, z);
    ASSERT_GT(ground, 30);
    key(key_tab_char);
    EXPECT_NE(g_game.view_mode, view_editor);
    const dReal* front = dBodyGetPosition(g_sim.bikes[slot]->bodies[bike_body_front_wheel]);
    const dReal* rear = dBodyGetPosition(g_sim.bikes[slot]->bodies[bike_body_rear_wheel]);
    EXPECT_GT(front[1], terrain_height(&g_terrain, (float)front[0], (float)front[2]));
    EXPECT_GT(rear[1], terrain_height(&g_terrain, (float)rear[0], (float)rear[2]));
    EXPECT_GT(dBodyGetPosition(g_sim.bikes[slot]->bodies[bike_body_frame])[1], y_before + 25);
    // Riding on: the bike stays up there, not fallen through.
    frames(128);
    EXPECT_GT(dBodyGetPosition(g_sim.bikes[slot]->bodies[bike_body_frame])[1], ground - 5);
    EXPECT_EQ(finish(), 0);
}

}  // namespace

namespace {

// The scene export of testramp with a statue duplicated by the editor and a
// billboard planted, rendered by POV-Ray when it is installed.
TEST_F(EditorGame, TheSceneExportRendersInPovRay) {
    ASSERT_EQ(start({"--nosound", "--editor", "--track", "testramp"}), -1);
    ASSERT_STREQ(g_track.folder, "testramp");
    enter_editor();
    // Hay bales in a row across the slope lane, and trees beside them.
    ASSERT_GT(g_scenery.statue_count, 0);
    int first = statue_create(&g_terrain, 60, 0, 150, 0.3f, "@bale.jm", "@bale.png", "@bale.shp");
    ASSERT_GE(first, 0);
    panel_press(panel_row_of("Statues"), 10);
    g_editor.statue = first;
    for (int k = 1; k <= 4; k++) {
        float p[2];
        editor_ground_to_screen(&g_editor, &g_editor_panel, 60 + 6 * k, 150, p);
        pointer_set((int)p[0], (int)p[1]);
        key('d');
    }
    EXPECT_EQ(g_scenery.statue_count, first + 5);
    for (int k = 0; k < 3; k++) billboard_create(&g_terrain, 40 + 25 * k, 0, 110, 18, 0.6f, "@tree.png");
    // Two models of one file name in two folders keep apart in the scene.
    for (const char* folder : {"north", "south"}) {
        std::string dir = home + folder + "/";
        data_make_folders(dir.c_str());
        std::filesystem::copy_file(std::string(DW_DATA_DIR) + "/bale.jm", dir + "bale.jm");
        statue_create(&g_terrain, folder[0] == 'n' ? 100.0f : 110.0f, 0, 180, 0, (dir + "bale.jm").c_str(), nullptr,
                      nullptr);
    }
    key('p');
    EXPECT_STREQ(g_editor.status, "Pov!");
    std::string pov = read_file(home + "testramp/track.pov");
    EXPECT_NE(pov.find("#declare bale = "), std::string::npos);
    EXPECT_NE(pov.find("#declare _bale = "), std::string::npos);
    EXPECT_NE(pov.find("#declare _bale_2 = "), std::string::npos);
    EXPECT_NE(pov.find("#macro tree()"), std::string::npos);
    EXPECT_NE(pov.find("#declare ground = height_field"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(home + "testramp/track_heights.png"));
    EXPECT_EQ(finish(), 0);

    if (system("command -v povray > /dev/null 2>&1") != 0) GTEST_SKIP() << "povray is not installed";
    std::string scene = home + "testramp/scene.pov", picture = home + "testramp/scene.png";
    FILE* f = fopen(scene.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("#include \"track.pov\"\n"
          "camera { location <110, 45, 215> look_at <90, 2, 120> }\n"
          "light_source { <600, 1500, 900> rgb 1.2 }\n"
          "background { rgb <0.5, 0.7, 1> }\n"
          "object { ground pigment { rgb <0.55, 0.45, 0.3> } }\n"
          "object { statues }\nobject { billboards }\n",
          f);
    fclose(f);
    std::string command = "cd '" + home + "testramp' && povray -D +W320 +H240 +A0.3 +L'" + std::string(DW_DATA_DIR) +
                          "' +I'" + scene + "' +O'" + picture + "' > povray.log 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << read_file(home + "testramp/povray.log");
    ASSERT_TRUE(std::filesystem::exists(picture));
    // What must be there: sky above, the ground's brown below, the trees'
    // green and the bales' straw between.
    data_stream* in = data_open(picture.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    image img = {};
    bool read = image_read_any(in, &img);
    data_close(in);
    ASSERT_TRUE(read);
    ASSERT_EQ(img.width, 320);
    int sky = 0, green = 0, straw = 0, ground = 0, c = img.channels;
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            const uint8_t* q = img.pixels + ((size_t)y * img.width + x) * c;
            int r = q[0], g = q[1], b = q[2];
            if (y < 10 && b > r + 40) sky++;
            if (g > r + 15 && g > b + 10) green++;
            if (r > 140 && g > 110 && b < 120 && r - b > 50) straw++;
            if (y >= img.height * 2 / 3 && r > b + 20 && r < 200) ground++;
        }
    image_free(&img);
    EXPECT_GT(sky, 320 * 10 * 3 / 4);
    EXPECT_GT(ground, 320 * 80 / 2);
    EXPECT_GT(green, 150) << "the trees";
    EXPECT_GT(straw, 30) << "the bales";
    // Kept to be looked at.
    std::error_code ignored;
    std::filesystem::copy_file(picture, testing::TempDir() + "editor_scene.png",
                               std::filesystem::copy_options::overwrite_existing, ignored);
}

}  // namespace

namespace {

// Names with quotes and backslashes reach POV-Ray as the strings they are,
// under identifiers of letters, digits and "_".
TEST_F(EditorGame, TheSceneExportEscapesNames) {
    ASSERT_EQ(start({"--nosound", "--editor", "--track", "testflat"}), -1);
    enter_editor();
    billboard_create(&g_terrain, 100, 0, 100, 10, 0.5f, "@my \"odd\" tree\\1.png");
    key('p');
    ASSERT_STREQ(g_editor.status, "Pov!");
    std::string pov = read_file(home + "testflat/track.pov");
    EXPECT_NE(pov.find("image_map { png \"my \\\"odd\\\" tree\\\\1.png\" once }"), std::string::npos) << pov;
    EXPECT_NE(pov.find("#macro my__odd__tree_1()"), std::string::npos) << pov;
    EXPECT_EQ(finish(), 0);
}

}  // namespace

namespace {

int dwtool_track(std::vector<std::string> args) {
    args.insert(args.begin(), "track");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int r = cmd_track((int)args.size(), argv.data());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return r;
}

// A new flat track from the tool, loaded by the game into the editor.
TEST_F(EditorGame, ANewTrackFromTheToolOpensInTheEditor) {
    EXPECT_EQ(dwtool_track({"new", "mytrack", "--size", "100"}), 2);  // not a power of two
    EXPECT_EQ(dwtool_track({"new", "my/track", "--size", "128"}), 2);
    EXPECT_EQ(dwtool_track({"new", "mytrack"}), 2);
    ASSERT_EQ(dwtool_track({"new", "mytrack", "--size", "128"}), 0);
    EXPECT_EQ(dwtool_track({"new", "mytrack", "--size", "128"}), 1);  // there already
    for (const char* f : {"desc", "lighting", "terrain.hf", "shadingx2.ppm", "shadows.pgm", "tileinfo", "tilemap",
                          "timing_gates"})
        EXPECT_TRUE(std::filesystem::exists(home + "mytrack/" + f)) << f;
    file_list_free();  // the tool ran in this process: the game looks again

    ASSERT_EQ(start({"--nosound", "--editor", "--track", "mytrack"}), -1);
    ASSERT_TRUE(g_game.track_loaded);
    EXPECT_EQ(g_terrain.world_size, 128);
    EXPECT_EQ(g_gates.spot_count, 8);
    EXPECT_EQ(g_gates.checkpoint_count, 1);
    EXPECT_TRUE(g_gates.timed);
    enter_editor();
    // The lap line moves with the pointer in Timing Gate mode.
    key('9');
    EXPECT_EQ(g_editor.mode, editor_mode_timing_gate);
    const checkpoint& lap = g_gates.checkpoints[0];
    float p[2];
    editor_ground_to_screen(&g_editor, &g_editor_panel, lap.point[0], lap.point[2], p);
    pointer_set((int)std::lround(p[0]), (int)std::lround(p[1]));
    event_post(key_mouse_left, true, scripted_now());
    frames(1);
    editor_ground_to_screen(&g_editor, &g_editor_panel, lap.point[0] + 10, lap.point[2] - 20, p);
    pointer_set((int)std::lround(p[0]), (int)std::lround(p[1]));
    frames(2);
    event_post(key_mouse_left, false, scripted_now());
    frames(1);
    EXPECT_NEAR(lap.point[0], 64 + 10, 0.2);
    EXPECT_NEAR(lap.point[2], 128 * 0.8 - 40 - 20, 0.2);
    EXPECT_TRUE(editor_has_unsaved_changes());
    // Turned and widened by the end of its arrow: now it faces +x, 15 ft.
    float len = std::hypot(lap.direction[0], lap.direction[2]);
    ASSERT_GT(len, 0);
    drag(lap.point[0] + lap.direction[0] / len * lap.radius, lap.point[2] + lap.direction[2] / len * lap.radius,
         lap.point[0] + 15, lap.point[2]);
    EXPECT_NEAR(lap.radius, 15, 0.3);
    EXPECT_NEAR(std::atan2(lap.direction[2], lap.direction[0]), 0, 0.03);

    // Two checkpoints added on the way to the lap line ("a" with the lap
    // line selected puts each just before it), the first taken away again.
    point_at(lap.point[0], lap.point[2]);
    key(key_mouse_left);
    ASSERT_EQ(g_editor.checkpoint, 0);
    point_at(30, 40);
    key('a');
    point_at(lap.point[0], lap.point[2]);
    key(key_mouse_left);
    point_at(100, 40);
    key('a');
    ASSERT_EQ(g_gates.checkpoint_count, 3);
    EXPECT_NEAR(g_gates.checkpoints[2].point[0], 100, 0.3);
    EXPECT_NEAR(g_gates.checkpoints[2].radius, 15, 0.3) << "sized like the selected one";
    ASSERT_EQ(g_gates.normal_count, 3);
    EXPECT_EQ(g_gates.normal_lap[0], 1);
    EXPECT_EQ(g_gates.normal_lap[1], 2);
    EXPECT_EQ(g_gates.normal_lap[2], 0);
    EXPECT_TRUE(g_gates.timed);
    point_at(30, 40);
    key('x');
    ASSERT_EQ(g_gates.checkpoint_count, 2);
    EXPECT_NEAR(g_gates.checkpoints[1].point[0], 100, 0.3);
    ASSERT_EQ(g_gates.first_count, 2);
    EXPECT_EQ(g_gates.first_lap[0], 1);
    EXPECT_EQ(g_gates.first_lap[1], 0);
    key('s');
    EXPECT_STREQ(g_editor.status, "Saved!");
    EXPECT_EQ(finish(), 0);
    timing_gates* saved = (timing_gates*)mem_calloc_or_die(1, sizeof(timing_gates));
    ASSERT_TRUE(gates_read(saved, (home + "mytrack/timing_gates").c_str()));
    EXPECT_NEAR(saved->checkpoints[0].point[0], 74, 0.2);
    EXPECT_NEAR(saved->checkpoints[0].radius, 15, 0.3);
    ASSERT_EQ(saved->checkpoint_count, 2);
    EXPECT_NEAR(saved->checkpoints[1].point[2], 40, 0.3);
    ASSERT_EQ(saved->normal_count, 2);
    EXPECT_EQ(saved->normal_lap[0], 1);
    EXPECT_EQ(saved->normal_lap[1], 0);
    EXPECT_TRUE(saved->timed);
    mem_free(saved);
}

}  // namespace
