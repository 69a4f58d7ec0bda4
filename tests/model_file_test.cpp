#include "host/model_file.h"
#include "document/file_reader.h"
#include "host/hand_over.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace keelmark {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the test temporary folder, removed with the fixture.
class ScratchFolder {
public:
    // mkdtemp writes the name it chose over the six X characters, so it needs a writable,
    // terminated buffer, which is why the pattern is a non-const string rather than a literal.
    ScratchFolder() {
        std::string pattern = (fs::path(testing::TempDir()) / "model_file_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Removes the folder with whatever the test has put in it, so tests need not delete the files
    // they write or save.
    ~ScratchFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// A file that cannot be read gives the same empty string as an empty file. Callers therefore
// assert that the save succeeded first, or compare with known content such as "old".
std::string ReadBytes(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text).ok()) text.clear();
    return text;
}

// Binary mode keeps newlines and other bytes as given. The temporary stream is closed at the end
// of the statement, so the file is complete before the next line of the test reads it.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A model that a refused load must leave as it is.
HostModelPtr sentinelModel() {
    // msModel_AddMesh returns the index of the new mesh, which msModel_GetMeshAt turns into the
    // pointer that takes the name. Tests then look for "untouched" in mesh 0 to see that nothing
    // was replaced.
    HostModelPtr model(msModel_Create());
    msMesh_SetName(msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get())), "untouched");
    return model;
}

// The fixed "ship.json" is what error messages begin with; no such file is opened. The folder is
// what relative texture paths are resolved against, and matters only to tests that have such
// paths.
Status parse(const std::string& json, HostModelPtr& model, const std::string& folder = "") {
    return ParseHostModel(json, "ship.json", folder, model);
}

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns one. The failure is recorded with the parser's message, which shows why the text
// was refused.
HostModelPtr parseOrFail(const std::string& json, const std::string& folder = "") {
    HostModelPtr model;
    const Status status = parse(json, model, folder);
    EXPECT_TRUE(status.ok()) << status.message();
    return model;
}

// Joins the copies with commas and puts none before the first, so "[0,1,2]" with a count of 3
// gives "[0,1,2],[0,1,2],[0,1,2]". The enclosing brackets are left to the caller.
std::string repeated(const std::string& item, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + item;
    return text;
}

// Four meshes, the last with 18 triangles of which the last corner of the
// last one points past its vertices.
std::string fourthMeshWithBadCorner() {
    // Raw strings keep the JSON quotes readable. The 17 good triangles take indices 0 to 16, so
    // the bad one is number 17. Its corner at position 2 is 3, while three vertices allow 0 to 2,
    // and the expected pointer is therefore /meshes/3/triangles/17/2.
    const std::string good = R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [[0,1,2]]})";
    const std::string bad =
        R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [)" + repeated("[0,1,2]", 17) + ",[0,1,3]]}";
    return R"({"meshes": [)" + good + "," + good + "," + good + "," + bad + "]}";
}

// One text that must be refused. The label becomes the test's name once its other characters are
// turned into underscores, so two labels must not become equal that way.
struct RefusalCase {
    const char* label;
    std::string json;
    std::string location;  // as the message gives it, followed by ": "
};

// A fragment without braces, to be spliced into a mesh object ahead of further keys. Its three
// vertices make 0, 1 and 2 the valid corners and 3 the right length for per-vertex lists.
const std::string kTriangle = R"("vertices": [[0,0,0],[1,0,0],[0,1,0]])";

std::vector<RefusalCase> refusalCases() {
    // The nesting limit is 1024 levels, counting the outer object. With 1024 arrays inside it the
    // last bracket opens level 1025, at column 10 + 1023 = 1033. The case with brackets inside
    // strings reaches exactly 1024 levels (object, array and 1022 more) and holds the largest and
    // smallest 64-bit integers, so its first fault is the trailing comma's closing brace at column
    // 2070. The NUL case passes its length of 17, since a string built from a plain literal would
    // stop at the first NUL.
    return {
        // Syntax, anywhere in the file: line and column.
        {"missing comma", "{\"meshes\": [\n  {\"name\": \"a\" \"comment\": \"\"}\n]}", "line 2, column 24"},
        {"bad value under an unknown key", "{\"extra\": [1, 2,, 3],\n \"meshes\": []}", "line 1, column 17"},
        {"trailing comma", "{\"meshes\": [],}", "line 1, column 15"},
        {"unclosed string", "{\"meshes\": [],\n \"x\": \"abc}", "line 2, column 12"},
        {"invalid UTF-8 under an unknown key", "{\"note\": \"caf\xc3\x28\"}", "line 1, column 15"},
        {"overlong UTF-8", "{\"note\": \"\xc0\xaf\"}", "line 1, column 11"},
        {"control character in a string", "{\"note\": \"a\tb\"}", "line 1, column 12"},
        {"unknown escape", "{\"note\": \"a\\qb\"}", "line 1, column 13"},
        {"lone surrogate escape", "{\"note\": \"\\ud800x\"}", "line 1, column 17"},
        {"text after the value", "{\"meshes\": []} {}", "line 1, column 16"},
        {"empty text", "", "line 1, column 1"},
        {"bare word", "{\"meshes\": nul}", "line 1, column 15"},
        {"leading zero", "{\"x\": 012}", "line 1, column 9"},
        {"columns count characters, not bytes", "{\"\xc3\xa9\xc3\xa9\": tru}", "line 1, column 11"},
        {"nesting too deep under an unknown key", "{\"deep\": " + std::string(1024, '[') + std::string(1024, ']') + "}",
         "line 1, column 1033"},
        {"number beyond a double", "{\"x\": [1,\n 1e400]}", "line 2, column 6"},
        {"integer beyond 64 bits", "{\"x\": 18446744073709551616}", "line 1, column 7"},
        {"negative integer beyond 64 bits", "{\"x\": [0,\n -9223372036854775809]}", "line 2, column 2"},
        {"byte order mark", "\xef\xbb\xbf{\"meshes\": []}", "line 1, column 1"},
        {"NUL after the value", std::string("{\"meshes\": []}\n\0\0", 17), "line 2, column 1"},
        // What only looks like deep nesting or a long integer is passed over up to the real fault.
        {"brackets and digits inside strings",
         "{\"a\": \"" + std::string(1100, '[') +
             "\\\" 18446744073709551616\", \"b\": [18446744073709551615,\n"
             " -9223372036854775808, " +
             std::string(1022, '[') + std::string(1022, ']') + "],}",
         "line 2, column 2070"},
        // Types and shapes: a JSON Pointer to the value.
        {"top level not an object", "[]", "at the top level"},
        {"materials not an array", R"({"materials": {}})", "at /materials"},
        {"material not an object", R"({"materials": [7]})", "at /materials/0"},
        {"colour of three numbers", R"({"materials": [{"ambient": [1,1,1]}]})", "at /materials/0/ambient"},
        {"colour component a string", R"({"materials": [{"specular": [1,1,"1",1]}]})", "at /materials/0/specular/2"},
        {"transparency a string", R"({"materials": [{"transparency": "1"}]})", "at /materials/0/transparency"},
        {"texture a number", R"({"materials": [{"diffuse_texture": 3}]})", "at /materials/0/diffuse_texture"},
        {"mesh not an object", R"({"meshes": [{}, []]})", "at /meshes/1"},
        {"name not a string", R"({"meshes": [{"name": null}]})", "at /meshes/0/name"},
        {"comment not a string", R"({"meshes": [{"comment": ["x"]}]})", "at /meshes/0/comment"},
        {"vertices not an array", R"({"meshes": [{"vertices": {}}]})", "at /meshes/0/vertices"},
        {"vertex of two numbers", R"({"meshes": [{"vertices": [[0,0,0],[1,0]]}]})", "at /meshes/0/vertices/1"},
        {"coordinate a boolean", R"({"meshes": [{"vertices": [[0,true,0]]}]})", "at /meshes/0/vertices/0/1"},
        {"triangle of four corners", "{\"meshes\": [{" + kTriangle + R"(, "triangles": [[0,1,2,0]]}]})",
         "at /meshes/0/triangles/0"},
        // Numbers that do not fit their field.
        {"coordinate beyond float range", R"({"meshes": [{"vertices": [[0,1e39,0]]}]})", "at /meshes/0/vertices/0/1"},
        {"transparency beyond float range", R"({"materials": [{"transparency": -3.5e38}]})",
         "at /materials/0/transparency"},
        {"corner outside the vertices", "{\"meshes\": [{" + kTriangle + R"(, "triangles": [[0,1,3]]}]})",
         "at /meshes/0/triangles/0/2"},
        {"negative corner", "{\"meshes\": [{" + kTriangle + R"(, "triangles": [[-1,1,2]]}]})",
         "at /meshes/0/triangles/0/0"},
        {"fractional corner", "{\"meshes\": [{" + kTriangle + R"(, "triangles": [[0,1.5,2]]}]})",
         "at /meshes/0/triangles/0/1"},
        {"corner in a mesh without vertices", R"({"meshes": [{"triangles": [[0,0,0]]}]})",
         "at /meshes/0/triangles/0/0"},
        {"deep pointer", fourthMeshWithBadCorner(), "at /meshes/3/triangles/17/2"},
        // Per-vertex lists and material indices.
        {"texcoords shorter than vertices", "{\"meshes\": [{" + kTriangle + R"(, "texcoords": [[0,0],[0,0]]}]})",
         "at /meshes/0/texcoords"},
        {"texcoord of three numbers", "{\"meshes\": [{" + kTriangle + R"(, "texcoords": [[0,0],[0,0,0],[0,0]]}]})",
         "at /meshes/0/texcoords/1"},
        {"normals longer than vertices",
         "{\"meshes\": [{" + kTriangle + R"(, "normals": [[0,0,1],[0,0,1],[0,0,1],[0,0,1]]}]})",
         "at /meshes/0/normals"},
        {"normals without vertices", R"({"meshes": [{"normals": [[0,0,1]]}]})", "at /meshes/0/normals"},
        {"material past the materials", R"({"materials": [{}], "meshes": [{"material": 1}]})", "at /meshes/0/material"},
        {"material below -1", R"({"materials": [{}], "meshes": [{"material": -2}]})", "at /meshes/0/material"},
        {"material without materials", R"({"meshes": [{"material": 0}]})", "at /meshes/0/material"},
        {"fractional material", R"({"materials": [{}], "meshes": [{"material": 0.5}]})", "at /meshes/0/material"},
        // The host's 16-bit limits.
        {"too many vertices", R"({"meshes": [{"vertices": [)" + repeated("[0,0,0]", 65536) + "]}]}",
         "at /meshes/0/vertices"},
        {"too many triangles",
         "{\"meshes\": [{" + kTriangle + R"(, "triangles": [)" + repeated("[0,1,2]", 65536) + "]}]}",
         "at /meshes/0/triangles"},
    };
}

// Carries no state of its own; it ties the table's row type to the test below.
class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesFileAndLocationAndLeavesModelUntouched) {
    HostModelPtr model = sentinelModel();
    // Keeping the address shows a replacement even if the new model happened to have the same
    // content.
    const msModel* before = model.get();
    const Status status = parse(GetParam().json, model);
    EXPECT_EQ(status.kind(), Status::Kind::badFile);
    // The colon and space after the location are part of the search, so an expected "column 1" is
    // not satisfied by a message that says "column 15".
    EXPECT_NE(status.message().find("ship.json: " + GetParam().location + ": "), std::string::npos) << status.message();
    // These two checks stop the test on failure, because the last line indexes the mesh list and
    // would otherwise read from a wrong or empty model.
    ASSERT_EQ(model.get(), before);
    ASSERT_EQ(model->meshes.size(), 1u);
    EXPECT_EQ(model->meshes[0]->name, "untouched");
}

INSTANTIATE_TEST_SUITE_P(HostModelFile, Refusal, testing::ValuesIn(refusalCases()),
                         [](const testing::TestParamInfo<RefusalCase>& testCase) {
                             std::string name;
                             for (const char* c = testCase.param.label; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                             return name;
                         });

TEST(HostModelFile, RefusalMessagesSayWhatIsWrong) {
    HostModelPtr model;
    // Whole messages are compared here, where the table checks only the location. With a single
    // vertex the valid corner is 0, so the 7 in third place is named together with the vertex
    // count.
    EXPECT_EQ(parse(R"({"meshes": [{"vertices": [[0,0,0]], "triangles": [[0,0,7]]}]})", model).message(),
              "ship.json: at /meshes/0/triangles/0/2: 7 is not the index of one of the mesh's 1 vertices");
    EXPECT_EQ(
        parse("{\n  \"meshes\": [1 2]\n}", model).message(),
        "ship.json: line 2, column 16: syntax error while parsing array - unexpected number literal; expected ']'");
    EXPECT_EQ(parse(R"({"meshes": [{"vertices": [[0,0,"x"]]}]})", model).message(),
              "ship.json: at /meshes/0/vertices/0/2: expected a number");
}

TEST(HostModelFile, MissingKeysTakeTheirDefaults) {
    // An empty object is a valid model: both lists may be missing at the top level.
    const HostModelPtr empty = parseOrFail("{}");
    EXPECT_TRUE(empty->meshes.empty());
    EXPECT_TRUE(empty->materials.empty());

    // One bare material and one bare mesh show the defaults of each field. The second mesh has a
    // vertex and no other lists, to show what per-vertex data then becomes.
    const HostModelPtr model = parseOrFail(R"({"materials": [{}], "meshes": [{}, {"vertices": [[1,2,3]]}]})");
    const msMaterial& material = *model->materials[0];
    EXPECT_EQ(material.name, "");
    EXPECT_EQ(material.ambient, (std::array<float, 4>{0.2f, 0.2f, 0.2f, 1.0f}));
    EXPECT_EQ(material.diffuse, (std::array<float, 4>{0.8f, 0.8f, 0.8f, 1.0f}));
    EXPECT_EQ(material.specular, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(material.emissive, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(material.transparency, 1.0f);
    EXPECT_EQ(material.diffuseTexture, "");
    EXPECT_EQ(material.alphaTexture, "");

    const msMesh& bare = *model->meshes[0];
    EXPECT_EQ(bare.name, "");
    EXPECT_EQ(bare.comment, "");
    // -1 stands for no material, which is why a mesh may lack the key even when the file has
    // materials.
    EXPECT_EQ(bare.material, -1);
    EXPECT_TRUE(bare.vertices.empty());
    EXPECT_TRUE(bare.triangles.empty());
    const msMesh& withVertex = *model->meshes[1];
    EXPECT_EQ(withVertex.vertices[0].position, (std::array<float, 3>{1, 2, 3}));
    // Texture coordinates are stored inside each vertex, so a missing "texcoords" list leaves
    // zeros there. Normals are a list of their own, which stays empty and so still tells that the
    // file gave none.
    EXPECT_EQ(withVertex.vertices[0].uv, (std::array<float, 2>{0, 0}));
    EXPECT_TRUE(withVertex.normals.empty());
}

TEST(HostModelFile, ReadsEveryKey) {
    // No value here equals the default of its field, except for some colour components, so a key
    // that was skipped would show. In the raw string the \n of the comment is a JSON escape, which
    // the reader must turn into a real newline.
    const HostModelPtr model = parseOrFail(R"({
      "materials": [{"name": "HullSteel", "ambient": [0.1, 0.2, 0.3, 0.4], "diffuse": [1, 0.5, 0.25, 1],
                     "specular": [0, 0, 1, 1], "emissive": [0.5, 0, 0, 1], "transparency": 0.75,
                     "diffuse_texture": "/t/hull.tga", "alpha_texture": "/t/alpha.tga"}, {"name": "Glass"}],
      "meshes": [{"name": "Hull", "comment": "Part Wing\nMin -30", "material": 1,
                  "vertices": [[0, 0, 0], [1, 0, 0], [0, 1e2, -2.5]], "texcoords": [[0, 0], [1, 0], [0, 1]],
                  "normals": [[0, 0, 1], [0, 0, 1], [0, 1, 0]], "triangles": [[0, 1, 2], [2, 1, 0]]}]
    })");
    const msMaterial& steel = *model->materials[0];
    EXPECT_EQ(steel.name, "HullSteel");
    // Exact comparison works because the decimal text must come out as the same float as the
    // literal with the same digits.
    EXPECT_EQ(steel.ambient, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(steel.diffuse, (std::array<float, 4>{1, 0.5f, 0.25f, 1}));
    EXPECT_EQ(steel.specular, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(steel.emissive, (std::array<float, 4>{0.5f, 0, 0, 1}));
    EXPECT_EQ(steel.transparency, 0.75f);
    EXPECT_EQ(steel.diffuseTexture, "/t/hull.tga");
    EXPECT_EQ(steel.alphaTexture, "/t/alpha.tga");
    EXPECT_EQ(model->materials[1]->name, "Glass");

    const msMesh& hull = *model->meshes[0];
    EXPECT_EQ(hull.name, "Hull");
    EXPECT_EQ(hull.comment, "Part Wing\nMin -30");
    EXPECT_EQ(hull.material, 1);
    ASSERT_EQ(hull.vertices.size(), 3u);
    EXPECT_EQ(hull.vertices[2].position, (std::array<float, 3>{0, 100, -2.5f}));
    // The file keeps positions and texture coordinates in two parallel lists. Entry 1 of
    // "texcoords" must end up in vertex 1, beside its position.
    EXPECT_EQ(hull.vertices[1].uv, (std::array<float, 2>{1, 0}));
    EXPECT_EQ(hull.normals[2], (std::array<float, 3>{0, 1, 0}));
    ASSERT_EQ(hull.triangles.size(), 2u);
    EXPECT_EQ(hull.triangles[1].indices, (std::array<unsigned short, 3>{2, 1, 0}));
}

TEST(HostModelFile, AcceptsTheLimitsOfItsFields) {
    // Whole numbers may be written as -1.0, 0.0 or 0e5 and still serve as indices. 3.4028235e38 is
    // slightly above the largest float as a double but rounds to it, so a range check on the
    // unrounded double would wrongly refuse it. 1e-50 is too small for a float and becomes 0
    // without an error.
    const HostModelPtr model = parseOrFail(R"({"materials": [{"transparency": 3.4028235e38}],
        "meshes": [{"material": -1.0, "vertices": [[-3.4028235e38, 1e-50, 65535]], "triangles": [[0, 0.0, 0e5]]},
                   {"vertices": [)" + repeated("[0,0,0]", 65535) +
                                           R"(], "triangles": [[65534, 0, 1]]}]})");
    EXPECT_EQ(model->materials[0]->transparency, FLT_MAX);
    EXPECT_EQ(model->meshes[0]->vertices[0].position, (std::array<float, 3>{-FLT_MAX, 0, 65535}));
    // 65535 vertices are the most a mesh may have, one fewer than the refused case in the table.
    // Their last index is 65534, which still has to pass as a corner.
    EXPECT_EQ(model->meshes[1]->vertices.size(), 65535u);
    EXPECT_EQ(model->meshes[1]->triangles[0].indices[0], 65534);
}

TEST(HostModelFile, IgnoresUnknownKeysAtEveryLevel) {
    // The same model without the extra keys, as the measure for the one below.
    const HostModelPtr plain =
        parseOrFail(R"({"materials": [{"name": "M"}], "meshes": [{"name": "Hull", "material": 0}]})");
    // Unknown keys appear at the top level, in a material and in a mesh, with nested values among
    // them. 1e300 would not fit a float field but is passed over here, since only known fields are
    // held to float range. "vertices_" shows that a key must match in full: its string neither
    // fills the vertices nor is refused as a wrong type.
    const HostModelPtr extra =
        parseOrFail(R"({"version": 3, "materials": [{"name": "M", "shininess": {"a": [1, null]}}],
        "meshes": [{"name": "Hull", "material": 0, "smoothing": [[true]], "vertices_": "no"}], "z": 1e300})");
    ASSERT_EQ(extra->meshes.size(), 1u);
    EXPECT_EQ(extra->meshes[0]->name, plain->meshes[0]->name);
    EXPECT_EQ(extra->meshes[0]->material, 0);
    EXPECT_TRUE(extra->meshes[0]->vertices.empty());
    EXPECT_EQ(extra->materials[0]->name, "M");
}

TEST(HostModelFile, ResolvesRelativeTexturePathsAgainstTheModelFolder) {
    // Covers a path below the folder, one that climbs out of it, an absolute one and an empty one.
    const HostModelPtr model = parseOrFail(R"({"materials": [
        {"diffuse_texture": "textures/hull.tga", "alpha_texture": "../shared/alpha.png"},
        {"diffuse_texture": "/abs/hull.tga", "alpha_texture": ""}]})",
                                           "/models/ship");
    EXPECT_EQ(model->materials[0]->diffuseTexture, "/models/ship/textures/hull.tga");
    // The ".." cancels "ship", so the result is /models/shared/alpha.png with no ".." left in it.
    EXPECT_EQ(model->materials[0]->alphaTexture, "/models/shared/alpha.png");
    EXPECT_EQ(model->materials[1]->diffuseTexture, "/abs/hull.tga");
    // An empty path means no texture and must stay empty; joined to the folder it would turn into
    // a path to the folder itself.
    EXPECT_EQ(model->materials[1]->alphaTexture, "");

    // LoadHostModel is given no folder, so here it has to take it from the path of the model file.
    ScratchFolder scratch;
    writeFile(scratch.file("ship.json"), R"({"materials": [{"diffuse_texture": "hull.tga"}]})");
    HostModelPtr loaded;
    ASSERT_TRUE(LoadHostModel(scratch.file("ship.json"), loaded).ok());
    EXPECT_EQ(loaded->materials[0]->diffuseTexture, (scratch.path() / "hull.tga").string());
}

TEST(HostModelFile, LoadNamesAFileThatCannotBeRead) {
    ScratchFolder scratch;
    HostModelPtr model = sentinelModel();
    // A loaded file is named in messages by the full path it was asked for, and the system's own
    // text for the error follows.
    Status status = LoadHostModel(scratch.file("missing.json"), model);
    EXPECT_EQ(status.kind(), Status::Kind::fileError);
    EXPECT_EQ(status.message(), scratch.file("missing.json") + ": cannot be read: " + std::strerror(ENOENT));
    // A folder exists but cannot be read as a file, so it too must count as a file error and not
    // as a file with bad content.
    status = LoadHostModel(scratch.path().string(), model);
    EXPECT_EQ(status.kind(), Status::Kind::fileError);
    EXPECT_EQ(model->meshes[0]->name, "untouched");

    // The text is 12 characters long, so its end is reported at column 13, one past the last
    // character.
    writeFile(scratch.file("broken.json"), "{\"meshes\": [");
    status = LoadHostModel(scratch.file("broken.json"), model);
    EXPECT_EQ(status.message(), scratch.file("broken.json") +
                                    ": line 1, column 13: syntax error while parsing value - unexpected end of input; "
                                    "expected '[', '{', or a literal");
}

// A model with the awkward cases a writer can get wrong.
HostModelPtr awkwardModel(const fs::path& folder) {
    // The result has two materials and three meshes, counts that the key test relies on. It must
    // stay a model that can be saved, since tests use it as a valid starting point and spoil it
    // themselves.
    HostModelPtr model(msModel_Create());
    auto material = std::make_unique<msMaterial>();
    material->name = "Quote \" backslash \\ tab \t Über";
    // Negative zero must keep its sign. 1e-38 and 1e-45 lie below the smallest normal float, the
    // latter giving the smallest float above zero, so a writer that flushes or rounds such values
    // would be caught.
    material->ambient = {0.1f, 1e-38f, -0.0f, 1e-45f};
    material->diffuse = {FLT_MAX, -FLT_MAX, 7.038531e-26f, 16777215.0f};
    material->transparency = 0.3f;
    // One texture lies under the given folder and the other outside it, so saving must produce
    // relative paths that go down as well as up. Neither file has to exist.
    material->diffuseTexture = (folder / "textures" / "hull.tga").string();
    material->alphaTexture = "/elsewhere/alpha.tga";
    model->materials.push_back(std::move(material));
    // A material left at its defaults, which also makes index 1 valid for the hull below.
    model->materials.push_back(std::make_unique<msMaterial>());

    auto hull = std::make_unique<msMesh>();
    // The length is given because the name holds a NUL: 4 characters, the NUL and 8 more make 13.
    // Without it the name would end at "Hull".
    hull->name = std::string("Hull\0with nul", 13);
    // Newline, carriage return and the byte 1 may not stand raw in a JSON string, so the writer
    // has to escape them.
    hull->comment = "Min -30\nMax 60\r\x01";
    hull->material = 1;
    hull->vertices = {
        {{0.1f, -0.0f, 3.0e-39f}, {0.5f, 0.25f}}, {{1, 2, 3}, {1, 0}}, {{-1e10f, 1e-10f, 123456.789f}, {0, 1}}};
    // Three normals for three vertices, since a normals list of another length is refused on
    // reading.
    hull->normals = {{0, 0, 1}, {0, 1, 0}, {0.57735026f, 0.57735026f, 0.57735026f}};
    hull->triangles = {{{0, 1, 2}}, {{2, 1, 0}}};
    model->meshes.push_back(std::move(hull));
    // A mesh may have vertices and neither triangles nor normals; the mesh added after it has
    // nothing at all.
    auto marker = std::make_unique<msMesh>();
    marker->name = "!*HpWeapon01";
    marker->vertices = {{{1, 1, 1}, {0, 0}}};
    model->meshes.push_back(std::move(marker));
    model->meshes.push_back(std::make_unique<msMesh>());
    return model;
}

// Bit-for-bit equality of floats, so that -0 and 0 differ.
template <std::size_t N>
bool sameBits(const std::array<float, N>& a, const std::array<float, N>& b) {
    return std::memcmp(a.data(), b.data(), sizeof(float) * N) == 0;
}

// Fields are compared one by one so that a failure names the value that differs. List sizes are
// asserted before the lists are indexed. A failed ASSERT leaves this function only, and the
// calling test carries on.
void expectSameModel(const msModel& a, const msModel& b) {
    ASSERT_EQ(a.materials.size(), b.materials.size());
    for (std::size_t i = 0; i < a.materials.size(); ++i) {
        const msMaterial &x = *a.materials[i], &y = *b.materials[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_TRUE(sameBits(x.ambient, y.ambient) && sameBits(x.diffuse, y.diffuse) &&
                    sameBits(x.specular, y.specular) && sameBits(x.emissive, y.emissive))
            << "material " << i;
        // Wrapping the single float in arrays of one lets it use the same bitwise comparison as
        // the colours.
        EXPECT_TRUE(sameBits(std::array<float, 1>{x.transparency}, std::array<float, 1>{y.transparency}));
        EXPECT_EQ(x.diffuseTexture, y.diffuseTexture);
        EXPECT_EQ(x.alphaTexture, y.alphaTexture);
    }
    ASSERT_EQ(a.meshes.size(), b.meshes.size());
    for (std::size_t i = 0; i < a.meshes.size(); ++i) {
        const msMesh &x = *a.meshes[i], &y = *b.meshes[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.comment, y.comment);
        EXPECT_EQ(x.material, y.material);
        ASSERT_EQ(x.vertices.size(), y.vertices.size());
        for (std::size_t v = 0; v < x.vertices.size(); ++v)
            EXPECT_TRUE(sameBits(x.vertices[v].position, y.vertices[v].position) &&
                        sameBits(x.vertices[v].uv, y.vertices[v].uv))
                << "mesh " << i << " vertex " << v;
        ASSERT_EQ(x.normals.size(), y.normals.size());
        for (std::size_t v = 0; v < x.normals.size(); ++v) EXPECT_TRUE(sameBits(x.normals[v], y.normals[v]));
        ASSERT_EQ(x.triangles.size(), y.triangles.size());
        for (std::size_t t = 0; t < x.triangles.size(); ++t) EXPECT_EQ(x.triangles[t].indices, y.triangles[t].indices);
    }
}

TEST(HostModelFile, SavedModelLoadsBackExactly) {
    ScratchFolder scratch;
    const HostModelPtr original = awkwardModel(scratch.path());
    // Textures are written relative to the file's folder and resolved against that same folder on
    // loading, so the absolute paths of the original come back.
    ASSERT_TRUE(SaveHostModel(*original, scratch.file("saved.json")).ok());
    HostModelPtr loaded;
    const Status status = LoadHostModel(scratch.file("saved.json"), loaded);
    ASSERT_TRUE(status.ok()) << status.message();
    expectSameModel(*original, *loaded);

    // Saving what was loaded must give the same bytes again. Both files are in one folder, so
    // their relative texture paths agree and a difference would come from the writer or the
    // reader.
    ASSERT_TRUE(SaveHostModel(*loaded, scratch.file("again.json")).ok());
    EXPECT_EQ(ReadBytes(scratch.file("again.json")), ReadBytes(scratch.file("saved.json")));
}

TEST(HostModelFile, SavesShortestFloatsEveryKeyAndRelativeTextures) {
    ScratchFolder scratch;
    // The folder has to exist first, as saving into a missing one is a file error. Being one level
    // below the textures' parent, it makes the "../" in the paths necessary.
    fs::create_directory(scratch.path() / "out");
    const HostModelPtr model = awkwardModel(scratch.path());
    ASSERT_TRUE(SaveHostModel(*model, scratch.file("out/ship.json")).ok());
    const std::string text = ReadBytes(scratch.file("out/ship.json"));

    // Each float is written with the fewest digits that read back as the same float, so
    // 123456.789f becomes 123456.79. Negative zero keeps its sign as -0.0, and whole values such
    // as 1 have no fraction.
    EXPECT_NE(text.find(R"("vertices": [[0.1,-0.0,3e-39],[1,2,3],[-1e+10,1e-10,123456.79]])"), std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("ambient": [0.1,1e-38,-0.0,1e-45])"), std::string::npos);
    EXPECT_NE(text.find(R"("diffuse_texture": "../textures/hull.tga")"), std::string::npos);
    // The relative path is worked out from the scratch folder, and one more "../" is put in front
    // because the file is in "out" below it. If the scratch folder were /tmp/x, this would give
    // ../../../elsewhere/alpha.tga.
    const std::string up = "../" + fs::path("/elsewhere").lexically_relative(scratch.path()).string();
    EXPECT_NE(text.find("\"alpha_texture\": \"" + up + "/alpha.tga\""), std::string::npos);
    EXPECT_NE(text.find(R"("name": "Hull\u0000with nul")"), std::string::npos);
    EXPECT_NE(text.find(R"("comment": "Min -30\nMax 60\r\u0001")"), std::string::npos);

    // Every key of every mesh, "normals" only where there are normals.
    std::size_t count = 0;
    // Each search starts one character after the last match, so the loop counts the matches and
    // ends when none is left.
    for (std::size_t at = text.find("\"normals\""); at != std::string::npos; at = text.find("\"normals\"", at + 1))
        ++count;
    // Of the three meshes, the hull alone has normals.
    EXPECT_EQ(count, 1u);
    for (const char* key :
         {"\"name\"", "\"comment\"", "\"material\"", "\"vertices\"", "\"texcoords\"", "\"triangles\""}) {
        count = 0;
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) ++count;
        // "name" occurs in two materials and three meshes, hence 5, and the other keys once per
        // mesh, hence 3. The closing quote in the search text keeps "material" from matching the
        // "materials" key.
        EXPECT_EQ(count, std::string(key) == "\"name\"" ? 5u : 3u) << key;
    }
}

TEST(HostModelFile, SaveReplacesTheFileOnlyWhenComplete) {
    ScratchFolder scratch;
    const std::string target = scratch.file("ship.json");
    writeFile(target, "old");
    HostModelPtr model = awkwardModel(scratch.path());

    // JSON has no way to write NaN or infinity, so saving must refuse them. Coordinate 1 of vertex
    // 2 in mesh 0 gives the pointer /meshes/0/vertices/2/1.
    model->meshes[0]->vertices[2].position[1] = std::nanf("");
    Status status = SaveHostModel(*model, target);
    EXPECT_EQ(status.kind(), Status::Kind::badModel);
    EXPECT_EQ(status.message(),
              target + ": at /meshes/0/vertices/2/1: not a finite number, which the file cannot hold");
    model->meshes[0]->vertices[2].position[1] = 0;
    // The second spoilt value is in a material, after the first has been put right, so that this
    // one is what the message names.
    model->materials[1]->emissive[3] = INFINITY;
    EXPECT_NE(SaveHostModel(*model, target).message().find("at /materials/1/emissive/3:"), std::string::npos);
    // Neither refused save may have touched the file already there.
    EXPECT_EQ(ReadBytes(target), "old");

    // With both a bad value and a missing folder, the bad value is what gets reported. Once it is
    // put right, the same path gives the file error.
    status = SaveHostModel(*model, scratch.file("no/such/folder/ship.json"));
    EXPECT_EQ(status.kind(), Status::Kind::badModel);  // the non-finite value is still there
    model->materials[1]->emissive[3] = 1;
    status = SaveHostModel(*model, scratch.file("no/such/folder/ship.json"));
    EXPECT_EQ(status.kind(), Status::Kind::fileError);
    EXPECT_EQ(status.message(), scratch.file("no/such/folder/ship.json") + ": " + std::strerror(ENOENT));

    ASSERT_TRUE(SaveHostModel(*model, target).ok());
    EXPECT_NE(ReadBytes(target), "old");
    std::vector<std::string> names;
    // Lists the whole folder, so a leftover from the refused saves or from the good one would
    // appear as a second name.
    for (const auto& entry : fs::directory_iterator(scratch.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"ship.json"});  // no temporary file left behind
}

TEST(HostModelFile, SavedFileGetsTheModeOfANewFileOrOfTheFileItReplaces) {
    ScratchFolder scratch;
    const HostModelPtr model(msModel_Create());
    const std::string target = scratch.file("ship.json");
    // A new file asks for 0666 and the mask takes away 022, which gives 0644. The mask belongs to
    // the whole process, so the old one is kept and put back at the end.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(SaveHostModel(*model, target).ok());
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
    // 0640 is not what the mask would give a new file, so finding it after the second save shows
    // that the mode came from the file replaced.
    fs::permissions(target, fs::perms(0640));
    ASSERT_TRUE(SaveHostModel(*model, target).ok());
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
    ::umask(mask);
}

TEST(HostModelFile, SavesTextThatIsNotUtf8AsLatin1) {
    ScratchFolder scratch;
    HostModelPtr model(msModel_Create());
    // The byte E9 followed by a space is not valid UTF-8, while C3 A9 is. Having both in one name
    // shows that the fallback to Latin-1 applies to the bad byte alone and leaves the good
    // sequence as it is.
    msMesh_SetName(msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get())), "Caf\xe9 \xc3\xa9");
    ASSERT_TRUE(SaveHostModel(*model, scratch.file("ship.json")).ok());
    EXPECT_NE(ReadBytes(scratch.file("ship.json")).find(R"("name": "Caf\u00e9 é")"), std::string::npos);
    HostModelPtr loaded;
    ASSERT_TRUE(LoadHostModel(scratch.file("ship.json"), loaded).ok());
    // The lone byte comes back as two bytes of UTF-8, so such a name does not return byte for byte
    // as it was set.
    EXPECT_EQ(loaded->meshes[0]->name, "Caf\xc3\xa9 \xc3\xa9");
}

// The import helper's hand-over gives the model that the model file would.
TEST(HandOver, GivesBackTheModelAsItsFileWould) {
    ScratchFolder scratch;
    const HostModelPtr original = awkwardModel(scratch.path());
    original->meshes[1]->name = "Caf\xe9 \xc3\xa9";  // not UTF-8: the file takes it as Latin-1
    ASSERT_TRUE(SaveHostModel(*original, scratch.file("saved.json")).ok());
    // The reference is the model read back from the file and not the original, because the name
    // that is not UTF-8 changes on the way. The hand-over must change it in the same way.
    HostModelPtr fromFile, handedOver;
    ASSERT_TRUE(LoadHostModel(scratch.file("saved.json"), fromFile).ok());
    const Status status = ParseHandOver(FormatHandOver(*original), "ship.obj", handedOver);
    ASSERT_TRUE(status.ok()) << status.message();
    expectSameModel(*fromFile, *handedOver);
    EXPECT_EQ(handedOver->meshes[1]->name, "Caf\xc3\xa9 \xc3\xa9");
}

TEST(HandOver, RefusesBytesCutShortOrRunningOn) {
    ScratchFolder scratch;
    const std::string bytes = FormatHandOver(*awkwardModel(scratch.path()), {{"ship.glb/a.png", "\x89PNG"}});
    HostModelPtr model = sentinelModel();
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const Status status = ParseHandOver(std::string_view(bytes).substr(0, size), "ship.obj", model);
        ASSERT_FALSE(status.ok()) << size;
        EXPECT_NE(status.message().find("ship.obj: it ends inside "), std::string::npos) << status.message();
    }
    EXPECT_EQ(ParseHandOver(bytes + '\0', "ship.obj", model).message(),
              "ship.obj: bytes follow the last image at byte " + std::to_string(bytes.size()));
    EXPECT_EQ(ParseHandOver("KMH0" + bytes.substr(4), "ship.obj", model).message(),
              "ship.obj: it does not start as a hand-over");
    EXPECT_EQ(model->meshes[0]->name, "untouched");
}

// One way to spoil a valid model and the message it must cause, without the leading "ship.obj: ".
// The name is used as the test's name unchanged, so it has to consist of letters, digits and
// underscores.
struct BadHandOver {
    const char* name;
    std::function<void(msModel&)> spoil;
    const char* message;
};

class HandOverRefusal : public testing::TestWithParam<BadHandOver> {};

// A helper that went wrong may hand over what no model file holds.
TEST_P(HandOverRefusal, RefusesWhatTheModelFileWould) {
    // Builds a model that is valid until spoil changes it, so the expected message can be put down
    // to that one change. The empty mesh goes in first, which puts the mesh to be spoilt at index
    // 1 and shows that messages carry the real index.
    HostModelPtr spoilt(msModel_Create());
    spoilt->materials.push_back(std::make_unique<msMaterial>());
    auto mesh = std::make_unique<msMesh>();
    mesh->vertices = {{{0, 0, 0}, {0, 0}}, {{1, 0, 0}, {1, 0}}, {{0, 1, 0}, {0, 1}}};
    mesh->normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh->triangles = {{{0, 1, 2}}};
    spoilt->meshes.push_back(std::make_unique<msMesh>());
    spoilt->meshes.push_back(std::move(mesh));
    GetParam().spoil(*spoilt);
    HostModelPtr model = sentinelModel();
    // FormatHandOver has to write the spoilt model out as it is, for the refusal is expected from
    // ParseHandOver. The whole message is compared.
    EXPECT_EQ(ParseHandOver(FormatHandOver(*spoilt), "ship.obj", model).message(),
              std::string("ship.obj: ") + GetParam().message);
    EXPECT_EQ(model->meshes[0]->name, "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    HandOver, HandOverRefusal,
    testing::Values(BadHandOver{"material_beyond_the_list", [](msModel& m) { m.meshes[1]->material = 1; },
                                "mesh 1 names material 1 of 1"},
                    BadHandOver{"material_below_none", [](msModel& m) { m.meshes[1]->material = -2; },
                                "mesh 1 names material -2 of 1"},
                    BadHandOver{"corner_beyond_the_vertices",
                                [](msModel& m) { m.meshes[1]->triangles[0].indices[2] = 3; },
                                "mesh 1 has a triangle corner 3 beyond its 3 vertices"},
                    BadHandOver{"too_many_vertices",
                                [](msModel& m) {
                                    m.meshes[1]->vertices.resize(65536);
                                    m.meshes[1]->normals.clear();
                                },
                                "mesh 1 has more than 65535 vertices or triangles"},
                    BadHandOver{"too_many_triangles", [](msModel& m) { m.meshes[1]->triangles.resize(65536); },
                                "mesh 1 has more than 65535 vertices or triangles"},
                    BadHandOver{"position_not_finite", [](msModel& m) { m.meshes[1]->vertices[2].position[1] = NAN; },
                                "mesh 1 holds a number that is not finite"},
                    BadHandOver{"texcoord_not_finite", [](msModel& m) { m.meshes[1]->vertices[0].uv[0] = INFINITY; },
                                "mesh 1 holds a number that is not finite"},
                    BadHandOver{"normal_not_finite", [](msModel& m) { m.meshes[1]->normals[1][2] = NAN; },
                                "mesh 1 holds a number that is not finite"},
                    BadHandOver{"colour_not_finite", [](msModel& m) { m.materials[0]->specular[3] = -INFINITY; },
                                "material 0 holds a number that is not finite"},
                    BadHandOver{"transparency_not_finite", [](msModel& m) { m.materials[0]->transparency = NAN; },
                                "material 0 holds a number that is not finite"}),
    [](const testing::TestParamInfo<BadHandOver>& testCase) { return std::string(testCase.param.name); });

TEST(HostModelLibrary, HandsOutTheLoadedModel) {
    // The 300-character name is longer than the buffer used below, to show how the getters cut
    // text.
    HostModelPtr model = parseOrFail(R"({
      "materials": [{"name": "HullSteel", "diffuse": [1, 0.5, 0.25, 1], "transparency": 0.5,
                     "diffuse_texture": "/t/hull.tga"}],
      "meshes": [{"name": ")" + std::string(300, 'n') +
                                     R"(", "comment": "Min -30", "material": 0,
                  "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "texcoords": [[0, 0], [1, 0.5], [0, 1]],
                  "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1]], "triangles": [[0, 1, 2]]}]})");
    // A borrowed pointer: the HostModelPtr above keeps ownership and has to outlive the meshes,
    // vertices and materials reached through it.
    msModel* m = model.get();
    ASSERT_EQ(msModel_GetMeshCount(m), 1);
    ASSERT_EQ(msModel_GetMaterialCount(m), 1);
    // With one mesh and one material, index 1 is the first past the end. Indices outside the list,
    // negative ones included, give a null pointer.
    EXPECT_EQ(msModel_GetMeshAt(m, 1), nullptr);
    EXPECT_EQ(msModel_GetMeshAt(m, -1), nullptr);
    EXPECT_EQ(msModel_GetMaterialAt(m, 1), nullptr);

    msMesh* mesh = msModel_GetMeshAt(m, 0);
    char buffer[256];
    msMesh_GetName(mesh, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), std::string(255, 'n'));  // cut to the buffer, terminated
    // Four characters hold "Min" and the terminator. With a size of 1 there is room for the
    // terminator alone, which must still be written so that the old "Min" is gone.
    char tiny[4];
    msMesh_GetComment(mesh, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "Min");
    msMesh_GetComment(mesh, tiny, 1);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(msMesh_GetVertexCount(mesh), 3);
    EXPECT_EQ(msMesh_GetTriangleCount(mesh), 1);
    EXPECT_EQ(msMesh_GetVertexNormalCount(mesh), 3);
    EXPECT_EQ(msMesh_GetMaterialIndex(mesh), 0);
    EXPECT_EQ(msMesh_GetVertexAt(mesh, 3), nullptr);

    float position[3], uv[2];
    msVertex_GetVertex(msMesh_GetVertexAt(mesh, 1), position);
    msVertex_GetTexCoords(msMesh_GetVertexAt(mesh, 1), uv);
    // Plain arrays would be compared by address, so the values are copied into vectors first.
    EXPECT_EQ(std::vector<float>(position, position + 3), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(std::vector<float>(uv, uv + 2), (std::vector<float>{1, 0.5f}));
    const float moved[3] = {4, 5, 6};
    // The vertex is fetched again after the change, which shows that the setter wrote into the
    // mesh itself and not into a copy.
    msVertex_SetVertex(msMesh_GetVertexAt(mesh, 1), moved);
    msVertex_GetVertex(msMesh_GetVertexAt(mesh, 1), position);
    EXPECT_EQ(position[2], 6);

    unsigned short corners[3];
    msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, 0), corners);
    EXPECT_EQ(corners[2], 2);
    // Adding returns the index of the new element, which equals the count before: 1 for the
    // triangle here, and 3 for the vertex added further down.
    const int added = msMesh_AddTriangle(mesh);
    EXPECT_EQ(added, 1);
    const unsigned short set[3] = {2, 0, 1};
    msTriangle_SetVertexIndices(msMesh_GetTriangleAt(mesh, added), set);
    msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, added), corners);
    EXPECT_EQ(corners[0], 2);
    EXPECT_EQ(msMesh_AddVertex(mesh), 3);

    msMaterial* material = msModel_GetMaterialAt(m, 0);
    float colour[4];
    msMaterial_GetDiffuse(material, colour);
    EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{1, 0.5f, 0.25f, 1}));
    msMaterial_GetAmbient(material, colour);
    // The file gave no ambient colour, so the getter returns the default.
    EXPECT_EQ(colour[0], 0.2f);
    EXPECT_EQ(msMaterial_GetTransparency(material), 0.5f);
    msMaterial_GetDiffuseTexture(material, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "/t/hull.tga");
    // The buffer still holds the other texture's path, so the empty result shows that a missing
    // texture overwrites it with an empty string.
    msMaterial_GetAlphaTexture(material, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
}  // namespace keelmark
