#include "document/node_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keelmark {
namespace {

std::vector<std::string> childNames(const NodeTree& tree, const UtfNode* parent) {
    std::vector<std::string> names;
    for (const UtfNode* n = tree.firstChild(parent); n; n = NodeTree::nextSibling(n)) names.push_back(n->name());
    return names;
}

TEST(NodeTree, SortedInsertionIgnoresCaseAndKeepsEqualNamesInArrivalOrder) {
    NodeTree tree;
    UtfNode* parent = tree.insertNode(nullptr, "\\", Position::last);
    tree.insertNode(parent, "b", Position::sorted);
    tree.insertNode(parent, "A", Position::sorted);
    tree.insertNode(parent, "a", Position::sorted);
    EXPECT_EQ(childNames(tree, parent), (std::vector<std::string>{"A", "a", "b"}));

    UtfNode* cmpnd = tree.insertNode(parent, "Cmpnd", Position::first);
    tree.insertNode(cmpnd, "Root", Position::sorted);
    tree.insertNode(cmpnd, "Part_Wing_lod1", Position::sorted);
    tree.insertNode(cmpnd, "Cons", Position::first);
    EXPECT_EQ(childNames(tree, cmpnd), (std::vector<std::string>{"Cons", "Part_Wing_lod1", "Root"}));
}

TEST(NodeTree, LookupModes) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    UtfNode* cmpnd = tree.insertNode(root, "Cmpnd", Position::last);
    tree.insertNode(cmpnd, "Cons", Position::last);
    UtfNode* wing = tree.insertNode(root, "Wing_lod1.3db", Position::last);

    EXPECT_EQ(tree.findNode("Cmpnd", nullptr, true, true), cmpnd);
    EXPECT_EQ(tree.findNode("Cmpnd", root, false, true), nullptr);
    EXPECT_EQ(tree.findNode("cmpnd", nullptr, true, true), nullptr);
    EXPECT_EQ(tree.findNode("lod1", root->firstChild(), false, false), wing);
    EXPECT_EQ(tree.findNode("LOD1", root->firstChild(), false, false), nullptr);
    EXPECT_EQ(tree.findNode("Cons", wing, true, true), nullptr) << "a deep search stays inside its start";
    EXPECT_EQ(tree.findNode("x", nullptr, false, false), nullptr);
    EXPECT_EQ(tree.nodeCount(), 4u);
}

TEST(NodeTree, RemovingBranchesReleasesTheirNodes) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    UtfNode* lib = tree.insertNode(root, "material library", Position::last);
    tree.setNodeData(tree.insertNode(lib, "material count", Position::last), DataBlock(8, 0));
    tree.insertNode(root, "Cmpnd", Position::last);
    tree.insertNode(root, "material library", Position::last);
    tree.insertNode(lib, "texture library", Position::last);
    tree.removeChildren(root, "texture library");
    EXPECT_EQ(tree.nodeCount(), 6u) << "only children of the node are removed";
    tree.removeChildren(root, "material library");
    EXPECT_EQ(childNames(tree, root), (std::vector<std::string>{"Cmpnd"}));
    EXPECT_EQ(tree.nodeCount(), 2u);
    tree.deleteChildren(root);
    EXPECT_FALSE(root->hasChildren());
    EXPECT_FALSE(root->hasData());
    tree.deleteChildren(nullptr);
    EXPECT_EQ(tree.nodeCount(), 0u);
    EXPECT_EQ(tree.root(), nullptr);
}

TEST(NodeTree, HandlesOfRemovedNodesResolveToNothingEvenWhenTheirSlotIsReused) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    UtfNode* branch = tree.insertNode(root, "branch", Position::last);
    UtfNode* leaf = tree.appendLeaf(branch, "leaf", DataBlock{1});
    const NodeHandle rootHandle = tree.handleOf(root);
    const NodeHandle leafHandle = tree.handleOf(leaf);
    EXPECT_EQ(tree.resolve(leafHandle), leaf);
    EXPECT_EQ(tree.resolve(tree.handleOf(nullptr)), nullptr);
    EXPECT_EQ(tree.resolve(NodeHandle{}), nullptr);

    tree.removeNode(branch);  // the leaf goes with its folder
    EXPECT_EQ(tree.resolve(leafHandle), nullptr);
    UtfNode* successor = tree.insertNode(root, "successor", Position::last);
    UtfNode* second = tree.insertNode(root, "second", Position::last);
    EXPECT_EQ(tree.resolve(leafHandle), nullptr) << "a new node in the old slot is not the old node";
    EXPECT_EQ(tree.resolve(tree.handleOf(successor)), successor);
    EXPECT_EQ(tree.resolve(tree.handleOf(second)), second);
    EXPECT_EQ(tree.resolve(rootHandle), root);

    tree.clearTree();
    EXPECT_EQ(tree.resolve(rootHandle), nullptr);
}

TEST(NodeTree, VeryDeepTreesAreSearchedAndDeletedWithoutRecursion) {
    NodeTree tree;
    UtfNode* node = nullptr;
    for (int i = 0; i < 200000; ++i) node = tree.insertNode(node, "level", Position::last);
    tree.renameNode(node, "bottom");
    EXPECT_EQ(tree.findNode("bottom", nullptr, true, true), node);
    tree.deleteChildren(nullptr);
    EXPECT_EQ(tree.nodeCount(), 0u);
}

}  // namespace
}  // namespace keelmark
