#include "materials/material_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <optional>

#include "document/block_values.h"
#include "document/byte_order.h"
#include "document/node_search.h"
#include "document/text.h"
#include "materials/image_convert.h"
#include "materials/tga.h"
#include "materials/tga_format.h"

// The material blocks are laid out beside their writer (material_library.cpp).
// A stored texture ("texture library" / <stored name> / "MIP0" or "MIPS") is
// the file's bytes and one zero byte, except that TGA rows stand top row first
// and a run-length TGA is stored expanded without the zero byte; a converted
// PNG or JPEG is a 24-bit TGA named <name>TGA.

namespace keelmark {

namespace {

using Colour = std::array<float, 4>;

constexpr std::string_view kConvertedSuffix = "TGA";

const UtfNode* libraryNode(const NodeTree& tree, std::string_view name) { return ChildNamed(tree.root(), name); }

Colour colourOf(const UtfNode* material, std::string_view name) {
    Colour colour{0, 0, 0, 0};
    const UtfNode* node = ChildNamed(material, name);
    if (!node || !node->data()) return colour;
    // Takes as many whole floats as the block holds and leaves the rest zero: 16 bytes give four
    // components, 10 bytes give two.
    for (std::size_t i = 0; i < 4 && 4 * i + 4 <= node->data()->size(); ++i)
        colour[i] = GetF32(node->data()->data() + 4 * i);
    return colour;
}

void useTexture(const std::string& name, std::vector<std::string>& used) {
    if (!name.empty() && std::find(used.begin(), used.end(), name) == used.end()) used.push_back(name);
}

// The stored name becomes a file name, so it may not hold a separator of either kind, be a dot
// directory, or contain a zero byte, at which C file functions would cut it short.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool endsWith(std::string_view text, std::string_view end) {
    // The length is tested first, because with a suffix longer than the text the start position
    // would wrap round and substr would throw.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The header the conversion writes for an image of this size.
bool isConvertedHeader(const DataBlock& block) {
    if (block.size() < tga::kHeaderSize) return false;
    DataBlock expected;
    // Builds the header afresh from the block's own width and height, then asks for the same total
    // size, the same header bytes and a closing zero. A TGA with an ID field or another descriptor
    // fails this and is handled as an ordinary TGA.
    StartConvertedTga(expected, GetU16(block.data() + tga::kWidthOffset), GetU16(block.data() + tga::kHeightOffset));
    return expected.size() == block.size() &&
           std::equal(expected.begin(), expected.begin() + tga::kHeaderSize, block.begin()) && block.back() == 0;
}

struct StoredTga {
    std::size_t pixelOffset = 0, rowBytes = 0, width = 0, height = 0, pixelBytes = 0, bytesPerPixel = 0;
};

std::optional<StoredTga> layoutOf(const DataBlock& block) {
    if (block.size() < tga::kHeaderSize) return std::nullopt;
    const std::uint8_t* h = block.data();
    StoredTga layout;
    std::size_t colourMap = 0;
    if (h[tga::kColourMapTypeOffset] != 0) {
        // Entry bits are rounded up to whole bytes, so a 15-bit entry takes 2. A map of 256
        // entries of 24 bits takes 768 bytes, which puts the pixels at 18 + 768 = 786 when there
        // is no ID field.
        colourMap =
            std::size_t{GetU16(h + tga::kColourMapLengthOffset)} * ((h[tga::kColourMapEntrySizeOffset] + 7) / 8);
    }
    layout.pixelOffset = tga::kHeaderSize + h[tga::kIdLengthOffset] + colourMap;
    layout.bytesPerPixel = (h[tga::kPixelDepthOffset] + 7) / 8;
    layout.width = GetU16(h + tga::kWidthOffset);
    layout.rowBytes = layout.width * layout.bytesPerPixel;
    layout.height = GetU16(h + tga::kHeightOffset);
    layout.pixelBytes = layout.rowBytes * layout.height;
    // The first test keeps the subtraction in the second from wrapping. Bytes after the pixels are
    // allowed, as a block may end in a zero byte or carry more data there.
    if (layout.pixelOffset > block.size() || layout.pixelBytes > block.size() - layout.pixelOffset) return std::nullopt;
    return layout;
}

// Raw packets of at most 128 pixels each, which the library expands back to the same pixels.
void encodeRunLength(const std::uint8_t* pixels, std::size_t count, std::size_t pixelSize, DataBlock& out) {
    for (std::size_t at = 0; at < count;) {
        // The leading byte of a raw packet is its pixel count less one, which stays below 128 and
        // so leaves the run-length bit clear. 300 pixels become packets of 128, 128 and 44 with
        // leading bytes 127, 127 and 43.
        const std::size_t run = std::min<std::size_t>(tga::kRunPacket, count - at);
        out.push_back(static_cast<std::uint8_t>(run - 1));
        out.insert(out.end(), pixels + at * pixelSize, pixels + (at + run) * pixelSize);
        at += run;
    }
}

// A stored TGA back as its file: rows and their pixels in the order the header says, and a
// block without the zero byte (an expanded run-length image) encoded again.
Status tgaFile(const DataBlock& block, const std::string& storedName, const std::string& path, TextureFile& file) {
    const std::optional<StoredTga> layout = layoutOf(block);
    if (!layout) return Status::BadFile(path, "the texture \"" + storedName + "\" is not readable TGA data");
    file.extension = ".tga";
    const bool expanded = block.size() == layout->pixelOffset + layout->pixelBytes;
    DataBlock pixels(block.begin() + static_cast<std::ptrdiff_t>(layout->pixelOffset),
                     block.begin() + static_cast<std::ptrdiff_t>(layout->pixelOffset + layout->pixelBytes));
    ReorderTgaPixels(pixels.data(), layout->bytesPerPixel, layout->width, layout->height,
                     block[tga::kDescriptorOffset]);
    if (expanded) {
        file.bytes.assign(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(layout->pixelOffset));
        file.bytes[tga::kImageTypeOffset] =
            static_cast<std::uint8_t>(file.bytes[tga::kImageTypeOffset] + tga::kRunLengthOffset);
        const std::size_t count = layout->bytesPerPixel ? layout->pixelBytes / layout->bytesPerPixel : 0;
        encodeRunLength(pixels.data(), count, layout->bytesPerPixel, file.bytes);
        return Status::Ok();
    }
    file.bytes.assign(block.begin(), block.end() - 1);
    std::copy(pixels.begin(), pixels.end(), file.bytes.begin() + static_cast<std::ptrdiff_t>(layout->pixelOffset));
    return Status::Ok();
}

constexpr std::string_view kDdsSignature = "DDS ";

}  // namespace

const UtfNode* FindMaterialLibrary(const NodeTree& tree) { return libraryNode(tree, "material library"); }
const UtfNode* FindTextureLibrary(const NodeTree& tree) { return libraryNode(tree, "texture library"); }

std::vector<std::string> ReadMaterials(const UtfNode* library, msModel* host) {
    std::vector<std::string> used;
    for (const UtfNode* node = library ? library->firstChild() : nullptr; node; node = node->nextSibling()) {
        if (node->name() == "material count") continue;
        msMaterial* material = msModel_GetMaterialAt(host, msModel_AddMaterial(host));
        msMaterial_SetName(material, node->name().c_str());
        const Colour diffuse = colourOf(node, "Dc"), emissive = colourOf(node, "Ec");
        const Colour ambient = colourOf(node, "Ac"), specular = colourOf(node, "Sc");
        msMaterial_SetDiffuse(material, diffuse.data());
        msMaterial_SetEmissive(material, emissive.data());
        msMaterial_SetAmbient(material, ambient.data());
        msMaterial_SetSpecular(material, specular.data());
        const UtfNode* oc = ChildNamed(node, "Oc");
        msMaterial_SetTransparency(material,
                                   oc && oc->data() && oc->data()->size() >= 4 ? GetF32(oc->data()->data()) : 1.0f);
        const std::string alpha = TextOf(ChildNamed(node, "Et_name")),
                          diffuseTexture = TextOf(ChildNamed(node, "Dt_name"));
        msMaterial_SetAlphaTexture(material, alpha.c_str());
        msMaterial_SetDiffuseTexture(material, diffuseTexture.c_str());
        useTexture(alpha, used);
        useTexture(diffuseTexture, used);
    }
    return used;
}

Status TexturePngFor(const UtfNode* textures, const std::string& storedName, const std::string& path,
                     TextureFile& file) {
    if (Status status = TextureFileFor(textures, storedName, path, file); !status.ok()) return status;
    if (file.extension == ".png") return Status::Ok();
    const UtfNode* mip0 = ChildNamed(ChildNamed(textures, storedName), "MIP0");
    if (!mip0)
        return Status::BadFile(
            path, "the texture \"" + storedName + "\" is DDS data, which glTF holds only through an extension");
    const DataBlock& block = *mip0->data();
    const std::optional<StoredTga> layout = layoutOf(block);
    const std::uint8_t type = block[tga::kImageTypeOffset] & static_cast<std::uint8_t>(~tga::kRunLengthOffset);
    const std::uint8_t depth = block[tga::kPixelDepthOffset];
    const std::uint8_t mapDepth = block[tga::kColourMapEntrySizeOffset];
    const bool trueColour = type == tga::kTypeTrueColour && (depth == 24 || depth == 32);
    const bool mapped = type == tga::kTypeColourMapped && depth == 8 && block[tga::kColourMapTypeOffset] != 0 &&
                        (mapDepth == 24 || mapDepth == 32);
    if (!layout || !(trueColour || mapped || (type == tga::kTypeGrey && depth == 8))) {
        return Status::BadFile(
            path, "the texture \"" + storedName + "\" is TGA data of a kind this program does not turn into PNG");
    }
    // Stored rows stand top row first; blue, green, red (alpha), grey, or colour-map entries of those.
    const std::size_t entryBytes = mapped ? mapDepth / 8u : layout->bytesPerPixel;
    const int channels = (mapped ? mapDepth : depth) == 32 ? 4 : 3;
    const std::size_t width = GetU16(block.data() + tga::kWidthOffset), pixelCount = width * layout->height;
    const std::uint8_t* map = block.data() + tga::kHeaderSize + block[tga::kIdLengthOffset];
    const std::size_t mapEntries = GetU16(block.data() + tga::kColourMapLengthOffset);
    const std::uint16_t firstEntry = GetU16(block.data() + 3);
    DataBlock pixels(pixelCount * static_cast<std::size_t>(channels));
    const std::uint8_t* in = block.data() + layout->pixelOffset;
    for (std::size_t i = 0; i < pixelCount; ++i) {
        const std::uint8_t* pixel = in + i * layout->bytesPerPixel;
        if (mapped) {
            const std::size_t entry = pixel[0] >= firstEntry ? pixel[0] - firstEntry : 0;
            pixel = map + std::min(entry, mapEntries - 1) * entryBytes;
        }
        for (int c = 0; c < channels; ++c) pixels[i * channels + c] = type == tga::kTypeGrey ? pixel[0] : pixel[c];
    }
    file.extension = ".png";
    file.alphaDropped = channels == 4;
    return EncodePng(pixels, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(layout->height), channels,
                     storedName, file.bytes);
}

std::string TextureFault(const UtfNode* texture) {
    if (const UtfNode* dds = ChildNamed(texture, "MIPS")) {
        const DataBlock* data = dds->data();
        if (data && data->size() > kDdsSignature.size() &&
            std::equal(kDdsSignature.begin(), kDdsSignature.end(), data->begin())) {
            return {};
        }
        return "its \"MIPS\" block is not DDS data";
    }
    const UtfNode* mip0 = ChildNamed(texture, "MIP0");
    if (!mip0 || !mip0->data()) return "it holds neither a \"MIP0\" nor a \"MIPS\" block";
    const std::optional<StoredTga> layout = layoutOf(*mip0->data());
    if (!layout) return "its \"MIP0\" block is not readable TGA data";
    const std::uint8_t type = (*mip0->data())[tga::kImageTypeOffset];
    const std::uint8_t plainType = type & static_cast<std::uint8_t>(~tga::kRunLengthOffset);
    if (plainType < tga::kTypeColourMapped || plainType > tga::kTypeGrey) {
        return "its \"MIP0\" block has the TGA image type " + std::to_string(type) + ", which is no image type";
    }
    if (layout->width == 0 || layout->height == 0) {
        return "its \"MIP0\" block is a TGA image of " + std::to_string(layout->width) + " x " +
               std::to_string(layout->height) + " pixels, which has no pixels";
    }
    return {};
}

Status TextureFileFor(const UtfNode* textures, const std::string& storedName, const std::string& path,
                      TextureFile& file) {
    if (!isPlainFileName(storedName)) {
        return Status::BadFile(path, "the texture name \"" + storedName + "\" is not a plain file name");
    }
    const UtfNode* texture = ChildNamed(textures, storedName);
    if (!texture) return Status::BadFile(path, "the texture \"" + storedName + "\" is not in its texture library");
    if (const UtfNode* dds = ChildNamed(texture, "MIPS"); dds && dds->data() && !dds->data()->empty()) {
        file.extension = ".dds";
        file.bytes.assign(dds->data()->begin(), dds->data()->end() - 1);
        return Status::Ok();
    }
    const UtfNode* mip0 = ChildNamed(texture, "MIP0");
    if (!mip0 || !mip0->data()) return Status::BadFile(path, "the texture \"" + storedName + "\" holds no image");
    const DataBlock& block = *mip0->data();
    if (endsWith(storedName, kConvertedSuffix) && isConvertedHeader(block)) {
        file.extension = ".png";
        const std::span<const std::uint8_t> pixels(block.data() + tga::kHeaderSize,
                                                   block.size() - tga::kHeaderSize - 1);
        return EncodePng(pixels, GetU16(block.data() + tga::kWidthOffset), GetU16(block.data() + tga::kHeightOffset),
                         static_cast<int>(tga::kConvertedBytesPerPixel), storedName, file.bytes);
    }
    return tgaFile(block, storedName, path, file);
}

std::string TextureFileNames::take(const std::string& storedName, const std::string& extension) {
    const std::string stem = std::filesystem::path(storedName).stem().string();
    for (const std::string& name : {stem + extension, storedName + extension}) {
        if (taken_.insert(AsciiLowerCase(name)).second) return name;
    }
    // Only a stored name that is itself another's name with its extension doubled comes here.
    for (int n = 2;; ++n) {
        const std::string name = storedName + "-" + std::to_string(n) + extension;
        if (taken_.insert(AsciiLowerCase(name)).second) return name;
    }
}

}  // namespace keelmark
