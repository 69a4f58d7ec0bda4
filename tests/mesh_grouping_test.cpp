/*
 * Checks how GroupMeshes turns the meshes of a host model into named groups of mesh indices. The
 * tests build a model, group it, then compare the groups or read the mesh names back. Marker
 * meshes stay out of the groups, and the same call rewrites long marker names such as "Hp|HpMount"
 * in the host model, so grouping is not a read-only step for its caller.
 */
#include "model/mesh_grouping.h"

#include <gtest/gtest.h>

#include "host_model_builder.h"

namespace keelmark {
namespace {

using testing::HostModelBuilder;

std::vector<std::string> HostNames(msModel* host) {
    std::vector<std::string> names;
    for (const auto& mesh : host->meshes) names.push_back(mesh->name);
    return names;
}

TEST(MeshGrouping, GroupsByExactNameInOrderOfFirstAppearance) {
    HostModelBuilder model;
    // The position in this list is the mesh index expected below. The markers at 4 and 5 form no
    // group but still use up an index, so the empty name is 6 and the second "Turret" is 7.
    for (const char* name : {"Hull", "Turret", "Hull", "hull", "*xHpGun", "!pHpMount", "", "Turret"})
        model.mesh(name, {});
    const std::vector<MeshGroup> groups = GroupMeshes(model.get());
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].name, "Hull");
    EXPECT_EQ(groups[0].meshes, (std::vector<int>{0, 2}));
    EXPECT_EQ(groups[1].name, "Turret");
    EXPECT_EQ(groups[1].meshes, (std::vector<int>{1, 7}));
    EXPECT_EQ(groups[2].name, "hull");
    EXPECT_EQ(groups[2].meshes, (std::vector<int>{3}));
    EXPECT_EQ(groups[3].name, "");
    EXPECT_EQ(groups[3].meshes, (std::vector<int>{6}));
}

TEST(MeshGrouping, ModelWithoutGeometryHasNoGroups) {
    HostModelBuilder empty;
    EXPECT_TRUE(GroupMeshes(empty.get()).empty());
    HostModelBuilder markersOnly;
    markersOnly.mesh("*xHpGun", {});
    markersOnly.mesh("Hp|HpMount", {});
    EXPECT_TRUE(GroupMeshes(markersOnly.get()).empty());
}

struct LongNameCase {
    const char* name;
    const char* rewritten;  // null: left alone and grouped as geometry
};

class LongMarkerNames : public ::testing::TestWithParam<LongNameCase> {};

TEST_P(LongMarkerNames, AreRewrittenInTheHostModelOnce) {
    const LongNameCase& c = GetParam();
    HostModelBuilder model;
    model.mesh(c.name, {});
    const std::vector<MeshGroup> groups = GroupMeshes(model.get());
    const std::string expected = c.rewritten ? c.rewritten : c.name;
    EXPECT_EQ(HostNames(model.get()), std::vector<std::string>{expected});
    EXPECT_EQ(groups.size(), c.rewritten ? 0u : 1u);
    // A second run must leave the names alone, since a rewritten name no longer has the "Hp|"
    // form.
    GroupMeshes(model.get());
    EXPECT_EQ(HostNames(model.get()), std::vector<std::string>{expected});
}

// "xHp|Fixed|HpLate" loses its first nine characters, the length of "Hp|Fixed|", and gets "! " in
// front, which is why its "|" stays.
INSTANTIATE_TEST_SUITE_P(Table, LongMarkerNames,
                         ::testing::Values(LongNameCase{"Hp|HpMount", "!pHpMount"},  // second character kept
                                           LongNameCase{"Hp|Fixed|HpThruster", "! HpThruster"},
                                           LongNameCase{"Hp|Fixed|HpEngine01", "! HpEngine01"},
                                           LongNameCase{"Hp|Revolute|HpTurret01", "!*HpTurret01"},
                                           LongNameCase{"Hp|Revolute|Fixed|HpBoth", "! HpBoth"},  // Fixed wins
                                           LongNameCase{"xHp|Fixed|HpLate", "! |HpLate"},  // positions assume the front
                                           LongNameCase{"Hp|", "!p"},
                                           LongNameCase{"hp|Fixed|HpThruster",
                                                        nullptr}));  // the search is case-sensitive

}  // namespace
}  // namespace keelmark
