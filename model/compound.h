#pragma once
// The document's skeleton: part file nodes with their levels, "Cmpnd" with the
// "Fix" constraints, and the build stamp.

#include <ctime>
#include <string>

#include "model/model.h"

namespace keelmark {

// Builds the structure for build.lists.parts; with `wire` it ends with the wire data.
Status BuildCompoundStructure(ModelBuild& build, bool wire);

// The "Switch2" block of a level: level + 2 floats.
DataBlock SwitchDistances(int level);

// "March 7 2011  09:05:03".
std::string BuildStampText(const std::tm& time);

}  // namespace keelmark
