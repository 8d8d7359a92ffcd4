// The terrain: ground queries on a small hand-made field, loading from a track
// folder (inline and PNG heights, shading, shadows, the files that must be
// there, headers that cannot be trusted), height changes and the writers.
#include <cmath>

#include "base/digest.h"
#include "files/image.h"
#include "track/terrain.h"
#include "track_files.h"

namespace {

// 5 x 5 samples (n = 1), spacing 2 ft; min 0 and max 65535 make every height
// equal to its sample value. Row j = 0 first.
const std::vector<uint16_t> small_field = {
    0, 0,  0, 0,  0,  //
    0, 20, 0, 0,  0,  //
    0, 0,  0, 0,  8,  //
    0, 0,  0, 40, 0,  //
    6, 0,  0, 0,  3,  //
};

// Frees the terrain after each test; the track folder itself is left to TrackFolder.
struct TerrainTest : TrackFolder {
    terrain t = {};
    void TearDown() override {
        terrain_free(&t);
        TrackFolder::TearDown();
    }
    // Writes the 5 x 5 field inline together with the files put_track_basics adds, enough for
    // terrain_load to succeed.
    void put_small_track() {
        put("terrain.hf", hf_inline(1, 2.0f, 0.0f, 65535.0f, small_field));
        put_track_basics(*this, 1);
    }
};

TEST_F(TerrainTest, HeightsOnBothDiagonalsAndBeyondTheBorders) {
    put_small_track();
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), nullptr));
    // Exponent 1 gives 5 samples a side; 4 gaps of 2 ft make 8 ft.
    EXPECT_EQ(t.size, 5);
    EXPECT_EQ(t.world_size, 8.0f);
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* what;
        float x, z, height;
    } cases[] = {
        // Cell (0, 0): i and j of the same parity, diagonal (0,0)-(1,1) rises to the bump of 20.
        {"same parity, below the diagonal", 1.0f, 0.5f, 5.0f},
        {"same parity, above the diagonal", 0.5f, 1.0f, 5.0f},
        {"same parity, on the diagonal", 1.0f, 1.0f, 10.0f},
        // Cell (1, 0): different parity, diagonal (2,0)-(1,1).
        {"different parity, near corner", 2.5f, 0.5f, 5.0f},
        {"different parity, far corner", 3.5f, 1.5f, 5.0f},
        // Cell (3, 2): different parity, corners 0, 8 (4,2), 40 (3,3), 0 (4,3).
        {"different parity, far triangle", 7.5f, 5.5f, 12.0f},
        {"grid point", 6.0f, 6.0f, 40.0f},
        {"left of the field", -3.0f, 8.0f, 6.0f},
        {"far left", -1e30f, 8.0f, 6.0f},
        {"right of the field, between rows", 9.0f, 5.0f, 4.0f},
        {"far right", 1e9f, 5.0f, 4.0f},
        {"infinite x", inf, 5.0f, 4.0f},
        {"beyond both far corners", inf, inf, 3.0f},
        {"NaN x", nan, 8.0f, 6.0f},
        {"NaN both", nan, nan, 0.0f},
        {"minus infinity", -inf, -inf, 0.0f},
    };
    // Far triangle traced: (7.5, 5.5) is grid (3.75, 2.75); in triangle (4,2), (3,3), (4,3) the
    // weights are 0.25, 0.25 and 0.5, so 0.25 * 8 + 0.25 * 40 + 0.5 * 0 = 12. Outside the field x
    // and z clamp to the border, and NaN counts as the low edge.
    for (const Case& c : cases) EXPECT_NEAR(terrain_height(&t, c.x, c.z), c.height, 1e-4) << c.what;
    // terrain_sample clamps grid indices the same way: (-4, 99) reads sample (0, 4), which is 6.
    EXPECT_EQ(terrain_sample(&t, -4, 99), 6.0f);
}

TEST_F(TerrainTest, GroundHeightIsZeroWhereThereIsNoFieldOrNoPlace) {
    put_small_track();
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), nullptr));
    const double nan = std::nan(""), inf = INFINITY;
    terrain empty = {};
    struct Case {
        const char* what;
        const terrain* field;
        double x, z, height;
    } cases[] = {
        {"on the field", &t, 6.0, 6.0, 40.0},
        {"beyond the border: the border's height", &t, 1e300, 5.0, 4.0},
        {"NaN x", &t, nan, 6.0, 0.0},
        {"infinite z", &t, 6.0, inf, 0.0},
        {"minus infinite x", &t, -inf, 6.0, 0.0},
        {"no terrain", nullptr, 6.0, 6.0, 0.0},
        {"a terrain without heights", &empty, 6.0, 6.0, 0.0},
    };
    // Unlike terrain_height, a non-finite coordinate gives 0 rather than a border height, while a
    // huge finite one (1e300) still clamps to the border.
    for (const Case& c : cases) EXPECT_EQ(terrain_ground_height(c.field, c.x, c.z), c.height) << c.what;
}

TEST_F(TerrainTest, FaceNormalsAreTwiceTheTriangleArea) {
    put_small_track();
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), nullptr));
    // For spacing s the normal is s^2 (-dh/dx, 1, -dh/dz).
    struct Case {
        const char* what;
        float x, z;
        float n[3];
    } cases[] = {
        {"flat cell", 3.0f, 5.0f, {0, 4, 0}},
        {"rising along z", 1.0f, 0.5f, {0, 4, -40}},
        {"rising along x", 0.5f, 1.0f, {-40, 4, 0}},
        {"beyond the left border: no slope along x", -10.0f, 7.0f, {0, 4, -12}},
        {"NaN: the corner beyond (0, 0)", std::nanf(""), std::nanf(""), {0, 4, 0}},
    };
    // With s = 2 the y part is 4. At (1, 0.5) the triangle is h = 20 * v over one 2 ft cell, so
    // dh/dz = 10 and z is -40; left of the field x clamps, leaving the rise from 0 to 6 over 2 ft
    // along z: -4 * 3 = -12.
    for (const Case& c : cases) {
        float n[3];
        terrain_face_normal(&t, c.x, c.z, n);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(n[k], c.n[k], 1e-4) << c.what << " component " << k;
    }
    // The bump at (1, 1) is surrounded by zeros: its smoothed normal is straight up.
    float n[3];
    terrain_vertex_normal(&t, 1, 1, n);
    EXPECT_NEAR(n[0], 0.0f, 1e-6);
    EXPECT_NEAR(n[1], 1.0f, 1e-6);
    EXPECT_NEAR(n[2], 0.0f, 1e-6);
}

TEST_F(TerrainTest, NormalsOfAPlane) {
    ASSERT_TRUE(terrain_create(&t, 2, 3.0f, nullptr));
    // h = 0.5 x + 0.25 z
    for (int j = 0; j < t.size; j++)
        for (int i = 0; i < t.size; i++) t.heights[i + j * t.size] = 0.5f * 3.0f * i + 0.25f * 3.0f * j;
    // The unit vertex normal of that plane is (-0.5, 1, -0.25) divided by its length.
    float len = std::sqrt(0.25f + 1.0f + 0.0625f);
    float n[3];
    terrain_vertex_normal(&t, 3, 4, n);
    EXPECT_NEAR(n[0], -0.5f / len, 1e-5);
    EXPECT_NEAR(n[1], 1.0f / len, 1e-5);
    EXPECT_NEAR(n[2], -0.25f / len, 1e-5);
    // The face normal is s^2 = 9 times the unnormalised one, (-4.5, 9, -2.25), whichever triangle
    // of the plane the point falls in.
    terrain_face_normal(&t, 7.3f, 4.1f, n);
    EXPECT_NEAR(n[0], -4.5f, 1e-4);
    EXPECT_NEAR(n[1], 9.0f, 1e-4);
    EXPECT_NEAR(n[2], -2.25f, 1e-4);

    terrain flat = {};
    ASSERT_TRUE(terrain_create(&flat, 1, 2.0f, nullptr));
    // Indices far outside the grid still give straight up on flat ground.
    for (int ij : {-100, 0, 2, 4, 100}) {
        terrain_vertex_normal(&flat, ij, 4 - ij, n);
        EXPECT_EQ(n[0], 0.0f);
        EXPECT_EQ(n[1], 1.0f);
        EXPECT_EQ(n[2], 0.0f);
    }
    terrain_face_normal(&flat, 1.0f, 3.0f, n);
    // Spacing 2: 2^2 = 4.
    EXPECT_EQ(n[1], 4.0f);
    terrain_free(&flat);
}

TEST_F(TerrainTest, TileUnderAPoint) {
    // An 8 ft field whose four tilemap bytes make 2 x 2 tiles of 4 ft, the second pair of bytes
    // covering z from 4 on.
    put("terrain.hf", hf_inline(1, 2.0f, 0.0f, 1.0f, std::vector<uint16_t>(25, 0)));
    put_track_basics(*this, 1);
    put("tileinfo", "texture @a.png\naddtile\ntexture @b.png\naddtile\ntexture @c.png\naddtile\n");
    put("tilemap", std::string("\x00\x01\x02\xc8", 4));  // 200 is past the table: becomes 2
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), nullptr));
    ASSERT_EQ(t.tiles.tile_count, 3);
    struct Case {
        float x, z;
        int tile;
    } cases[] = {
        {1, 1, 0}, {5, 1, 1}, {1, 5, 2}, {5, 5, 2}, {3.99f, 3.99f, 0}, {4, 0, 1},
        {-100, -100, 0}, {100, -5, 1}, {-5, 100, 2}, {1e30f, 1e30f, 2},
        {std::nanf(""), std::nanf(""), 0}, {INFINITY, -INFINITY, 1},
    };
    // A point on a tile edge, (4, 0), belongs to the next tile; points outside clamp to the
    // nearest tile, and NaN falls to the first.
    for (const Case& c : cases) EXPECT_EQ(terrain_tile_at(&t, c.x, c.z), c.tile) << c.x << ", " << c.z;
    // The "@" written before the name in tileinfo is not part of the tile's name.
    EXPECT_STREQ(tile_name(terrain_tile(&t, 5, 1)), "b.png");
}

TEST_F(TerrainTest, MissingRequiredFilesFailTheLoad) {
    struct Case {
        std::vector<std::string> removed;
        std::string named;
    } cases[] = {
        {{"terrain.hf"}, "terrain.hf"},
        {{"shadingx2.ppm"}, "shading.ppm"},
        {{"tileinfo"}, "texturelist"},
        {{"tilemap"}, "tilemap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        // The track is written afresh before each removal, so each case misses one file; the
        // message names the name looked for last, shading.ppm or texturelist, and on failure
        // heights and tiles stay null.
        put_small_track();
        for (const std::string& f : c.removed) remove_file(f);
        EXPECT_FALSE(terrain_load(&t, folder.c_str(), nullptr));
        EXPECT_EQ(last_message(), "Can't open '" + path(c.named) + "'");
        EXPECT_EQ(t.heights, nullptr);
        EXPECT_EQ(t.tiles.tiles, nullptr);
    }
}

TEST_F(TerrainTest, ShadingAndShadowFiles) {
    put_small_track();
    remove_file("shadingx2.ppm");
    put("shading.ppm", netpbm(true, 5, 5, 201));  // full intensity: halved
    put("shadows.pgm", netpbm(false, 5, 5, 55));  // 255 lit: inverted
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), nullptr));
    // 201 halved with the remainder dropped gives 100; the shadow 55 inverted gives 255 - 55 =
    // 200.
    EXPECT_EQ(t.shading[0], 100);
    EXPECT_EQ(t.shading[5 * 5 * 3 - 1], 100);
    EXPECT_EQ(t.shadow[7], 200);

    put("shadingx2.ppm", netpbm(true, 5, 5, 201));  // preferred, taken as it is
    remove_file("shadows.pgm");
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), nullptr));
    EXPECT_EQ(t.shading[0], 201);
    // With shadows.pgm gone every shadow byte is 0.
    EXPECT_EQ(t.shadow[7], 0);
}

TEST_F(TerrainTest, BadShadingOrShadowsFailTheLoad) {
    struct Case {
        const char* file;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"shadingx2.ppm", netpbm(true, 3, 3, 1), "Bad shading dimensions (3x3)"},
        {"shadingx2.ppm", "P6 5 5 255\nshort", "Error reading shading"},
        {"shadingx2.ppm", netpbm(false, 5, 5, 1), "Error reading shading"},
        {"shadows.pgm", "P5 5 5 0\n", "Error reading shadows"},
        {"shadows.pgm", netpbm(false, 4, 5, 1), "Bad shadows dimensions (4x5)"},
    };
    // Wrong sizes, a short file, a grey picture where colour shading is wanted and a shadow
    // maximum of 0 each fail; the optional shadows.pgm is removed after each case so a bad one
    // cannot carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        put_small_track();
        put(c.file, c.bytes);
        message_clear();
        EXPECT_FALSE(terrain_load(&t, folder.c_str(), nullptr));
        EXPECT_EQ(t.heights, nullptr);
        EXPECT_EQ(last_message(), c.message);
        remove_file("shadows.pgm");
    }
}

TEST_F(TerrainTest, BadHeaderIsRefusedBeforeAllocating) {
    const char* headers[] = {
        "0 1 0 1\n:",      // exponent below 1
        "13 1 0 1\n:",     // exponent above 12
        "-1 1 0 1\n",      //
        "3 0 0 1\n",       // spacing 0
        "3 -2 0 1\n",      // negative spacing
        "3 nan 0 1\n",     //
        "3 inf 0 1\n",     //
        "3 1e-45 0 1\n",   // its inverse is infinite
        "12 1e35 0 1\n",   // the field's size is infinite
        "3 1 5 1\n",       // min above max
        "3 1 nan 1\n",     //
        "3 1 0 inf\n",     //
        "3 1 0\n",         // a number missing
        "x 1 0 1\n",       //
        "",                //
        "99999999999999999999 1 0 1\n",
    };
    for (const char* header : headers) {
        SCOPED_TRACE(header);
        put_small_track();
        put("terrain.hf", header);
        message_clear();
        // Each bad header gives two messages: the one about the parameters, then the general read
        // error as the last.
        EXPECT_FALSE(terrain_load(&t, folder.c_str(), nullptr));
        EXPECT_EQ(last_message(1), "Bad height field parameters");
        EXPECT_EQ(last_message(), "Error reading heights");
        EXPECT_EQ(t.heights, nullptr);
    }
}

TEST_F(TerrainTest, ShortInlineHeightsFail) {
    put_small_track();
    std::string whole = hf_inline(1, 2.0f, 0.0f, 65535.0f, small_field);
    // One byte short of the samples: the header is accepted, so only the read error appears.
    put("terrain.hf", whole.substr(0, whole.size() - 1));
    EXPECT_FALSE(terrain_load(&t, folder.c_str(), nullptr));
    EXPECT_EQ(last_message(), "Error reading heights");
    EXPECT_FALSE(shown("Bad height field parameters"));
    EXPECT_EQ(t.heights, nullptr);
}

// A PNG of 16-bit grey samples (or 8-bit when wide is false).
void put_png(const TrackFolder& f, int w, int h, const std::vector<int>& samples, bool wide) {
    image img = {};
    // One channel of 2 bytes per sample for 16-bit, 1 byte for 8-bit.
    ASSERT_TRUE(image_alloc(&img, w, h, 1, wide ? 2 : 1));
    for (int k = 0; k < w * h; k++) {
        if (wide)
            ((uint16_t*)img.pixels)[k] = (uint16_t)samples[k];
        else
            img.pixels[k] = (uint8_t)samples[k];
    }
    ASSERT_TRUE(image_save(f.path("terrain.png").c_str(), &img));
    image_free(&img);
}

TEST_F(TerrainTest, HeightsFromPng) {
    put_track_basics(*this, 1);
    // A header without samples, min -10 and max 30: heights then come from terrain.png over a
    // range of 40.
    put("terrain.hf", "1 2 -10 30\n");

    // No picture: a flat field at min height.
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), nullptr));
    EXPECT_EQ(terrain_height(&t, 3, 3), -10.0f);
    EXPECT_EQ(terrain_sample(&t, 4, 4), -10.0f);

    // One pixel: flat at its height.
    put_png(*this, 1, 1, {16384}, true);
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), nullptr));
    // 16384 of 65535 along the 40 ft range from -10, which is about 0.
    EXPECT_NEAR(terrain_sample(&t, 0, 0), -10.0f + 40.0f * 16384 / 65535, 1e-4);
    EXPECT_EQ(terrain_sample(&t, 4, 4), terrain_sample(&t, 0, 0));

    // 8-bit 255 is exactly max; a smaller picture repeats its last column and row.
    put_png(*this, 2, 2, {0, 255, 51, 255}, false);
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), nullptr));
    // 8-bit samples are widened by 257, so 255 is 65535, exactly 30; samples past the picture take
    // its last column or row, so (4, 0) reads pixel (1, 0).
    EXPECT_EQ(terrain_sample(&t, 0, 0), -10.0f);
    EXPECT_EQ(terrain_sample(&t, 1, 0), 30.0f);
    EXPECT_EQ(terrain_sample(&t, 4, 0), 30.0f);
    EXPECT_NEAR(terrain_sample(&t, 0, 3), -10.0f + 40.0f * 51 * 257 / 65535, 1e-4);

    // A picture that cannot be read: flat at min, without a message.
    put("terrain.png", "\x89PNG broken");
    message_clear();
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), nullptr));
    EXPECT_EQ(terrain_sample(&t, 2, 2), -10.0f);
    // next still 0: nothing was added to the message ring.
    EXPECT_EQ(g_messages.next, 0);
}

TEST_F(TerrainTest, HeightHashIsTheSameForBothSources) {
    std::vector<uint16_t> samples(25);
    // Values run from 7 to 24 * 2621 + 7 = 62911, all within 16 bits.
    for (int k = 0; k < 25; k++) samples[k] = (uint16_t)(k * 2621 + 7);
    std::string le;
    // The expected hash is SHA-1 over the samples as 16-bit little-endian pairs, low byte first.
    for (uint16_t v : samples) le += std::string{(char)(v & 255), (char)(v >> 8)};
    sha1_context c;
    uint8_t expected[20];
    sha1_begin(&c);
    sha1_add(&c, le.data(), le.size());
    sha1_end(&c, expected);

    put_track_basics(*this, 1);
    put("terrain.hf", hf_inline(1, 1.0f, 0.0f, 1.0f, samples));
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), nullptr));
    EXPECT_EQ(0, memcmp(t.height_hash, expected, 20));

    put("terrain.hf", "1 1 0 1\n");
    // The header now has no samples, so the same values come from a 5 x 5 PNG and must hash alike.
    put_png(*this, 5, 5, std::vector<int>(samples.begin(), samples.end()), true);
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), nullptr));
    EXPECT_EQ(0, memcmp(t.height_hash, expected, 20));
}

TEST_F(TerrainTest, NormalMapOnlyWithShadersDynamicLightingAndACopyMethod) {
    put_small_track();
    // The file holds 255 - 30; loading inverts it to a shadow of 30.
    put("shadows.pgm", netpbm(false, 5, 5, 255 - 30));
    terrain_setup setup;
    terrain_setup_defaults(&setup);
    setup.shaders = true;
    setup.light.dynamic = true;
    setup.method = ground_method_texsubimage;
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), &setup));
    // Shaders and dynamic lighting are not enough: the texsubimage method builds no normal map,
    // the fbo method does.
    EXPECT_EQ(t.normal_map, nullptr);
    setup.method = ground_method_fbo;
    ASSERT_TRUE(terrain_load(&t, folder.c_str(), &setup));
    ASSERT_NE(t.normal_map, nullptr);
    // Grid point (3, 0) and its neighbours are flat: (128, 255 - shadow, 128).
    const uint8_t* px = t.normal_map + 3 * 3;
    EXPECT_EQ(px[0], 128);
    EXPECT_EQ(px[1], 255 - 30);
    EXPECT_EQ(px[2], 128);
    // Grid point (0, 1) has the bump to its right: the normal leans to -x.
    EXPECT_LT(t.normal_map[(0 + 1 * 5) * 3], 128);
}

struct DeformTest : TerrainTest {
    void SetUp() override {
        TerrainTest::SetUp();
        terrain_lighting light = {{0, 1, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, false};
        ASSERT_TRUE(terrain_create(&t, 3, 1.0f, &light));  // 17 x 17, spacing 1
        // 0x77 in every byte marks shading not yet rewritten; reshaded() looks for a first byte
        // that differs.
        memset(t.shading, 0x77, (size_t)t.size * t.size * 3);
    }
    float h(int i, int j) { return t.heights[i + j * t.size]; }
    // Whether the shading of (i, j) was rewritten since SetUp.
    bool reshaded(int i, int j) { return t.shading[(i + j * t.size) * 3] != 0x77; }
};

TEST_F(DeformTest, RaisesWithASmoothFallOffAndReshadesOnlyItsRectangle) {
    // Centre (8, 8), radius 2, amount 1: height = amount * (2 t^3 - 3 t^2 + 1) for t = distance /
    // radius, so 1 at the centre, 0.5 at t = 1/2, about 0.2071 at t = 0.7071 and 0 from the radius
    // out.
    terrain_deform(&t, 8.0f, 8.0f, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(h(8, 8), 1.0f);
    EXPECT_FLOAT_EQ(h(9, 8), 0.5f);           // t = 1/2: 2/8 - 3/4 + 1
    EXPECT_NEAR(h(7, 7), 0.2071068f, 1e-6);   // t = sqrt(2)/2
    EXPECT_EQ(h(10, 8), 0.0f);                // at the radius
    EXPECT_EQ(h(6, 8), 0.0f);
    EXPECT_EQ(t.max_height, 1.0f);
    EXPECT_EQ(t.modified, terrain_changed | terrain_unsaved);
    EXPECT_EQ(t.change_counter, 2);
    // The rectangle (cx - m, cz - m) .. (cx + m + 1, cz + m + 1) = 6..11, nothing else.
    for (int j = 0; j < t.size; j++)
        for (int i = 0; i < t.size; i++) {
            // With m = 2 the rectangle runs from 8 - 2 = 6 to 8 + 2 + 1 = 11 on both axes;
            // dirty_i0 and dirty_j1 hold two of its bounds.
            bool inside = i >= 6 && i <= 11 && j >= 6 && j <= 11;
            EXPECT_EQ(reshaded(i, j), inside) << i << ", " << j;
        }
    EXPECT_EQ(t.dirty_i0, 6);
    EXPECT_EQ(t.dirty_j1, 11);
    // Flat ground under the sun straight above: (1 + 0.5) / 2 of full.
    EXPECT_EQ(t.shading[(11 + 11 * t.size) * 3], 191);
    EXPECT_LT(t.shading[(9 + 8 * t.size) * 3], 191);  // on the slope

    terrain_deform(&t, 8.0f, 8.0f, 2.0f, -3.0f);
    // The centre goes down by 3 from 1 to -2. max_height stays 1 though no sample is above 0 any
    // more: the range is only widened.
    EXPECT_FLOAT_EQ(h(8, 8), -2.0f);
    EXPECT_EQ(t.min_height, -2.0f);
    EXPECT_EQ(t.max_height, 1.0f);
}

TEST_F(DeformTest, LockKeepsHeightsButStillReshadesAndCounts) {
    // The lock stops the height change and the modified flags, but the counter still moves and the
    // same 6..11 rectangle is reshaded.
    t.deform_lock = true;
    terrain_deform(&t, 8.0f, 8.0f, 2.0f, 1.0f);
    EXPECT_EQ(h(8, 8), 0.0f);
    EXPECT_EQ(t.modified, 0);
    EXPECT_EQ(t.change_counter, 2);
    EXPECT_TRUE(reshaded(6, 6));
    EXPECT_FALSE(reshaded(5, 6));
}

TEST_F(DeformTest, EdgesAndNonsenseStayInsideTheGrid) {
    terrain_deform(&t, 0.0f, 0.0f, 3.0f, 1.0f);  // at the corner
    EXPECT_FLOAT_EQ(h(0, 0), 1.0f);
    // A centre past the far corner still raises the corner sample, 0.71 ft away and so inside the
    // radius of 1.
    terrain_deform(&t, 16.5f, 16.5f, 1.0f, 1.0f);  // past the far corner
    EXPECT_GT(h(16, 16), 0.0f);
    int counter = t.change_counter;
    // A radius covering the whole field counts as one change.
    terrain_deform(&t, 1e30f, -1e30f, 1e30f, 1.0f);  // a radius reaching the whole field
    EXPECT_EQ(t.change_counter, counter + 1);
    // A NaN centre, an infinite radius and an amount of 0 each leave the counter where it was.
    terrain_deform(&t, std::nanf(""), 3.0f, 2.0f, 1.0f);
    terrain_deform(&t, 3.0f, 3.0f, INFINITY, 1.0f);
    terrain_deform(&t, 3.0f, 3.0f, 2.0f, 0.0f);  // no change at all
    EXPECT_EQ(t.change_counter, counter + 1);
}

TEST_F(TerrainTest, WrittenFilesLoadBack) {
    // Exponent 2, spacing 1.5: 9 x 9 samples with heights between -9 and 15.
    ASSERT_TRUE(terrain_create(&t, 2, 1.5f, nullptr));
    for (int k = 0; k < t.size * t.size; k++) t.heights[k] = std::sin(k * 0.37f) * 12.0f + 3.0f;
    // The file stores heights as 16-bit steps between min and max, so the range is brought up to
    // date before writing.
    terrain_update_range(&t);
    t.shadow[4] = 77;
    terrain_reshade(&t, 0, 0, t.size - 1, t.size - 1);
    std::vector<float> heights(t.heights, t.heights + t.size * t.size);
    std::vector<uint8_t> shading(t.shading, t.shading + t.size * t.size * 3);
    // One 16-bit step over this range: the most a height may move when written and read back.
    float step = (t.max_height - t.min_height) / 65535.0f;

    ASSERT_TRUE(terrain_write_hf(&t, path("terrain.hf").c_str(), true));
    ASSERT_TRUE(terrain_write_shading(&t, path("shadingx2.ppm").c_str()));
    ASSERT_TRUE(terrain_write_shadows(&t, path("shadows.pgm").c_str()));
    // A load also needs tileinfo and tilemap; one tile and 16 zero bytes serve.
    put("tileinfo", "addtile\n");
    put("tilemap", std::string(16, '\0'));
    terrain loaded = {};
    ASSERT_TRUE(terrain_load(&loaded, folder.c_str(), nullptr));
    EXPECT_EQ(loaded.exponent, 2);
    EXPECT_EQ(loaded.spacing, 1.5f);
    for (size_t k = 0; k < heights.size(); k++) ASSERT_NEAR(loaded.heights[k], heights[k], step) << k;
    // Shading and shadow bytes come back exactly.
    EXPECT_EQ(0, memcmp(loaded.shading, shading.data(), shading.size()));
    EXPECT_EQ(loaded.shadow[4], 77);
    uint8_t inline_hash[20];
    memcpy(inline_hash, loaded.height_hash, 20);

    // The same heights through "terrain.png".
    ASSERT_TRUE(terrain_write_hf(&t, path("terrain.hf").c_str(), false));
    ASSERT_TRUE(terrain_write_height_png(&t, path("terrain.png").c_str()));
    terrain_free(&loaded);
    ASSERT_TRUE(terrain_load(&loaded, folder.c_str(), nullptr));
    for (size_t k = 0; k < heights.size(); k++) ASSERT_NEAR(loaded.heights[k], heights[k], step) << k;
    // Both sources must give the height hash of the inline load.
    EXPECT_EQ(0, memcmp(loaded.height_hash, inline_hash, 20));
    terrain_free(&loaded);
}

}  // namespace
