// Importing the model files of modelling tools: the real models of several
// formats, names, transforms, materials and texture paths, comments from glTF
// extras, refusals, and the child process that shields the command from a
// crashing or hanging importer.

#include <assimp/material.h>
#include <assimp/scene.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "gltf_fixture.h"
#include "host/gltf_file.h"
#include "host/import/scene_import.h"
#include "host/model_file.h"
#include "model/marker_frame.h"
#include "tests/command_runner.h"

namespace keelmark {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;
using namespace keelmark::testing;

const std::string kModels = std::string(KEELMARK_TEST_DATA) + "/models/";

// The bytes of a material's texture: an image the model holds, else the file.
std::string TextureBytes(const LoadedModel& loaded, const std::string& path) {
    std::size_t size = 0;
    if (const void* held = msModel_FindEmbeddedFile(loaded.model.get(), path.c_str(), &size))
        return std::string(static_cast<const char*>(held), size);
    return ReadFile(path);
}

std::vector<std::string> ListFolder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A case that names no importer gets the test build's own program. The refusal cases set theirs to
// a script, to see what happens when the child process crashes or hangs.
Status Load(const std::string& path, LoadedModel& loaded, ModelFileOptions options = {}) {
    if (options.importer.empty()) options.importer = KEELMARK_IMPORTER;
    return LoadModelFile(path, options, loaded);
}

// Checks with EXPECT because ASSERT only works in functions that return void. After a failure the
// caller therefore still gets its LoadedModel, whose model may be null. The caller must keep the
// result for as long as it reads texture files written to the temporary folder, since that folder
// goes away with it.
LoadedModel LoadOrFail(const std::string& path, ModelFileOptions options = {}) {
    LoadedModel loaded;
    const Status status = Load(path, loaded, options);
    EXPECT_TRUE(status.ok()) << status.message();
    return loaded;
}

// Keeps the order of the model and repeats equal names, so comparing the result checks the order
// and the number of meshes too.
std::vector<std::string> MeshNames(const msModel& model) {
    std::vector<std::string> names;
    for (const auto& mesh : model.meshes) names.push_back(mesh->name);
    return names;
}

// The size of the box around all vertices, per axis. The limits start far outside on the wrong
// sides, so the first vertex replaces both; a model without vertices would give -2e30 on each
// axis.
std::array<float, 3> Extent(const msModel& model) {
    std::array<float, 3> low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    for (const auto& mesh : model.meshes)
        for (const msVertex& v : mesh->vertices)
            for (int k = 0; k < 3; ++k)
                low[k] = std::min(low[k], v.position[k]), high[k] = std::max(high[k], v.position[k]);
    return {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
}

// What one model must load to. The vertex and triangle figures are sums over all its meshes, while
// the names stand in the order of the model.
struct RealModel {
    const char* file;
    std::vector<std::string> meshes;
    std::size_t vertices, triangles;
    std::vector<std::string> materials;
};

TEST(ModelImport, RealModelsGiveTheirMeshesNamesAndMaterials) {
    const RealModel cases[] = {
        {"obj/spider/spider.obj",
         {"HLeib01", "OK", "Bein1Li", "Bein1Re", "Bein2Li", "Bein2Re", "Bein3Re", "Bein3Li", "Bein4Re", "Bein4Li",
          "Zahn", "klZahn", "Kopf", "Brust", "Kopf2", "Zahn2", "klZahn2", "Auge", "Duplicate05"},
         946,
         1368,
         {"Skin", "Brusttex", "HLeibTex", "BeinTex", "Augentex"}},
        {"obj/avocado/avocado.obj", {"Avocado"}, 406, 682, {"2256_Avocado_d"}},
        {"gltf/BoxTextured/BoxTextured.gltf", {"Mesh"}, 24, 12, {"Texture"}},
        {"gltf/Duck/Duck.gltf", {"LOD3spShape"}, 2399, 4212, {"blinn3-fx"}},
        {"fbx/box.fbx", {"root"}, 24, 12, {"Material_50"}},
        {"fbx/cubes_with_names.fbx", {"Cube2", "Куб1", "Cube3", "Куб1"}, 516, 420, {"Mat_Green", "Mat_Red"}},
        {"dae/cube_triangulate.dae", {"Box"}, 24, 12, {"Blue"}},
        {"dae/sphere.dae", {"pSphere1"}, 401, 760, {"lambert1"}},
        {"3ds/fels.3ds", {"3DSMesh_0"}, 386, 768, {"Default"}},
        {"ply/cube.ply", {"Mesh0"}, 8, 12, {""}},
        {"ply/cube_binary.ply", {"Mesh0"}, 8, 12, {""}},
        {"stl/triangle.stl", {"testTriangle"}, 3, 1, {"DefaultMaterial"}},
    };
    for (const RealModel& expected : cases) {
        SCOPED_TRACE(expected.file);
        const LoadedModel loaded = LoadOrFail(kModels + expected.file);
        ASSERT_TRUE(loaded.model);
        EXPECT_EQ(MeshNames(*loaded.model), expected.meshes);
        std::size_t vertices = 0, triangles = 0;
        for (const auto& mesh : loaded.model->meshes)
            vertices += mesh->vertices.size(), triangles += mesh->triangles.size();
        EXPECT_EQ(vertices, expected.vertices);
        EXPECT_EQ(triangles, expected.triangles);
        std::vector<std::string> materials;
        for (const auto& material : loaded.model->materials) materials.push_back(material->name);
        EXPECT_EQ(materials, expected.materials);
    }
}

TEST(ModelImport, NodeTransformsAndAxesApply) {
    // The duck's root node scales it by 0.01: a few units instead of hundreds.
    const std::array<float, 3> duck = Extent(*LoadOrFail(kModels + "gltf/Duck/Duck.gltf").model);
    // The extent is a difference of positions, so these figures depend on the scale applied but
    // not on where the duck stands.
    EXPECT_NEAR(duck[0], 1.655f, 0.001f);
    EXPECT_NEAR(duck[1], 1.540f, 0.001f);

    // --up z turns z into y and y into -z.
    ScratchFolder folder;
    // The first call only creates an empty file and gives its full path; the OBJ text goes in with
    // the next one. The other tests with text files do the same.
    const std::string obj = folder.write("tall.obj", {});
    WriteFile(obj, "v 0 0 0\nv 1 0 0\nv 0 2 5\nf 1 2 3\n");
    ModelFileOptions zUp;
    zUp.zUp = true;
    const LoadedModel turned = LoadOrFail(obj, zUp);
    ASSERT_EQ(turned.model->meshes.size(), 1u);
    // The third vertex is (0, 2, 5) in the file. Its z of 5 becomes the new y, its y of 2 becomes
    // a z of -2, and x stays 0.
    const auto& corner = turned.model->meshes[0]->vertices[2].position;
    EXPECT_THAT(corner, ElementsAre(0.0f, 5.0f, -2.0f));
}

// Vertex 4 is used by the two line elements and the point element alone. These must not turn into
// a mesh of their own, nor into triangles of Hull, but be counted in a single notice.
TEST(ModelImport, PointsAndLinesAreLeftOutWithANotice) {
    ScratchFolder folder;
    const std::string obj = folder.write("mixed.obj", {});
    WriteFile(obj, "o Hull\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nl 1 4\nl 2 4\np 4\n");
    const LoadedModel loaded = LoadOrFail(obj);
    ASSERT_TRUE(loaded.model);
    EXPECT_EQ(MeshNames(*loaded.model), std::vector<std::string>{"Hull"});
    EXPECT_EQ(loaded.model->meshes[0]->triangles.size(), 1u);
    EXPECT_THAT(loaded.notices, ElementsAre(HasSubstr("1 points and 2 lines left out")));
}

// A glTF file indexes its vertices itself, so its vertices come back as they
// stand, repeated corners included; an OBJ file's corners are joined.
TEST(ModelImport, OnlyFormatsWithoutAnIndexGetTheirCornersJoined) {
    // Two triangles over one square, each with its own three vertices.
    const std::vector<std::array<float, 3>> corners = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0},
                                                       {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    GltfFixture gltf;
    gltf.meshes = {{"Square", corners, {{0, 1, 2}, {3, 4, 5}}, ""}};
    gltf.nodes = {{"Square", 0, "", {1, 1, 1}}};
    ScratchFolder folder;
    folder.write("square.glb", gltf.glb());
    WriteFile(folder.file("square.gltf"), gltf.gltf());
    WriteFile(folder.file("square.obj"), "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 4 5 6\n");
    const struct {
        const char* file;
        std::size_t vertices;
    } cases[] = {{"square.glb", 6}, {"square.gltf", 6}, {"square.obj", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const LoadedModel loaded = LoadOrFail(folder.file(c.file));
        ASSERT_TRUE(loaded.model);
        ASSERT_EQ(loaded.model->meshes.size(), 1u);
        EXPECT_EQ(loaded.model->meshes[0]->vertices.size(), c.vertices);
        EXPECT_EQ(loaded.model->meshes[0]->triangles.size(), 2u);
    }
}

// OBJ measures v from the bottom, the host model from the top, so v becomes 1 - v and u stays: 0
// gives 1, 0.25 gives 0.75 and 1 gives 0.
TEST(ModelImport, TextureCoordinatesStartAtTheTopLeft) {
    ScratchFolder folder;
    const std::string obj = folder.write("flat.obj", {});
    WriteFile(obj, "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0.25\nvt 0 1\nf 1/1 2/2 3/3\n");
    const LoadedModel loaded = LoadOrFail(obj);
    const auto& vertices = loaded.model->meshes[0]->vertices;
    EXPECT_THAT(vertices[0].uv, ElementsAre(0.0f, 1.0f));
    EXPECT_THAT(vertices[1].uv, ElementsAre(1.0f, 0.75f));
    EXPECT_THAT(vertices[2].uv, ElementsAre(0.0f, 0.0f));
}

TEST(ModelImport, MaterialTexturesAreFoundBesideTheModel) {
    // spider.mtl names its textures ".\\name.jpg".
    const LoadedModel spider = LoadOrFail(kModels + "obj/spider/spider.obj");
    const std::string folder = std::filesystem::path(kModels + "obj/spider").lexically_normal().string();
    EXPECT_EQ(spider.model->materials[0]->diffuseTexture, folder + "/wal67ar_small.jpg");
    EXPECT_EQ(spider.model->materials[2]->diffuseTexture, folder + "/SpiderTex.jpg");
    const LoadedModel box = LoadOrFail(kModels + "gltf/BoxTextured/BoxTextured.gltf");
    EXPECT_THAT(box.model->materials[0]->diffuseTexture, HasSubstr("BoxTextured/CesiumLogoFlat.png"));
}

TEST(ModelImport, TexturePathsOfOtherMachinesAreFound) {
    ScratchFolder folder;
    // One byte each is enough, because the search goes by names and does not need a readable
    // image.
    folder.write("hull.jpg", {1});
    folder.write("maps/Panel.jpg", {1});
    const std::string here = folder.path().string();
    // Folders that do not exist here are dropped and the file name is looked for beside the model.
    // Letter case is ignored, but the result has the spelling found on disk. With no match a path
    // still comes back: a relative reference keeps its folders, as in maps/missing.jpg, and a
    // drive path keeps only its file name.
    const struct {
        const char* reference;
        std::string found;
    } cases[] = {
        {"hull.jpg", here + "/hull.jpg"},
        {".\\hull.jpg", here + "/hull.jpg"},
        {"D:\\projects\\ship\\hull.jpg", here + "/hull.jpg"},
        {"/nowhere/ship/hull.jpg", here + "/hull.jpg"},
        {"HULL.JPG", here + "/hull.jpg"},
        {"maps\\panel.JPG", here + "/maps/Panel.jpg"},
        {"maps/missing.jpg", here + "/maps/missing.jpg"},
        {"D:\\ship\\missing.jpg", here + "/missing.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(FindTexture(c.reference, here), c.found) << c.reference;
}

TEST(ModelImport, NamesAreCutOnACharacterBoundary) {
    const std::string name = std::string(254, 'a') + "Ж";  // two bytes from byte 254 on
    // The name is 256 bytes long. Cutting at 255 would keep the first byte of the last letter
    // without its second, so the cut moves back to 254. A name within the limit comes back
    // unchanged.
    EXPECT_EQ(CutAtCharacter(name, 255), std::string(254, 'a'));
    EXPECT_EQ(CutAtCharacter("short", 255), "short");

    ScratchFolder folder;
    const std::string obj = folder.write("long.obj", {});
    // The same name now passes through a real import, which must apply the cut and report it in
    // exactly one notice.
    WriteFile(obj, "o " + name + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const LoadedModel loaded = LoadOrFail(obj);
    EXPECT_EQ(loaded.model->meshes[0]->name, std::string(254, 'a'));
    EXPECT_THAT(loaded.notices, ElementsAre(HasSubstr("cut to 254 bytes")));
}

// One triangle lying flat in the x-z plane. A mesh comment passed here also reaches those nodes
// that use the mesh and carry no comment themselves.
GltfMeshFixture Triangle(const std::string& name, const std::string& comment = "") {
    return {name, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}}, comment};
}

// Each node gives a mesh of its own, even where two nodes share one glTF mesh. The node's name and
// comment win, and the mesh's fill in for an empty one: the third node becomes HullShape with
// "from the mesh", while the fourth becomes GunShape and has no comment from either side.
TEST(ModelImport, GltfCommentsAndNamesComeFromNodesAndMeshes) {
    GltfFixture gltf;
    gltf.meshes = {Triangle("HullShape", "from the mesh"), Triangle("GunShape")};
    // The fields of a node are its name, the index of its mesh, its comment and its scale.
    gltf.nodes = {{"Hull", 0, "", {1, 1, 1}},
                  {"!*HpTurret01", 1, "Min -30\nMax 60\nPart Hull", {1, 1, 1}},
                  {"", 0, "", {1, 1, 1}},
                  {"", 1, "", {1, 1, 1}}};
    ScratchFolder folder;
    const std::string path = folder.write("ship.gltf", {});
    WriteFile(path, gltf.gltf());
    const LoadedModel loaded = LoadOrFail(path);
    EXPECT_THAT(MeshNames(*loaded.model), ElementsAre("Hull", "!*HpTurret01", "HullShape", "GunShape"));
    std::vector<std::string> comments;
    for (const auto& mesh : loaded.model->meshes) comments.push_back(mesh->comment);
    EXPECT_THAT(comments, ElementsAre("from the mesh", "Min -30\nMax 60\nPart Hull", "from the mesh", ""));
}

// A scale of -1 in x reverses the sense in which the corners run, which would flip a direction
// derived from their order. The mirrored marker must instead get the mirror image of the plain
// frame: x parts change sign, y and z parts stay.
TEST(ModelImport, MirroredMarkerKeepsItsFrame) {
    GltfFixture gltf;
    // The three sides differ in length, about 1.02, 1.06 and 1.04, so no symmetry can hide an
    // exchange of corners.
    const GltfMeshFixture marker{"Marker", {{0, 0, 0}, {1, 0, 0.2f}, {0.3f, 0, 1}}, {{0, 1, 2}}, ""};
    gltf.meshes = {marker};
    gltf.nodes = {{"!HpPlain", 0, "", {1, 1, 1}}, {"!HpMirrored", 0, "", {-1, 1, 1}}};
    ScratchFolder folder;
    const std::string path = folder.write("mirror.gltf", {});
    WriteFile(path, gltf.gltf());
    const LoadedModel loaded = LoadOrFail(path);
    ASSERT_EQ(loaded.model->meshes.size(), 2u);
    // Takes the first three vertices as they are stored, not through the triangle's indices, so
    // the order of the vertices decides the frame.
    auto frameOf = [](const msMesh& mesh) {
        auto at = [&](int i) {
            const auto& p = mesh.vertices[static_cast<std::size_t>(i)].position;
            return Vec3{p[0], p[1], p[2]};
        };
        const std::optional<MarkerFrame> frame = MarkerFrameOf(at(0), at(1), at(2));
        EXPECT_TRUE(frame);
        // The check above does not stop the test, so a missing frame is replaced by a default one
        // rather than read from an empty optional.
        return frame.value_or(MarkerFrame{});
    };
    const MarkerFrame plain = frameOf(*loaded.model->meshes[0]);
    const MarkerFrame mirrored = frameOf(*loaded.model->meshes[1]);
    EXPECT_NEAR(mirrored.up.y, plain.up.y, 1e-6f);  // still facing up, not turned inside out
    EXPECT_NEAR(mirrored.up.x, -plain.up.x, 1e-6f);
    EXPECT_NEAR(mirrored.forward.x, -plain.forward.x, 1e-6f);
    EXPECT_NEAR(mirrored.forward.z, plain.forward.z, 1e-6f);
    EXPECT_NEAR(mirrored.centre.x, -plain.centre.x, 1e-6f);
    // With the indices in plain order, the triangle runs through the same corners, in the same
    // order, as the frame read from the vertices.
    EXPECT_THAT(loaded.model->meshes[1]->triangles[0].indices, ElementsAre(0, 1, 2));
}

// An OBJ file of `triangles` separate triangles, three vertices each.
std::string SeparateTriangles(int triangles) {
    std::string text;
    for (int i = 0; i < triangles; ++i) {
        const std::string x = std::to_string(i);
        text += "v " + x + " 0 0\nv " + x + " 1 0\nv " + x + " 0 1\n";
    }
    for (int i = 0; i < triangles; ++i) {
        // OBJ counts vertices from 1, so triangle i uses 3i + 1 to 3i + 3: triangle 0 has 1 2 3
        // and triangle 1 has 4 5 6.
        const std::string a = std::to_string(3 * i + 1);
        text += "f " + a + " " + std::to_string(3 * i + 2) + " " + std::to_string(3 * i + 3) + "\n";
    }
    return text;
}

TEST(ModelImport, FilesThatCannotBecomeAHostModelAreRefused) {
    ScratchFolder folder;
    const std::string script = folder.write("crash.sh", {});
    WriteFile(script, "#!/bin/sh\nkill -SEGV $$\n");
    const std::string sleeper = folder.write("hang.sh", {});
    WriteFile(sleeper, "#!/bin/sh\nexec sleep 30\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::permissions(sleeper, std::filesystem::perms::owner_all);
    const struct {
        const char* name;
        std::string content;
        std::string importer;
        const char* cause;
        std::chrono::milliseconds limit{60000};
    } cases[] = {
        {"large.obj", SeparateTriangles(21846), "", "has 65538 vertices, more than the 65535"},
        {"broken.glb", "glTF\x02\0\0\0garbage", "", "cannot be imported (assimp: "},
        {"lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n", "", "the scene holds no triangle"},
        {"empty.ply", "", "", "cannot be imported (assimp: "},
        {"any.obj", "v 0 0 0\n", script, "cannot be imported (the importer crashed: Segmentation fault)"},
        {"any.obj", "v 0 0 0\n", sleeper, "cannot be imported (the importer gave no answer within 0.20 seconds)",
         std::chrono::milliseconds(200)},
        {"any.obj", "v 0 0 0\n", sleeper, "cannot be imported (the importer gave no answer within 2 seconds)",
         std::chrono::milliseconds(2000)},
        {"notes.txt", "some words", "", "the formats read are json, obj, gltf, glb, fbx, dae, 3ds, ply, stl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.write(c.name, {});
        WriteFile(path, c.content);
        ModelFileOptions options;
        options.importer = c.importer;
        options.timeLimit = c.limit;
        LoadedModel loaded;
        const Status status = Load(path, loaded, options);
        EXPECT_FALSE(status.ok());
        EXPECT_THAT(status.message(), HasSubstr(path + ": "));
        EXPECT_THAT(status.message(), HasSubstr(c.cause));
        EXPECT_FALSE(loaded.model);
    }
}

// A glTF file whose one triangle lies in the buffer file `bin`, its material
// textured by the image file `image` when one is given.
std::string GltfWithBuffer(const std::string& bin, const std::string& image = "") {
    const std::string textured =
        image.empty() ? ""
                      : R"(,"materials":[{"name":"Paint","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
                        R"("textures":[{"source":0}],"images":[{"uri":")" +
                            image + "\"}]";
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0})" +
           std::string(image.empty() ? "" : R"(,"material":0)") +
           R"(}]}],"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
           R"("min":[0,0,0],"max":[1,1,0]}],"bufferViews":[{"buffer":0,"byteLength":36}],)"
           R"("buffers":[{"byteLength":36,"uri":")" +
           bin + "\"}]" + textured + "}";
}

// A glTF file's buffers and images travel with it: what it names outside its
// folder (symbolic links followed) is read only when allowed. The textures of
// other formats are looked for where they are named, with a notice.
TEST(ModelImport, FilesAGltfFileNamesOutsideItsFolderAreReadOnlyWhenAllowed) {
    ScratchFolder folder;
    const std::string triangle(reinterpret_cast<const char*>(std::array<float, 9>{0, 0, 0, 1, 0, 0, 0, 1, 0}.data()),
                               36);
    const std::string png = ReadFile(kModels + "gltf/BoxTextured/CesiumLogoFlat.png");
    WriteFile(folder.file("outside.bin"), triangle);
    WriteFile(folder.file("outside.png"), png);
    std::filesystem::create_directories(folder.file("model/sub"));
    WriteFile(folder.file("model/sub/inside.bin"), triangle);
    WriteFile(folder.file("model/inside.png"), png);
    std::filesystem::create_symlink("../outside.bin", folder.file("model/link.bin"));
    const struct {
        const char* name;
        std::string bin, image, refused;
    } cases[] = {
        {"inside.gltf", "sub/inside.bin", "inside.png", ""},
        {"up.gltf", "../outside.bin", "", "the buffer URI \"../outside.bin\""},
        {"link.gltf", "link.bin", "", "the buffer URI \"link.bin\""},
        {"image.gltf", "sub/inside.bin", "../outside.png", "the image URI \"../outside.png\""},
        {"image_absolute.gltf", "sub/inside.bin", folder.file("outside.png"),
         "the image URI \"" + folder.file("outside.png") + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(std::string("model/") + c.name);
        WriteFile(path, GltfWithBuffer(c.bin, c.image));
        LoadedModel refused;
        const Status status = Load(path, refused);
        if (c.refused.empty()) {
            EXPECT_TRUE(status.ok()) << status.message();
        } else {
            EXPECT_EQ(status.message(), path + ": " + c.refused +
                                            " names a file outside the model's folder, which is not read without "
                                            "--allow-outside-files");
            EXPECT_FALSE(refused.model);
        }
        ModelFileOptions allowed;
        allowed.allowOutsideFiles = true;
        const LoadedModel loaded = LoadOrFail(path, allowed);
        ASSERT_TRUE(loaded.model);
        EXPECT_EQ(loaded.model->meshes[0]->vertices[1].position[0], 1.0f);
    }

    // The command line: the run fails, naming the URI, and the option lifts the rule.
    const RunResult refused = Keelmark(folder, "export model/up.gltf -o Ship.cmp --no-mat");
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("the buffer URI \"../outside.bin\""));
    EXPECT_FALSE(std::filesystem::exists(folder.file("Ship.cmp")));
    EXPECT_EQ(Keelmark(folder, "export model/up.gltf -o Ship.cmp --no-mat --allow-outside-files").status, 0);

    WriteFile(folder.file("model/ship.mtl"), "newmtl Paint\nmap_Kd ../outside.png\n");
    WriteFile(folder.file("model/ship.obj"), "mtllib ship.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Paint\nf 1 2 3\n");
    const LoadedModel obj = LoadOrFail(folder.file("model/ship.obj"));
    EXPECT_THAT(obj.notices,
                ElementsAre("the texture " + folder.file("outside.png") + " is read from outside the model's folder"));
    // Below the current folder, the notice names the texture as the user would.
    const RunResult outside = Keelmark(folder, "export model/ship.obj -o Ship.cmp --no-mat --yes");
    EXPECT_EQ(outside.status, 0) << outside.err;
    EXPECT_THAT(
        outside.err,
        HasSubstr("keelmark: model/ship.obj: the texture outside.png is read from outside the model's folder\n"));
}

// A FIFO never gets a writer here: reading one would wait until the helper's
// time runs out. The model and each companion file it names are refused at once.
TEST(ModelImport, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
    ScratchFolder folder;
    auto fifo = [&](const std::string& name) {
        const std::string path = folder.file(name);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path;
    };
    fifo("pipe.gltf");
    fifo("pipe.obj");
    fifo("pipe.mtl");
    fifo("pipe.bin");
    WriteFile(folder.file("with_mtl.obj"), "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Paint\nf 1 2 3\n");
    WriteFile(folder.file("with_bin.gltf"), GltfWithBuffer("pipe.bin"));
    std::filesystem::create_directory(folder.file("folder.bin"));
    WriteFile(folder.file("with_folder.gltf"), GltfWithBuffer("folder.bin"));
    const struct {
        const char* model;
        const char* refused;
        const char* cause;
    } cases[] = {
        {"pipe.gltf", "pipe.gltf", "it is not a regular file"},
        {"pipe.obj", "pipe.obj", "it is not a regular file"},
        {"with_mtl.obj", "pipe.mtl", "it is not a regular file"},
        {"with_bin.gltf", "pipe.bin", "it is not a regular file"},
        {"with_folder.gltf", "folder.bin", "it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        ModelFileOptions options;
        options.timeLimit = std::chrono::seconds(20);
        LoadedModel loaded;
        const Status status = Load(folder.file(c.model), loaded, options);
        EXPECT_FALSE(status.ok());
        EXPECT_THAT(status.message(), HasSubstr(folder.file(c.model) + ": "));
        EXPECT_THAT(status.message(), HasSubstr(std::string(c.refused) + ": cannot be read: " + c.cause));
        EXPECT_FALSE(loaded.model);
    }
}

// A host model or glTF file is judged by its size and first bytes: a file of
// gigabytes (sparse here, so it takes no room) is refused without being read.
TEST(ModelImport, LargeOrForeignJsonAndGltfFilesAreRefusedByTheirStart) {
    ScratchFolder folder;
    auto sparse = [&](const std::string& name, const std::string& start, std::uint64_t size) {
        const std::string path = folder.file(name);
        WriteFile(path, start);
        EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    };
    const std::uint64_t huge = std::uint64_t{2} << 30;
    sparse("huge.json", "{", huge);
    sparse("huge.gltf", "{", huge);
    sparse("huge.glb", "glTF", huge);
    sparse("zeros.json", "", 1 << 20);
    sparse("zeros.model", "", 1 << 20);
    sparse("zeros.gltf", "", 1 << 20);
    sparse("text.glb", "  \n[1, 2]", 10);
    const std::string tooLarge = "it is 2147483648 bytes long, more than the 1 GiB a model file may have";
    const struct {
        const char* file;
        std::string cause;
    } cases[] = {
        {"huge.json", tooLarge},
        {"huge.gltf", tooLarge},
        {"huge.glb", tooLarge},
        {"zeros.json", "not a host model file: it does not begin with '{'"},
        {"zeros.model", "(as a host model file: not a host model file: it does not begin with '{')"},
        {"zeros.gltf", "not a glTF file: it does not begin with '{' or \"glTF\""},
        {"text.glb", "not a glTF file: it does not begin with '{' or \"glTF\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        LoadedModel loaded;
        const Status status = Load(folder.file(c.file), loaded);
        EXPECT_THAT(status.message(), HasSubstr(folder.file(c.file) + ": "));
        EXPECT_THAT(status.message(), HasSubstr(c.cause));
        EXPECT_FALSE(loaded.model);
    }
}

// What assimp drops it says only in its log: the import hands its warnings on
// (each once, at most 20 lines), and where the file states its triangles, how
// many of them were left out.
TEST(ModelImport, WhatTheImporterDropsIsReported) {
    ScratchFolder folder;
    GltfFixture gltf;
    gltf.meshes = {{"Hull", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {{0, 1, 2}, {1, 3, 7}}, ""}};
    gltf.nodes = {{"Hull", 0, "", {1, 1, 1}}};
    WriteFile(folder.file("beyond.gltf"), gltf.gltf());
    WriteFile(folder.file("empty_face.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf\nf\nf 3 2 1\n");
    std::string unknownMaterials = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int k = 0; k < 25; ++k) unknownMaterials += "usemtl M" + std::to_string(k) + "\nf 1 2 3\n";
    WriteFile(folder.file("materials.obj"), unknownMaterials);

    const LoadedModel beyond = LoadOrFail(folder.file("beyond.gltf"));
    ASSERT_TRUE(beyond.model);
    EXPECT_EQ(beyond.model->meshes[0]->triangles.size(), 1u);
    EXPECT_THAT(beyond.notices, ElementsAre(HasSubstr("assimp: "),
                                            "1 of the 2 triangles the file states were left out by the importer"));
    const LoadedModel emptyFace = LoadOrFail(folder.file("empty_face.obj"));
    EXPECT_THAT(emptyFace.notices, ElementsAre("assimp: Obj: Ignoring empty face"));
    const LoadedModel materials = LoadOrFail(folder.file("materials.obj"));
    ASSERT_EQ(materials.notices.size(), 21u);
    EXPECT_EQ(materials.notices[0], "assimp: OBJ: failed to locate material M0, creating new material");
    EXPECT_THAT(materials.notices[20], ::testing::MatchesRegex("[0-9]+ more warnings of assimp"));

    // The command line prints them led by the file's name.
    const RunResult run = Keelmark(folder, "export empty_face.obj -o Ship.cmp --no-mat");
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.err, HasSubstr("keelmark: empty_face.obj: assimp: Obj: Ignoring empty face\n"));
}

// The extension .model is not among the formats read, so this file loads only because the option
// names its format.
TEST(ModelImport, FormatOptionOverridesTheExtension) {
    ScratchFolder folder;
    const std::string path = folder.write("ship.model", {});
    WriteFile(path, "o Hull\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ModelFileOptions options;
    options.format = "obj";
    // The temporary LoadedModel lives until the end of the whole statement, and MeshNames copies
    // the names, so nothing refers to the model afterwards.
    EXPECT_THAT(MeshNames(*LoadOrFail(path, options).model), ElementsAre("Hull"));
    // Only the last extension counts: read as OBJ, this text would hold no triangle and be
    // refused. A JSON model may have an empty list of meshes.
    const std::string json = folder.write("ship.OBJ.json", {});
    WriteFile(json, "{\"meshes\": []}");
    EXPECT_TRUE(LoadOrFail(json).model->meshes.empty());
}

// What glTF holds no place for (ambient and specular colours, the diffuse
// alpha apart from the transparency, a separate alpha texture) our writer keeps
// in the material's extras; assimp adds a default material of its own. The
// images of a .glb come back under their files' names.
TEST(ModelImport, GltfOfOursGivesBackItsMaterialsAsTheyWere) {
    for (const char* form : {"ship.glb", "ship.gltf"}) {
        SCOPED_TRACE(form);
        ScratchFolder folder;
        const std::string png = std::string(KEELMARK_TEST_DATA) + "/textures/png/";
        const std::string diffuseTexture = folder.write("textures/diffuse.png", Bytes{});
        const std::string alphaTexture = folder.write("textures/alpha.png", Bytes{});
        WriteFile(diffuseTexture, ReadFile(png + "basn6a08.png"));
        WriteFile(alphaTexture, ReadFile(png + "basn4a08.png"));
        HostModelPtr model(msModel_Create());
        auto glass = std::make_unique<msMaterial>();
        glass->name = "Glass";
        glass->ambient = {0.1f, 0.2f, 0.3f, 0.5f};
        glass->diffuse = {0.3f, 0.6f, 0.9f, 1.0f};
        glass->specular = {0.9f, 0.8f, 0.7f, 1.0f};
        glass->emissive = {0.4f, 0.0f, 0.0f, 0.0f};
        glass->transparency = 0.6f;
        glass->diffuseTexture = diffuseTexture;
        glass->alphaTexture = alphaTexture;
        model->materials.push_back(std::move(glass));
        auto triangle = [](const std::string& name, int material) {
            auto mesh = std::make_unique<msMesh>();
            mesh->name = name;
            mesh->material = material;
            mesh->vertices.resize(3);
            mesh->vertices[1].position = {1, 0, 0};
            mesh->vertices[2].position = {0, 0, 1};
            mesh->triangles.push_back({{0, 1, 2}});
            return mesh;
        };
        model->meshes.push_back(triangle("Hull", 0));
        model->meshes.push_back(triangle("!HpMount", -1));
        ASSERT_TRUE(SaveGltf(*model, folder.file(form)).ok());

        const LoadedModel loaded = LoadOrFail(folder.file(form));
        ASSERT_TRUE(loaded.model);
        ASSERT_EQ(loaded.model->materials.size(), 1u) << "only the file's own materials";
        const msMaterial& back = *loaded.model->materials[0];
        const msMaterial& sent = *model->materials[0];
        EXPECT_EQ(back.name, sent.name);
        EXPECT_EQ(back.ambient, sent.ambient);
        EXPECT_EQ(back.diffuse, sent.diffuse);
        EXPECT_EQ(back.specular, sent.specular);
        EXPECT_EQ(back.emissive, sent.emissive);
        EXPECT_EQ(back.transparency, sent.transparency);
        EXPECT_EQ(TextureBytes(loaded, back.diffuseTexture), ReadFile(diffuseTexture));
        EXPECT_EQ(TextureBytes(loaded, back.alphaTexture), ReadFile(alphaTexture));
        EXPECT_EQ(std::filesystem::path(back.diffuseTexture).filename().string(), "diffuse.png");
        EXPECT_EQ(std::filesystem::path(back.alphaTexture).filename().string(), "alpha.png");
        ASSERT_EQ(loaded.model->meshes.size(), 2u);
        EXPECT_EQ(loaded.model->meshes[1]->material, -1) << "the marker has no material in the file";
    }
}

// The importer leaves out the materials no node uses and numbers the others
// as it meets them, children before their parent: the materials still come
// back as the file has them, in its order, each mesh with the colours its own
// material keeps in the extras, and one without a material with none.
TEST(ModelImport, GltfMaterialsKeepTheirOwnColoursWhateverOrderTheyAreUsedIn) {
    auto material = [](const std::string& name, float red) {
        const std::string colour = "[" + std::to_string(red) + ",0,0,1]";
        return "{\"name\":\"" + name + "\",\"extras\":{\"diffuse\":" + colour + ",\"ambient\":" + colour + "}}";
    };
    GltfFixture gltf;
    gltf.materials = {material("Steel", 0.25f), material("Unused", 0.5f), material("Glass", 0.75f)};
    gltf.meshes = {Triangle("Hull"), Triangle("Canopy"), Triangle("!HpMount")};
    gltf.meshes[0].material = 0;
    gltf.meshes[1].material = 2;
    gltf.meshes[2].material = -1;
    gltf.nodes = {{"Hull", 0, "", {1, 1, 1}, {1}}, {"Canopy", 1, "", {1, 1, 1}}, {"!HpMount", 2, "", {1, 1, 1}}};
    ScratchFolder folder;
    const std::string path = folder.write("ship.gltf", {});
    WriteFile(path, gltf.gltf());
    const LoadedModel loaded = LoadOrFail(path);
    ASSERT_TRUE(loaded.model);
    std::vector<std::string> names;
    for (const auto& kept : loaded.model->materials) names.push_back(kept->name);
    EXPECT_THAT(names, ElementsAre("Steel", "Unused", "Glass"));
    EXPECT_EQ(loaded.model->materials[1]->diffuse[0], 0.5f) << "the unused material keeps its own colours";
    const struct {
        const char* mesh;
        const char* material;
        float red;
    } expected[] = {{"Hull", "Steel", 0.25f}, {"Canopy", "Glass", 0.75f}, {"!HpMount", nullptr, 0}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.mesh);
        const auto mesh = std::find_if(loaded.model->meshes.begin(), loaded.model->meshes.end(),
                                       [&](const auto& m) { return m->name == e.mesh; });
        ASSERT_NE(mesh, loaded.model->meshes.end());
        if (!e.material) {
            EXPECT_EQ((*mesh)->material, -1);
            continue;
        }
        ASSERT_GE((*mesh)->material, 0);
        const msMaterial& used = *loaded.model->materials[static_cast<std::size_t>((*mesh)->material)];
        EXPECT_EQ(used.name, e.material);
        EXPECT_EQ(used.diffuse[0], e.red);
        EXPECT_EQ(used.ambient[0], e.red);
    }
}

// Where the importer's materials do not have the names of the file's materials
// they are taken to come from, the pairing is not trusted: the importer's
// materials stay as they are, without the extras, with a notice.
TEST(ModelImport, GltfMaterialsThatCannotBeToldApartKeepNoExtras) {
    aiScene scene;
    scene.mNumMaterials = 2;
    scene.mMaterials = new aiMaterial*[2];
    for (unsigned m = 0; m < 2; ++m) {
        scene.mMaterials[m] = new aiMaterial();
        const aiString name(m == 0 ? "Steel" : "Renamed");
        scene.mMaterials[m]->AddProperty(&name, AI_MATKEY_NAME);
    }
    scene.mNumMeshes = 1;
    scene.mMeshes = new aiMesh*[1];
    aiMesh* mesh = scene.mMeshes[0] = new aiMesh();
    mesh->mNumVertices = 3;
    mesh->mVertices = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->mNumFaces = 1;
    mesh->mFaces = new aiFace[1];
    mesh->mFaces[0].mNumIndices = 3;
    mesh->mFaces[0].mIndices = new unsigned[3]{0, 1, 2};
    mesh->mMaterialIndex = 1;
    scene.mRootNode = new aiNode("Hull");
    scene.mRootNode->mNumMeshes = 1;
    scene.mRootNode->mMeshes = new unsigned[1]{0};

    GltfNodes gltf;
    gltf.materials.resize(2);
    gltf.materials[0].name = "Steel";
    gltf.materials[0].diffuse = std::array<float, 4>{0.25f, 0, 0, 1};
    gltf.materials[1].name = "Glass";
    gltf.materials[1].diffuse = std::array<float, 4>{0.75f, 0, 0, 1};
    gltf.materialOrder = {0, 1};
    SceneSettings settings;
    settings.sourceName = "ship.gltf";
    settings.gltf = &gltf;
    HostModelPtr model;
    std::vector<std::string> notices;
    ASSERT_TRUE(SceneToHostModel(scene, settings, model, notices).ok());
    ASSERT_EQ(model->materials.size(), 2u);
    EXPECT_EQ(model->materials[0]->name, "Steel");
    EXPECT_EQ(model->materials[0]->diffuse[0], 0.25f);
    EXPECT_EQ(model->materials[1]->name, "Renamed");
    EXPECT_EQ(model->materials[1]->diffuse, msMaterial().diffuse) << "no extras for a material not told apart";
    EXPECT_EQ(model->meshes[0]->material, 1);
    EXPECT_THAT(notices, ElementsAre("material \"Renamed\" cannot be told among the file's materials: the colours "
                                     "its extras may keep are not used"));
}

// The images a model embeds come back held by it, under paths below the model
// file where no file lies; an image without a name of its own takes the
// model's stem. Written into a folder, a file there is never replaced.
TEST(ModelImport, EmbeddedImagesComeBackHeldByTheModelAndAreWrittenOnlyWhereAsked) {
    GltfFixture gltf;
    gltf.meshes = {Triangle("Hull")};
    gltf.nodes = {{"Hull", 0, "", {1, 1, 1}}};
    gltf.image = ReadFile(kModels + "gltf/BoxTextured/CesiumLogoFlat.png");
    ScratchFolder folder;
    const std::string path = folder.write("ship.glb", gltf.glb());
    const LoadedModel loaded = LoadOrFail(path);
    const std::string held = path + "/ship_image0.png";
    EXPECT_THAT(loaded.model->embeddedFiles, ElementsAre(Pair(held, gltf.image)));
    EXPECT_EQ(loaded.model->materials[0]->diffuseTexture, held);
    EXPECT_THAT(ListFolder(folder.path()), ElementsAre("ship.glb")) << "nothing is written";

    ModelFileOptions beside;
    beside.textureFolder = folder.path().string();
    const LoadedModel written = LoadOrFail(path, beside);
    EXPECT_EQ(written.model->materials[0]->diffuseTexture, folder.file("ship_image0.png"));
    EXPECT_TRUE(written.model->embeddedFiles.empty());
    EXPECT_EQ(ReadFile(folder.file("ship_image0.png")), gltf.image);
    EXPECT_TRUE(LoadOrFail(path, beside).model) << "the same bytes again are accepted";
    WriteFile(folder.file("ship_image0.png"), "mine");
    LoadedModel refused;
    const Status status = Load(path, refused, beside);
    EXPECT_THAT(status.message(), HasSubstr("exists already and is not replaced"));
    EXPECT_EQ(ReadFile(folder.file("ship_image0.png")), "mine");
}

// A glTF file's embedded image that is not an image is refused naming the
// model and the image as the file numbers it.
TEST(ModelImport, AnEmbeddedImageThatIsNoImageIsNamedByTheModel) {
    GltfFixture gltf;
    gltf.meshes = {Triangle("Hull")};
    gltf.nodes = {{"Hull", 0, "", {1, 1, 1}}};
    gltf.image = "@@@@ not an image";
    ScratchFolder folder;
    const std::string path = folder.write("m.glb", gltf.glb());
    LoadedModel loaded;
    EXPECT_EQ(Load(path, loaded).message(), path + ": image 0 (embedded): not a PNG or JPEG image");
    const RunResult run = Keelmark(folder, "export m.glb -o M.3db");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("m.glb: image 0 (embedded): not a PNG or JPEG image"));
}

TEST(ImportedExport, EveryRealModelExportsAndReadsBack) {
    const char* models[] = {"obj/spider/spider.obj",
                            "obj/avocado/avocado.obj",
                            "gltf/BoxTextured/BoxTextured.gltf",
                            "gltf/Duck/Duck.gltf",
                            "fbx/box.fbx",
                            "fbx/cubes_with_names.fbx",
                            "dae/cube_triangulate.dae",
                            "dae/sphere.dae",
                            "3ds/fels.3ds",
                            "ply/cube.ply",
                            "ply/cube_binary.ply",
                            "stl/Spider_ascii.stl",
                            "stl/triangle.stl"};
    // All models share one folder and one output name, which is why each round removes its files
    // at the end.
    ScratchFolder folder;
    for (const char* model : models) {
        SCOPED_TRACE(model);
        const RunResult exported = Keelmark(folder, "export '" + kModels + model + "' -o Ship.cmp --yes");
        EXPECT_EQ(exported.status, 0) << exported.err;
        // The export may write a .3db although the command asks for a .cmp, so the test looks for
        // which of the two is there.
        const std::string written = std::filesystem::exists(folder.file("Ship.cmp")) ? "Ship.cmp" : "Ship.3db";
        const RunResult tree = Keelmark(folder, "inspect " + written);
        EXPECT_EQ(tree.status, 0) << tree.err;
        EXPECT_THAT(tree.out, HasSubstr("VMeshLibrary"));
        EXPECT_EQ(Keelmark(folder, "inspect Ship.mat").status, 0);
        // A Ship.cmp left behind would be taken for the result of the next model, even if that one
        // wrote a .3db or nothing.
        std::filesystem::remove(folder.file(written));
        std::filesystem::remove(folder.file("Ship.mat"));
    }
}

TEST(ImportedExport, ExampleObjGivesItsTexturedPartsAndTheTurretHardpoint) {
    ScratchFolder folder;
    const RunResult exported = Keelmark(folder, "export '" KEELMARK_EXAMPLES "/ship/ship.obj' -o Ship.cmp --yes");
    ASSERT_EQ(exported.status, 0) << exported.err;
    const RunResult tree = Keelmark(folder, "inspect Ship.cmp");
    EXPECT_THAT(tree.out, HasSubstr("Part_Turret_lod1"));
    // The hardpoint must stand directly under Revolute, so its type is checked along with its
    // name.
    EXPECT_THAT(tree.out, ::testing::ContainsRegex("Revolute\n +HpTurret01\n"));
    EXPECT_THAT(tree.out, ::testing::ContainsRegex("texture library\n +hull.TGA\n +MIP0"));
}

TEST(ImportedExport, GltfCommentsGiveTheHardpointsTheirLimitsAndPart) {
    GltfFixture gltf;
    // Two nodes use the box, which gives the model two parts to choose from; the comment has to
    // pick the second.
    gltf.meshes = {
        {"Box", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}, ""},
        {"Marker", {{0, 2, 0}, {0.5f, 2, 0.1f}, {0.1f, 2, 0.5f}}, {{0, 1, 2}}, ""}};
    gltf.nodes = {{"Hull", 0, "", {1, 1, 1}},
                  {"Turret", 0, "", {1, 1, 1}},
                  {"!*HpTurret01", 1, "Min -30\nMax 60\nPart Turret", {1, 1, 1}}};
    ScratchFolder folder;
    WriteFile(folder.file("ship.gltf"), gltf.gltf());
    const RunResult exported = Keelmark(folder, "export ship.gltf -o Ship.cmp --yes");
    ASSERT_EQ(exported.status, 0) << exported.err;
    const RunResult tree = Keelmark(folder, "inspect Ship.cmp");
    // The hardpoint turns, and belongs to the part its comment names.
    const std::size_t turret = tree.out.find("\n  Turret_lod");
    // Without a match, substr would throw on the npos position; stopping here shows the tree
    // instead.
    ASSERT_NE(turret, std::string::npos) << tree.out;
    EXPECT_THAT(
        tree.out.substr(turret),
        ::testing::ContainsRegex("Hardpoints\n +Revolute\n +HpTurret01\n( +.*\n)* +Max \\[4\\]\n +Min \\[4\\]"));
}

// The saved model keeps the embedded images in a folder named after it, which
// it names; the stored texture names never depend on what lies on the disk.
TEST(ImportedExport, SavedModelExportsToTheSameBytes) {
    GltfFixture gltf;
    gltf.meshes = {
        {"Box", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}}, ""}};
    gltf.nodes = {{"Hull", 0, "", {1, 1, 1}}};
    gltf.image = ReadFile(kModels + "gltf/BoxTextured/CesiumLogoFlat.png");
    ScratchFolder folder;
    folder.write("ship.glb", gltf.glb());
    std::filesystem::create_directory(folder.file("kept"));
    WriteFile(folder.file("kept/image0.png"), "another model's texture");
    const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
    // The build reads the embedded image from memory: no temporary folder is made for it.
    std::filesystem::create_directory(folder.file("tmp"));
    const RunResult held = Keelmark(folder, "export ship.glb -o Held.3db", "TMPDIR=" + folder.file("tmp"));
    ASSERT_EQ(held.status, 0) << held.err;
    EXPECT_NE(ReadFile(folder.file("Held.mat")).find("ship_image0.TGA"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("tmp")));
    const RunResult first = Keelmark(folder, "export ship.glb -o Ship.3db --yes --save-model kept/ship.json", epoch);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(ReadFile(folder.file("kept/ship.textures/ship_image0.png")), gltf.image);
    EXPECT_THAT(first.err, HasSubstr("wrote kept/ship.textures/ship_image0.png: " + std::to_string(gltf.image.size()) +
                                     " bytes\n"));
    EXPECT_EQ(ReadFile(folder.file("kept/image0.png")), "another model's texture");
    EXPECT_THAT(ReadFile(folder.file("kept/ship.json")), HasSubstr("\"ship.textures/ship_image0.png\""));
    const std::string model = ReadFile(folder.file("Ship.3db")), materials = ReadFile(folder.file("Ship.mat"));
    EXPECT_NE(materials.find("ship_image0.TGA"), std::string::npos);
    const RunResult second = Keelmark(folder, "export kept/ship.json -o Ship.3db --yes", epoch);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(ReadFile(folder.file("Ship.3db")) == model);
    EXPECT_TRUE(ReadFile(folder.file("Ship.mat")) == materials);

    // An image of other bytes there is replaced only after a Yes; a No keeps it and the run goes on.
    WriteFile(folder.file("kept/ship.textures/ship_image0.png"), "changed");
    const RunResult kept = Keelmark(folder, "export ship.glb -o Ship.3db --no --save-model kept/ship.json", epoch);
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_THAT(kept.err, HasSubstr("Keeping kept/ship.textures/ship_image0.png as it is (--no)"));
    EXPECT_EQ(ReadFile(folder.file("kept/ship.textures/ship_image0.png")), "changed");
    EXPECT_THAT(kept.err, Not(HasSubstr("wrote kept/ship.textures/")));
    EXPECT_EQ(Keelmark(folder, "export ship.glb -o Ship.3db --yes --save-model kept/ship.json", epoch).status, 0);
    EXPECT_EQ(ReadFile(folder.file("kept/ship.textures/ship_image0.png")), gltf.image);
}

}  // namespace
}  // namespace keelmark
