#pragma once
// PNG files written for the benchmarks' textures.

#include <cstdint>
#include <string>

namespace keelmark::bench {

// Writes `pixels` (rows top first, 8-bit RGB when `channels` is 3, RGBA when
// it is 4) as a PNG file of `width` x `height`; throws std::runtime_error
// when it cannot.
void WritePngFile(const std::string& path, const std::uint8_t* pixels, int width, int height, int channels);

}  // namespace keelmark::bench
