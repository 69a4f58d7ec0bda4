#include "document/block_values.h"

#include <algorithm>

#include "document/byte_order.h"

namespace keelmark {

std::string BlockText(const DataBlock& block) {
    return std::string(block.begin(), std::find(block.begin(), block.end(), 0));
}

std::string TextOf(const UtfNode* node) { return node && node->data() ? BlockText(*node->data()) : std::string(); }

std::optional<std::vector<float>> FloatsOf(const UtfNode* node, std::size_t count) {
    if (!node || !node->data() || node->data()->size() < 4 * count) return std::nullopt;
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = GetF32(node->data()->data() + 4 * i);
    return values;
}

}  // namespace keelmark
