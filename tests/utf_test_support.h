#pragma once
// Helpers of the container tests: a scratch folder, whole-file reads and
// writes, and small documents.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "document/node_tree.h"
#include "tests/scratch_folder.h"
#include "utf/document_walk.h"

namespace keelmark::testing {

inline std::uint32_t WordAt(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

inline void SetWord(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One line per node in document order: depth, name, and the data bytes of
// nodes that have a block. Two documents are equal when their outlines are.
inline std::vector<std::string> Outline(const NodeTree& tree) {
    std::vector<std::string> lines;
    utf::WalkDocument(tree, [&](const UtfNode& node, std::size_t depth) {
        std::string line = std::to_string(depth) + " " + node.name();
        if (const DataBlock* data = node.data()) line += " = [" + std::string(data->begin(), data->end()) + "]";
        lines.push_back(line);
    });
    return lines;
}

}  // namespace keelmark::testing
