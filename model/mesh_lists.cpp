#include "model/mesh_lists.h"

#include <algorithm>
#include <cassert>

#include "document/block_writer.h"
#include "document/host_text.h"
#include "document/name_hash.h"
#include "model/block_layout.h"

// "VMeshData", little-endian (M mesh headers, T triangles, V vertices of S bytes):
//   0   uint32   1
//   4   uint32   4
//   8   uint16   M
//   10  uint16   3T, the number of indices
//   12  uint16   vertex format, low 16 bits
//   14  uint16   V
//   16  M x 12   mesh headers: uint32 material id, uint16 first vertex and last
//                vertex (counted from the part's first vertex), uint16 number of
//                indices, uint16 0xCC
//   ..  3T x u16 triangle corners, counted from the first vertex of their mesh
//   ..  V x S    per vertex: position (3 float) if 0x002, normal (3 float) if
//                0x010, u and v (2 float) if 0x100
//   ..  1 byte   0
//
// "VMeshRef", 60 bytes:
//   0   uint32   60            20  float  max x   36  float    max z
//   4   uint32   mesh lib id   24  float  min x   40  float    min z
//   8   uint16   first vertex  28  float  max y   44  float[3] 0, 0, 0
//   10  uint16   vertex count  32  float  min y   56  float    radius
//   12  uint16   first index
//   14  uint16   end index
//   16  uint16   first mesh header
//   18  uint16   mesh count

namespace keelmark {

namespace {

constexpr std::uint16_t kMeshHeaderFlags = 0xCC;

std::uint16_t count16(std::size_t n) { return static_cast<std::uint16_t>(n); }

void widen(VMeshRef& ref, Vec3 p) {
    if (p.x > ref.maxX) ref.maxX = p.x;
    if (p.x < ref.minX) ref.minX = p.x;
    if (p.y > ref.maxY) ref.maxY = p.y;
    if (p.y < ref.minY) ref.minY = p.y;
    if (p.z > ref.maxZ) ref.maxZ = p.z;
    if (p.z < ref.minZ) ref.minZ = p.z;
}

Vec3 unitOrZero(Vec3 v) {
    const float len = length(v);
    return len > 0.0f ? v / len : Vec3{};
}

bool hasCoincidentCorners(Vec3 c0, Vec3 c1, Vec3 c2) { return c0 == c1 || c1 == c2 || c0 == c2; }

// Not normalised again: its length is the sine of the angle at corner 0.
Vec3 triangleNormal(Vec3 c0, Vec3 c1, Vec3 c2) { return cross(unit(c1 - c0), unit(c2 - c0)); }

Status tooMany(std::size_t count, const char* what) {
    return Status::BadModel("the model has " + std::to_string(count) + " " + what + "; a model file holds at most " +
                            std::to_string(kMaxCount));
}

Status checkCounts(const ModelLists& lists) {
    if (lists.vertices.size() > kMaxCount) return tooMany(lists.vertices.size(), "vertices");
    if (3 * lists.triangles.size() > kMaxCount) return tooMany(3 * lists.triangles.size(), "triangle indices");
    if (lists.meshHeaders.size() > kMaxCount) return tooMany(lists.meshHeaders.size(), "meshes");
    return Status::Ok();
}

void reserveFor(ModelLists& lists, msModel* host, const std::vector<MeshGroup>& groups) {
    std::size_t vertices = 0, triangles = 0, meshes = 0;
    for (const MeshGroup& group : groups) {
        for (int index : group.meshes) {
            msMesh* mesh = msModel_GetMeshAt(host, index);
            vertices += static_cast<std::size_t>(msMesh_GetVertexCount(mesh));
            triangles += static_cast<std::size_t>(msMesh_GetTriangleCount(mesh));
        }
        meshes += group.meshes.size();
    }
    lists.parts.reserve(lists.parts.size() + groups.size());
    lists.meshHeaders.reserve(lists.meshHeaders.size() + meshes);
    lists.vertices.reserve(lists.vertices.size() + vertices);
    lists.triangles.reserve(lists.triangles.size() + triangles);
    lists.faces.reserve(lists.faces.size() + triangles);
}

// Appends the vertices of one mesh, adding each one's u + v to the model's texture sum.
void appendVertices(msMesh* mesh, VMeshRef& ref, std::vector<MeshVertex>& vertices, float& textureSum) {
    const int count = msMesh_GetVertexCount(mesh);
    for (int i = 0; i < count; ++i) {
        msVertex* hostVertex = msMesh_GetVertexAt(mesh, i);
        float position[3], uv[2];
        msVertex_GetVertex(hostVertex, position);
        msVertex_GetTexCoords(hostVertex, uv);
        MeshVertex& vertex = vertices.emplace_back();
        vertex.position = {position[0], position[1], position[2]};
        vertex.u = uv[0];
        vertex.v = uv[1];
        textureSum += uv[0] + uv[1];
        widen(ref, vertex.position);
    }
}

// Appends the triangles of one mesh whose vertices are the last `vertexCount`
// entries of the list, with their faces, and sums their normals into the
// vertices. Triangles with two coincident corners are dropped. Returns the
// number kept.
Status appendTriangles(msMesh* mesh, const std::string& meshName, std::uint16_t partIndex, ModelLists& lists,
                       std::size_t& kept) {
    const std::size_t vertexCount = static_cast<std::size_t>(msMesh_GetVertexCount(mesh));
    MeshVertex* vertices = lists.vertices.data() + (lists.vertices.size() - vertexCount);
    const int count = msMesh_GetTriangleCount(mesh);
    kept = 0;
    for (int i = 0; i < count; ++i) {
        Triangle triangle;
        msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, i), triangle.index.data());
        for (std::uint16_t corner : triangle.index) {
            if (corner >= vertexCount) {
                return Status::BadModel("the mesh \"" + meshName + "\" has a triangle corner " +
                                        std::to_string(corner) + " outside its " + std::to_string(vertexCount) +
                                        " vertices");
            }
        }
        MeshVertex& v0 = vertices[triangle.index[0]];
        MeshVertex& v1 = vertices[triangle.index[1]];
        MeshVertex& v2 = vertices[triangle.index[2]];
        const Vec3 c0 = v0.position, c1 = v1.position, c2 = v2.position;
        if (hasCoincidentCorners(c0, c1, c2)) continue;
        const Vec3 n = triangleNormal(c0, c1, c2);
        lists.faces.push_back(FaceRecord{n, c1 - c0, c2 - c0, c0, (c0 + c1 + c2) / 3.0f, partIndex});
        v0.normal = v0.normal + n;
        v1.normal = v1.normal + n;
        v2.normal = v2.normal + n;
        lists.triangles.push_back(triangle);
        ++kept;
    }
    // A vertex no kept triangle uses keeps the normal (0, 0, 0).
    for (std::size_t i = 0; i < vertexCount; ++i) vertices[i].normal = unitOrZero(vertices[i].normal);
    return Status::Ok();
}

void finishPart(PartRecord& part) {
    VMeshRef& ref = part.ref;
    part.centre = {(ref.minX + ref.maxX) * 0.5f, (ref.minY + ref.maxY) * 0.5f, (ref.minZ + ref.maxZ) * 0.5f};
    float radius = 0.0f;
    for (float half : {(ref.maxX - ref.minX) * 0.5f, (ref.maxY - ref.minY) * 0.5f, (ref.maxZ - ref.minZ) * 0.5f}) {
        if (half > radius) radius = half;
    }
    ref.radius = radius;
}

Status appendPart(ModelBuild& build, const MeshGroup& group, float& textureSum) {
    ModelLists& lists = build.lists;
    const std::uint16_t partIndex = count16(lists.parts.size());
    PartRecord part;
    part.name = group.name;  // every member bears it
    VMeshRef& ref = part.ref;
    ref.meshLibraryId = build.meshLibraryId();
    ref.firstVertex = count16(lists.vertices.size());
    ref.firstIndex = ref.endIndex = count16(3 * lists.triangles.size());
    ref.firstMesh = count16(lists.meshHeaders.size());
    std::size_t partVertexCounter = 0;
    for (int index : group.meshes) {
        msMesh* mesh = msModel_GetMeshAt(build.host, index);
        if (msMesh_GetVertexNormalCount(mesh) > 0) lists.vertexFormat |= kFormatNormal;
        ++ref.meshCount;
        MeshHeader header;
        // The material library stores the name trimmed, as every node name.
        header.materialId = NameHash(TrimWhiteSpace(MaterialName(build.host, msMesh_GetMaterialIndex(mesh))));
        appendVertices(mesh, ref, lists.vertices, textureSum);
        std::size_t kept = 0;
        if (Status status = appendTriangles(mesh, group.name, partIndex, lists, kept); !status.ok()) return status;
        const std::size_t vertexCount = static_cast<std::size_t>(msMesh_GetVertexCount(mesh));
        header.firstVertex = count16(partVertexCounter);
        header.lastVertex = count16(partVertexCounter + vertexCount - 1);
        header.indexCount = count16(3 * kept);
        header.flags = kMeshHeaderFlags;
        lists.meshHeaders.push_back(header);
        ref.vertexCount = count16(ref.vertexCount + vertexCount);
        partVertexCounter += vertexCount;
        ref.endIndex = count16(ref.endIndex + 3 * kept);
    }
    finishPart(part);
    lists.parts.push_back(std::move(part));
    return Status::Ok();
}

// Every part but the root part stores its vertices relative to its centre.
void makePartsRelative(ModelLists& lists, std::size_t firstNewPart) {
    for (std::size_t i = firstNewPart < 1 ? 1 : firstNewPart; i < lists.parts.size(); ++i) {
        const PartRecord& part = lists.parts[i];
        MeshVertex* vertex = lists.vertices.data() + part.ref.firstVertex;
        for (std::size_t k = 0; k < part.ref.vertexCount; ++k) vertex[k].position = vertex[k].position - part.centre;
    }
}

void putMeshHeader(BlockWriter& out, const MeshHeader& header) {
    out.u32(header.materialId);
    out.u16(header.firstVertex);
    out.u16(header.lastVertex);
    out.u16(header.indexCount);
    out.u16(header.flags);
}

void putVertex(BlockWriter& out, const MeshVertex& vertex, std::uint32_t format) {
    if (format & kFormatPosition) out.vec3(vertex.position);
    if (format & kFormatNormal) out.vec3(vertex.normal);
    if (format & kFormatTexture) {
        out.f32(vertex.u);
        out.f32(vertex.v);
    }
}

}  // namespace

std::size_t VertexSize(std::uint32_t format) {
    std::size_t size = 0;
    if (format & kFormatPosition) size += 12;
    if (format & kFormatNormal) size += 12;
    if (format & kFormatTexture) size += 8;
    return size;
}

namespace {

// Grouping, counts and the vertex format; the parts' vertices stay in model coordinates.
Status appendParts(ModelBuild& build, const std::vector<MeshGroup>& groups) {
    ModelLists& lists = build.lists;
    lists.vertexFormat = kFormatPosition;
    reserveFor(lists, build.host, groups);
    float textureSum = 0.0f;
    for (const MeshGroup& group : groups) {
        if (Status status = appendPart(build, group, textureSum); !status.ok()) return status;
    }
    if (textureSum != 0.0f) lists.vertexFormat |= kFormatTexture;
    return checkCounts(lists);
}

}  // namespace

Status BuildMeshLists(ModelBuild& build, const std::vector<MeshGroup>& groups) {
    const std::size_t firstNewPart = build.lists.parts.size();
    if (Status status = appendParts(build, groups); !status.ok()) return status;
    makePartsRelative(build.lists, firstNewPart);
    return Status::Ok();
}

Status BuildLevelLists(ModelBuild& build, const std::vector<MeshGroup>& groups, const ModelLists& levelZero) {
    ModelLists& lists = build.lists;
    const std::size_t firstNewPart = lists.parts.size();
    if (Status status = appendParts(build, groups); !status.ok()) return status;
    for (std::size_t i = firstNewPart; i < lists.parts.size(); ++i) {
        PartRecord& part = lists.parts[i];
        const auto same = std::find_if(levelZero.parts.begin(), levelZero.parts.end(),
                                       [&part](const PartRecord& zero) { return zero.name == part.name; });
        if (same == levelZero.parts.end()) {
            return Status::BadModel("the level has a part \"" + part.name + "\" that level 0 does not have");
        }
        part.centre = same->centre;
    }
    lists.vertexFormat = levelZero.vertexFormat;
    makePartsRelative(lists, firstNewPart);
    return Status::Ok();
}

DataBlock MeshDataBlock(const ModelLists& lists) {
    const std::uint32_t format = lists.vertexFormat;
    DataBlock block(kMeshDataHeaderSize + kMeshHeaderSize * lists.meshHeaders.size() +
                    3 * kIndexSize * lists.triangles.size() + VertexSize(format) * lists.vertices.size() +
                    kMeshDataTrailerSize);
    BlockWriter out(block);
    out.u32(kMeshDataHeaderWord0);
    out.u32(kMeshDataHeaderWord1);
    out.u16(count16(lists.meshHeaders.size()));
    out.u16(count16(3 * lists.triangles.size()));
    out.u16(static_cast<std::uint16_t>(format));
    out.u16(count16(lists.vertices.size()));
    for (const MeshHeader& header : lists.meshHeaders) putMeshHeader(out, header);
    for (const Triangle& triangle : lists.triangles) {
        for (std::uint16_t corner : triangle.index) out.u16(corner);
    }
    for (const MeshVertex& vertex : lists.vertices) putVertex(out, vertex, format);
    assert(out.position() + kMeshDataTrailerSize == block.size());
    std::fill(block.end() - kMeshDataTrailerSize, block.end(), 0);
    return block;
}

std::uint32_t WithNormals(std::uint32_t format, bool normals) {
    return normals ? format | kFormatNormal : format & ~kFormatNormal;
}

DataBlock VMeshRefBlock(const VMeshRef& ref) {
    DataBlock block(kVMeshRefSize);
    BlockWriter out(block);
    out.u32(static_cast<std::uint32_t>(kVMeshRefSize));
    out.u32(ref.meshLibraryId);
    out.u16(ref.firstVertex);
    out.u16(ref.vertexCount);
    out.u16(ref.firstIndex);
    out.u16(ref.endIndex);
    out.u16(ref.firstMesh);
    out.u16(ref.meshCount);
    for (float extreme : {ref.maxX, ref.minX, ref.maxY, ref.minY, ref.maxZ, ref.minZ}) out.f32(extreme);
    out.vec3(Vec3{});
    out.f32(ref.radius);
    assert(out.position() == block.size());
    return block;
}

}  // namespace keelmark
