#include "materials/shared_textures.h"

#include <new>
#include <utility>

#include "document/text.h"
#include "document/worker_threads.h"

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

auto keyOf(const FileIdentity& identity) {
    return std::tuple{identity.device, identity.inode, identity.size, identity.modified.tv_sec,
                      identity.modified.tv_nsec};
}

}  // namespace

SharedTextures::SharedTextures(std::size_t budget) : budget_(budget), helperLimit_(UsableCpuCount()) {}

SharedTextures::~SharedTextures() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

PreparedTexture SharedTextures::prepareHere(const std::string& path) {
    {
        const std::lock_guard lock(mutex_);
        ++prepared_;
    }
    return PrepareTexture(path);
}

// Prepares the texture that this thread claimed and hands it to those who wait for it.
PreparedTexture SharedTextures::prepareClaimed(const Key& key, Slot& slot, const std::string& path) {
    // Called on helper threads, where an exception must not escape.
    try {
        PreparedTexture texture = prepareHere(path);
        share(key, slot, texture);
        return texture;
    } catch (const std::bad_alloc&) {
        withdraw(key, slot);
        return outOfMemory(path);
    }
}

// Takes back what was not shared: those who wait for it then prepare their own.
void SharedTextures::withdraw(const Key& key, Slot& slot) {
    const std::lock_guard lock(mutex_);
    textures_.erase(key);
    slot.promise.set_value(nullptr);
}

// Hands the texture to those who wait for it and keeps it for later users,
// letting go of the oldest kept ones past the budget.
void SharedTextures::share(const Key& key, Slot& slot, const PreparedTexture& texture) {
    if (!texture.status.ok()) return withdraw(key, slot);
    auto shared = std::make_shared<const PreparedTexture>(texture);
    const std::lock_guard lock(mutex_);
    const std::size_t size = texture.block ? texture.block->size() : 0;
    keptInOrder_.emplace_back(key, size);
    keptBytes_ += size;
    slot.promise.set_value(std::move(shared));  // last of what may throw
    while (keptBytes_ > budget_ && keptInOrder_.size() > 1) {
        textures_.erase(keptInOrder_.front().first);
        keptBytes_ -= keptInOrder_.front().second;
        keptInOrder_.pop_front();
    }
}

PreparedTexture SharedTextures::prepare(const std::string& path, const std::optional<FileIdentity>& identity) {
    if (!identity) return prepareHere(path);
    const Key key = keyOf(*identity);
    std::shared_ptr<Slot> slot;
    try {
        auto made = std::make_shared<Slot>(path);
        const std::lock_guard lock(mutex_);
        slot = textures_.try_emplace(key, std::move(made)).first->second;
    } catch (const std::bad_alloc&) {
        return outOfMemory(path);
    }
    if (!slot->claimed.exchange(true)) return prepareClaimed(key, *slot, path);
    try {
        if (const Ready ready = slot->ready.get()) return copyFor(*ready, path);
        return prepareHere(path);
    } catch (const std::bad_alloc&) {
        return outOfMemory(path);
    }
}

void SharedTextures::prepareAhead(const std::string& path, const std::optional<FileIdentity>& identity) {
    if (!identity) return;
    const Key key = keyOf(*identity);
    // Whatever fails here leaves at most an unclaimed texture, which its first user prepares.
    try {
        auto made = std::make_shared<Slot>(path);
        const std::lock_guard lock(mutex_);
        // Past half the budget, what is prepared ahead could push out what is still wanted.
        if (closing_ || keptBytes_ >= budget_ / 2) return;
        const auto [entry, added] = textures_.try_emplace(key, std::move(made));
        if (!added) return;
        ahead_.emplace_back(key, entry->second);
        if (helpers_.size() < helperLimit_) helpers_.emplace_back([this] { prepareWhatComes(); });
    } catch (const std::exception&) {
        return;  // no memory, or no thread
    }
    wake_.notify_one();
}

// A helper's life: the textures asked for ahead, first asked first, until the store closes.
void SharedTextures::prepareWhatComes() {
    for (;;) {
        std::pair<Key, std::shared_ptr<Slot>> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !ahead_.empty(); });
            if (closing_) return;
            next = std::move(ahead_.front());
            ahead_.pop_front();
        }
        Slot& slot = *next.second;
        if (!slot.claimed.exchange(true)) prepareClaimed(next.first, slot, slot.path);
    }
}

std::size_t SharedTextures::preparedCount() const {
    const std::lock_guard lock(mutex_);
    return prepared_;
}

}  // namespace keelmark
