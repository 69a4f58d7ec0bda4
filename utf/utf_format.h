#pragma once
// The numbers of the UTF container, shared by the writer and the reader, and
// the little-endian helpers that put and get its 32-bit words.
// The layout itself is described field by field at the top of utf_writer.cpp.

#include <cstddef>
#include <cstdint>

#include "document/byte_order.h"

namespace keelmark::utf {

// The four bytes every container starts with: "UTF ".
inline constexpr std::uint8_t kSignature[4] = {0x55, 0x54, 0x46, 0x20};
inline constexpr std::uint32_t kVersion = 0x101;

// Header words, by byte offset.
namespace header {
inline constexpr std::size_t kSignatureAt = 0;
inline constexpr std::size_t kVersionAt = 4;
inline constexpr std::size_t kTableOffsetAt = 8;
inline constexpr std::size_t kTableSizeAt = 12;
inline constexpr std::size_t kReservedAt = 16;
inline constexpr std::size_t kRecordSizeAt = 20;
inline constexpr std::size_t kStringsOffsetAt = 24;
inline constexpr std::size_t kStringsSizeAt = 28;
inline constexpr std::size_t kStringsSizeAgainAt = 32;
inline constexpr std::size_t kDataOffsetAt = 36;
inline constexpr std::size_t kZeroAt = 40;
inline constexpr std::size_t kZeroSize = 16;
}  // namespace header

inline constexpr std::size_t kHeaderSize = header::kZeroAt + header::kZeroSize;
static_assert(kHeaderSize == 56);

// Node record words, by byte offset within the record.
namespace record {
inline constexpr std::size_t kNextSiblingAt = 0;
inline constexpr std::size_t kNameAt = 4;
inline constexpr std::size_t kKindAt = 8;
inline constexpr std::size_t kReservedAt = 12;
inline constexpr std::size_t kChildOrDataAt = 16;  // folder: first child; leaf: data offset
inline constexpr std::size_t kLengthAt = 20;       // leaf: data length, then five copies
inline constexpr std::size_t kLengthCopies = 6;
}  // namespace record

inline constexpr std::size_t kRecordSize = record::kLengthAt + 4 * record::kLengthCopies;
static_assert(kRecordSize == 44);

// Record kinds.
inline constexpr std::uint32_t kKindFolder = 0x10;
inline constexpr std::uint32_t kKindLeaf = 0x80;

using keelmark::GetU32;
using keelmark::PutU32;

}  // namespace keelmark::utf
