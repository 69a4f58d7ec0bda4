// keelmark extract: export -> extract -> export gives the same document, over
// a table of models and export options.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <simdjson.h>

#include "document/block_values.h"
#include "document/block_writer.h"
#include "document/byte_order.h"
#include "document/name_hash.h"
#include "document/text.h"
#include "model/block_reader.h"
#include "tests/command_runner.h"
#include "tests/extract_fixtures.h"
#include "utf/utf_reader.h"
#include "utf/utf_writer.h"

namespace keelmark {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace keelmark::testing;

// Float fields, which may differ in the last bits when they pass through a part's centre.
bool closeFloats(const DataBlock& a, const DataBlock& b, std::size_t from, std::size_t to) {
    // Steps through whole 4-byte fields in the half-open range; a rest shorter than four bytes at
    // the end would not be compared.
    for (std::size_t at = from; at + 4 <= to; at += 4) {
        const float x = GetF32(a.data() + at), y = GetF32(b.data() + at);
        // The tolerance is relative above magnitude 1 and absolute below it: two values near 200
        // may differ by about 0.002, two values near 0.01 by 0.00001. Without the 1.0f, values
        // next to zero would have to match almost exactly.
        if (std::fabs(x - y) > 1e-5f * std::max({1.0f, std::fabs(x), std::fabs(y)})) return false;
    }
    return true;
}

// Compares the half-open range [from, to) byte for byte. Both blocks must reach `to`, because
// nothing here checks it; sameBlock settles that by comparing the sizes first.
bool sameBytes(const DataBlock& a, const DataBlock& b, std::size_t from, std::size_t to) {
    return std::equal(a.begin() + from, a.begin() + to, b.begin() + from);
}

// Equal blocks, with the float fields of the blocks that hold them compared within 1e-5 relative.
bool sameBlock(const std::string& name, const DataBlock& a, const DataBlock& b) {
    // The size check comes first because every comparison below reads both blocks at the same
    // offsets.
    if (a.size() != b.size()) return false;
    // The text of "Exporter Version" may differ, but its length may not, as the sizes were
    // compared above.
    if (a == b || name == "Exporter Version") return true;
    if (name == "VMeshData") {
        // The view is taken of `a` alone. Its offsets fit `b` too, since the bytes ahead of the
        // vertices have to be identical before the vertices are looked at.
        MeshDataView view;
        if (ViewMeshData(a, view)) return false;
        // Everything in the vertex array counts as a float, so normals and texture coordinates get
        // the same tolerance as positions. What lies before and after the array must match
        // exactly.
        const std::size_t end = view.verticesAt + view.vertexSize * view.vertexCount;
        return sameBytes(a, b, 0, view.verticesAt) && closeFloats(a, b, view.verticesAt, end) &&
               sameBytes(a, b, end, a.size());
    }
    // The first 20 bytes must match exactly, among them the name hash at offset 4 that picks the
    // mesh library entry; the rest are floats.
    if (name == "VMeshRef") return sameBytes(a, b, 0, 20) && closeFloats(a, b, 20, a.size());
    if (name == "Fix") {
        // One record of 176 bytes per step: 128 bytes that must be identical, then 48 bytes
        // holding 12 floats. The size has to be a multiple of 176, as each step reads a full
        // record.
        for (std::size_t at = 0; at < a.size(); at += 176) {
            if (!sameBytes(a, b, at, at + 128) || !closeFloats(a, b, at + 128, at + 176)) return false;
        }
        return true;
    }
    if (name == "Position" || name == "Orientation") return closeFloats(a, b, 0, a.size());
    // Any other block had to be identical in the test at the top, so reaching this point means a
    // difference.
    return false;
}

// The hardpoints that a run reported as not coming back exactly.
std::set<std::string> ReportedHardpoints(const std::string& err) {
    // A set, because one hardpoint can be reported several times, as HpGun is for its axis and for
    // its limit.
    std::set<std::string> names;
    const std::string lead = "the hardpoint \"";
    for (std::size_t at = err.find(lead); at != std::string::npos; at = err.find(lead, at + 1)) {
        const std::size_t begin = at + lead.size();
        // Takes the text up to the closing quote: `the hardpoint "HpGun": its upper limit` gives
        // HpGun.
        names.insert(err.substr(begin, err.find('"', begin) - begin));
    }
    return names;
}

// A material's texture reference: the name of its diffuse or its alpha texture.
bool isTextureName(const UtfNode* node) { return node->name() == "Dt_name" || node->name() == "Et_name"; }

// The node after `node` in document order, past the texture references when those are set aside.
const UtfNode* nextCompared(const UtfNode* node, bool texturesAside) {
    // Steps at least once, then goes on while it stands on a texture reference, so several in a
    // row are passed together. The result is null at the end of the document.
    node = NodeTree::nextInDocumentOrder(node);
    while (texturesAside && node && isTextureName(node)) node = NodeTree::nextInDocumentOrder(node);
    return node;
}

// Counts direct children; deeper nodes are counted when the walk in Difference reaches their own
// parent. The comparison adds 1 or 0 for each child.
std::size_t childrenCompared(const UtfNode* node, bool texturesAside) {
    std::size_t count = 0;
    for (const UtfNode* child = node->firstChild(); child; child = child->nextSibling())
        count += !(texturesAside && isTextureName(child));
    return count;
}

// The last node of the branch under `node`.
const UtfNode* lastOfBranch(const UtfNode* node) {
    while (node->lastChild()) node = node->lastChild();
    // A node without children is its own last node, so an empty branch needs no special case.
    return node;
}

// The first difference of two documents, or empty when they are the same.
// The frames of the hardpoints in `reported` may differ.
// With `texturesAside` the textures are not compared: what the "texture
// library" branches hold, and each material's "Dt_name" and "Et_name" nodes,
// which may name another file or be missing on one side (a texture left out).
// Everything else of a material is compared, its "Type" text included.
std::string Difference(const std::string& first, const std::string& second, const std::set<std::string>& reported = {},
                       bool texturesAside = false) {
    // A file that can't be loaded gives its error message as the difference, so a missing export
    // fails the test instead of passing as equal.
    NodeTree a, b;
    if (Status status = LoadUtfFile(first, a); !status.ok()) return status.message();
    if (Status status = LoadUtfFile(second, b); !status.ok()) return status.message();
    const UtfNode* x = a.root();
    const UtfNode* y = b.root();
    // Both documents are walked in step. The pairing holds because names and child counts are
    // compared at each node, and the first mismatch ends the walk.
    for (; x && y; x = nextCompared(x, texturesAside), y = nextCompared(y, texturesAside)) {
        if (x->name() != y->name()) return "node " + x->name() + " against " + y->name();
        // Jumps to the end of both branches, and the loop's own step then leaves them. The two may
        // therefore hold different numbers of textures without putting the walk out of step.
        if (texturesAside && x->name() == "texture library") {
            x = lastOfBranch(x);
            y = lastOfBranch(y);
            continue;
        }
        // Names in document order don't settle the shape: A with children B and C reads the same
        // as A holding B holding C. The child counts, 2 against 1, tell them apart.
        if (childrenCompared(x, texturesAside) != childrenCompared(y, texturesAside))
            return "the children of " + x->name();
        // Must come before the block comparison, which dereferences the data of both nodes.
        if (x->hasData() != y->hasData()) return "the data of " + x->name();
        // Frees the data directly under a reported hardpoint. Its children must still have the
        // same names, number and presence of data. The root has no parent, hence the null test.
        const bool mayDiffer = x->parent() && reported.count(x->parent()->name());
        if (x->hasData() && !mayDiffer && !sameBlock(x->name(), *x->data(), *y->data())) {
            return "the block of " + x->name();
        }
    }
    // Both pointers are null when the walks end together; one left over means the other document
    // stopped early.
    return x || y ? "one document is longer" : "";
}

// Each material's diffuse texture name, in lower case, by material.
std::map<std::string, std::string> DiffuseTextureNames(const std::string& file) {
    NodeTree tree;
    std::map<std::string, std::string> names;
    if (!LoadUtfFile(file, tree).ok()) return names;
    for (const UtfNode* node = tree.root(); node; node = NodeTree::nextInDocumentOrder(node)) {
        if (node->name() == "Dt_name" && node->data())
            names[node->parent()->name()] = AsciiLowerCase(BlockText(*node->data()));
    }
    return names;
}

struct RoundTripCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    std::string model;  // JSON text, or a path to a model file when it starts with '/'
    std::string file;   // below Data/Ships
    // Passed to both exports, so that the two documents are made under the same settings.
    std::string options;
    bool exact;  // every hardpoint comes back without a notice
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure;
// otherwise it would dump the struct's bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

// Each case exports its model to `first`, extracts it into x/ and exports that to `second`.
class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {
protected:
    // Runs after the members are initialised, so `folder`, `first` and `second` are ready. A fatal
    // failure in here keeps the test body from running.
    void SetUp() override {
        const RoundTripCase& c = GetParam();
        std::string model = c.model;
        // JSON text is written to a file first, and `model` then holds that file's path. A path
        // starting with '/' is used as it is.
        if (model[0] != '/') model = folder.write("source/model.json", Bytes(c.model.begin(), c.model.end()));
        for (const char* copy : {"a", "b", "x"})
            std::filesystem::create_directories(folder.path() / copy / "Data/Ships");
        // kStamp gives both exports the same SOURCE_DATE_EPOCH, so the moment of a run is no cause
        // for a difference.
        const RunResult exported =
            Keelmark(folder, "export '" + model + "' -o " + first + " --yes " + c.options, kStamp);
        ASSERT_EQ(exported.status, 0) << exported.err;
    }

    // The difference of the two .mat files, when the export writes one.
    std::string matDifference(bool texturesAside = false) const {
        // Swaps the extension in place: a/Data/Ships/Ship.cmp becomes a/Data/Ships/Ship.mat.
        const std::string mat = std::filesystem::path(first).replace_extension(".mat").string();
        // Decided by the first export alone. If that one has a .mat file and the second has none,
        // Difference returns the load error.
        if (!std::filesystem::exists(folder.file(mat))) return "";
        return Difference(folder.file(mat), folder.file(std::filesystem::path(second).replace_extension(".mat")), {},
                          texturesAside);
    }

    ScratchFolder folder;
    // The parameter is set before the fixture is constructed, so GetParam() works in these
    // initialisers. The two paths differ in their leading folder and nowhere else, which keeps the
    // file's name and the folders above it from causing differences.
    const std::string first = "a/Data/Ships/" + GetParam().file, second = "b/Data/Ships/" + GetParam().file;
};

TEST_P(RoundTrip, ExportExtractExportGivesTheSameDocument) {
    const RoundTripCase& c = GetParam();
    const RunResult extracted = Keelmark(folder, "extract " + first + " -o x/model.json");
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    // An exact case must not fall back on the allowance for reported hardpoints: with no notice,
    // the set passed to Difference is empty and each frame is compared.
    if (c.exact) {
        EXPECT_THAT(extracted.err, Not(HasSubstr("Notice"))) << extracted.err;
    }
    const RunResult again = Keelmark(folder, "export x/model.json -o " + second + " --yes " + c.options, kStamp);
    ASSERT_EQ(again.status, 0) << again.err;

    // The notices come from the extract run, the step in which a hardpoint's frame or limits can
    // lose precision.
    EXPECT_EQ(Difference(folder.file(first), folder.file(second), ReportedHardpoints(extracted.err)), "");
    // Checks the first export by itself, since two documents can be equal and still both be
    // malformed.
    const RunResult check = Keelmark(folder, "check " + first);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(matDifference(), "");
}

TEST_P(RoundTrip, GltfReimportedGivesTheSameDocumentTexturesAside) {
    const RoundTripCase& c = GetParam();
    const RunResult extracted = Keelmark(folder, "extract " + first + " -o x/model.glb");
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const RunResult again = Keelmark(folder, "export x/model.glb -o " + second + " --yes " + c.options, kStamp);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Difference(folder.file(first), folder.file(second), ReportedHardpoints(extracted.err), true), "");
    EXPECT_EQ(matDifference(true), "");
    // A texture comes back under a name the game takes for the same one, its case aside.
    for (const char* extension : {"", ".mat"}) {
        std::filesystem::path one = first, other = second;
        if (*extension) {
            one.replace_extension(extension);
            other.replace_extension(extension);
        }
        if (!std::filesystem::exists(folder.file(one))) continue;
        const auto before = DiffuseTextureNames(folder.file(one));
        for (const auto& [material, name] : DiffuseTextureNames(folder.file(other))) {
            EXPECT_EQ(name, before.count(material) ? before.at(material) : "") << material;
        }
    }
}

const std::string kExample = KEELMARK_EXAMPLES "/hull.json";
const std::string kTestModels = KEELMARK_TEST_DATA "/models/";

INSTANTIATE_TEST_SUITE_P(
    Models, RoundTrip,
    ::testing::Values(
        RoundTripCase{"Example", kExample, "Hull.cmp", "", false},
        RoundTripCase{"ExampleWire", kExample, "Hull.cmp", "--wire", false},
        RoundTripCase{"ExampleNormalsOff", kExample, "Hull.cmp", "--no-normals", false},
        RoundTripCase{"ExampleMaterialsInTheMatFile", kExample, "Hull.cmp", "--no-materials", false},
        RoundTripCase{"Markers", kMarkerModel, "Hull.3db", "", true},
        RoundTripCase{"MarkersNormalsOff", kMarkerModel, "Hull.3db", "--no-normals", true},
        RoundTripCase{"SlantedMarkers", kSlantedMarkerModel, "Hull.3db", "", true},
        RoundTripCase{"PaddedMaterialName", kPaddedMaterialModel, "Hull.3db", "", true},
        RoundTripCase{"UnusedVertex", kUnusedVertexModel, "Hull.3db", "", true},
        RoundTripCase{"Compound", compoundModel(true), "Ship.cmp", "", true},
        RoundTripCase{"CompoundWireNormalsOff", compoundModel(true), "Ship.cmp", "--wire --no-normals", true},
        RoundTripCase{"CompoundMaterialsInTheMatFile", compoundModel(true), "Ship.cmp", "--no-materials", true},
        RoundTripCase{"NoTextureCoordinates", compoundModel(false), "Ship.cmp", "", true},
        RoundTripCase{"PositionsOnly", compoundModel(false), "Ship.cmp", "--no-normals", true},
        // Real models of the modelling tools' formats, through the import.
        RoundTripCase{"ExampleShip", KEELMARK_EXAMPLES "/ship/ship.obj", "Ship.cmp", "", false},
        RoundTripCase{"ObjSpider", kTestModels + "obj/spider/spider.obj", "Spider.cmp", "", false},
        RoundTripCase{"ObjAvocado", kTestModels + "obj/avocado/avocado.obj", "Avocado.3db", "", false},
        RoundTripCase{"GltfBoxTextured", kTestModels + "gltf/BoxTextured/BoxTextured.gltf", "Box.3db", "", false},
        RoundTripCase{"GltfDuck", kTestModels + "gltf/Duck/Duck.gltf", "Duck.3db", "", false},
        RoundTripCase{"FbxBox", kTestModels + "fbx/box.fbx", "Box.3db", "", false},
        RoundTripCase{"FbxCubesWithNames", kTestModels + "fbx/cubes_with_names.fbx", "Cubes.cmp", "", false},
        RoundTripCase{"DaeCube", kTestModels + "dae/cube_triangulate.dae", "Cube.3db", "", false},
        RoundTripCase{"DaeSphere", kTestModels + "dae/sphere.dae", "Sphere.3db", "", false},
        RoundTripCase{"ThreeDsFels", kTestModels + "3ds/fels.3ds", "Fels.3db", "", false},
        RoundTripCase{"PlyCube", kTestModels + "ply/cube.ply", "Cube.3db", "", false},
        RoundTripCase{"PlyCubeBinary", kTestModels + "ply/cube_binary.ply", "Cube.3db", "", false},
        RoundTripCase{"StlSpider", kTestModels + "stl/Spider_ascii.stl", "Spider.3db", "", false},
        RoundTripCase{"StlTriangle", kTestModels + "stl/triangle.stl", "Triangle.3db", "", false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Exports `model` (JSON) into the folder as `file` with `options`.
void ExportInto(const ScratchFolder& folder, const std::string& model, const std::string& file,
                const std::string& options = "") {
    // Each call replaces the same source file, so the model text is gone from disk after the next
    // call, while the exported files stay.
    folder.write("source/model.json", Bytes(model.begin(), model.end()));
    const RunResult exported = Keelmark(folder, "export source/model.json -o " + file + " --yes " + options, kStamp);
    // A failed assertion ends this helper but not the calling test, which then goes on without the
    // exported file.
    ASSERT_EQ(exported.status, 0) << exported.err;
}

// Loads the file, lets `change` alter it, and writes it back.
void Rewrite(const ScratchFolder& folder, const std::string& file, const std::function<void(NodeTree&)>& change) {
    // The change is made in memory and written over the same path. An assertion that fails inside
    // `change` leaves that function alone, and the tree is still written.
    NodeTree tree;
    ASSERT_TRUE(LoadUtfFile(folder.file(file), tree).ok());
    change(tree);
    NameDictionary names;
    ASSERT_TRUE(WriteUtfFile(tree, names, folder.file(file)).ok());
}

TEST(ExtractCommand, MaterialsComeFromTheMatOptionThenTheFileThenTheMatBeside) {
    ScratchFolder folder;
    // With --no-materials the materials go to Ship.mat. Renaming it hides it from the first
    // extract, which then has no source for them and must still succeed with placeholders.
    ExportInto(folder, compoundModel(true), "Ship.cmp", "--no-materials");
    std::filesystem::rename(folder.file("Ship.mat"), folder.file("Other.mat"));
    const RunResult without = Keelmark(folder, "extract Ship.cmp -o none.json");
    ASSERT_EQ(without.status, 0) << without.err;
    EXPECT_THAT(without.err, HasSubstr("placeholder material"));
    EXPECT_THAT(ReadFile(folder.file("none.json")), HasSubstr("\"material_"));

    const RunResult given = Keelmark(folder, "extract Ship.cmp --mat Other.mat -o given.json");
    ASSERT_EQ(given.status, 0) << given.err;
    EXPECT_THAT(given.err, Not(HasSubstr("placeholder")));
    EXPECT_THAT(ReadFile(folder.file("given.json")), HasSubstr("\"name\": \"Png\""));

    // Back under its own name, the same file must be found without the option. Comparing the two
    // outputs whole shows that both ways lead to the same model, not merely to the same material
    // names.
    std::filesystem::rename(folder.file("Other.mat"), folder.file("Ship.mat"));
    const RunResult beside = Keelmark(folder, "extract Ship.cmp -o beside.json");
    ASSERT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(ReadFile(folder.file("beside.json")), ReadFile(folder.file("given.json")));
}

TEST(ExtractCommand, TexturesGoBesideTheOutputInTheirFileForms) {
    ScratchFolder folder;
    ExportInto(folder, compoundModel(true), "Ship.cmp");
    std::filesystem::create_directories(folder.path() / "out");
    const RunResult run = Keelmark(folder, "extract Ship.cmp -o out/ship.json");
    ASSERT_EQ(run.status, 0) << run.err;
    // Converted images as PNG files, named so that they are stored under the same name.
    for (const char* png : {"out/hopper.png", "out/basn6a08.png"})
        EXPECT_EQ(ReadFile(folder.file(png)).substr(1, 3), "PNG");
    // Plain TGA and DDS files come back as they were on disk; run-length TGA as run-length TGA.
    EXPECT_EQ(ReadFile(folder.file("out/200x32_rgb_bl_raw.tga")), ReadFile(texture("tga/200x32_rgb_bl_raw.tga")));
    EXPECT_EQ(ReadFile(folder.file("out/hopper.dds")), ReadFile(texture("dds/hopper.dds")));
    // Byte 2 of a TGA header is the image type: 9 is run-length with a colour map, 10 is
    // run-length true colour. Contents aren't compared with the source files here.
    EXPECT_EQ(ReadBytes(folder.file("out/200x32_p_tl_rle.tga")).at(2), 9);
    EXPECT_EQ(ReadBytes(folder.file("out/200x32_rgba_bl_rle.tga")).at(2), 10);
    const std::string json = ReadFile(folder.file("out/ship.json"));
    // The names carry no folder, as the textures lie next to the JSON file. The JPEG source is
    // named by its converted PNG.
    EXPECT_THAT(json, HasSubstr("\"diffuse_texture\": \"hopper.png\""));
    EXPECT_THAT(json, HasSubstr("\"alpha_texture\": \"200x32_rgba_bl_rle.tga\""));
}

// Renames a stored texture and the material references to it.
void RenameTexture(NodeTree& tree, const std::string& from, const std::string& to) {
    tree.renameNode(tree.findNode(from, nullptr, true, true), to);
    for (UtfNode* node = tree.root(); node; node = NodeTree::nextInDocumentOrder(node)) {
        if ((node->name() == "Dt_name" || node->name() == "Et_name") && BlockText(*node->data()) == from)
            tree.setNodeData(node, TextBlock(to));
    }
}

TEST(ExtractCommand, TextureFilesTakeTheStemAndTheirContentsExtensionUnlessAnotherTookThatName) {
    ScratchFolder folder;
    ExportInto(folder, compoundModel(true), "Ship.cmp");
    // Beside the converted hopper.TGA, TGA textures stored as hopper.png and hopper.bmp.
    Rewrite(folder, "Ship.cmp", [](NodeTree& tree) {
        RenameTexture(tree, "200x32_rgb_bl_raw.tga", "hopper.png");
        RenameTexture(tree, "200x32_p_tl_rle.tga", "hopper.bmp");
    });
    for (const char* copy : {"json", "gltf"}) std::filesystem::create_directories(folder.path() / copy);
    const RunResult json = Keelmark(folder, "extract Ship.cmp -o json/ship.json --no");
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_THAT(json.err, Not(HasSubstr("File Overwrite")));
    EXPECT_EQ(ReadFile(folder.file("json/hopper.png")).substr(1, 3), "PNG");
    EXPECT_EQ(ReadFile(folder.file("json/hopper.tga")), ReadFile(texture("tga/200x32_rgb_bl_raw.tga")));
    EXPECT_EQ(ReadBytes(folder.file("json/hopper.bmp.tga")).at(2), 9);
    const std::string model = ReadFile(folder.file("json/ship.json"));
    EXPECT_THAT(model, HasSubstr("\"diffuse_texture\": \"hopper.tga\""));
    EXPECT_THAT(model, HasSubstr("\"diffuse_texture\": \"hopper.bmp.tga\""));

    const RunResult gltf = Keelmark(folder, "extract Ship.cmp -o gltf/ship.gltf --no");
    ASSERT_EQ(gltf.status, 0) << gltf.err;
    EXPECT_THAT(gltf.err, Not(HasSubstr("File Overwrite")));
    for (const char* png : {"gltf/hopper.png", "gltf/hopper.png.png", "gltf/hopper.bmp.png"})
        EXPECT_EQ(ReadFile(folder.file(png)).substr(1, 3), "PNG") << png;
    const std::string scene = ReadFile(folder.file("gltf/ship.gltf"));
    EXPECT_THAT(scene, HasSubstr("\"hopper.png.png\""));
    EXPECT_THAT(scene, HasSubstr("\"hopper.bmp.png\""));
}

TEST(ExtractCommand, ExistingFilesAreReplacedOnlyWhenTheAnswerIsYes) {
    ScratchFolder folder;
    ExportInto(folder, compoundModel(true), "Ship.cmp");
    WriteFile(folder.file("hopper.png"), "old");
    WriteFile(folder.file("ship.json"), "old");
    const RunResult no = Keelmark(folder, "extract Ship.cmp -o ship.json");
    ASSERT_EQ(no.status, 0) << no.err;
    EXPECT_THAT(no.err, HasSubstr("keelmark: Keeping hopper.png as it is (standard input is not a terminal"));
    EXPECT_EQ(ReadFile(folder.file("hopper.png")), "old");
    EXPECT_EQ(ReadFile(folder.file("ship.json")), "old");

    const RunResult yes = Keelmark(folder, "extract Ship.cmp -o ship.json --yes");
    ASSERT_EQ(yes.status, 0) << yes.err;
    EXPECT_NE(ReadFile(folder.file("hopper.png")), "old");
    EXPECT_NE(ReadFile(folder.file("ship.json")), "old");
    EXPECT_THAT(yes.err, HasSubstr("Replacing hopper.png (--yes)\nwrote hopper.png: "));
    EXPECT_THAT(yes.err, HasSubstr("wrote ship.json: 3 parts, 14 triangles, 2 hardpoints, "));
    // Files that already hold what would be written are left without a question.
    const RunResult again = Keelmark(folder, "extract Ship.cmp -o other.json --no");
    EXPECT_THAT(again.err, Not(HasSubstr("Replacing")));
    EXPECT_THAT(again.err, Not(HasSubstr("as it is")));
}

// The texture files extract reports writing, in the order it reports them.
std::vector<std::string> WrittenTextures(const std::string& err) {
    std::vector<std::string> files;
    for (std::size_t at = err.find("wrote "); at != std::string::npos; at = err.find("wrote ", at + 1)) {
        const std::string file = err.substr(at + 6, err.find(':', at) - at - 6);
        if (!file.ends_with(".json")) files.push_back(file);
    }
    return files;
}

TEST(ExtractCommand, ATextureFileThatCannotBeWrittenStopsTheRunWithTheFilesBeforeIt) {
    ScratchFolder folder;
    ExportInto(folder, compoundModel(true), "Ship.cmp");
    const RunResult whole = Keelmark(folder, "extract Ship.cmp -o whole/ship.json", "mkdir whole &&");
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<std::string> all = WrittenTextures(whole.err);
    // Files of 28672 bytes at most can be written: the first larger one fails,
    // and smaller ones follow it.
    const std::string limited = "mkdir out && trap '' XFSZ && ulimit -f 56 &&";
    const auto fits = [&](const std::string& file) { return std::filesystem::file_size(folder.file(file)) <= 28672; };
    const auto failing = std::find_if_not(all.begin(), all.end(), fits);
    ASSERT_NE(failing, all.end());
    ASSERT_TRUE(std::any_of(failing + 1, all.end(), fits));
    const std::string name = std::filesystem::path(*failing).filename().string();

    const RunResult run = Keelmark(folder, "extract Ship.cmp -o out/ship.json", limited);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(name + ": File too large"));
    std::vector<std::string> left, before;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "out"))
        left.push_back("out/" + entry.path().filename().string());
    for (auto file = all.begin(); file != failing; ++file)
        before.push_back("out/" + std::filesystem::path(*file).filename().string());
    std::sort(left.begin(), left.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(left, before);
    EXPECT_EQ(WrittenTextures(run.err), before);
}

TEST(ExtractCommand, EachQuestionComesAfterTheFilesBeforeItAreReported) {
    ScratchFolder folder;
    ExportInto(folder, compoundModel(true), "Ship.cmp");
    const RunResult first = Keelmark(folder, "extract Ship.cmp -o ship.json");
    ASSERT_EQ(first.status, 0) << first.err;
    const std::vector<std::string> all = WrittenTextures(first.err);
    ASSERT_GE(all.size(), 4u);
    // Every other file is there with other bytes, asked about; the rest are written without a question.
    std::string expected;
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::filesystem::remove(folder.file(all[i]));
        if (i % 2 == 1) {
            WriteFile(folder.file(all[i]), "old");
            expected += "Replacing " + all[i] + " (--yes)\n";
        }
        expected += "wrote " + all[i] + ": ";
    }
    const RunResult again = Keelmark(folder, "extract Ship.cmp -o ship.json --yes");
    ASSERT_EQ(again.status, 0) << again.err;
    std::string shown;
    for (std::size_t at = 0; at < again.err.size();) {
        const std::size_t end = again.err.find('\n', at);
        const std::string line = again.err.substr(at, end - at);
        if (line.starts_with("Replacing ") && !line.starts_with("Replacing ship.json")) shown += line + "\n";
        if (line.starts_with("wrote ") && !line.starts_with("wrote ship.json"))
            shown += line.substr(0, line.find(':') + 2);
        at = end + 1;
    }
    EXPECT_EQ(shown, expected);
}

TEST(ExtractCommand, ReportsWhatCannotComeBackExactly) {
    ScratchFolder folder;
    ExportInto(folder, compoundModel(true), "Ship.cmp");
    Rewrite(folder, "Ship.cmp", [](NodeTree& tree) {
        UtfNode* gun = tree.findNode("HpGun", nullptr, true, true);
        // A turn about the x axis that is still a proper rotation, as 0.8² + 0.6² = 1. It tips the
        // forward axis by about 37 degrees, far from both level and upright.
        const float tilted[9] = {1, 0, 0, 0, 0.8f, 0.6f, 0, -0.6f, 0.8f};
        tree.setNodeData(tree.findNode("Orientation", gun, true, true), FloatsBlock(tilted));
        // 0.5 radians is 28.65 degrees, which becomes 29 in whole degrees, so the limit can't
        // return exactly.
        tree.setNodeData(tree.findNode("Max", gun, true, true), FloatsBlock({0.5f}));
        UtfNode* cons = tree.findNode("Cons", nullptr, true, true);
        // Copies the first 176-byte record of "Fix" into a new "Rev" block. This has to happen
        // before "Fix" is removed, since the record is read from it.
        tree.appendLeaf(cons, "Rev",
                        DataBlock(tree.findNode("Fix", cons, true, true)->data()->begin(),
                                  tree.findNode("Fix", cons, true, true)->data()->begin() + 176));
        tree.removeNode(tree.findNode("Fix", cons, true, true));
    });
    const RunResult run = Keelmark(folder, "extract Ship.cmp -o ship.json");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("the hardpoint \"HpGun\": its forward axis is neither horizontal nor vertical"));
    EXPECT_THAT(run.err, HasSubstr("the hardpoint \"HpGun\": its upper limit of 0.500000 radians becomes 29 whole"));
    EXPECT_THAT(run.err, HasSubstr("the part \"Turret\" is held by a \"Rev\" constraint"));
    // Wing has no record left in either block, and that must not be reported as a constraint of
    // another kind.
    EXPECT_THAT(run.err, Not(HasSubstr("the part \"Wing\" is held")));
}

// The first coordinate of every vertex of the first mesh of a host model file.
std::vector<double> FirstMeshXs(const std::string& file) {
    // The parser owns the memory that the elements point into, so it must live as long as they are
    // used; the coordinates are copied out before it goes.
    simdjson::dom::parser parser;
    const simdjson::dom::element model = parser.load(file);
    std::vector<double> xs;
    for (simdjson::dom::element vertex : model["meshes"].at(0)["vertices"].get_array())
        xs.push_back(double(vertex.at(0)));
    return xs;
}

TEST(ExtractCommand, LevelOptionReadsThatLevelsMeshData) {
    ScratchFolder folder;
    ExportInto(folder, kMarkerModel, "Hull.3db");
    // A second level: its own mesh library entry, the first one's vertices twice as far out.
    Rewrite(folder, "Hull.3db", [](NodeTree& tree) {
        UtfNode* library = tree.findNode("VMeshLibrary", nullptr, true, true);
        // A copy, so doubling the coordinates leaves the first level's mesh data as it was.
        DataBlock data = *tree.findNode("VMeshData", library, true, true)->data();
        MeshDataView view;
        // ViewMeshData gives a true value on failure, so false is the good result.
        ASSERT_FALSE(ViewMeshData(data, view));
        for (std::size_t v = 0; v < view.vertexCount; ++v) {
            // Vertices lie vertexSize bytes apart, and the position is the first three floats of
            // each. The float's bits are written through the integer writer, so 2 is stored as 4
            // and the other fields stay.
            std::uint8_t* at = data.data() + view.verticesAt + v * view.vertexSize;
            for (int axis = 0; axis < 3; ++axis)
                PutU32(at + 4 * axis, std::bit_cast<std::uint32_t>(2 * GetF32(at + 4 * axis)));
        }
        const std::string entry = "hull.lod1-112.vms";
        tree.appendLeaf(tree.insertNode(library, entry, Position::sorted), "VMeshData", data);
        UtfNode* multiLevel = tree.findNode("MultiLevel", nullptr, true, true);
        DataBlock ref = *tree.findNode("VMeshRef", multiLevel, true, true)->data();
        // Offset 4 of the reference holds the hash of the library entry's name. Without this
        // change Level1 would point at the first entry again. The copied rest still fits, because
        // the new mesh data has the same layout.
        PutU32(ref.data() + 4, NameHash(entry));
        // Builds MultiLevel/Level1/VMeshPart from the inside of the expression outwards, each
        // insertion giving the parent for the next.
        UtfNode* part =
            tree.insertNode(tree.insertNode(multiLevel, "Level1", Position::last), "VMeshPart", Position::last);
        tree.appendLeaf(part, "VMeshRef", ref);
    });
    ASSERT_EQ(Keelmark(folder, "extract Hull.3db -o level0.json").status, 0);
    const RunResult level1 = Keelmark(folder, "extract Hull.3db --level 1 -o level1.json");
    ASSERT_EQ(level1.status, 0) << level1.err;
    std::vector<double> doubled = FirstMeshXs(folder.file("level0.json"));
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(doubled.empty());
    for (double& x : doubled) x *= 2;
    EXPECT_EQ(FirstMeshXs(folder.file("level1.json")), doubled);
    const RunResult level2 = Keelmark(folder, "extract Hull.3db --level 2 -o level2.json");
    EXPECT_EQ(level2.status, 1);
    EXPECT_THAT(level2.err, HasSubstr("has no Level2"));
}

TEST(ExtractCommand, RefusesVertexFormatsItDoesNotWriteAndWritesNothing) {
    ScratchFolder folder;
    ExportInto(folder, compoundModel(true), "Ship.cmp");
    std::filesystem::create_directories(folder.path() / "out");
    Rewrite(folder, "Ship.cmp", [](NodeTree& tree) {
        PutU16(tree.findNode("VMeshData", nullptr, true, true)->changeableData()->data() + 12, 0x142);
    });
    const RunResult run = Keelmark(folder, "extract Ship.cmp -o out/ship.json");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("Ship.cmp: the mesh library entry \""));
    EXPECT_THAT(run.err, HasSubstr(".vms\": its vertex format 0x142 is not one this program reads"));
    // Neither the model nor the textures it would have named.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "out"));
}

// The JSON part of a .glb file, or the whole of a .gltf file.
simdjson::dom::element GltfJson(simdjson::dom::parser& parser, const std::string& file) {
    std::string text = ReadFile(file);
    // A .glb file starts with a 12-byte header, followed by the JSON chunk's length at offset 12,
    // its type at 16 and its text at 20. Text without the "glTF" mark is parsed whole.
    if (text.compare(0, 4, "glTF") == 0)
        text = text.substr(20, GetU32(reinterpret_cast<const std::uint8_t*>(text.data()) + 12));
    // The result lives in the caller's parser and stays valid until that parser is destroyed or
    // parses again.
    return parser.parse(text);
}

std::vector<std::string> Names(simdjson::dom::element list) {
    std::vector<std::string> names;
    for (simdjson::dom::element item : list.get_array()) names.emplace_back(std::string_view(item["name"]));
    return names;
}

TEST(ExtractGltf, SceneHoldsPartsMarkersWithCommentsAndPngTextures) {
    ScratchFolder folder;
    ExportInto(folder, compoundModel(true), "Ship.cmp");
    for (const char* output : {"ship.gltf", "ship.glb"}) {
        SCOPED_TRACE(output);
        const RunResult run = Keelmark(folder, std::string("extract Ship.cmp --yes -o ") + output);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.err, HasSubstr("\"hopper.dds\" is DDS data"));
        EXPECT_THAT(run.err, HasSubstr("200x32_rgba_bl_rle.png keeps the alpha channel of the texture "
                                       "\"200x32_rgba_bl_rle.tga\", which an export of it drops"));
        EXPECT_THAT(run.err, Not(HasSubstr("200x32_rgb_bl_raw.png keeps the alpha")));
        simdjson::dom::parser parser;
        const simdjson::dom::element gltf = GltfJson(parser, folder.file(output));
        EXPECT_EQ(std::string_view(gltf["asset"]["version"]), "2.0");
        EXPECT_THAT(Names(gltf["nodes"]),
                    ::testing::ElementsAre("Hull", "Turret", "Wing", "Hp|Revolute|HpGun", "Hp|Fixed|HpTip"));
        EXPECT_EQ(std::string_view(gltf["nodes"].at(3)["extras"]["comment"]), "Min -10\nMax 170\nPart Turret");
        EXPECT_EQ(gltf["meshes"].at(2)["primitives"].get_array().size(), 3u);  // Wing's three meshes
        EXPECT_THAT(Names(gltf["materials"]),
                    ::testing::ElementsAre("Png", "Jpeg", "BottomFirst", "RunLength", "Dds", "Plain"));
        // Every diffuse texture but the DDS one, each a PNG: converted ones as they are, TGA ones with their alpha;
        // and RunLength's alpha texture, a file of its own, named in the material's extras.
        EXPECT_EQ(gltf["images"].get_array().size(), 5u);
        EXPECT_TRUE(gltf["materials"].at(3)["extras"]["alphaTexture"]["index"].error() == simdjson::SUCCESS);
        EXPECT_TRUE(gltf["materials"].at(1)["pbrMetallicRoughness"]["baseColorTexture"].error() == simdjson::SUCCESS);
        EXPECT_TRUE(gltf["materials"].at(4)["pbrMetallicRoughness"]["baseColorTexture"].error() != simdjson::SUCCESS);
        EXPECT_EQ(std::string_view(gltf["materials"].at(1)["alphaMode"]), "BLEND");
    }
    // TGA textures as PNG files named by their stems, the one with alpha with a notice that an export drops it.
    EXPECT_EQ(ReadBytes(folder.file("200x32_rgba_bl_rle.png")).at(25), 6);  // PNG colour type RGBA
    EXPECT_EQ(ReadBytes(folder.file("200x32_rgb_bl_raw.png")).at(25), 2);   // RGB
    EXPECT_FALSE(std::filesystem::exists(folder.file("200x32_rgb_bl_raw.tga.png")));
    if (std::system("command -v assimp >/dev/null") != 0) GTEST_SKIP() << "assimp-utils is not installed";
    for (const char* output : {"ship.gltf", "ship.glb"}) {
        const std::string info = folder.file("info.txt");
        std::system(("assimp info '" + folder.file(output) + "' >'" + info + "' 2>&1").c_str());
        const std::string text = ReadFile(info);
        const bool binary = std::string(output) == "ship.glb";
        for (const char* line :
             {"Nodes:              6", "Hp|Revolute|HpGun (mesh", binary ? "Textures (embed.):  4" : ""}) {
            EXPECT_NE(text.find(line), std::string::npos) << output << " gives no line " << line;
        }
    }
}

// The Orientation matrices of a file by hardpoint name, rounded to 1e-6: the
// frame a marker gives is computed again from its vertices.
std::map<std::string, std::vector<long>> Orientations(const std::string& file) {
    NodeTree tree;
    EXPECT_TRUE(LoadUtfFile(file, tree).ok()) << file;
    std::map<std::string, std::vector<long>> found;
    for (const UtfNode* node = tree.root(); node; node = NodeTree::nextInDocumentOrder(node)) {
        if (node->name() != "Orientation" || !node->data()) continue;
        std::vector<long>& rows = found[node->parent()->name()];
        for (std::size_t at = 0; at + 4 <= node->data()->size(); at += 4)
            rows.push_back(std::lround(GetF32(node->data()->data() + at) * 1e6));
    }
    return found;
}

TEST(ExtractCommand, SlantedMarkersComeBackToTheSameOrientationBytes) {
    ScratchFolder folder;
    ExportInto(folder, kSlantedMarkerModel, "Hull.3db");
    const RunResult check = Keelmark(folder, "check Hull.3db");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    ASSERT_EQ(Keelmark(folder, "extract Hull.3db -o x.json").status, 0);
    const RunResult again = Keelmark(folder, "export x.json -o Again.3db --yes", kStamp);
    ASSERT_EQ(again.status, 0) << again.err;
    const auto first = Orientations(folder.file("Hull.3db"));
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(Orientations(folder.file("Again.3db")), first);
}

TEST(ExtractCommand, ModelWithoutPartsGivesItsMaterialsAndAMaterialLibraryIsRefusedAsTheModel) {
    ScratchFolder folder;
    for (const char* copy : {"a", "b"}) std::filesystem::create_directories(folder.path() / copy / "Data/Ships");
    const std::string first = "a/Data/Ships/Bare.cmp", second = "b/Data/Ships/Bare.cmp";
    const std::string materialsOnly = R"({"materials": [{"name": "Steel", "diffuse": [0.5,0.5,0.5,1]}]})";
    for (const char* options : {"", "--no-vmeshdata", "--no-materials"}) {
        SCOPED_TRACE(options);
        ExportInto(folder, materialsOnly, first, options);
        for (const char* output : {"bare.json", "bare.glb"}) {
            const RunResult run = Keelmark(folder, "extract " + first + " --yes -o " + output);
            ASSERT_EQ(run.status, 0) << run.err;
        }
        const std::string json = ReadFile(folder.file("bare.json"));
        EXPECT_THAT(json, HasSubstr("\"name\": \"Steel\""));
        EXPECT_THAT(json, Not(HasSubstr("\"vertices\"")));
        // The empty model exports back to the same file.
        const RunResult again = Keelmark(folder, "export bare.json -o " + second + " --yes " + options, kStamp);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(Difference(folder.file(first), folder.file(second)), "");
    }
    const RunResult mat = Keelmark(folder, "extract a/Data/Ships/Bare.mat -o mat.json");
    EXPECT_EQ(mat.status, 1);
    EXPECT_THAT(mat.err, HasSubstr("Bare.mat: a material library holds no model; give it with --mat"));
    EXPECT_FALSE(std::filesystem::exists(folder.file("mat.json")));
}

TEST(ExtractCommand, FileSystemErrorsNameTheFileAndLeaveNothingBehind) {
    const std::string longName(300, 'a');
    struct Case {
        const char* what;
        std::function<void(const ScratchFolder&)> prepare;
        std::string output;
        std::string message;
        bool checkToo;  // check reads the same file
    };
    const Case cases[] = {
        {"the .mat beside is a loop of links",
         [](const ScratchFolder& folder) {
             std::filesystem::remove(folder.file("Ship.mat"));
             std::filesystem::create_symlink("Ship.mat", folder.file("Ship.mat"));
         },
         "out/ship.json", "Ship.mat: Too many levels of symbolic links", true},
        {"an output name too long for the file system", [](const ScratchFolder&) {}, "out/" + longName + ".json",
         longName + ".json: File name too long", false},
        {"a texture name too long for the file system",
         [&](const ScratchFolder& folder) {
             Rewrite(folder, "Ship.mat", [&](NodeTree& tree) {
                 RenameTexture(tree, "200x32_p_tl_rle.tga", std::string(292, 'x') + ".tga");
             });
         },
         "out/ship.json", std::string(292, 'x') + ".tga: File name too long", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        ExportInto(folder, compoundModel(true), "Ship.cmp", "--no-materials");
        std::filesystem::create_directories(folder.path() / "out");
        c.prepare(folder);
        for (const std::string& command : {"extract Ship.cmp --yes -o " + c.output, std::string("check Ship.cmp")}) {
            if (command.starts_with("check") && !c.checkToo) continue;
            const RunResult run = Keelmark(folder, command);
            EXPECT_EQ(run.status, 1) << command;
            EXPECT_THAT(run.err, HasSubstr(c.message)) << command;
        }
        EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "out"));
    }
}

TEST(ExtractCommand, ExitStatus) {
    ScratchFolder folder;
    ExportInto(folder, kMarkerModel, "Hull.3db");
    WriteFile(folder.file("junk.cmp"), "junk");
    // Status 1 stands for input that can't be extracted, here a level the model doesn't have and a
    // file that is no model.
    EXPECT_EQ(Keelmark(folder, "extract Hull.3db -o hull.json --level 1").status, 1);
    EXPECT_EQ(Keelmark(folder, "extract junk.cmp -o hull.json").status, 1);
    // Status 2 stands for a command line that can't be used: an unsupported output extension, no
    // output, or two contradicting answers.
    EXPECT_EQ(Keelmark(folder, "extract Hull.3db -o hull.obj").status, 2);
    EXPECT_EQ(Keelmark(folder, "extract Hull.3db").status, 2);
    EXPECT_EQ(Keelmark(folder, "extract Hull.3db -o hull.json --yes --no").status, 2);
    EXPECT_FALSE(std::filesystem::exists(folder.file("hull.json")));
    // Run last, because it creates the file whose absence was just checked. It also shows that the
    // failures above were not due to Hull.3db itself.
    EXPECT_EQ(Keelmark(folder, "extract Hull.3db -o hull.json").status, 0);
}

// The output is checked before anything is read, asked or written: a missing
// folder is named as such, and no folder is made.
TEST(ExtractCommand, RefusesAnOutputThatCannotBeWrittenFirst) {
    ScratchFolder folder;
    ExportInto(folder, compoundModel(true), "Ship.cmp");
    std::filesystem::create_directory(folder.file("adir.json"));
    for (const auto& [output, message] :
         {std::pair<std::string, std::string>{"out/work/ship.json", "keelmark: out/work: no such folder\n"},
          {"adir.json", "keelmark: adir.json: is a folder\n"}}) {
        SCOPED_TRACE(output);
        const RunResult run = Keelmark(folder, "extract Ship.cmp -o " + output + " --yes");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, message);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("out")));
}

}  // namespace
}  // namespace keelmark
