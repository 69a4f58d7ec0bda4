#pragma once
// Textures shared by every export of a run of many models: a texture file
// that several models use is read and prepared once, by the first export that
// meets it, while the others wait for it and share its block. Files are told apart
// by their identity (device, inode, size, modification time), so one file
// reached by two paths is one texture, and a file changed during the run is
// prepared again. A texture that failed is not shared: each export reads its
// own, so that its message names the path that export gave. What is kept is
// bounded: past `budget` bytes, the textures kept longest are let go, and a
// later use prepares them again. Any thread may call at any time.

#include <sys/types.h>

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
#include <tuple>

#include "materials/texture_cache.h"
#include "materials/texture_library.h"

namespace keelmark {

class SharedTextures {
public:
    static constexpr std::size_t kDefaultBudget = std::size_t{1} << 30;

    explicit SharedTextures(std::size_t budget = kDefaultBudget) : budget_(budget) {}

    // The texture prepared from `path`, which had `identity` before it was
    // read: a copy of the shared one when the file was prepared before, else
    // prepared here (and shared when it succeeds). Without an identity the
    // file is only prepared.
    PreparedTexture prepare(const std::string& path, const std::optional<FileIdentity>& identity);

    // How many times a texture file was read and prepared through this store.
    std::size_t preparedCount() const;

private:
    using Key = std::tuple<dev_t, ino_t, std::uint64_t, std::time_t, long>;
    using Ready = std::shared_ptr<const PreparedTexture>;

    PreparedTexture prepareHere(const std::string& path);
    void withdraw(const Key& key, std::promise<Ready>& promise);
    void share(const Key& key, std::promise<Ready>& promise, const PreparedTexture& texture);

    const std::size_t budget_;
    mutable std::mutex mutex_;
    std::map<Key, std::shared_future<Ready>> textures_;
    std::deque<std::pair<Key, std::size_t>> keptInOrder_;  // the shared textures, oldest first, with their sizes
    std::size_t keptBytes_ = 0;
    std::size_t prepared_ = 0;
};

}  // namespace keelmark
