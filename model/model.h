#pragma once
// The model's lists and records, and the state that the build steps share.
// Every build fills the lists from the host model; the steps then place the
// records in the export document.

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "document/node_tree.h"
#include "document/status.h"
#include "host/ms_model.h"
#include "model/vec3.h"

namespace keelmark {

// Vertex format bits (the Direct3D flexible vertex format).
constexpr std::uint32_t kFormatPosition = 0x002;
constexpr std::uint32_t kFormatNormal = 0x010;
constexpr std::uint32_t kFormatTexture = 0x100;

struct MeshVertex {
    Vec3 position;
    Vec3 normal;
    float u = 0.0f, v = 0.0f;
};

struct MeshHeader {
    std::uint32_t materialId = 0;
    std::uint16_t firstVertex = 0;  // counted from the part's first vertex
    std::uint16_t lastVertex = 0;
    std::uint16_t indexCount = 0;
    std::uint16_t flags = 0xCC;
};

struct Triangle {
    std::array<std::uint16_t, 3> index{};  // counted from the mesh's first vertex
};

struct FaceRecord {
    Vec3 normal;  // not of unit length
    Vec3 edge1, edge2;
    Vec3 corner0;
    Vec3 centroid;
    std::uint16_t part = 0;
};

// Where a part lies in the shared mesh buffer; stored as the 60-byte "VMeshRef" block.
struct VMeshRef {
    std::uint32_t meshLibraryId = 0;
    std::uint16_t firstVertex = 0;
    std::uint16_t vertexCount = 0;
    std::uint16_t firstIndex = 0;
    std::uint16_t endIndex = 0;
    std::uint16_t firstMesh = 0;
    std::uint16_t meshCount = 0;
    float maxX = -200000000.0f, minX = 200000000.0f;
    float maxY = -200000000.0f, minY = 200000000.0f;
    float maxZ = -200000000.0f, minZ = 200000000.0f;
    float radius = 0.0f;
};

struct PartRecord {
    std::string name;
    Vec3 centre;
    std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row by row
    VMeshRef ref;
    // The part's nodes in the export document.
    NodeHandle vmeshRefNode;  // its "VMeshRef" of the current level
    NodeHandle fileNode;      // its file node; the root node in a single model
    NodeHandle wireDataNode;  // its "VWireData", while there is wire data
};

enum class HardpointKind : std::uint8_t { fixed = 0, revolute = 1 };

struct HardpointRecord {
    std::int32_t part = 0;
    std::string name;  // at most 31 characters
    HardpointKind kind = HardpointKind::fixed;
    std::array<float, 9> orientation{};  // local axes as columns, row by row
    Vec3 position;
    float upper = 0.0f, lower = 0.0f;
    Vec3 axis{0.0f, 1.0f, 0.0f};
};

struct ModelLists {
    std::vector<PartRecord> parts;  // the first one is the root part
    std::vector<MeshHeader> meshHeaders;
    std::vector<MeshVertex> vertices;
    std::vector<Triangle> triangles;
    std::vector<FaceRecord> faces;
    std::vector<HardpointRecord> hardpoints;
    std::uint32_t vertexFormat = kFormatPosition;

    void clear();
};

// The state the build steps share; the export dialog owns it.
struct ModelBuild {
    msModel* host = nullptr;
    NodeTree tree;
    ModelLists lists;
    std::string exportPath;
    std::string meshLibraryName;
    int levelNumber = 0;
    DataBlock keptMeshBuffer;
    // What the hardpoint step changed of a marker to make its record, one line each.
    std::vector<std::string> hardpointNotices;
    // When set, the build stamp is this time in UTC instead of the local time.
    std::optional<std::time_t> stampTime;

    // Derives the mesh library name from the export path, the level number and
    // the vertex format and registers it; false, with nothing changed, for an
    // empty export path.
    bool nameMeshLibrary();
    std::uint32_t meshLibraryId() const;
};

}  // namespace keelmark
