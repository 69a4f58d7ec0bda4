#include "utf/utf_reader.h"

#include <sys/uio.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "document/file_reader.h"
#include "document/mesh_name_registry.h"
#include "document/name_hash.h"
#include "utf/utf_format.h"

namespace keelmark {

namespace {

constexpr const char* kNotReadable = "not a readable file";

bool hasSignature(const ImageBytes& bytes) {
    return bytes.size() >= sizeof utf::kSignature &&
           std::memcmp(bytes.data(), utf::kSignature, sizeof utf::kSignature) == 0;
}

constexpr std::size_t kShownBytes = 8;  // of a file of another kind

// A byte as a C string literal writes it.
std::string shownByte(std::uint8_t byte) {
    constexpr std::pair<char, const char*> kEscapes[] = {
        {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}, {'"', "\\\""}, {'\\', "\\\\"}};
    for (const auto& [c, escape] : kEscapes) {
        if (byte == static_cast<std::uint8_t>(c)) return escape;
    }
    if (byte >= 0x20 && byte < 0x7f) return std::string(1, static_cast<char>(byte));
    constexpr char kDigits[] = "0123456789abcdef";
    return std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 15];
}

// A file of another kind, named by how it begins: `not a UTF container (it
// begins with "{\n  \"mat")`.
Status notAContainer(const std::string& path, const ImageBytes& bytes) {
    if (bytes.empty()) return Status::BadFile(path, "not a UTF container (it is empty)");
    std::string shown;
    for (std::size_t i = 0; i < std::min(bytes.size(), kShownBytes); ++i) shown += shownByte(bytes[i]);
    return Status::BadFile(path, "not a UTF container (it begins with \"" + shown + "\")");
}

// Where one leaf's data block lies in the file, and whose it is.
struct LeafExtent {
    std::size_t at;  // from the start of the file
    std::uint32_t length;
    std::uint32_t entry;
};

// Checks the records of a file against the file and fills the entries and
// the extents of the leaves. The records, names and links must lie in the
// bytes held, the head of the file, which may be all of it; the data blocks
// only in the file. Every offset is compared with what remains after the
// offset it counts from, so no sum can overflow.
class RecordChecker {
public:
    RecordChecker(const UtfImage& head, std::size_t fileSize, std::vector<ImageEntry>& entries,
                  std::vector<LeafExtent>& leaves)
        : head_(head),
          bytes_(head.bytes.data()),
          headSize_(head.bytes.size()),
          fileSize_(fileSize),
          entries_(entries),
          leaves_(leaves) {}

    Status run() {
        entries_.clear();
        leaves_.clear();
        if (!readHeader()) return refuse("its header is damaged");
        entries_.resize(count_);
        leaves_.reserve(count_);
        incoming_.assign(count_, 0);
        for (std::uint32_t i = 0; i < count_; ++i) {
            if (const char* fault = readRecord(i)) return refuse(fault);
        }
        if (!assignParents()) return refuse("its nodes form a cycle");
        return Status::Ok();
    }

    // Whether a name went on past the head into the rest of the file, which
    // the checker did not hold.
    bool nameBeyondHead() const { return nameBeyondHead_; }

private:
    Status refuse(const char* fault) {
        entries_.clear();
        leaves_.clear();
        return Status::BadFile(head_.path, std::string(kNotReadable) + " (" + fault + ")");
    }

    std::uint32_t word(std::size_t at) const { return utf::GetU32(bytes_ + at); }

    bool readHeader() {
        using namespace utf;
        if (headSize_ < kHeaderSize || !hasSignature(head_.bytes)) return false;
        tableOffset_ = word(header::kTableOffsetAt);
        stringsOffset_ = word(header::kStringsOffsetAt);
        dataOffset_ = word(header::kDataOffsetAt);
        if (tableOffset_ > headSize_ || stringsOffset_ > fileSize_ || dataOffset_ > fileSize_) return false;
        count_ = word(header::kTableSizeAt) / static_cast<std::uint32_t>(kRecordSize);
        dataLeft_ = fileSize_ - dataOffset_;
        return count_ <= (headSize_ - tableOffset_) / kRecordSize;
    }

    // A reference to a record: 44 x its number, 0 for none. Each record may be
    // reached once.
    bool readLink(std::uint32_t value, std::uint32_t& index) {
        index = value / static_cast<std::uint32_t>(utf::kRecordSize);
        if (value == 0) return true;
        if (value % utf::kRecordSize != 0 || index >= count_ || incoming_[index]) return false;
        incoming_[index] = 1;
        return true;
    }

    // The name at `offset` within the string block; the fault found, or null.
    const char* readName(std::uint32_t offset, std::string_view& name) {
        if (offset >= fileSize_ - stringsOffset_) return "a name lies outside it";
        const std::size_t start = stringsOffset_ + offset;
        const void* end = start < headSize_ ? std::memchr(bytes_ + start, 0, headSize_ - start) : nullptr;
        if (!end) {
            nameBeyondHead_ = headSize_ < fileSize_;
            return "a name does not end";
        }
        const char* text = reinterpret_cast<const char*>(bytes_ + start);
        name = std::string_view(text, static_cast<std::size_t>(static_cast<const char*>(end) - text));
        return nullptr;
    }

    // Checks record i and fills its entry; the fault found, or null.
    const char* readRecord(std::uint32_t i) {
        using namespace utf;
        const std::size_t at = tableOffset_ + kRecordSize * static_cast<std::size_t>(i);
        ImageEntry& entry = entries_[i];
        if (!readLink(word(at + record::kNextSiblingAt), entry.nextSibling)) return "a sibling link is wrong";
        if (const char* fault = readName(word(at + record::kNameAt), entry.name)) return fault;

        entry.leaf = (word(at + record::kKindAt) & kKindLeaf) != 0;
        const std::uint32_t childOrData = word(at + record::kChildOrDataAt);
        if (!entry.leaf) return readLink(childOrData, entry.firstChild) ? nullptr : "a child link is wrong";

        const std::uint32_t length = word(at + record::kLengthAt);
        if (childOrData > fileSize_ - dataOffset_ || length > fileSize_ - dataOffset_ - childOrData) {
            return "a data block lies outside it";
        }
        if (length > dataLeft_) return "its data blocks are longer than its data area";
        dataLeft_ -= length;
        entry.dataOffset = childOrData;
        leaves_.push_back({dataOffset_ + childOrData, length, i});
        return nullptr;
    }

    // Follows the links from every record that no link reaches, giving each
    // record its parent. Since no record is reached twice, a record that this
    // leaves out lies on a cycle.
    bool assignParents() {
        std::vector<std::uint32_t> pending;
        std::uint32_t visited = 0;
        for (std::uint32_t top = 0; top < count_; ++top) {
            if (incoming_[top]) continue;
            entries_[top].parent = 0;
            pending.push_back(top);
            while (!pending.empty()) {
                const ImageEntry& entry = entries_[pending.back()];
                const std::uint32_t index = pending.back();
                pending.pop_back();
                ++visited;
                if (entry.nextSibling != 0) {
                    entries_[entry.nextSibling].parent = entry.parent;
                    pending.push_back(entry.nextSibling);
                }
                if (entry.firstChild != 0) {
                    entries_[entry.firstChild].parent = index;
                    pending.push_back(entry.firstChild);
                }
            }
        }
        return visited == count_;
    }

    const UtfImage& head_;
    const std::uint8_t* bytes_;
    std::size_t headSize_;
    std::size_t fileSize_;
    std::vector<ImageEntry>& entries_;
    std::vector<LeafExtent>& leaves_;
    std::vector<std::uint8_t> incoming_;  // per record: reached by a link
    std::size_t tableOffset_ = 0, stringsOffset_ = 0, dataOffset_ = 0;
    std::uint32_t count_ = 0;
    std::size_t dataLeft_ = 0;  // data area bytes not yet claimed by a leaf
    bool nameBeyondHead_ = false;
};

void registerNames(const std::vector<ImageEntry>& entries) {
    MeshNameRegistry& registry = MeshNameRegistry::instance();
    for (const ImageEntry& entry : entries) registry.registerName(NameHash(entry.name), entry.name);
}

// Copies the entry at `index` and its later siblings, with their subtrees, to
// the end of `parent`'s children; each leaf gets the block `blockOf(index)`.
template <typename BlockOf>
void insertEntries(const std::vector<ImageEntry>& entries, NodeTree& tree, UtfNode* parent, std::size_t index,
                   BlockOf blockOf) {
    if (index >= entries.size()) return;
    struct Chain {
        std::uint32_t first;
        UtfNode* parent;
    };
    std::vector<Chain> chains{{static_cast<std::uint32_t>(index), parent}};
    while (!chains.empty()) {
        const Chain chain = chains.back();
        chains.pop_back();
        for (std::uint32_t i = chain.first;; i = entries[i].nextSibling) {
            const ImageEntry& entry = entries[i];
            UtfNode* node = tree.insertNode(chain.parent, entry.name, Position::last);
            if (entry.leaf) {
                tree.setNodeData(node, blockOf(i));
            } else if (entry.firstChild != 0) {
                chains.push_back({entry.firstChild, node});
            }
            if (entry.nextSibling == 0) break;
        }
    }
}

// The bytes from the start of a file that hold its header, its node table
// and everything before its data area: all that the checker reads of a file
// the writer made. `header` holds the first bytes.
std::size_t headSize(const ImageBytes& header, std::size_t fileSize) {
    using namespace utf;
    if (header.size() < kHeaderSize) return header.size();
    const std::size_t tableEnd =
        std::size_t{GetU32(header.data() + header::kTableOffsetAt)} + GetU32(header.data() + header::kTableSizeAt);
    return std::min(fileSize, std::max<std::size_t>(tableEnd, GetU32(header.data() + header::kDataOffsetAt)));
}

// Reads the head of a file, from its first byte on, and checks its signature.
Status readHead(FileReader& file, UtfImage& head) {
    const std::size_t first = std::min(file.size(), utf::kHeaderSize);
    head.bytes.resize(first);
    if (Status status = file.readAt(0, head.bytes.data(), first); !status.ok()) return status;
    if (!hasSignature(head.bytes)) return notAContainer(head.path, head.bytes);
    const std::size_t size = std::max(first, headSize(head.bytes, file.size()));
    head.bytes.resize(size);
    return file.readAt(first, head.bytes.data() + first, size - first);
}

// Gives each leaf's entry a block of its length filled straight from the
// file: the blocks of leaves that follow each other in the file are read
// together, up to IOV_MAX a call.
Status readBlocks(FileReader& file, std::vector<LeafExtent>& leaves, std::vector<DataBlock>& blocks) {
    const auto byPlace = [](const LeafExtent& a, const LeafExtent& b) { return a.at < b.at; };
    if (!std::is_sorted(leaves.begin(), leaves.end(), byPlace)) std::sort(leaves.begin(), leaves.end(), byPlace);
    std::vector<iovec> batch;
    batch.reserve(IOV_MAX);
    std::size_t batchAt = 0, batchEnd = 0;
    for (const LeafExtent& leaf : leaves) {
        DataBlock& block = blocks[leaf.entry];
        block.resize(leaf.length);
        if (leaf.length == 0) continue;
        // Touching the fresh pages here costs less than taking their first faults inside the read.
        std::memset(block.data(), 0, leaf.length);
        if (!batch.empty() && (leaf.at != batchEnd || batch.size() == IOV_MAX)) {
            if (Status status = file.readAt(batchAt, batch); !status.ok()) return status;
            batch.clear();
        }
        if (batch.empty()) batchAt = batchEnd = leaf.at;
        batch.push_back({block.data(), leaf.length});
        batchEnd += leaf.length;
    }
    return file.readAt(batchAt, batch);
}

// Reads the file whole, parses it and copies it: for files whose names lie
// beyond the head.
Status loadImage(const std::string& path, NodeTree& tree) {
    UtfImage image;
    Status status = ReadUtfFile(path, image);
    if (!status.ok()) return status;
    std::vector<ImageEntry> entries;
    status = ParseUtfImage(image, entries);
    if (!status.ok()) return status;
    tree.reserveNodes(entries.size());
    InsertImage(entries, tree, nullptr, 0);
    return status;
}

}  // namespace

Status ReadUtfFile(const std::string& path, UtfImage& image) {
    image.path = path;
    image.bytes.clear();
    if (Status status = ReadWholeFile(path, image.bytes); !status.ok()) return status;
    if (!hasSignature(image.bytes)) return notAContainer(path, image.bytes);
    return Status::Ok();
}

Status ParseUtfImage(const UtfImage& image, std::vector<ImageEntry>& entries) {
    std::vector<LeafExtent> leaves;
    Status status = RecordChecker(image, image.bytes.size(), entries, leaves).run();
    if (!status.ok()) return status;
    for (const LeafExtent& leaf : leaves)
        entries[leaf.entry].data = std::span(image.bytes.data() + leaf.at, leaf.length);
    registerNames(entries);
    return status;
}

int FindInImage(const std::vector<ImageEntry>& entries, std::string_view text, std::size_t start) {
    if (start >= entries.size()) return -1;
    struct List {
        std::uint32_t current;
        std::uint32_t parent;
    };
    std::vector<List> lists{{static_cast<std::uint32_t>(start), entries[start].parent}};
    bool fresh = true;  // the current entry of the innermost list is still to be looked at
    while (!lists.empty()) {
        List& list = lists.back();
        const ImageEntry& entry = entries[list.current];
        if (fresh) {
            if (entry.name.find(text) != std::string_view::npos) return static_cast<int>(list.current);
            if (!entry.leaf) {
                if (entry.firstChild == 0) {
                    lists.pop_back();
                    fresh = false;
                } else {
                    lists.push_back({entry.firstChild, list.current});
                }
                continue;
            }
        }
        const std::uint32_t next = entry.nextSibling;
        if (next == 0 || next == list.parent || entries[next].parent != list.parent) {
            lists.pop_back();
            fresh = false;
            continue;
        }
        list.current = next;
        fresh = true;
    }
    return -1;
}

void InsertImage(const std::vector<ImageEntry>& entries, NodeTree& tree, UtfNode* parent, std::size_t index) {
    insertEntries(entries, tree, parent, index, [&](std::uint32_t i) { return CopyBlock(entries[i].data); });
}

Status LoadUtfFile(const std::string& path, NodeTree& tree) {
    FileReader file;
    if (Status status = file.open(path); !status.ok()) return status;
    UtfImage head{path, {}};
    Status status = readHead(file, head);
    if (!status.ok()) return status;
    std::vector<ImageEntry> entries;
    std::vector<LeafExtent> leaves;
    RecordChecker checker(head, file.size(), entries, leaves);
    status = checker.run();
    if (checker.nameBeyondHead()) return loadImage(path, tree);
    if (!status.ok()) return status;
    std::vector<DataBlock> blocks(entries.size());
    if (status = readBlocks(file, leaves, blocks); !status.ok()) return status;
    if (status = file.checkSize(); !status.ok()) return status;
    registerNames(entries);
    tree.reserveNodes(entries.size());
    insertEntries(entries, tree, nullptr, 0, [&](std::uint32_t i) { return std::move(blocks[i]); });
    return status;
}

}  // namespace keelmark
