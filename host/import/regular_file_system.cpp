#include "host/import/regular_file_system.h"

#include <sys/stat.h>
#include <assimp/IOStream.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "document/file_reader.h"

namespace keelmark {
namespace {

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
    auto reader = std::make_unique<FileReader>();
    if (Status status = reader->open(path); !status.ok()) {
        if (refusal_.empty()) refusal_ = status.message();
        return nullptr;
    }
    return new RegularFileStream(std::move(reader));
}

}  // namespace keelmark
