#include "document/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace keelmark {

ReplacingFile::ReplacingFile(const std::string& path) : path_(path) { create(); }

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::seek(std::uint64_t offset) {
    if (error_ == 0 && lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) error_ = errno;
}

void ReplacingFile::queue(const void* bytes, std::size_t size) {
    if (size == 0) return;
    pending_.push_back({const_cast<void*>(bytes), size});
    if (pending_.size() == kMaxPending) flush();
}

void ReplacingFile::flush() {
    if (error_ == 0 && !writeAll(pending_.data(), pending_.size())) error_ = errno;
    pending_.clear();
}

void ReplacingFile::writeAt(std::uint64_t offset, std::string_view bytes) {
    seek(offset);
    queue(bytes.data(), bytes.size());
    flush();
}

Status ReplacingFile::commit() {
    flush();
    if (error_ == 0 && close(fd_) != 0) error_ = errno;
    fd_ = -1;
    if (error_ == 0 && rename(temporary_.c_str(), path_.c_str()) != 0) error_ = errno;
    if (error_ != 0) {
        discard();
        return Status::FileError(path_, std::strerror(error_));
    }
    temporary_.clear();
    return Status::Ok();
}

void ReplacingFile::create() {
    static std::atomic<unsigned> counter{0};
    const std::string stem = path_ + ".tmp-" + std::to_string(getpid()) + "-";
    do {
        temporary_ = stem + std::to_string(counter++);
        fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EEXIST);
    if (fd_ < 0) {
        error_ = errno;
        temporary_.clear();
        return;
    }
    struct stat existing;
    if (stat(path_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) fchmod(fd_, existing.st_mode & 07777);
}

void ReplacingFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

// Writes every byte of the vectors, going on after short writes.
bool ReplacingFile::writeAll(iovec* vectors, std::size_t count) {
    while (count > 0) {
        const ssize_t written = writev(fd_, vectors, static_cast<int>(count));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = EIO;
            return false;
        }
        auto left = static_cast<std::size_t>(written);
        while (count > 0 && left >= vectors->iov_len) {
            left -= vectors->iov_len;
            ++vectors;
            --count;
        }
        if (count > 0) {
            vectors->iov_base = static_cast<std::uint8_t*>(vectors->iov_base) + left;
            vectors->iov_len -= left;
        }
    }
    return true;
}

Status ReplaceFile(const std::string& path, std::string_view bytes) {
    ReplacingFile file(path);
    file.queue(bytes.data(), bytes.size());
    return file.commit();
}

}  // namespace keelmark
