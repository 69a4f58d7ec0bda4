#include "materials/tga.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "document/byte_order.h"
#include "materials/tga_format.h"

namespace keelmark {
namespace {

// Where the parts of a TGA file lie, from its header.
struct TgaLayout {
    std::uint8_t imageType = 0;
    std::size_t idLength = 0;
    std::size_t colourMapBytes = 0;
    std::size_t pixelOffset = 0;  // header + image ID + colour map
    std::size_t bytesPerPixel = 0;
    std::size_t width = 0;
    std::size_t height = 0;
    std::uint8_t descriptor = 0;  // bit 5: top row first; bit 4: each row right pixel first

    // Widened before multiplying: 65535 x 65535 pixels of 4 bytes need more than 32 bits.
    std::uint64_t pixelCount() const { return std::uint64_t{width} * height; }
    std::uint64_t pixelBytes() const { return pixelCount() * bytesPerPixel; }
    std::size_t rowBytes() const { return width * bytesPerPixel; }
};

constexpr const char* kEndsEarly = "the run-length data ends before the image is complete";

// Rounds up to whole bytes: 15 bits take 2, 24 bits take 3.
std::size_t bitsToBytes(std::size_t bits) { return (bits + 7) / 8; }

// Reads fixed offsets without a length check, so the caller must have made sure of a full header.
TgaLayout readLayout(const std::uint8_t* header) {
    TgaLayout layout;
    layout.imageType = header[tga::kImageTypeOffset];
    layout.idLength = header[tga::kIdLengthOffset];
    // With map type 0 the length and entry size fields are ignored, and the pixels follow the
    // image ID directly.
    if (header[tga::kColourMapTypeOffset] != 0) {
        // Each entry takes whole bytes: 15-bit entries take two.
        layout.colourMapBytes = std::size_t{GetU16(header + tga::kColourMapLengthOffset)} *
                                bitsToBytes(header[tga::kColourMapEntrySizeOffset]);
    }
    layout.pixelOffset = tga::kHeaderSize + layout.idLength + layout.colourMapBytes;
    layout.bytesPerPixel = bitsToBytes(header[tga::kPixelDepthOffset]);
    layout.width = GetU16(header + tga::kWidthOffset);
    layout.height = GetU16(header + tga::kHeightOffset);
    layout.descriptor = header[tga::kDescriptorOffset];
    return layout;
}

bool isPlain(std::uint8_t imageType) {
    return imageType == tga::kTypeColourMapped || imageType == tga::kTypeTrueColour || imageType == tga::kTypeGrey;
}

bool isRunLength(std::uint8_t imageType) {
    return imageType == tga::kTypeColourMapped + tga::kRunLengthOffset ||
           imageType == tga::kTypeTrueColour + tga::kRunLengthOffset ||
           imageType == tga::kTypeGrey + tga::kRunLengthOffset;
}

// Every stored image runs top row first and left pixel first.
void orderPixels(const TgaLayout& layout, DataBlock& block) {
    ReorderTgaPixels(block.data() + layout.pixelOffset, layout.bytesPerPixel, layout.width, layout.height,
                     layout.descriptor);
}

std::optional<std::string> keepPlainImage(const TgaLayout& layout, DataBlock& data) {
    if (layout.pixelOffset > data.size() || layout.pixelBytes() > data.size() - layout.pixelOffset) {
        data.clear();
        return "the TGA header describes more pixel data than the file holds";
    }
    data.push_back(0);
    orderPixels(layout, data);
    return std::nullopt;
}

// Decodes run-length packets into exactly `pixelCount` pixels at `out`.
std::optional<std::string> expandPackets(std::span<const std::uint8_t> packets, const TgaLayout& layout,
                                         std::uint8_t* out) {
    const std::size_t pixelSize = layout.bytesPerPixel;
    const std::uint8_t* in = packets.data();
    std::size_t left = packets.size();
    std::uint64_t pixelsLeft = layout.pixelCount();
    while (pixelsLeft > 0) {
        if (left == 0) return kEndsEarly;
        const std::uint8_t packet = *in++;
        --left;
        const std::size_t count = (packet & (tga::kRunPacket - 1)) + 1u;
        if (count > pixelsLeft) return "the run-length data overruns the image";
        if (packet < tga::kRunPacket) {
            const std::size_t bytes = count * pixelSize;
            if (bytes > left) return kEndsEarly;
            std::memcpy(out, in, bytes);
            in += bytes;
            left -= bytes;
            out += bytes;
        } else {
            if (pixelSize > left) return kEndsEarly;
            for (std::size_t i = 0; i < count; ++i, out += pixelSize) std::memcpy(out, in, pixelSize);
            in += pixelSize;
            left -= pixelSize;
        }
        pixelsLeft -= count;
    }
    return std::nullopt;
}

std::optional<std::string> expandRunLengthImage(std::span<const std::uint8_t> file, const TgaLayout& layout,
                                                DataBlock& block) {
    if (layout.pixelOffset > file.size()) return "the TGA file ends inside its image ID or colour map";
    // A packet of 1 + p bytes yields at most 128 pixels; checking that bound
    // first keeps a tiny file from asking for a huge block.
    const std::size_t packetBytes = file.size() - layout.pixelOffset;
    if (layout.pixelCount() > std::uint64_t{packetBytes} * tga::kRunPacket / (1 + layout.bytesPerPixel)) {
        return kEndsEarly;
    }
    block.assign(layout.pixelOffset + layout.pixelBytes(), 0);
    std::memcpy(block.data(), file.data(), tga::kHeaderSize);
    block[tga::kImageTypeOffset] = layout.imageType - tga::kRunLengthOffset;
    if (block[tga::kImageTypeOffset] == tga::kTypeColourMapped) {
        const std::size_t colourMap = tga::kHeaderSize + layout.idLength;
        std::memcpy(block.data() + colourMap, file.data() + colourMap, layout.colourMapBytes);
    }
    std::optional<std::string> fault =
        expandPackets(file.subspan(layout.pixelOffset), layout, block.data() + layout.pixelOffset);
    if (fault) {
        block.clear();
        return fault;
    }
    orderPixels(layout, block);
    return std::nullopt;
}

// Why the header rules the file out before its pixels are looked at, if it does.
std::optional<std::string> tgaFault(const DataBlock& data) {
    if (data.size() < tga::kHeaderSize) return "the file is too short for a TGA header";
    const TgaLayout layout = readLayout(data.data());
    if (layout.pixelCount() == 0) {
        return "the TGA image has no pixels: it is " + std::to_string(layout.width) + " x " +
               std::to_string(layout.height);
    }
    if (!isPlain(layout.imageType) && !isRunLength(layout.imageType)) {
        return "the TGA image type " + std::to_string(layout.imageType) +
               " is none of the colour-mapped, true-colour and grey types (1, 2, 3, 9, 10, 11)";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> MakeTgaBlock(DataBlock& data) {
    std::optional<std::string> fault = tgaFault(data);
    if (fault) {
        data.clear();
        return fault;
    }
    const TgaLayout layout = readLayout(data.data());
    if (!isRunLength(layout.imageType)) return keepPlainImage(layout, data);
    DataBlock expanded;
    fault = expandRunLengthImage(data, layout, expanded);
    data = std::move(expanded);
    return fault;
}

void ReorderTgaPixels(std::uint8_t* pixels, std::size_t bytesPerPixel, std::size_t width, std::size_t height,
                      std::uint8_t descriptor) {
    const std::size_t rowBytes = width * bytesPerPixel;
    if ((descriptor & tga::kDescriptorTopFirst) == 0) {
        // Swaps rows from both ends inwards. With 5 rows it swaps 0 with 4 and 1 with 3, then
        // stops, leaving row 2 in place; a single row is never swapped.
        for (std::size_t top = 0, bottom = height; top + 1 < bottom; ++top) {
            --bottom;
            std::swap_ranges(pixels + top * rowBytes, pixels + (top + 1) * rowBytes, pixels + bottom * rowBytes);
        }
    }
    if ((descriptor & tga::kDescriptorRightFirst) == 0) return;
    for (std::uint8_t* row = pixels; row != pixels + height * rowBytes; row += rowBytes) {
        for (std::size_t left = 0, right = width; left + 1 < right; ++left) {
            --right;
            // Swaps whole pixels, so the order of the bytes within each pixel is kept.
            std::swap_ranges(row + left * bytesPerPixel, row + (left + 1) * bytesPerPixel, row + right * bytesPerPixel);
        }
    }
}

std::uint8_t* StartConvertedTga(DataBlock& block, std::uint32_t width, std::uint32_t height) {
    assert(width <= 0xFFFF && height <= 0xFFFF);
    // Multiplied as std::size_t, since the product can exceed 32 bits. A 2 x 2 image has 12 pixel
    // bytes and a block of 18 + 12 + 1 = 31.
    const std::size_t pixelBytes = std::size_t{width} * height * tga::kConvertedBytesPerPixel;
    // The decoder writes every pixel byte, so only the header and the last byte are set here.
    block.resize(tga::kHeaderSize + pixelBytes + 1);
    // The fields not set below must read as zero: no image ID, no colour map, descriptor 0.
    std::fill_n(block.begin(), tga::kHeaderSize, 0);
    block.back() = 0;
    block[tga::kImageTypeOffset] = tga::kTypeTrueColour;
    PutU16(block.data() + tga::kWidthOffset, static_cast<std::uint16_t>(width));
    PutU16(block.data() + tga::kHeightOffset, static_cast<std::uint16_t>(height));
    block[tga::kPixelDepthOffset] = tga::kConvertedDepth;
    // The pointer goes into `block`, so it holds only until the block is resized or cleared.
    return block.data() + tga::kHeaderSize;
}

}  // namespace keelmark
