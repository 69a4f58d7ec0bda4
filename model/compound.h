#pragma once
// The document's skeleton: part file nodes with their levels, "Cmpnd" with the
// "Fix" constraints, and the build stamp.

#include <ctime>
#include <string>

#include "model/model.h"

namespace keelmark {

// Fails, with the figures, for a part of a compound model whose object name does
// not fit the "Fix" block.
Status CheckObjectNames(const ModelLists& lists);

// Builds the structure for build.lists.parts, whose object names have passed
// CheckObjectNames. The part file names carry `partFileId`.
void BuildCompoundStructure(ModelBuild& build, std::uint32_t partFileId);

// The "Switch2" block of a level: level + 2 floats.
DataBlock SwitchDistances(int level);

// "March 7 2011  09:05:03".
std::string BuildStampText(const std::tm& time);

}  // namespace keelmark
