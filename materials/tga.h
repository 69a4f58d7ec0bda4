#pragma once
// TGA data as the texture library stores it under "MIP0": files from disk
// with their run-length encoding expanded and their pixels top row and left pixel first, and
// the 24-bit header of images converted from other formats.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "document/node_tree.h"

namespace keelmark {

// Turns `data`, the bytes of a TGA file, into its "MIP0" block in place. A
// plain image becomes the file's bytes followed by one zero byte; a run-length encoded one (types 9,
// 10, 11) becomes a new block of exactly header + image ID + colour map +
// pixels, with the plain image type, its image ID zeroed, its colour map kept
// for type 9 and zeroed otherwise. Either way the rows are reversed when the
// descriptor says the file stores them bottom row first, and the pixels of
// each row when it says they run right to left; the descriptor byte is kept
// as the file has it. A header that
// describes more pixel data than the file holds, and run-length data that
// ends early or overruns the image, give the reason and leave `data` empty;
// so do an image of width or height 0 and an image type other than those
// six. Nothing when the block is made.
std::optional<std::string> MakeTgaBlock(DataBlock& data);

// Puts the pixels of an image of that size, in the order its image
// descriptor byte gives (bottom row first unless bit 5 is set, each row right
// pixel first when bit 4 is), top row first and left pixel first. The same
// call puts pixels in that order back in the descriptor's order.
void ReorderTgaPixels(std::uint8_t* pixels, std::size_t bytesPerPixel, std::size_t width, std::size_t height,
                      std::uint8_t descriptor);

// Sizes `block` for an image converted from another format and stored: the
// 18-byte header (no image ID, no colour map, true-colour, 24 bits,
// descriptor 0), 3 bytes per pixel left uninitialised, and the zero byte that
// ends every stored file. Returns where the pixels go: the caller writes every
// pixel byte, or clears the block. Width and height must fit 16 bits.
std::uint8_t* StartConvertedTga(DataBlock& block, std::uint32_t width, std::uint32_t height);

}  // namespace keelmark
