/*
 * Holds converted textures by path, each tied to the stat identity of its file, and hands one out
 * either as a full copy or as a loan of its block. A loan marks the entry with the address of the
 * lent bytes; reclaim later walks the document tree, recognises the blocks by that address and
 * moves them home. So reclaim has to run while the tree still owns its blocks, and until then an
 * entry on loan answers no lookup.
 */
#include "materials/texture_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>

namespace keelmark {
namespace {

// The entry kept for `path` with that identity and not lent, or null.
template <typename Entries>
auto available(Entries& entries, const std::string& path, const FileIdentity& identity)
    -> decltype(&entries.begin()->second) {
    const auto found = entries.find(path);
    // A lent entry has an empty block, so it counts as missing: a path asked for again during its
    // loan gets nothing.
    if (found == entries.end() || found->second.lent() || !(found->second.identity == identity)) return nullptr;
    return &found->second;
}

}  // namespace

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

std::optional<PreparedTexture> TextureCache::copyOf(const std::string& path, const FileIdentity& identity) const {
    const auto* entry = available(entries_, path, identity);
    if (!entry) return std::nullopt;
    return entry->texture;
}

std::optional<PreparedTexture> TextureCache::lend(const std::string& path, const FileIdentity& identity) {
    Entry* entry = available(entries_, path, identity);
    if (!entry) return std::nullopt;
    DataBlock block = std::move(entry->texture.block);  // leaves the entry's block empty
    std::optional<PreparedTexture> lent;
    try {
        lent = entry->texture;  // all but the block, which is empty now
    } catch (const std::bad_alloc&) {
        entry->texture.block = std::move(block);
        return std::nullopt;
    }
    lent->block = std::move(block);
    // The match in reclaim relies on this address staying the same through each later move of the
    // block.
    entry->lentBytes = lent->block.data();
    return lent;
}

void TextureCache::reclaim(NodeTree& tree) {
    std::unordered_map<const std::uint8_t*, Entry*> lent;
    for (auto& [path, entry] : entries_) {
        if (entry.lent()) lent.emplace(entry.lentBytes, &entry);
    }
    // The walk ends early once the last loan is found.
    for (UtfNode* node = tree.root(); node && !lent.empty(); node = NodeTree::nextInDocumentOrder(node)) {
        DataBlock* data = node->data();
        if (!data) continue;
        const auto found = lent.find(data->data());
        if (found == lent.end()) continue;
        Entry& entry = *found->second;
        entry.texture.block = std::move(*data);
        tree.setNodeData(node, DataBlock());
        // With the mark cleared the entry can be looked up again, and the erase below spares it.
        entry.lentBytes = nullptr;
        lent.erase(found);
    }
    std::erase_if(entries_, [](const auto& item) { return item.second.lent(); });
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
