// Textures without a GL context: format recognition, tags, mip chains and
// the reductions, the cache with its generations, links, animated
// sequences, pixel images, skin lists and the PNG writers. The uploads go to
// a backend that records them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/log.h"
#include "render/render_fixture.h"
#include "render/settings.h"
#include "track/tile.h"

namespace {

// Only the first mip level is copied out of a recorded upload, because the chain stores level 0
// first. That level is width * height * channels bytes long, and the smaller levels follow it.
std::vector<uint8_t> level0(const recorded_texture& r) {
    return std::vector<uint8_t>(r.chain.begin(), r.chain.begin() + (size_t)r.width * r.height * r.channels);
}

// Copying the image's bytes into a vector, sized by image_bytes, lets whole pictures be compared
// with EXPECT_EQ.
std::vector<uint8_t> pixels_of(const image& img) {
    return std::vector<uint8_t>(img.pixels, img.pixels + image_bytes(&img));
}

// ---------------------------------------------------------------------------
// Recognition and tags

TEST(TextureFormat, RecognisedByFirstTokenOrPngSignature) {
    const std::string png_signature("\x89PNG\r\n\x1a\n", 8);
    struct format_case {
        std::string bytes;
        int format;
    } cases[] = {
        {"J7\n2 2\n", texture_format_j7},
        {"  \n J6 4 4\n", texture_format_j6},
        {"P3\n1 1 255\n", texture_format_ppm},
        {"P6 1 1 255\n", texture_format_ppm},
        {"ANIM1 1 1 1 0", texture_format_anim},
        {"LINK @other.png", texture_format_link},
        {png_signature + "rest", texture_format_png},
        {"J77 2 2", texture_format_unknown},   // the whole token counts
        {"LINKS @x", texture_format_unknown},
        {"P5 1 1 255", texture_format_unknown},  // grey pictures are not textures
        {"JM2 9 rider", texture_format_unknown},
        {png_signature.substr(0, 7), texture_format_unknown},
        {"", texture_format_unknown},
    };
    // Detection looks only at the leading bytes. Whitespace before the first token is skipped (the
    // J6 case), and the token must match as a whole word. A PNG needs its complete signature, so
    // seven of its bytes, or an empty buffer, are unknown.
    for (const format_case& c : cases)
        EXPECT_EQ(texture_format_detect((const uint8_t*)c.bytes.data(), c.bytes.size()), c.format)
            << "bytes: " << c.bytes;
}

TEST_F(RenderFiles, TagsComeFromTextChunksBeforeAndAfterThePictureThenTheInfoFile) {
    image img = make_picture(4, 4, 3, [](int x, int y, int c) { return x * 40 + y + c; });
    std::string png = png_bytes(install, img);
    image_free(&img);
    // A compressed text chunk after the picture data.
    std::string text = "[compress]";
    // compressBound gives the worst-case size. compress then lowers packed_size to the bytes it
    // actually wrote, and the resize trims the buffer to that size.
    uLongf packed_size = compressBound(text.size());
    std::string packed(packed_size, '\0');
    ASSERT_EQ(compress((Bytef*)packed.data(), &packed_size, (const Bytef*)text.data(), text.size()), Z_OK);
    packed.resize(packed_size);
    // Explicit lengths keep the chunks' embedded zero bytes. The tEXt keyword takes 7 bytes plus
    // its terminator plus 15 bytes of text, for 23. zTXt adds a compression-method byte (9 bytes
    // before the data). iTXt adds a compression flag, a method byte, a language tag with its
    // terminator, and an empty translated keyword, for 20 bytes in all.
    std::string before = png_chunk("tEXt", std::string("Comment\0[mip_max_alpha]", 23));
    std::string after = png_chunk("zTXt", std::string("Comment\0\0", 9) + packed) +
                        png_chunk("iTXt", std::string("Comment\0\0\0en\0\0[late]", 20));
    put("tagged.png", png_with_chunks(png, before, after));
    put("tagged.png.info", "[numberbackground:0 0 0]\n");

    uint32_t handle = texture_get("@tagged.png");
    ASSERT_NE(handle, 0u);
    // Tags are joined with no separator, in file order. The tEXt chunk comes before the picture
    // data, then the zTXt and iTXt chunks after it, and the .info file's text comes last with its
    // own newline kept.
    EXPECT_STREQ(texture_info(handle), "[mip_max_alpha][compress][late][numberbackground:0 0 0]\n");
    EXPECT_STREQ(texture_name(handle), "@tagged.png");
    EXPECT_TRUE(recorded_find(handle)->flags & texture_compress) << "Yes + [compress]";
}

TEST_F(RenderFiles, CompressionFollowsTheSettingAndOnlyForPngs) {
    image img = noise_picture(8, 8, 3);
    std::string plain = png_bytes(install, img);
    std::string tagged = png_with_chunks(plain, png_chunk("tEXt", std::string("k\0[compress]", 12)), "");
    put("plain.png", plain);
    put("tagged.png", tagged);
    put("j6.ppm", j_bytes(install, img, 3));
    image_free(&img);
    // Setting 0 never compresses. Setting 1 compresses only PNGs tagged [compress]. Setting 2
    // compresses every PNG, but a J6 picture is still left uncompressed.
    struct compress_case {
        int setting;  // 0 No, 1 Yes, 2 Always
        const char* name;
        bool compressed;
    } cases[] = {
        {0, "@tagged.png", false}, {1, "@tagged.png", true},  {1, "@plain.png", false},
        {2, "@plain.png", true},   {2, "@j6.ppm", false},
    };
    for (const compress_case& c : cases) {
        // Emptying the whole cache before each case forces a fresh load under the new setting.
        // Otherwise the upload cached for the same name under an earlier setting would come back.
        texture_collect(true);
        g_config.texture_compress.index = c.setting;
        uint32_t handle = texture_get(c.name);
        ASSERT_NE(handle, 0u) << c.name;
        EXPECT_EQ((recorded_find(handle)->flags & texture_compress) != 0, c.compressed)
            << c.name << " with setting " << c.setting;
    }
}

// Only a whole "-repeat", "-hrepeat" or "-vrepeat" right before the extension sets repeat flags.
// "-repeat" sets both axes, while "-repeating" sets none.
TEST_F(RenderFiles, RepeatFlagsComeFromTheName) {
    image img = noise_picture(4, 4, 3);
    struct repeat_case {
        const char* name;
        int flags;
    } cases[] = {
        {"@fence.png", 0},
        {"@fence-repeat.png", texture_repeat_s | texture_repeat_t},
        {"@fence-hrepeat.png", texture_repeat_s},
        {"@fence-vrepeat.png", texture_repeat_t},
        {"@fence-repeating.png", 0},
    };
    for (const repeat_case& c : cases) {
        // put takes the file name without the '@' that texture_get expects, hence the + 1.
        put(c.name + 1, png_bytes(install, img));
        uint32_t handle = texture_get(c.name);
        ASSERT_NE(handle, 0u) << c.name;
        EXPECT_EQ(recorded_find(handle)->flags & (texture_repeat_s | texture_repeat_t), c.flags) << c.name;
    }
    image_free(&img);
}

// The suffix goes between the base name and its extension. For the normal map a .seq file wins
// over a .png file, and the leading '!' does not stop the lookup. A missing companion gives 0, and
// so does a name with no extension. texture_companion_find tries the names in order, so the second
// name, "crf", supplies crf_spec.ppm.
TEST_F(RenderFiles, CompanionMapsAreFoundBySuffixAndExtensionOrder) {
    image img = noise_picture(4, 4, 4);
    put("bikes/crf-red_norm.png", png_bytes(install, img));
    put("bikes/crf-red_norm.seq", "ANIM1 1 1 1 0\n0\n" + j_bytes(install, img, 4));
    put("bikes/crf_spec.ppm", "P3\n1 1 255\n1 2 3\n");
    image_free(&img);
    uint32_t normal = texture_companion_get("!@bikes/crf-red.png", "_norm");
    EXPECT_STREQ(texture_name(normal), "@bikes/crf-red_norm.seq") << ".seq before .png";
    EXPECT_EQ(texture_companion_get("@bikes/crf-red.png", "_spec"), 0u);
    const char* names[] = {"@bikes/crf-red.png", "@bikes/crf.png"};
    EXPECT_STREQ(texture_name(texture_companion_find(names, 2, "_spec")), "@bikes/crf_spec.ppm");
    EXPECT_EQ(texture_companion_get("@bikes/noextension", "_norm"), 0u);
}

// ---------------------------------------------------------------------------
// Mip chains and the reductions

TEST(MipChain, LevelsHalveEachSideDownToOnePixel) {
    // Each level halves both sides, rounding down, but no side goes below 1. So the level count is
    // one more than log2 of the longer side: 256 x 128 gives 9 levels, and 2 x 8 runs 2x8, 1x4,
    // 1x2, 1x1.
    struct chain_case {
        int width, height;
        int levels;
        int64_t pixels;  // over all levels
    } cases[] = {
        {1, 1, 1, 1},
        {4, 1, 3, 4 + 2 + 1},
        {2, 8, 4, 16 + 4 + 2 + 1},
        {256, 128, 9, 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 2 + 1},
    };
    for (const chain_case& c : cases) {
        EXPECT_EQ(mip_level_count(c.width, c.height), c.levels) << c.width << "x" << c.height;
        // The chain's size is the pixel total over all levels times the channel count.
        EXPECT_EQ(mip_chain_bytes(c.width, c.height, 3), c.pixels * 3) << c.width << "x" << c.height;
        int w, h;
        // Whatever the shape, the last level is a single pixel.
        mip_level_size(c.width, c.height, c.levels - 1, &w, &h);
        EXPECT_EQ(w * h, 1);
    }
}

// mip_reduce turns one 2 x 2 block, or a pair when a side is 1, into one pixel. In "weights 3:1"
// the colour is (0 * 192 + 100 * 64) / 256 = 25 and the alpha is (192 + 64) / 4 = 64. With one
// opaque texel the colour stays 200 while the alpha is 255 / 4, which rounds down to 63;
// [mip_max_alpha] keeps 255 instead. A block that is all clear or all opaque is averaged plainly.
TEST(MipChain, ColourIsWeightedByAlphaUnlessTheBlockIsAllClearOrAllOpaque) {
    struct block_case {
        const char* what;
        int width, height;  // 2 x 2 block or a pair
        std::vector<uint8_t> pixels;
        bool max_alpha;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"one opaque texel keeps its colour", 2, 2,
         {200, 0, 0, 255, 0, 200, 0, 0, 0, 200, 0, 0, 0, 200, 0, 0}, false, {200, 0, 0, 63}},
        {"the largest alpha with [mip_max_alpha]", 2, 2,
         {200, 0, 0, 255, 0, 200, 0, 0, 0, 200, 0, 0, 0, 200, 0, 0}, true, {200, 0, 0, 255}},
        {"all clear: plain average", 2, 2, {0, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0}, false, {75, 0, 0, 0}},
        {"all opaque: plain average, rounded down", 2, 2,
         {1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, 5, 0, 0, 255}, false, {2, 0, 0, 255}},
        {"weights 3:1", 2, 2, {0, 0, 0, 192, 100, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0}, false, {25, 0, 0, 64}},
        {"a pair when a side is 1", 2, 1, {200, 10, 0, 255, 0, 90, 0, 0}, false, {200, 10, 0, 127}},
        {"a clear pair: plain average", 1, 2, {200, 10, 0, 0, 0, 90, 0, 0}, false, {100, 50, 0, 0}},
    };
    for (const block_case& c : cases) {
        std::vector<uint8_t> out(4);
        mip_reduce(c.pixels.data(), c.width, c.height, 4, c.max_alpha, out.data());
        EXPECT_EQ(out, c.expected) << c.what;
    }
    // Without an alpha channel every block is a plain average, rounded down. Red is (1 + 2 + 3 +
    // 5) / 4 = 2.75, giving 2. Green is 110 / 4 = 27.5, giving 27. Blue is 403 / 4, giving 100.
    const uint8_t rgb[] = {1, 10, 100, 2, 20, 100, 3, 30, 100, 5, 50, 103};
    uint8_t out[3];
    mip_reduce(rgb, 2, 2, 3, false, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{2, 27, 100}));
}

// Each unit of detail drops one level, but only while both sides are above 128. 1024 x 1024 at
// detail 2 gives 256 x 256. 2048 x 512 at detail 4 stops after two drops, at 512 x 128, and 256 x
// 128 drops nothing.
TEST_F(RenderFiles, DetailDropsLevelsWhileBothSidesAreAbove128) {
    struct detail_case {
        int width, height, detail;
        int expected_width, expected_height;
    } cases[] = {
        {1024, 1024, 2, 256, 256},
        {256, 128, 2, 256, 128},  // 128 is not above 128
        {2048, 512, 4, 512, 128},
        {512, 512, 0, 512, 512},
    };
    for (const detail_case& c : cases) {
        image img = noise_picture(c.width, c.height, 3);
        texture_prepared t;
        ASSERT_TRUE(texture_prepare(&img, nullptr, c.detail, "@noise.png", &t));
        EXPECT_EQ(t.chain.width, c.expected_width) << c.width << "x" << c.height << " detail " << c.detail;
        EXPECT_EQ(t.chain.height, c.expected_height) << c.width << "x" << c.height << " detail " << c.detail;
        EXPECT_EQ(t.flat_dropped, 0) << "noise carries detail";
        // The levels kept are those of the whole picture's chain.
        mip_chain full;
        ASSERT_TRUE(mip_chain_build(img.pixels, c.width, c.height, 3, false, &full));
        // The kept chain must equal, byte for byte, the tail of the full picture's chain, starting
        // at the level that detail_dropped names.
        int64_t offset = mip_level_offset(c.width, c.height, 3, t.detail_dropped);
        EXPECT_EQ(0, memcmp(t.chain.pixels, full.pixels + offset, (size_t)mip_chain_bytes(t.chain.width, t.chain.height, 3)));
        mip_chain_free(&full);
        texture_prepared_free(&t);
        image_free(&img);
    }
}

// Detail 2 would reduce this 512 picture to 128. Collecting the cache between the two requests
// makes the '!' request load anew, rather than return the reduced upload cached under the same
// name.
TEST_F(RenderFiles, BangNameLoadsWithoutTheDetailReduction) {
    image img = noise_picture(512, 512, 3);
    put("big.png", png_bytes(install, img));
    image_free(&img);
    g_render_settings.texture_detail = 2;
    EXPECT_EQ(recorded_find(texture_get("@big.png"))->width, 128);
    texture_collect(true);
    uint32_t full = texture_get("!@big.png");
    EXPECT_EQ(recorded_find(full)->width, 512);
    EXPECT_STREQ(texture_name(full), "@big.png") << "the ! is not part of the name";
}

// A 2n x 2n enlargement with the same 3/4 - 1/4 filter the level test uses.
image enlarge(const image& small) {
    // Edge reads are clamped, so the border texels repeat outward.
    int w = small.width, h = small.height;
    auto at = [&](int x, int y, int c) {
        x = x < 0 ? 0 : (x >= w ? w - 1 : x);
        y = y < 0 ? 0 : (y >= h ? h - 1 : y);
        return small.pixels[((size_t)y * w + x) * 3 + c];
    };
    return make_picture(w * 2, h * 2, 3, [&](int x, int y, int c) {
        // An even output x leans toward the texel on its left, and an odd one toward the texel on
        // its right; y works the same way. The nearest texel counts 3/4 and that neighbour 1/4.
        int nx = x / 2, fx = x % 2 ? nx + 1 : nx - 1;
        int ny = y / 2, fy = y % 2 ? ny + 1 : ny - 1;
        int a = (3 * at(nx, ny, c) + at(fx, ny, c)) >> 2;
        int b = (3 * at(nx, fy, c) + at(fx, fy, c)) >> 2;
        // The result blends the two row results 3:1, and each >> 2 divides by 4 rounding down.
        return (3 * a + b) >> 2;
    });
}

// The 512 picture is built from the 256 one, so its top level holds nothing the level below lacks.
// texture_prepare drops it, counts it in flat_dropped and reports the sizes. The 32-pixel waves
// keep the 256 level itself from being dropped.
TEST_F(RenderFiles, LevelsWithoutDetailAreDroppedAndReported) {
    // Waves of 32 pixels: smooth enough to enlarge, too detailed to reduce.
    const double step = 2 * 3.141592653589793 / 32;
    image small = make_picture(256, 256, 3, [step](int x, int y, int c) {
        return (int)(127 + 100 * std::sin(step * (x + c * 5)) * std::cos(step * y));
    });
    image big = enlarge(small);
    texture_prepared t;
    ASSERT_TRUE(texture_prepare(&big, nullptr, 0, "@smooth.png", &t));
    EXPECT_EQ(t.chain.width, 256);
    EXPECT_EQ(t.flat_dropped, 1);
    EXPECT_TRUE(shown(messages(), "@smooth.png reduced to 256x256 (originally 512x512)"));
    texture_prepared_free(&t);

    // A flat picture goes down to 16 on its longer side and no further.
    image flat = make_picture(64, 32, 4, [](int, int, int c) { return 50 + c; });
    ASSERT_TRUE(texture_prepare(&flat, nullptr, 0, "@flat.png", &t));
    EXPECT_EQ(t.chain.width, 16);
    EXPECT_EQ(t.chain.height, 8);
    texture_prepared_free(&t);
    image_free(&flat);
    image_free(&small);
    image_free(&big);
}

TEST_F(RenderFiles, NonPowerOfTwoPicturesAreResampledNearestAndReported) {
    image noise = noise_picture(100, 60, 1);
    // The red and green channels hold each pixel's own x and y, so a resampled pixel shows which
    // source pixel it came from. The noise in blue keeps every level from being dropped as flat.
    image img = make_picture(100, 60, 3, [&](int x, int y, int c) {
        return c == 0 ? x : (c == 1 ? y : noise.pixels[y * 100 + x]);  // noise keeps every level
    });
    image_free(&noise);
    put("odd.png", png_bytes(install, img));
    image_free(&img);
    uint32_t handle = texture_get("@odd.png");
    ASSERT_NE(handle, 0u);
    const recorded_texture& r = *recorded_find(handle);
    // Each side goes to a power of two below it here: 100 becomes 64 and 60 becomes 32.
    EXPECT_EQ(r.width, 64);
    EXPECT_EQ(r.height, 32);
    // Pixel (10, 5) comes from (10 * 100 / 64, 5 * 60 / 32) = (15, 9).
    const uint8_t* p = r.chain.data() + (5 * 64 + 10) * 3;
    EXPECT_EQ(p[0], 15);
    EXPECT_EQ(p[1], 9);
    EXPECT_TRUE(shown(messages(), "Warning: Non power of 2 texture '@odd.png'"));
}

TEST_F(RenderFiles, CustomMipLevelsAreTakenFromThePicture) {
    // An 8 x 4 texture: level 0 on top, then levels 1 (4 x 2), 2 (2 x 1) and
    // 3 (1 x 1) side by side below it, each in a colour of its own.
    image img = make_picture(8, 6, 3, [](int x, int y, int c) {
        // Rows 0 to 3 are level 0. Under them, x 0-3 is level 1, row 4 of x 4-5 is level 2, and
        // (6, 4) is level 3. Everything else gets 9, a filler value that must not appear in any
        // level.
        int level = y < 4 ? 0 : (x < 4 ? 1 : (x < 6 ? (y == 4 ? 2 : 9) : (x == 6 && y == 4 ? 3 : 9)));
        return level * 20 + c;
    });
    texture_prepared t;
    ASSERT_TRUE(texture_prepare(&img, "[mip_custom]", 0, "@custom.png", &t));
    EXPECT_EQ(t.chain.width, 8);
    EXPECT_EQ(t.chain.height, 4);
    for (int level = 0; level < 4; level++) {
        int w, h;
        mip_level_size(8, 4, level, &w, &h);
        const uint8_t* p = t.chain.pixels + mip_level_offset(8, 4, 3, level);
        for (int k = 0; k < w * h; k++) EXPECT_EQ(p[k * 3], level * 20) << "level " << level << " pixel " << k;
    }
    texture_prepared_free(&t);
    image_free(&img);

    // A height of 7 cannot be split into a power-of-two texture plus rows of levels. The picture
    // is then treated as an ordinary 8 x 7 one, and the 7 rows are resampled to 4.
    image bad = noise_picture(8, 7, 3);
    ASSERT_TRUE(texture_prepare(&bad, "[mip_custom]", 0, "@custom7.png", &t));
    EXPECT_TRUE(shown(messages(), "Warning: Invalid height for custom MIP map in '@custom7.png'"));
    EXPECT_EQ(t.chain.height, 4) << "used as an ordinary 8 x 7 picture";
    texture_prepared_free(&t);
    image_free(&bad);

    // Levels that do not fit: a 4 x 16 texture's levels run out of width
    // (2 + 1 + 1 + 1 > 4), a 12 x 4 one is not a power of two. Each whole
    // picture is then an ordinary one.
    struct misfit {
        int w, h, texture_w, texture_h;
    } misfits[] = {{4, 24, 4, 16}, {12, 6, 8, 4}};
    for (const misfit& f : misfits) {
        image odd = noise_picture(f.w, f.h, 3);
        int before = g_messages.next;
        ASSERT_TRUE(texture_prepare(&odd, "[mip_custom]", 0, "@misfit.png", &t));
        EXPECT_TRUE(shown(messages_since(before), "Warning: custom MIP levels of '@misfit.png' do not fit"));
        EXPECT_EQ(t.chain.width, f.texture_w);
        EXPECT_EQ(t.chain.height, f.texture_h);
        EXPECT_EQ(t.original_height, f.h);
        texture_prepared_free(&t);
        image_free(&odd);
    }
}

// ---------------------------------------------------------------------------
// The cache

TEST_F(RenderFiles, ANewGenerationDeletesWhatItDidNotAskForAndKeepsThePermanent) {
    image img = noise_picture(8, 8, 3);
    for (const char* name : {"perm.png", "a.png", "b.png"}) put(name, png_bytes(install, img));
    image_free(&img);
    const int64_t size = mip_chain_bytes(8, 8, 3);

    // Textures loaded before the first advance belong to generation 0 and are permanent.
    uint32_t perm = texture_get("@perm.png");  // start-up: generation 0
    texture_generation_advance();
    uint32_t a = texture_get("@a.png");
    // g_texture_memory counts only the current generation's uploads: "a" counts, the permanent
    // texture does not.
    EXPECT_EQ(g_texture_memory, size);
    EXPECT_EQ(texture_get("@a.png"), a) << "one upload per generation";
    EXPECT_EQ(recorded().size(), 2u);

    texture_generation_advance();
    // Advancing starts the count again from zero.
    EXPECT_EQ(g_texture_memory, 0);
    EXPECT_EQ(texture_get("@perm.png"), perm);
    EXPECT_EQ(g_texture_memory, 0) << "a permanent texture is not counted again";
    // The tile hooks load through the same cache, so the plain texture_get afterwards returns the
    // same handle without a second upload.
    uint32_t b = g_tile_texture_hooks.texture_get("@b.png");  // tiles load through the cache
    EXPECT_EQ(texture_get("@b.png"), b);
    // Collecting with false deletes only non-permanent textures that the current generation did
    // not ask for. Here that is "a", whose name then reads as nullptr.
    texture_collect(false);
    EXPECT_FALSE(recorded_find(a)->alive);
    EXPECT_EQ(texture_name(a), nullptr);
    EXPECT_TRUE(recorded_find(perm)->alive);
    EXPECT_TRUE(recorded_find(b)->alive);

    // Asked for again in the next generation: kept, and counted again.
    texture_generation_advance();
    EXPECT_EQ(texture_get("@b.png"), b);
    EXPECT_EQ(g_texture_memory, size);
    texture_collect(false);
    EXPECT_TRUE(recorded_find(b)->alive);
    // Three uploads in all, because "b" was kept and not uploaded again.
    EXPECT_EQ(recorded().size(), 3u);

    // Collecting with true deletes everything, the permanent texture included.
    texture_collect(true);
    for (const recorded_texture& r : recorded()) EXPECT_FALSE(r.alive) << r.handle;
}

TEST_F(RenderFiles, CaseMismatchGivesTheCachedTextureWithAWarning) {
    image img = noise_picture(4, 4, 3);
    put("dirt.png", png_bytes(install, img));
    image_free(&img);
    uint32_t handle = texture_get("@dirt.png");
    ASSERT_NE(handle, 0u);
    // A name differing only in case returns the cached texture with a warning, and no second
    // upload happens.
    EXPECT_EQ(texture_get("@DIRT.png"), handle);
    EXPECT_TRUE(shown(messages(), "Warning: case mismatch on '@DIRT.png'"));
    EXPECT_EQ(recorded().size(), 1u);
}

TEST_F(RenderFiles, UnreadableTexturesGiveZeroAndALogLine) {
    // Debug level 1 lets the reasons reach the log. A missing file is shown as a message, while
    // unreadable contents are only logged.
    g_debug_level = 1;
    // The signature makes the file be taken as a PNG, so it fails in the PNG reader, whereas
    // "hello" fails format detection.
    put("broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "not really");
    put("garbage.png", "hello");
    EXPECT_EQ(texture_get("@missing.png"), 0u);
    EXPECT_TRUE(shown(messages(), "Can't open texture \"@missing.png\""));
    EXPECT_EQ(texture_get("@broken.png"), 0u);
    EXPECT_EQ(texture_get("@garbage.png"), 0u);
    EXPECT_EQ(texture_get(""), 0u);
    EXPECT_NE(log().find("Can't read PNG picture '@broken.png'"), std::string::npos);
    EXPECT_NE(log().find("Unknown picture format in '@garbage.png'"), std::string::npos);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(RenderFiles, LinksStandForTheTextureTheyName) {
    image img = noise_picture(4, 4, 3);
    put("real.png", png_bytes(install, img));
    image_free(&img);
    // Spaces around the target are trimmed. The second request through the alias hits the cache,
    // so only one upload is recorded.
    put("alias.png", "LINK  @real.png \n");
    put("dangling.png", "LINK @nowhere.png");
    put("loop_a.png", "LINK @loop_b.png");
    put("loop_b.png", "LINK @loop_a.png");
    put("self.png", "LINK @self.png");
    put("outside.png", "LINK /etc/passwd");

    uint32_t real = texture_get("@real.png");
    EXPECT_EQ(texture_get("@alias.png"), real);
    EXPECT_EQ(texture_get("@alias.png"), real) << "through the alias, from the cache";
    EXPECT_EQ(recorded().size(), 1u);
    EXPECT_EQ(texture_get("@dangling.png"), 0u);
    // A target that is not a data name is refused, and the log says so.
    EXPECT_EQ(texture_get("@outside.png"), 0u);
    EXPECT_NE(log().find("names '/etc/passwd', which is not a data name"), std::string::npos);

    // Loops end (at the white texture, missing here) instead of hanging.
    EXPECT_EQ(texture_get("@loop_a.png"), 0u);
    EXPECT_EQ(texture_get("@loop_a.png"), 0u);
    EXPECT_TRUE(shown(messages(), "Warning: LINK loop at '@loop_a.png'"));
    EXPECT_EQ(texture_get("@self.png"), 0u);
    EXPECT_EQ(texture_get("@self.png"), 0u);

    // With the white texture present, the first request of a loop ends there.
    image white_picture = make_picture(1, 1, 3, [](int, int, int) { return 255; });
    put("colors/white.png", png_bytes(install, white_picture));
    image_free(&white_picture);
    put("loop_c.png", "LINK @loop_d.png");
    put("loop_d.png", "LINK @loop_c.png");
    uint32_t white = texture_get("@colors/white.png");
    EXPECT_NE(white, 0u);
    EXPECT_EQ(texture_get("@loop_c.png"), white);
}

// ---------------------------------------------------------------------------
// Animated sequences

struct SequenceTest : RenderFiles {
    image frames[3];
    void SetUp() override {
        RenderFiles::SetUp();
        // Each frame is one flat colour, 40 * k + c per channel, so its pixels identify it.
        for (int k = 0; k < 3; k++) frames[k] = make_picture(4, 4, 4, [k](int, int, int c) { return 40 * k + c; });
        put("frame2.png", png_bytes(install, frames[2]));
    }
    void TearDown() override {
        for (image& f : frames) image_free(&f);
        RenderFiles::TearDown();
    }
    // "ANIM1 L M ticks loop", the steps, then the images: 0 and 1 inline as
    // J7, 2 from a PNG file.
    std::string sequence(const std::string& header, const std::string& steps) {
        // After "ANIM1" come the step count, the image count, the ticks per step and the loop
        // flag, then the step list. Images 0 and 1 follow inline as J7 data, and image 2 is a PNG
        // line naming frame2.png.
        return "ANIM1 " + header + "\n" + steps + "\n" + j_bytes(install, frames[0], 4) + j_bytes(install, frames[1], 4) +
               "PNG   @frame2.png  \n";
    }
    std::vector<uint8_t> top(int k) { return pixels_of(frames[k]); }
};

TEST_F(SequenceTest, StepsFollowTheTickAndLoopOrStop) {
    // After an advance the textures are not permanent, so the collect at the end can delete them.
    texture_generation_advance();  // a track's textures, not permanent ones
    put("loop.seq", sequence("4 3 2 1", "0 1 2 1"));
    put("once.seq", sequence("3 3 5 0", "2 0 1"));
    uint32_t loop = texture_get("@loop.seq");
    uint32_t once = texture_get("@once.seq");
    ASSERT_NE(loop, 0u);
    ASSERT_NE(once, 0u);
    EXPECT_EQ(level0(*recorded_find(loop)), top(0));
    EXPECT_EQ(level0(*recorded_find(once)), top(2));
    struct tick_case {
        int tick;
        int loop_image, once_image;
    } cases[] = {{1, 0, 2}, {2, 1, 2}, {4, 2, 2}, {6, 1, 0}, {8, 0, 0}, {10, 1, 1}, {14, 1, 1}, {1000, 0, 1}};
    for (const tick_case& c : cases) {
        texture_animate(c.tick);
        EXPECT_EQ(texture_animation_shown(loop), c.loop_image) << "tick " << c.tick;
        EXPECT_EQ(texture_animation_shown(once), c.once_image) << "tick " << c.tick;
        EXPECT_EQ(level0(*recorded_find(loop)), top(c.loop_image)) << "tick " << c.tick;
    }
    // replaced counts the uploads that swapped in a new image. At tick 2000 the one-shot texture
    // is still on its last image, so nothing is uploaded.
    int replaced = recorded_find(once)->replaced;
    texture_animate(2000);
    EXPECT_EQ(recorded_find(once)->replaced, replaced) << "nothing uploaded when the image stays";

    // Paused it stays; restarted it runs from the given tick.
    ASSERT_TRUE(texture_animation_pause(loop));
    texture_animate(1002);
    EXPECT_EQ(texture_animation_shown(loop), 0);
    ASSERT_TRUE(texture_animation_restart(loop, 1000));
    texture_animate(1002);
    EXPECT_EQ(texture_animation_shown(loop), 1);
    EXPECT_FALSE(texture_animation_restart(12345, 0));

    // The animation goes with its texture.
    texture_generation_advance();
    texture_collect(false);
    EXPECT_FALSE(recorded_find(loop)->alive);
    // Once its texture is collected, the animation is gone too, and the query returns -1.
    EXPECT_EQ(texture_animation_shown(loop), -1);
}

TEST_F(SequenceTest, BrokenSequencesSayWhyAndGiveZero) {
    image wide = make_picture(8, 4, 4, [](int, int, int) { return 1; });
    image rgb = make_picture(4, 4, 3, [](int, int, int) { return 1; });
    put("wide.png", png_bytes(install, wide));
    put("rgb.png", png_bytes(install, rgb));
    image_free(&wide);
    image_free(&rgb);
    std::string j0 = j_bytes(install, frames[0], 4);
    // Each case fails at a different check. The header or step list can end early, an image can be
    // missing, a frame token unknown, J7 data cut short, or a PNG absent or outside the data
    // names. A PNG can differ in size or channels from image 0, a step can name an image out of
    // range, and the counts can be zero or absurdly large.
    struct broken_case {
        const char* name;
        std::string file;
        const char* message;
    } cases[] = {
        {"short_header.seq", "ANIM1 2 1", "EOF while reading .seq"},
        {"short_steps.seq", "ANIM1 3 1 1 0\n0 0", "EOF while reading .seq"},
        {"no_image.seq", "ANIM1 1 2 1 0\n0\n" + j0, "EOF while reading .seq"},
        {"bad_token.seq", "ANIM1 1 2 1 0\n0\n" + j0 + "GIF @x.gif\n", "Error reading .seq frame 1"},
        {"cut_j7.seq", "ANIM1 1 1 1 0\n0\n" + j0.substr(0, j0.size() - 5), "Error reading .seq frame 0"},
        {"missing_png.seq", "ANIM1 1 1 1 0\n0\nPNG @nothing.png\n", "Can't read @nothing.png"},
        {"outside.seq", "ANIM1 1 1 1 0\n0\nPNG @../frame2.png\n", "Can't read @../frame2.png"},
        {"size.seq", "ANIM1 1 2 1 0\n0\n" + j0 + "PNG @wide.png\n", "Width/height mismatch reading .seq"},
        {"depth.seq", "ANIM1 1 2 1 0\n0\n" + j0 + "PNG @rgb.png\n", "Depth mismatch reading .seq"},
        {"index.seq", "ANIM1 1 1 1 0\n5\n" + j0, "Error reading .seq frame 5"},
        {"negative_index.seq", "ANIM1 2 1 1 0\n0 -1\n" + j0, "Error reading .seq frame -1"},
        {"zero_ticks.seq", "ANIM1 1 1 0 0\n0\n" + j0, "Error reading .seq frame"},
        {"no_steps.seq", "ANIM1 0 1 1 0\n" + j0, "Error reading .seq frame"},
        {"no_images.seq", "ANIM1 1 0 1 0\n0\n", "Error reading .seq frame"},
        {"huge.seq", "ANIM1 2000000000 1 1 0\n0\n", "Error reading .seq frame"},
    };
    for (const broken_case& c : cases) {
        put(c.name, c.file);
        // Only messages since this point are searched, so a message left by an earlier case cannot
        // satisfy a later one.
        int before = g_messages.next;
        EXPECT_EQ(texture_get((std::string("@") + c.name).c_str()), 0u) << c.name;
        EXPECT_TRUE(shown(messages_since(before), c.message)) << c.name << " should say " << c.message;
    }
    EXPECT_TRUE(recorded().empty());
}

TEST_F(RenderFiles, LargeSequenceImagesAreHalvedToTheLimit) {
    image big = make_picture(512, 256, 4, [](int x, int, int) { return x; });
    // The picture is parsed directly, without the cache. Its 512 x 256 = 131072 pixels are halved
    // once to 256 x 128 = 32768.
    std::string file = "ANIM1 1 1 1 1\n0\n" + j_bytes(install, big, 4);
    texture_file f;
    ASSERT_TRUE(texture_file_parse("@big.seq", (const uint8_t*)file.data(), file.size(), &f));
    EXPECT_EQ(f.sequence.images[0].width, 256) << "131072 pixels halved to 32768";
    EXPECT_EQ(f.sequence.images[0].height, 128);
    texture_file_free(&f);
    image_free(&big);
}

// ---------------------------------------------------------------------------
// Pixel images, skin lists, writers

TEST_F(RenderFiles, PixelImagesAreRgbaChainsReducedToTheDetail) {
    image img = noise_picture(256, 256, 3);
    put("tile.png", png_bytes(install, img));
    // Detail 3 would allow three drops, but levels are dropped only while above 16384 pixels.
    // 65536 pixels becomes 16384 (128 x 128) after one drop.
    g_render_settings.texture_detail = 3;
    const uint8_t* pixels;
    int w, h;
    ASSERT_TRUE(image_get("@tile.png", &pixels, &w, &h));
    EXPECT_EQ(w, 128) << "levels dropped while above 16384 pixels";
    EXPECT_EQ(h, 128);
    mip_chain full;
    ASSERT_TRUE(mip_chain_build(img.pixels, 256, 256, 3, false, &full));
    // Level 1 of the full RGB chain starts right after level 0, which is 256 * 256 * 3 bytes. The
    // returned pixels are RGBA, so sample k is at k * 4 there and k * 3 here, with alpha 255.
    // Stepping by 997 samples spread-out pixels.
    const uint8_t* expected = full.pixels + 256 * 256 * 3;
    for (int k = 0; k < 128 * 128; k += 997) {
        EXPECT_EQ(pixels[k * 4], expected[k * 3]);
        EXPECT_EQ(pixels[k * 4 + 3], 255);
    }
    mip_chain_free(&full);
    const uint8_t* again;
    ASSERT_TRUE(image_get("@tile.png", &again, &w, &h));
    EXPECT_EQ(again, pixels) << "cached";
    // The '!' prefix is not part of the key, so it returns the same cached pixels.
    ASSERT_TRUE(image_get("!@tile.png", &again, &w, &h));
    EXPECT_EQ(again, pixels) << "same name, same entry";
    EXPECT_FALSE(image_get("@none.png", &again, &w, &h));
    image_free(&img);
}

TEST_F(RenderFiles, SkinListsNamePicturesByPrefix) {
    // The listed names exercise each rule the expected list checks, and put writes placeholder
    // contents for all of them.
    for (const char* name : {"bikes/crf-blue.png", "bikes/crf-red.png.scram", "bikes/crf-blue_norm.png",
                             "bikes/crf-red_spec.png.scram", "bikes/crf-green.ppm", "bikes/yz-black.png",
                             "crf-root.png", "bikes/crf.jm"})
        put(name, "x");
    texture_skin_list list;
    texture_skin_list_make("crf-", &list);
    std::vector<std::string> names, labels;
    for (int k = 0; k < list.count; k++) {
        names.push_back(list.names[k] ? list.names[k] : "<none>");
        labels.push_back(list.labels[k]);
    }
    // The first entry is a null name labelled "default". Only PNG skins whose name starts with the
    // prefix are listed, whether in bikes/ or at the top, with a trailing ".scram" dropped. _norm
    // and _spec companions, the .ppm and the .jm are left out. Each label is the part after the
    // prefix, without the extension.
    EXPECT_EQ(names, (std::vector<std::string>{"<none>", "@bikes/crf-blue.png", "@bikes/crf-red.png", "@crf-root.png"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"default", "blue", "red", "root"}));
    texture_skin_list_free(&list);
}

TEST_F(RenderFiles, PngWritersKeepRowsAndSamples) {
    // Three rows given bottom to top come out top to bottom.
    const uint8_t rows[] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    ASSERT_TRUE(png_write_rgb_bottom_up("@shot.png", rows, 1, 3));
    image img;
    data_stream* s = data_open("@shot.png", "rb");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(image_read_png(s, &img, image_png_native));
    data_close(s);
    // The rows were given bottom to top, so the file holds them in reverse order.
    EXPECT_EQ(pixels_of(img), (std::vector<uint8_t>{3, 3, 3, 2, 2, 2, 1, 1, 1}));
    image_free(&img);

    const uint16_t heights[] = {0, 1, 256, 65535};
    ASSERT_TRUE(png_write_grey16("@heights.png", heights, 2, 2));
    s = data_open("@heights.png", "rb");
    ASSERT_TRUE(image_read_png(s, &img, image_png_grey16));
    data_close(s);
    // The 16-bit grey values round-trip exactly, 0 and 65535 included.
    EXPECT_EQ(std::vector<uint16_t>((uint16_t*)img.pixels, (uint16_t*)img.pixels + 4),
              std::vector<uint16_t>(heights, heights + 4));
    image_free(&img);

    char name[64];
    ASSERT_TRUE(screenshot_name(name, sizeof name));
    // screenshot_name returns the first free three-digit number.
    EXPECT_STREQ(name, "@screenshot000.png");
    // One file is written straight under home and one is put as data. With both 000 and 001
    // counted as taken, the next free name is 002.
    write(home + "screenshot000.png", "x");
    put("screenshot001.png", "x");
    ASSERT_TRUE(screenshot_name(name, sizeof name));
    EXPECT_STREQ(name, "@screenshot002.png");
}

}  // namespace
