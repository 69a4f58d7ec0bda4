#include "document/node_search.h"

namespace keelmark {

UtfNode* FindBelow(const NodeTree& tree, const UtfNode* parent, std::string_view name) {
    for (UtfNode* child = tree.firstChild(parent); child; child = NodeTree::nextSibling(child)) {
        if (UtfNode* found = tree.findNode(name, child, true, true)) return found;
    }
    return nullptr;
}

UtfNode* FindChild(const NodeTree& tree, const UtfNode* parent, std::string_view name) {
    const UtfNode* first = tree.firstChild(parent);
    return first ? tree.findNode(name, first, false, true) : nullptr;
}

UtfNode* FindOrInsert(NodeTree& tree, UtfNode* parent, std::string_view name, Position position) {
    if (UtfNode* found = FindBelow(tree, parent, name)) return found;
    return tree.insertNode(parent, name, position);
}

UtfNode* ChildContaining(const NodeTree& tree, const UtfNode* parent, std::string_view part) {
    const UtfNode* first = tree.firstChild(parent);
    return first ? tree.findNode(part, first, false, false) : nullptr;
}

const UtfNode* ChildNamed(const UtfNode* parent, std::string_view name) {
    for (const UtfNode* n = parent ? parent->firstChild() : nullptr; n; n = n->nextSibling()) {
        if (n->name() == name) return n;
    }
    return nullptr;
}

UtfNode* RootNode(NodeTree& tree) {
    if (UtfNode* root = tree.root()) return root;
    return tree.insertNode(nullptr, "\\", Position::last);
}

}  // namespace keelmark
