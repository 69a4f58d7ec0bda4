#pragma once
// The small result value that library code hands back: a kind and a short
// message naming the file (when there is one) and what went wrong.

#include <string>
#include <utility>

namespace keelmark {

class Status {
public:
    enum class Kind {
        ok,
        fileError,  // a file could not be opened, read, created or written
        badFile,    // a file was read but its content is unusable
        badModel,   // the host model does not fit the game's formats
    };

    Status() = default;
    static Status Ok() { return {}; }
    // "<path>: <cause>", the form every file error takes.
    static Status FileError(std::string path, const std::string& cause) {
        std::string message = path + ": " + cause;  // before the path is moved away
        return Status(Kind::fileError, std::move(message), std::move(path));
    }
    static Status BadFile(std::string path, const std::string& cause) {
        std::string message = path + ": " + cause;  // before the path is moved away
        return Status(Kind::badFile, std::move(message), std::move(path));
    }
    static Status BadModel(std::string message) { return Status(Kind::badModel, std::move(message), {}); }

    bool ok() const { return kind_ == Kind::ok; }
    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    const std::string& path() const { return path_; }
    // What went wrong: the message without the path that leads it.
    std::string cause() const { return path_.empty() ? message_ : message_.substr(path_.size() + 2); }

private:
    Status(Kind kind, std::string message, std::string path)
        : kind_(kind), message_(std::move(message)), path_(std::move(path)) {}

    Kind kind_ = Kind::ok;
    std::string message_;
    std::string path_;
};

}  // namespace keelmark
