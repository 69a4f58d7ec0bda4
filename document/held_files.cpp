#include "document/held_files.h"

#include <algorithm>
#include <mutex>

namespace keelmark {
namespace {

std::mutex& heldLock() {
    static std::mutex lock;
    return lock;
}

// Newest last, so that the latest holder of a path is found first.
std::vector<HeldFile>& held() {
    static std::vector<HeldFile> files;
    return files;
}

}  // namespace

HeldFiles::HeldFiles(std::vector<HeldFile> files) : files_(std::move(files)) {
    const std::lock_guard<std::mutex> guard(heldLock());
    held().insert(held().end(), files_.begin(), files_.end());
}

HeldFiles::~HeldFiles() {
    const std::lock_guard<std::mutex> guard(heldLock());
    std::vector<HeldFile>& all = held();
    for (const HeldFile& mine : files_) {
        const auto found = std::find_if(all.rbegin(), all.rend(), [&](const HeldFile& file) {
            return file.path == mine.path && file.bytes == mine.bytes;
        });
        if (found != all.rend()) all.erase(std::next(found).base());
    }
}

std::shared_ptr<const std::string> FindHeldFile(std::string_view path) {
    const std::lock_guard<std::mutex> guard(heldLock());
    const std::vector<HeldFile>& all = held();
    const auto found = std::find_if(all.rbegin(), all.rend(), [&](const HeldFile& file) { return file.path == path; });
    return found == all.rend() ? nullptr : found->bytes;
}

}  // namespace keelmark
