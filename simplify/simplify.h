#pragma once
// Coarser meshes made with meshoptimizer. A mesh is simplified on its own
// towards a triangle count of its own: corners that share a position and
// texture coordinates are welded first (a triangle soup, as flat-shaded
// exports are, would not simplify otherwise), its open borders keep their
// place (so no crack opens between the meshes of a part), and its error stays
// within a bound given relative to the model's size. Each corner of a
// simplified triangle is a vertex of the original mesh with that position and
// those texture coordinates, and the mesh keeps only the vertices its
// triangles use.
//
// SimplifyModel applies this to a copy of a host model, through the host model
// library: markers, names, comments and materials are copied as they are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/host_model.h"

namespace keelmark {

// One mesh as the simplifier takes it.
struct MeshData {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> uvs;      // one per position
    std::vector<std::array<float, 3>> normals;  // the host's own, one per position; empty without
    std::vector<std::uint32_t> indices;         // three corners per triangle
};

// What simplification did to one mesh.
struct MeshSimplification {
    std::size_t trianglesBefore = 0, trianglesAfter = 0;
    std::size_t verticesBefore = 0, verticesAfter = 0;
    float error = 0.0f;  // reached, relative to the model's largest extent
};

// Simplifies `mesh` in place towards `targetTriangles` (nothing when it has
// no more), the error at most `maxError` times `modelExtent`. A mesh that
// would keep no triangle stays as it was.
MeshSimplification SimplifyMesh(MeshData& mesh, std::size_t targetTriangles, float maxError, float modelExtent);

// Keeps only the vertices the triangles use, in the order of their first use.
void CompactVertices(MeshData& mesh);

// The average number of vertices transformed per triangle, with a 16-entry
// post-transform cache, before and after an ordering.
struct CacheMisses {
    double before = 0.0, after = 0.0;
    std::size_t triangles = 0;  // the weight of these figures in an average
};

// Reorders the triangles for the post-transform vertex cache.
CacheMisses OrderForVertexCache(std::vector<std::uint32_t>& indices, std::size_t vertexCount);

// Renumbers the vertices in the order the triangles first use them; vertices
// no triangle uses follow, in their old order. remap[old] is the new number.
std::vector<std::uint32_t> FetchOrder(const std::vector<std::uint32_t>& indices, std::size_t vertexCount);

// The model's largest extent: the largest side of the box around the vertices
// of its meshes, markers left out; 0 for a model without any.
float ModelExtent(msModel* host);

struct SimplifyOptions {
    // The share of each mesh's triangles to aim for, rounded down, at least one ...
    double fraction = 0.5;
    // The largest error a mesh may reach, relative to the model's largest extent.
    float maxError = 0.05f;
    // Orders each mesh's triangles for the post-transform vertex cache.
    bool cacheOrder = false;
    // ... or, per host mesh (where given), the number of triangles to aim for.
    std::vector<std::size_t> targets;
};

struct SimplifiedModel {
    HostModelPtr model;
    float error = 0.0f;  // the largest of its meshes' errors, relative to the model's largest extent
    CacheMisses cache;   // with cacheOrder, over the simplified meshes
};

// Called after each mesh with the number done and the number of meshes.
using SimplifyProgress = std::function<void(int done, int total)>;

// A simplified copy of `host`, which is not changed.
SimplifiedModel SimplifyModel(msModel* host, const SimplifyOptions& options, const SimplifyProgress& progress = {});

}  // namespace keelmark
