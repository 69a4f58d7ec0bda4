#include "model/mesh_lists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "document/host_text.h"
#include "document/name_hash.h"
#include "host_model_builder.h"
#include "model_test_support.h"

namespace keelmark {
namespace {

using testing::Floats;
using testing::HostModelBuilder;
using testing::U16s;

// One mesh, 4 vertices, 2 triangles: the square (0,0,0)-(1,1,0) in z = 0.
HostModelBuilder Square(bool textured, bool hostNormals) {
    HostModelBuilder model;
    msMesh& mesh =
        model.mesh("Hull", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}, model.material("abc"));
    if (textured) testing::SetTexCoords(mesh, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    if (hostNormals) mesh.normals.assign(4, {0.0f, 0.0f, 1.0f});
    return model;
}

Status Build(ModelBuild& build, msModel* host) {
    build.host = host;
    return BuildMeshLists(build, GroupMeshes(host));
}

// The mesh buffer as the mesh library step makes it, with the Normals option.
DataBlock AssembleMeshBuffer(ModelBuild& build, bool normals) {
    // The format is changed in the lists themselves, so the block written next and later readers
    // of the lists agree on the layout. The lists must have been built before this.
    build.lists.vertexFormat = WithNormals(build.lists.vertexFormat, normals);
    return MeshDataBlock(build.lists);
}

TEST(MeshBuffer, SquareGivesThe169ByteBlock) {
    HostModelBuilder model = Square(true, false);
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    const DataBlock block = AssembleMeshBuffer(build, true);
    // 16 bytes of header, 12 for the one mesh, 2 triangles of 6, 4 vertices of 32 and 1 closing
    // byte make 169. The vertices therefore start at byte 40, and vertex 2 at 40 + 64.
    ASSERT_EQ(block.size(), 169u);
    const DataBlock header(block.begin(), block.begin() + 40);
    const DataBlock expected = {
        1,    0,    0,    0,    4, 0, 0, 0, 1, 0, 6,    0, 0x12, 0x01, 4, 0,  // 1, 4, M, 3T, format, V
        0xC2, 0x55, 0xB0, 0xEB, 0, 0, 3, 0, 6, 0, 0xCC, 0,   // material "abc", vertices 0..3, 6 indices
        0,    0,    1,    0,    2, 0, 0, 0, 2, 0, 3,    0};  // the triangles
    EXPECT_EQ(header, expected);
    // Vertex 2: position, normal, u, v.
    EXPECT_EQ(Floats(DataBlock(block.begin() + 40 + 64, block.begin() + 40 + 96)),
              (std::vector<float>{1, 1, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(block.back(), 0);
}

// One row of the format table. The flags add up from 0x002 for position, 0x010 for normal and
// 0x100 for texture, and the vertex size from 12, 12 and 8 bytes: 0x112 gives 32 and 0x102 gives
// 20.
struct FormatCase {
    bool textured;
    bool hostNormals;
    bool normalsOption;
    std::uint32_t listFormat;   // what BuildMeshLists leaves
    std::uint32_t finalFormat;  // with the Normals option applied
    std::size_t vertexSize;
};

class VertexFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(VertexFormats, FollowTextureCoordinatesAndTheNormalsOption) {
    const FormatCase& c = GetParam();
    HostModelBuilder model = Square(c.textured, c.hostNormals);
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    EXPECT_EQ(build.lists.vertexFormat, c.listFormat);
    const DataBlock block = AssembleMeshBuffer(build, c.normalsOption);
    EXPECT_EQ(build.lists.vertexFormat, c.finalFormat);
    EXPECT_EQ(VertexSize(c.finalFormat), c.vertexSize);
    EXPECT_EQ(block.size(), 16u + 12 + 12 + 4 * c.vertexSize + 1);
    EXPECT_EQ(GetU16(block.data() + 12), c.finalFormat);
}

// The option alone decides about normals in the final format: the first row gains them without
// host normals, the second loses them in spite of host normals.
INSTANTIATE_TEST_SUITE_P(Table, VertexFormats,
                         ::testing::Values(FormatCase{true, false, true, 0x102, 0x112, 32},
                                           FormatCase{true, true, false, 0x112, 0x102, 20},
                                           FormatCase{false, true, true, 0x012, 0x012, 24},
                                           FormatCase{false, false, false, 0x002, 0x002, 12}));

TEST(MeshBuffer, TextureCoordinatesSummingToZeroAreLeftOut) {
    HostModelBuilder model = Square(false, false);
    // u and v go into one sum: 1 - 1 + 0.5 - 0.5 is 0, so the coordinates count as absent although
    // none of these four is zero.
    testing::SetTexCoords(*model.get()->meshes[0], {{1.0f, -1.0f}, {0.5f, -0.5f}});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    EXPECT_EQ(build.lists.vertexFormat, kFormatPosition);
}

// One running single-precision sum over all vertices in order: 1e8 - 1e8 + 1 is 1, while
// summing the second mesh on its own first (-1e8 + 1 rounds to -1e8) would cancel to 0.
TEST(MeshBuffer, TextureSumRunsOverTheVerticesOfAllMeshesInOrder) {
    HostModelBuilder model;
    testing::SetTexCoords(model.mesh("Hull", {{0, 0, 0}}), {{1e8f, 0}});
    testing::SetTexCoords(model.mesh("Turret", {{0, 0, 0}, {1, 0, 0}}), {{-1e8f, 0}, {1, 0}});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    EXPECT_EQ(build.lists.vertexFormat, kFormatPosition | kFormatTexture);
}

TEST(MeshBuffer, SwitchingNormalsTwiceGivesTheSameBlock) {
    HostModelBuilder model = Square(true, false);
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    const DataBlock first = AssembleMeshBuffer(build, true);
    // Leaving the normals out of a block does not delete them from the vertex list, which is why
    // the third block can equal the first.
    AssembleMeshBuffer(build, false);
    EXPECT_EQ(AssembleMeshBuffer(build, true), first);
}

TEST(MeshLists, TriangleWithCoincidentCornersIsDropped) {
    HostModelBuilder model;
    // Vertex 3 lies on vertex 0, so the second triangle repeats a position without repeating an
    // index; the third repeats index 1. Both are dropped, leaving 1 triangle and 3 indices, while
    // the vertex list keeps its 4 entries.
    model.mesh("Hull", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{0, 1, 2}, {3, 1, 0}, {1, 2, 1}});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    const ModelLists& lists = build.lists;
    EXPECT_EQ(lists.vertices.size(), 4u);
    EXPECT_EQ(lists.triangles.size(), 1u);
    EXPECT_EQ(lists.faces.size(), 1u);
    EXPECT_EQ(lists.meshHeaders[0].indexCount, 3);
    EXPECT_EQ(lists.parts[0].ref.endIndex, 3);
}

TEST(MeshLists, MeshesOfOnePartCountVerticesFromThePartAndIndicesFromTheMesh) {
    HostModelBuilder model;
    model.mesh("Hull", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    model.mesh("Hull", {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {2, 2, 1}}, {{0, 1, 2}, {1, 3, 2}});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    const ModelLists& lists = build.lists;
    ASSERT_EQ(lists.meshHeaders.size(), 2u);
    EXPECT_EQ(lists.meshHeaders[0].firstVertex, 0);
    EXPECT_EQ(lists.meshHeaders[0].lastVertex, 2);
    EXPECT_EQ(lists.meshHeaders[1].firstVertex, 3);
    EXPECT_EQ(lists.meshHeaders[1].lastVertex, 7);
    EXPECT_EQ(lists.meshHeaders[1].indexCount, 6);
    // The second mesh's triangle keeps 0, 1, 2 rather than 3, 4, 5: a corner index is relative to
    // the firstVertex of its mesh header.
    EXPECT_EQ(lists.triangles[1].index, (std::array<std::uint16_t, 3>{0, 1, 2}));
    const VMeshRef& ref = lists.parts[0].ref;
    EXPECT_EQ(ref.vertexCount, 8);
    EXPECT_EQ(ref.meshCount, 2);
    EXPECT_EQ(ref.endIndex, 9);
}

TEST(MeshLists, LaterPartsAreStoredRelativeToTheirCentre) {
    HostModelBuilder model;
    model.box("Hull", {-1, -1, -1}, {3, 1, 1});
    model.box("Turret", {2, 0, 0}, {4, 2, 2});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    const ModelLists& lists = build.lists;
    ASSERT_EQ(lists.parts.size(), 2u);
    EXPECT_EQ(lists.vertices[7].position, (Vec3{3, 1, 1}));  // the root part keeps model coordinates
    const PartRecord& turret = lists.parts[1];
    EXPECT_EQ(turret.centre, (Vec3{3, 1, 1}));
    EXPECT_EQ(turret.ref.firstVertex, 8);
    // A box has 12 triangles, hence 36 indices; the turret's range runs from 36 up to, but not
    // including, 72.
    EXPECT_EQ(turret.ref.firstIndex, 36);
    EXPECT_EQ(turret.ref.endIndex, 72);
    EXPECT_EQ(turret.ref.firstMesh, 1);
    EXPECT_EQ(lists.vertices[8 + 7].position, (Vec3{1, 1, 1}));
    EXPECT_EQ(turret.ref.maxX, 4.0f);  // bounds and faces stay in model coordinates
    EXPECT_EQ(turret.ref.minY, 0.0f);
    // The radius is half the longest side, 2 / 2 here and 4 / 2 for the hull, not the distance to
    // a corner.
    EXPECT_EQ(turret.ref.radius, 1.0f);
    EXPECT_EQ(lists.faces[12].corner0, (Vec3{2, 0, 0}));
    EXPECT_EQ(lists.faces[12].part, 1);
    EXPECT_EQ(lists.parts[0].ref.radius, 2.0f);
}

TEST(MeshLists, PartRadiusAndBoundsOfDegenerateParts) {
    HostModelBuilder model;
    model.mesh("Point", {{5, 5, 5}, {5, 5, 5}}, {});
    model.mesh("Empty", {});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    EXPECT_EQ(build.lists.parts[0].ref.radius, 0.0f);
    const VMeshRef& empty = build.lists.parts[1].ref;
    EXPECT_EQ(empty.radius, 0.0f);
    const DataBlock block = VMeshRefBlock(empty);
    ASSERT_EQ(block.size(), 60u);
    EXPECT_EQ(GetU32(block.data()), 60u);
    // With no vertices the bounds keep their starting values: a negative largest x, and the same
    // number without the sign as smallest x. The last four floats are 0 instead of being worked
    // out from those reversed bounds.
    EXPECT_EQ(GetU32(block.data() + 20), 0xCD3EBC20u);  // largest x
    EXPECT_EQ(GetU32(block.data() + 24), 0x4D3EBC20u);  // smallest x
    EXPECT_EQ(Floats(block, 44), (std::vector<float>{0, 0, 0, 0}));
}

TEST(MeshLists, VertexNormalsAreTheNormalisedSumOfTheirTriangles) {
    HostModelBuilder model;
    // Two faces folded along the edge 0-1: one in z = 0 facing +z, one in x = 0 facing +x;
    // vertex 4 is used by no triangle.
    model.mesh("Hull", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {9, 9, 9}}, {{0, 2, 1}, {0, 1, 3}});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    const auto& v = build.lists.vertices;
    const float s = 1.0f / std::sqrt(2.0f);
    // Vertex 0 belongs to both triangles: (0, 0, 1) + (1, 0, 0) has the length sqrt(2), which
    // leaves 1 / sqrt(2) on x and on z.
    EXPECT_NEAR(v[0].normal.x, s, 1e-6f);
    EXPECT_EQ(v[0].normal.y, 0.0f);
    EXPECT_NEAR(v[0].normal.z, s, 1e-6f);
    EXPECT_EQ(v[2].normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(v[3].normal, (Vec3{1, 0, 0}));
    // The sum for a vertex without triangles is zero and has to stay so, not be divided by its
    // zero length.
    EXPECT_EQ(v[4].normal, (Vec3{0, 0, 0}));
}

TEST(MeshLists, MaterialIdIsTheHashOfTheMaterialName) {
    HostModelBuilder model;
    const int steel = model.material("HullSteel");
    model.mesh("A", {}, {}, steel);
    model.mesh("B", {}, {}, -1);
    model.mesh("C", {}, {}, 7);
    // The name the material library's node is stored under, without its surrounding white space.
    model.mesh("D", {}, {}, model.material(" \tDeck Plate \n"));
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    const auto& headers = build.lists.meshHeaders;
    EXPECT_EQ(headers[0].materialId, NameHash("HullSteel"));
    EXPECT_EQ(headers[1].materialId, 0u);
    EXPECT_EQ(headers[2].materialId, 0u);
    EXPECT_EQ(headers[3].materialId, NameHash("Deck Plate"));
}

// Hosts that fill the text buffer: the whole of it without a zero byte, and a
// name followed by a zero and more bytes.
void FillsTheWholeBuffer(msMesh*, char* buffer, int size) { std::memset(buffer, 'x', static_cast<std::size_t>(size)); }
void EndsItsNameEarly(msMesh*, char* buffer, int size) {
    std::memset(buffer, 'y', static_cast<std::size_t>(size));
    std::memcpy(buffer, "Hull", 5);
}

TEST(HostText, IsReadUpToItsZeroByteAndNeverPastTheBuffer) {
    EXPECT_EQ(ReadHostText(FillsTheWholeBuffer, static_cast<msMesh*>(nullptr)), std::string(kHostTextSize, 'x'));
    EXPECT_EQ(ReadHostText(EndsItsNameEarly, static_cast<msMesh*>(nullptr)), "Hull");
}

TEST(MeshLists, ReferencesCarryTheIdOfTheNameCurrentWhenBuilt) {
    HostModelBuilder model = Square(false, false);
    ModelBuild build;
    // Must be set before the lists are built, because the id is taken then. After a later change
    // of name, the library step has to stamp the references anew.
    build.meshLibraryName = "data.ships.hull.lod0-112.vms";
    ASSERT_TRUE(Build(build, model.get()).ok());
    EXPECT_EQ(build.lists.parts[0].ref.meshLibraryId, NameHash("data.ships.hull.lod0-112.vms"));
}

// One way to pass a 16-bit count. `what` becomes part of the test's name, so it may hold just
// letters, digits and underscores.
struct LimitCase {
    const char* what;
    int meshes;
    int verticesPerMesh;
    int trianglesPerMesh;
    const char* message;
};

class CountLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CountLimits, AModelBeyondThe16BitCountsIsRefused) {
    const LimitCase& c = GetParam();
    HostModelBuilder model;
    for (int m = 0; m < c.meshes; ++m) {
        msMesh& mesh = model.mesh("Hull", {});
        for (int i = 0; i < c.verticesPerMesh; ++i) {
            mesh.vertices.push_back(msVertex{{static_cast<float>(i), static_cast<float>(i % 7), 0.0f}, {}});
        }
        mesh.triangles.assign(static_cast<std::size_t>(c.trianglesPerMesh), msTriangle{{0, 1, 2}});
    }
    ModelBuild build;
    const Status status = Build(build, model.get());
    EXPECT_EQ(status.kind(), Status::Kind::badModel);
    EXPECT_EQ(status.message(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CountLimits,
    ::testing::Values(
        LimitCase{"vertices", 2, 35000, 0, "the model has 70000 vertices; a model file holds at most 65535"},
        LimitCase{"indices", 1, 3, 21846, "the model has 65538 triangle indices; a model file holds at most 65535"},
        LimitCase{"meshes", 65536, 0, 0, "the model has 65536 meshes; a model file holds at most 65535"}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

TEST(MeshLists, ModelAtTheLimitsIsAccepted) {
    HostModelBuilder model;
    msMesh& mesh = model.mesh("Hull", {});
    for (int i = 0; i < 65535; ++i) mesh.vertices.push_back(msVertex{{static_cast<float>(i), 0.0f, 0.0f}, {}});
    // 21845 triangles make exactly 65535 indices, and 65534 is the highest index that 65535
    // vertices allow.
    mesh.triangles.assign(21845, msTriangle{{0, 1, 65534}});
    ModelBuild build;
    EXPECT_TRUE(Build(build, model.get()).ok());
}

TEST(MeshLists, TriangleCornerOutsideTheMeshIsRefused) {
    HostModelBuilder model;
    model.mesh("Hull", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 3}});
    ModelBuild build;
    const Status status = Build(build, model.get());
    EXPECT_EQ(status.kind(), Status::Kind::badModel);
    EXPECT_EQ(status.message(), "the mesh \"Hull\" has a triangle corner 3 outside its 3 vertices");
}

}  // namespace
}  // namespace keelmark
