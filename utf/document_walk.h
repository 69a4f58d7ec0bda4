#pragma once
// A walk over the document in document order: a node, then its children with
// their subtrees, then its next sibling. No recursion, whatever the depth.

#include <cstddef>

#include "document/node_tree.h"

namespace keelmark::utf {

// Calls visit(node, depth) for every node; top-level nodes have depth 0.
template <typename Visit>
void WalkDocument(const NodeTree& tree, Visit&& visit) {
    std::size_t depth = 0;
    for (const UtfNode* node = tree.firstChild(nullptr); node;) {
        visit(*node, depth);
        if (node->firstChild()) {
            node = node->firstChild();
            ++depth;
            continue;
        }
        while (!node->nextSibling()) {
            node = node->parent();
            if (!node) return;
            --depth;
        }
        node = node->nextSibling();
    }
}

}  // namespace keelmark::utf
