// Scenery files: billboards with their colour prefix, statues on flat and
// sloping ground, flaggers, lighting, cameras, the statue regions and the
// writers that the editor uses.
#include <cmath>

#include "files/data.h"
#include "track/scenery.h"
#include "track/terrain.h"
#include "track_files.h"

namespace {

// Stands in for texture loading: a texture's id is its name's length, so a test can tell which
// name was asked for by comparing with strlen, as "tree.png" giving 8 shows below.
uint32_t fake_texture(const char* name) {
    // Only names with "missing" fail to load.
    return strstr(name, "missing") ? 0 : (uint32_t)strlen(name);
}

// Each test starts from an empty scenery on flat ground with the fake loader in place; TearDown
// clears both hook tables so a lambda put in by one test cannot reach the next, then frees the
// scenery and after it the terrain.
struct SceneryTest : TrackFolder {
    terrain t = {};
    void SetUp() override {
        TrackFolder::SetUp();
        scenery_free();
        // Exponent n gives 2^(n+1) + 1 samples a side (5 for n = 1 and 17 for n = 3 in the terrain
        // tests), so here 65 samples 4 ft apart.
        ASSERT_TRUE(terrain_create(&t, 5, 4.0f, nullptr));  // 256 ft a side, flat at 0
        g_tile_texture_hooks.texture_get = fake_texture;
    }
    void TearDown() override {
        g_tile_texture_hooks.texture_get = nullptr;
        g_scenery_hooks = scenery_hooks{};
        scenery_free();
        terrain_free(&t);
        TrackFolder::TearDown();
    }
    // Writes the bytes into the track folder and opens them through the data layer; EXPECT rather
    // than ASSERT because gtest's ASSERT macros need a function returning void.
    data_stream* open(const std::string& file, const std::string& bytes) {
        put(file, bytes);
        data_stream* s = data_open(path(file).c_str(), "rb");
        EXPECT_TRUE(s);
        return s;
    }
    // Returns the number the reader reports for this file; the stream is closed whatever that
    // number is.
    int read_billboards(const std::string& bytes) {
        data_stream* s = open("billboards", bytes);
        int n = scenery_read_billboards(s, &t);
        data_close(s);
        return n;
    }
    int read_statues(const std::string& bytes) {
        data_stream* s = open("statues", bytes);
        int n = scenery_read_statues(s, &t);
        data_close(s);
        return n;
    }
    void read_lighting(const std::string& bytes) {
        data_stream* s = open("lighting", bytes);
        scenery_read_lighting(s);
        data_close(s);
    }
    void read_cameras(const std::string& bytes) {
        data_stream* s = open("cameras", bytes);
        scenery_read_cameras(s, &t);
        data_close(s);
    }
    // Reads a written file back byte for byte (binary, no line-end changes) so it can be compared
    // with the exact text it should equal.
    std::string file(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Raises the ground along x: height = slope * x.
    void tilt(float slope) {
        // i runs along x, so with slope 0.5 the sample at x = 100 ft sits at 50 ft, the ground the
        // statue test stands a statue on.
        for (int j = 0; j < t.size; j++)
            for (int i = 0; i < t.size; i++) t.heights[i + j * t.size] = slope * i * t.spacing;
    }
};

TEST_F(SceneryTest, BillboardsReadUntilARecordFailsAndTakeTheColourPrefix) {
    // The fourth record lacks its second size number, so reading stops there and the fifth, a
    // complete record, is never reached: 3 billboards.
    EXPECT_EQ(read_billboards("[ 10 1 20 ] 8 0.5 #00ff00#tree.png\n"
                              "[30 0 40] 4 2 #00ff0#tree.png\n"
                              "[50 0 60] 4 2 fence.png\n"
                              "[70 0 80] 4 fence.png\n"
                              "[90 0 100] 4 2 lost.png\n"),
              3);
    ASSERT_EQ(g_scenery.billboard_count, 3);
    const billboard& tinted = g_scenery.billboards[0];
    // Over ground at height 0 the record's y of 1 comes back as 1.
    EXPECT_EQ(tinted.y, 1.0f);
    EXPECT_EQ(std::string(tinted.texture_name), "tree.png");
    EXPECT_EQ(tinted.colour[0], 0);
    EXPECT_EQ(tinted.colour[1], 255);
    EXPECT_EQ(tinted.colour[2], 0);
    EXPECT_EQ(tinted.colour[3], 255);
    // Id 8, the length of "tree.png": the loader was asked for the name with the colour prefix
    // already cut off.
    EXPECT_EQ(tinted.texture, (uint32_t)strlen("tree.png"));
    // The second "#" not in eighth place: the whole name is the texture.
    EXPECT_EQ(std::string(g_scenery.billboards[1].texture_name), "#00ff0#tree.png");
    EXPECT_EQ(g_scenery.billboards[1].colour[1], 255);

    // A file whose first record does not start at its first character has none.
    scenery_free();
    EXPECT_EQ(read_billboards(" [ 10 1 20 ] 8 0.5 tree.png\n"), 0);
    EXPECT_EQ(read_billboards("\n[ 10 1 20 ] 8 0.5 tree.png\n"), 0);
}

TEST_F(SceneryTest, BillboardsAndStatuesWrittenFromTheFirstFileRecordReadBackTheSame) {
    billboard_create(&t, 1, 2, 3, 4, 5, "pool.png");  // before the file's: not written
    // The writers start at these indices, so anything created earlier, such as the pool billboard
    // and the gate statue, is left out of the output.
    g_scenery.first_file_billboard = g_scenery.billboard_count;
    statue_create(&t, 1, 2, 3, 0, "gate.jm", "gate.png", "gate.shp");
    g_scenery.first_file_statue = g_scenery.statue_count;
    // Given in the writer's own format (six decimals, the colour prefix in lower-case hex), so the
    // written file must equal this text byte for byte.
    const std::string billboards = "[10.500000 1.000000 20.000000] 8.000000 0.500000 #0a0b0c#tree.png\n"
                                   "[30.000000 0.000000 40.000000] 4.000000 2.000000 fence.png\n";
    // The first statue's texture name holds "missing", so the fake loader fails it; the second
    // gives "null" for both its texture and its shape.
    const std::string statues = "[12.000000 0.500000 14.000000] 0.250000 bale.jm missing.png bale.shp\n"
                                "[20.000000 0.000000 22.000000] 4.000000 missing.jm null null\n";
    read_billboards(billboards);
    billboard_create(&t, 0, 0, 0, 1, 1, nullptr);  // no texture name: not written
    read_statues(statues);
    ASSERT_TRUE(scenery_write_billboards(path("billboards.out").c_str()));
    ASSERT_TRUE(scenery_write_statues(path("statues.out").c_str()));
    EXPECT_EQ(file("billboards.out"), billboards);
    // Names stay, also of files that did not load (nothing here loads models or shapes).
    EXPECT_EQ(file("statues.out"), statues);

    // The path runs through the file "billboards" written above, so it cannot be opened; the
    // message names only the last part of the path.
    EXPECT_FALSE(scenery_write_statues((folder + "/billboards/statues").c_str()));  // under a file
    EXPECT_EQ(last_message(), "Can't open 'statues'\n");
}

TEST_F(SceneryTest, StatueOrientationFollowsTheAngleAndTheGround) {
    tilt(0.5f);  // rises along +x
    int upright = statue_create(&t, 100, 0, 100, -7, nullptr, nullptr, nullptr);
    int leaning = statue_create(&t, 100, 1, 100, 0.5f, nullptr, nullptr, nullptr);
    int facing = statue_create(&t, 100, 0, 100, 4, nullptr, nullptr, nullptr);
    // Each orientation is a 3 x 3 matrix whose column k is elements k, 3 + k and 6 + k; column 1
    // is the up axis checked below.
    const statue* s = g_scenery.statues;
    // -7 (below -2 pi) keeps the up axis vertical: a yaw of -7 rad.
    const float* m = s[upright].orientation;
    EXPECT_NEAR(m[0], std::cos(-7.0), 1e-5);
    EXPECT_NEAR(m[6], -std::sin(-7.0), 1e-5);
    EXPECT_NEAR(m[4], 1, 1e-6);
    EXPECT_EQ(s[upright].facing_distance, 0);
    // 0.5 leans with the ground: the up axis is the ground normal.
    m = s[leaning].orientation;
    // The ground h = 0.5 x has the normal (-0.5, 1, 0), of length sqrt(1.25); n scales it to unit
    // length.
    float n = 1 / std::sqrt(1.25f);
    EXPECT_NEAR(m[1], -0.5f * n, 1e-5);
    EXPECT_NEAR(m[4], n, 1e-5);
    EXPECT_NEAR(m[7], 0, 1e-5);
    // y is taken above the ground: 0.5 * 100 = 50 ft at this point, plus the given 1.
    EXPECT_NEAR(s[leaning].y, 50 + 1, 1e-3);
    // Columns stay unit and square to each other.
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            // Dot product of columns a and b.
            float d = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
            EXPECT_NEAR(d, a == b ? 1 : 0, 1e-5) << a << b;
        }
    // 4: turned to the camera, 2^4 ft.
    EXPECT_EQ(s[facing].facing_distance, 16.0f);
    // The first element stays 1: the angle 4 is not applied as a yaw, since cos 4 is not 1.
    EXPECT_EQ(s[facing].orientation[0], 1.0f);
}

TEST_F(SceneryTest, StatuesAskForModelsShapesAndCompanionMapsThroughTheHooks) {
    // asked and fake_model are static so that the capture-less lambdas, which convert to plain
    // function pointers, can reach them.
    static std::vector<std::string> asked;
    asked.clear();
    g_tile_texture_hooks.texture_get = [](const char* name) -> uint32_t {
        asked.push_back(name);
        // Only these two companion names load (id 7), so the first statue finds a specular map but
        // no normal map, and the second finds its normal map.
        return std::string(name) == "@bale_spec.png" || std::string(name) == "@rock_norm-repeat.ppm" ? 7 : 0;
    };
    static int fake_model;
    g_scenery_hooks.model_get = [](const char*) { return (model*)&fake_model; };
    // With shaders on and a model returned, creating the statue asks the texture hook for
    // companion maps, as the asked list records.
    g_scenery_hooks.shaders = true;
    statue_create(&t, 0, 0, 0, 0, "@bale.jm", "@bale.png", "@none.shp");
    const statue& s = g_scenery.statues[0];
    EXPECT_EQ(s.specular_map, 7u);
    EXPECT_EQ(s.normal_map, 0u);
    // The texture's own names, then the model's.
    std::vector<std::string> normal_tries(asked.begin() + 1, asked.begin() + 7);
    EXPECT_EQ(normal_tries, (std::vector<std::string>{"@bale_norm.seq", "@bale_norm.png", "@bale_norm.ppm",
                                                      "@bale_norm.seq", "@bale_norm.png", "@bale_norm.ppm"}));
    // The -repeat suffix stays after _norm: "@rock_norm-repeat.ppm" is the name that loads, giving
    // id 7.
    statue_create(&t, 0, 0, 0, 0, "@rock.jm", "@rock-repeat.png", nullptr);
    EXPECT_EQ(g_scenery.statues[1].normal_map, 7u);
    g_scenery_hooks = scenery_hooks{};
}

TEST_F(SceneryTest, GateFlaggerNumbersAreKeptWithinTheCheckpoints) {
    // A start record with five textures, a finish with four, one gate flagger for four gates, and
    // a last record cut short after its numbers.
    data_stream* s = open("flaggers",
                          "[ 10 0 10 ] [ 20 0 10 ] 6 0.5 2\n"
                          "t0.png t1.png t2.png t3.png t4.png\n"
                          "[ 30 0 30 ] 6 0.5 f0.png f1.png f2.png f3.png\n"
                          "[ 40 0 40 ] 6 0.5 3 -5 99 -1 yellow.png waving.png\n"
                          "[ 50 0 50 ] 6 0.5 1 2\n");
    // With 10 checkpoints the gate numbers are kept in range: -5 becomes -1 and 99 becomes 9, the
    // last checkpoint, so 3 -5 99 -1 is stored as 3 -1 9 -1.
    scenery_read_flaggers(s, &t, 10);
    data_close(s);
    EXPECT_TRUE(g_scenery.start.present);
    EXPECT_TRUE(g_scenery.finish.present);
    ASSERT_EQ(g_scenery.gate_flagger_count, 1);
    const int* g = g_scenery.gate_flaggers[0].gates;
    EXPECT_EQ(std::vector<int>(g, g + 4), (std::vector<int>{3, -1, 9, -1}));
    // One billboard each for start, finish and the gate flagger; the cut-short record adds none.
    EXPECT_EQ(g_scenery.billboard_count, 3);
}

TEST_F(SceneryTest, FlaggersFollowTheRace) {
    data_stream* s = open("flaggers",
                          "[ 10 0 10 ] [ 20 0 10 ] 0 1 0\n"  // a walk of no length
                          "t0.png t1.png t2.png t3.png t4.png\n"
                          "[ 30 0 30 ] 6 0.5 f0.png f1.png f2.png f3.png\n"
                          "[ 40 0 40 ] 6 0.5 2 -1 -1 -1 yellow.png waving.png\n");
    scenery_read_flaggers(s, &t, 4);
    data_close(s);
    // Checkpoint 2, the gate flagger's first gate, is flagged, so that flagger shows its alternate
    // texture below.
    bool flagged[4] = {false, false, true, false};
    flagger_race r = {};
    // Ready two 128-tick steps before the current tick, with the leader's progress still at -1.
    r.ready_tick = 5 * 128;
    r.tick = 7 * 128;
    r.leader_progress = -1;
    r.first_lap = r.normal_lap = 4;
    r.finish_lap = 3;
    r.halfway_lap = 2;
    r.flagged = flagged;
    r.checkpoints = 4;
    flaggers_update(&t, &r);
    const scenery& g = g_scenery;
    // Past the ready tick the start flagger shows its last texture and stands at the end of its
    // walk, x = 20.
    EXPECT_EQ(g.billboards[g.start.billboard].texture, g.start.textures[4]);
    EXPECT_EQ(g.billboards[g.start.billboard].x, 20.0f);
    EXPECT_EQ(g.billboards[g.gate_flaggers[0].billboard].texture, g.gate_flaggers[0].alternate);
    // The leader reaching the last lap's checkpoints shows the last-lap flag.
    r.leader_progress = 8;  // K = 2 = L - 1
    flaggers_update(&t, &r);
    EXPECT_EQ(g.billboards[g.finish.billboard].texture, g.finish.textures[2]);
}

TEST_F(SceneryTest, LightingClampsItsPlanesAndStopsAtAnUnknownKey) {
    // The near plane 2 comes down to 0.875 and the far plane 0.1 is raised to meet it, so far does
    // not sit below near.
    read_lighting("near_plane 2\nfar_plane 0.1\nsun_vector [ 0 0 0 ]\nfog [ 0.5 0.6 0.7 ] 0.01\n");
    const lighting& l = g_scenery.light;
    EXPECT_EQ(l.near_plane, 0.875f);
    EXPECT_EQ(l.far_plane, 0.875f);
    // A sun vector of no length keeps the default direction.
    EXPECT_NEAR(l.sun[0], 1 / std::sqrt(3.0f), 1e-6);
    EXPECT_EQ(l.fog_density, 0.01f);
    // Once a file is read the sky's first texture is asked for by a default name; its id is that
    // name's length.
    EXPECT_EQ(l.sky[0], (uint32_t)strlen("@sky-n.ppm"));

    // Given alone, far 0.1 is raised only to 0.25.
    read_lighting("far_plane 0.1\n");
    EXPECT_EQ(g_scenery.light.far_plane, 0.25f);

    // Blank lines and spaces around a line are accepted; the unknown 'sunvector' ends reading, so
    // global_ambient after it never takes its 1 1 1.
    read_lighting("\n  ambient [ 0.1 0.2 0.3 ]  \nsunvector [ 1 0 0 ]\nglobal_ambient [ 1 1 1 ]\n");
    EXPECT_EQ(g_scenery.light.ambient[2], 0.3f);
    EXPECT_EQ(g_scenery.light.global_ambient[0], 0.2f);
    EXPECT_EQ(last_message(), "Error reading lighting: Unknown identifier 'sunvector'\n");

    // The second flare_element has only one number yet is kept, with a count of 0.
    read_lighting("flare_element [ 0.5 1 ] [ 1 0.5 0 ] 3 flare.png\nflare_element [ 1 ]\nflare_vector [ 0 1 0 ]\n"
                  "flare_point [ 5 6 7 ]\n");
    ASSERT_EQ(g_scenery.light.flare_count, 2);
    EXPECT_EQ(g_scenery.light.flares[0].count, 1);
    EXPECT_TRUE(g_scenery.light.flares[0].direction);
    EXPECT_EQ(g_scenery.light.flares[1].count, 0);
    EXPECT_FALSE(g_scenery.light.flares[1].direction);

    // No file: the defaults and no sky.
    scenery_read_lighting(nullptr);
    EXPECT_EQ(g_scenery.light.sky[0], 0u);
    EXPECT_EQ(g_scenery.light.fog_density, 0);
    EXPECT_EQ(g_scenery.light.flare_count, 0);
}

TEST_F(SceneryTest, CamerasTakeTheirFovOnceAndGatesAfterTheLastCameraAreDropped) {
    // fov -60 goes to the next camera only, as 60; the camera after it is back at 90, and the
    // closing nonsense line adds no camera.
    read_cameras("gate 0 1\naddcamera 10 5 20\nfov -60\naddcamera 30 5 40\naddcamera 50 5 60\n"
                 "gate 2 300 3\ngate 7\nnonsense\n");
    const scenery& g = g_scenery;
    ASSERT_EQ(g.camera_count, 3);
    EXPECT_EQ(g.cameras[0].position[1], 5.0f);
    EXPECT_EQ(g.cameras[1].fov, 60.0f);
    EXPECT_EQ(g.cameras[2].fov, 90.0f);
    EXPECT_EQ(g.gate_cameras[0], 0);
    EXPECT_EQ(g.gate_cameras[1], 0);
    EXPECT_EQ(g.gate_cameras[2], -1);  // camera 3 never came
    EXPECT_EQ(g.gate_cameras[3], -1);  // after 300, which is no gate
    EXPECT_EQ(g.gate_cameras[7], -1);
}

TEST_F(SceneryTest, CameraFovIsBroughtIntoRange) {
    // A wild angle would turn the projection inside out.
    read_cameras("fov 1000\nautofovsize inf\naddcamera 0 0 0\nfov 0.5\naddcamera 0 0 0\n"
                 "fov nan\naddcamera 0 0 0\nfov -170\nautofovsize -4\naddcamera 0 0 0\n");
    const scenery& g = g_scenery;
    ASSERT_EQ(g.camera_count, 4);
    // Angles are kept within 10 to 170 with the sign dropped: 1000 gives 170, 0.5 gives 10, -170
    // gives 170 and NaN lands within range; autofovsize inf becomes 0 and -4 becomes 4.
    EXPECT_EQ(g.cameras[0].fov, 170.0f);
    EXPECT_EQ(g.cameras[0].autofovsize, 0.0f);
    EXPECT_EQ(g.cameras[1].fov, 10.0f);
    EXPECT_GE(g.cameras[2].fov, 10.0f);
    EXPECT_LE(g.cameras[2].fov, 170.0f);
    EXPECT_EQ(g.cameras[3].fov, 170.0f);
    EXPECT_EQ(g.cameras[3].autofovsize, 4.0f);
}

TEST_F(SceneryTest, StatuesNearAPointComeOnceInOrderFromTheRegionsTheyTouch) {
    static int fake_shape;
    // The fake shape's radius is its name read as a number, so "30" makes a wide statue and "1"
    // small ones; destroy does nothing, as nothing was allocated.
    g_scenery_hooks.shape_create = [](const char* name, float* radius) {
        *radius = (float)atof(name);
        return (shape_instance*)&fake_shape;
    };
    g_scenery_hooks.shape_destroy = [](shape_instance*) {};
    float w = t.world_size;  // 256: regions 24 ft wide from 32 ft
    // Everything up to 32 ft is region 0; 56 = 32 + 24 starts region 1, and 250 near the far edge
    // gives 7.
    EXPECT_EQ(scenery_region_of(0, w), 0);
    EXPECT_EQ(scenery_region_of(31.9f, w), 0);
    EXPECT_EQ(scenery_region_of(32, w), 0);
    EXPECT_EQ(scenery_region_of(56, w), 1);
    EXPECT_EQ(scenery_region_of(250, w), 7);
    statue_create(&t, 100, 0, 100, 0, nullptr, nullptr, "30");  // wide: many regions
    statue_create(&t, 90, 0, 100, 0, nullptr, nullptr, "1");
    statue_create(&t, 200, 0, 200, 0, nullptr, nullptr, "1");
    statue_create(&t, 91, 0, 101, 0, nullptr, nullptr, nullptr);  // not solid
    scenery_build_regions(w, 0);
    int out[8];
    // Statue 0 (radius 30 at 100, 100) and statue 1 (at 90, 100) reach the point; each comes once,
    // in index order, though the wide one lies in many regions, and shapeless statue 3 is not
    // listed.
    int n = statues_near(95, 100, w, out, 8);
    EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{0, 1}));
    n = statues_near(200, 200, w, out, 8);
    EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{2}));
    scenery_build_regions(w, 1);  // the first statue is left to its owner
    n = statues_near(95, 100, w, out, 8);
    EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{1}));
}

}  // namespace
