#include "utf/utf_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "model/mesh_library_name.h"
#include "model/name_hash.h"
#include "utf/utf_format.h"

namespace keelmark {

namespace {

constexpr const char* kNotReadable = "not a readable file";

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads until `bytes` holds `limit` bytes or the file ends.
bool readUpTo(int fd, ImageBytes& bytes, std::size_t limit) {
    while (bytes.size() < limit) {
        if (bytes.size() == bytes.capacity()) bytes.reserve(std::max<std::size_t>(2 * bytes.capacity(), 1 << 16));
        const std::size_t have = bytes.size();
        const std::size_t room = std::min(bytes.capacity(), limit) - have;
        bytes.resize(have + room);
        const ssize_t got = read(fd, bytes.data() + have, room);
        bytes.resize(have + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
    }
    return true;
}

bool hasSignature(const ImageBytes& bytes) {
    return bytes.size() >= sizeof utf::kSignature &&
           std::memcmp(bytes.data(), utf::kSignature, sizeof utf::kSignature) == 0;
}

// Checks an image against itself and fills the entries. Every offset is
// compared with what remains of the image after the offset it counts from,
// so no sum can overflow.
class ImageChecker {
public:
    ImageChecker(const UtfImage& image, std::vector<ImageEntry>& entries)
        : image_(image), bytes_(image.bytes.data()), size_(image.bytes.size()), entries_(entries) {}

    Status run() {
        entries_.clear();
        if (!readHeader()) return refuse("its header is damaged");
        entries_.resize(count_);
        incoming_.assign(count_, 0);
        for (std::uint32_t i = 0; i < count_; ++i) {
            if (const char* fault = readRecord(i)) return refuse(fault);
        }
        if (!assignParents()) return refuse("its nodes form a cycle");
        return Status::Ok();
    }

private:
    Status refuse(const char* fault) {
        entries_.clear();
        return Status::BadFile(image_.path, std::string(kNotReadable) + " (" + fault + ")");
    }

    std::uint32_t word(std::size_t at) const { return utf::GetU32(bytes_ + at); }

    bool readHeader() {
        using namespace utf;
        if (size_ < kHeaderSize || !hasSignature(image_.bytes)) return false;
        tableOffset_ = word(header::kTableOffsetAt);
        stringsOffset_ = word(header::kStringsOffsetAt);
        dataOffset_ = word(header::kDataOffsetAt);
        if (tableOffset_ > size_ || stringsOffset_ > size_ || dataOffset_ > size_) return false;
        count_ = word(header::kTableSizeAt) / static_cast<std::uint32_t>(kRecordSize);
        dataLeft_ = size_ - dataOffset_;
        return count_ <= (size_ - tableOffset_) / kRecordSize;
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

    // Checks record i and fills its entry; the fault found, or null.
    const char* readRecord(std::uint32_t i) {
        using namespace utf;
        const std::size_t at = tableOffset_ + kRecordSize * static_cast<std::size_t>(i);
        ImageEntry& entry = entries_[i];
        if (!readLink(word(at + record::kNextSiblingAt), entry.nextSibling)) return "a sibling link is wrong";

        const std::uint32_t nameOffset = word(at + record::kNameAt);
        if (nameOffset >= size_ - stringsOffset_) return "a name lies outside it";
        const char* name = reinterpret_cast<const char*>(bytes_) + stringsOffset_ + nameOffset;
        const void* end = std::memchr(name, 0, size_ - stringsOffset_ - nameOffset);
        if (!end) return "a name does not end";
        entry.name = std::string_view(name, static_cast<std::size_t>(static_cast<const char*>(end) - name));

        entry.leaf = (word(at + record::kKindAt) & kKindLeaf) != 0;
        const std::uint32_t childOrData = word(at + record::kChildOrDataAt);
        if (!entry.leaf) return readLink(childOrData, entry.firstChild) ? nullptr : "a child link is wrong";

        const std::uint32_t length = word(at + record::kLengthAt);
        if (childOrData > size_ - dataOffset_ || length > size_ - dataOffset_ - childOrData) {
            return "a data block lies outside it";
        }
        if (length > dataLeft_) return "its data blocks are longer than its data area";
        dataLeft_ -= length;
        entry.dataOffset = childOrData;
        entry.data = std::span<const std::uint8_t>(bytes_ + dataOffset_ + childOrData, length);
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

    const UtfImage& image_;
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::vector<ImageEntry>& entries_;
    std::vector<std::uint8_t> incoming_;  // per record: reached by a link
    std::size_t tableOffset_ = 0, stringsOffset_ = 0, dataOffset_ = 0;
    std::uint32_t count_ = 0;
    std::size_t dataLeft_ = 0;  // data area bytes not yet claimed by a leaf
};

}  // namespace

Status ReadUtfFile(const std::string& path, UtfImage& image) {
    image.path = path;
    image.bytes.clear();
    FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return Status::FileError(path, std::strerror(errno));
    struct stat info;
    if (fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) {
        image.bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
    }
    if (!readUpTo(file.get(), image.bytes, sizeof utf::kSignature)) return Status::FileError(path, std::strerror(errno));
    if (!hasSignature(image.bytes)) return Status::BadFile(path, kNotReadable);
    if (!readUpTo(file.get(), image.bytes, std::numeric_limits<std::size_t>::max())) {
        return Status::FileError(path, std::strerror(errno));
    }
    return Status::Ok();
}

Status ParseUtfImage(const UtfImage& image, std::vector<ImageEntry>& entries) {
    Status status = ImageChecker(image, entries).run();
    if (!status.ok()) return status;
    MeshNameRegistry& registry = MeshNameRegistry::instance();
    for (const ImageEntry& entry : entries) registry.registerName(NameHash(entry.name), entry.name);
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
                tree.setNodeData(node, DataBlock(entry.data.begin(), entry.data.end()));
            } else if (entry.firstChild != 0) {
                chains.push_back({entry.firstChild, node});
            }
            if (entry.nextSibling == 0) break;
        }
    }
}

Status LoadUtfFile(const std::string& path, NodeTree& tree) {
    UtfImage image;
    Status status = ReadUtfFile(path, image);
    if (!status.ok()) return status;
    std::vector<ImageEntry> entries;
    status = ParseUtfImage(image, entries);
    if (status.ok()) InsertImage(entries, tree, nullptr, 0);
    return status;
}

}  // namespace keelmark
