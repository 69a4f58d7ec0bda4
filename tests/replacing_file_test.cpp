#include "document/replacing_file.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/temporary_files.h"
#include "scratch_folder.h"

namespace keelmark {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// A directory iterator promises no order, so the names are sorted to make two listings comparable.
std::vector<std::string> SortedEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Leaves a socket file at `path`, as a program serving on it would.
bool MakeSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit the fixed array together with its terminating null, which the copy below
    // includes.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding is what creates the file, and closing the descriptor afterwards does not remove it.
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return bound;
}

TEST(ReplacingFile, WritesThroughSymbolicLinksAndKeepsThem) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name in "links/", what it leads to
        std::string target;                                      // in "files/", what is written
        bool exists;
    };
    // Relative targets count from the folder that holds the link, so "../files/real" leads from
    // "links/" into "files/". In the last case the link dangles until the replacement makes its
    // target.
    const Case cases[] = {
        {"a relative link", {{"link", "../files/real"}}, "real", true},
        {"a chain of links", {{"link", "step"}, {"step", "../files/real"}}, "real", true},
        {"a link to a file still to be made", {{"link", "../files/new"}}, "new", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        fs::create_directory(folder.file("links"));
        fs::create_directory(folder.file("files"));
        const std::string target = folder.file("files/" + c.target);
        if (c.exists) {
            testing::WriteFile(target, "old");
            // Sets mode 0640 on the old file, which the replacement must show as well.
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        for (const auto& [name, leadsTo] : c.links) fs::create_symlink(leadsTo, folder.file("links/" + name));
        const std::vector<std::string> links = SortedEntries(folder.file("links"));

        const Status status = ReplaceFile(folder.file("links/link"), "new bytes");
        ASSERT_TRUE(status.ok()) << status.message();
        EXPECT_EQ(testing::ReadFile(target), "new bytes");
        for (const auto& [name, leadsTo] : c.links) {
            EXPECT_TRUE(fs::is_symlink(folder.file("links/" + name)));
            // Compares the text stored in the link, so a link rewritten to another path for the
            // same file would fail.
            EXPECT_EQ(fs::read_symlink(folder.file("links/" + name)), leadsTo);
        }
        EXPECT_EQ(SortedEntries(folder.file("links")), links) << "nothing is left beside the link";
        // The target is the sole entry, so no temporary file is left where the link leads either.
        EXPECT_EQ(SortedEntries(folder.file("files")), std::vector<std::string>{c.target});
        if (c.exists) {
            EXPECT_EQ(fs::status(target).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
    }

    ScratchFolder folder;
    // An absolute target depends on the scratch folder's path, so it cannot stand in the table
    // above. It does not exist yet either.
    fs::create_symlink(folder.file("absolute"), folder.file("link"));
    ASSERT_TRUE(ReplaceFile(folder.file("link"), "through an absolute link").ok());
    EXPECT_EQ(testing::ReadFile(folder.file("absolute")), "through an absolute link");
}

TEST(ReplacingFile, RefusesToReplaceWhatIsNotARegularFile) {
    ScratchFolder folder;
    fs::create_directory(folder.file("folder"));
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    ASSERT_TRUE(MakeSocket(folder.file("socket")));
    fs::create_symlink("/dev/full", folder.file("full"));
    fs::create_symlink("folder", folder.file("folder link"));
    // A link to itself, so following it ends in the system's error for too many links.
    fs::create_symlink("loop", folder.file("loop"));
    // Making a device node usually takes root's rights. Where it fails, the device case is left
    // out and the others still run.
    const bool device = mknod(folder.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    struct Case {
        std::string name;
        const char* cause;
    };
    std::vector<Case> cases = {
        {"folder", "is a folder"},
        {"folder/", "is a folder"},
        {"folder link", "is a folder"},
        {"fifo", "is not a regular file"},
        {"socket", "is not a regular file"},
        {"full", "is not a regular file"},  // a link to a device: the device is not written, nor the link replaced
        {"loop", "Too many levels of symbolic links"},
    };
    if (device) cases.push_back({"null", "is not a regular file"});

    const std::vector<std::string> before = SortedEntries(folder.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        ReplacingFile file(path);
        file.queue("bytes", 5);
        // Neither the constructor nor queue returns a status, so the refusal is first seen here.
        const Status status = file.commit();
        EXPECT_EQ(status.kind(), Status::Kind::fileError);
        // The message names the path as the caller gave it, not where a link leads.
        EXPECT_EQ(status.message(), path + ": " + c.cause);
        EXPECT_EQ(SortedEntries(folder.path()), before);
        // A path with a trailing slash could put a temporary file inside the folder itself, so
        // that is looked at too.
        EXPECT_TRUE(SortedEntries(folder.file("folder")).empty());
    }
    EXPECT_TRUE(fs::is_fifo(folder.file("fifo")));
    EXPECT_TRUE(fs::is_socket(folder.file("socket")));
    EXPECT_TRUE(fs::is_symlink(folder.file("full")));
    if (device) {
        EXPECT_TRUE(fs::is_character_file(folder.file("null")));
    }
}

TEST(ReplacingFile, ReplacesAFileWhoseNameIsAsLongAsAllowed) {
    ScratchFolder folder;
    // The name already has the greatest length allowed, so a temporary name made by adding a
    // suffix to it would be too long to create.
    const std::string path = folder.file(std::string(NAME_MAX, 'n'));
    testing::WriteFile(path, "old");
    ASSERT_TRUE(ReplaceFile(path, "new").ok());
    EXPECT_EQ(testing::ReadFile(path), "new");
    EXPECT_EQ(folder.entries().size(), 1u);
}

// Files being written side by side in one folder each have a temporary file
// of their own: none takes over or removes another's.
TEST(ReplacingFile, FilesWrittenAtOnceInOneFolderKeepTheirOwnBytes) {
    ScratchFolder folder;
    std::vector<std::unique_ptr<ReplacingFile>> files;
    for (int i = 0; i < 20; ++i) {
        files.push_back(std::make_unique<ReplacingFile>(folder.file("file" + std::to_string(i))));
    }
    EXPECT_TRUE(folder.entries().empty()) << "no file has a name before it is complete";
    for (std::size_t i = 0; i < files.size(); ++i) files[i]->writeAt(0, "bytes of file " + std::to_string(i));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Status status = files[i]->commit();
        ASSERT_TRUE(status.ok()) << status.message();
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(testing::ReadFile(folder.file("file" + std::to_string(i))), "bytes of file " + std::to_string(i));
    }
    EXPECT_EQ(folder.entries().size(), files.size()) << "no temporary file is left";
}

// The cause that ReplaceFile gives, run where a user who is not root would
// run it: in a child process, which drops root's rights first.
std::string CauseAsAUser(const std::string& path) {
    int pipe[2];
    if (::pipe(pipe) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipe[0]);
        // The group is changed first, because after setuid the process no longer has the right to
        // change it.
        const bool user = geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0);
        const std::string message = user ? ReplaceFile(path, "new").message() : "root's rights stay";
        const bool written = write(pipe[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
        // Leaves the child at once, without running the exit handlers or flushing the output
        // buffers it copied from the test process.
        _exit(written ? 0 : 1);
    }
    // The parent must close its own writing end, or read would wait forever instead of reporting
    // the end of the data.
    close(pipe[1]);
    std::string message;
    char buffer[512];
    for (ssize_t got; (got = read(pipe[0], buffer, sizeof buffer)) > 0;) {
        message.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe[0]);
    // Collects the child so that it does not stay behind as a zombie.
    waitpid(child, nullptr, 0);
    return message;
}

TEST(ReplacingFile, AUserWithoutRootsRightsGetsTheCompleteFileInPlace) {
    ScratchFolder folder;
    const std::string open = folder.file("open"), path = folder.file("open/Hull.cmp");
    fs::create_directory(open);
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(open, fs::perms::all);
    EXPECT_EQ(CauseAsAUser(path), "");
    EXPECT_EQ(testing::ReadFile(path), "new");
    EXPECT_EQ(SortedEntries(open), std::vector<std::string>{"Hull.cmp"});
}

// Makes every linkat of this process fail, as where a file system links no
// unnamed file.
bool RefuseLinks() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{sizeof filter / sizeof filter[0], filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// An unnamed file that cannot be linked goes to a named temporary file,
// which takes its place; run in a child process that may link nothing.
TEST(ReplacingFile, AFileThatCannotBeLinkedIsCopiedIntoANamedOne) {
    ScratchFolder folder;
    const std::string path = folder.file("Hull.cmp");
    testing::WriteFile(path, "old");
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    fs::permissions(path, mode);
    const std::string content(200000, 'n');  // more than one copy buffer
    const pid_t child = fork();
    if (child == 0) {
        if (!RefuseLinks()) _exit(77);
        _exit(ReplaceFile(path, content).ok() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no seccomp filter can be set here";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testing::ReadFile(path), content);
    EXPECT_EQ(folder.entries().size(), 1u) << "no temporary file is left";
    EXPECT_EQ(fs::status(path).permissions(), mode);
}

TEST(TemporaryFiles, TheNotedOnesAreRemovedAndTheForgottenOnesStay) {
    ScratchFolder folder;
    const std::string noted = folder.file(".keelmark-noted"), forgotten = folder.file(".keelmark-forgotten");
    testing::WriteFile(noted, "part");
    testing::WriteFile(forgotten, "done");
    const int a = NoteTemporaryFile(noted), b = NoteTemporaryFile(forgotten);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ForgetTemporaryFile(b);
    RemoveTemporaryFiles();
    EXPECT_FALSE(fs::exists(noted));
    EXPECT_TRUE(fs::exists(forgotten));
    EXPECT_EQ(NoteTemporaryFile(std::string(PATH_MAX, 'x')), -1) << "a path too long is not noted";
}

TEST(ReplacingFile, AFolderThatAllowsNoNewFileIsNamedAndTheOldFileStays) {
    ScratchFolder folder;
    const std::string locked = folder.file("locked"), path = folder.file("locked/Hull.cmp");
    fs::create_directory(locked);
    testing::WriteFile(path, "old");
    // Leaves the file readable and writable by everyone, so a refusal can come only from its
    // folder.
    fs::permissions(path, fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
    // The other user must be able to pass through the scratch folder to reach the locked one.
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    // Read and search rights without write: the old file can be reached, but no temporary file can
    // be made beside it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string cause = CauseAsAUser(path);
    // Gives the owner full rights again before any check can end the test, so that the folder can
    // be emptied.
    fs::permissions(locked, fs::perms::owner_all);
    if (cause == "root's rights stay") {
        GTEST_SKIP() << "root's rights cannot be dropped here, and root may write anywhere";
    }
    EXPECT_EQ(cause, path + ": the folder " + locked + " does not allow a new file: Permission denied");
    EXPECT_EQ(testing::ReadFile(path), "old");
    EXPECT_EQ(SortedEntries(locked), std::vector<std::string>{"Hull.cmp"});
}

}  // namespace
}  // namespace keelmark
