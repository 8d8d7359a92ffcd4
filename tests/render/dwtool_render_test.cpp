// dwtool image and model: what they report of a picture and of a model with
// bones, a broken triangle and a lower-detail version.
#include <string>
#include <vector>

#include "dwtool/commands.h"
#include "render/render_fixture.h"

namespace {

std::string run(int (*command)(int, char**), std::vector<std::string> args, int* code) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    *code = command((int)argv.size(), argv.data());
    return testing::internal::GetCapturedStdout();
}

bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

TEST_F(RenderFiles, DwtoolImageDescribesThePictureAndTheLevelsKept) {
    image img = noise_picture(512, 256, 4);
    put("flag.png", png_with_chunks(png_bytes(install, img), png_chunk("tEXt", std::string("k\0[compress]", 12)), ""));
    image_free(&img);
    int code;
    std::string out = run(cmd_image, {"image", "@flag.png", "--detail", "2"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(has(out, "format           PNG\n")) << out;
    EXPECT_TRUE(has(out, "size             512 x 256, 4 channels\n")) << out;
    EXPECT_TRUE(has(out, "tags             [compress]\n")) << out;
    EXPECT_TRUE(has(out, "texture          256 x 128, 9 mip levels kept at detail 2 (1 dropped for detail")) << out;
    out = run(cmd_image, {"image", "!@flag.png", "--detail", "2"}, &code);
    EXPECT_TRUE(has(out, "texture          512 x 256, 10 mip levels kept at detail 0")) << out;

    put("alias.png", "LINK @flag.png");
    out = run(cmd_image, {"image", "@alias.png"}, &code);
    EXPECT_TRUE(has(out, "format           LINK\nstands for       @flag.png\n")) << out;
    run(cmd_image, {"image", "@none.png"}, &code);
    EXPECT_EQ(code, 1);
    run(cmd_image, {"image", "@flag.png", "--detail", "11"}, &code);
    EXPECT_EQ(code, 2);
}

TEST_F(RenderFiles, DwtoolModelReportsMeshesBonesBoundsAndLods) {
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
    put("gate_lod3.jm", "JM1\n" + square_mesh());
    int code;
    std::string out = run(cmd_model, {"model", "@gate.jm"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(has(out, "version          JM2\nbones            2\nmeshes           2\n")) << out;
    EXPECT_TRUE(has(out, "  mesh 0         3 vertices, 1 triangles, lit")) << out;
    EXPECT_TRUE(has(out, "  mesh 1         3 vertices, 1 triangles, environment-mapped")) << out;
    EXPECT_TRUE(has(out, "broken triangles 1 removed\n")) << out;
    EXPECT_TRUE(has(out, "bounds           (0, 0, -1) .. (4, 2, 0)\n")) << out;
    EXPECT_TRUE(has(out, "  lod            @gate_lod3.jm from 8: 1 meshes, 2 triangles\n")) << out;
    run(cmd_model, {"model", "@none.jm"}, &code);
    EXPECT_EQ(code, 1);
}

}  // namespace
