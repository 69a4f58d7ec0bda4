#pragma once
// Reads UTF container files: the whole file as an image, its node records as
// a checked entry list, lookups in that list, and copies into the document.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document/node_tree.h"
#include "document/status.h"

namespace keelmark {

// Leaves bytes uninitialized when a vector grows: an image is read over them.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using ImageBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// The whole content of a file, as read.
struct UtfImage {
    std::string path;  // named in messages
    ImageBytes bytes;
};

// One node record of an image; its index in the entry list is its record
// number. Names and data point into the image, which must outlive the list.
struct ImageEntry {
    std::string_view name;
    bool leaf = false;
    std::span<const std::uint8_t> data;  // leaf only
    std::uint32_t dataOffset = 0;        // leaf only: within the data area
    std::uint32_t firstChild = 0;        // not a leaf: 0 when it has no children
    std::uint32_t nextSibling = 0;       // 0 when it has none
    std::uint32_t parent = 0;            // 0 for top-level nodes
};

// Reads the file whole. A file that cannot be read (anything but a regular
// file, one that changes size while it is read) is a file error; one that
// does not start with "UTF " is not a readable file.
Status ReadUtfFile(const std::string& path, UtfImage& image);

// Turns the node records into entries, and enters every name in the mesh
// name registry. Refuses, as not a readable file, an image with any offset,
// length or link outside it, with links that reach a record twice (a cycle,
// two parents sharing a child), or whose leaves claim more data than it holds.
Status ParseUtfImage(const UtfImage& image, std::vector<ImageEntry>& entries);

// Scans the sibling list from `start` on, depth first: an entry whose name
// contains `text` is the result; an entry that is neither leaf nor folder
// ends the scan of its list; a folder's children are scanned before its next
// sibling. The scan of a list also ends at a next sibling that is the list's
// parent or that has another parent. -1 when nothing is found.
int FindInImage(const std::vector<ImageEntry>& entries, std::string_view text, std::size_t start);

// Copies the entry at `index` and each of its later siblings, with their
// subtrees and data, to the end of `parent`'s children (null: the top level).
// Nothing for an index outside the list.
void InsertImage(const std::vector<ImageEntry>& entries, NodeTree& tree, UtfNode* parent, std::size_t index);

// Reads, parses and copies a whole file to the top level of `tree`, as the
// three steps above would, refusing the same files. Only the part before the
// data area is held in memory; each leaf's block is filled straight from the
// file.
Status LoadUtfFile(const std::string& path, NodeTree& tree);

}  // namespace keelmark
