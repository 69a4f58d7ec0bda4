#pragma once
// The program-wide registry that turns ids back into names: the mesh library
// names the export derives, and the names a container reader meets.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace keelmark {

// The list of (id, name) pairs of the whole library; entries are never removed.
// Several exports may run at once on threads of one program, so every call
// takes the registry's lock.
class MeshNameRegistry {
public:
    static MeshNameRegistry& instance();
    void registerName(std::uint32_t id, std::string_view name);
    // The name of the first entry with that id.
    std::optional<std::string> lookUp(std::uint32_t id) const;
    std::size_t size() const;
    // Forgets every entry; for harnesses that parse without end (the fuzzer).
    void reset();

    // A name holds at most this many bytes; longer ones are cut.
    static constexpr std::size_t kMaxName = 255;

private:
    struct Entry {
        std::uint32_t id;
        std::uint32_t length;  // of the name
        std::size_t at;        // where the name starts in names_
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::string names_;                                           // every entry's name, back to back
    std::unordered_map<std::uint32_t, std::size_t> firstWithId_;  // id -> index in entries_
};

}  // namespace keelmark
