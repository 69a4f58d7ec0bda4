/*
 * Checks the tools that centre, turn and resize a host model, on small models from
 * HostModelBuilder whose resulting positions are worked out by hand. Marker meshes move with the
 * model but do not count for its bounding box or size. The triangle of the HpMount marker gives
 * the frame that the model is turned onto, and without such a marker the frame is the identity.
 * The refusal tests copy the positions first, run a tool that must fail, and require the same
 * positions afterwards.
 */
#include "tools/orient.h"

#include <gtest/gtest.h>

#include <functional>

#include "host_model_builder.h"
#include "tools/model_measures.h"
#include "tools/realign.h"

namespace keelmark::testing {
namespace {

using Positions = std::vector<std::vector<Point>>;

// Copies the positions mesh by mesh, so the result can be compared after the model has been
// changed in place. Normals are not part of it.
Positions PositionsOf(msModel* host) {
    Positions all;
    for (const auto& mesh : host->meshes) {
        all.emplace_back();
        for (const msVertex& v : mesh->vertices) all.back().push_back(v.position);
    }
    return all;
}

void ExpectNear(Point actual, Point expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// The standard triangle turned a quarter about y, so that it faces along +x, at `at`.
void MountFacingX(HostModelBuilder& model, Point at, const std::string& name = "!!HpMount") {
    // Compared with the standard triangle, x takes the old z and z takes minus the old x: the
    // corner (0.125, 0, 0.125) becomes (0.125, 0, -0.125). The offsets add up to zero, so `at` is
    // the triangle's centre.
    model.marker(name, {at[0] + 0.125f, at[1], at[2] - 0.125f}, {at[0] - 0.25f, at[1], at[2]},
                 {at[0] + 0.125f, at[1], at[2] + 0.125f});
}

TEST(BoundingBoxCentre, LeavesMarkersOutAndIsTheOriginWithoutGeometry) {
    HostModelBuilder model;
    model.box("Hull", {-2, 0, 4}, {6, 2, 10});
    model.markerAt("!!HpFar", {100, 100, 100});
    const Vec3 centre = BoundingBoxCentre(model.get());
    // The middle of -2 and 6, 0 and 2, 4 and 10. The longest side is 6 - (-2) = 8; the marker at
    // 100 would have changed both results.
    EXPECT_EQ(centre, (Vec3{2, 1, 7}));
    EXPECT_EQ(ModelSize(model.get()), 8.0f);

    HostModelBuilder markersOnly;
    markersOnly.markerAt("!!HpGun", {5, 5, 5});
    EXPECT_EQ(BoundingBoxCentre(markersOnly.get()), (Vec3{0, 0, 0}));
    // A negative size tells a model without geometry from one whose geometry has no extent.
    EXPECT_LT(ModelSize(markersOnly.get()), 0.0f);
}

TEST(MountFrame, IsTheIdentityWithoutMarkerAndTheMarkersAxesWithOne) {
    HostModelBuilder plain;
    plain.box("Hull", {0, 0, 0}, {1, 1, 1});
    // Starts as zeros, so the identity found below must have been written by the call.
    Matrix3 frame{};
    ASSERT_TRUE(MountFrame(plain.get(), frame).ok());
    EXPECT_EQ(frame, kIdentity3);

    HostModelBuilder mounted;
    MountFacingX(mounted, {0, 0, 0}, "!!hpMOUNT");  // the name is matched in any case
    ASSERT_TRUE(MountFrame(mounted.get(), frame).ok());
    // The nine values are stored row by row, so the X column is entries 0, 3 and 6: (0, 0, -1).
    const Matrix3 expected{0, 0, 1, 0, 1, 0, -1, 0, 0};  // X = -z, Y = y, Z = x as columns
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(frame[i], expected[i], 1e-6f) << i;
}

TEST(CentreOnMountPoint, WithoutMountMarkerOnlyMovesTheBoxCentreToTheOrigin) {
    HostModelBuilder model;
    model.box("Hull", {-2, 0, 4}, {6, 2, 10});
    model.markerAt("!!HpGun", {1, 3, 5});
    ASSERT_TRUE(CentreOnMountPoint(model.get()).ok());
    // The centre (2, 1, 7) is subtracted from each vertex: (-2, 0, 4) becomes (-4, -1, -3). The
    // marker is moved by the same amount.
    EXPECT_EQ(model.get()->meshes[0]->vertices[0].position, (Point{-4, -1, -3}));
    EXPECT_EQ(model.get()->meshes[0]->vertices[7].position, (Point{4, 1, 3}));
    ExpectNear(model.get()->meshes[1]->vertices[0].position, {-0.9f, 2, -1.9f});
}

TEST(CentreOnMountPoint, TurnsOntoTheMountFrameAndPutsTheStandardTriangleAtTheLowestPoint) {
    HostModelBuilder model;
    model.box("Hull", {-20, -5, -2.5f}, {20, 5, 2.5f});  // long along x
    MountFacingX(model, {3, -1, 0});
    model.markerAt("!!HpGun", {10, 5, 1});
    // Planted to show that turning the positions leaves the normals as they are.
    model.get()->meshes[0]->normals = {{1, 0, 0}};
    ASSERT_TRUE(CentreOnMountPoint(model.get()).ok());

    // v becomes M^-1 v = (-v.z, v.y, v.x): the long side now runs along z.
    ExpectNear(model.get()->meshes[0]->vertices[0].position, {2.5f, -5, -20});
    ExpectNear(model.get()->meshes[0]->vertices[7].position, {-2.5f, 5, 20});
    ExpectNear(model.get()->meshes[2]->vertices[1].position, {-0.8f, 5, 10});
    const auto& mount = model.get()->meshes[1]->vertices;
    // The mount's former place (3, -1, 0) does not carry over. It gets the standard corners around
    // the y axis, at the lowest y of the turned hull, -5.
    EXPECT_EQ(mount[0].position, (Point{0.125f, -5, 0.125f}));
    EXPECT_EQ(mount[1].position, (Point{0, -5, -0.25f}));
    EXPECT_EQ(mount[2].position, (Point{-0.125f, -5, 0.125f}));
    EXPECT_EQ(model.get()->meshes[0]->normals[0], (std::array<float, 3>{1, 0, 0}));  // normals stay
}

TEST(CentreOnMountPoint, LeavesACentredModelOnItsStandardMountAsItWasButForTheMountHeight) {
    HostModelBuilder model;
    model.box("Hull", {-1, -1, -1}, {1, 1, 1});
    model.marker("!!HpMount", {0.125f, 0, 0.125f}, {0, 0, -0.25f}, {-0.125f, 0, 0.125f});
    const Positions before = PositionsOf(model.get());
    ASSERT_TRUE(CentreOnMountPoint(model.get()).ok());
    Positions after = PositionsOf(model.get());
    EXPECT_EQ(after[0], before[0]);
    for (Point& p : after[1]) {
        // The hull's lowest y is -1, so the mount drops there from 0. Setting y back to 0 lets the
        // rest of the triangle be compared exactly.
        EXPECT_EQ(p[1], -1.0f);
        p[1] = 0;
    }
    EXPECT_EQ(after[1], before[1]);
}

TEST(ResizeToClass, ScalesTheLargestExtentToTheClassSizeThenCentres) {
    HostModelBuilder model;
    model.box("Hull", {0, 0, 0}, {40, 10, 5});
    model.markerAt("!!HpFar", {400, 0, 0});  // does not count for the size, but moves with the model
    ASSERT_TRUE(ResizeToClass(model.get(), ShipClass::fighter).ok());
    // The factor is 20 / 40 = 0.5, which makes the hull 20 by 5 by 2.5 before it is centred.
    EXPECT_EQ(model.get()->meshes[0]->vertices[0].position, (Point{-10, -2.5f, -1.25f}));
    EXPECT_EQ(model.get()->meshes[0]->vertices[7].position, (Point{10, 2.5f, 1.25f}));
    // The marker corner (400, 0, -0.2) is halved to (200, 0, -0.1), and the scaled centre (10,
    // 2.5, 1.25) is then taken off.
    ExpectNear(model.get()->meshes[1]->vertices[1].position, {190, -2.5f, -1.35f});

    // Resizing again to the same class has the factor 1 and must keep the size exactly.
    ASSERT_TRUE(ResizeToClass(model.get(), ShipClass::fighter).ok());
    EXPECT_EQ(ModelSize(model.get()), 20.0f);
    ASSERT_TRUE(ResizeToClass(model.get(), ShipClass::dreadnaught).ok());
    EXPECT_EQ(ModelSize(model.get()), 800.0f);
}

TEST(ShipClass, NamesAndSizes) {
    EXPECT_EQ(ShipClassSize(*ShipClassNamed("fighter")), 20.0f);
    EXPECT_EQ(ShipClassSize(*ShipClassNamed("cruiser")), 350.0f);
    EXPECT_EQ(ShipClassSize(*ShipClassNamed("dreadnaught")), 800.0f);
    // Class names are matched with their case, unlike the mount marker's name.
    EXPECT_FALSE(ShipClassNamed("Fighter"));
}

// Every tool that orients or reads the mount frame, on models it must refuse.
struct Refusal {
    const char* label;
    // Adds the bad mount to a model that already has a hull and other markers.
    std::function<void(HostModelBuilder&)> make;
    const char* words;  // in the message
};

const Refusal kBadMounts[] = {
    {"MountOfTwoVertices",
     [](HostModelBuilder& m) {
         m.mesh("!!HpMount", {{0, 0, 0}, {1, 0, 0}});
     },
     "2 vertices"},
    {"MountWithCoincidentCorners",
     [](HostModelBuilder& m) {
         m.marker("!!HpMount", {1, 0, 0}, {1, 0, 0}, {0, 0, 1});
     },
     "no frame"},
    {"MountOnALine",
     [](HostModelBuilder& m) {
         // Three corners on one line span no area, so there is no direction for them to face.
         m.marker("!!HpMount", {0, 0, 0}, {1, 0, 0}, {2, 0, 0});
     },
     "no frame"},
    {"SecondMountOfTwoVertices",
     [](HostModelBuilder& m) {
         // The first mount gives a valid frame. The second must still be found bad before anything
         // moves, since the test requires unchanged positions.
         m.marker("!!HpMount", {0.125f, 0, 0.125f}, {0, 0, -0.25f}, {-0.125f, 0, 0.125f});
         m.mesh("**HpMount", {{0, 0, 0}, {1, 0, 0}});
     },
     "2 vertices"},
};

using Tool = std::function<Status(msModel*)>;

// The wrappers give the tools one signature; RealignHardpoints returns a larger result, from which
// the status is taken.
const std::pair<const char*, Tool> kOrientingTools[] = {
    {"Centre", [](msModel* m) { return CentreOnMountPoint(m); }},
    {"Resize", [](msModel* m) { return ResizeToClass(m, ShipClass::cruiser); }},
    {"Realign", [](msModel* m) { return RealignHardpoints(m).status; }},
};

TEST(OrientingTools, RefuseABadMountMarkerAndChangeNothing) {
    for (const Refusal& refusal : kBadMounts) {
        for (const auto& [toolName, tool] : kOrientingTools) {
            // Both sides are made strings because comparing the char pointers would compare
            // addresses.
            if (std::string(refusal.label) == "SecondMountOfTwoVertices" && std::string(toolName) == "Realign") {
                continue;  // realigning never resets the mount marker
            }
            SCOPED_TRACE(std::string(refusal.label) + " / " + toolName);
            HostModelBuilder model;
            model.box("Hull", {0, 0, 0}, {4, 2, 1});
            model.markerAt("!!HpGun", {9, 9, 9});
            // A marker that realigning would turn, so a tool that started work before checking the
            // mount would be noticed.
            model.marker("!!HpTilted", {0, 0, 0}, {1, 1, 0}, {0, 1, 1});
            refusal.make(model);
            const Positions before = PositionsOf(model.get());
            const Status status = tool(model.get());
            EXPECT_FALSE(status.ok());
            EXPECT_NE(status.message().find(refusal.words), std::string::npos) << status.message();
            EXPECT_NE(status.message().find("HpMount"), std::string::npos) << status.message();
            EXPECT_EQ(PositionsOf(model.get()), before);
        }
    }
}

TEST(ResizeToClass, RefusesAModelWithoutSizeOrWithAnEndlessFactor) {
    const std::pair<const char*, std::function<void(HostModelBuilder&)>> cases[] = {
        {"OnlyMarkers",
         [](HostModelBuilder& m) {
             m.markerAt("!!HpGun", {1, 2, 3});
         }},
        {"AllInOnePoint",
         [](HostModelBuilder& m) {
             m.mesh("Hull", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}});
         }},
        {"FactorBeyondFloats",
         [](HostModelBuilder& m) {
             // 20 / 1e-38 is 2e39, beyond the largest float of about 3.4e38, so the factor would
             // be infinite.
             m.mesh("Hull", {{0, 0, 0}, {1e-38f, 0, 0}});
         }},
    };
    for (const auto& [label, make] : cases) {
        SCOPED_TRACE(label);
        HostModelBuilder model;
        make(model);
        const Positions before = PositionsOf(model.get());
        EXPECT_FALSE(ResizeToClass(model.get(), ShipClass::fighter).ok());
        EXPECT_EQ(PositionsOf(model.get()), before);
    }
}

}  // namespace
}  // namespace keelmark::testing
