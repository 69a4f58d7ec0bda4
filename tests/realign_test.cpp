/*
 * Checks that RealignHardpoints puts the standard triangle in place of a marker's own, with the
 * same centre and turned to the way the marker faced. The expected triangles come from Standard
 * and are compared with the first three vertices of the mesh. A mount marker's frame is combined
 * with the marker's own while the mount stays put, and markers without a usable triangle are
 * reported and left alone.
 */
#include "tools/realign.h"

#include <gtest/gtest.h>

#include "host_model_builder.h"

namespace keelmark::testing {
namespace {

using Triangle3 = std::array<Point, 3>;

Triangle3 FirstThree(msModel* host, std::size_t mesh) {
    // Reads three vertices without checking, so it must not be given a mesh with fewer, such as
    // "!!HpShort" below.
    const auto& v = host->meshes[mesh]->vertices;
    return {v[0].position, v[1].position, v[2].position};
}

void ExpectNear(const Triangle3& actual, const Triangle3& expected) {
    for (int j = 0; j < 3; ++j) {
        // The tolerance is wide enough for thirds typed with six digits: 0.333333 is off by about
        // 3e-7.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[j][i], expected[j][i], 1e-6f) << "vertex " << j << " axis " << i;
    }
}

// The standard triangle turned by `frame` (rows) and moved to `at`.
Triangle3 Standard(Point at, std::array<float, 9> frame = {1, 0, 0, 0, 1, 0, 0, 0, 1}) {
    const Point q[3] = {{0.125f, 0, 0.125f}, {0, 0, -0.25f}, {-0.125f, 0, 0.125f}};
    Triangle3 result;
    for (int j = 0; j < 3; ++j) {
        for (int r = 0; r < 3; ++r) {
            // The corners of q add up to zero, so `at` is the centre of the result. With the frame
            // {0, 1, 0, -1, 0, 0, 0, 0, 1}, the first corner (0.125, 0, 0.125) is turned to (0,
            // -0.125, 0.125) before `at` is added.
            result[j][r] = frame[3 * r] * q[j][0] + frame[3 * r + 1] * q[j][1] + frame[3 * r + 2] * q[j][2] + at[r];
        }
    }
    return result;
}

TEST(RealignHardpoints, TurnsEachMarkerToTheFrameOfItsFacing) {
    HostModelBuilder model;
    model.box("Hull", {0, 0, 0}, {1, 1, 1});
    model.marker("!!HpUp", {2.125f, 1, 3.125f}, {2, 1, 2.75f}, {1.875f, 1, 3.125f});  // standard already
    model.marker("!!HpDown", {2, 0, 0}, {3, 0, 0}, {2, 0, 1});                        // faces down
    model.marker("!!HpFront", {0, 0, 5}, {1, 0, 5}, {0, 1, 5});                       // faces +z
    model.marker("**HpSide", {4, 0, 0}, {4, 1, 0}, {4, 0, 1});                        // faces +x
    // A copy, because the model is changed in place.
    const auto hull = model.get()->meshes[0]->vertices;
    const RealignResult result = RealignHardpoints(model.get());
    ASSERT_TRUE(result.status.ok());
    EXPECT_TRUE(result.skipped.empty());

    ExpectNear(FirstThree(model.get(), 1), Standard({2, 1, 3}));
    // The centre is the mean of the corners, here x = (2 + 3 + 2) / 3. The middle column of the
    // frame is the facing, (0, -1, 0), which is the direction of the cross product of the edges
    // from the first corner.
    ExpectNear(FirstThree(model.get(), 2), Standard({2.333333f, 0, 0.333333f}, {-1, 0, 0, 0, -1, 0, 0, 0, 1}));
    ExpectNear(FirstThree(model.get(), 3), Standard({0.333333f, 0.333333f, 5}, {1, 0, 0, 0, 0, -1, 0, 1, 0}));
    ExpectNear(FirstThree(model.get(), 4), Standard({4, 0.333333f, 0.333333f}, {0, 1, 0, -1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(model.get()->meshes[0]->vertices.size(), hull.size());
    for (std::size_t i = 0; i < hull.size(); ++i) {
        EXPECT_EQ(model.get()->meshes[0]->vertices[i].position, hull[i].position);
    }
}

TEST(RealignHardpoints, CombinesTheMarkerFrameWithTheMountFrameAndLeavesTheMountAlone) {
    HostModelBuilder model;
    // The mount faces along +x: its frame has the columns (0, 0, -1), (0, 1, 0), (1, 0, 0).
    model.marker("!!HpMount", {0.125f, 0, -0.125f}, {-0.25f, 0, 0}, {0.125f, 0, 0.125f});
    model.marker("!!HpUp", {1.125f, 2, 0.125f}, {1, 2, -0.25f}, {0.875f, 2, 0.125f});
    const Triangle3 mount = FirstThree(model.get(), 0);
    ASSERT_TRUE(RealignHardpoints(model.get()).status.ok());
    EXPECT_EQ(FirstThree(model.get(), 0), mount);
    // The marker was standard already, so the combined frame is the mount's alone. Its centre (1,
    // 2, 0) is not turned.
    ExpectNear(FirstThree(model.get(), 1), Standard({1, 2, 0}, {0, 0, 1, 0, 1, 0, -1, 0, 0}));
}

TEST(RealignHardpoints, SkipsAndNamesMarkersWithoutATriangleAndRealignsTheOthers) {
    HostModelBuilder model;
    model.mesh("!!HpShort", {{0, 0, 0}, {1, 0, 0}});
    model.marker("!!HpFlat", {0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    model.marker("!!HpGood", {1, 0, 1}, {0.875f, 0, 0.625f}, {0.75f, 0, 1});
    const auto flat = FirstThree(model.get(), 1);
    const RealignResult result = RealignHardpoints(model.get());
    // Skipped markers do not make the call fail; they are listed in mesh order.
    ASSERT_TRUE(result.status.ok());
    ASSERT_EQ(result.skipped.size(), 2u);
    EXPECT_EQ(result.skipped[0].name, "!!HpShort");
    EXPECT_EQ(result.skipped[0].reason, "it has 2 vertices; it needs three");
    EXPECT_EQ(result.skipped[1].name, "!!HpFlat");
    EXPECT_EQ(SkippedMarkersReport(result.skipped),
              "the marker \"!!HpShort\" was not realigned: it has 2 vertices; it needs three\n"
              "the marker \"!!HpFlat\" was not realigned: its first three vertices do not span a triangle\n");
    EXPECT_EQ(FirstThree(model.get(), 1), flat);
    ExpectNear(FirstThree(model.get(), 2), Standard({0.875f, 0, 0.875f}));
}

}  // namespace
}  // namespace keelmark::testing
