// keelmark check: a written file checks clean (the round-trip table checks
// each of its files too), and each damaged copy, one block changed, gives
// exactly the fault put in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "document/byte_order.h"
#include "model/block_reader.h"
#include "tests/command_runner.h"
#include "tests/extract_fixtures.h"
#include "utf/utf_reader.h"
#include "utf/utf_writer.h"

namespace keelmark {
namespace {

using ::testing::HasSubstr;
using namespace keelmark::testing;

// The first node of that name below `start` (the whole document when null).
UtfNode* Find(NodeTree& tree, const std::string& name, const UtfNode* start = nullptr) {
    UtfNode* found = tree.findNode(name, start, true, start == nullptr);
    if (!found) ADD_FAILURE() << "no node " << name;
    return found;
}

// The part file node whose name contains `part`.
UtfNode* PartNode(NodeTree& tree, const std::string& part) {
    return tree.findNode(part + "_lod1", tree.root()->firstChild(), false, false);
}

DataBlock& BlockOf(NodeTree& tree, const std::string& name, const UtfNode* start = nullptr) {
    return *Find(tree, name, start)->changeableData();
}

void SetText(NodeTree& tree, UtfNode* node, const std::string& text) {
    DataBlock block(text.begin(), text.end());
    block.push_back(0);
    tree.setNodeData(node, block);
}

DataBlock& TurretRef(NodeTree& tree) { return BlockOf(tree, "VMeshRef", PartNode(tree, "Turret")); }

// A "Fix" record is 176 bytes long and its names take 64 bytes each: record 1, field 0 starts at
// 176, and record 0, field 1 at 64. The field is cleared first so that the tail of a longer old
// name does not survive. A new name must be shorter than 64 characters to keep a closing zero.
void SetFixName(DataBlock& fix, std::size_t record, std::size_t field, const std::string& name) {
    std::fill_n(fix.begin() + record * 176 + field * 64, 64, 0);
    std::copy(name.begin(), name.end(), fix.begin() + record * 176 + field * 64);
}

// Takes out the "Fix" record that holds the part with that object name.
void DropFixRecordOf(DataBlock& fix, const std::string& child) {
    for (std::size_t at = 0; at + 176 <= fix.size(); at += 176) {
        if (std::string(reinterpret_cast<const char*>(fix.data() + at + 64)) != child) continue;
        fix.erase(fix.begin() + static_cast<std::ptrdiff_t>(at), fix.begin() + static_cast<std::ptrdiff_t>(at + 176));
        return;
    }
    ADD_FAILURE() << "no Fix record holds " << child;
}

// The stored TGA texture's header field, 16 bits wide at `at`.
void SetTgaU16(NodeTree& t, std::size_t at, std::uint16_t value) {
    PutU16(BlockOf(t, "MIP0", Find(t, "200x32_rgb_bl_raw.tga")).data() + at, value);
}

// One way to spoil a good file. `change` edits the loaded tree in place, and `fault` is a piece of
// text that the single output line must contain.
struct Damage {
    const char* name;
    std::function<void(NodeTree&)> change;
    const char* fault;  // null: no fault, only a notice
};

// GoogleTest finds this function by the argument's type and uses it to show the parameter in
// messages; without it the struct would be printed as raw bytes.
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

std::vector<Damage> Damages() {
    return {
        {"MeshHeadersPastTheBlock", [](NodeTree& t) { PutU16(TurretRef(t).data() + 16, 100); }, "its mesh headers"},
        {"VerticesPastTheBlock", [](NodeTree& t) { PutU16(TurretRef(t).data() + 10, 60000); }, "its vertices"},
        {"IndicesPastTheBlock", [](NodeTree& t) { PutU16(TurretRef(t).data() + 14, 60000); }, "its indices"},
        {"UnknownMeshLibrary", [](NodeTree& t) { PutU32(TurretRef(t).data() + 4, 12345); }, nullptr},
        {"TriangleIndexPastItsMesh",
         [](NodeTree& t) {
             DataBlock& data = BlockOf(t, "VMeshData");
             MeshDataView view;
             ASSERT_FALSE(ViewMeshData(data, view));
             PutU16(data.data() + view.indicesAt, 9999);
         },
         "names vertex 9999"},
        {"MeshDataShorterThanItsCounts", [](NodeTree& t) { BlockOf(t, "VMeshData").resize(100); }, "need"},
        {"PartFileNodeMissing",
         [](NodeTree& t) { SetText(t, Find(t, "File name", Find(t, "Part_Turret_lod1")), "Nowhere.3db"); },
         "\"Nowhere.3db\", which the file does not hold"},
        {"FixNamesNoPart", [](NodeTree& t) { SetFixName(BlockOf(t, "Fix"), 0, 0, "Ghost_lod1"); },
         "\"Ghost_lod1\", which \"Cmpnd\" does not have"},
        {"FixCycle",
         [](NodeTree& t) {
             DataBlock& fix = BlockOf(t, "Fix");
             SetFixName(fix, 0, 0, "Wing_lod1");
             SetFixName(fix, 1, 0, "Turret_lod1");
         },
         "form a cycle"},
        {"OrientationNotARotation",
         [](NodeTree& t) {
             DataBlock& o = BlockOf(t, "Orientation", Find(t, "HpGun"));
             PutU32(o.data(), std::bit_cast<std::uint32_t>(2.0f * GetF32(o.data())));
         },
         "\"HpGun\" of the part \"Part_Turret_lod1\": its orientation is not a rotation"},
        {"LimitsReversed",
         [](NodeTree& t) {
             UtfNode* gun = Find(t, "HpGun");
             std::swap(BlockOf(t, "Min", gun), BlockOf(t, "Max", gun));
         },
         "limits are reversed"},
        {"MaterialIdWithoutMaterial", [](NodeTree& t) { PutU32(BlockOf(t, "VMeshData").data() + 16, 12345); },
         "material id 12345"},
        {"TextureNameWithoutTexture", [](NodeTree& t) { SetText(t, Find(t, "Dt_name", Find(t, "Png")), "gone.TGA"); },
         "names the texture \"gone.TGA\""},
        {"TgaBlockUnreadable", [](NodeTree& t) { BlockOf(t, "MIP0", Find(t, "200x32_rgb_bl_raw.tga")).resize(30); },
         "not readable TGA"},
        {"TgaImageTypeUnknown", [](NodeTree& t) { BlockOf(t, "MIP0", Find(t, "200x32_rgb_bl_raw.tga"))[2] = 99; },
         "texture \"200x32_rgb_bl_raw.tga\": its \"MIP0\" block has the TGA image type 99"},
        {"TgaWithoutPixels",
         [](NodeTree& t) {
             SetTgaU16(t, 12, 0);
             SetTgaU16(t, 14, 0);
         },
         "texture \"200x32_rgb_bl_raw.tga\": its \"MIP0\" block is a TGA image of 0 x 0 pixels"},
        {"PartHeldByNoConstraint", [](NodeTree& t) { DropFixRecordOf(BlockOf(t, "Fix"), "Turret_lod1"); },
         "the part \"Part_Turret_lod1\" (object \"Turret_lod1\") is not the root part, and no constraint record "
         "names it"},
        {"DdsBlockUnreadable", [](NodeTree& t) { BlockOf(t, "MIPS").assign(40, 'x'); }, "not DDS data"},
    };
}

class DamagedFile : public ::testing::TestWithParam<Damage> {};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A closing newline adds no empty line, so the size of the result is the number of messages
    // printed.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_P(DamagedFile, GivesExactlyTheFaultPutIn) {
    ScratchFolder folder;
    const std::string model = compoundModel(true);
    folder.write("model.json", Bytes(model.begin(), model.end()));
    const RunResult exported = Keelmark(folder, "export model.json -o Ship.cmp --no-mat --yes", kStamp);
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The undamaged file has to pass in silence first; otherwise a fault it already had could be
    // taken for the one put in.
    const RunResult clean = Keelmark(folder, "check Ship.cmp");
    ASSERT_EQ(clean.status, 0) << clean.out;
    ASSERT_EQ(clean.out, "");

    NodeTree tree;
    ASSERT_TRUE(LoadUtfFile(folder.file("Ship.cmp"), tree).ok());
    GetParam().change(tree);
    NameDictionary names;
    ASSERT_TRUE(WriteUtfFile(tree, names, folder.file("Damaged.cmp")).ok());

    const RunResult check = Keelmark(folder, "check Damaged.cmp");
    const std::vector<std::string> lines = Lines(check.out);
    // Exactly one line is allowed, so the damage must not set off follow-on messages from other
    // checks.
    ASSERT_EQ(lines.size(), 1u) << check.out;
    if (GetParam().fault) {
        EXPECT_EQ(check.status, 1);
        EXPECT_THAT(lines[0], HasSubstr(GetParam().fault));
        EXPECT_THAT(lines[0], ::testing::Not(HasSubstr("notice")));
    } else {
        EXPECT_EQ(check.status, 0);
        EXPECT_THAT(lines[0], HasSubstr("notice: "));
    }
    EXPECT_THAT(lines[0], ::testing::StartsWith("Damaged.cmp: "));
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedFile, ::testing::ValuesIn(Damages()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CheckCommand, APartHeldByAConstraintOfAnotherKindIsHeld) {
    ScratchFolder folder;
    const std::string model = compoundModel(true);
    folder.write("model.json", Bytes(model.begin(), model.end()));
    ASSERT_EQ(Keelmark(folder, "export model.json -o Ship.cmp --yes", kStamp).status, 0);
    NodeTree tree;
    ASSERT_TRUE(LoadUtfFile(folder.file("Ship.cmp"), tree).ok());
    // Game files hold turning parts by "Rev" records, which begin with the parent's and the child's names too.
    UtfNode* cons = Find(tree, "Cons");
    DataBlock rev = BlockOf(tree, "Fix");
    rev.resize(176);
    rev.resize(208, 0);
    DropFixRecordOf(BlockOf(tree, "Fix"), "Turret_lod1");
    if (BlockOf(tree, "Fix").size() == 0) tree.removeNode(Find(tree, "Fix"));
    tree.appendLeaf(cons, "Rev", rev);
    NameDictionary names;
    ASSERT_TRUE(WriteUtfFile(tree, names, folder.file("Turning.cmp")).ok());
    const RunResult check = Keelmark(folder, "check Turning.cmp");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out, "");
}

TEST(CheckCommand, WithoutMeshLibraryTheReferencesAreNoticesAndMaterialsComeFromTheMatFile) {
    ScratchFolder folder;
    const std::string model = compoundModel(true);
    folder.write("model.json", Bytes(model.begin(), model.end()));
    // The written model then lacks both the mesh data and the materials. Its references still
    // carry an id, which is reported as a notice with status 0, and the materials are found
    // although no --mat is given.
    ASSERT_EQ(Keelmark(folder, "export model.json -o Ship.cmp --no-vmeshdata --no-materials --yes").status, 0);
    const RunResult check = Keelmark(folder, "check Ship.cmp");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_THAT(check.out, HasSubstr("notice: the \"VMeshRef\" of the part \"Root\" (Level0) refers to mesh library"));
    EXPECT_THAT(check.out, ::testing::Not(HasSubstr("no material library")));

    // A material file named on the command line has to be there: if not, the status is 1 and the
    // message goes to the error stream.
    const RunResult elsewhere = Keelmark(folder, "check Ship.cmp --mat nowhere.mat");
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_THAT(elsewhere.err, HasSubstr("nowhere.mat"));
}

// Status 1 stands for a file that cannot be read, 2 for wrong usage. The same junk.cmp gives 1
// alone and 2 with an unknown option, so the usage error takes precedence.
TEST(CheckCommand, ExitStatusForUnreadableFilesAndUsage) {
    ScratchFolder folder;
    WriteFile(folder.file("junk.cmp"), "not a container");
    EXPECT_EQ(Keelmark(folder, "check junk.cmp").status, 1);
    EXPECT_EQ(Keelmark(folder, "check missing.cmp").status, 1);
    EXPECT_EQ(Keelmark(folder, "check").status, 2);
    EXPECT_EQ(Keelmark(folder, "check junk.cmp --shiny").status, 2);
}

}  // namespace
}  // namespace keelmark
