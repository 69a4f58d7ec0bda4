#include "document/replacing_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "document/temporary_files.h"

namespace keelmark {

namespace {

constexpr int kMaxLinks = 40;  // as many as the system follows in one path

constexpr std::string_view kTemporaryStem = ".keelmark-";
constexpr int kTemporaryLetters = 8;
constexpr int kMaxTemporaryTries = 100;

// The part of a path up to and including its last '/': what a relative link
// found there is taken relative to, and where a temporary file goes.
std::string folderPrefix(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The folder of a path, named in messages.
std::string folderName(const std::string& path) {
    const std::string prefix = folderPrefix(path);
    if (prefix.empty()) return ".";
    return prefix.size() == 1 ? prefix : prefix.substr(0, prefix.size() - 1);
}

// A file name of fixed length, whatever the length of the name it stands in
// for, that differs from call to call and from process to process.
std::string temporaryName() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t bits = (counter++ * 0x9E3779B97F4A7C15u) ^ (static_cast<std::uint64_t>(getpid()) << 32) ^
                         static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // splitmix64's finalizer spreads every input bit over the letters.
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
    bits ^= bits >> 31;
    std::string name(kTemporaryStem);
    for (int i = 0; i < kTemporaryLetters; ++i, bits >>= 5) name += "abcdefghijklmnopqrstuvwxyz012345"[bits & 31];
    return name;
}

// Follows the symbolic links that `path` ends in, so that a link is written
// through and stays a link: `target` becomes the file they lead to. Whether
// that file exists; `existing` then holds its status. `cause` is set when the
// links cannot be followed.
bool FollowLinks(const std::string& path, std::string& target, struct stat& existing, std::string& cause) {
    target = path;
    for (int links = 0;; ++links) {
        if (lstat(target.c_str(), &existing) != 0) {
            if (errno != ENOENT) cause = std::strerror(errno);
            return false;
        }
        if (!S_ISLNK(existing.st_mode)) return true;
        if (links == kMaxLinks) {
            cause = std::strerror(ELOOP);
            return false;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(target.c_str(), link, sizeof link);
        if (length < 0 || length == sizeof link) {
            cause = std::strerror(length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        const std::string leadsTo(link, static_cast<std::size_t>(length));
        target = leadsTo.starts_with('/') ? leadsTo : folderPrefix(target) + leadsTo;
    }
}

// FollowLinks, with `cause` also set when what the links lead to is there
// but is no regular file, and so cannot be replaced.
bool FindReplaceable(const std::string& path, std::string& target, struct stat& existing, std::string& cause) {
    const bool exists = FollowLinks(path, target, existing, cause);
    if (exists && S_ISDIR(existing.st_mode)) cause = "is a folder";
    if (exists && !S_ISDIR(existing.st_mode) && !S_ISREG(existing.st_mode)) cause = "is not a regular file";
    return exists;
}

// Whether the file system keeps its files in memory (tmpfs), where room set
// aside is cleared page by page, only for the writes to fill every page again,
// and a write that finds it full fails as surely as setting the room aside:
// the file being replaced is untouched either way.
bool keptInMemory(int fd) {
    struct statfs status {};
    return fstatfs(fd, &status) == 0 && status.f_type == TMPFS_MAGIC;
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& path) : path_(path) { create(); }

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::reserve(std::uint64_t size) {
    if (failed() || size == 0 || keptInMemory(fd_)) return;
    int result;
    do {
        result = fallocate(fd_, 0, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EOPNOTSUPP && errno != ENOSYS) fail(errno);
}

void ReplacingFile::seek(std::uint64_t offset) {
    if (!failed() && lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail(errno);
}

void ReplacingFile::queue(const void* bytes, std::size_t size) {
    if (size == 0) return;
    pending_.push_back({const_cast<void*>(bytes), size});
    if (pending_.size() == kMaxPending) flush();
}

void ReplacingFile::flush() {
    if (!failed() && !writeAll(pending_.data(), pending_.size())) fail(errno);
    pending_.clear();
}

void ReplacingFile::writeAt(std::uint64_t offset, std::string_view bytes) {
    seek(offset);
    queue(bytes.data(), bytes.size());
    flush();
}

Status ReplacingFile::commit() {
    flush();
    if (!failed() && unnamed_ && !linkUnnamed()) copyIntoNamed();
    if (!failed() && close(fd_) != 0) fail(errno);
    fd_ = -1;
    if (!failed() && rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
    if (failed()) {
        discard();
        return Status::FileError(path_, cause_);
    }
    ForgetTemporaryFile(slot_);
    slot_ = -1;
    temporary_.clear();
    return Status::Ok();
}

void ReplacingFile::create() {
    struct stat existing;
    const bool exists = findTarget(existing);
    if (failed()) return;
    // A file without a name until it is complete: nothing is left behind
    // however the program ends. A file system without them takes a named one.
    // Read and write: where it cannot be linked, its bytes are read back.
    fd_ = open(folderName(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    unnamed_ = fd_ >= 0;
    if (!unnamed_) openNamed();
    if (fd_ >= 0 && exists) fchmod(fd_, existing.st_mode & 07777);
}

void ReplacingFile::openNamed() {
    for (int tries = 0; fd_ < 0 && tries < kMaxTemporaryTries; ++tries) {
        noteTemporary(folderPrefix(target_) + temporaryName());
        fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) forgetTemporary();
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int error = errno;
        // A missing folder is named by the cause alone; any other refusal is the folder's.
        if (error == ENOENT || error == ENOTDIR) return fail(error);
        return fail("the folder " + folderName(target_) + " does not allow a new file: " + std::strerror(error));
    }
}

// Gives the complete unnamed file a temporary name beside its target, so that
// it can be renamed into place: straight from its descriptor where the system
// allows it, else through /proc/self/fd.
bool ReplacingFile::linkUnnamed() {
    const std::string throughProc = "/proc/self/fd/" + std::to_string(fd_);
    for (int tries = 0; tries < kMaxTemporaryTries; ++tries) {
        noteTemporary(folderPrefix(target_) + temporaryName());
        if (linkat(fd_, "", AT_FDCWD, temporary_.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno != EEXIST &&
            linkat(AT_FDCWD, throughProc.c_str(), AT_FDCWD, temporary_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        const bool taken = errno == EEXIST;
        forgetTemporary();
        if (!taken) return false;
    }
    return false;
}

// Where the unnamed file cannot be linked, its bytes go to a named temporary file.
void ReplacingFile::copyIntoNamed() {
    const int unnamed = fd_;
    fd_ = -1;
    openNamed();
    char buffer[65536];
    for (off_t at = 0; !failed();) {
        const ssize_t got = pread(unnamed, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(errno);
        if (got <= 0) break;
        iovec vector{buffer, static_cast<std::size_t>(got)};
        if (!writeAll(&vector, 1)) fail(errno);
        at += got;
    }
    struct stat status;
    if (!failed() && fstat(unnamed, &status) == 0) fchmod(fd_, status.st_mode & 07777);
    close(unnamed);
}

void ReplacingFile::noteTemporary(const std::string& name) {
    temporary_ = name;
    slot_ = NoteTemporaryFile(temporary_);
}

void ReplacingFile::forgetTemporary() {
    ForgetTemporaryFile(slot_);
    slot_ = -1;
    temporary_.clear();
}

bool ReplacingFile::findTarget(struct stat& existing) {
    std::string cause;
    const bool exists = FindReplaceable(path_, target_, existing, cause);
    if (!cause.empty()) fail(cause);
    return exists;
}

void ReplacingFile::fail(int error) { fail(std::strerror(error)); }

void ReplacingFile::fail(const std::string& cause) {
    if (!failed()) cause_ = cause;
}

void ReplacingFile::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    forgetTemporary();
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

Status CheckReplaceable(const std::string& path) {
    std::string target, cause;
    struct stat existing;
    const bool exists = FindReplaceable(path, target, existing, cause);
    if (!cause.empty()) return Status::FileError(path, cause);
    if (exists) return Status::Ok();
    const std::string folder = folderName(target);
    struct stat folderStatus;
    if (stat(folder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
        return Status::FileError(folder, "no such folder");
    }
    return Status::Ok();
}

Status ReplaceFile(const std::string& path, std::string_view bytes) {
    ReplacingFile file(path);
    file.queue(bytes.data(), bytes.size());
    return file.commit();
}

}  // namespace keelmark
