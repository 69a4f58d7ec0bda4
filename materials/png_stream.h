#pragma once
// The PNG file of an image, its pixel data made in pieces of whole rows that
// several threads filter and deflate at once, as pigz does: each piece is raw
// deflate flushed to a byte boundary, the first opens with the zlib header
// and the last closes with the Adler-32 of every filtered row, and each is an
// IDAT chunk of its own. Each row takes the filter whose bytes, read as
// signed, sum to the least, as libpng chooses for an image more than one
// pixel wide and high. Each piece is deflated as runs and Huffman codes
// alone, or with level 1's matches where its first bytes come out smaller
// that way.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "document/block_allocator.h"

namespace keelmark {

// About this many filtered bytes a piece: enough pieces for every CPU even in
// one texture, few enough that the flushes, the Huffman codes and the window
// each piece starts afresh cost a fraction of a percent of the file.
constexpr std::size_t kPngPieceBytes = std::size_t{1} << 18;

struct PngRows {
    const std::uint8_t* pixels;  // blue, green, red (and alpha), the top row first, without gaps
    std::uint32_t width;
    std::uint32_t height;
    int channels;  // 3 or 4
};

// Fills `file` with `header` (the signature and the chunks before the pixel
// data), the IDAT chunks and the IEND chunk. The pieces are shared out with
// those of every other image being encoded at the time, on as many threads as
// this process may use CPUs, so that several images encoded side by side take
// no more threads than one; the thread that makes an image's last piece puts
// its file together while the others go on. Gives false, with the cause in
// `failure`, when memory runs out.
bool MakePngFile(const PngRows& rows, std::span<const std::uint8_t> header, std::size_t pieceBytes, DataBlock& file,
                 std::string& failure);

}  // namespace keelmark
