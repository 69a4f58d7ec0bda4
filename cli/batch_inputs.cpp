#include "cli/batch_inputs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "document/text.h"

namespace keelmark::cli {

namespace fs = std::filesystem;

namespace {

bool isWanted(const fs::path& file, const std::vector<std::string>& extensions) {
    const std::string extension = LowerExtensionOf(file.filename().string());
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

Status searchFolder(const fs::path& folder, const std::vector<std::string>& extensions,
                    std::vector<BatchInput>& inputs) {
    std::vector<BatchInput> found;
    std::error_code error;
    fs::recursive_directory_iterator entry(folder, error), end;
    for (; !error && entry != end; entry.increment(error)) {
        std::error_code kind;
        if (!entry->is_regular_file(kind) || !isWanted(entry->path(), extensions)) continue;
        found.push_back({entry->path().string(), entry->path().lexically_relative(folder).string()});
    }
    if (error) return Status::FileError(folder.string(), error.message());
    std::sort(found.begin(), found.end(),
              [](const BatchInput& a, const BatchInput& b) { return a.relative < b.relative; });
    inputs.insert(inputs.end(), found.begin(), found.end());
    return Status::Ok();
}

bool isFolder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace

Status FindBatchInputs(const std::vector<std::string>& arguments, const std::vector<std::string>& extensions,
                       std::vector<BatchInput>& inputs) {
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (!fs::exists(argument, error)) {
            return Status::FileError(argument, error ? error.message() : "no such file or folder");
        }
        if (isFolder(argument)) {
            if (Status status = searchFolder(argument, extensions, inputs); !status.ok()) return status;
        } else {
            inputs.push_back({argument, fs::path(argument).filename().string()});
        }
    }
    if (!inputs.empty()) return Status::Ok();
    std::string named, kinds;
    for (const std::string& argument : arguments) named += (named.empty() ? "" : ", ") + argument;
    for (const std::string& extension : extensions) kinds += (kinds.empty() ? "." : ", .") + extension;
    return Status::FileError(named, "holds no file of the kinds read (" + kinds + ")");
}

std::vector<std::string> InputPaths(const std::vector<BatchInput>& inputs) {
    std::vector<std::string> paths;
    paths.reserve(inputs.size());
    for (const BatchInput& input : inputs) paths.push_back(input.path);
    return paths;
}

bool IsBatch(const std::vector<std::string>& arguments) {
    return arguments.size() > 1 || std::any_of(arguments.begin(), arguments.end(), isFolder);
}

std::string WithoutExtension(const std::string& relative) { return fs::path(relative).replace_extension().string(); }

std::string FindStemCollision(const std::vector<BatchInput>& inputs) {
    std::map<std::string, const BatchInput*> byStem;
    for (const BatchInput& input : inputs) {
        const auto [first, added] = byStem.try_emplace(WithoutExtension(input.relative), &input);
        if (!added) {
            return first->second->path + " and " + input.path + " would write the same files (" + first->first + ".*)";
        }
    }
    return {};
}

}  // namespace keelmark::cli
