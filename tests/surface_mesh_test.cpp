#include "tools/surface_mesh.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host_model_builder.h"
#include "model_test_support.h"

namespace keelmark::testing {
namespace {

PartRecord RootPart(const std::string& name, Point low, Point high) {
    PartRecord part;
    part.name = name;
    part.ref.minX = low[0], part.ref.maxX = high[0];
    part.ref.minY = low[1], part.ref.maxY = high[1];
    part.ref.minZ = low[2], part.ref.maxZ = high[2];
    part.centre = {(low[0] + high[0]) * 0.5f, (low[1] + high[1]) * 0.5f, (low[2] + high[2]) * 0.5f};
    return part;
}

// A face with its first corner and edges as the mesh lists record them.
FaceRecord Face(Vec3 a, Vec3 b, Vec3 c, std::uint16_t part = 0) {
    // The order of these values matters: the unnormalised cross product, both edges from a, a
    // itself, the centroid, the part. Swapping b and c turns the normal round.
    return FaceRecord{cross(b - a, c - a), b - a, c - a, a, (a + b + c) / 3.0f, part};
}

// An x extent of 20 gives a first radius of 20 - 3 = 17, one unit before the part at z = -31.
// Seven rings widen to 20, the body keeps 20 while z is below 30 + 1, and seven more narrow from
// 19.5 to 16.5.
TEST(SurfaceRings, WidenRunAndNarrowAlongTheRootPart) {
    std::vector<SurfaceRing> rings;
    ASSERT_TRUE(PlanSurfaceRings(RootPart("Hull", {-10, -4, -30}, {10, 4, 30}).ref, rings).ok());
    ASSERT_GT(rings.size(), 14u);
    EXPECT_EQ(rings[0].radius, 17.0f);
    EXPECT_EQ(rings[0].z, -31.0f);
    EXPECT_EQ(rings[6].radius, 20.0f);
    EXPECT_EQ(rings[7].radius, 20.0f);  // the body's first ring
    EXPECT_EQ(rings[rings.size() - 8].radius, 20.0f);
    EXPECT_LT(rings[rings.size() - 8].z, 31.0f);
    EXPECT_GE(rings[rings.size() - 7].z, 31.0f);
    EXPECT_EQ(rings[rings.size() - 7].radius, 19.5f);
    EXPECT_EQ(rings.back().radius, 16.5f);
    for (std::size_t i = 1; i < rings.size(); ++i) {
        // The step is a third of the previous radius: 17 * 4 / 12 puts ring 1 near z = -25.33. The
        // comparison is exact, so the order of the float operations counts.
        EXPECT_EQ(rings[i].z, rings[i - 1].z + rings[i - 1].radius * 4.0f / 12.0f) << i;
    }
}

TEST(AddSurfaceMesh, AddsTheClosedTubeNamedAfterTheRootPart) {
    HostModelBuilder model;
    model.box("Hull", {-10, -4, -30}, {10, 4, 30});
    const std::vector<PartRecord> parts{RootPart("Hull", {-10, -4, -30}, {10, 4, 30})};
    std::vector<SurfaceRing> rings;
    ASSERT_TRUE(PlanSurfaceRings(parts[0].ref, rings).ok());
    ASSERT_TRUE(AddSurfaceMesh(model.get(), parts, {}).ok());  // no faces: every vertex ends at the origin

    ASSERT_EQ(model.get()->meshes.size(), 2u);
    const msMesh& mesh = *model.get()->meshes[1];
    const int n = static_cast<int>(rings.size());
    EXPECT_EQ(mesh.name, "SUR_Hull");
    ASSERT_EQ(mesh.vertices.size(), static_cast<std::size_t>(12 * n + 2));
    ASSERT_EQ(mesh.triangles.size(), static_cast<std::size_t>(24 * (n - 1) + 24));
    for (const msVertex& v : mesh.vertices) EXPECT_EQ(v.position, (Point{0, 0, 0}));

    using C = std::array<unsigned short, 3>;
    const auto corner = [](int i) { return static_cast<unsigned short>(i); };
    // Ring vertices come first, then the two cap centres. Triangles follow the same plan: 24 for
    // each gap between rings, then twelve round the bottom centre and twelve round the top.
    const int bottom = 12 * n, top = bottom + 1, last = 12 * (n - 1);
    EXPECT_EQ(mesh.triangles[0].indices, (C{0, 12, 1}));
    EXPECT_EQ(mesh.triangles[1].indices, (C{13, 1, 12}));
    EXPECT_EQ(mesh.triangles[23].indices, (C{12, 0, 11}));
    EXPECT_EQ(mesh.triangles[24].indices, (C{12, 24, 13}));
    const std::size_t caps = static_cast<std::size_t>(24 * (n - 1));
    EXPECT_EQ(mesh.triangles[caps].indices, (C{1, corner(bottom), 0}));
    EXPECT_EQ(mesh.triangles[caps + 11].indices, (C{0, corner(bottom), 11}));
    EXPECT_EQ(mesh.triangles[caps + 12].indices, (C{corner(last), corner(top), corner(last + 1)}));
    EXPECT_EQ(mesh.triangles[caps + 23].indices, (C{corner(last + 11), corner(top), corner(last)}));
}

// The wing starts at x = 20, as far out as the widest rings reach, so a pull that also tried its
// faces could leave a vertex there.
TEST(AddSurfaceMesh, PullsEachVertexOntoTheRootPartOnItsOwnSide) {
    HostModelBuilder model;
    model.box("Hull", {-10, -4, -30}, {10, 4, 30});
    model.box("Wing", {20, -1, -5}, {30, 1, 5});
    ModelBuild build;
    build.host = model.get();
    ASSERT_TRUE(RunBuildSteps(build).ok());
    ASSERT_TRUE(AddSurfaceMesh(model.get(), build.lists.parts, build.lists.faces).ok());

    const msMesh& mesh = *model.get()->meshes.back();
    const auto& v = mesh.vertices;
    // Vertex 0, (-17, 0, -31), goes towards the centre until it meets x = -10.
    EXPECT_FLOAT_EQ(v[0].position[0], -10.0f);
    EXPECT_FLOAT_EQ(v[0].position[1], 0.0f);
    // Going from x = -17 to -10 leaves 10/17 of the way to the centre, so z shrinks by the same
    // factor to about -18.2.
    EXPECT_NEAR(v[0].position[2], -31.0f * 10 / 17, 1e-4f);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const Point p = v[i].position;
        const bool onBox = std::fabs(std::fabs(p[0]) - 10) < 1e-3f || std::fabs(std::fabs(p[1]) - 4) < 1e-3f ||
                           std::fabs(std::fabs(p[2]) - 30) < 1e-3f;
        EXPECT_TRUE(onBox) << "vertex " << i << " at " << p[0] << ", " << p[1] << ", " << p[2];
        EXPECT_LE(std::fabs(p[0]), 10.001f) << "vertex " << i;  // never on the wing
    }
    EXPECT_EQ(v[v.size() - 2].position, (Point{0, 0, -30}));  // the bottom cap's centre
    EXPECT_EQ(v[v.size() - 1].position, (Point{0, 0, 30}));
}

TEST(PullOntoSurface, TakesTheStrictlyNearestHitUnlessTheBestSoFarIsZero) {
    const Vec3 from{0, 0, 10}, centre{0, 0, 0};
    // Squares across the line at z = 10 (distance 0), 5 (0.5) and 2.5 (0.75).
    const auto square = [](float z) {
        return std::pair{Face({-1, -1, z}, {1, -1, z}, {-1, 1, z}), Face({1, 1, z}, {-1, 1, z}, {1, -1, z})};
    };
    const FaceRecord atVertex = square(10).first, half = square(5).first, threeQuarters = square(2.5f).first;
    const FaceRecord halfAgain = square(5).second;
    EXPECT_EQ(PullOntoSurface(from, centre, {&threeQuarters, &half, &halfAgain}), (Vec3{0, 0, 5}));
    // A best distance of 0 counts as no hit yet: threeQuarters replaces atVertex, and half then
    // beats threeQuarters.
    EXPECT_EQ(PullOntoSurface(from, centre, {&atVertex, &threeQuarters, &half}), (Vec3{0, 0, 5}));
    // Here the order decides: atVertex beats half with 0, then threeQuarters replaces that 0, and
    // half is not tried again.
    EXPECT_EQ(PullOntoSurface(from, centre, {&half, &atVertex, &threeQuarters}), (Vec3{0, 0, 2.5f}));
    EXPECT_EQ(PullOntoSurface(from, centre, {}), (Vec3{0, 0, 0}));
}

TEST(AddSurfaceMesh, RefusesWhatItCannotWrapAndAddsNothing) {
    const std::pair<const char*, std::vector<PartRecord>> cases[] = {
        {"no parts", {}},
        {"no extent in x", {RootPart("Hull", {2, -1, -1}, {2, 1, 1})}},
        {"no vertices", {PartRecord{}}},
        {"rings that do not advance", {RootPart("Hull", {0, 0, 1e6f}, {1e-6f, 1, 2e6f})}},
        {"too many vertices", {RootPart("Hull", {-5, -5, 0}, {5, 5, 20000})}},
        // 944 rings: 67968 triangle corners, fewer than 65535 triangles and vertices of the mesh itself.
        {"more triangle corners than the model file holds", {RootPart("Hull", {-5, -5, 0}, {5, 5, 3100})}},
    };
    for (const auto& [label, parts] : cases) {
        SCOPED_TRACE(label);
        HostModelBuilder model;
        model.box("Hull", {-1, -1, -1}, {1, 1, 1});
        const Status status = AddSurfaceMesh(model.get(), parts, {});
        EXPECT_FALSE(status.ok());
        EXPECT_FALSE(status.message().empty());
        EXPECT_EQ(model.get()->meshes.size(), 1u);
    }
}

TEST(AddSurfaceMesh, CountsTheModelsOtherMeshesButNotItsMarkersTowardsTheMeshBuffer) {
    const std::vector<PartRecord> parts{RootPart("Hull", {-5, -5, 0}, {5, 5, 260})};
    std::vector<SurfaceRing> rings;
    ASSERT_TRUE(PlanSurfaceRings(parts[0].ref, rings).ok());
    const std::size_t surfaceVertices = 12 * rings.size() + 2, surfaceCorners = 72 * rings.size();
    struct Case {
        const char* what;
        std::size_t vertices;  // of a mesh without triangles beside the part's box of 8
        const char* name;
        bool fits;
    };
    const Case cases[] = {
        {"just room", 65535 - surfaceVertices - 8, "Deck", true},
        {"one vertex too many", 65535 - surfaceVertices - 8 + 1, "Deck", false},
        {"markers are not part of the mesh buffer", 65535, "!xHpBig", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostModelBuilder model;
        model.box("Hull", {-1, -1, -1}, {1, 1, 1});
        model.mesh(c.name, std::vector<Point>(c.vertices, Point{0, 0, 0}));
        const Status status = AddSurfaceMesh(model.get(), parts, {});
        EXPECT_EQ(status.ok(), c.fits) << status.message();
        EXPECT_EQ(model.get()->meshes.size(), c.fits ? 3u : 2u);
        if (!c.fits) {
            const std::string surface = "(" + std::to_string(surfaceVertices) + " vertices, " +
                                        std::to_string(surfaceCorners) + " triangle corners)";
            const std::string grown =
                "to 65536 vertices and " + std::to_string(surfaceCorners + 36) + " triangle corners";
            EXPECT_NE(status.message().find(surface), std::string::npos) << status.message();
            EXPECT_NE(status.message().find(grown), std::string::npos) << status.message();
        }
    }
}

TEST(SurfaceRings, FitUpToTheMostVerticesAMeshHolds) {
    // 5461 rings give 65534 vertices; R = 9 advances z by 3 per body ring.
    std::vector<SurfaceRing> rings;
    const float start = -1.0f + (5.5f + 6 + 6.5f + 7 + 7.5f + 8 + 8.5f) / 3;  // z after the widening rings
    const float bodyEnd = start + 3.0f * (5461 - 14) - 1.0f;
    ASSERT_TRUE(PlanSurfaceRings(RootPart("Hull", {0, 0, 0}, {9, 1, bodyEnd - 1.5f}).ref, rings).ok());
    EXPECT_EQ(rings.size(), 5461u);
    // Three units more take one more body ring, and 5462 * 12 + 2 = 65546 vertices are beyond what
    // unsigned short indices can number.
    EXPECT_FALSE(PlanSurfaceRings(RootPart("Hull", {0, 0, 0}, {9, 1, bodyEnd + 1.5f}).ref, rings).ok());
}

}  // namespace
}  // namespace keelmark::testing
