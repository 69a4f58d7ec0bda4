#include "model/block_reader.h"

#include <algorithm>

#include "document/byte_order.h"
#include "model/block_layout.h"
#include "model/mesh_lists.h"

namespace keelmark {

namespace {

Vec3 vec3At(const std::uint8_t* at) { return {GetF32(at), GetF32(at + 4), GetF32(at + 8)}; }

// A field with no zero byte yields all `width` characters, since the search stops at the field's
// end.
std::string fixedText(const std::uint8_t* at, std::size_t width) {
    const std::uint8_t* end = std::find(at, at + width, 0);
    return std::string(at, end);
}

}  // namespace

bool IsWrittenVertexFormat(std::uint32_t format) {
    // Clearing the two optional bits must leave exactly the position bit, so a format without a
    // position or with another bit set is refused.
    return (format & ~(kFormatNormal | kFormatTexture)) == kFormatPosition;
}

std::optional<std::string> ViewMeshData(const DataBlock& block, MeshDataView& view) {
    if (block.size() < kMeshDataHeaderSize) {
        return "the block holds " + std::to_string(block.size()) + " bytes, fewer than its " +
               std::to_string(kMeshDataHeaderSize) + "-byte header";
    }
    // The view keeps only a pointer, so the block must outlive it and keep its size. A refused
    // block can leave the view partly filled; use it only after nothing is returned.
    view.block = &block;
    view.meshCount = GetU16(block.data() + 8);
    view.indexCount = GetU16(block.data() + 10);
    view.vertexFormat = GetU16(block.data() + 12);
    view.vertexCount = GetU16(block.data() + 14);
    if (!IsWrittenVertexFormat(view.vertexFormat)) {
        char format[16];
        std::snprintf(format, sizeof format, "0x%x", view.vertexFormat);
        return std::string("its vertex format ") + format + " is not one this program reads";
    }
    view.vertexSize = VertexSize(view.vertexFormat);
    view.headersAt = kMeshDataHeaderSize;
    view.indicesAt = view.headersAt + kMeshHeaderSize * view.meshCount;
    view.verticesAt = view.indicesAt + kIndexSize * view.indexCount;
    // With 1 mesh, 3 indices and 3 vertices of 12 bytes, the indices start at 28, the vertices at
    // 34, and 70 bytes are needed. The trailing zero byte is not demanded.
    const std::size_t needed = view.verticesAt + view.vertexSize * view.vertexCount;
    if (needed > block.size()) {
        return "its counts (" + std::to_string(view.meshCount) + " meshes, " + std::to_string(view.indexCount) +
               " indices, " + std::to_string(view.vertexCount) + " vertices) need " + std::to_string(needed) +
               " bytes, the block holds " + std::to_string(block.size());
    }
    return std::nullopt;
}

// `i` must be below meshCount.
MeshHeader MeshDataView::meshHeader(std::size_t i) const {
    const std::uint8_t* at = block->data() + headersAt + kMeshHeaderSize * i;
    return MeshHeader{GetU32(at), GetU16(at + 4), GetU16(at + 6), GetU16(at + 8), GetU16(at + 10)};
}

std::uint16_t MeshDataView::index(std::size_t at) const { return GetU16(block->data() + indicesAt + kIndexSize * at); }

MeshVertex MeshDataView::vertex(std::size_t i) const {
    const std::uint8_t* at = block->data() + verticesAt + vertexSize * i;
    MeshVertex vertex;
    vertex.position = vec3At(at);
    at += 12;
    // The optional fields are packed: texture coordinates start at byte 24 after a normal, but at
    // byte 12 without one.
    if (vertexFormat & kFormatNormal) {
        vertex.normal = vec3At(at);
        at += 12;
    }
    if (vertexFormat & kFormatTexture) {
        vertex.u = GetF32(at);
        vertex.v = GetF32(at + 4);
    }
    return vertex;
}

std::optional<VMeshRef> ReadVMeshRef(const DataBlock& block) {
    if (block.size() < kVMeshRefSize) return std::nullopt;
    const std::uint8_t* at = block.data();
    VMeshRef ref;
    ref.meshLibraryId = GetU32(at + 4);
    ref.firstVertex = GetU16(at + 8);
    ref.vertexCount = GetU16(at + 10);
    ref.firstIndex = GetU16(at + 12);
    ref.endIndex = GetU16(at + 14);
    ref.firstMesh = GetU16(at + 16);
    ref.meshCount = GetU16(at + 18);
    ref.maxX = GetF32(at + 20);
    ref.minX = GetF32(at + 24);
    ref.maxY = GetF32(at + 28);
    ref.minY = GetF32(at + 32);
    ref.maxZ = GetF32(at + 36);
    ref.minZ = GetF32(at + 40);
    // Bytes 44 to 55 are skipped, as are the first four.
    ref.radius = GetF32(at + 56);
    return ref;
}

std::vector<FixEntry> ReadFixRecords(const DataBlock& block) {
    std::vector<FixEntry> entries;
    // `at` advances only past a whole record, so the unsigned subtraction cannot wrap. A 400-byte
    // block gives records at 0 and 176, then stops with 48 bytes left.
    for (std::size_t at = 0; block.size() - at >= kFixRecordSize; at += kFixRecordSize) {
        const std::uint8_t* record = block.data() + at;
        FixEntry& entry = entries.emplace_back();
        entry.parent = fixedText(record, kFixNameSize);
        entry.child = fixedText(record + kFixNameSize, kFixNameSize);
        entry.origin = vec3At(record + 2 * kFixNameSize);
        for (std::size_t k = 0; k < 9; ++k) entry.rotation[k] = GetF32(record + 2 * kFixNameSize + 12 + 4 * k);
    }
    return entries;
}

}  // namespace keelmark
