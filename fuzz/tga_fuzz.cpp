// TGA expansion and row ordering on any bytes: either a refusal that leaves
// nothing, or a block of one of the two sizes a stored TGA can have.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "materials/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    keelmark::DataBlock block(data, data + size);
    if (keelmark::MakeTgaBlock(block)) {
        if (!block.empty()) std::abort();
        return 0;
    }
    const bool runLength = data[2] == 9 || data[2] == 10 || data[2] == 11;
    if (!runLength && block.size() != size + 1) std::abort();
    if (runLength && block[2] != data[2] - 8) std::abort();
    // Ordering a plain image's rows twice gives the file back.
    if (!runLength) {
        keelmark::DataBlock again(block.begin(), block.end() - 1);
        if (keelmark::MakeTgaBlock(again)) std::abort();
        if (!std::equal(again.begin(), again.end() - 1, data)) std::abort();
    }
    return 0;
}
