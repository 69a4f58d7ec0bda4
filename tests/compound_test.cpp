/*
 * Checks the node tree built for a model: the compound form for several parts, the single form for
 * one, and the bare stamp for none. Most tests make a host model in memory, run BuildStructure on
 * a fresh ModelBuild and compare node names, order and raw bytes. The part records are checked as
 * well, since their node handles must resolve to the nodes just built. Switch distances and the
 * build stamp text are also tested on their own.
 */
#include "model/compound.h"

#include <gtest/gtest.h>

#include "document/name_hash.h"
#include "host_model_builder.h"
#include "model/wire_data.h"
#include "model_test_support.h"

namespace keelmark {
namespace {

using testing::ChildNames;
using testing::Floats;
using testing::HostModelBuilder;
using testing::Path;
using testing::Text;

// The folders and file name go into the mesh library's name, which starts with data.ships.hull, so
// the ids expected below depend on this path.
constexpr const char* kHullPath = "C:\\Games\\Data\\Ships\\Hull.cmp";
constexpr std::time_t kSeventhOfMarch2011 = 1299488703;  // 09:05:03 UTC

// A hull around the origin with texture coordinates, and a turret box from (2, 0, 0) to (4, 2, 2).
HostModelBuilder HullAndTurret() {
    HostModelBuilder model;
    testing::SetTexCoords(model.box("Hull", {-1, -1, -1}, {1, 1, 1}), {{0.5f, 0.5f}});
    model.box("Turret", {2, 0, 0}, {4, 2, 2});
    return model;
}

// Fills in the inputs, groups the meshes into part lists and then runs the structure steps; the
// first failing status goes back to the caller. Fields it does not set, such as levelNumber, keep
// what the test put there beforehand.
Status BuildStructure(ModelBuild& build, msModel* host, bool wire = false) {
    build.host = host;
    build.exportPath = kHullPath;
    build.stampTime = kSeventhOfMarch2011;
    if (Status status = BuildMeshLists(build, GroupMeshes(host)); !status.ok()) return status;
    return testing::BuildStructureSteps(build, wire);
}

// Reads up to the first zero byte, so the field at `offset` must hold a terminator.
std::string FixName(const DataBlock& block, std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(block.data() + offset));
}

TEST(CompoundStructure, HullAndTurretMakeACompoundModel) {
    HostModelBuilder model = HullAndTurret();
    ModelBuild build;
    ASSERT_TRUE(BuildStructure(build, model.get()).ok());
    const NodeTree& tree = build.tree;
    const UtfNode* root = tree.root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name(), "\\");
    const std::string id = std::to_string(build.meshLibraryId());
    const std::string hullFile = "Hull_lod1" + id + ".3db", turretFile = "Turret_lod1" + id + ".3db";
    // The vectors are compared in order, so these lists fix the sequence of the children as well
    // as their names.
    EXPECT_EQ(ChildNames(tree, root), (std::vector<std::string>{"Cmpnd", "Exporter Version", hullFile, turretFile}));

    const UtfNode* cmpnd = Path(tree, root, {"Cmpnd"});
    EXPECT_EQ(ChildNames(tree, cmpnd), (std::vector<std::string>{"Cons", "Part_Turret_lod1", "Root"}));
    for (const char* entry : {"Root", "Part_Turret_lod1"}) {
        EXPECT_EQ(ChildNames(tree, Path(tree, cmpnd, {entry})),
                  (std::vector<std::string>{"Object name", "File name", "Index"}));
    }
    // The explicit length of 5 takes in the terminating zero, which is part of the stored data; a
    // plain "Root" would compare as 4 characters and fail.
    EXPECT_EQ(Text(*Path(tree, cmpnd, {"Root", "Object name"})->data()), std::string("Root", 5));
    EXPECT_EQ(Text(*Path(tree, cmpnd, {"Root", "File name"})->data()), hullFile + '\0');
    EXPECT_EQ(*Path(tree, cmpnd, {"Root", "Index"})->data(), (DataBlock{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Text(*Path(tree, cmpnd, {"Part_Turret_lod1", "Object name"})->data()), std::string("Turret_lod1", 12));
    EXPECT_EQ(Text(*Path(tree, cmpnd, {"Part_Turret_lod1", "File name"})->data()), turretFile + '\0');
    EXPECT_EQ(*Path(tree, cmpnd, {"Part_Turret_lod1", "Index"})->data(), (DataBlock{1, 0, 0, 0, 0, 0, 0, 0}));

    // One record for the one part besides the root: two 64-byte names and 12 floats, 64 + 64 + 48
    // = 176 bytes.
    const DataBlock& fix = *Path(tree, cmpnd, {"Cons", "Fix"})->data();
    ASSERT_EQ(fix.size(), 176u);
    EXPECT_EQ(FixName(fix, 0), "Root");
    EXPECT_EQ(FixName(fix, 64), "Turret_lod1");
    // The last byte of each name field must stay zero, which leaves room for 63 characters.
    EXPECT_EQ(fix[63], 0);
    EXPECT_EQ(fix[127], 0);
    // The first three floats are the offset from the root part: the turret box runs from (2, 0, 0)
    // to (4, 2, 2), so its centre is (3, 1, 1), and the hull's centre is the origin. The other
    // nine are an identity matrix, row by row.
    EXPECT_EQ(Floats(fix, 128), (std::vector<float>{3, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1}));

    for (const std::string& file : {hullFile, turretFile}) {
        const UtfNode* multiLevel = Path(tree, root, {file, "MultiLevel"});
        ASSERT_NE(multiLevel, nullptr) << file;
        EXPECT_EQ(ChildNames(tree, multiLevel), (std::vector<std::string>{"Level0", "Switch2"}));
        const UtfNode* ref = Path(tree, multiLevel, {"Level0", "VMeshPart", "VMeshRef"});
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->data()->size(), 60u);
    }
    // Compares node addresses, so the handle must lead to this very node and not to the node of
    // the same name under the hull.
    EXPECT_EQ(tree.resolve(build.lists.parts[1].vmeshRefNode),
              Path(tree, root, {turretFile, "MultiLevel", "Level0", "VMeshPart", "VMeshRef"}));
    EXPECT_EQ(tree.resolve(build.lists.parts[1].fileNode), Path(tree, root, {turretFile}));
    EXPECT_EQ(*tree.resolve(build.lists.parts[1].vmeshRefNode)->data(), VMeshRefBlock(build.lists.parts[1].ref));
    // The text has 22 characters and is stored with its terminating zero, hence 23.
    EXPECT_EQ(Text(*Path(tree, root, {"Exporter Version"})->data()), std::string("March 7 2011  09:05:03", 23));
}

TEST(CompoundStructure, OnePartMakesASingleModel) {
    HostModelBuilder model;
    model.box("Hull", {-1, -1, -1}, {1, 1, 1});
    model.box("Hull", {1, -1, -1}, {2, 1, 1});
    ModelBuild build;
    ASSERT_TRUE(BuildStructure(build, model.get()).ok());
    const UtfNode* root = build.tree.root();
    EXPECT_EQ(ChildNames(build.tree, root), (std::vector<std::string>{"Exporter Version", "MultiLevel"}));
    EXPECT_EQ(ChildNames(build.tree, Path(build.tree, root, {"MultiLevel"})),
              (std::vector<std::string>{"Level0", "Switch2"}));
    EXPECT_EQ(build.tree.resolve(build.lists.parts[0].fileNode), root);
}

// A lone marker mesh is not a part, so the two nodes are the root and the stamp.
TEST(CompoundStructure, NoPartsLeaveOnlyTheBuildStamp) {
    HostModelBuilder model;
    model.markerAt("!pHpMount", {0, 0, 0});
    ModelBuild build;
    ASSERT_TRUE(BuildStructure(build, model.get()).ok());
    EXPECT_EQ(build.tree.nodeCount(), 2u);
    EXPECT_EQ(ChildNames(build.tree, build.tree.root()), std::vector<std::string>{"Exporter Version"});
}

// The level number names the level node and sizes Switch2: level 2 needs 2 + 2 = 4 distances,
// which at 4 bytes each make 16 bytes.
TEST(CompoundStructure, BuildingAtALevelUsesItsLevelNode) {
    HostModelBuilder model = HullAndTurret();
    ModelBuild build;
    build.levelNumber = 2;
    ASSERT_TRUE(BuildStructure(build, model.get()).ok());
    const UtfNode* multiLevel = build.tree.findNode("MultiLevel", nullptr, true, true);
    EXPECT_EQ(ChildNames(build.tree, multiLevel), (std::vector<std::string>{"Level2", "Switch2"}));
    EXPECT_EQ(Path(build.tree, multiLevel, {"Switch2"})->data()->size(), 16u);
}

// The tree is seeded with the hull's file name twice, under Old and directly below the root. The
// build must reuse the one met first in document order, even though it lies deeper, and leave the
// other without children.
TEST(CompoundStructure, PartTakesTheFirstNodeOfItsFileNameBelowTheRootNode) {
    HostModelBuilder model = HullAndTurret();
    ModelBuild build;
    build.host = model.get();
    build.exportPath = kHullPath;
    ASSERT_TRUE(BuildMeshLists(build, GroupMeshes(build.host)).ok());
    // The file names contain the library's id, so the library must be named before they can be
    // composed.
    build.nameMeshLibrary();
    const std::string hullFile = "Hull_lod1" + std::to_string(build.meshLibraryId()) + ".3db";
    NodeTree& tree = build.tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    UtfNode* deep = tree.insertNode(tree.insertNode(root, "Old", Position::last), hullFile, Position::last);
    tree.insertNode(root, hullFile, Position::last);

    BuildCompoundStructure(build, build.meshLibraryId());
    EXPECT_EQ(tree.resolve(build.lists.parts[0].fileNode), deep);
    EXPECT_EQ(ChildNames(tree, deep), std::vector<std::string>{"MultiLevel"});
    EXPECT_EQ(ChildNames(tree, root),
              (std::vector<std::string>{"Cmpnd", "Exporter Version", "Old", hullFile,
                                        "Turret_lod1" + std::to_string(build.meshLibraryId()) + ".3db"}));
    EXPECT_FALSE(Path(tree, root, {hullFile})->hasChildren());
}

// The library step changes the format in the library's name from 102 to 112, and with it the hash.
// File nodes named earlier keep the old id, while each part's mesh reference must carry the new
// one.
TEST(CompoundStructure, PartFileNamesKeepTheIdOfTheFormatTheListsLeft) {
    HostModelBuilder model = HullAndTurret();  // texture coordinates, no host normals
    ModelBuild build;
    ASSERT_TRUE(BuildStructure(build, model.get()).ok());
    testing::MeshLibraryStep(build, true);
    const std::string earlier = std::to_string(NameHash("data.ships.hull.lod0-102.vms"));
    const std::uint32_t final = NameHash("data.ships.hull.lod0-112.vms");
    const UtfNode* root = build.tree.root();
    ASSERT_NE(Path(build.tree, root, {"Hull_lod1" + earlier + ".3db"}), nullptr);
    ASSERT_NE(Path(build.tree, root, {"Turret_lod1" + earlier + ".3db"}), nullptr);
    for (const PartRecord& part : build.lists.parts) {
        // Bytes 4 to 7 of the reference hold the library id.
        EXPECT_EQ(GetU32(build.tree.resolve(part.vmeshRefNode)->data()->data() + 4), final) << part.name;
    }
}

TEST(CompoundStructure, WireOptionEndsWithTheWireData) {
    HostModelBuilder model = HullAndTurret();
    ModelBuild build;
    ASSERT_TRUE(BuildStructure(build, model.get(), true).ok());
    for (const PartRecord& part : build.lists.parts) {
        const UtfNode* wireData = build.tree.resolve(part.wireDataNode);
        ASSERT_NE(wireData, nullptr);
        EXPECT_EQ(wireData->name(), "VWireData");
        // The wire data sits two levels below the part's file node. Only the start of that node's
        // name is compared, because the library id follows it.
        EXPECT_EQ(wireData->parent()->parent()->name().rfind(part.name + "_lod1", 0), 0u);
    }
}

// Tries both sides of the limit: 58 + 5 = 63 characters pass, 59 + 5 = 64 are refused with a
// message naming object and mesh, and no node has been made by then.
TEST(CompoundStructure, ObjectNameLongerThan63CharactersIsRefused) {
    const std::string longest(58, 'w');  // + "_lod1" = 63
    for (const std::string& name : {longest, longest + "w"}) {
        HostModelBuilder model = HullAndTurret();
        model.box(name, {5, 0, 0}, {6, 1, 1});
        ModelBuild build;
        const Status status = BuildStructure(build, model.get());
        if (name.size() == 58) {
            EXPECT_TRUE(status.ok()) << status.message();
            continue;
        }
        EXPECT_EQ(status.kind(), Status::Kind::badModel);
        EXPECT_EQ(status.message(), "the object name \"" + name + "_lod1\" of the mesh \"" + name +
                                        "\" has 64 characters; a model file holds at most 63");
        EXPECT_EQ(build.tree.nodeCount(), 0u);
    }
}

// The limit comes from the name fields of Fix. A lone part has no Fix node, so its 105-character
// object name is accepted.
TEST(CompoundStructure, LongRootPartNameNeedsNoFixField) {
    HostModelBuilder model;
    model.box(std::string(100, 'h'), {0, 0, 0}, {1, 1, 1});
    ModelBuild build;
    EXPECT_TRUE(BuildStructure(build, model.get()).ok());
}

// The list starts with 0 and goes on with 100, 1000 and so on, but its last entry is at least
// 10000000. Level 2 gives 0, 100, 1000, 10000000; from level 5 on the last entry is simply the
// next power of ten, so level 6 ends with 100000000.
TEST(SwitchDistances, HoldLevelPlusTwoPowersOfTen) {
    const std::vector<std::vector<float>> expected = {
        {0, 10000000},
        {0, 100, 10000000},
        {0, 100, 1000, 10000000},
        {0, 100, 1000, 10000, 10000000},
        {0, 100, 1000, 10000, 100000, 10000000},
        {0, 100, 1000, 10000, 100000, 1000000, 10000000},
        {0, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000},
        {0, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1e9f, 1e10f},
    };
    for (int level : {0, 1, 2, 3, 4, 5, 6, 8}) {
        // Level 7 is not tried, so row 7 holds the values of level 8; the other rows match their
        // level.
        const auto& want = expected[static_cast<std::size_t>(level == 8 ? 7 : level)];
        EXPECT_EQ(Floats(SwitchDistances(level)), want) << "level " << level;
    }
}

// March, April, June and July are written in full, the other long names are cut to three letters.
// The day has no leading zero, while hours, minutes and seconds have two digits, and two spaces
// separate date and time.
TEST(BuildStamp, MonthNamesAndPadding) {
    const char* const months[12] = {"Jan",  "Feb", "March", "April", "May", "June",
                                    "July", "Aug", "Sep",   "Oct",   "Nov", "Dec"};
    for (int month = 0; month < 12; ++month) {
        std::tm time{};
        // std::tm counts years from 1900 and months from 0, so 111 is 2011, and 99 with month 11
        // below is December 1999.
        time.tm_year = 111;
        time.tm_mon = month;
        time.tm_mday = 7;
        time.tm_hour = 9;
        time.tm_min = 5;
        time.tm_sec = 3;
        EXPECT_EQ(BuildStampText(time), std::string(months[month]) + " 7 2011  09:05:03");
    }
    std::tm late{};
    late.tm_year = 99;
    late.tm_mon = 11;
    late.tm_mday = 31;
    late.tm_hour = 23;
    late.tm_min = 59;
    late.tm_sec = 58;
    EXPECT_EQ(BuildStampText(late), "Dec 31 1999  23:59:58");
}

}  // namespace
}  // namespace keelmark
