#pragma once
// The export document: an ordered forest of named nodes. A node holds either
// children or one data block, which it owns or shares with other holders.
// Every operation walks the tree without recursion, so a document thousands
// of levels deep is handled like any other.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/block_allocator.h"
#include "document/shared_block.h"
#include "document/stable_array.h"

namespace keelmark {

// A block holding a copy of `bytes`, made by one memcpy.
DataBlock CopyBlock(std::span<const std::uint8_t> bytes);

enum class Position { first, last, sorted };

// Names a node for as long as it is in its document: once the node is removed
// the handle resolves to null, even when a new node takes its slot. The empty
// handle names no node.
struct NodeHandle {
    static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
    std::uint32_t slot = kNoSlot;
    std::uint32_t generation = 0;
    bool operator==(const NodeHandle&) const = default;
};

class alignas(64) UtfNode {
public:
    const std::string& name() const { return name_; }
    bool hasData() const { return !std::holds_alternative<std::monostate>(data_); }
    // The node's data block, or null when it has none.
    const DataBlock* data() const {
        if (const auto* shared = std::get_if<SharedBlock>(&data_)) return shared->get();
        return std::get_if<DataBlock>(&data_);
    }
    // The block to change in place, or null when it has none. A shared block
    // is copied first, so that its other holders keep their bytes.
    DataBlock* changeableData();

    UtfNode* parent() const { return parent_; }
    UtfNode* firstChild() const { return firstChild_; }
    UtfNode* lastChild() const { return lastChild_; }
    UtfNode* nextSibling() const { return next_; }
    UtfNode* previousSibling() const { return previous_; }
    bool hasChildren() const { return firstChild_ != nullptr; }
    std::size_t childCount() const { return childCount_; }

private:
    friend class NodeTree;
    explicit UtfNode(std::string_view name) : name_(name) {}

    // What a walk along the document reads (the links down, along and up,
    // the name, the slot) fills the first 64 bytes, and each node starts a
    // cache line: a walk that reads no blocks touches one line per node. A
    // document of many thousand parts outgrows the caches, and then the
    // lines a walk touches are what it costs.
    UtfNode* parent_ = nullptr;
    UtfNode* firstChild_ = nullptr;
    UtfNode* next_ = nullptr;
    std::string name_;
    std::uint32_t childCount_ = 0;
    std::uint32_t slot_ = NodeHandle::kNoSlot;
    UtfNode* lastChild_ = nullptr;
    UtfNode* previous_ = nullptr;
    // No block, a block of its own, or one it shares with other holders.
    std::variant<std::monostate, DataBlock, SharedBlock> data_;
};

// Told of every change, so that a view can mirror the tree. A null parent
// stands for the top level; rows count from 0 among the siblings.
class TreeObserver {
public:
    virtual ~TreeObserver() = default;
    virtual void aboutToInsert(const UtfNode* parent, std::size_t row) = 0;
    virtual void inserted(const UtfNode* node) = 0;
    // Sent for the top of each subtree that goes, before anything is deleted.
    virtual void aboutToRemove(const UtfNode* node) = 0;
    virtual void removed(const UtfNode* parent, std::size_t row) = 0;
    virtual void renamed(const UtfNode* node) = 0;
    virtual void dataChanged(const UtfNode* node) = 0;
};

class NodeTree {
public:
    NodeTree() = default;
    NodeTree(const NodeTree&) = delete;
    NodeTree& operator=(const NodeTree&) = delete;
    ~NodeTree();

    void setObserver(TreeObserver* observer) { observer_ = observer; }

    // Navigation; a null node stands for the top level.
    UtfNode* firstChild(const UtfNode* node) const { return node ? node->firstChild_ : first_; }
    UtfNode* root() const { return first_; }
    static UtfNode* nextSibling(const UtfNode* node) { return node->next_; }
    static UtfNode* parentOf(const UtfNode* node) { return node->parent_; }
    std::size_t nodeCount() const { return count_; }
    std::size_t rowOf(const UtfNode* node) const;

    // The handle of a node of this document; the empty handle for null.
    NodeHandle handleOf(const UtfNode* node) const;
    // The node the handle names, or null when it has gone (or the handle is empty).
    UtfNode* resolve(NodeHandle handle) const;

    // Makes room for `count` more nodes, so that inserting them grows no table.
    void reserveNodes(std::size_t count);

    UtfNode* insertNode(UtfNode* parent, std::string_view name, Position position);
    // Inserts a child of `parent` just before its child `before`, or last when that is null.
    UtfNode* insertBefore(UtfNode* parent, UtfNode* before, std::string_view name);
    // Inserts one child of `parent` per name, as insertNode(parent, name, Position::sorted)
    // would one name after another, in one pass over the children. The nodes come back
    // in the order of `names`.
    std::vector<UtfNode*> insertSorted(UtfNode* parent, const std::vector<std::string>& names);
    // Inserts a node holding `block` as the last child of `parent`.
    UtfNode* appendLeaf(UtfNode* parent, std::string_view name, DataBlock block);
    // Hangs the block on the node, replacing one it held.
    void setNodeData(UtfNode* node, DataBlock block);
    // Hangs the shared block on the node, which holds it with its other holders.
    void setNodeData(UtfNode* node, SharedBlock block);
    void renameNode(UtfNode* node, std::string_view name);
    // Deletes every child of the node with its subtree; null deletes the whole document.
    void deleteChildren(UtfNode* node);
    // Deletes the node with its subtree; null changes nothing.
    void removeNode(UtfNode* node);
    // Empties the document.
    void clearTree() { deleteChildren(nullptr); }
    // Deletes every child of the node (the top level for null) of that exact name, with its subtree.
    void removeChildren(UtfNode* parent, std::string_view name);

    // deep: start and its descendants (all top-level subtrees when start is null);
    // otherwise start and its later siblings. exact: whole name, else substring.
    UtfNode* findNode(std::string_view name, const UtfNode* start, bool deep, bool exact) const;

    // Document order: a node, then its subtree, then its next sibling.
    // The node after `node` in that order, or null at the end. Stays inside
    // the subtree of `within` when it is given.
    static UtfNode* nextInDocumentOrder(const UtfNode* node, const UtfNode* within = nullptr);

    // Name comparison of sorted insertion: lower-case forms, character by character.
    static int compareNames(std::string_view a, std::string_view b);

private:
    // Inserts before `before` (last for null), which stands at `row` among the siblings.
    UtfNode* insertAt(UtfNode* parent, UtfNode* before, std::size_t row, std::string_view name);
    void link(UtfNode* parent, UtfNode* before, UtfNode* node);
    void unlink(UtfNode* node);
    void destroySubtree(UtfNode* node);
    void deleteEveryNode();
    void takeSlot(UtfNode* node);
    void releaseSlot(const UtfNode* node);
    UtfNode* makeNode(std::string_view name);
    // Ends a node's life; deleteNode also frees its storage for the next node.
    static void destroyNode(UtfNode* node);
    void deleteNode(UtfNode* node);
    void startNextChunk();
    void reuseAllNodeStorage();

    // One slot per node ever made; a released slot counts one generation on and is reused.
    struct Slot {
        UtfNode* node;
        std::uint32_t generation;
    };

    UtfNode* first_ = nullptr;
    UtfNode* last_ = nullptr;
    std::uint32_t topCount_ = 0;
    std::size_t count_ = 0;
    TreeObserver* observer_ = nullptr;
    StableArray<Slot> slots_;
    std::vector<std::uint32_t> freeSlots_;

    // The nodes live in chunks the tree owns; a deleted node's storage is
    // reused before a chunk's unused end, and once the tree is empty the
    // chunks are filled again from the first, so a rebuilt document lies in
    // memory in the order it is built. When the tree goes, its chunks are kept
    // for the trees that follow. Under AddressSanitizer each node is a heap
    // allocation of its own instead.
    struct NodeStorage {
        alignas(UtfNode) unsigned char bytes[sizeof(UtfNode)];
    };
    static constexpr std::size_t kChunkNodes = 256;
    using Chunk = std::unique_ptr<NodeStorage[]>;
    struct SpareChunks;
    // A chunk another document left, or a new one.
    static Chunk takeChunk();
    // Keeps the chunks (up to a bound) for the documents to come; the others are freed.
    static void keepSpareChunks(std::vector<Chunk>& chunks);
    std::vector<Chunk> chunks_;
    std::size_t chunksStarted_ = 0;        // the one in use is chunks_[chunksStarted_ - 1]
    std::size_t chunkUsed_ = kChunkNodes;  // nodes taken from the one in use
    std::vector<void*> freeNodes_;
};

}  // namespace keelmark
