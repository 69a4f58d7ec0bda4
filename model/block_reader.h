#pragma once
// Reading back the model's data blocks that the builders write: "VMeshData",
// "VMeshRef" and "Fix". The layouts are written down beside their writers
// (mesh_lists.cpp, compound.cpp); every read stays inside its block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/node_tree.h"
#include "model/model.h"
#include "model/vec3.h"

namespace keelmark {

// The counts of a "VMeshData" block and where its parts start.
struct MeshDataView {
    const DataBlock* block = nullptr;
    std::uint16_t meshCount = 0;
    std::uint16_t indexCount = 0;
    std::uint32_t vertexFormat = 0;
    std::uint16_t vertexCount = 0;
    std::size_t headersAt = 0, indicesAt = 0, verticesAt = 0;
    std::size_t vertexSize = 0;

    MeshHeader meshHeader(std::size_t index) const;
    std::uint16_t index(std::size_t at) const;
    MeshVertex vertex(std::size_t index) const;
};

// The vertex formats the builders write: position, with normals and/or texture coordinates.
bool IsWrittenVertexFormat(std::uint32_t format);

// Why the block cannot be read (shorter than its header, or than its counts
// need, or of a vertex format not written here), or nothing when it can.
// A block may be longer than its content.
std::optional<std::string> ViewMeshData(const DataBlock& block, MeshDataView& view);

// None when the block is shorter than the record.
std::optional<VMeshRef> ReadVMeshRef(const DataBlock& block);

struct FixEntry {
    std::string parent;  // object names
    std::string child;
    Vec3 origin;
    std::array<float, 9> rotation{};  // row by row
};

// The whole records of a "Fix" block; a trailing partial record is not read.
std::vector<FixEntry> ReadFixRecords(const DataBlock& block);

}  // namespace keelmark
