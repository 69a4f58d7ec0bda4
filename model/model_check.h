#pragma once
// A check of a model file's document, and of the material library it uses,
// for what does not hold together: references that leave their blocks,
// parts and constraints that do not resolve, hardpoints that are not
// rotations, materials and textures that are missing or unreadable.

#include <string>
#include <vector>

#include "document/node_tree.h"

namespace keelmark {

struct CheckFinding {
    bool fault = true;  // false: a notice, not wrong in itself
    std::string text;
};

// `materials` is the document holding the material and texture libraries
// (the model document itself, a material file's, or null when there is none).
std::vector<CheckFinding> CheckModelFile(const NodeTree& model, const NodeTree* materials);

// A material file on its own: its material and texture libraries, the
// textures its materials name, and the textures' formats.
std::vector<CheckFinding> CheckMaterialFile(const NodeTree& materials);

}  // namespace keelmark
