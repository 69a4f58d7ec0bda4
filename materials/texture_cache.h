#pragma once
// Converted textures kept from one build for the later builds of the same
// dialog: the material file's build takes each PNG or JPEG texture that the
// model file's build converted, instead of decoding it again, while the file
// is unchanged. The result is the same, byte for byte. The cache, the model
// document and the material document share one copy of each block, so
// keeping a texture costs no copy of its bytes.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>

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

    // The texture kept for `path`, its block shared, when the file still has
    // the identity it had when it was read; else none.
    std::optional<PreparedTexture> find(const std::string& path, const FileIdentity& identity) const;

    // Keeps `texture`, read from `path` while it had `identity`, in place of
    // what was kept for that path. Only converted textures are kept: the
    // others cost little more to read again than to keep.
    void keep(const std::string& path, const FileIdentity& identity, const PreparedTexture& texture);

    // What is kept for one path.
    struct Entry {
        FileIdentity identity;
        PreparedTexture texture;
    };

private:
    std::unordered_map<std::string, Entry> entries_;
    SharedTextures* shared_ = nullptr;
};

}  // namespace keelmark
