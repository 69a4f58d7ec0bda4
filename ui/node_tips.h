#pragma once
// The text the structure view shows in a node's info tip, rendered from the
// node's name and data block. `keelmark inspect --tips` prints the same texts.

#include <cstddef>
#include <optional>
#include <string>

#include "document/node_tree.h"

namespace keelmark {

// The tree view's info-tip buffer: this many characters, the terminating zero included.
inline constexpr std::size_t kTipCapacity = 1024;

// The tip of a node: its name when it has children, else its data block rendered
// by the node's name or by the block's first bytes; nothing for a leaf without a
// block. The text is cut to `capacity` - 1 characters. A field that lies past the
// block's end reads as 0.
std::optional<std::string> RenderNodeTip(const UtfNode& node, std::size_t capacity = kTipCapacity);

}  // namespace keelmark
