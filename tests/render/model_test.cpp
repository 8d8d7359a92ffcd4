// Models without a GL context: reading ".jm" files of both versions and the
// older form, bone weights, broken triangles, tangents, the LOD chain, the
// cache, CPU skinning, bike part names and the POV-Ray writer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/log.h"
#include "render/render_fixture.h"

namespace {

// Reads a model from text through a file of the installation folder.
struct ModelFiles : RenderFiles {
    // Writes the text with put and loads it by the same name with an '@' in front, which is how
    // the log lines checked below quote it (e.g. "Model '@cut.jm'"); the result is returned as is,
    // null included, so refused files can be compared with nullptr.
    model* read_text(const std::string& name, const std::string& text) {
        put(name, text);
        return model_load(("@" + name).c_str());
    }
};

// Copies n floats into a vector so EXPECT_EQ compares a whole colour or position array at once and
// prints both sides on failure; the comparison is exact, so it suits only values that come back
// bit for bit.
std::vector<float> floats(const float* p, int n) { return std::vector<float>(p, p + n); }

// Length of a 3-vector, used to check that tangents come out as unit vectors.
float length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
// Dot product of two 3-vectors, used to check that a tangent lies across its normal, where the
// product is near 0.
float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST_F(ModelFiles, Version1MeshesFollowOneAnotherUntilOneIsCutShort) {
    // Two meshes follow the JM1 header; the second differs only in the string given to
    // square_mesh, and the checks below expect it to be the self-lit one.
    model* m = read_text("two.jm", "JM1\n" + square_mesh() + square_mesh("-2 0.5 1 0 0"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->version, 1);
    EXPECT_EQ(m->bone_count, 0);
    ASSERT_EQ(model_mesh_count(m), 2);
    // Meshes form a list through next in file order, so the first mesh read is m->meshes and the
    // second hangs off its next.
    const model_mesh* lit = m->meshes;
    const model_mesh* self_lit = lit->next;
    EXPECT_EQ(model_mesh_kind(lit), mesh_lit);
    EXPECT_EQ(floats(lit->colour, 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(model_mesh_kind(self_lit), mesh_self_lit);
    EXPECT_EQ(floats(self_lit->colour, 4), (std::vector<float>{1, 0, 0, 0.5f})) << "a kept when s < 0";
    EXPECT_EQ(lit->vertex_count, 4);
    EXPECT_EQ(lit->triangle_count, 2);
    EXPECT_EQ(floats(lit->texcoords, 4), (std::vector<float>{0, 1, 1, 1})) << "v flipped";
    EXPECT_EQ(lit->rest_positions, nullptr) << "no rest copies without bones";
    model_free(m);

    std::string cut = square_mesh("-1 0.25 1 1 1");
    // Dropping the last 8 characters leaves the second mesh incomplete; the loader keeps the mesh
    // already read and stops there, so the model loads with one mesh rather than being refused.
    cut = cut.substr(0, cut.size() - 8);
    m = read_text("cut.jm", "JM1\n" + square_mesh() + cut);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(model_mesh_count(m), 1);
    EXPECT_FALSE(m->environment_mapped) << "the environment-mapped mesh was the cut one";
    // The log must say the short mesh ended the model, naming the file with its '@' prefix.
    EXPECT_NE(log().find("Model '@cut.jm': a mesh cut short ends the model"), std::string::npos);
    model_free(m);
}

TEST_F(ModelFiles, TheOlderFormIsOneLitWhiteMesh) {
    // With no JM header the text is read as the older form, which the checks expect as version 0
    // with shininess 32 and opaque white.
    model* m = read_text("old.jm", square_mesh(""));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->version, 0);
    ASSERT_EQ(model_mesh_count(m), 1);
    EXPECT_EQ(m->meshes->shininess, 32);
    EXPECT_EQ(floats(m->meshes->colour, 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(m->meshes->triangle_count, 2);
    model_free(m);
}

TEST_F(ModelFiles, BoneWeightsKeepFourSlotsSummingToOne) {
    // Five bones, so each vertex line holds position, normal and uv followed by one weight per
    // bone; the mesh header's last two numbers are the vertex and triangle counts (5 and 1), as in
    // the square below with "4 2".
    std::string text =
        "JM2 5 rider_skeleton\n"
        "32 1 1 1 1 5 1\n"
        "0 0 0  0 0 1  0 0   0 0.5 0 0.5 0\n"
        "1 0 0  0 0 1  1 0   1 2 3 4 5\n"
        "0 1 0  0 0 1  0 1   0 0 0 0 0\n"
        "1 1 0  0 0 1  1 1   -1 0.2 0 0 0\n"
        "2 1 0  0 0 1  1 1   5 4 3 2 1\n"
        "0 1 2\n";
    model* m = read_text("rider.jm", text);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->bone_count, 5);
    const model_mesh* mesh = m->meshes;
    // Expected slots after the loader keeps at most four positive weights and rescales them to sum
    // 1: vertex 1 has 1..5, drops the 1 on bone 0 and divides 5, 2, 3, 4 by 14; vertex 3 drops the
    // -1 and its 0.2 becomes 1; vertex 2, all zero, gets 0.25 on bone 0 in every slot; empty slots
    // hold weight 0 and bone 0.
    struct weight_case {
        int vertex;
        std::vector<float> weights;
        std::vector<int> bones;
    } cases[] = {
        {0, {0.5f, 0.5f, 0, 0}, {1, 3, 0, 0}},
        // The fifth weight takes the slot of the smallest (1, bone 0).
        {1, {5 / 14.0f, 2 / 14.0f, 3 / 14.0f, 4 / 14.0f}, {4, 1, 2, 3}},
        {2, {0.25f, 0.25f, 0.25f, 0.25f}, {0, 0, 0, 0}},
        {3, {1, 0, 0, 0}, {1, 0, 0, 0}},
        // Falling weights: the fifth, smaller than every one kept, is left out.
        {4, {5 / 14.0f, 4 / 14.0f, 3 / 14.0f, 2 / 14.0f}, {0, 1, 2, 3}},
    };
    for (const weight_case& c : cases) {
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(mesh->weights[c.vertex * 4 + k], c.weights[k], 1e-6) << "vertex " << c.vertex << " slot " << k;
            EXPECT_EQ(mesh->bones[c.vertex * 4 + k], c.bones[k]) << "vertex " << c.vertex << " slot " << k;
            // bone_values holds the same bone indices as floats, and they must match exactly.
            EXPECT_EQ(mesh->bone_values[c.vertex * 4 + k], (float)c.bones[k]);
        }
    }
    // Vertices 1 and 4 both have five influences, yet the warning must be logged once for the
    // file.
    int warnings = 0;
    for (const std::string& line : messages())
        if (line.find("Warning: vertex with more than 4 bone influences in '@rider.jm'") != std::string::npos) warnings++;
    EXPECT_EQ(warnings, 1) << "once per file";
    // With bones present the loader keeps rest copies, equal to the positions right after loading:
    // 5 vertices of 3 floats make 15.
    ASSERT_NE(mesh->rest_positions, nullptr);
    EXPECT_EQ(floats(mesh->rest_positions, 15), floats(mesh->positions, 15));
    model_free(m);
}

TEST_F(ModelFiles, BrokenTrianglesAreRemovedAndCounted) {
    // Five vertices and six triangles, five of them bad: vertex 3 lies on the line through
    // vertices 0 and 1, and vertex 4 at 1e-21 makes the cross product of edges (1, 0, 0) and
    // (1e-21, 1e-21, 0) equal to 1e-21, so its square, 1e-42, falls under 2^-80, about 8e-25.
    std::string text =
        "JM1\n"
        "32 1 1 1 1 5 6\n"
        "0 0 0  0 0 1  0 0\n"
        "1 0 0  0 0 1  1 0\n"
        "0 1 0  0 0 1  0 1\n"
        "2 0 0  0 0 1  1 0\n"
        "1e-21 1e-21 0  0 0 1  0 0\n"
        "0 0 1\n"   // a repeated corner
        "0 1 5\n"   // index past the end
        "-1 0 1\n"  // negative index
        "0 1 3\n"   // all on one line
        "0 1 4\n"   // a sliver: cross product squared below 2^-80
        "0 1 2\n" +
        square_mesh("32 1 1 1 1").substr(0, square_mesh().size() - 13) + "0 1 2  0 0 0\n";
    model* m = read_text("broken.jm", text);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->meshes->triangle_count, 1);
    EXPECT_EQ(std::vector<int>(m->meshes->triangles, m->meshes->triangles + 3), (std::vector<int>{0, 1, 2}));
    // The second mesh's last triangle, 0 0 0, repeats a corner, so five bad triangles from the
    // first mesh and this one make the file's six.
    EXPECT_EQ(m->meshes->next->triangle_count, 1);
    EXPECT_EQ(m->removed_triangles, 6) << "counted over the whole file";
    EXPECT_TRUE(shown(messages(), "6 degenerate triangles deleted in @broken.jm"));
    model_free(m);
}

TEST_F(ModelFiles, TangentsRunAlongUAndAgreeWithTheNormalsHandedness) {
    struct tangent_case {
        const char* what;
        const char* texcoords[4];  // u v of the square's corners
        float tangent[3];
    } cases[] = {
        {"u along x", {"0 0", "1 0", "1 1", "0 1"}, {1, 0, 0}},
        {"u along y", {"0 1", "0 0", "1 0", "1 1"}, {0, 1, 0}},
        {"mirrored: u against x, turned round", {"1 0", "0 0", "0 1", "1 1"}, {1, 0, 0}},
        {"no mapping: along an edge", {"0 0", "0 0", "0 0", "0 0"}, {NAN, NAN, 0}},
    };
    // The corners run counterclockwise seen from +z, matching the normal 0 0 1 written for every
    // vertex.
    const char* corners[4] = {"-1 -1 0", "1 -1 0", "1 1 0", "-1 1 0"};
    for (const tangent_case& c : cases) {
        std::string text = "JM1\n32 1 1 1 1 4 2\n";
        for (int k = 0; k < 4; k++) text += std::string(corners[k]) + " 0 0 1 " + c.texcoords[k] + "\n";
        text += "0 1 2 0 2 3\n";
        model* m = read_text("square.jm", text);
        ASSERT_NE(m, nullptr) << c.what;
        // Every vertex's tangent must be unit length; components given as NaN in the table are
        // skipped, so the unmapped square is checked only for a unit tangent with z 0, lying in
        // its plane.
        for (int v = 0; v < 4; v++) {
            const float* t = m->meshes->tangents + v * 3;
            EXPECT_NEAR(length3(t), 1, 1e-6) << c.what;
            for (int k = 0; k < 3; k++) {
                if (std::isnan(c.tangent[k])) continue;
                EXPECT_NEAR(t[k], c.tangent[k], 1e-6) << c.what << " vertex " << v;
            }
        }
        model_free(m);
    }
}

TEST_F(ModelFiles, TangentsOfACurvedSurfaceAreUnitAndAcrossTheNormals) {
    // A quarter cylinder of radius 2 round the y axis, smooth normals, u
    // round it and v along it.
    std::string text = "JM1\n32 1 1 1 1 18 16\n";
    // Nine rings at angles a = ring·π/16 run from 0 to π/2, each with two vertices at y = 0 and y
    // = 1: position (2 cos a, row, 2 sin a), normal (cos a, 0, sin a), u = ring/8 from 0 to 1 and
    // v = row, giving 18 vertices.
    for (int ring = 0; ring < 9; ring++)
        for (int row = 0; row < 2; row++) {
            double a = ring * 3.141592653589793 / 16;
            char line[200];
            snprintf(line, sizeof line, "%f %d %f  %f 0 %f  %f %d\n", 2 * std::cos(a), row, 2 * std::sin(a),
                     std::cos(a), std::sin(a), ring / 8.0, row);
            text += line;
        }
    for (int q = 0; q < 8; q++) {
        // Quad q joins ring q (vertices a at y 0, b at y 1) to ring q+1 (c, d) as triangles a c d
        // and a d b; 8 quads make the 16 triangles in the header.
        int a = q * 2, b = a + 1, c = a + 2, d = a + 3;
        text += std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(d) + " " + std::to_string(a) + " " +
                std::to_string(d) + " " + std::to_string(b) + "\n";
    }
    model* m = read_text("pipe.jm", text);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->meshes->triangle_count, 16);
    // As u runs round the cylinder, each tangent must be unit, across its smooth normal, and have
    // no y part.
    for (int v = 0; v < 18; v++) {
        const float* t = m->meshes->tangents + v * 3;
        const float* n = m->meshes->normals + v * 3;
        EXPECT_NEAR(length3(t), 1, 1e-5) << "vertex " << v;
        EXPECT_NEAR(dot3(t, n), 0, 1e-5) << "vertex " << v;
        EXPECT_NEAR(t[1], 0, 1e-5) << "u runs round the cylinder";
    }
    model_free(m);
}

TEST_F(ModelFiles, MalformedModelsAreRefusedWithALogLine) {
    std::string square = square_mesh();
    // Each case gives the reason the log must state; short_weights.jm, for instance, declares 3
    // bones but its vertex line has 10 numbers, of which position, normal and uv take 8, leaving
    // two weights where three are needed.
    struct bad_case {
        const char* name;
        std::string text;
        const char* why;
    } cases[] = {
        {"empty.jm", "", "no model header"},
        {"words.jm", "hello world", "no model header"},
        {"huge_old.jm", "99999999 1\n", "no model header"},
        {"v3.jm", "JM3\n" + square, "not a JM1 or JM2 file"},
        {"jx.jm", "JX1\n" + square, "not a JM1 or JM2 file"},
        {"no_bones.jm", "JM2\n", "bad bone count"},
        {"negative_bones.jm", "JM2 -3 skeleton\n" + square, "bad bone count"},
        {"many_bones.jm", "JM2 5000 skeleton\n" + square, "bad bone count"},
        {"no_mesh.jm", "JM1\n", "no complete mesh"},
        {"huge_mesh.jm", "JM1\n32 1 1 1 1 99999999 1\n", "no complete mesh"},
        {"negative_count.jm", "JM1\n32 1 1 1 1 -4 1\n", "no complete mesh"},
        {"cut_mesh.jm", "JM1\n" + square.substr(0, 40), "no complete mesh"},
        {"bad_index.jm", "JM1\n32 1 1 1 1 1 1\n0 0 0 0 0 1 0 0\n0 0 x\n", "no complete mesh"},
        {"short_weights.jm", "JM2 3 s\n32 1 1 1 1 1 0\n0 0 0 0 0 1 0 0 1 0\n", "no complete mesh"},
        {"old_cut.jm", "4 2\n-1 -1 0 0 0 1", "the mesh data ends early"},
    };
    // Every refused file must give null and a log line of the form "Model '@name' not read:
    // reason".
    for (const bad_case& c : cases) {
        EXPECT_EQ(read_text(c.name, c.text), nullptr) << c.name;
        std::string expected = std::string("Model '@") + c.name + "' not read: " + c.why;
        EXPECT_NE(log().find(expected), std::string::npos) << expected;
    }
}

// ---------------------------------------------------------------------------
// Levels of detail and the cache

TEST_F(ModelFiles, LodFilesJoinTheChainByDistance) {
    // Only gate_lod2.jm and the gzipped gate_lod4.jm.gz are expected in the chain: the .png, the
    // non-numeric lodx and the gatehouse file with another base name are all left out.
    put("models/gate.jm", "JM1\n" + square_mesh());
    put("models/gate_lod4.jm.gz", gzip("JM1\n" + square_mesh("32 1 1 1 1")));
    put("models/gate_lod2.jm", "JM1\n" + square_mesh());
    put("models/gate_lod3.png", "not a model");
    put("models/gate_lodx.jm", "JM1\n" + square_mesh());
    put("models/gatehouse_lod1.jm", "JM1\n" + square_mesh());
    model* m = model_get("@models/gate.jm");
    ASSERT_NE(m, nullptr);
    std::vector<std::string> names;
    std::vector<float> distances;
    // The walk starts after the base model, so names holds only the LOD models, in order of rising
    // distance (4, then 16) whatever order the files were written in.
    for (const model* l = m->lod_next; l; l = l->lod_next) {
        names.push_back(l->name);
        distances.push_back(l->lod_distance);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"@models/gate_lod2.jm", "@models/gate_lod4.jm"}));
    EXPECT_EQ(distances, (std::vector<float>{4, 16}));
    // The chain's models are the base model's own: asked for by name, a LOD
    // file is a cached model of its own, and each is freed once.
    model* own = model_get("@models/gate_lod2.jm");
    ASSERT_NE(own, nullptr);
    // Fetched by name, a LOD file is its own cached model, a different object from the one in the
    // base model's chain.
    EXPECT_NE(own, m->lod_next);

    // The view's pixels per unit at distance 1: a model looks as big at
    // twice the distance in a view with twice the reference's.
    const float ref = model_lod_reference_pixels;
    // At detail 50 in the reference view the thresholds are the files' own 4 and 16; the view
    // cases scale the distance by ref / pixels, so 8 in twice the reference's view acts as 4, and
    // 1 in a quarter of it acts as 4; detail 0 picks the last LOD even at 0, and 100 keeps the
    // base even at 1000.
    struct choice_case {
        double detail;
        float pixels;
        float distance;
        const char* chosen;
    } cases[] = {
        {50, ref, 3.9f, "@models/gate.jm"},     {50, ref, 4, "@models/gate_lod2.jm"},
        {50, ref, 15.9f, "@models/gate_lod2.jm"}, {50, ref, 16, "@models/gate_lod4.jm"},
        {0, ref, 0, "@models/gate_lod4.jm"},     {100, ref, 1000, "@models/gate.jm"},
        {25, ref, 1, "@models/gate_lod2.jm"},    // m = 1.5^3 = 3.375, o = 12.5: 4 - o <= 3.375 < 16 - o
        {30, ref, 3, "@models/gate_lod2.jm"},    // m = 1.4^3 = 2.744, o = 0: 4 <= 8.2, 16 > 8.2
        {50, 2 * ref, 7.9f, "@models/gate.jm"},  {50, 2 * ref, 8, "@models/gate_lod2.jm"},
        {50, ref / 4, 1, "@models/gate_lod2.jm"}, {50, ref / 4, 4, "@models/gate_lod4.jm"},
        {50, 0, 3.9f, "@models/gate.jm"},        // no view: as the reference
    };
    for (const choice_case& c : cases) {
        model_lod_configure(c.detail);
        model_lod_view(c.pixels);
        EXPECT_STREQ(model_lod_choose(m, c.distance)->name, c.chosen)
            << "detail " << c.detail << " at " << c.distance << " in " << c.pixels;
    }
    // The reference view and detail 50 are restored for later tests; at 50 the mapping is neutral,
    // with scale 1 and offset 0.
    model_lod_view(ref);
    model_lod_configure(50);
    EXPECT_EQ(g_model_lod.scale, 1.0f);
    EXPECT_EQ(g_model_lod.offset, 0.0f);
}

TEST_F(ModelFiles, TexelDensityIsTheLargestOverMeshesAndLods) {
    // The base square spans 1 texture unit over 2 ft; the LOD model's v
    // spans 8.
    put("sign.jm", "JM1\n" + square_mesh());
    // u goes from 0 to 1 over 2 units of x and v from 0 to 8 over 2 units of y, so the larger
    // ratio is 8/2 = 4, stored in slot 1 for the first LOD beside the base's 0.5 in slot 0.
    put("sign_lod1.jm",
        "JM1\n32 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n2 0 0 0 0 1 1 0\n0 2 0 0 0 1 0 8\n0 1 2\n");
    model* m = model_get("@sign.jm");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->lod_next, nullptr);
    EXPECT_NEAR(m->texel_density[0], 0.5f, 1e-6);
    EXPECT_NEAR(m->texel_density[1], 4.0f, 1e-6);
}

TEST_F(ModelFiles, TheCacheKeepsAModelPerNameAndGeneration) {
    put("a.jm", "JM1\n" + square_mesh());
    put("b.jm", "JM1\n" + square_mesh());
    g_debug_level = 1;
    // a and b are both fetched in this generation; after the next advance only b is fetched again,
    // so model_collect(false) deletes a and keeps b.
    texture_generation_advance();
    model* a = model_get("@a.jm");
    model* b = model_get("@b.jm");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(model_get("@a.jm"), a);
    // A name differing only in case finds the same cached model and logs a case-mismatch warning.
    EXPECT_EQ(model_get("@A.jm"), a);
    EXPECT_TRUE(shown(messages(), "Warning: case mismatch on '@A.jm'"));
    EXPECT_EQ(model_get("@missing.jm"), nullptr);
    texture_generation_advance();
    EXPECT_EQ(model_get("@b.jm"), b);
    model_collect(false);
    EXPECT_TRUE(shown(messages(), "deleting model @a.jm"));
    EXPECT_FALSE(shown(messages(), "deleting model @b.jm"));
    EXPECT_EQ(model_get("@b.jm"), b);
}

// ---------------------------------------------------------------------------
// Skinning, parts, POV-Ray

TEST_F(ModelFiles, SkinningBlendsTheBonesAndTheRestPoseComesBack) {
    // Two bones: vertex 0 is bound wholly to bone 0, vertex 1 wholly to bone 1, and vertex 2 half
    // to each.
    model* m = read_text("arm.jm",
                         "JM2 2 arm\n32 1 1 1 1 3 1\n"
                         "1 0 0  0 0 1  0 0  1 0\n"
                         "0 1 0  1 0 0  1 0  0 1\n"
                         "1 1 0  0 0 1  0 1  1 1\n"
                         "0 1 2\n");
    ASSERT_NE(m, nullptr);
    // Bone 0 turns a quarter round z about (1, 0, 0) and moves that point to
    // (5, 0, 0); bone 1 moves everything up 10.
    model_bone bones[2] = {
        {{1, 0, 0}, {5, 0, 0}, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
        {{0, 0, 0}, {0, 10, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    model_mesh* mesh = m->meshes;
    // model_skin overwrites the mesh's positions, normals and tangents in place; model_unskin then
    // brings the positions back to the rest copies.
    model_skin(mesh, bones);
    auto near = [](const float* v, std::vector<float> e) {
        for (int k = 0; k < 3; k++)
            if (std::fabs(v[k] - e[k]) > 1e-5) return false;
        return true;
    };
    EXPECT_TRUE(near(mesh->positions, {5, 0, 0}));
    EXPECT_TRUE(near(mesh->positions + 3, {0, 11, 0}));
    EXPECT_TRUE(near(mesh->normals + 3, {1, 0, 0}));
    // Half and half: (5, 0, 0) + R (0, 1, 0) = (4, 0, 0), and (1, 11, 0).
    EXPECT_TRUE(near(mesh->positions + 6, {2.5f, 5.5f, 0}));
    const float* rest = mesh->rest_tangents;
    // Vertex 0 follows bone 0 alone, so its tangent is the rest tangent turned a quarter, (x, y,
    // z) to (-y, x, z).
    EXPECT_TRUE(near(mesh->tangents, {-rest[1], rest[0], rest[2]})) << "tangents turn with the bone";
    model_unskin(mesh);
    EXPECT_EQ(floats(mesh->positions, 9), floats(mesh->rest_positions, 9));
    model_free(m);
}

TEST(ModelParts, VariantNamesTakeTheSkinsFirstDashSegment) {
    // The variant takes the first dash segment of the skin's file name, ignoring dashes in folder
    // names, replaces any dash suffix of the part's own name, and leaves the part alone when the
    // skin has no dash.
    struct part_case {
        const char* part;
        const char* skin;
        const char* variant;
    } cases[] = {
        {"@bikes/frame.jm", "@bikes/crf-red.png", "@bikes/frame-red.jm"},
        {"@bikes/frame-std.jm", "@skins/crf-blue-white.png", "@bikes/frame-blue.jm"},
        {"@bikes/frame.jm", "@bikes/plain.png", "@bikes/frame.jm"},
        {"wheel.jm", "rider-x", "wheel-x.jm"},
        {"@a-b/wheel.jm", "@c-d/tyre-fat.png", "@a-b/wheel-fat.jm"},
    };
    for (const part_case& c : cases) {
        char out[256];
        ASSERT_TRUE(model_part_variant_name(c.part, c.skin, out, sizeof out));
        EXPECT_STREQ(out, c.variant) << c.part << " + " << c.skin;
    }
    // Eight bytes cannot hold "@bikes/frame-red.jm", so the call must report failure rather than
    // give a name.
    char tiny[8];
    EXPECT_FALSE(model_part_variant_name("@bikes/frame.jm", "@x-red.png", tiny, sizeof tiny));
}

TEST_F(ModelFiles, PartsFallBackToTheSkinsFolderThenWarn) {
    put("skins/frame.jm", "JM1\n" + square_mesh());
    put("bikes/fork-blue.jm", "JM1\n" + square_mesh());
    // The variant fork-blue.jm exists beside the part and is used; for the frame no frame-red.jm
    // exists, so frame.jm from the skin's own folder is taken instead.
    model* fork = model_get_part("@bikes/fork.jm", "@skins/crf-blue.png");
    ASSERT_NE(fork, nullptr);
    EXPECT_STREQ(fork->name, "@bikes/fork-blue.jm");
    model* frame = model_get_part("@bikes/frame.jm", "@skins/crf-red.png");
    ASSERT_NE(frame, nullptr);
    EXPECT_STREQ(frame->name, "@skins/frame.jm");
    // With neither the variant nor the skin-folder file present the result is null and the warning
    // names both paths; with no skin only the plain part name is tried and named.
    EXPECT_EQ(model_get_part("@bikes/seat.jm", "@skins/crf-red.png"), nullptr);
    EXPECT_TRUE(shown(messages(), "Warning: Can't load @bikes/seat-red.jm or @skins/seat.jm"));
    EXPECT_EQ(model_get_part("@bikes/seat.jm", nullptr), nullptr);
    EXPECT_TRUE(shown(messages(), "Warning: Can't load @bikes/seat.jm"));
}

TEST_F(ModelFiles, PovRayMeshesListVerticesNormalsUvsAndFaces) {
    model* m = read_text("tiny.jm",
                         "JM1\n32 1 1 1 1 3 1\n"
                         "0 0 0  0 0 1  0 0\n"
                         "1 0 0  0 0 1  1 0\n"
                         "0 1 0  0 0 1  0 1\n"
                         "0 1 2\n");
    ASSERT_NE(m, nullptr);
    std::string path = root + "/tiny.pov";
    data_stream* s = data_open(path.c_str(), "wb");
    ASSERT_TRUE(model_write_pov(m, s));
    data_close(s);
    // A single mesh is written as one mesh2 block: each list starts with its count, entries are
    // comma separated with the last bare, and values are printed with six decimals.
    EXPECT_EQ(read(path),
              "mesh2 {\n"
              "\tvertex_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n\t\t<0.000000,1.000000,0.000000>\n"
              "\t}\n"
              "\tnormal_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>\n"
              "\t}\n"
              "\tuv_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000>,\n\t\t<1.000000,0.000000>,\n\t\t<0.000000,1.000000>\n"
              "\t}\n"
              "\tface_indices {\n\t\t1\n"
              "\t\t<0,1,2>\n"
              "\t}\n"
              "}\n");
    model_free(m);

    // With two meshes the output opens with "union {", holds one mesh2 block after another, and
    // closes the union after the last.
    m = read_text("pair.jm", "JM1\n" + square_mesh() + square_mesh());
    s = data_open(path.c_str(), "wb");
    ASSERT_TRUE(model_write_pov(m, s));
    data_close(s);
    std::string two = read(path);
    EXPECT_EQ(two.rfind("union {\nmesh2 {\n", 0), 0u);
    EXPECT_EQ(two.substr(two.size() - 4), "}\n}\n");
    EXPECT_NE(two.find("}\nmesh2 {\n"), std::string::npos);
    model_free(m);
}

}  // namespace
