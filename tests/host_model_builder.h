#pragma once
// Small host models for tests, built straight into the structures behind the
// host model library: a mesh from a list of points and triangles, a box, a
// three-vertex marker.

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/host_model.h"

namespace keelmark::testing {

using Point = std::array<float, 3>;
using Corners = std::array<unsigned short, 3>;

class HostModelBuilder {
public:
    HostModelBuilder() : model_(msModel_Create()) {}

    msModel* get() const { return model_.get(); }
    HostModelPtr take() { return std::move(model_); }

    int material(const std::string& name) {
        auto material = std::make_unique<msMaterial>();
        material->name = name;
        model_->materials.push_back(std::move(material));
        return static_cast<int>(model_->materials.size()) - 1;
    }

    // A mesh with these vertices (texture coordinates (0, 0)) and triangles.
    msMesh& mesh(const std::string& name, const std::vector<Point>& points, const std::vector<Corners>& triangles = {},
                 int material = -1) {
        auto mesh = std::make_unique<msMesh>();
        mesh->name = name;
        mesh->material = material;
        for (const Point& p : points) mesh->vertices.push_back(msVertex{p, {0.0f, 0.0f}});
        for (const Corners& t : triangles) mesh->triangles.push_back(msTriangle{t});
        model_->meshes.push_back(std::move(mesh));
        return *model_->meshes.back();
    }

    // An axis-aligned box with outward-facing triangles (12 of them, 8 vertices).
    msMesh& box(const std::string& name, Point low, Point high, int material = -1) {
        std::vector<Point> corners;
        for (int i = 0; i < 8; ++i) {
            corners.push_back({(i & 1) ? high[0] : low[0], (i & 2) ? high[1] : low[1], (i & 4) ? high[2] : low[2]});
        }
        return mesh(name, corners,
                    {{0, 2, 1},
                     {1, 2, 3},
                     {4, 5, 6},
                     {5, 7, 6},  // z low, z high
                     {0, 1, 4},
                     {1, 5, 4},
                     {2, 6, 3},
                     {3, 6, 7},  // y low, y high
                     {0, 4, 2},
                     {2, 4, 6},
                     {1, 3, 5},
                     {3, 7, 5}},  // x low, x high
                    material);
    }

    // A marker mesh: its first three vertices give the hardpoint's frame.
    msMesh& marker(const std::string& name, Point a, Point b, Point c, const std::string& comment = {}) {
        msMesh& m = mesh(name, {a, b, c}, {{0, 1, 2}});
        m.comment = comment;
        return m;
    }

    // A small marker facing along +z at `at`, its up vector +y.
    msMesh& markerAt(const std::string& name, Point at, const std::string& comment = {}) {
        return marker(name, {at[0] + 0.1f, at[1], at[2] + 0.1f}, {at[0], at[1], at[2] - 0.2f},
                      {at[0] - 0.1f, at[1], at[2] + 0.1f}, comment);
    }

private:
    HostModelPtr model_;
};

inline void SetTexCoords(msMesh& mesh, std::initializer_list<std::array<float, 2>> uvs) {
    std::size_t i = 0;
    for (const auto& uv : uvs) mesh.vertices.at(i++).uv = uv;
}

}  // namespace keelmark::testing
