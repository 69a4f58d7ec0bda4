#include "model/level_of_detail.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "document/name_hash.h"
#include "existing_file_fixtures.h"
#include "model/mesh_lists.h"
#include "model/wire_data.h"
#include "utf/utf_reader.h"
#include "utf_test_support.h"

namespace keelmark::testing {
namespace {

// The merge works on the build's own tree and part records, so callers see the result in `build`.
// Neither build.levelNumber nor build.meshLibraryName is passed in; a test that needs them set
// copies them from the returned LevelMerge.
LevelMerge Merge(ModelBuild& build) {
    return MergeLevelOfDetail(build.tree, build.lists.parts, build.lists.vertexFormat, build.keptMeshBuffer,
                              build.exportPath);
}

class MergeLevelOfDetailTest : public ::testing::Test {
protected:
    ScratchFolder folder_;
    // The mesh library names expected below come from this path: Data/Ships/Hull.cmp gives names
    // that start with "data.ships.hull.". Changing it breaks those texts.
    const std::string path_ = folder_.file("Data/Ships/Hull.cmp");
};

TEST_F(MergeLevelOfDetailTest, AddsTheNextLevelBelowEveryPartOfTheFile) {
    HostModelBuilder fine = HullAndTurret(10);
    Export(fine.get(), path_);
    // A separate copy of the file as it was before the merge, to compare the old level with
    // afterwards.
    const auto file = std::make_unique<NodeTree>();
    ASSERT_TRUE(LoadUtfFile(path_, *file).ok());

    HostModelBuilder coarse = HullAndTurret(12);
    const auto build = Built(coarse.get(), path_);
    const LevelMerge merged = Merge(*build);
    ASSERT_EQ(merged.outcome, LevelMerge::Outcome::merged);
    // The file holds one level, number 0, so the count of its levels is the new level's number.
    EXPECT_EQ(merged.levelNumber, 1);
    EXPECT_EQ(merged.meshLibraryName, "data.ships.hull.lod1-112.vms");
    const std::uint32_t id = NameHash(merged.meshLibraryName);

    const NodeTree& tree = build->tree;
    const UtfNode* library = tree.findNode("VMeshLibrary", nullptr, true, true);
    ASSERT_TRUE(library);
    EXPECT_EQ(ChildNames(tree, library),
              (std::vector<std::string>{"data.ships.hull.lod0-112.vms", "data.ships.hull.lod1-112.vms"}));
    // The new entry holds the mesh of this build, and the old entry still holds the bytes read
    // from the file.
    EXPECT_EQ(*Path(tree, library, {"data.ships.hull.lod1-112.vms", "VMeshData"})->data(), build->keptMeshBuffer);
    EXPECT_EQ(*Path(tree, library, {"data.ships.hull.lod0-112.vms", "VMeshData"})->data(),
              *file->findNode("VMeshData", nullptr, true, true)->data());

    for (std::size_t i = 0; i < 2; ++i) {
        const PartRecord& part = build->lists.parts[i];
        SCOPED_TRACE(part.name);
        // The suffix _lod1 belongs to the name of the part's node and has nothing to do with the
        // level number: Level0 and Level1 both lie under Hull_lod1.
        const UtfNode* multiLevel = Path(tree, PartNode(tree, part.name + "_lod1"), {"MultiLevel"});
        ASSERT_TRUE(multiLevel);
        EXPECT_EQ(ChildNames(tree, multiLevel), (std::vector<std::string>{"Level0", "Level1", "Switch2"}));
        const UtfNode* newRef = Path(tree, multiLevel, {"Level1", "VMeshPart", "VMeshRef"});
        // levelReferences runs parallel to the parts and points at nodes inside the build's tree,
        // so its entries are of use only while that tree lives.
        EXPECT_EQ(merged.levelReferences[i], newRef);
        // The record's id must change along with the tree. It is the hash of the new library
        // entry's name, and that is how a reference finds its mesh.
        EXPECT_EQ(part.ref.meshLibraryId, id);
        EXPECT_EQ(*newRef->data(), VMeshRefBlock(part.ref));
        // Level 0 must keep the reference it had in the file, which names the old library entry.
        const UtfNode* oldRef = Path(tree, multiLevel, {"Level0", "VMeshPart", "VMeshRef"});
        EXPECT_EQ(*oldRef->data(),
                  *Path(*file, PartNode(*file, part.name + "_lod1"), {"MultiLevel", "Level0", "VMeshPart", "VMeshRef"})
                       ->data());
        // Switch2 holds one number more than there are levels. Two levels give 0, 100, 10000000; a
        // third puts 1000 before the last number, which stays at the end.
        EXPECT_EQ(Floats(*Path(tree, multiLevel, {"Switch2"})->data()), (std::vector<float>{0, 100, 10000000}));
    }
    EXPECT_TRUE(tree.findNode("Cmpnd", nullptr, true, true));

    // Written back and merged into again, the file counts two levels.
    Export(tree, path_);
    const auto again = Built(coarse.get(), path_);
    const LevelMerge second = Merge(*again);
    // The file now holds levels 0 and 1, so the next number is 2.
    EXPECT_EQ(second.levelNumber, 2);
    const UtfNode* multiLevel = Path(again->tree, PartNode(again->tree, "Turret_lod1"), {"MultiLevel"});
    EXPECT_EQ(ChildNames(again->tree, multiLevel), (std::vector<std::string>{"Level0", "Level1", "Level2", "Switch2"}));
    EXPECT_EQ(Floats(*Path(again->tree, multiLevel, {"Switch2"})->data()),
              (std::vector<float>{0, 100, 1000, 10000000}));
}

// A document in memory takes a level as its written file does: the same
// nodes, blocks and references.
TEST_F(MergeLevelOfDetailTest, LevelAddedInMemoryEqualsTheMergeIntoTheWrittenFile) {
    HostModelBuilder fine = HullAndTurret(10);
    const auto inMemory = Built(fine.get(), path_);
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    Export(inMemory->tree, path_);

    HostModelBuilder coarse = HullAndTurret(12);
    const auto fromFile = Built(coarse.get(), path_);
    const LevelMerge merged = Merge(*fromFile);
    ASSERT_EQ(merged.outcome, LevelMerge::Outcome::merged);

    const auto level = Built(coarse.get(), path_);
    const std::vector<UtfNode*> references =
        AddLevel(inMemory->tree, level->lists.parts, level->keptMeshBuffer, merged.meshLibraryName, merged.levelNumber);
    EXPECT_EQ(Outline(inMemory->tree), Outline(fromFile->tree));
    ASSERT_EQ(references.size(), 2u);
    for (std::size_t i = 0; i < references.size(); ++i) {
        ASSERT_TRUE(references[i]);
        EXPECT_EQ(*references[i]->data(), *merged.levelReferences[i]->data());
        EXPECT_EQ(level->lists.parts[i].ref.meshLibraryId, fromFile->lists.parts[i].ref.meshLibraryId);
    }

    // The file's bytes held in memory give the same levels once the file is gone.
    UtfImage image;
    ASSERT_TRUE(ReadUtfFile(path_, image).ok());
    std::filesystem::remove(path_);
    const FileLevels levels = ReadFileLevels(image, level->lists.parts, level->lists.vertexFormat, path_);
    EXPECT_TRUE(levels.matches);
    EXPECT_EQ(levels.levelNumber, 1);
    EXPECT_EQ(levels.meshLibraryName, merged.meshLibraryName);
}

TEST_F(MergeLevelOfDetailTest, WireDataBuiltAfterwardsNamesTheNewEntry) {
    HostModelBuilder old = HullAndTurret();
    Export(old.get(), path_, {.wire = true, .normals = true});
    HostModelBuilder model = HullAndTurret(12);
    const auto build = Built(model.get(), path_, {.wire = true, .normals = true});
    const LevelMerge merged = Merge(*build);
    ASSERT_EQ(merged.outcome, LevelMerge::Outcome::merged);
    // BuildWireData works from the build, so the merge's level number and library name must be
    // stored there first. Without that the wire data could not name the entry the merge added.
    build->levelNumber = merged.levelNumber;
    build->meshLibraryName = merged.meshLibraryName;
    ASSERT_TRUE(BuildWireData(*build).ok());
    for (const char* part : {"Hull_lod1", "Turret_lod1"}) {
        SCOPED_TRACE(part);
        const UtfNode* partNode = PartNode(build->tree, part);
        // The old file was exported with wire data too, yet one VMeshWire stands under each part,
        // not two.
        EXPECT_EQ(ChildNames(build->tree, partNode), (std::vector<std::string>{"MultiLevel", "VMeshWire"}));
        const UtfNode* wire = Path(build->tree, partNode, {"VMeshWire", "VWireData"});
        // The four bytes at offset 4 of the wire data hold the id of the mesh library entry it
        // refers to.
        EXPECT_EQ(GetU32(wire->data()->data() + 4), NameHash("data.ships.hull.lod1-112.vms"));
    }
}

TEST_F(MergeLevelOfDetailTest, FileOfAnotherVertexFormatGetsASecondLevelZero) {
    HostModelBuilder model = HullAndTurret();
    Export(model.get(), path_, {.wire = false, .normals = false});
    const auto build = Built(model.get(), path_);
    const LevelMerge merged = Merge(*build);
    ASSERT_EQ(merged.outcome, LevelMerge::Outcome::merged);
    // The file's level has a different vertex format (102 in its library name, against 112) and
    // does not count, so numbering starts again at 0. The part then has two children named Level0,
    // told apart by the library entries their references name.
    EXPECT_EQ(merged.levelNumber, 0);
    EXPECT_EQ(ChildNames(build->tree, build->tree.findNode("VMeshLibrary", nullptr, true, true)),
              (std::vector<std::string>{"data.ships.hull.lod0-102.vms", "data.ships.hull.lod0-112.vms"}));
    const UtfNode* multiLevel = Path(build->tree, PartNode(build->tree, "Hull_lod1"), {"MultiLevel"});
    EXPECT_EQ(ChildNames(build->tree, multiLevel), (std::vector<std::string>{"Level0", "Level0", "Switch2"}));
}

// A file written without its mesh library (its levels name entries kept
// elsewhere): the new entry goes where the mesh library step looks for the
// branch, so a later step refreshes it instead of making a second one.
TEST_F(MergeLevelOfDetailTest, FileWithoutAMeshLibraryGetsOneAsTheRootsFirstChild) {
    HostModelBuilder model = HullAndTurret();
    {
        const auto old = Built(model.get(), path_);
        // Only the library is taken out. The parts and their levels stay, so the file still
        // matches the model.
        old->tree.removeChildren(old->tree.root(), "VMeshLibrary");
        // The tree is written straight to the path, so the folders have to exist first.
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
        Export(old->tree, path_);
    }
    const auto build = Built(model.get(), path_);
    const LevelMerge merged = Merge(*build);
    ASSERT_EQ(merged.outcome, LevelMerge::Outcome::merged);
    const NodeTree& tree = build->tree;
    EXPECT_EQ(tree.root()->nextSibling(), nullptr) << "nothing beside the root node";
    const UtfNode* library = tree.root()->firstChild();
    ASSERT_EQ(library->name(), "VMeshLibrary");
    EXPECT_EQ(ChildNames(tree, library), (std::vector<std::string>{merged.meshLibraryName}));
    EXPECT_EQ(*Path(tree, library, {merged.meshLibraryName, "VMeshData"})->data(), build->keptMeshBuffer);
}

// The count gives the next level's number only for levels numbered from 0.
// When the file's mesh library already holds an entry of the name (or the id)
// the new level would get, a second one would leave the references unable to
// tell them apart: the file does not match, and nothing changes.
TEST_F(MergeLevelOfDetailTest, FileHoldingAnEntryOfTheNewLevelsNameDoesNotMatch) {
    HostModelBuilder model = HullAndTurret();
    // The first name replaces that of the entry the build already has; further names become added
    // entries. With one entry the next number is 1 and lod1 is taken. With lod0 and lod2 the count
    // is 2, so the next is 2, which is taken as well. The capitals differ as text, but hash to the
    // same id.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"its one level named 1", {"data.ships.hull.lod1-112.vms"}},
        {"levels 0 and 2", {"data.ships.hull.lod0-112.vms", "data.ships.hull.lod2-112.vms"}},
        {"the name in capitals, of the same id", {"DATA.SHIPS.HULL.LOD1-112.vms"}},
    };
    for (const auto& [label, entryNames] : cases) {
        SCOPED_TRACE(label);
        {
            const auto old = Built(model.get(), path_);
            UtfNode* library = old->tree.findNode("VMeshLibrary", nullptr, true, true);
            UtfNode* entry = library->firstChild();
            // Starts at 1 because entry 0 exists already and is renamed below.
            for (std::size_t i = 1; i < entryNames.size(); ++i) {
                UtfNode* copy = old->tree.insertNode(library, entryNames[i], Position::last);
                old->tree.setNodeData(old->tree.insertNode(copy, "VMeshData", Position::last), old->keptMeshBuffer);
            }
            old->tree.renameNode(entry, entryNames[0]);
            std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
            Export(old->tree, path_);
        }
        const auto build = Built(model.get(), path_);
        const std::vector<std::string> before = Outline(build->tree);
        const LevelMerge merged = Merge(*build);
        EXPECT_EQ(merged.outcome, LevelMerge::Outcome::mismatched);
        EXPECT_EQ(merged.notice, MismatchNotice(path_));
        EXPECT_EQ(Outline(build->tree), before);
    }
}

TEST_F(MergeLevelOfDetailTest, PartTheFileLacksGetsNoLevel) {
    HostModelBuilder old = HullAndTurret();
    Export(old.get(), path_);
    HostModelBuilder model = HullAndTurret();
    SetTexCoords(model.box("Wing", {3, -1, 3}, {6, 1, 4}), {{0.5f, 0.5f}});
    const auto build = Built(model.get(), path_);
    // Kept from before the merge, to show that a part without a new level keeps the library id it
    // had.
    const std::uint32_t wingId = build->lists.parts[2].ref.meshLibraryId;
    const LevelMerge merged = Merge(*build);
    ASSERT_EQ(merged.outcome, LevelMerge::Outcome::merged);
    // There is an entry for every part, matched or not. The one for Wing is null, so a caller must
    // test an entry before using it.
    ASSERT_EQ(merged.levelReferences.size(), 3u);
    EXPECT_TRUE(merged.levelReferences[0]);
    EXPECT_TRUE(merged.levelReferences[1]);
    EXPECT_FALSE(merged.levelReferences[2]);
    EXPECT_EQ(build->lists.parts[2].ref.meshLibraryId, wingId);
    EXPECT_FALSE(PartNode(build->tree, "Wing"));
}

TEST_F(MergeLevelOfDetailTest, FileThatDoesNotMatchChangesNothing) {
    HostModelBuilder other = HullAndTurret(10, "Turret");
    // Each function puts something at path_ that cannot be merged. They run inside the loop, after
    // the folder has been emptied.
    const std::pair<const char*, std::function<void()>> files[] = {
        {"another root part",
         [&] {
             HostModelBuilder ship;
             SetTexCoords(ship.box("Ship", {-1, -1, -1}, {1, 1, 1}), {{0.5f, 0.5f}});
             Export(ship.get(), path_);
         }},
        {"not a container", [&] { WriteFile(path_, "UTF not really"); }},
        {"not readable", [&] { std::filesystem::create_directories(path_); }},
        {"a FIFO, which is not waited on", [&] { ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0); }},
    };
    for (const auto& [label, write] : files) {
        SCOPED_TRACE(label);
        // The case before may have left a directory or a FIFO at the path, which the next one
        // could not write over.
        std::filesystem::remove_all(folder_.path());
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
        // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody
        // does so here, so a merge that simply opened the path would hang the test instead of
        // failing it.
        write();
        const auto build = Built(other.get(), path_);
        const std::vector<std::string> before = Outline(build->tree);
        // The outline covers the tree alone, so the part's reference is compared separately.
        const DataBlock refBefore = VMeshRefBlock(build->lists.parts[0].ref);
        const LevelMerge merged = Merge(*build);
        EXPECT_EQ(merged.outcome, LevelMerge::Outcome::mismatched);
        EXPECT_EQ(merged.notice, MismatchNotice(path_));
        EXPECT_EQ(Outline(build->tree), before);
        EXPECT_EQ(VMeshRefBlock(build->lists.parts[0].ref), refBefore);
    }
}

TEST_F(MergeLevelOfDetailTest, NoFileChangesNothing) {
    HostModelBuilder model = HullAndTurret();
    const auto build = Built(model.get(), path_);
    const std::vector<std::string> before = Outline(build->tree);
    // A path with nothing at it is an outcome of its own, distinct from a file that does not
    // match.
    EXPECT_EQ(Merge(*build).outcome, LevelMerge::Outcome::noFile);
    EXPECT_EQ(Outline(build->tree), before);
}

TEST(MismatchNotice, ShortensThePathToItsLastFourComponents) {
    // Both separators split the path, and those between the last four components are kept. A
    // missing component counts as empty but still gets its separator: "ship.cmp" lacks three, so
    // four backslashes precede it. In this table the separator after the dots is a slash if the
    // path holds one, and a backslash otherwise.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Games\\Data\\Ships\\Hull.cmp", "...\\Games\\Data\\Ships\\Hull.cmp"},
        {"C:\\m\\ship.cmp", "...\\\\C:\\m\\ship.cmp"},
        {"ship.cmp", "...\\\\\\\\ship.cmp"},
        {"/home/ann/games/ships/hull.cmp", ".../ann/games/ships/hull.cmp"},
        {"/ships/hull.cmp", "...///ships/hull.cmp"},
        {"C:\\Games/Data\\Ships/Hull.cmp", ".../Games/Data\\Ships/Hull.cmp"},
    };
    for (const auto& [path, shortened] : cases) {
        EXPECT_EQ(MismatchNotice(path), std::string(shortened) + "\n does not match the current model.") << path;
    }
}

}  // namespace
}  // namespace keelmark::testing
