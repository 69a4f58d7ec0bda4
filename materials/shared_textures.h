#pragma once
// Textures shared by every export of a run of many models: a texture file
// that several models use is read and prepared once, by the first export that
// meets it, while the others wait for it and share its block. Files are told apart
// by their identity (device, inode, size, modification time), so one file
// reached by two paths is one texture, and a file changed during the run is
// prepared again. A texture that failed is not shared: each export reads its
// own, so that its message names the path that export gave. What is kept is
// bounded: past `budget` bytes, the textures kept longest are let go, and a
// later use prepares them again. A run that knows the textures of the
// exports to come has them prepared ahead, on helper threads, while the
// running exports write. Any thread may call at any time; the store is
// destroyed only once no call is running.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "materials/texture_cache.h"
#include "materials/texture_library.h"

namespace keelmark {

class SharedTextures {
public:
    static constexpr std::size_t kDefaultBudget = std::size_t{1} << 30;

    explicit SharedTextures(std::size_t budget = kDefaultBudget);
    SharedTextures(const SharedTextures&) = delete;
    SharedTextures& operator=(const SharedTextures&) = delete;
    // Waits for the textures being prepared ahead; those not begun are dropped.
    ~SharedTextures();

    // The texture prepared from `path`, which had `identity` before it was
    // read: a copy of the shared one when the file was prepared before or is
    // being prepared, else prepared here (and shared when it succeeds).
    // Without an identity the file is only prepared.
    PreparedTexture prepare(const std::string& path, const std::optional<FileIdentity>& identity);

    // Has the file prepared on a helper thread, unless it is known already,
    // and returns at once: a later prepare of it then waits for that, or
    // prepares it itself when no helper has begun it yet. Without an identity,
    // or while the textures kept take half the budget or more, nothing is done.
    void prepareAhead(const std::string& path, const std::optional<FileIdentity>& identity);

    // How many times a texture file was read and prepared through this store.
    std::size_t preparedCount() const;

private:
    using Key = std::tuple<dev_t, ino_t, std::uint64_t, std::time_t, long>;
    using Ready = std::shared_ptr<const PreparedTexture>;
    // One file's texture: prepared by whoever claims it first, and awaited by the others.
    struct Slot {
        explicit Slot(std::string from) : path(std::move(from)), ready(promise.get_future().share()) {}
        const std::string path;  // as the first to name the file gave it
        std::promise<Ready> promise;
        const std::shared_future<Ready> ready;  // none when it was not shared
        std::atomic<bool> claimed{false};
    };

    PreparedTexture prepareHere(const std::string& path);
    PreparedTexture prepareClaimed(const Key& key, Slot& slot, const std::string& path);
    void withdraw(const Key& key, Slot& slot);
    void share(const Key& key, Slot& slot, const PreparedTexture& texture);
    void prepareWhatComes();

    const std::size_t budget_;
    const std::size_t helperLimit_;
    mutable std::mutex mutex_;
    std::map<Key, std::shared_ptr<Slot>> textures_;
    std::deque<std::pair<Key, std::size_t>> keptInOrder_;  // the shared textures, oldest first, with their sizes
    std::size_t keptBytes_ = 0;
    std::size_t prepared_ = 0;
    std::deque<std::pair<Key, std::shared_ptr<Slot>>> ahead_;  // to be prepared ahead, first asked first
    std::vector<std::thread> helpers_;
    std::condition_variable wake_;  // of the helpers: a texture to prepare ahead, or the end
    bool closing_ = false;
};

}  // namespace keelmark
