#pragma once
// A check of a model file's document for what does not hold together:
// references that leave their blocks, parts and constraints that do not
// resolve, hardpoints that are not rotations. The materials the meshes use
// are listed for the check of the material library (files/file_check.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/check_finding.h"
#include "document/node_tree.h"

namespace keelmark {

// A material id that a mesh of a readable mesh library entry uses.
struct MaterialUse {
    std::string entry;  // the mesh library entry
    std::size_t mesh = 0;
    std::uint32_t id = 0;
};

struct ModelCheck {
    std::vector<CheckFinding> findings;
    bool hasRoot = false;  // false: the document has no root node, and nothing else was checked
    // Each non-zero material id once, where a mesh uses it first.
    std::vector<MaterialUse> materialUses;
};

ModelCheck CheckModelDocument(const NodeTree& model);

}  // namespace keelmark
