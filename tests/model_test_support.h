#pragma once
// Running the model build steps on a small host model, and reading the
// resulting document back in tests.

#include <cstdint>
#include <string>
#include <vector>

#include "document/block_writer.h"
#include "model/compound.h"
#include "model/hardpoints.h"
#include "model/mesh_grouping.h"
#include "model/mesh_library.h"
#include "model/mesh_lists.h"
#include "model/model.h"
#include "model/wire_data.h"

namespace keelmark::testing {

struct BuildOptions {
    bool wire = false;
    bool normals = true;
};

// The structure steps of the export run: the object names, the mesh library name
// whose id the part file names carry, the compound structure and, with `wire`,
// the wire data.
inline Status BuildStructureSteps(ModelBuild& build, bool wire) {
    if (Status status = CheckObjectNames(build.lists); !status.ok()) return status;
    build.nameMeshLibrary();
    BuildCompoundStructure(build, build.meshLibraryId());
    return wire ? BuildWireData(build) : Status::Ok();
}

// The mesh library step of the export run: the normal bit, the name, then the branch.
inline void MeshLibraryStep(ModelBuild& build, bool normals) {
    const std::string entryName = build.meshLibraryName;
    build.lists.vertexFormat = WithNormals(build.lists.vertexFormat, normals);
    build.nameMeshLibrary();
    BuildMeshLibrary(build, entryName);
}

// The build steps in the order of the export run: grouping, lists, compound
// structure, mesh library, hardpoints. Stops at the first failure.
inline Status RunBuildSteps(ModelBuild& build, BuildOptions options = {}) {
    if (Status status = BuildMeshLists(build, GroupMeshes(build.host)); !status.ok()) return status;
    if (Status status = BuildStructureSteps(build, options.wire); !status.ok()) return status;
    MeshLibraryStep(build, options.normals);
    if (Status status = BuildHardpointList(build); !status.ok()) return status;
    InsertHardpoints(build);
    return Status::Ok();
}

inline std::vector<std::string> ChildNames(const NodeTree& tree, const UtfNode* parent) {
    std::vector<std::string> names;
    for (const UtfNode* n = tree.firstChild(parent); n; n = NodeTree::nextSibling(n)) names.push_back(n->name());
    return names;
}

// The first child of that exact name, or null.
inline const UtfNode* Child(const NodeTree& tree, const UtfNode* parent, const std::string& name) {
    for (const UtfNode* n = tree.firstChild(parent); n; n = NodeTree::nextSibling(n)) {
        if (n->name() == name) return n;
    }
    return nullptr;
}

// Follows a path of exact child names from `parent`; null when a step is missing.
inline const UtfNode* Path(const NodeTree& tree, const UtfNode* parent, std::initializer_list<std::string> names) {
    const UtfNode* node = parent;
    for (const std::string& name : names) {
        node = Child(tree, node, name);
        if (!node) return nullptr;
    }
    return node;
}

inline std::vector<float> Floats(const DataBlock& block, std::size_t offset = 0) {
    std::vector<float> values;
    for (std::size_t at = offset; at + 4 <= block.size(); at += 4) values.push_back(GetF32(block.data() + at));
    return values;
}

inline std::vector<std::uint16_t> U16s(const DataBlock& block, std::size_t offset, std::size_t count) {
    std::vector<std::uint16_t> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back(GetU16(block.data() + offset + 2 * i));
    return values;
}

inline std::string Text(const DataBlock& block) { return std::string(block.begin(), block.end()); }

}  // namespace keelmark::testing
