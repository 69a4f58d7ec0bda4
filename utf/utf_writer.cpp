// The UTF container, as this writer lays it out. All words are 32-bit
// little-endian; all offsets count bytes. N is the number of nodes, S the
// size of the string block, H = 56 + 44 N + S the size of the head.
//
//   header          at 0, 56 bytes
//   node table      at 56, 44 N bytes: one record per node, in document order
//   string block    at 56 + 44 N, S bytes
//   data area       at H: the blocks of all leaves in document order, back to
//                   back, without padding
//
// Header:
//    0  signature "UTF " (55 54 46 20)
//    4  version 0x101
//    8  offset of the node table: 56
//   12  size of the node table: 44 N
//   16  0
//   20  size of one record: 44
//   24  offset of the string block: 56 + 44 N
//   28  S
//   32  S again
//   36  offset of the data area: H
//   40  16 zero bytes
//
// Node record (references to records are 44 x the record's number, so 0,
// which only the first top-level node could be, means "none"):
//    0  next sibling, or 0
//    4  offset of the name within the string block
//    8  kind: 0x10 folder (has children), 0x80 leaf (no children, a data
//       block), 0 neither
//   12  0
//   16  folder: its first child; leaf: offset of its data within the data
//       area; otherwise 0
//   20  leaf: length of its data, and the same at 24, 28, 32, 36 and 40;
//       otherwise all six are 0
//
// A folder's data block, should it have one, is not stored.
//
// String block: the name dictionary's entries in dictionary order, each
// followed by a zero byte, then one more zero byte. A node points at the
// entry equal to its trimmed name; a node whose name trims to nothing points
// at the final zero byte, S - 1.

#include "utf/utf_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "document/replacing_file.h"
#include "document/text.h"
#include "utf/document_walk.h"
#include "utf/utf_format.h"

namespace keelmark {

namespace {

// The node table as one walk over the document fills it, and the blocks of
// the leaves in document order. Until the string block is laid out, each
// record's name field holds the number of its name's dictionary entry.
struct Records {
    std::vector<std::uint8_t> table;
    std::vector<std::span<const std::uint8_t>> blocks;
    std::uint64_t dataSize = 0;
};

// The name field of a record whose name trims to nothing, until it points at the final zero byte.
constexpr std::uint32_t kNoEntry = UINT32_MAX;

// Adds every name of the document to the dictionary, in document order, as it
// fills the records: one walk, so that a document larger than the caches is
// read from memory once.
Records gatherRecords(const NodeTree& tree, NameDictionary& names) {
    using namespace utf;
    Records records;
    records.table.assign(kRecordSize * tree.nodeCount(), 0);
    std::uint8_t* const table = records.table.data();
    std::vector<std::uint32_t> lastAtDepth;  // the number of the node last met at each depth
    std::uint32_t number = 0;
    // In document order a node follows its folder exactly when it is the
    // folder's first child: a later sibling follows the subtree of the one
    // before it, which ends no higher. Deciding so leaves the siblings' links unread.
    std::size_t lastDepth = 0;
    utf::WalkDocument(tree, [&](const UtfNode& node, std::size_t depth) {
        std::uint8_t* record = table + kRecordSize * number;
        if (depth == lastAtDepth.size()) lastAtDepth.push_back(0);
        if (number > 0 && depth <= lastDepth) {
            PutU32(table + kRecordSize * lastAtDepth[depth] + record::kNextSiblingAt,
                   static_cast<std::uint32_t>(kRecordSize) * number);
        }
        lastAtDepth[depth] = number;
        lastDepth = depth;
        PutU32(record + record::kNameAt, names.add(node.name()).value_or(kNoEntry));
        if (node.hasChildren()) {
            PutU32(record + record::kKindAt, kKindFolder);
            PutU32(record + record::kChildOrDataAt, static_cast<std::uint32_t>(kRecordSize) * (number + 1));
        } else if (const DataBlock* data = node.data()) {
            const auto length = static_cast<std::uint32_t>(data->size());
            PutU32(record + record::kKindAt, kKindLeaf);
            PutU32(record + record::kChildOrDataAt, static_cast<std::uint32_t>(records.dataSize));
            for (std::size_t copy = 0; copy < record::kLengthCopies; ++copy) {
                PutU32(record + record::kLengthAt + 4 * copy, length);
            }
            records.blocks.emplace_back(data->data(), data->size());
            records.dataSize += data->size();
        }
        ++number;
    });
    assert(number == tree.nodeCount());
    return records;
}

// Turns each record's entry number into the position of the entry in the string block.
void pointAtNames(std::vector<std::uint8_t>& table, const std::vector<std::uint32_t>& positions,
                  std::uint32_t emptyName) {
    using namespace utf;
    for (std::size_t at = record::kNameAt; at < table.size(); at += kRecordSize) {
        const std::uint32_t entry = GetU32(table.data() + at);
        PutU32(table.data() + at, entry == kNoEntry ? emptyName : positions[entry]);
    }
}

void putHeader(std::uint8_t* head, std::uint32_t nodes, std::uint32_t strings) {
    using namespace utf;
    const std::uint32_t tableSize = static_cast<std::uint32_t>(kRecordSize) * nodes;
    const std::uint32_t stringsOffset = static_cast<std::uint32_t>(kHeaderSize) + tableSize;
    std::memcpy(head + header::kSignatureAt, kSignature, sizeof kSignature);
    PutU32(head + header::kVersionAt, kVersion);
    PutU32(head + header::kTableOffsetAt, static_cast<std::uint32_t>(kHeaderSize));
    PutU32(head + header::kTableSizeAt, tableSize);
    PutU32(head + header::kReservedAt, 0);
    PutU32(head + header::kRecordSizeAt, static_cast<std::uint32_t>(kRecordSize));
    PutU32(head + header::kStringsOffsetAt, stringsOffset);
    PutU32(head + header::kStringsSizeAt, strings);
    PutU32(head + header::kStringsSizeAgainAt, strings);
    PutU32(head + header::kDataOffsetAt, stringsOffset + strings);
}

}  // namespace

void NameDictionary::link(std::uint32_t entry, std::uint32_t after) {
    if (after == kEnd) {
        (last_ == kEnd ? first_ : entries_[last_].next) = entry;
        last_ = entry;
        return;
    }
    entries_[entry].next = entries_[after].next;
    entries_[after].next = entry;
    if (last_ == after) last_ = entry;
}

NameDictionary::Slot& NameDictionary::slotFor(std::string_view name, std::uint32_t hash) {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& slot = table_[at];
        if (slot.entry == kEnd || (slot.hash == hash && text(entries_[slot.entry]) == name)) return slot;
    }
}

void NameDictionary::growTable() {
    std::vector<Slot> old(std::max<std::size_t>(16, 2 * table_.size()));
    old.swap(table_);
    for (const Slot& slot : old) {
        if (slot.entry != kEnd) slotFor(text(entries_[slot.entry]), slot.hash) = slot;
    }
}

std::optional<std::uint32_t> NameDictionary::add(std::string_view name) {
    name = TrimWhiteSpace(name);
    if (name.empty()) return std::nullopt;
    if (2 * (entries_.size() + 1) > table_.size()) growTable();
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
    Slot& slot = slotFor(name, hash);
    if (slot.entry != kEnd) return slot.entry;

    // The index knows the earliest entry added that holds the name. That is
    // also the first one in dictionary order: an entry is only ever placed
    // after one that holds it, or at the end.
    const std::optional<std::uint32_t> holder = substrings_.earliestContaining(name);
    const auto number = static_cast<std::uint32_t>(entries_.size());
    slot = {hash, number};
    entries_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(name.size()), kEnd});
    text_.append(name);
    link(number, holder.value_or(kEnd));
    substrings_.add(name);
    return number;
}

std::vector<std::string_view> NameDictionary::ordered() const {
    std::vector<std::string_view> names;
    names.reserve(entries_.size());
    for (std::uint32_t e = first_; e != kEnd; e = entries_[e].next) names.push_back(text(entries_[e]));
    return names;
}

std::vector<std::uint32_t> NameDictionary::layOut(std::uint8_t* block) const {
    std::vector<std::uint32_t> positions(entries_.size());
    std::size_t at = 0;
    for (std::uint32_t e = first_; e != kEnd; e = entries_[e].next) {
        const Entry& entry = entries_[e];
        positions[e] = static_cast<std::uint32_t>(at);
        std::memcpy(block + at, text_.data() + entry.at, entry.size);
        at += entry.size + 1;  // the zero byte is already there
    }
    assert(at + 1 == stringBlockSize());
    return positions;
}

Status WriteUtfFile(const NodeTree& tree, NameDictionary& names, const std::string& path) {
    using namespace utf;
    Records records = gatherRecords(tree, names);
    const std::uint64_t stringsSize = names.stringBlockSize();
    const std::uint64_t headSize = kHeaderSize + records.table.size() + stringsSize;
    if (headSize + records.dataSize > std::numeric_limits<std::uint32_t>::max()) {
        return Status::FileError(path, "the document is too large for a container file (4 GiB at most)");
    }

    std::vector<std::uint8_t> strings(stringsSize, 0);
    pointAtNames(records.table, names.layOut(strings.data()), static_cast<std::uint32_t>(stringsSize - 1));
    std::uint8_t header[kHeaderSize] = {};
    putHeader(header, static_cast<std::uint32_t>(tree.nodeCount()), static_cast<std::uint32_t>(stringsSize));

    ReplacingFile file(path);
    file.reserve(headSize + records.dataSize);
    file.queue(header, sizeof header);
    file.queue(records.table.data(), records.table.size());
    file.queue(strings.data(), strings.size());
    for (const std::span<const std::uint8_t> block : records.blocks) file.queue(block.data(), block.size());
    return file.commit();
}

}  // namespace keelmark
