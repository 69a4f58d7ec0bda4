#pragma once
// The surface mesh: a closed, coarse hull around the model's root part, added
// to the host model as the mesh "SUR_" + the root part's name. Its rings run
// along z around the axis through the part's centre; their vertices are then
// pulled onto the part's faces.

#include <vector>

#include "document/status.h"
#include "host/ms_model.h"
#include "model/model.h"
#include "tools/tool.h"

namespace keelmark {

// Most vertices a host mesh may have: triangles index them in 16 bits.
inline constexpr std::size_t kMaxSurfaceVertices = 65535;

// The surface mesh's name is this followed by the root part's name.
inline constexpr const char* kSurfaceMeshPrefix = "SUR_";

// One ring of 12 vertices: its radius and height.
struct SurfaceRing {
    float radius;
    float z;
};

// The rings for a root part whose box (model coordinates) is `box`: 7 widening
// rings from R - 3 to R at heights from the box's smallest z - 1, rings of
// radius R while z lies below its largest z + 1, and 7 narrowing rings from
// R - 0.5 to R - 3.5, each ring r / 3 above the last; R is the box's extent in
// x. Refuses a box without vertices, an extent in x that is 0 or not a number,
// a step too small to move z on, and more rings than a mesh can hold.
Status PlanSurfaceRings(const VMeshRef& box, std::vector<SurfaceRing>& rings);

// The surface mesh's vertices before they are pulled onto the part: 12 per
// ring around the axis through `centre` parallel to z, then the bottom cap's
// centre at the first ring's height and the top cap's at the last ring's.
std::vector<Vec3> SurfaceMeshVertices(Vec3 centre, const std::vector<SurfaceRing>& rings);

// Where the line through `from` and `centre` meets the faces of part 0 (taken
// in list order): the hit nearest to `from`, in units of centre - from, where
// a hit replaces the best one so far when strictly nearer or when the best
// distance is 0. (0, 0, 0) when no face is met.
Vec3 PullOntoSurface(Vec3 from, Vec3 centre, const std::vector<const FaceRecord*>& rootFaces);

// Adds the surface mesh of the root part (parts[0], with its centre and box)
// over the faces of part 0 in `faces`: 12 vertices per ring, the bottom and
// top cap centres, 24 triangles between two rings and 12 per cap. `parts` and
// `faces` must come from a build that succeeded (the caller checks). Refuses,
// changing nothing, a model without parts, what PlanSurfaceRings refuses, and
// a surface mesh that would take the model's meshes other than its markers
// past 65535 vertices or 65535 triangle corners, the most one mesh buffer holds.
// Changes only the host model; the export document is not rebuilt.
Status AddSurfaceMesh(msModel* host, const std::vector<PartRecord>& parts, const std::vector<FaceRecord>& faces);

// The tool: the surface mesh of the last build's root part, which needs a build that went through.
ToolResult SurfaceMeshTool(const ToolInput& input);

}  // namespace keelmark
