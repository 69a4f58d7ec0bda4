#pragma once
// The "VMeshLibrary" branch and the stamping of the mesh library id into references.

#include <string>

#include "model/model.h"

namespace keelmark {

// Builds or refreshes "VMeshLibrary" / <entry> / "VMeshData" from the lists as they
// stand: the entry named `entryName` (made when there is none) takes the current mesh
// library name. Keeps the buffer in build.keptMeshBuffer and stamps the id into
// every part's references.
void BuildMeshLibrary(ModelBuild& build, const std::string& entryName);

// The mesh library branch: the root node's "VMeshLibrary", made as its first
// child when there is none (and the root node "\" when the document is empty).
UtfNode* MeshLibraryBranch(NodeTree& tree);

// Writes the id of the current mesh library name into the blocks the parts' links
// reach: each "VMeshRef" and, with wire data, each "VWireData".
void StampPartReferences(ModelBuild& build);

// Writes the id of `name` into the "VMeshRef" blocks of level `level` of every part file node.
void RestampLevel(NodeTree& tree, const std::string& name, int level);

}  // namespace keelmark
