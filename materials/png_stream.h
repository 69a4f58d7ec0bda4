#pragma once
// The pixel data of a PNG image, the zlib stream its IDAT chunks hold, made in
// pieces of whole rows that several threads filter and deflate at once, as
// pigz does: each piece is raw deflate flushed to a byte boundary, the first
// opens with the zlib header and the last closes with the Adler-32 of every
// filtered row. Each row takes the filter whose bytes, read as signed, sum to
// the least, as libpng chooses for an image more than one pixel wide and
// high. Each piece is deflated as runs and Huffman codes alone, or with
// level 1's matches where its first bytes come out smaller that way.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

struct PngPiece {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

// The stream, in pieces to be written in order. The pieces are shared out
// with those of every other image being encoded at the time, on as many
// threads as this process may use CPUs, so that several images encoded side
// by side take no more threads than one. Gives an empty list, with the cause
// in `failure`, when memory runs out.
std::vector<PngPiece> CompressPngRows(const PngRows& rows, std::size_t pieceBytes, std::string& failure);

}  // namespace keelmark
