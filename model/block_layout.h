#pragma once
// The sizes, offsets and limits of the model's data blocks, in one place.
// The field-by-field layouts are written down beside the code that writes them.

#include <cstddef>
#include <cstdint>

namespace keelmark {

// Every count in a model file is 16-bit.
constexpr std::size_t kMaxCount = 65535;

// "VMeshData": header, mesh headers, indices, vertices, one trailing zero byte.
constexpr std::uint32_t kMeshDataHeaderWord0 = 1;
constexpr std::uint32_t kMeshDataHeaderWord1 = 4;
constexpr std::size_t kMeshDataHeaderSize = 16;
constexpr std::size_t kMeshHeaderSize = 12;
constexpr std::size_t kIndexSize = 2;
constexpr std::size_t kMeshDataTrailerSize = 1;

// "VMeshRef" record.
constexpr std::size_t kVMeshRefSize = 60;

// The uint32 mesh library id sits at this offset of "VMeshRef" and of "VWireData".
constexpr std::size_t kMeshLibraryIdOffset = 4;

// "VWireData": header, then two uint16 per edge.
constexpr std::size_t kWireHeaderSize = 16;
constexpr std::size_t kWireEdgeSize = 4;

// "Fix": one record per non-root part.
constexpr std::size_t kFixNameSize = 64;
constexpr std::size_t kFixRecordSize = 2 * kFixNameSize + 12 * 4;

// Hardpoint names fill a 32-byte field with its terminating zero.
constexpr std::size_t kMaxHardpointName = 31;

}  // namespace keelmark
