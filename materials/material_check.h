#pragma once
// A check of the material and texture libraries of a document: material
// textures the texture library does not hold, and textures that are not
// readable.

#include <cstdint>
#include <set>
#include <vector>

#include "document/check_finding.h"
#include "document/node_tree.h"

namespace keelmark {

struct MaterialCheck {
    std::vector<CheckFinding> findings;
    std::set<std::uint32_t> materialIds;  // the ids of the materials' names
};

MaterialCheck CheckMaterialLibraries(const NodeTree& materials);

// A material file on its own: its material and texture libraries, the
// textures its materials name, and the textures' formats.
std::vector<CheckFinding> CheckMaterialFile(const NodeTree& materials);

}  // namespace keelmark
