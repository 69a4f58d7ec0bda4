#pragma once
// A file that replaces `path` only when committed, so that a failed write
// never damages the file it was to replace. The bytes go to a file without a
// name in the same folder (O_TMPFILE), which gets a temporary name only when
// complete, just before it is renamed over `path`; where the file system
// cannot make or link such a file, to a temporary file with a short name of
// its own made exclusively (so any legal name can be replaced). A named
// temporary file is noted for RemoveTemporaryFiles while it exists. On any
// failure, or without a commit, the temporary file is removed and `path` is
// left untouched. A replaced file keeps its
// permissions. A symbolic link is written through: the file it leads to is
// replaced, in that file's folder, and the link stays. Only a regular file
// is replaced; a folder, a device, a FIFO or a socket is refused before
// anything is written. The first failure is kept and every later step does
// nothing.

#include <sys/stat.h>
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

    // Sets aside room for `size` bytes on the disk, so that a disk too full
    // for the file fails here, before anything is written, and the writes
    // that follow find their blocks allocated. A file system that cannot set
    // room aside just writes on, and so does one in memory (tmpfs), where
    // setting room aside costs a pass over the file of its own and a full
    // one fails the writes all the same.
    void reserve(std::uint64_t size);
    // Queues bytes to be written after those queued before; they must stay
    // put until the file is committed.
    void queue(const void* bytes, std::size_t size);
    // Writes the whole of `bytes` at `offset`.
    void writeAt(std::uint64_t offset, std::string_view bytes);
    // Renames the complete file over `path`; the status names `path` and the cause.
    Status commit();

private:
    static constexpr std::size_t kMaxPending = 1024;  // IOV_MAX on Linux

    // Moves the write position of the queued bytes.
    void seek(std::uint64_t offset);
    // Writes the queued bytes.
    void flush();
    void create();
    void openNamed();
    bool linkUnnamed();
    void copyIntoNamed();
    void noteTemporary(const std::string& name);
    void forgetTemporary();
    bool findTarget(struct stat& existing);
    bool failed() const { return !cause_.empty(); }
    void fail(int error);
    void fail(const std::string& cause);
    void discard();
    bool writeAll(iovec* vectors, std::size_t count);

    std::string path_;       // as given, named in messages
    std::string target_;     // the file replaced: `path_` with its links followed
    std::string temporary_;  // empty while the file has no name
    int slot_ = -1;          // of temporary_ among the noted temporary files
    bool unnamed_ = false;   // made with O_TMPFILE
    int fd_ = -1;
    std::string cause_;  // of the first failure
    std::vector<iovec> pending_;
};

// Whether `path` can be replaced as ReplacingFile replaces it, checked before
// anything is asked or made: what lies there (through its links) must be a
// regular file, or nothing in a folder that exists ("out/work: no such
// folder"). A folder that does not allow a new file is found only by writing.
Status CheckReplaceable(const std::string& path);

// Writes `bytes` as the whole new content of `path`.
Status ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace keelmark
