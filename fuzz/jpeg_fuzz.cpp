// ConvertJpeg on any bytes, within a size limit that keeps each run small.
#include <cstdint>

#include "fuzz/conversion_check.h"
#include "materials/image_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    keelmark::DataBlock block;
    const keelmark::ConvertLimits limits{.maxPixels = 1u << 22};
    checkConversion(keelmark::ConvertJpeg({data, size}, block, limits), block);
    return 0;
}
