#pragma once
// What every image conversion must give on any bytes: a refusal that leaves
// nothing, or a 24-bit TGA exactly as large as its header says, with its zero byte.

#include <cstdlib>

#include <optional>
#include <string>

#include "document/node_tree.h"

inline void checkConversion(const std::optional<std::string>& fault, const keelmark::DataBlock& block) {
    if (fault) {
        if (!block.empty()) std::abort();
        return;
    }
    const std::size_t width = block[12] | block[13] << 8, height = block[14] | block[15] << 8;
    if (block.size() != 18 + width * height * 3 + 1 || block[16] != 24 || block.back() != 0) std::abort();
}
