// dwtool image and model: what they report of a picture and of a model with
// bones, a broken triangle and a lower-detail version; pictures converted to
// PNG; the POV-Ray export; a model drawn offscreen.
#include <string>
#include <vector>

#include "dwtool/commands.h"
#include "platform/window.h"
#include "render/render_fixture.h"
#include "support/run_command.h"

namespace {

// Runs a dwtool command while gtest captures stdout, passes the exit code back through code and
// returns what the command printed.
std::string run(int (*command)(int, char**), std::vector<std::string> args, int* code) {
    testing::internal::CaptureStdout();
    *code = run_command(command, args);
    return testing::internal::GetCapturedStdout();
}

// True when line occurs anywhere in text.
bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

TEST_F(RenderFiles, DwtoolImageDescribesThePictureAndTheLevelsKept) {
    image img = noise_picture(512, 256, 4);
    // The tEXt chunk holds the keyword "k", a NUL, then "[compress]"; the length 12 is passed
    // because building the string from a plain pointer would stop at the NUL.
    put("flag.png", png_with_chunks(png_bytes(install, img), png_chunk("tEXt", std::string("k\0[compress]", 12)), ""));
    image_free(&img);
    int code;
    std::string out = run(cmd_image, {"image", "info", "@flag.png", "--detail", "2"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(has(out, "format           PNG\n")) << out;
    EXPECT_TRUE(has(out, "size             512 x 256, 4 channels\n")) << out;
    EXPECT_TRUE(has(out, "tags             [compress]\n")) << out;
    // A 512 x 256 picture has 10 mip levels, from 512 down to 1. Detail 2 drops one of them,
    // leaving 9 with a 256 x 128 top level.
    EXPECT_TRUE(has(out, "texture          256 x 128, 9 mip levels kept at detail 2 (1 dropped for detail")) << out;
    out = run(cmd_image, {"image", "info", "!@flag.png", "--detail", "2"}, &code);
    // With the "!" prefix the report shows the full size and all 10 levels at detail 0.
    EXPECT_TRUE(has(out, "texture          512 x 256, 10 mip levels kept at detail 0")) << out;

    // A LINK file is reported as such, together with the name it stands for.
    put("alias.png", "LINK @flag.png");
    out = run(cmd_image, {"image", "info", "@alias.png"}, &code);
    EXPECT_TRUE(has(out, "format           LINK\nstands for       @flag.png\n")) << out;
    // A missing picture exits with 1; the malformed commands below exit with 2.
    run(cmd_image, {"image", "info", "@none.png"}, &code);
    EXPECT_EQ(code, 1);
    // Usage errors: detail 11, a missing subcommand or name, a convert with no output, and a
    // convert to a .ppm output.
    for (std::vector<std::string> wrong : {std::vector<std::string>{"image", "info", "@flag.png", "--detail", "11"},
                                          {"image", "@flag.png"},
                                          {"image", "info"},
                                          {"image", "convert", "@flag.png"},
                                          {"image", "convert", "@flag.png", "out.ppm"}}) {
        run(cmd_image, wrong, &code);
        EXPECT_EQ(code, 2) << wrong[1];
    }
}

TEST_F(RenderFiles, DwtoolModelReportsMeshesBonesBoundsAndLods) {
    // Two meshes of three vertices each. The first mesh lists a second triangle, 2 2 1, that
    // repeats a vertex; the report counts it as broken and removed, which leaves one triangle per
    // mesh.
    put("gate.jm",
        "JM2 2 gate\n"
        "32 1 1 1 1 3 2\n"
        "0 0 0  0 0 1  0 0  1 0\n"
        "4 0 0  0 0 1  1 0  0 1\n"
        "0 2 -1  0 0 1  0 1  1 1\n"
        "0 1 2  2 2 1\n"
        "-1 0.5 1 1 1 3 1\n"
        "0 0 0  0 0 1  0 0  1 0\n"
        "1 0 0  0 0 1  1 0  1 0\n"
        "0 1 0  0 0 1  0 1  1 0\n"
        "0 1 2\n");
    // Named like the model with a _lod3 suffix, this file is reported as the model's lower-detail
    // version.
    put("gate_lod3.jm", "JM1\n" + square_mesh());
    int code;
    std::string out = run(cmd_model, {"model", "info", "@gate.jm"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(has(out, "version          JM2\nbones            2\nmeshes           2\n")) << out;
    EXPECT_TRUE(has(out, "  mesh 0         3 vertices, 1 triangles, lit")) << out;
    EXPECT_TRUE(has(out, "  mesh 1         3 vertices, 1 triangles, environment-mapped")) << out;
    EXPECT_TRUE(has(out, "vertices         6\ntriangles        2\nbroken triangles 1 removed\n")) << out;
    // The bounds cover every vertex of both meshes, from (0, 0, -1) to (4, 2, 0).
    EXPECT_TRUE(has(out, "bounds           (0, 0, -1) .. (4, 2, 0)\n")) << out;
    EXPECT_TRUE(has(out, "  lod            @gate_lod3.jm from 8: 1 meshes, 2 triangles\n")) << out;
    run(cmd_model, {"model", "info", "@none.jm"}, &code);
    EXPECT_EQ(code, 1);
    run(cmd_model, {"model", "@gate.jm"}, &code);
    EXPECT_EQ(code, 2);

    // The export: one mesh2 per mesh inside a union.
    out = run(cmd_model, {"model", "pov", "@gate.jm"}, &code);
    EXPECT_EQ(code, 0);
    // rfind from position 0 returns 0 only when the output starts with this text.
    EXPECT_EQ(out.rfind("union {\nmesh2 {\n\tvertex_vectors {\n\t\t3\n\t\t<0.000000,0.000000,0.000000>,\n", 0), 0u) << out;
    EXPECT_TRUE(has(out, "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n}\n}\n")) << out;
    // Given a path, pov writes the same text to that file.
    run(cmd_model, {"model", "pov", "@gate.jm", root + "/gate.inc"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read(root + "/gate.inc"), out);
}

TEST_F(RenderFiles, DwtoolImageConvertWritesWhatTheGameReads) {
    // A J7 picture, a sequence of two and a grey PGM become PNGs of the same pixels.
    image rgba = noise_picture(6, 5, 4, 3), other = noise_picture(6, 5, 4, 9);
    image grey = make_picture(3, 2, 1, [](int x, int y, int) { return 40 * x + 100 * y; });
    put("pic.j7", j_bytes(install, rgba, 4));
    // The sequence holds two J7 frames after its header.
    put("anim.seq", "ANIM1 2 2 1 1\n1 0\n" + j_bytes(install, rgba, 4) + "\n" + j_bytes(install, other, 4));
    put("shade.pgm", encode(install, grey, image_write_pgm));
    put("alias.png", "LINK @pic.j7");
    // Each case gives the arguments, the picture the PNG is to hold and the width the PNG must
    // have.
    struct convert_case {
        std::vector<std::string> args;
        const image* expected;
        int width;  // of the PNG: power-of-two resampling happens only in the texture
    } cases[] = {
        {{"image", "convert", "@pic.j7", root + "/pic.png"}, &rgba, 6},
        {{"image", "convert", "@alias.png", root + "/alias.png"}, &rgba, 6},
        // The image of the first step, else the one asked for.
        {{"image", "convert", "@anim.seq", root + "/anim.png"}, &other, 4},
        {{"image", "convert", "@anim.seq", root + "/anim0.png", "--frame", "0"}, &rgba, 4},
        {{"image", "convert", "@shade.pgm", root + "/shade.png"}, &grey, 3},
    };
    for (const convert_case& c : cases) {
        SCOPED_TRACE(c.args[2] + " " + c.args[3]);
        int code;
        std::string out = run(cmd_image, c.args, &code);
        ASSERT_EQ(code, 0) << out;
        // Opens the written PNG by its full path under root.
        data_stream* s = data_open(c.args[3].c_str(), "rb");
        ASSERT_NE(s, nullptr);
        image got;
        ASSERT_TRUE(image_read_png(s, &got, image_png_native));
        data_close(s);
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.channels, c.expected->channels);
        // Pixels are compared only when the PNG kept the source width; the sequence cases come
        // back 4 wide, so only their size and channels are checked.
        if (c.width == c.expected->width) {
            EXPECT_EQ(got.height, c.expected->height);
            EXPECT_EQ(0, memcmp(got.pixels, c.expected->pixels, (size_t)image_bytes(c.expected)));
        }
        image_free(&got);
    }
    int code;
    // Asking for a third frame of a two-frame sequence, or converting a missing source, exits with
    // 1.
    run(cmd_image, {"image", "convert", "@anim.seq", root + "/x.png", "--frame", "2"}, &code);
    EXPECT_EQ(code, 1);
    run(cmd_image, {"image", "convert", "@none.png", root + "/x.png"}, &code);
    EXPECT_EQ(code, 1);
    image_free(&rgba);
    image_free(&other);
    image_free(&grey);
}

TEST_F(RenderFiles, DwtoolModelRenderDrawsTheModelLitAndTextured) {
    // A red-and-blue picture on a square facing +z, seen from behind its
    // back (yaw 270, looking down -z): both colours show, lit, round a
    // background left clear at the edges.
    image img = make_picture(8, 8, 3, [](int x, int, int c) { return c == 0 ? (x < 4 ? 255 : 0) : (c == 2 ? (x < 4 ? 0 : 255) : 0); });
    // The picture is 8 x 8 RGB: red where x < 4 and blue from x = 4 on.
    put("square.png", png_bytes(install, img));
    image_free(&img);
    put("square.jm", "JM1\n" + square_mesh());
    std::string out_png = root + "/square.png";
    int code;
    std::string out = run(cmd_model,
                          {"model", "render", "@square.jm", out_png, "--yaw", "270", "--size", "64x48", "--texture",
                           "@square.png"},
                          &code);
    platform_use(&platform_scripted);
    // Without a GL context the command fails with 1 and writes nothing, so the test is skipped.
    if (code == 1 && !has(out, "wrote")) GTEST_SKIP() << "no offscreen GL context on this machine";
    ASSERT_EQ(code, 0) << out;
    EXPECT_TRUE(has(out, "wrote " + out_png + ": 64 x 48, 2 triangles drawn")) << out;
    data_stream* s = data_open(out_png.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    image got;
    ASSERT_TRUE(image_read_png(s, &got, image_png_native));
    data_close(s);
    ASSERT_EQ(got.width, 64);
    ASSERT_EQ(got.height, 48);
    // The first pixel, a corner, is taken as the background colour, and pixels equal to it are not
    // counted.
    const uint8_t* corner = got.pixels;
    int reddish = 0, bluish = 0, other = 0;
    // Of the 64 x 48 pixels, the square's roughly 44 x 44 = 1936 split to about 968 per colour,
    // which clears the 600 bound for each.
    for (int k = 0; k < 64 * 48; k++) {
        const uint8_t* p = got.pixels + k * 3;
        if (memcmp(p, corner, 3) == 0) continue;
        // A pixel counts as red when red is more than twice blue plus 20 and above 60, as blue by
        // the same rule the other way round, and as other otherwise.
        if (p[0] > 2 * p[2] + 20 && p[0] > 60) reddish++;
        else if (p[2] > 2 * p[0] + 20 && p[2] > 60) bluish++;
        else other++;
    }
    // The square fills the height less the margin: about 44 x 44 pixels.
    EXPECT_GT(reddish, 600);
    EXPECT_GT(bluish, 600);
    EXPECT_LT(other, 300);
    image_free(&got);

    // A missing output path, or a size of 8 x 8, is a usage error and exits with 2.
    run(cmd_model, {"model", "render", "@square.jm"}, &code);
    EXPECT_EQ(code, 2);
    run(cmd_model, {"model", "render", "@square.jm", out_png, "--size", "8x8"}, &code);
    EXPECT_EQ(code, 2);
}

}  // namespace
