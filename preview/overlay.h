#pragma once
// The lines the preview draws over the meshes, made from a scene once: an axis
// triad at each hardpoint (X red, Y green, Z blue, a fixed fraction of the
// model's size long) with the arc of a revolute one from its Min to its Max,
// the wire data, a ground grid under the model and the parts' bounding boxes
// and spheres. Plain data, like the scene.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "preview/camera.h"
#include "preview/scene.h"

namespace keelmark::preview {

struct LineVertex {
    Vec3 position;
    std::array<float, 4> colour;
};

// A run of line vertices (pairs of ends) in Overlay::lines.
struct LineRange {
    std::size_t first = 0, count = 0;
};

struct Overlay {
    std::vector<LineVertex> lines;
    std::vector<LineRange> hardpoints;  // one a hardpoint of the scene: its triad and arc
    LineRange wire, grid, bounds;
    float triadLength = 1.0f;
};

// The triad's length as a part of the radius of the sphere the camera frames.
constexpr float kTriadFraction = 0.15f;

Overlay BuildOverlay(const Scene& scene);

// The hardpoint whose position lies nearest to pixel (x, y) of a picture of
// that size seen through `viewProjection`, within `reach` pixels; nothing when none does.
std::optional<std::size_t> HardpointAt(const Scene& scene, const Matrix4& viewProjection, int width, int height,
                                       float x, float y, float reach = 10.0f);

}  // namespace keelmark::preview
