#pragma once
// Reading the plain values of a node's data block: a text, or a row of floats.
// Blocks read from files may be shorter than they should be; nothing is read
// past their end.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "document/node_tree.h"

namespace keelmark {

// A text block up to its first zero byte.
std::string BlockText(const DataBlock& block);

// The node's text block; empty for a null node or a node without data.
std::string TextOf(const UtfNode* node);

// The first `count` little-endian floats of the node's block; none for a
// null node, a node without data, or a block shorter than that.
std::optional<std::vector<float>> FloatsOf(const UtfNode* node, std::size_t count);

}  // namespace keelmark
