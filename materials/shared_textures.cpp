#include "materials/shared_textures.h"

#include <new>
#include <utility>

#include "document/text.h"

namespace keelmark {

namespace {

// The shared texture as `path` names it (its block shared, not copied): the
// stored name follows the file name that the model gives.
PreparedTexture copyFor(const PreparedTexture& shared, const std::string& path) {
    PreparedTexture texture = shared;
    texture.storedName = StoredTextureName(FileNameOf(path), texture.converted);
    return texture;
}

PreparedTexture outOfMemory(const std::string& path) {
    PreparedTexture texture;
    texture.status = Status::FileError(path, "there is not enough memory to load it");
    return texture;
}

}  // namespace

PreparedTexture SharedTextures::prepareHere(const std::string& path) {
    {
        const std::lock_guard lock(mutex_);
        ++prepared_;
    }
    return PrepareTexture(path);
}

// Takes back what was not shared: those who wait for it then prepare their own.
void SharedTextures::withdraw(const Key& key, std::promise<Ready>& promise) {
    const std::lock_guard lock(mutex_);
    textures_.erase(key);
    promise.set_value(nullptr);
}

// Hands the texture to those who wait for it and keeps it for later users,
// letting go of the oldest kept ones past the budget.
void SharedTextures::share(const Key& key, std::promise<Ready>& promise, const PreparedTexture& texture) {
    if (!texture.status.ok()) return withdraw(key, promise);
    auto shared = std::make_shared<const PreparedTexture>(texture);
    const std::lock_guard lock(mutex_);
    const std::size_t size = texture.block ? texture.block->size() : 0;
    keptInOrder_.emplace_back(key, size);
    keptBytes_ += size;
    promise.set_value(std::move(shared));  // last of what may throw
    while (keptBytes_ > budget_ && keptInOrder_.size() > 1) {
        textures_.erase(keptInOrder_.front().first);
        keptBytes_ -= keptInOrder_.front().second;
        keptInOrder_.pop_front();
    }
}

PreparedTexture SharedTextures::prepare(const std::string& path, const std::optional<FileIdentity>& identity) {
    if (!identity) return prepareHere(path);
    const Key key{identity->device, identity->inode, identity->size, identity->modified.tv_sec,
                  identity->modified.tv_nsec};
    std::promise<Ready> promise;
    std::shared_future<Ready> pending;
    bool first = false;
    {
        const std::lock_guard lock(mutex_);
        auto [entry, added] = textures_.try_emplace(key);
        if (added) entry->second = promise.get_future().share();
        pending = entry->second;
        first = added;
    }
    // Called on helper threads, where an exception must not escape.
    try {
        if (!first) {
            if (const Ready ready = pending.get()) return copyFor(*ready, path);
            return prepareHere(path);
        }
        PreparedTexture texture = prepareHere(path);
        share(key, promise, texture);
        return texture;
    } catch (const std::bad_alloc&) {
        if (first) withdraw(key, promise);
        return outOfMemory(path);
    }
}

std::size_t SharedTextures::preparedCount() const {
    const std::lock_guard lock(mutex_);
    return prepared_;
}

}  // namespace keelmark
