#pragma once
// The model's lists and its shared mesh buffer ("VMeshData").

#include <vector>

#include "model/mesh_grouping.h"
#include "model/model.h"

namespace keelmark {

// Appends the parts, mesh headers, vertices, triangles and faces of the groups to
// build.lists and sets the vertex format. Fails, with the figures, when the model
// does not fit the buffer's 16-bit counts.
Status BuildMeshLists(ModelBuild& build, const std::vector<MeshGroup>& groups);

// Sets the normal bit of the vertex format from `normals`, derives the mesh library
// name, reports the figures to the listener and returns a new "VMeshData" block.
DataBlock AssembleMeshBuffer(ModelBuild& build, bool normals);

}  // namespace keelmark
