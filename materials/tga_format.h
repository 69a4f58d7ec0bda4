#pragma once
// The numbers of the TGA image format as the texture library reads and writes
// them. Every field is little-endian.
//
// Header, 18 bytes:
//   0  u8   ID length: bytes of image ID that follow the header
//   1  u8   colour-map type: 0 none, otherwise a colour map follows the image ID
//   2  u8   image type: 1/2/3 colour-mapped/true-colour/grey, 9/10/11 the same run-length encoded
//   3  u16  first colour-map entry (not used here)
//   5  u16  colour-map length, in entries
//   7  u8   colour-map entry size, in bits
//   8  u16  x origin, 10 u16 y origin (not used here)
//   12 u16  width, 14 u16 height, in pixels
//   16 u8   pixel depth, in bits
//   17 u8   image descriptor: bit 5 set when the top row comes first, bit 4 set when
//           each row runs from its right pixel to its left
// Then the image ID, the colour map and the pixel rows, without gaps.

#include <cstddef>
#include <cstdint>

namespace keelmark::tga {

constexpr std::size_t kHeaderSize = 18;

constexpr std::size_t kIdLengthOffset = 0;
constexpr std::size_t kColourMapTypeOffset = 1;
constexpr std::size_t kImageTypeOffset = 2;
constexpr std::size_t kColourMapLengthOffset = 5;
constexpr std::size_t kColourMapEntrySizeOffset = 7;
constexpr std::size_t kWidthOffset = 12;
constexpr std::size_t kHeightOffset = 14;
constexpr std::size_t kPixelDepthOffset = 16;
constexpr std::size_t kDescriptorOffset = 17;

constexpr std::uint8_t kTypeColourMapped = 1;
constexpr std::uint8_t kTypeTrueColour = 2;
constexpr std::uint8_t kTypeGrey = 3;
// A run-length encoded type is its plain type plus this.
constexpr std::uint8_t kRunLengthOffset = 8;

constexpr std::uint8_t kDescriptorTopFirst = 0x20;
constexpr std::uint8_t kDescriptorRightFirst = 0x10;

// Run-length packets: a header byte below this copies (byte + 1) pixels that
// follow; from it on, the one pixel that follows is written (byte - this + 1) times.
constexpr std::uint8_t kRunPacket = 128;

// The conversion writes 24-bit blue-green-red pixels.
constexpr std::uint8_t kConvertedDepth = 24;
constexpr std::size_t kConvertedBytesPerPixel = 3;

}  // namespace keelmark::tga
