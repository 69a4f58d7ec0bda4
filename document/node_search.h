#pragma once
// The node lookups the model builders share.

#include <string_view>

#include "document/node_tree.h"

namespace keelmark {

// The first node of exactly that name among the descendants of `parent`, in document order.
UtfNode* FindBelow(const NodeTree& tree, const UtfNode* parent, std::string_view name);

// The first child of `parent` (the top level for null) of exactly that name.
UtfNode* FindChild(const NodeTree& tree, const UtfNode* parent, std::string_view name);

// FindBelow, or a new child of `parent` at `position` when there is none.
UtfNode* FindOrInsert(NodeTree& tree, UtfNode* parent, std::string_view name, Position position);

// The first child of `parent` whose name contains `part` (case-sensitive).
UtfNode* ChildContaining(const NodeTree& tree, const UtfNode* parent, std::string_view part);

// The first child of exactly that name, or null (also for a null parent).
const UtfNode* ChildNamed(const UtfNode* parent, std::string_view name);

// The first top-level node, made as "\" when the document is empty.
UtfNode* RootNode(NodeTree& tree);

}  // namespace keelmark
