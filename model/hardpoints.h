#pragma once
// Hardpoints from marker meshes, and their "Hardpoints" branches.

#include "model/model.h"

namespace keelmark {

// Appends one record per marker mesh to build.lists.hardpoints. Fails, naming the
// mesh, for a name that does not fit, a marker that spans no triangle, or a
// marker with no part to belong to. A marker whose up direction lies along its
// forward one gets a stand-in up and a line in build.hardpointNotices.
Status BuildHardpointList(ModelBuild& build);

// Writes the records into the document.
void InsertHardpoints(ModelBuild& build);

}  // namespace keelmark
