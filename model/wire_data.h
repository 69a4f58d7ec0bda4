#pragma once
// Wire data: every distinct edge of each part's triangles.

#include "model/model.h"

namespace keelmark {

// Replaces each part's "VMeshWire" branch; fails, with the figures, for a part
// whose lines do not fit the block's 16-bit counts.
Status BuildWireData(ModelBuild& build);

// Removes the "VMeshWire" branch of each part's wire data.
void RemoveWireData(ModelBuild& build);

}  // namespace keelmark
