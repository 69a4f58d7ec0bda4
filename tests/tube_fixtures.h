#pragma once
// An indexed host model for the tests of simplified levels: four parts made of
// open tubes whose triangles share their vertices, one part of two meshes that
// meet along a ring, a texture seam along each tube, and two markers.

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host_model_builder.h"

namespace keelmark::testing {

struct TubeShape {
    Point centre{};  // of its first ring
    float radius = 1.0f;
    float length = 8.0f;  // along z
    int rings = 17;
    int segments = 16;  // around; the seam column is doubled (u = 0 and u = 1)
};

inline msMesh& Tube(HostModelBuilder& model, const std::string& name, const TubeShape& shape, int material = -1) {
    std::vector<Point> points;
    std::vector<std::array<float, 2>> uvs;
    const int columns = shape.segments + 1;
    for (int ring = 0; ring < shape.rings; ++ring) {
        const float along = static_cast<float>(ring) / static_cast<float>(shape.rings - 1);
        for (int column = 0; column < columns; ++column) {
            const float around = static_cast<float>(column % shape.segments) / static_cast<float>(shape.segments);
            const float angle = 2.0f * std::numbers::pi_v<float> * around;
            points.push_back({shape.centre[0] + shape.radius * std::cos(angle),
                              shape.centre[1] + shape.radius * std::sin(angle),
                              shape.centre[2] + shape.length * along});
            uvs.push_back({static_cast<float>(column) / static_cast<float>(shape.segments), along});
        }
    }
    std::vector<Corners> triangles;
    for (int ring = 0; ring + 1 < shape.rings; ++ring) {
        for (int column = 0; column < shape.segments; ++column) {
            const auto at = [&](int r, int c) { return static_cast<unsigned short>(r * columns + c); };
            triangles.push_back({at(ring, column), at(ring, column + 1), at(ring + 1, column)});
            triangles.push_back({at(ring, column + 1), at(ring + 1, column + 1), at(ring + 1, column)});
        }
    }
    msMesh& mesh = model.mesh(name, points, triangles, material);
    for (std::size_t i = 0; i < uvs.size(); ++i) mesh.vertices[i].uv = uvs[i];
    return mesh;
}

// Hull (two meshes, the second going on from the first's last ring), Wing,
// Engine and Turret; a mount marker and a marker snapped onto the turret.
inline HostModelBuilder TubeShip() {
    HostModelBuilder model;
    const int steel = model.material("Steel");
    const int glass = model.material("Glass");
    Tube(model, "Hull", {{0, 0, -8}, 2.0f, 8.0f}, steel);
    Tube(model, "Hull", {{0, 0, 0}, 2.0f, 8.0f}, glass);
    Tube(model, "Wing", {{5, 0, -2}, 0.5f, 6.0f, 13, 12}, steel);
    Tube(model, "Engine", {{0, -3, -10}, 0.8f, 4.0f, 9, 12}, steel);
    Tube(model, "Turret", {{0, 3, -1}, 0.6f, 2.0f, 9, 20}, glass);
    model.markerAt("!pHpMount", {0, 0, 0});
    model.markerAt("*pHpGun", {0, 4, 0});
    return model;
}

// The edges that only one triangle of the meshes named `part` has, each as
// its two end positions in order; corners are told apart by position only.
inline std::set<std::pair<Point, Point>> OpenEdges(msModel* host, const std::string& part) {
    std::map<std::pair<Point, Point>, int> uses;
    for (const auto& mesh : host->meshes) {
        if (mesh->name != part) continue;
        for (const msTriangle& triangle : mesh->triangles) {
            for (int k = 0; k < 3; ++k) {
                Point a = mesh->vertices[triangle.indices[k]].position;
                Point b = mesh->vertices[triangle.indices[(k + 1) % 3]].position;
                if (b < a) std::swap(a, b);
                ++uses[{a, b}];
            }
        }
    }
    std::set<std::pair<Point, Point>> open;
    for (const auto& [edge, count] : uses) {
        if (count == 1) open.insert(edge);
    }
    return open;
}

}  // namespace keelmark::testing
