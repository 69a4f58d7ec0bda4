/*
 * Checks the wire data, the list of distinct triangle edges stored for each part as pairs of
 * 16-bit vertex numbers after a 16-byte head. The tests build a small host model, run the build
 * steps through BuildWithWire and follow the part's wireDataNode handle to the block. The first
 * group looks at the bytes, the edge order and the size limits. The second looks at where the
 * VMeshWire branch hangs in the tree and what a repeated BuildWireData does to it.
 */
#include "model/wire_data.h"

#include <gtest/gtest.h>

#include "document/name_hash.h"
#include "host_model_builder.h"
#include "model_test_support.h"

namespace keelmark {
namespace {

using testing::ChildNames;
using testing::HostModelBuilder;
using testing::Path;
using testing::U16s;

// BuildMeshLists has to run before the structure steps, and the tests find their parts in the
// lists it fills. The library name must be set first too: its hash goes into the wire block.
Status BuildWithWire(ModelBuild& build, msModel* host) {
    build.host = host;
    build.meshLibraryName = "hull.lod0-102.vms";
    if (Status status = BuildMeshLists(build, GroupMeshes(host)); !status.ok()) return status;
    return testing::BuildStructureSteps(build, true);
}

// Counts direct children alone; a wire branch deeper down is not seen.
int WireCount(const NodeTree& tree, const UtfNode* parent) {
    int count = 0;
    for (const std::string& name : ChildNames(tree, parent)) count += name == "VMeshWire";
    return count;
}

// Two triangles have six sides, but the diagonal 0-2 is shared, which leaves five edges: 16 + 5 *
// 2 * 2 = 36 bytes.
TEST(WireData, SquareGivesFiveEdgesIn36Bytes) {
    HostModelBuilder model;
    model.mesh("Hull", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    ModelBuild build;
    ASSERT_TRUE(BuildWithWire(build, model.get()).ok());
    const UtfNode* wire = Path(build.tree, build.tree.root(), {"VMeshWire", "VWireData"});
    ASSERT_NE(wire, nullptr);
    EXPECT_EQ(build.tree.resolve(build.lists.parts[0].wireDataNode), wire);
    const std::uint32_t id = NameHash("hull.lod0-102.vms");
    // The head is two 4-byte values, 16 and the name hash, then four 16-bit counts, each low byte
    // first. A triangle a, b, c gives its edges in the order a-b, b-c, a-c, so the first yields
    // 0-1, 1-2, 0-2 and the second adds 2-3 and 0-3.
    const DataBlock expected = {16,
                                0,
                                0,
                                0,
                                static_cast<std::uint8_t>(id),
                                static_cast<std::uint8_t>(id >> 8),
                                static_cast<std::uint8_t>(id >> 16),
                                static_cast<std::uint8_t>(id >> 24),
                                0,
                                0,
                                4,
                                0,
                                10,
                                0,
                                5,
                                0,  // first vertex, vertices, line indices, vertices + 1
                                0,
                                0,
                                1,
                                0,
                                1,
                                0,
                                2,
                                0,
                                0,
                                0,
                                2,
                                0,
                                2,
                                0,
                                3,
                                0,
                                0,
                                0,
                                3,
                                0};
    EXPECT_EQ(*wire->data(), expected);
}

// The second triangle's side 2-0 is the first one's 0-2, so it adds 0-3 and 2-3. The third has the
// corners of the first in another order and adds nothing. An edge keeps the direction and place of
// its first appearance.
TEST(WireData, EdgeMetAgainInEitherDirectionIsKeptOnce) {
    HostModelBuilder model;
    model.mesh("Hull", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {2, 0, 3}, {1, 0, 2}});
    ModelBuild build;
    ASSERT_TRUE(BuildWithWire(build, model.get()).ok());
    const DataBlock& block = *build.tree.resolve(build.lists.parts[0].wireDataNode)->data();
    EXPECT_EQ(U16s(block, 12, 1)[0], 10);
    EXPECT_EQ(U16s(block, 16, 10), (std::vector<std::uint16_t>{0, 1, 1, 2, 0, 2, 0, 3, 2, 3}));
}

// Both meshes belong to one part, and their vertices are counted through: corners 0, 1, 2 of the
// second mesh become 3, 4, 5. The head then reads 6 vertices, 12 line indices and 6 + 1.
TEST(WireData, LinesOfLaterMeshesPointAtTheirOwnVertices) {
    HostModelBuilder model;
    model.mesh("Hull", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    model.mesh("Hull", {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {{0, 1, 2}});
    ModelBuild build;
    ASSERT_TRUE(BuildWithWire(build, model.get()).ok());
    const DataBlock& block = *build.tree.resolve(build.lists.parts[0].wireDataNode)->data();
    EXPECT_EQ(U16s(block, 8, 4), (std::vector<std::uint16_t>{0, 6, 12, 7}));
    EXPECT_EQ(U16s(block, 16, 12), (std::vector<std::uint16_t>{0, 1, 1, 2, 0, 2, 3, 4, 4, 5, 3, 5}));
}

// Two rows of vertices joined by a strip of triangles: about two new edges per triangle.
msMesh& Strip(HostModelBuilder& model, const std::string& name, int vertices) {
    // The mesh is returned by reference so that a caller can still change its triangles.
    msMesh& mesh = model.mesh(name, {});
    for (int i = 0; i < vertices; ++i) {
        mesh.vertices.push_back(msVertex{{static_cast<float>(i / 2), static_cast<float>(i % 2), 0.0f}, {}});
    }
    // The first triangle brings three edges and each later one two, since it shares a side with
    // the one before: n vertices give 2 * (n - 2) + 1 edges.
    for (int i = 0; i + 2 < vertices; ++i) {
        const auto c = static_cast<unsigned short>(i);
        mesh.triangles.push_back(
            msTriangle{{c, static_cast<unsigned short>(c + 1), static_cast<unsigned short>(c + 2)}});
    }
    return mesh;
}

TEST(WireData, LargePartKeepsEveryEdge) {
    HostModelBuilder model;
    Strip(model, "Hull", 4000);
    ModelBuild build;
    ASSERT_TRUE(BuildWithWire(build, model.get()).ok());
    const DataBlock& block = *build.tree.resolve(build.lists.parts[0].wireDataNode)->data();
    // 3998 triangles give 7997 edges, so 15994 line indices and 16 + 31988 bytes.
    const std::size_t edges = 2 * 3998 + 1;
    EXPECT_EQ(U16s(block, 12, 1)[0], 2 * edges);
    EXPECT_EQ(block.size(), 16 + 4 * edges);
}

// Each case crosses one of the block's 16-bit limits. 16500 vertices give 2 * 16498 + 1 = 32997
// edges and 65994 indices. The block also stores the vertex count plus one, so 65534 is the
// largest count that fits.
TEST(WireData, PartBeyondTheBlocksCountsIsRefusedAndNothingIsWritten) {
    struct Case {
        int vertices;
        const char* message;
    };
    for (const Case& c : {Case{16500,
                               "the part \"Wing\" has 65994 line indices in its wire data; a model file holds "
                               "at most 65535"},
                          Case{65535, "the part \"Wing\" has 65535 vertices; its wire data holds at most 65534"}}) {
        HostModelBuilder model;
        model.mesh("Hull", {});
        // Leaves the first case as it is and cuts the second to the same triangles. Both then have
        // too many line indices, so the second message shows that the vertex count is tested
        // first.
        Strip(model, "Wing", c.vertices).triangles.resize(16498);
        ModelBuild build;
        build.host = model.get();
        ASSERT_TRUE(BuildMeshLists(build, GroupMeshes(build.host)).ok());
        // False leaves the wire step out, so that the node count can be taken just before
        // BuildWireData is called by itself.
        ASSERT_TRUE(testing::BuildStructureSteps(build, false).ok());
        const std::size_t nodes = build.tree.nodeCount();
        const Status status = BuildWireData(build);
        EXPECT_EQ(status.kind(), Status::Kind::badModel);
        EXPECT_EQ(status.message(), c.message);
        EXPECT_EQ(build.tree.nodeCount(), nodes);
        EXPECT_EQ(build.tree.findNode("VMeshWire", nullptr, true, true), nullptr);
    }
}

// The wire step runs twice here, once inside BuildWithWire and once directly. The second run must
// replace the branch below each part's file node, not add another, and put none below the root.
TEST(WireData, CompoundModelKeepsOneWireBranchPerPartFileNode) {
    HostModelBuilder model;
    model.box("Hull", {0, 0, 0}, {1, 1, 1});
    model.box("Turret", {0, 2, 0}, {1, 3, 1});
    ModelBuild build;
    ASSERT_TRUE(BuildWithWire(build, model.get()).ok());
    ASSERT_TRUE(BuildWireData(build).ok());
    const UtfNode* root = build.tree.root();
    for (const UtfNode* node = root->firstChild(); node; node = node->nextSibling()) {
        if (node->name().find(".3db") == std::string::npos) continue;
        EXPECT_EQ(ChildNames(build.tree, node), (std::vector<std::string>{"MultiLevel", "VMeshWire"})) << node->name();
    }
    EXPECT_EQ(WireCount(build.tree, root), 0);
}

// With one part the branch hangs below the root, and there a second run appends instead of
// replacing. The part's handle then leads to the newest branch, the root's last child.
TEST(WireData, SingleModelAddsAFurtherWireBranchEachTime) {
    HostModelBuilder model;
    model.box("Hull", {0, 0, 0}, {1, 1, 1});
    ModelBuild build;
    ASSERT_TRUE(BuildWithWire(build, model.get()).ok());
    ASSERT_TRUE(BuildWireData(build).ok());
    const UtfNode* root = build.tree.root();
    EXPECT_EQ(WireCount(build.tree, root), 2);
    EXPECT_EQ(build.tree.resolve(build.lists.parts[0].wireDataNode), root->lastChild()->firstChild());
}

TEST(WireData, PartNameFoundInsideAnotherPartsFileName) {
    HostModelBuilder model;
    model.box("Hull", {0, 0, 0}, {1, 1, 1});
    model.box("Wingtip", {2, 0, 0}, {3, 1, 1});
    model.box("Wing", {4, 0, 0}, {5, 1, 1});
    ModelBuild build;
    ASSERT_TRUE(BuildWithWire(build, model.get()).ok());
    // Wing's wire data goes below the first file node whose name holds "Wing": Wingtip's,
    // replacing the branch Wingtip's own step put there, whose handle no longer resolves.
    EXPECT_EQ(build.tree.resolve(build.lists.parts[1].wireDataNode), nullptr);
    // From VWireData up through VMeshWire to the file node that holds the branch.
    const UtfNode* wing = build.tree.resolve(build.lists.parts[2].wireDataNode)->parent()->parent();
    EXPECT_EQ(wing->name().rfind("Wingtip_lod1", 0), 0u);
    EXPECT_EQ(WireCount(build.tree, wing), 1);
    // The first vertex number tells whose data this is: the Hull and Wingtip boxes account for the
    // 16 vertices before Wing's.
    EXPECT_EQ(U16s(*build.tree.resolve(build.lists.parts[2].wireDataNode)->data(), 8, 1)[0], 16);
    testing::MeshLibraryStep(build, true);  // follows the links that are left
}

}  // namespace
}  // namespace keelmark
