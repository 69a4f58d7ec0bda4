#pragma once
// Writes the export document as a UTF container file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/node_tree.h"
#include "document/status.h"
#include "utf/substring_index.h"

namespace keelmark {

// The names stored in the string block of every file written by one owner
// (the export dialog). It only ever grows: each file holds every name
// gathered so far, including names of nodes that are not in that file.
class NameDictionary {
public:
    // Adds a name, trimmed of white space at both ends, and returns the number
    // of its entry; none for a name that trims to nothing. A name already
    // present adds nothing. A name found inside an entry goes right after the
    // first such entry in dictionary order; any other goes at the end.
    std::optional<std::uint32_t> add(std::string_view name);

    std::size_t size() const { return entries_.size(); }
    // The entries in dictionary order.
    std::vector<std::string_view> ordered() const;
    // Every entry with its zero byte, and one zero byte more.
    std::size_t stringBlockSize() const { return text_.size() + entries_.size() + 1; }
    // Copies the entries into `block` (stringBlockSize() bytes, zero-filled)
    // and returns the position of each entry, indexed by entry number.
    std::vector<std::uint32_t> layOut(std::uint8_t* block) const;

private:
    static constexpr std::uint32_t kEnd = UINT32_MAX;
    struct Entry {
        std::uint32_t at;  // of its text in text_
        std::uint32_t size;
        std::uint32_t next;  // the next entry in dictionary order
    };
    // A place in the table of entries by name: the entry's number, or kEnd
    // when free, and part of the hash of its name, to pass over most others
    // without reading their text.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = kEnd;
    };

    std::string_view text(const Entry& entry) const { return {text_.data() + entry.at, entry.size}; }
    // The slot that holds the name, or the free one where it would go.
    Slot& slotFor(std::string_view name, std::uint32_t hash);
    // Doubles the table (or makes its first 16 slots) and puts every entry back.
    void growTable();
    void link(std::uint32_t entry, std::uint32_t after);

    std::string text_;            // the entries' texts back to back, in the order of adding
    std::vector<Entry> entries_;  // by entry number, which is the order of adding
    std::vector<Slot> table_;     // open addressing; its size is a power of two
    utf::SubstringIndex substrings_;
    std::uint32_t first_ = kEnd;
    std::uint32_t last_ = kEnd;
};

// Writes the whole document to `path`, creating the file or replacing it. The
// bytes go to a temporary file beside it, which takes the file's place only
// once complete: on failure an existing file is left as it was, and the
// status names the file and the cause.
Status WriteUtfFile(const NodeTree& tree, NameDictionary& names, const std::string& path);

}  // namespace keelmark
