#include "model/mesh_library.h"

#include <cstdio>

#include "document/block_writer.h"
#include "document/name_hash.h"
#include "document/node_search.h"
#include "model/block_layout.h"
#include "model/mesh_lists.h"

namespace keelmark {

namespace {

void stampId(UtfNode* node, std::uint32_t id) {
    if (DataBlock* data = node ? node->changeableData() : nullptr) PatchU32(*data, kMeshLibraryIdOffset, id);
}

}  // namespace

// Only a child of the root counts: a hardpoint further down may bear the name.
UtfNode* MeshLibraryBranch(NodeTree& tree) {
    UtfNode* root = RootNode(tree);
    if (UtfNode* library = FindChild(tree, root, "VMeshLibrary")) return library;
    return tree.insertNode(root, "VMeshLibrary", Position::first);
}

// \ / "VMeshLibrary" (first child of the root) / <mesh library name> / "VMeshData".
void BuildMeshLibrary(ModelBuild& build, const std::string& entryName) {
    NodeTree& tree = build.tree;
    UtfNode* entry = FindOrInsert(tree, MeshLibraryBranch(tree), entryName, Position::last);
    UtfNode* meshData = FindOrInsert(tree, entry, "VMeshData", Position::last);

    build.keptMeshBuffer = MeshDataBlock(build.lists);
    tree.setNodeData(meshData, build.keptMeshBuffer);
    // Renamed only after the lookup by entryName, so a new library name reuses the entry instead
    // of adding a second one.
    tree.renameNode(entry, build.meshLibraryName);
    StampPartReferences(build);
}

void StampPartReferences(ModelBuild& build) {
    const std::uint32_t id = build.meshLibraryId();
    for (const PartRecord& part : build.lists.parts) {
        stampId(build.tree.resolve(part.vmeshRefNode), id);
        stampId(build.tree.resolve(part.wireDataNode), id);
    }
}

void RestampLevel(NodeTree& tree, const std::string& name, int level) {
    const std::uint32_t id = NameHash(name);
    UtfNode* root = tree.root();
    if (!root || !root->firstChild()) return;
    char levelName[32];
    std::snprintf(levelName, sizeof levelName, "Level%i", level);
    // Starts at the second child: MeshLibraryBranch inserts the library as the first.
    for (UtfNode* part = root->firstChild()->nextSibling(); part; part = part->nextSibling()) {
        UtfNode* levelNode = tree.findNode(levelName, part, true, true);
        if (!levelNode) continue;
        stampId(tree.findNode("VMeshRef", levelNode, true, true), id);
    }
}

}  // namespace keelmark
