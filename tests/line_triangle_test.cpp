#include "model/line_triangle.h"

#include <gtest/gtest.h>

namespace keelmark {
namespace {

struct LineCase {
    const char* what;
    Vec3 p1, p2;
    bool hits;
    Vec3 point;
    // Measured in lengths of p1 to p2, without a sign. From z = 1 to z = -1 the plane is 1 away
    // and the points are 2 apart, giving 0.5; from z = 1 to z = 3 it lies behind p1 and also gives
    // 0.5.
    float distance;
};

class LineTriangle : public ::testing::TestWithParam<LineCase> {};

// The triangle (0,0,0), (2,0,0), (0,2,0) in z = 0, its normal of length 4.
TEST_P(LineTriangle, HitsInsideTheTriangleOnly) {
    const LineCase& c = GetParam();
    const auto hit = IntersectLineTriangle(c.p1, c.p2, {0, 0, 4}, {0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    ASSERT_EQ(hit.has_value(), c.hits);
    if (!c.hits) return;
    EXPECT_EQ(hit->point, c.point);
    EXPECT_EQ(hit->distance, c.distance);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineTriangle,
    ::testing::Values(LineCase{"Inside", {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, true, {0.5f, 0.5f, 0}, 0.5f},
                      LineCase{"BehindTheFirstPoint", {0.5f, 0.5f, 1}, {0.5f, 0.5f, 3}, true, {0.5f, 0.5f, 0}, 0.5f},
                      LineCase{"OnACorner", {0, 0, 1}, {0, 0, -1}, true, {0, 0, 0}, 0.5f},
                      LineCase{"BeyondTheHypotenuse", {1.5f, 1.5f, 1}, {1.5f, 1.5f, -1}, false, {}, 0},
                      LineCase{"OutsideAnEdge", {-0.5f, 0.5f, 1}, {-0.5f, 0.5f, -1}, false, {}, 0},
                      LineCase{"Parallel", {0.5f, 0.5f, 1}, {1.5f, 0.5f, 1}, false, {}, 0}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

TEST(LineTriangle, TriangleWithoutAreaIsNeverHit) {
    // The line passes through the corner at the origin, but the corners lie on one line and the
    // normal is zero, so there is no plane to hit.
    EXPECT_FALSE(IntersectLineTriangle({0, 0, 1}, {0, 0, -1}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}));
}

}  // namespace
}  // namespace keelmark
