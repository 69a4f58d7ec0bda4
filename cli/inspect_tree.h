#pragma once
// Prints a document as `keelmark inspect` shows it: as indented text, one
// node a line, or as one JSON document.

#include <ostream>

#include "document/node_tree.h"

namespace keelmark::cli {

// Two spaces per level of depth, the name (bytes outside printable ASCII as
// \xNN), and for a node with a data block " [length]". With `tips`, each line
// of the node's info tip follows, two spaces deeper and led by "| ".
void PrintTree(const NodeTree& tree, std::ostream& out, bool tips = false);

// An array of the top-level nodes; each node an object with "name", "size"
// (nodes with a data block), "tip" (with `tips`, when it has one) and
// "children" (nodes with children).
void PrintTreeJson(const NodeTree& tree, std::ostream& out, bool tips = false);

}  // namespace keelmark::cli
