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
    // "A" and "a" compare equal, so the later "a" goes behind "A"; "b" arrived first but sorts
    // behind both.
    EXPECT_EQ(childNames(tree, parent), (std::vector<std::string>{"A", "a", "b"}));

    UtfNode* cmpnd = tree.insertNode(parent, "Cmpnd", Position::first);
    tree.insertNode(cmpnd, "Root", Position::sorted);
    tree.insertNode(cmpnd, "Part_Wing_lod1", Position::sorted);
    tree.insertNode(cmpnd, "Cons", Position::first);
    EXPECT_EQ(childNames(tree, cmpnd), (std::vector<std::string>{"Cons", "Part_Wing_lod1", "Root"}));
}

// Mirrors the children of one parent from the rows the tree reports.
class RowMirror : public TreeObserver {
public:
    // Keeps the parent for comparison and does not own it. The names start empty, so a test must
    // copy in the children that already exist, or the reported rows will not fit.
    explicit RowMirror(const UtfNode* parent) : parent_(parent) {}
    std::vector<std::string> names;

    void aboutToInsert(const UtfNode* parent, std::size_t row) override {
        EXPECT_EQ(parent, parent_);
        // The row arrives here and the node in inserted(), so the row has to be held between the
        // two calls.
        row_ = row;
    }
    void inserted(const UtfNode* node) override {
        // A row equal to the size appends. A larger one would form an iterator past the end, so
        // the assertion leaves the function first.
        ASSERT_LE(row_, names.size());
        names.insert(names.begin() + static_cast<std::ptrdiff_t>(row_), node->name());
    }
    // Removals and renames are not mirrored, so the list holds good only while the tree does
    // nothing but insert.
    void aboutToRemove(const UtfNode*) override {}
    void removed(const UtfNode*, std::size_t) override {}
    void renamed(const UtfNode*) override {}
    void dataChanged(const UtfNode*) override {}

private:
    const UtfNode* parent_;
    std::size_t row_ = 0;
};

// Sorted insertion of many names at once places them as inserting them one
// after another would, among children that need not be in order themselves,
// and tells an observer the rows they go to.
TEST(NodeTree, SortedInsertionOfManyNamesMatchesOneAtATime) {
    struct Case {
        std::vector<std::string> existing, names;
    };
    // The cases cover an empty parent with names that differ only in case, existing children out
    // of order, an empty name, and a batch with nothing in it.
    const std::vector<Case> cases = {
        {{}, {"Root", "Part_b", "Part_A", "Part_a", "part_a", "Part_c"}},
        {{"Cons", "m", "d", "x", "b"}, {"a", "c", "e", "n", "y", "M", "D", "z", "x", "b"}},
        {{"z", "a"}, {"b", "Z", "z", "A", ""}},
        {{"k"}, {}},
    };
    for (const Case& c : cases) {
        NodeTree oneByOne, atOnce;
        UtfNode* one = oneByOne.insertNode(nullptr, "\\", Position::last);
        UtfNode* many = atOnce.insertNode(nullptr, "\\", Position::last);
        for (const std::string& name : c.existing) {
            oneByOne.insertNode(one, name, Position::last);
            atOnce.insertNode(many, name, Position::last);
        }
        // This tree is the reference: the expected order is taken from it instead of being spelled
        // out.
        for (const std::string& name : c.names) oneByOne.insertNode(one, name, Position::sorted);
        RowMirror mirror(many);
        mirror.names = c.existing;
        atOnce.setObserver(&mirror);
        const std::vector<UtfNode*> nodes = atOnce.insertSorted(many, c.names);
        atOnce.setObserver(nullptr);

        const std::vector<std::string> expected = childNames(oneByOne, one);
        EXPECT_EQ(childNames(atOnce, many), expected) << c.existing.size() << " existing";
        EXPECT_EQ(mirror.names, expected);
        // The nodes come back in the order of the names passed, not in sibling order: in the first
        // case nodes[0] is "Root", which sorts last. The sizes are asserted first to keep the
        // index in range.
        ASSERT_EQ(nodes.size(), c.names.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->name(), c.names[i]);
    }
}

TEST(NodeTree, InsertionBeforeASiblingTellsTheObserverItsRow) {
    NodeTree tree;
    UtfNode* parent = tree.insertNode(nullptr, "\\", Position::last);
    UtfNode* b = tree.insertNode(parent, "b", Position::last);
    tree.insertNode(parent, "d", Position::last);
    RowMirror mirror(parent);
    mirror.names = {"b", "d"};
    tree.setObserver(&mirror);
    // "a" goes to row 0, giving a, b, d. The sibling after "b" is then "d", so "c" goes to row 2.
    // A null sibling means the end, row 4.
    tree.insertBefore(parent, b, "a");
    tree.insertBefore(parent, NodeTree::nextSibling(b), "c");
    tree.insertBefore(parent, nullptr, "e");
    tree.setObserver(nullptr);
    EXPECT_EQ(childNames(tree, parent), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(mirror.names, childNames(tree, parent));
}

TEST(NodeTree, LookupModes) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    UtfNode* cmpnd = tree.insertNode(root, "Cmpnd", Position::last);
    tree.insertNode(cmpnd, "Cons", Position::last);
    UtfNode* wing = tree.insertNode(root, "Wing_lod1.3db", Position::last);

    EXPECT_EQ(tree.findNode("Cmpnd", nullptr, true, true), cmpnd);
    // With the third argument false the search stays on the level of its start, so from the root
    // it does not reach the child "Cmpnd". From the first child, below, it does reach the later
    // sibling "Wing_lod1.3db", because a false fourth argument accepts part of a name. Case counts
    // either way.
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
    // "texture library" is a grandchild of the root, so nothing goes and all six nodes remain.
    tree.removeChildren(root, "texture library");
    EXPECT_EQ(tree.nodeCount(), 6u) << "only children of the node are removed";
    // Both children of this name go, the first with its two children: 6 - 4 leaves the root and
    // "Cmpnd".
    tree.removeChildren(root, "material library");
    EXPECT_EQ(childNames(tree, root), (std::vector<std::string>{"Cmpnd"}));
    EXPECT_EQ(tree.nodeCount(), 2u);
    tree.deleteChildren(root);
    EXPECT_FALSE(root->hasChildren());
    EXPECT_FALSE(root->hasData());
    // With a null parent the root itself is deleted, so the pointer `root` must not be used after
    // this.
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
    // Two nodes were freed, the branch and its leaf, so two are made to have the leaf's slot taken
    // again whichever is reused first.
    UtfNode* successor = tree.insertNode(root, "successor", Position::last);
    UtfNode* second = tree.insertNode(root, "second", Position::last);
    EXPECT_EQ(tree.resolve(leafHandle), nullptr) << "a new node in the old slot is not the old node";
    EXPECT_EQ(tree.resolve(tree.handleOf(successor)), successor);
    EXPECT_EQ(tree.resolve(tree.handleOf(second)), second);
    EXPECT_EQ(tree.resolve(rootHandle), root);

    tree.clearTree();
    EXPECT_EQ(tree.resolve(rootHandle), nullptr);
}

// Enough nodes to fill several of the tree's storage chunks, half of them
// removed and replaced: the new nodes take the storage of the removed ones,
// and no node's name or data may show another's.
TEST(NodeTree, NodesMadeInThePlaceOfRemovedOnesKeepTheirOwnNamesAndData) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    // The generation is part of the name, so a name left over from a slot's former node would be
    // noticed.
    const auto nameOf = [](int generation, int i) {
        return "generation " + std::to_string(generation) + " node " + std::to_string(i);  // longer than a short string
    };
    constexpr int kNodes = 1000;
    std::vector<UtfNode*> nodes;
    for (int i = 0; i < kNodes; ++i)
        nodes.push_back(tree.appendLeaf(root, nameOf(0, i), DataBlock(4, static_cast<std::uint8_t>(i))));
    std::vector<NodeHandle> removed;
    for (int i = 0; i < kNodes; i += 2) {
        // The handle must be taken before the removal, as the pointer is dead afterwards.
        removed.push_back(tree.handleOf(nodes[i]));
        tree.removeNode(nodes[i]);
    }
    // Reserving must not move live nodes: the odd entries of `nodes` still point at them and are
    // checked below.
    tree.reserveNodes(kNodes);
    for (int i = 0; i < kNodes; i += 2) {
        nodes[i] = tree.appendLeaf(root, nameOf(1, i), DataBlock(4, static_cast<std::uint8_t>(i)));
    }
    for (const NodeHandle handle : removed) EXPECT_EQ(tree.resolve(handle), nullptr);
    // 500 kept, 500 replaced and the root make 1001.
    EXPECT_EQ(tree.nodeCount(), kNodes + 1u);
    for (int i = 0; i < kNodes; ++i) {
        ASSERT_EQ(tree.resolve(tree.handleOf(nodes[i])), nodes[i]);
        EXPECT_EQ(nodes[i]->name(), nameOf(i % 2 == 0 ? 1 : 0, i));
        EXPECT_EQ(*nodes[i]->data(), DataBlock(4, static_cast<std::uint8_t>(i)));
    }
}

// A shared block is held, not copied, until a holder changes it; a block set
// later replaces it whole, whichever kind either is.
TEST(NodeTree, ASharedBlockIsCopiedOnlyWhenItsNodeChangesIt) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    const SharedBlock shared = ShareBlock(DataBlock(4, 7));
    UtfNode* node = tree.appendLeaf(root, "a", DataBlock(2, 1));
    tree.setNodeData(node, shared);
    EXPECT_EQ(node->data(), shared.get());
    node->changeableData()->at(0) = 9;
    EXPECT_EQ(*node->data(), DataBlock({9, 7, 7, 7}));
    EXPECT_EQ(*shared, DataBlock(4, 7));

    tree.setNodeData(node, shared);
    tree.setNodeData(node, DataBlock(1, 3));
    EXPECT_EQ(*node->data(), DataBlock(1, 3));
    tree.setNodeData(node, shared);
    EXPECT_EQ(*node->data(), DataBlock(4, 7));
}

// A document cleared whole and built again, as a rebuild does, over several
// storage chunks: old handles name nothing, and the new nodes are all their own.
TEST(NodeTree, ATreeClearedWholeAndBuiltAgainKeepsEveryNodeItsOwn) {
    NodeTree tree;
    constexpr int kNodes = 1000;
    const auto build = [&](int generation) {
        UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
        std::vector<UtfNode*> nodes;
        for (int i = 0; i < kNodes; ++i) {
            const std::string name = "generation " + std::to_string(generation) + " node " + std::to_string(i);
            nodes.push_back(tree.appendLeaf(root, name, DataBlock(4, static_cast<std::uint8_t>(i + generation))));
        }
        return nodes;
    };
    std::vector<NodeHandle> old;
    for (UtfNode* node : build(0)) old.push_back(tree.handleOf(node));
    tree.deleteChildren(nullptr);
    const std::vector<UtfNode*> nodes = build(1);
    for (const NodeHandle handle : old) EXPECT_EQ(tree.resolve(handle), nullptr);
    EXPECT_EQ(tree.nodeCount(), kNodes + 1u);
    for (int i = 0; i < kNodes; ++i) {
        ASSERT_EQ(tree.resolve(tree.handleOf(nodes[i])), nodes[i]);
        EXPECT_EQ(nodes[i]->name(), "generation 1 node " + std::to_string(i));
        EXPECT_EQ(*nodes[i]->data(), DataBlock(4, static_cast<std::uint8_t>(i + 1)));
    }
}

// Emptying the document tells an observer of each top-level subtree, whole
// while it is told, at row 0 of the top level; then every node goes, among
// them nodes made in the storage of removed ones, and lets go of its blocks.
TEST(NodeTree, EmptyingTheDocumentTellsEachTopLevelSubtreeAndReleasesEveryNode) {
    struct Removals : TreeObserver {
        void aboutToInsert(const UtfNode*, std::size_t) override {}
        void inserted(const UtfNode*) override {}
        void aboutToRemove(const UtfNode* node) override {
            std::size_t count = 0;
            for (const UtfNode* n = node; n; n = NodeTree::nextInDocumentOrder(n, node)) ++count;
            told.push_back(node->name() + " " + std::to_string(count));
        }
        void removed(const UtfNode* parent, std::size_t row) override {
            EXPECT_EQ(parent, nullptr);
            EXPECT_EQ(row, 0u);
        }
        void renamed(const UtfNode*) override {}
        void dataChanged(const UtfNode*) override {}
        std::vector<std::string> told;
    };
    NodeTree tree;
    const SharedBlock shared = ShareBlock(DataBlock(4, 7));
    std::vector<NodeHandle> handles;
    for (const char* top : {"\\", "second", "third"}) {
        UtfNode* folder = tree.insertNode(nullptr, top, Position::last);
        for (int i = 0; i < 300; ++i) {
            UtfNode* leaf = tree.appendLeaf(folder, "leaf " + std::to_string(i), DataBlock(2, 1));
            if (i % 3 == 0) tree.setNodeData(leaf, shared);
            handles.push_back(tree.handleOf(leaf));
        }
        for (int i = 0; i < 100; ++i) tree.removeNode(tree.firstChild(folder));
        for (int i = 0; i < 50; ++i) tree.setNodeData(tree.insertNode(folder, "again", Position::first), shared);
    }
    Removals removals;
    tree.setObserver(&removals);
    tree.clearTree();
    EXPECT_EQ(removals.told, (std::vector<std::string>{"\\ 251", "second 251", "third 251"}));
    EXPECT_EQ(tree.nodeCount(), 0u);
    EXPECT_EQ(tree.root(), nullptr);
    EXPECT_EQ(shared.use_count(), 1);
    for (const NodeHandle handle : handles) EXPECT_EQ(tree.resolve(handle), nullptr);
    tree.setObserver(nullptr);
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    EXPECT_EQ(tree.nodeCount(), 1u);
    EXPECT_EQ(tree.resolve(tree.handleOf(root)), root);
}

TEST(NodeTree, VeryDeepTreesAreSearchedAndDeletedWithoutRecursion) {
    NodeTree tree;
    UtfNode* node = nullptr;
    // Each node becomes the child of the one before, starting from a null parent that makes the
    // root. At 200000 levels, one stack frame per level could exhaust the stack.
    for (int i = 0; i < 200000; ++i) node = tree.insertNode(node, "level", Position::last);
    // Only the deepest node gets this name, so the search has to go all the way down.
    tree.renameNode(node, "bottom");
    EXPECT_EQ(tree.findNode("bottom", nullptr, true, true), node);
    tree.deleteChildren(nullptr);
    EXPECT_EQ(tree.nodeCount(), 0u);
}

}  // namespace
}  // namespace keelmark
