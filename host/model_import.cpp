// Choosing the reader of a model file, and running the import helper as a
// child process with a time limit.

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "document/file_reader.h"
#include "document/text.h"
#include "host/hand_over.h"
#include "host/model_file.h"
#include "host/model_start.h"

// The child gets the parent's environment unchanged, since runChild passes this pointer straight
// to posix_spawn.
extern char** environ;

namespace keelmark {
namespace {

namespace fs = std::filesystem;

// Used both to look for the helper and to name it in the message when it is not found.
constexpr const char* kImporterName = "keelmark-import";
constexpr int kPipeSize = 1 << 20;  // the most an unprivileged process may ask for, by default

// The import helper beside the library that holds this code, or beside the
// running program.
std::optional<std::string> findImporter() {
    // The library's folder goes in first and so wins when both folders hold a helper.
    std::vector<fs::path> folders;
    Dl_info info;
    // The address of a function defined here tells dladdr which loaded file contains this code,
    // which may be a shared library far from the program's own folder.
    if (::dladdr(reinterpret_cast<void*>(&LoadModelFile), &info) != 0 && info.dli_fname)
        folders.push_back(fs::path(info.dli_fname).parent_path());
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) folders.push_back(self.parent_path());
    for (const fs::path& folder : folders) {
        const fs::path candidate = folder / kImporterName;
        // A file that is there but may not be executed is passed over, so the search goes on to
        // the next folder.
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

// Writes `bytes` to a new file at `path`; a file already there is kept, and is
// accepted only when it holds the same bytes.
Status writeNewFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        std::string there;
        if (ReadWholeFile(path, there).ok() && there == bytes) return Status::Ok();
        return Status::FileError(path, "exists already and is not replaced by the embedded image of that name");
    }
    if (fd < 0) return Status::FileError(path, std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int error = errno;
            ::close(fd);
            return Status::FileError(path, std::strerror(error));
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::close(fd) != 0) return Status::FileError(path, std::strerror(errno));
    return Status::Ok();
}

// Writes the embedded images into `folder` under their file names and has the
// materials name the files; without a folder the model holds them (their
// bytes moved, not copied).
Status keepImages(std::vector<HandedImage>& images, const std::string& folder, msModel& model) {
    for (HandedImage& image : images) {
        if (folder.empty()) {
            model.embeddedFiles.insert_or_assign(std::move(image.path), std::move(image.bytes));
            continue;
        }
        const std::string path = (fs::path(folder) / fs::path(image.path).filename()).string();
        if (Status status = writeNewFile(path, image.bytes); !status.ok()) return status;
        for (const auto& material : model.materials) {
            for (std::string* texture : {&material->diffuseTexture, &material->alphaTexture})
                if (*texture == image.path) *texture = path;
        }
    }
    return Status::Ok();
}

struct ChildOutput {
    std::string out, err;
    int status = 0;
    bool timedOut = false;
    bool interrupted = false;
};

// Ends still at -1 were never opened and are skipped, so this also serves a pair whose pipe2 call
// failed.
void closeBoth(int pipe[2]) {
    for (int k = 0; k < 2; ++k)
        if (pipe[k] >= 0) ::close(pipe[k]);
}

constexpr std::chrono::milliseconds kInterruptCheck{100};

// Reads the child's two pipes until both end, the deadline passes or the run is interrupted.
bool drain(int outFd, int errFd, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupted,
           ChildOutput& output) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&output.out, &output.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (interrupted && interrupted->load()) {
            output.interrupted = true;
            return false;
        }
        const long long wait = interrupted ? std::min(left.count(), kInterruptCheck.count()) : left.count();
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(wait, 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(got));
            } else {
                fds[k].fd = -1;
                --open;
            }
        }
    }
    return true;
}

// Runs `argv` with standard input from /dev/null, collecting what it prints;
// with `interrupted`, in a process group of its own.
Status runChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                const std::atomic<bool>* interrupted, const std::string& path, ChildOutput& output) {
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        closeBoth(outPipe);
        return Status::FileError(path, std::string("cannot start the importer: ") + std::strerror(error));
    }
    // A model of megabytes then crosses in a few large steps (the system keeps
    // its own size when it refuses this one).
    ::fcntl(outPipe[1], F_SETPIPE_SZ, kPipeSize);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (interrupted) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    const int spawned = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return Status::FileError(path, "cannot start the importer " + argv[0] + ": " + std::strerror(spawned));
    }
    const bool drained = drain(outPipe[0], errPipe[0], std::chrono::steady_clock::now() + limit, interrupted, output);
    output.timedOut = !drained && !output.interrupted;
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (!drained) ::kill(pid, SIGKILL);
    while (::waitpid(pid, &output.status, 0) < 0 && errno == EINTR) {
    }
    return Status::Ok();
}

// "120 seconds" for whole seconds, else with two decimals ("0.20 seconds").
std::string secondsText(std::chrono::milliseconds time) {
    if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " seconds";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f seconds", static_cast<double>(time.count()) / 1000.0);
    return text;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// Empty lines are dropped: "a\n\nb" gives "a" and "b". A last line without a newline counts too.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

Status importModel(const std::string& path, const ModelFormat& format, const ModelFileOptions& options,
                   LoadedModel& loaded) {
    std::string importer = options.importer;
    if (importer.empty()) {
        const std::optional<std::string> found = findImporter();
        if (!found)
            return Status::FileError(
                path, std::string("cannot be imported: ") + kImporterName + " is not installed beside keelmark");
        importer = *found;
    }
    // The helper would wait on a FIFO until its time ran out: what is not a regular file is refused here.
    FileReader file;
    if (Status readable = file.open(path); !readable.ok()) return readable;
    if (format.gltf) {
        if (Status start = CheckModelFileStart(file, path, "glTF", "glTF"); !start.ok()) return start;
    }
    LoadedModel result;
    ChildOutput output;
    std::vector<std::string> argv{importer, std::string(format.name), options.zUp ? "z" : "y", path};
    if (options.allowOutsideFiles) argv.push_back("--allow-outside-files");
    if (options.fit) argv.push_back("--fit");
    Status status = runChild(argv, options.timeLimit, options.interrupted, path, output);
    if (!status.ok()) return status;
    if (output.interrupted) return Status::BadFile(path, "the import was interrupted");
    if (output.timedOut)
        return Status::BadFile(
            path, "cannot be imported (the importer gave no answer within " + secondsText(options.timeLimit) + ")");
    if (WIFSIGNALED(output.status))
        return Status::BadFile(path, std::string("cannot be imported (the importer crashed: ") +
                                         ::strsignal(WTERMSIG(output.status)) + ")");
    if (!WIFEXITED(output.status) || WEXITSTATUS(output.status) != 0) {
        const std::string cause = trimmed(output.err);
        return Status::BadFile(path, cause.empty() ? "cannot be imported (the importer failed)" : cause);
    }
    std::vector<HandedImage> images;
    if (Status parsed = ParseHandOver(output.out, path, result.model, &images); !parsed.ok())
        return Status::BadFile(path,
                               "cannot be imported (the importer's answer is unreadable: " + parsed.message() + ")");
    if (Status kept = keepImages(images, options.textureFolder, *result.model); !kept.ok()) return kept;
    result.notices = linesOf(output.err);
    loaded = std::move(result);
    return Status::Ok();
}

}  // namespace

inline namespace host_api {

Status LoadModelFile(const std::string& path, const ModelFileOptions& options, LoadedModel& loaded) {
    const ModelFormat* format =
        options.format.empty() ? ModelFormatOfExtension(LowerExtensionOf(path)) : ModelFormatNamed(options.format);
    if (!options.format.empty() && !format) {
        return Status::BadFile(path,
                               "unknown format " + options.format + "; the formats read are " + ModelFormatNames());
    }
    if (!format || format->loader == ModelLoader::hostFile) {
        HostModelPtr model;
        Status status = LoadHostModel(path, model);
        if (status.kind() == Status::Kind::badFile && !format)
            return Status::BadFile(path, "not a model file that can be read (as a host model file: " + status.cause() +
                                             "); the formats read are " + ModelFormatNames());
        if (!status.ok()) return status;
        loaded = LoadedModel{std::move(model), {}};
        return Status::Ok();
    }
    return importModel(path, *format, options, loaded);
}

}  // namespace host_api
}  // namespace keelmark
