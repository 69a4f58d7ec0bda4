#pragma once
// PNG and JPEG textures converted, in memory, into the 24-bit TGA that the
// texture library stores: the 18-byte header, then blue, green and red bytes
// for every pixel, the top row first. The image's own sample values are kept:
// palette and grey expanded, 16-bit samples cut to their high byte, alpha
// dropped, no gamma or colour-space correction; CMYK and YCCK JPEGs turned
// into blue, green and red by the inks alone.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "document/node_tree.h"
#include "document/status.h"
#include "materials/png_stream.h"

namespace keelmark {

struct ConvertLimits {
    // Larger images are refused rather than allocated. Width and height are
    // further bounded by the 16 bits the TGA header holds.
    std::uint64_t maxPixels = std::uint64_t{16384} * 16384;
};

bool IsPngData(std::span<const std::uint8_t> file);
// Every JPEG stream: the start-of-image marker and the first byte of the next marker.
bool IsJpegData(std::span<const std::uint8_t> file);

// Fill `block` with the converted TGA followed by one zero byte, the form it
// is stored in, and give nothing. An image that cannot be decoded, or that is
// too large, gives the reason and leaves `block` empty. What
// the decoders read through is used: a PNG whose rows are complete whatever
// follows them, a JPEG with stray bytes or a damaged marker chain, but not one
// that ends before its data does.
std::optional<std::string> ConvertPng(std::span<const std::uint8_t> file, DataBlock& block,
                                      const ConvertLimits& limits = {});
std::optional<std::string> ConvertJpeg(std::span<const std::uint8_t> file, DataBlock& block,
                                       const ConvertLimits& limits = {});

// The PNG file of an image given as blue, green, red (and, with 4 channels,
// alpha) bytes, the top row first, rows without gaps. For 3 channels it is the
// image that ConvertPng turns back into exactly these pixels. The rows are
// compressed in pieces of about `pieceBytes` on as many threads as there are
// pieces and free CPUs. Fails only when memory runs out or libpng fails.
Status EncodePng(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, int channels,
                 const std::string& path, DataBlock& png, std::size_t pieceBytes = kPngPieceBytes);

}  // namespace keelmark
