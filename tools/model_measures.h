#pragma once
// What the tools measure on the host model: the box around its geometry
// (marker meshes left out), its centre and size, and the frame of its mount
// marker "HpMount".

#include <array>

#include "document/status.h"
#include "host/ms_model.h"
#include "model/vec3.h"
#include "tools/host_positions.h"

namespace keelmark {

// The extremes over every vertex of the meshes that are not markers. Without
// such vertices the box keeps its start values, low above high.
struct ModelBox {
    Vec3 low{2000000.0f, 2000000.0f, 2000000.0f};
    Vec3 high{-2000000.0f, -2000000.0f, -2000000.0f};
};

ModelBox MeasureBox(const ModelPositions& model);

// low + (high - low) * 0.5 per axis: (0, 0, 0) for a box without vertices.
Vec3 BoxCentre(const ModelBox& box);
// The largest of the three extents; not positive for a box without vertices
// or with all of them in one point.
float BoxSize(const ModelBox& box);

Vec3 BoundingBoxCentre(msModel* host);
float ModelSize(msModel* host);

// A 3 x 3 matrix row by row; a frame holds its local axes X, Y, Z as columns.
using Matrix3 = std::array<float, 9>;
inline constexpr Matrix3 kIdentity3{1, 0, 0, 0, 1, 0, 0, 0, 1};

// The first mesh whose name, from its third character on, begins with
// "HpMount" in any case; -1 when there is none.
int FindMountMarker(const ModelPositions& model);

// The mount marker's frame: with A, B, C its first three vertices and G their
// centroid, up n = unit(unit(B - A) x unit(C - A)), forward u = unit(G - B),
// X = n x u, Y = u x X, Z = u. The identity without a mount marker. Refuses,
// naming the marker, one with fewer than three vertices and a frame that
// holds non-numbers or cannot be inverted (determinant 0).
Status MountFrameOf(const ModelPositions& model, Matrix3& frame);
Status MountFrame(msModel* host, Matrix3& frame);

}  // namespace keelmark
