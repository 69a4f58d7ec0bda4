#include "document/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

namespace keelmark {

namespace {

constexpr const char* kChangedSize = "it changed size while being read";

// strerror's text, safe on helper threads too.
std::string errnoText(int error) { return std::generic_category().message(error); }

Status cannotBeRead(const std::string& path, const std::string& cause) {
    return Status::FileError(path, "cannot be read: " + cause);
}

// Drops the first `done` bytes of the buffers, and the empty buffers that follow them.
std::span<iovec> consume(std::span<iovec> buffers, std::size_t done) {
    // With buffers of 4, 0 and 10 bytes and 6 done, the first two are dropped and the third is
    // left with its last 8 bytes. A buffer filled exactly is dropped too, so the front one always
    // has room.
    while (!buffers.empty() && done >= buffers.front().iov_len) {
        done -= buffers.front().iov_len;
        buffers = buffers.subspan(1);
    }
    if (!buffers.empty()) {
        buffers.front().iov_base = static_cast<std::uint8_t*>(buffers.front().iov_base) + done;
        buffers.front().iov_len -= done;
    }
    return buffers;
}

}  // namespace

Status FileReader::open(const std::string& path) {
    path_ = path;
    // Stays zero if any step below fails, so a failed open does not show the previous file's size.
    size_ = 0;
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    file_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file_.get() < 0) return failure(errnoText(errno));
    struct stat info;
    if (::fstat(file_.get(), &info) != 0) return failure(errnoText(errno));
    if (S_ISDIR(info.st_mode)) return failure("it is a folder");
    if (!S_ISREG(info.st_mode)) return failure("it is not a regular file");
    const int flags = ::fcntl(file_.get(), F_GETFL);
    // The flag was wanted only for the open; reads go on without it.
    if (flags < 0 || ::fcntl(file_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return failure(errnoText(errno));
    size_ = static_cast<std::size_t>(info.st_size);
    return Status::Ok();
}

Status FileReader::readAt(std::uint64_t offset, std::span<iovec> buffers) {
    // Drops leading empty buffers. Otherwise a request for no bytes, as for an empty file, would
    // get 0 from preadv and be taken for a changed size.
    buffers = consume(buffers, 0);
    while (!buffers.empty()) {
        // The system refuses more than IOV_MAX buffers in one call; the loop reads the rest in
        // later ones.
        const int count = static_cast<int>(std::min<std::size_t>(buffers.size(), IOV_MAX));
        const ssize_t got = ::preadv(file_.get(), buffers.data(), count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failure(errnoText(errno));
        // The front buffer has room here, so zero can only mean the end of the file.
        if (got == 0) return failure(kChangedSize);
        offset += static_cast<std::uint64_t>(got);
        buffers = consume(buffers, static_cast<std::size_t>(got));
    }
    return Status::Ok();
}

Status FileReader::readAt(std::uint64_t offset, void* into, std::size_t length) {
    iovec buffer{into, length};
    return readAt(offset, std::span(&buffer, 1));
}

Status FileReader::checkSize() const {
    struct stat info;
    if (::fstat(file_.get(), &info) != 0) return failure(errnoText(errno));
    if (static_cast<std::size_t>(info.st_size) != size_) return failure(kChangedSize);
    return Status::Ok();
}

Status FileReader::failure(const std::string& cause) const { return cannotBeRead(path_, cause); }

Status ReadWholeFile(const std::string& path, const std::function<void*(std::size_t size)>& roomFor) {
    FileReader file;
    if (Status status = file.open(path); !status.ok()) return status;
    void* room = roomFor(file.size());
    // Null is accepted for an empty file, since nothing will be written to it.
    if (!room && file.size() > 0) return cannotBeRead(path, errnoText(ENOMEM));
    if (Status status = file.readAt(0, room, file.size()); !status.ok()) return status;
    return file.checkSize();
}

bool FileExists(const std::string& path) {
    std::error_code error;
    // The error_code overload gives false where the path cannot be examined, instead of throwing.
    return !path.empty() && std::filesystem::exists(path, error);
}

std::string ShownPath(const std::string& path) {
    const std::filesystem::path given(path);
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (!given.is_absolute() || error) return path;
    const std::filesystem::path below = given.lexically_normal().lexically_relative(here);
    if (below.empty() || *below.begin() == "..") return path;
    return below.string();
}

}  // namespace keelmark
