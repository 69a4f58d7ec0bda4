#include "document/node_tree.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <mutex>
#include <new>

#include "document/text.h"

namespace keelmark {

namespace {

// Case counts here, unlike in compareNames. An empty `wanted` is a substring of every name, so an
// inexact search then matches the first node it meets.
bool matches(const std::string& name, std::string_view wanted, bool exact) {
    return exact ? name == wanted : name.find(wanted) != std::string::npos;
}

}  // namespace

DataBlock CopyBlock(std::span<const std::uint8_t> bytes) {
    DataBlock block;
    block.resize(bytes.size());
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(block.data(), bytes.data(), bytes.size());
    return block;
}

NodeTree::~NodeTree() {
    observer_ = nullptr;
    deleteChildren(nullptr);
    keepSpareChunks(chunks_);
}

namespace {

// Set when the spare chunks below are freed, at the end of the process or when
// a host unloads the plug-in library; documents that go after that free their
// own chunks. Never destroyed, so that it can still be read then.
constinit std::atomic<bool> spareChunksGone = false;

}  // namespace

// Chunks of documents that have gone, kept for the next documents of the
// process, of any thread: an export after an export (the dialog opened again,
// a batch of models) then builds in memory already mapped and likely still in
// the caches, instead of fresh pages the kernel must clear first, which the
// allocator may have handed back at the end of the last export.
struct NodeTree::SpareChunks {
    static constexpr std::size_t kMaxChunks = 1024;  // 32 MiB of nodes
    std::mutex mutex;
    std::vector<Chunk> chunks;

    ~SpareChunks() { spareChunksGone = true; }

    // Null once the kept chunks are gone: a document may go after the static objects have.
    static SpareChunks* instance() {
        static SpareChunks spare;
        return spareChunksGone ? nullptr : &spare;
    }
};

NodeTree::Chunk NodeTree::takeChunk() {
    if (SpareChunks* spare = SpareChunks::instance()) {
        const std::lock_guard<std::mutex> lock(spare->mutex);
        if (!spare->chunks.empty()) {
            Chunk chunk = std::move(spare->chunks.back());
            spare->chunks.pop_back();
            return chunk;
        }
    }
    return std::make_unique_for_overwrite<NodeStorage[]>(kChunkNodes);
}

void NodeTree::keepSpareChunks(std::vector<Chunk>& chunks) {
    SpareChunks* spare = SpareChunks::instance();
    if (spare == nullptr) return;
    const std::lock_guard<std::mutex> lock(spare->mutex);
    // Kept from the last, so that the next document takes them in the same order.
    const std::size_t kept = std::min(chunks.size(), SpareChunks::kMaxChunks - spare->chunks.size());
    for (std::size_t i = kept; i-- > 0;) spare->chunks.push_back(std::move(chunks[i]));
}

// Bytes compare as unsigned, so those above 127 sort after ASCII. When one name begins the other,
// the shorter comes first: "ab" before "ABC".
int NodeTree::compareNames(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::size_t NodeTree::rowOf(const UtfNode* node) const {
    std::size_t row = 0;
    for (const UtfNode* n = node->previous_; n; n = n->previous_) ++row;
    return row;
}

NodeHandle NodeTree::handleOf(const UtfNode* node) const {
    if (!node) return {};
    return {node->slot_, slots_[node->slot_].generation};
}

// The empty handle's slot number lies past the table, so the range check turns it into null.
UtfNode* NodeTree::resolve(NodeHandle handle) const {
    if (handle.slot >= slots_.size()) return nullptr;
    const Slot& slot = slots_[handle.slot];
    return slot.generation == handle.generation ? slot.node : nullptr;
}

void NodeTree::reserveNodes(std::size_t count) {
    // Free slots are used up first, so only the shortfall needs room: with 4 free, a count of 10
    // reserves 6 more.
    if (count > freeSlots_.size()) slots_.reserve(slots_.size() + (count - freeSlots_.size()));
}

void NodeTree::startNextChunk() {
    if (chunksStarted_ == chunks_.size()) chunks_.push_back(takeChunk());
    ++chunksStarted_;
    chunkUsed_ = 0;
}

void NodeTree::reuseAllNodeStorage() {
    assert(freeSlots_.size() == slots_.size());  // no node is left
    freeNodes_.clear();
    chunksStarted_ = 0;
    chunkUsed_ = kChunkNodes;
}

// The storage is taken only once the node is made, so a failing name leaves it free.
UtfNode* NodeTree::makeNode(std::string_view name) {
    if constexpr (kCheckedHeap) return new UtfNode(name);
    if (!freeNodes_.empty()) {
        auto* node = ::new (freeNodes_.back()) UtfNode(name);
        freeNodes_.pop_back();
        return node;
    }
    if (chunkUsed_ == kChunkNodes) startNextChunk();
    auto* node = ::new (&chunks_[chunksStarted_ - 1][chunkUsed_]) UtfNode(name);
    ++chunkUsed_;
    return node;
}

void NodeTree::destroyNode(UtfNode* node) {
    if constexpr (kCheckedHeap)
        delete node;
    else
        node->~UtfNode();
}

void NodeTree::deleteNode(UtfNode* node) {
    destroyNode(node);
    if constexpr (!kCheckedHeap) freeNodes_.push_back(node);
}

void NodeTree::takeSlot(UtfNode* node) {
    if (freeSlots_.empty()) {
        node->slot_ = static_cast<std::uint32_t>(slots_.push_back({node, 0}));
        return;
    }
    node->slot_ = freeSlots_.back();
    freeSlots_.pop_back();
    slots_[node->slot_].node = node;
}

// Must run before deleteNode, since it reads the slot number from the node.
void NodeTree::releaseSlot(const UtfNode* node) {
    Slot& slot = slots_[node->slot_];
    slot.node = nullptr;
    ++slot.generation;
    freeSlots_.push_back(node->slot_);
}

UtfNode* NodeTree::nextInDocumentOrder(const UtfNode* node, const UtfNode* within) {
    if (node->firstChild_) return node->firstChild_;
    // With no child to enter, climbs until an ancestor has a next sibling. The test against
    // `within` comes before its sibling is looked at, so the walk can't leave that subtree.
    for (const UtfNode* n = node; n && n != within; n = n->parent_) {
        if (n->next_) return n->next_;
    }
    return nullptr;
}

UtfNode* NodeTree::insertNode(UtfNode* parent, std::string_view name, Position position) {
    UtfNode* first = parent ? parent->firstChild_ : first_;
    switch (position) {
    case Position::first: return insertAt(parent, first, 0, name);
    case Position::last: break;
    case Position::sorted: {
        std::size_t row = 0;
        UtfNode* before = first;
        // Passing equal names puts a new one after them: "b" among a, B, c lands at row 2. The
        // scan stops at the first greater child, so the list is only sorted afterwards if it was
        // before.
        for (; before && compareNames(before->name_, name) <= 0; before = before->next_) ++row;
        return insertAt(parent, before, row, name);
    }
    }
    return insertAt(parent, nullptr, parent ? parent->childCount_ : topCount_, name);
}

UtfNode* NodeTree::insertBefore(UtfNode* parent, UtfNode* before, std::string_view name) {
    assert(!before || before->parent_ == parent);
    // Only an observer needs the row; counting it costs a walk along the siblings.
    std::size_t row = 0;
    if (!before)
        row = parent ? parent->childCount_ : topCount_;
    else if (observer_)
        row = rowOf(before);
    return insertAt(parent, before, row, name);
}

// Inserting name after name leaves the names of the same list in the order
// of a merge: the existing children as they stand, and before each the new
// names that compare below it and not below an earlier child, in stable sorted order.
std::vector<UtfNode*> NodeTree::insertSorted(UtfNode* parent, const std::vector<std::string>& names) {
    // Indexes are sorted rather than names, so each node can be stored at its name's place in the
    // caller's list.
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&names](std::size_t a, std::size_t b) { return compareNames(names[a], names[b]) < 0; });
    std::vector<UtfNode*> nodes(names.size());
    UtfNode* before = parent ? parent->firstChild_ : first_;
    std::size_t row = 0;
    for (const std::size_t index : order) {
        // `before` never moves back, because a child passed for one name also sorts no later than
        // the names that follow. `row` counts passed children and new nodes alike: adding c, a to
        // children b, d puts a at row 0 and c at row 2.
        for (; before && compareNames(before->name_, names[index]) <= 0; before = before->next_) ++row;
        nodes[index] = insertAt(parent, before, row++, names[index]);
    }
    return nodes;
}

UtfNode* NodeTree::insertAt(UtfNode* parent, UtfNode* before, std::size_t row, std::string_view name) {
    if (observer_) observer_->aboutToInsert(parent, row);
    UtfNode* node = makeNode(name);
    takeSlot(node);
    link(parent, before, node);
    if (observer_) observer_->inserted(node);
    return node;
}

UtfNode* NodeTree::appendLeaf(UtfNode* parent, std::string_view name, DataBlock block) {
    UtfNode* node = insertNode(parent, name, Position::last);
    // An observer hears of the insertion while the node has no data yet, then of the data change.
    setNodeData(node, std::move(block));
    return node;
}

void NodeTree::link(UtfNode* parent, UtfNode* before, UtfNode* node) {
    // References to the list's ends let one piece of code update either a parent's fields or the
    // tree's own.
    UtfNode*& first = parent ? parent->firstChild_ : first_;
    UtfNode*& last = parent ? parent->lastChild_ : last_;
    node->parent_ = parent;
    node->next_ = before;
    node->previous_ = before ? before->previous_ : last;
    if (node->previous_)
        node->previous_->next_ = node;
    else
        first = node;
    if (before)
        before->previous_ = node;
    else
        last = node;
    ++(parent ? parent->childCount_ : topCount_);
    ++count_;
}

// `count_` is left alone here; destroySubtree lowers it once for each node it deletes.
void NodeTree::unlink(UtfNode* node) {
    UtfNode* parent = node->parent_;
    UtfNode*& first = parent ? parent->firstChild_ : first_;
    UtfNode*& last = parent ? parent->lastChild_ : last_;
    if (node->previous_)
        node->previous_->next_ = node->next_;
    else
        first = node->next_;
    if (node->next_)
        node->next_->previous_ = node->previous_;
    else
        last = node->previous_;
    --(parent ? parent->childCount_ : topCount_);
    node->parent_ = node->next_ = node->previous_ = nullptr;
}

// Deletes an unlinked node and everything below it, children before their folder.
void NodeTree::destroySubtree(UtfNode* top) {
    UtfNode* node = top;
    while (node) {
        while (node->firstChild_) node = node->firstChild_;
        // Stopping at `top` keeps the climb inside the subtree. Elsewhere the deleted node is its
        // parent's first child, so its next sibling takes that place and the descent from the
        // parent resumes there. The parent's last child and child count go stale, which is
        // harmless as it is deleted too.
        UtfNode* parent = node == top ? nullptr : node->parent_;
        if (parent) {
            parent->firstChild_ = node->next_;
            if (node->next_) node->next_->previous_ = nullptr;
        }
        releaseSlot(node);
        deleteNode(node);
        --count_;
        node = parent;
    }
}

DataBlock* UtfNode::changeableData() {
    if (const auto* shared = std::get_if<SharedBlock>(&data_)) data_ = DataBlock(**shared);
    return std::get_if<DataBlock>(&data_);
}

void NodeTree::setNodeData(UtfNode* node, DataBlock block) {
    node->data_ = std::move(block);
    if (observer_) observer_->dataChanged(node);
}

void NodeTree::setNodeData(UtfNode* node, SharedBlock block) {
    assert(block && "a shared block is never null");
    node->data_ = std::move(block);
    if (observer_) observer_->dataChanged(node);
}

void NodeTree::renameNode(UtfNode* node, std::string_view name) {
    // The node keeps its place among its siblings, even if the new name would sort elsewhere.
    node->name_ = name;
    if (observer_) observer_->renamed(node);
}

void NodeTree::removeNode(UtfNode* node) {
    if (!node) return;
    UtfNode* parent = node->parent_;
    std::size_t row = 0;
    if (observer_) {
        // The row and parent are taken before unlink, which clears the links they are read from.
        row = rowOf(node);
        observer_->aboutToRemove(node);
    }
    unlink(node);
    destroySubtree(node);
    if (observer_) observer_->removed(parent, row);
}

void NodeTree::deleteChildren(UtfNode* node) {
    if (!node) return deleteEveryNode();
    while (UtfNode* child = firstChild(node)) removeNode(child);
}

// The observer is told of each top-level subtree as it goes, as removeNode
// tells it; the nodes themselves are then deleted in the order of their slots,
// the order they were made in and lie in memory, without unlinking one by one.
void NodeTree::deleteEveryNode() {
    while (UtfNode* top = first_) {
        if (observer_) observer_->aboutToRemove(top);
        unlink(top);
        if (observer_) observer_->removed(nullptr, 0);
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (!slot.node) continue;
        destroyNode(slot.node);
        slot.node = nullptr;
        ++slot.generation;
    }
    // Taken from the back, the slots are used again from the first.
    freeSlots_.resize(slots_.size());
    for (std::size_t i = 0; i < freeSlots_.size(); ++i)
        freeSlots_[i] = static_cast<std::uint32_t>(freeSlots_.size() - 1 - i);
    count_ = 0;
    reuseAllNodeStorage();
}

void NodeTree::removeChildren(UtfNode* parent, std::string_view name) {
    UtfNode* child = firstChild(parent);
    while (child) {
        // Read before the removal, which destroys the child and its links.
        UtfNode* next = child->next_;
        if (child->name_ == name) removeNode(child);
        child = next;
    }
}

UtfNode* NodeTree::findNode(std::string_view name, const UtfNode* start, bool deep, bool exact) const {
    // A null start finds nothing in a shallow search, whereas a deep one then begins at the first
    // top-level node and, with `within` null, covers the whole document.
    if (!deep) {
        for (const UtfNode* n = start; n; n = n->next_) {
            if (matches(n->name_, name, exact)) return const_cast<UtfNode*>(n);
        }
        return nullptr;
    }
    const UtfNode* within = start;
    for (const UtfNode* n = start ? start : first_; n; n = nextInDocumentOrder(n, within)) {
        if (matches(n->name_, name, exact)) return const_cast<UtfNode*>(n);
    }
    return nullptr;
}

}  // namespace keelmark
