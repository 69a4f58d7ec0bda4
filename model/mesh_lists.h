#pragma once
// The model's lists and its shared mesh buffer ("VMeshData").

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/mesh_grouping.h"
#include "model/model.h"

namespace keelmark {

// Appends the parts, mesh headers, vertices, triangles and faces of the groups to
// build.lists and sets the vertex format. Fails, with the figures, when the model
// does not fit the buffer's 16-bit counts.
Status BuildMeshLists(ModelBuild& build, const std::vector<MeshGroup>& groups);

// BuildMeshLists for a coarser level of `levelZero`, so that it lies exactly
// on it: each part keeps the centre of level zero's part of its name as the
// origin of its vertices, and the lists keep level zero's vertex format. The
// box and radius of each part are those of its own vertices.
Status BuildLevelLists(ModelBuild& build, const std::vector<MeshGroup>& groups, const ModelLists& levelZero);

// The vertex format with its normal bit set from the Normals option.
std::uint32_t WithNormals(std::uint32_t format, bool normals);

// The bytes per vertex of a vertex format: 12, 20, 24 or 32.
std::size_t VertexSize(std::uint32_t format);

// The "VMeshData" block of the lists as they stand.
DataBlock MeshDataBlock(const ModelLists& lists);

// The 60-byte "VMeshRef" block of a part.
DataBlock VMeshRefBlock(const VMeshRef& ref);

}  // namespace keelmark
