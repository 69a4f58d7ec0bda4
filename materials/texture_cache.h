#pragma once
// Converted textures kept from one build for the later builds of the same
// dialog: the material file's build takes each PNG or JPEG texture that the
// model file's build converted, instead of decoding it again, while the file
// is unchanged. The result is the same, byte for byte. The kept bytes are a
// copy of the model document's: a later model build copies them again, while
// the material document, which lives only while its file is written, borrows
// them and gives them back.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>

#include "document/node_tree.h"
#include "materials/texture_library.h"

namespace keelmark {

// What tells one state of a file from another without reading it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    std::timespec modified{};

    bool operator==(const FileIdentity& other) const;
};

// The identity of the file at `path` ('\' counts as '/'), or none when it
// cannot be had.
std::optional<FileIdentity> IdentifyFile(const std::string& path);

class SharedTextures;

class TextureCache {
public:
    // `shared`, when given, prepares what is not kept here: the textures of a
    // whole run of exports, which outlives this cache.
    explicit TextureCache(SharedTextures* shared = nullptr) : shared_(shared) {}

    SharedTextures* shared() const { return shared_; }

    // A copy of the texture kept for `path`, when the file still has the
    // identity it had when it was read; else none. Several threads may look
    // up at once while nothing is kept.
    std::optional<PreparedTexture> copyOf(const std::string& path, const FileIdentity& identity) const;

    // Keeps a copy of `texture`, read from `path` while it had `identity`,
    // in place of what was kept for that path. Only converted textures are
    // kept: the others cost little more to read again than to copy.
    void keep(const std::string& path, const FileIdentity& identity, const PreparedTexture& texture);

    // The texture kept for `path`, its block moved out, when the file still
    // has the identity it had when it was read; else none. The entry waits
    // for its block to come back through reclaim; till then nothing is
    // taken from it.
    std::optional<PreparedTexture> lend(const std::string& path, const FileIdentity& identity);

    // Moves every lent block that `tree` holds, unchanged in place, back
    // into the cache; the entries whose block did not come back are dropped.
    void reclaim(NodeTree& tree);

    // What is kept for one path; public only for the lookup beside the class.
    struct Entry {
        FileIdentity identity;
        PreparedTexture texture;
        // The bytes of the block while it is lent, by which it is found
        // again; null while it is here (a kept block is never empty).
        const std::uint8_t* lentBytes = nullptr;

        bool lent() const { return lentBytes != nullptr; }
    };

private:
    std::unordered_map<std::string, Entry> entries_;
    SharedTextures* shared_ = nullptr;
};

}  // namespace keelmark
