#pragma once
// A check of a model file's document together with the material library it
// uses: what the model check and the material check find, and the material
// ids of meshes that no material has.

#include <vector>

#include "document/check_finding.h"
#include "document/node_tree.h"

namespace keelmark {

// `materials` is the document holding the material and texture libraries
// (the model document itself, a material file's, or null when there is none).
std::vector<CheckFinding> CheckModelFile(const NodeTree& model, const NodeTree* materials);

}  // namespace keelmark
