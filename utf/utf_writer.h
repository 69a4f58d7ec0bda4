#pragma once
// Writes the export document as a UTF container file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    std::size_t stringBlockSize() const { return textBytes_ + entries_.size() + 1; }
    // Copies the entries into `block` (stringBlockSize() bytes, zero-filled)
    // and returns the position of each entry, indexed by entry number.
    std::vector<std::uint32_t> layOut(std::uint8_t* block) const;

private:
    static constexpr std::uint32_t kEnd = UINT32_MAX;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct Entry {
        const std::string* name;  // the key in numbers_
        std::uint32_t next;       // the next entry in dictionary order
    };

    void link(std::uint32_t entry, std::uint32_t after);

    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> numbers_;
    std::vector<Entry> entries_;  // by entry number, which is the order of adding
    utf::SubstringIndex substrings_;
    std::uint32_t first_ = kEnd;
    std::uint32_t last_ = kEnd;
    std::size_t textBytes_ = 0;
};

// Writes the whole document to `path`, creating the file or replacing it. The
// bytes go to a temporary file beside it, which takes the file's place only
// once complete: on failure an existing file is left as it was, and the
// status names the file and the cause.
Status WriteUtfFile(const NodeTree& tree, NameDictionary& names, const std::string& path);

}  // namespace keelmark
