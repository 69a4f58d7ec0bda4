#include "host/import/regular_file_system.h"

#include <sys/stat.h>
#include <assimp/IOStream.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "document/file_reader.h"

namespace keelmark {
namespace {

namespace fs = std::filesystem;

// A file read in place, as the importer asks for its pieces.
class RegularFileStream : public Assimp::IOStream {
public:
    explicit RegularFileStream(std::unique_ptr<FileReader> file) : file_(std::move(file)) {}

    size_t Read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0 || position_ >= file_->size()) return 0;
        const std::size_t whole = std::min(count, (file_->size() - position_) / size);
        if (whole == 0 || !file_->readAt(position_, buffer, whole * size).ok()) return 0;
        position_ += whole * size;
        return whole;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        std::size_t base = 0;
        if (origin == aiOrigin_CUR) base = position_;
        if (origin == aiOrigin_END) base = file_->size();
        if (offset > file_->size() || base > file_->size() - offset) return aiReturn_FAILURE;
        position_ = base + offset;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return file_->size(); }
    void Flush() override {}

private:
    std::unique_ptr<FileReader> file_;
    std::size_t position_ = 0;
};

}  // namespace

bool LiesInFolder(const std::string& path, const std::string& folder) {
    std::error_code error;
    const fs::path inner = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) return false;
    const fs::path outer = fs::weakly_canonical(fs::absolute(folder, error), error);
    if (error) return false;
    auto part = inner.begin();
    for (auto wanted = outer.begin(); wanted != outer.end(); ++wanted, ++part) {
        if (wanted->empty()) continue;  // the empty name after a trailing separator
        if (part == inner.end() || *part != *wanted) return false;
    }
    return true;
}

std::string OutsideFileRefusal(const std::string& what, const std::string& uri) {
    return what + " \"" + uri +
           "\" names a file outside the model's folder, which is not read without --allow-outside-files";
}

bool RegularFileSystem::outside(const std::string& path) const {
    return !confinement_.empty() && path != real_ && !LiesInFolder(path, confinement_);
}

bool RegularFileSystem::Exists(const char* file) const {
    struct stat info;
    return ::stat(map(file).c_str(), &info) == 0;
}

Assimp::IOStream* RegularFileSystem::Open(const char* file, const char* mode) {
    if (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+')) return nullptr;
    const std::string path = map(file);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT)
        return nullptr;  // the importer looks for what may be missing
    if (outside(path)) {
        // The importer names a buffer by the model's folder and the URI.
        const std::string folder = real_.substr(0, real_.rfind('/') + 1);
        const std::string uri = path.starts_with(folder) ? path.substr(folder.size()) : path;
        if (refusal_.empty()) refusal_ = OutsideFileRefusal("the buffer URI", uri);
        return nullptr;
    }
    auto reader = std::make_unique<FileReader>();
    if (Status status = reader->open(path); !status.ok()) {
        if (refusal_.empty()) refusal_ = status.message();
        return nullptr;
    }
    return new RegularFileStream(std::move(reader));
}

}  // namespace keelmark
