#include "materials/texture_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>

namespace keelmark {

bool FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
    std::string osPath = path;
    std::replace(osPath.begin(), osPath.end(), '\\', '/');
    struct stat status {};
    // A directory or a device gives none, just as a failed stat does.
    if (::stat(osPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino, static_cast<std::uint64_t>(status.st_size), status.st_mtim};
}

std::optional<PreparedTexture> TextureCache::find(const std::string& path, const FileIdentity& identity) const {
    const auto found = entries_.find(path);
    if (found == entries_.end() || !(found->second.identity == identity)) return std::nullopt;
    return found->second.texture;
}

void TextureCache::keep(const std::string& path, const FileIdentity& identity, const PreparedTexture& texture) {
    // Erased before the checks, so a path whose new texture failed or needed no conversion does
    // not go on holding an outdated one.
    entries_.erase(path);
    if (!texture.converted || !texture.status.ok()) return;
    try {
        entries_.emplace(path, Entry{identity, texture});
    } catch (const std::bad_alloc&) {
        // Not kept, then: the next build converts it again.
    }
}

}  // namespace keelmark
