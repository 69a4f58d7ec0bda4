#pragma once
// The "material library" and "texture library" branches.

#include "document/node_tree.h"
#include "document/status.h"
#include "host/ms_model.h"

namespace keelmark {

// Appends a "material library" branch (and, for the textures it names, a
// "texture library" branch) to the first top-level node of `tree`. A texture
// that cannot be read or decoded stops the build with a file error naming it;
// the nodes added before stay.
Status BuildMaterialLibrary(NodeTree& tree, msModel* host);

}  // namespace keelmark
