// Levels made by simplification, added in memory to the document of a build;
// the switch distances; the vertex order of the mesh buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "document/name_hash.h"
#include "existing_file_fixtures.h"
#include "model/block_reader.h"
#include "model/level_of_detail.h"
#include "model/mesh_lists.h"
#include "simplify/levels.h"
#include "simplify/simplify.h"
#include "tube_fixtures.h"
#include "utf_test_support.h"

namespace keelmark::testing {
namespace {

const std::vector<std::string> kParts = {"Hull", "Wing", "Engine", "Turret"};

std::size_t Triangles(const PartRecord& part) { return (part.ref.endIndex - part.ref.firstIndex) / 3u; }

std::size_t Count(const NodeTree& tree, const std::string& name) {
    std::size_t count = 0;
    for (const UtfNode* node = tree.root(); node; node = NodeTree::nextInDocumentOrder(node))
        count += node->name() == name;
    return count;
}

// The children of every node of this name, with their data, in document order.
std::vector<std::string> Branches(const NodeTree& tree, const std::string& name) {
    std::vector<std::string> lines;
    for (const UtfNode* node = tree.root(); node; node = NodeTree::nextInDocumentOrder(node)) {
        if (node->name() != name) continue;
        lines.push_back(name);
        for (const UtfNode* child = node->firstChild(); child; child = child->nextSibling()) {
            lines.push_back(child->name() + (child->data() ? " = " + Text(*child->data()) : ""));
        }
    }
    return lines;
}

class AutoLodTest : public ::testing::Test {
protected:
    ScratchFolder folder_;
    const std::string path_ = folder_.file("Data/Ships/Tube.cmp");
};

TEST_F(AutoLodTest, EveryPartGetsCoarserLevelsThatSitOnLevelZero) {
    HostModelBuilder ship = TubeShip();
    const auto build = Built(ship.get(), path_);
    const std::vector<std::string> hardpoints = Branches(build->tree, "Hardpoints");
    const std::vector<PartRecord> zero = build->lists.parts;

    int told = 0;
    AutoLod made = AddSimplifiedLevels(*build, {3, 0.5, 0.05f, false},
                                       [&told](const LevelReport& report) { EXPECT_EQ(report.level, ++told); });
    ASSERT_TRUE(made.status.ok()) << made.status.message();
    ASSERT_EQ(made.levels.size(), 3u);
    EXPECT_EQ(told, 3);
    EXPECT_FALSE(made.stopped);
    const std::vector<LevelReport>& reports = made.levels;

    const NodeTree& tree = build->tree;
    std::vector<std::string> entries;
    for (int k = 0; k <= 3; ++k) entries.push_back("data.ships.tube.lod" + std::to_string(k) + "-112.vms");
    EXPECT_EQ(ChildNames(tree, tree.findNode("VMeshLibrary", nullptr, true, true)), entries);
    for (const std::string& part : kParts) {
        SCOPED_TRACE(part);
        const UtfNode* multiLevel = part == "Hull" ? Path(tree, PartNode(tree, "Hull_lod1"), {"MultiLevel"})
                                                   : Path(tree, PartNode(tree, part + "_lod1"), {"MultiLevel"});
        ASSERT_TRUE(multiLevel);
        EXPECT_EQ(ChildNames(tree, multiLevel),
                  (std::vector<std::string>{"Level0", "Level1", "Level2", "Level3", "Switch2"}));
        for (int k = 1; k <= 3; ++k) {
            const UtfNode* ref = Path(tree, multiLevel, {"Level" + std::to_string(k), "VMeshPart", "VMeshRef"});
            ASSERT_TRUE(ref);
            EXPECT_EQ(GetU32(ref->data()->data() + 4), NameHash(entries[static_cast<std::size_t>(k)]));
        }
        EXPECT_EQ(Floats(*Path(tree, multiLevel, {"Switch2"})->data()),
                  (std::vector<float>{0, 100, 1000, 10000, 10000000}));
    }
    // Triangles fall from level to level in every part; names stay.
    for (std::size_t i = 0; i < zero.size(); ++i) {
        SCOPED_TRACE(zero[i].name);
        std::size_t before = Triangles(zero[i]);
        for (const LevelReport& report : reports) {
            EXPECT_EQ(report.parts[i].name, zero[i].name);
            EXPECT_EQ(report.parts[i].before, Triangles(zero[i]));
            EXPECT_LT(report.parts[i].after, before) << "level " << report.level;
            EXPECT_GT(report.parts[i].after, 0u);
            before = report.parts[i].after;
        }
    }
    // The document keeps level 0's hardpoints, one material library, and level 0's lists.
    EXPECT_EQ(Branches(tree, "Hardpoints"), hardpoints);
    EXPECT_EQ(Count(tree, "material library"), 0u) << "the levels bring no material branches of their own";
    ASSERT_EQ(build->lists.parts.size(), zero.size());
    for (std::size_t i = 0; i < zero.size(); ++i)
        EXPECT_EQ(VMeshRefBlock(build->lists.parts[i].ref), VMeshRefBlock(zero[i].ref));
}

bool Near(Vec3 a, Vec3 b) { return length(a - b) < 1e-5f; }

TEST_F(AutoLodTest, LevelsKeepLevelZerosCentresAndFormatAndHoldOnlyTheirVertices) {
    HostModelBuilder ship = TubeShip();
    const auto build = Built(ship.get(), path_);
    SimplifiedModel copy = SimplifyModel(ship.get(), {0.25, 0.05f, false, {}});
    ModelBuild level;
    ASSERT_TRUE(BuildLevel(*build, copy.model.get(), 2, level).ok());
    EXPECT_EQ(level.meshLibraryName, "data.ships.tube.lod2-112.vms");
    EXPECT_EQ(level.lists.vertexFormat, build->lists.vertexFormat);
    ASSERT_EQ(level.lists.parts.size(), build->lists.parts.size());
    for (std::size_t i = 0; i < level.lists.parts.size(); ++i) {
        const PartRecord& part = level.lists.parts[i];
        SCOPED_TRACE(part.name);
        EXPECT_EQ(part.centre, build->lists.parts[i].centre);
        std::vector<Vec3> hostPositions;
        for (const auto& mesh : ship.get()->meshes) {
            if (mesh->name != part.name) continue;
            for (const msVertex& v : mesh->vertices)
                hostPositions.push_back({v.position[0], v.position[1], v.position[2]});
        }
        // Every vertex, put back where the part lies, is one of the host's, and a triangle uses it.
        const Vec3 origin = i == 0 ? Vec3{} : part.centre;
        std::vector<bool> used(part.ref.vertexCount, false);
        std::size_t triangle = part.ref.firstIndex / 3u;
        for (std::size_t m = part.ref.firstMesh; m < std::size_t{part.ref.firstMesh} + part.ref.meshCount; ++m) {
            const MeshHeader& header = level.lists.meshHeaders[m];
            for (std::size_t t = 0; t < header.indexCount / 3u; ++t, ++triangle) {
                for (std::uint16_t corner : level.lists.triangles[triangle].index)
                    used[header.firstVertex + corner] = true;
            }
        }
        for (std::size_t v = 0; v < part.ref.vertexCount; ++v) {
            const Vec3 p = level.lists.vertices[part.ref.firstVertex + v].position + origin;
            EXPECT_TRUE(std::any_of(hostPositions.begin(), hostPositions.end(), [&](Vec3 h) { return Near(h, p); }))
                << v;
            EXPECT_TRUE(used[v]) << v;
        }
        EXPECT_LT(part.ref.vertexCount, build->lists.parts[i].ref.vertexCount);
    }
}

TEST_F(AutoLodTest, SimplifiedMeshesOpenNoEdgeAlongSeamsOrBetweenMeshes) {
    HostModelBuilder ship = TubeShip();
    for (double fraction : {0.5, 0.25, 0.05}) {
        SCOPED_TRACE(fraction);
        SimplifiedModel copy = SimplifyModel(ship.get(), {fraction, 0.05f, false, {}});
        for (const std::string& part : kParts) {
            SCOPED_TRACE(part);
            const auto before = OpenEdges(ship.get(), part);
            const auto after = OpenEdges(copy.model.get(), part);
            EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()))
                << after.size() << " open edges, " << before.size() << " before";
        }
    }
}

TEST(SimplifyMesh, WeldsATriangleSoupSoThatItSimplifies) {
    // A flat 8 x 8 grid of quads, every triangle with corners of its own.
    MeshData soup;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const auto corner = [&](int dx, int dy) {
                soup.indices.push_back(static_cast<std::uint32_t>(soup.positions.size()));
                soup.positions.push_back({static_cast<float>(x + dx), static_cast<float>(y + dy), 0.0f});
                soup.uvs.push_back({static_cast<float>(x + dx) / 8, static_cast<float>(y + dy) / 8});
            };
            corner(0, 0), corner(1, 0), corner(0, 1);
            corner(1, 0), corner(1, 1), corner(0, 1);
        }
    }
    const MeshSimplification outcome = SimplifyMesh(soup, 32, 0.01f, 8.0f);
    EXPECT_EQ(outcome.trianglesBefore, 128u);
    EXPECT_LE(outcome.trianglesAfter, 32u);
    EXPECT_LT(outcome.verticesAfter, outcome.verticesBefore);
    EXPECT_NEAR(outcome.error, 0.0f, 1e-4f) << "a flat grid simplifies without error";
    EXPECT_EQ(soup.positions.size(), outcome.verticesAfter);
    for (std::uint32_t index : soup.indices) EXPECT_LT(index, soup.positions.size());
}

TEST(SimplifyMesh, LeavesAMeshItCannotSimplifyAsItWas) {
    HostModelBuilder model;
    msMesh& box = model.box("Box", {0, 0, 0}, {1, 1, 1});
    const std::size_t vertices = box.vertices.size();
    SimplifiedModel copy = SimplifyModel(model.get(), {0.5, 0.0001f, false, {}});
    ASSERT_EQ(copy.model->meshes.size(), 1u);
    EXPECT_EQ(copy.model->meshes[0]->triangles.size(), 12u) << "a box has no triangle to spare within the bound";
    EXPECT_EQ(copy.model->meshes[0]->vertices.size(), vertices);
}

TEST_F(AutoLodTest, StopsAtALevelThatWouldNotBeCoarser) {
    HostModelBuilder model;
    model.box("Box", {0, 0, 0}, {1, 1, 1});
    const auto build = Built(model.get(), path_);
    const std::vector<std::string> before = Outline(build->tree);
    const AutoLod made = AddSimplifiedLevels(*build, {3, 0.5, 0.0001f, false});
    EXPECT_TRUE(made.status.ok());
    EXPECT_TRUE(made.stopped);
    EXPECT_TRUE(made.levels.empty());
    EXPECT_EQ(Outline(build->tree), before);
}

TEST_F(AutoLodTest, RefusesAModelWithoutTriangles) {
    HostModelBuilder model;
    model.mesh("Hull", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const auto build = Built(model.get(), path_);
    const std::vector<std::string> before = Outline(build->tree);
    const AutoLod made = AddSimplifiedLevels(*build, {2, 0.5, 0.05f, false});
    EXPECT_FALSE(made.status.ok());
    EXPECT_NE(made.status.message().find("no triangles"), std::string::npos) << made.status.message();
    EXPECT_EQ(Outline(build->tree), before);
}

TEST(PixelSwitchDistances, DrawEachLevelFromWhereItsErrorCoversAPixel) {
    // One pixel of 1080 lines at 60 degrees spans 2 tan 30 / 1080 = 0.001069 per unit of distance.
    const std::vector<float> distances = PixelSwitchDistances({0.001f, 0.004f}, 100.0f);
    ASSERT_EQ(distances.size(), 3u);
    EXPECT_NEAR(distances[0], 0.1f / 0.0010691f, 0.5f);
    EXPECT_NEAR(distances[1], 0.4f / 0.0010691f, 1.0f);
    EXPECT_EQ(distances[2], 10000000.0f);
    // Errors that do not grow, or are none, still give distances that do.
    const std::vector<float> flat = PixelSwitchDistances({0.0f, 0.0f, 0.0f}, 10.0f);
    for (std::size_t i = 0; i < flat.size(); ++i) {
        EXPECT_GT(flat[i], i == 0 ? 0.0f : flat[i - 1]) << i;
    }
}

TEST_F(AutoLodTest, SwitchDistancesNeedOnePerLevel) {
    HostModelBuilder ship = TubeShip();
    const auto build = Built(ship.get(), path_);
    ASSERT_TRUE(AddSimplifiedLevels(*build, {2, 0.5, 0.05f, false}).status.ok());
    const std::vector<std::string> before = Outline(build->tree);
    EXPECT_FALSE(SetSwitchDistances(build->tree, {50, 500}).ok());
    EXPECT_FALSE(SetSwitchDistances(build->tree, {50, 500, 5000, 50000}).ok());
    EXPECT_EQ(Outline(build->tree), before);
    ASSERT_TRUE(SetSwitchDistances(build->tree, {50, 500, 5000}).ok());
    const UtfNode* multiLevel = Path(build->tree, PartNode(build->tree, "Wing_lod1"), {"MultiLevel"});
    EXPECT_EQ(Floats(*Path(build->tree, multiLevel, {"Switch2"})->data()), (std::vector<float>{0, 50, 500, 5000}));
}

// The triangles of each part as triples of positions, in a canonical order.
std::multiset<std::array<float, 9>> TriangleSet(const ModelLists& lists, const PartRecord& part) {
    std::multiset<std::array<float, 9>> set;
    std::size_t triangle = part.ref.firstIndex / 3u;
    for (std::size_t m = part.ref.firstMesh; m < std::size_t{part.ref.firstMesh} + part.ref.meshCount; ++m) {
        const MeshHeader& header = lists.meshHeaders[m];
        for (std::size_t t = 0; t < header.indexCount / 3u; ++t, ++triangle) {
            std::array<float, 9> corners;
            for (std::size_t k = 0; k < 3; ++k) {
                const Vec3 p =
                    lists.vertices[part.ref.firstVertex + header.firstVertex + lists.triangles[triangle].index[k]]
                        .position;
                corners[3 * k] = p.x, corners[3 * k + 1] = p.y, corners[3 * k + 2] = p.z;
            }
            set.insert(corners);
        }
    }
    return set;
}

TEST_F(AutoLodTest, OrderedMeshBufferKeepsItsTrianglesAndFacesAndMissesLess) {
    HostModelBuilder ship = TubeShip();
    const auto build = Built(ship.get(), path_);
    ModelLists lists = build->lists;
    const CacheMisses misses = OrderMeshBuffer(lists);
    EXPECT_LT(misses.after, misses.before);
    EXPECT_EQ(misses.triangles, build->lists.triangles.size());
    for (std::size_t i = 0; i < lists.parts.size(); ++i) {
        SCOPED_TRACE(lists.parts[i].name);
        EXPECT_EQ(TriangleSet(lists, lists.parts[i]), TriangleSet(build->lists, build->lists.parts[i]));
    }
    EXPECT_NE(lists.triangles.size(), 0u);
    // Each face record stands where its triangle now stands.
    ASSERT_EQ(lists.faces.size(), lists.triangles.size());
    for (std::size_t i = 0; i < lists.parts.size(); ++i) {
        const PartRecord& part = lists.parts[i];
        std::size_t triangle = part.ref.firstIndex / 3u;
        for (std::size_t m = part.ref.firstMesh; m < std::size_t{part.ref.firstMesh} + part.ref.meshCount; ++m) {
            const MeshHeader& header = lists.meshHeaders[m];
            for (std::size_t t = 0; t < header.indexCount / 3u; ++t, ++triangle) {
                const Vec3 corner =
                    lists.vertices[part.ref.firstVertex + header.firstVertex + lists.triangles[triangle].index[0]]
                        .position;
                EXPECT_TRUE(Near(lists.faces[triangle].corner0, corner + (i == 0 ? Vec3{} : part.centre))) << triangle;
            }
        }
    }
}

}  // namespace
}  // namespace keelmark::testing
