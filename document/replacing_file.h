#pragma once
// A file that replaces `path` only when committed, so that a failed write
// never damages the file it was to replace. The bytes go to a temporary file
// in the same folder; on any failure, or without a commit, the temporary file
// is removed and `path` is left untouched. A replaced file keeps its
// permissions. The first failure is kept and every later step does nothing.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/status.h"

namespace keelmark {

class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& path);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // Moves the write position of the queued bytes.
    void seek(std::uint64_t offset);
    // Queues bytes to be written at the write position; they must stay put
    // until the next flush.
    void queue(const void* bytes, std::size_t size);
    void flush();
    // Writes the whole of `bytes` at `offset`.
    void writeAt(std::uint64_t offset, std::string_view bytes);
    // Renames the complete file over `path`; the status names `path` and the cause.
    Status commit();

private:
    static constexpr std::size_t kMaxPending = 1024;  // IOV_MAX on Linux

    void create();
    void discard();
    bool writeAll(iovec* vectors, std::size_t count);

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    int error_ = 0;
    std::vector<iovec> pending_;
};

// Writes `bytes` as the whole new content of `path`.
Status ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace keelmark
