#pragma once
// Reading files: one regular file, opened without waiting on what it is,
// with its size taken once and reads that must find every byte of it. Every
// failure takes one form, "FILE: cannot be read: CAUSE".

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "document/file_descriptor.h"
#include "document/status.h"

namespace keelmark {

class FileReader {
public:
    FileReader() = default;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens `path` and takes its size. A FIFO or a device is never waited
    // on: anything but a regular file is refused.
    Status open(const std::string& path);
    // The size the file had when it was opened.
    std::size_t size() const { return size_; }
    // Fills every byte of `buffers`, in order, from `offset` on; the entries
    // of `buffers` are used up on the way. A file that ends first has changed
    // size while being read.
    Status readAt(std::uint64_t offset, std::span<iovec> buffers);
    Status readAt(std::uint64_t offset, void* into, std::size_t length);
    // Refuses a file whose size is no longer the one it was opened with: one
    // that grew while being read.
    Status checkSize() const;

private:
    Status failure(const std::string& cause) const;

    std::string path_;
    FileDescriptor file_{-1};
    std::size_t size_ = 0;
};

// Whether anything, of whatever kind, lies at `path`; false for an empty path.
bool FileExists(const std::string& path);

// A path as the user would name it: relative when it lies below the current
// folder, else as given.
std::string ShownPath(const std::string& path);

// Reads the whole of `path` into the room that `roomFor(size)` gives: at
// least `size` writable bytes, or null when there is no memory for them.
Status ReadWholeFile(const std::string& path, const std::function<void*(std::size_t size)>& roomFor);

// Reads the whole of `path` into `bytes` (a vector of bytes), sized to the
// file, with room reserved for `spare` bytes more. On failure `bytes` is
// left empty, so that bytes a read did not reach are never kept (a data
// block grows uninitialised).
template <typename Bytes>
Status ReadWholeFile(const std::string& path, Bytes& bytes, std::size_t spare = 0) {
    Status status = ReadWholeFile(path, [&](std::size_t size) -> void* {
        bytes.reserve(size + spare);
        bytes.resize(size);
        return bytes.data();
    });
    if (!status.ok()) bytes.clear();
    return status;
}

}  // namespace keelmark
