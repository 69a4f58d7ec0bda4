/*
 * Checks the step that stores the mesh buffer in the model tree as a library entry and stamps the
 * entry's id into the nodes that refer to it. The structure has to be built first, because the
 * stamping needs reference nodes to write to. ModelBuild carries the shared state: host model,
 * export path, lists, tree and kept buffer. The id is the NameHash of the entry's name, so a
 * change of vertex format changes the name and, with it, the references.
 */
#include "model/mesh_library.h"

#include <gtest/gtest.h>

#include "document/name_hash.h"
#include "host_model_builder.h"
#include "model_test_support.h"

namespace keelmark {
namespace {

using testing::ChildNames;
using testing::HostModelBuilder;
using testing::Path;

// The non-zero texture coordinates of the hull put the texture flag, 0x100, into the vertex
// format, which leads to the 112 and 102 in the names below. Two boxes give two parts, so the
// loops reach beyond the root part.
HostModelBuilder TexturedHullAndTurret() {
    HostModelBuilder model;
    testing::SetTexCoords(model.box("Hull", {-1, -1, -1}, {1, 1, 1}), {{0.5f, 0.5f}});
    model.box("Turret", {2, 0, 0}, {4, 2, 2});
    return model;
}

// The lists come before the structure, and a failure there returns its status with the structure
// not built.
Status BuildStructure(ModelBuild& build, msModel* host, const std::string& path, bool wire) {
    build.host = host;
    build.exportPath = path;
    if (Status status = BuildMeshLists(build, GroupMeshes(host)); !status.ok()) return status;
    return testing::BuildStructureSteps(build, wire);
}

// Both the "VMeshRef" and the "VWireData" blocks hold the mesh library id in bytes 4 to 7.
std::uint32_t IdAt4(const UtfNode* node) { return GetU32(node->data()->data() + 4); }

TEST(MeshLibrary, EntryIsTheRootsFirstChildAndHoldsTheKeptBuffer) {
    HostModelBuilder model = TexturedHullAndTurret();
    ModelBuild build;
    ASSERT_TRUE(BuildStructure(build, model.get(), "C:\\Games\\Data\\Ships\\Hull.cmp", true).ok());
    testing::MeshLibraryStep(build, true);
    const UtfNode* root = build.tree.root();
    // The library step runs when "Cmpnd" is already in the tree, so its node has to be put in
    // front rather than appended.
    EXPECT_EQ(ChildNames(build.tree, root).front(), "VMeshLibrary");
    EXPECT_EQ(ChildNames(build.tree, root)[1], "Cmpnd");
    const UtfNode* library = Path(build.tree, root, {"VMeshLibrary"});
    EXPECT_EQ(ChildNames(build.tree, library), std::vector<std::string>{"data.ships.hull.lod0-112.vms"});
    const UtfNode* data = Path(build.tree, library, {"data.ships.hull.lod0-112.vms", "VMeshData"});
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*data->data(), build.keptMeshBuffer);
    EXPECT_EQ(build.keptMeshBuffer, MeshDataBlock(build.lists));

    const std::uint32_t id = NameHash("data.ships.hull.lod0-112.vms");
    for (const PartRecord& part : build.lists.parts) {
        EXPECT_EQ(IdAt4(build.tree.resolve(part.vmeshRefNode)), id) << part.name;
        EXPECT_EQ(IdAt4(build.tree.resolve(part.wireDataNode)), id) << part.name;  // its "VWireData"
    }
}

TEST(MeshLibrary, SwitchingNormalsOffRenamesTheEntryAndRestampsTheReferences) {
    HostModelBuilder model = TexturedHullAndTurret();
    ModelBuild build;
    ASSERT_TRUE(BuildStructure(build, model.get(), "C:\\Games\\Data\\Ships\\Hull.cmp", true).ok());
    testing::MeshLibraryStep(build, true);
    const std::size_t withNormals = build.keptMeshBuffer.size();
    testing::MeshLibraryStep(build, false);
    const UtfNode* library = build.tree.findNode("VMeshLibrary", nullptr, true, true);
    EXPECT_EQ(ChildNames(build.tree, library), std::vector<std::string>{"data.ships.hull.lod0-102.vms"});
    // A normal is three floats, 12 bytes, so two boxes of 8 vertices lose 192 bytes.
    EXPECT_EQ(build.keptMeshBuffer.size(), withNormals - 12 * build.lists.vertices.size());
    const std::uint32_t id = NameHash("data.ships.hull.lod0-102.vms");
    for (const PartRecord& part : build.lists.parts) {
        EXPECT_EQ(IdAt4(build.tree.resolve(part.vmeshRefNode)), id) << part.name;
        EXPECT_EQ(IdAt4(build.tree.resolve(part.wireDataNode)), id) << part.name;
    }
}

TEST(MeshLibrary, WithoutAnExportPathTheEntryHasAnEmptyNameAndIdZero) {
    HostModelBuilder model = TexturedHullAndTurret();
    ModelBuild build;
    ASSERT_TRUE(BuildStructure(build, model.get(), "", false).ok());
    testing::MeshLibraryStep(build, true);
    const UtfNode* library = build.tree.findNode("VMeshLibrary", nullptr, true, true);
    EXPECT_EQ(ChildNames(build.tree, library), std::vector<std::string>{""});
    EXPECT_EQ(IdAt4(build.tree.resolve(build.lists.parts[1].vmeshRefNode)), 0u);
}

TEST(MeshLibrary, EmptyDocumentGetsARootNode) {
    HostModelBuilder model;
    ModelBuild build;
    build.host = model.get();
    testing::MeshLibraryStep(build, true);
    ASSERT_NE(build.tree.root(), nullptr);
    EXPECT_EQ(build.tree.root()->name(), "\\");
    // 16 bytes of header plus the one closing byte, with no mesh headers, triangles or vertices
    // between them.
    EXPECT_EQ(build.keptMeshBuffer.size(), 17u);
}

TEST(RestampLevel, WritesTheIdIntoThatLevelOfEveryPartFileNode) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    // Inserted first so that it takes the root's first place. Otherwise the hull part would stand
    // there and be passed over, and refs[1] would keep its 0xAA bytes.
    UtfNode* first = tree.insertNode(root, "VMeshLibrary", Position::last);
    std::vector<UtfNode*> refs;
    for (const char* part : {"Hull_lod1.3db", "Turret_lod1.3db"}) {
        UtfNode* multiLevel =
            tree.insertNode(tree.insertNode(root, part, Position::last), "MultiLevel", Position::last);
        for (const char* level : {"Level0", "Level1"}) {
            UtfNode* ref = tree.insertNode(
                tree.insertNode(tree.insertNode(multiLevel, level, Position::last), "VMeshPart", Position::last),
                "VMeshRef", Position::last);
            tree.setNodeData(ref, DataBlock(60, 0xAA));
            refs.push_back(ref);
        }
    }
    // The first child of the root node is never looked into; a short block is left alone.
    UtfNode* skipped = tree.insertNode(tree.insertNode(first, "Level1", Position::last), "VMeshRef", Position::last);
    tree.setNodeData(skipped, DataBlock(60, 0xAA));
    UtfNode* shortRef =
        tree.insertNode(tree.insertNode(tree.insertNode(root, "Odd", Position::last), "Level1", Position::last),
                        "VMeshRef", Position::last);
    tree.setNodeData(shortRef, DataBlock(6, 0xAA));

    // refs alternates between Level0 and Level1, part by part, so level 1 means refs[1] and
    // refs[3]. The 0xAA filling shows which bytes were written.
    RestampLevel(tree, "ship.lod1-112.vms", 1);
    const std::uint32_t id = NameHash("ship.lod1-112.vms");
    EXPECT_EQ(IdAt4(refs[0]), 0xAAAAAAAAu);
    EXPECT_EQ(IdAt4(refs[1]), id);
    EXPECT_EQ(IdAt4(refs[2]), 0xAAAAAAAAu);
    EXPECT_EQ(IdAt4(refs[3]), id);
    EXPECT_EQ(GetU32(refs[3]->data()->data()), 0xAAAAAAAAu);
    EXPECT_EQ(IdAt4(skipped), 0xAAAAAAAAu);
    EXPECT_EQ(*shortRef->data(), DataBlock(6, 0xAA));
}

}  // namespace
}  // namespace keelmark
