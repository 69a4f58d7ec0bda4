#include "preview/stored_texture.h"

#include <cstring>

#include "document/byte_order.h"
#include "document/node_search.h"
#include "materials/tga_format.h"

// DDS files, little-endian: "DDS ", then a 124-byte header of which these are read
//   12 u32 height   16 u32 width   28 u32 mip level count (0 or 1: one level)
//   80 u32 pixel format flags (4: a four-character code follows; 0x40: plain
//          pixels by the masks below; 1: the alpha mask holds)
//   84 char[4] four-character code: "DXT1", "DXT3", "DXT5"
//   88 u32 bits a plain pixel (24 or 32)
//   92, 96, 100, 104 u32 the red, green, blue and alpha bits of a plain pixel
// and the levels from offset 128 on, the largest first: for a compressed one
// 4x4 pixels a block, 8 bytes a DXT1 block and 16 a DXT3 or DXT5 one; plain
// pixels the top row first.

namespace keelmark::preview {

namespace {

constexpr std::size_t kDdsHeaderEnd = 128;
constexpr std::uint32_t kFourCcFlag = 4;
constexpr std::uint32_t kRgbFlag = 0x40;
constexpr std::uint32_t kAlphaFlag = 1;

struct BlockFormat {
    const char* fourCc;
    SceneTexture::Kind kind;
    std::size_t blockBytes;
};
constexpr BlockFormat kBlockFormats[] = {
    {"DXT1", SceneTexture::Kind::dxt1, 8},
    {"DXT3", SceneTexture::Kind::dxt3, 16},
    {"DXT5", SceneTexture::Kind::dxt5, 16},
};

// The byte of a pixel a mask covers; nothing for a mask that is not one whole byte.
std::optional<std::size_t> maskByte(std::uint32_t mask, std::size_t pixelSize) {
    for (std::size_t byte = 0; byte < pixelSize; ++byte) {
        if (mask == 0xFFu << (8 * byte)) return byte;
    }
    return std::nullopt;
}

// A texture of one level of `width` x `height` RGBA pixels, for a decoder to fill.
SceneTexture rgbaTexture(std::size_t width, std::size_t height) {
    SceneTexture texture;
    texture.levels.push_back({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                              std::vector<std::uint8_t>(width * height * 4)});
    return texture;
}

// The largest level of plain pixels of 24 or 32 bits whose channels are whole bytes, as RGBA.
std::optional<SceneTexture> decodePlainDds(const DataBlock& block, std::string& fault) {
    const std::uint8_t* h = block.data();
    const std::uint32_t bits = GetU32(h + 88), flags = GetU32(h + 80);
    const std::size_t pixelSize = bits / 8;
    fault = "its DDS pixels are neither DXT1, DXT3 or DXT5 blocks nor 24- or 32-bit colour in whole bytes";
    if (bits != 24 && bits != 32) return std::nullopt;
    std::optional<std::size_t> at[4];
    for (int c = 0; c < 3; ++c) {
        if (!(at[c] = maskByte(GetU32(h + 92 + 4 * c), pixelSize))) return std::nullopt;
    }
    if (flags & kAlphaFlag) at[3] = maskByte(GetU32(h + 104), pixelSize);
    const std::size_t width = GetU32(h + 16), height = GetU32(h + 12);
    if (width == 0 || height == 0 || width > 1u << 16 || height > 1u << 16 ||
        width * height * pixelSize > block.size() - kDdsHeaderEnd) {
        fault = "its DDS data ends before its first level's pixels";
        return std::nullopt;
    }
    SceneTexture texture = rgbaTexture(width, height);
    std::uint8_t* const pixels = texture.levels.front().bytes.data();
    const std::uint8_t* in = h + kDdsHeaderEnd;
    for (std::size_t i = 0; i < width * height; ++i, in += pixelSize) {
        for (int c = 0; c < 4; ++c) pixels[4 * i + c] = at[c] ? in[*at[c]] : 255;
    }
    fault.clear();
    return texture;
}

std::optional<SceneTexture> decodeDds(const DataBlock& block, std::string& fault) {
    if (block.size() < kDdsHeaderEnd || std::memcmp(block.data(), "DDS ", 4) != 0) {
        fault = "its \"MIPS\" block is not DDS data";
        return std::nullopt;
    }
    const std::uint8_t* h = block.data();
    if (!(GetU32(h + 80) & kFourCcFlag) && (GetU32(h + 80) & kRgbFlag)) return decodePlainDds(block, fault);
    const BlockFormat* format = nullptr;
    for (const BlockFormat& candidate : kBlockFormats) {
        if ((GetU32(h + 80) & kFourCcFlag) && std::memcmp(h + 84, candidate.fourCc, 4) == 0) format = &candidate;
    }
    if (!format) {
        fault = "its DDS data is not DXT1, DXT3 or DXT5 compressed";
        return std::nullopt;
    }
    SceneTexture texture;
    texture.kind = format->kind;
    std::uint32_t width = GetU32(h + 16), height = GetU32(h + 12);
    const std::uint32_t count = std::max<std::uint32_t>(1, GetU32(h + 28));
    std::size_t at = kDdsHeaderEnd;
    for (std::uint32_t level = 0; level < count && width > 0 && height > 0; ++level) {
        const std::size_t bytes = std::size_t{(width + 3) / 4} * ((height + 3) / 4) * format->blockBytes;
        if (bytes > block.size() - at) break;
        texture.levels.push_back(
            {width, height, std::vector<std::uint8_t>(block.begin() + at, block.begin() + at + bytes)});
        at += bytes;
        if (width == 1 && height == 1) break;
        width = std::max<std::uint32_t>(1, width / 2);
        height = std::max<std::uint32_t>(1, height / 2);
    }
    if (texture.levels.empty()) {
        fault = "its DDS data ends before its first level's blocks";
        return std::nullopt;
    }
    return texture;
}

// True-colour TGA of 24 or 32 bits (blue, green, red, alpha) and 8-bit grey.
std::optional<SceneTexture> decodeTga(const DataBlock& block, std::string& fault) {
    fault = "its \"MIP0\" block is not TGA data the preview draws (true-colour of 24 or 32 bits, or 8-bit grey)";
    if (block.size() < tga::kHeaderSize) return std::nullopt;
    const std::uint8_t* h = block.data();
    const std::uint8_t type = h[tga::kImageTypeOffset], depth = h[tga::kPixelDepthOffset];
    const bool grey = type == tga::kTypeGrey && depth == 8;
    if (!grey && !(type == tga::kTypeTrueColour && (depth == 24 || depth == 32))) return std::nullopt;
    std::size_t colourMap = 0;
    if (h[tga::kColourMapTypeOffset] != 0)
        colourMap =
            std::size_t{GetU16(h + tga::kColourMapLengthOffset)} * ((h[tga::kColourMapEntrySizeOffset] + 7) / 8);
    const std::size_t width = GetU16(h + tga::kWidthOffset), height = GetU16(h + tga::kHeightOffset);
    const std::size_t pixelSize = depth / 8, offset = tga::kHeaderSize + h[tga::kIdLengthOffset] + colourMap;
    if (width == 0 || height == 0 || offset > block.size() || width * height * pixelSize > block.size() - offset)
        return std::nullopt;
    SceneTexture texture = rgbaTexture(width, height);
    std::uint8_t* const pixels = texture.levels.front().bytes.data();
    const std::uint8_t* in = block.data() + offset;
    for (std::size_t i = 0; i < width * height; ++i, in += pixelSize) {
        std::uint8_t* out = pixels + 4 * i;
        out[0] = grey ? in[0] : in[2];
        out[1] = grey ? in[0] : in[1];
        out[2] = in[0];
        out[3] = pixelSize == 4 ? in[3] : 255;
    }
    fault.clear();
    return texture;
}

}  // namespace

std::optional<SceneTexture> DecodeStoredTexture(const UtfNode* stored, std::string& fault) {
    std::optional<SceneTexture> texture;
    if (const UtfNode* dds = ChildNamed(stored, "MIPS"); dds && dds->data()) {
        texture = decodeDds(*dds->data(), fault);
    } else if (const UtfNode* tga = ChildNamed(stored, "MIP0"); tga && tga->data()) {
        texture = decodeTga(*tga->data(), fault);
    } else {
        fault = "it holds neither a \"MIP0\" nor a \"MIPS\" block";
    }
    if (texture) texture->name = stored->name();
    return texture;
}

}  // namespace keelmark::preview
