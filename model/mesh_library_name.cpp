#include "model/mesh_library_name.h"

#include <cstdio>

#include "document/text.h"
#include "model/name_hash.h"

namespace keelmark {

namespace {

// The last three components of the path (fewer if it has fewer), with the
// separators the path uses between them.
std::string_view lastThreeComponents(std::string_view path) {
    int separators = 0;
    for (std::size_t i = path.size(); i-- > 0;) {
        if (IsPathSeparator(path[i]) && ++separators == 3) return path.substr(i + 1);
    }
    return path;
}

// Everything after the first ":\" (or ":/"), the drive prefix; the whole path without one.
std::string_view withoutDrive(std::string_view path) {
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (path[i] == ':' && IsPathSeparator(path[i + 1])) return path.substr(i + 2);
    }
    return path;
}

// Separators become dots, then each "..", taken from the left without
// overlap, goes; all of it lower-case.
std::string normalize(std::string_view text) {
    std::string dotted;
    dotted.reserve(text.size());
    for (char c : text) dotted.push_back(IsPathSeparator(c) ? '.' : AsciiLower(c));
    std::string result;
    result.reserve(dotted.size());
    for (std::size_t i = 0; i < dotted.size(); ++i) {
        if (dotted[i] == '.' && i + 1 < dotted.size() && dotted[i + 1] == '.') {
            ++i;
            continue;
        }
        result.push_back(dotted[i]);
    }
    return result;
}

}  // namespace

std::string_view MeshLibraryPathTail(std::string_view exportPath) {
    return lastThreeComponents(withoutDrive(exportPath));
}

std::optional<std::string> MakeMeshLibraryName(std::string_view exportPath, int level, std::uint32_t vertexFormat) {
    if (exportPath.empty()) return std::nullopt;
    const std::string_view tail = MeshLibraryPathTail(exportPath);
    const std::size_t dot = tail.rfind('.');
    const std::string_view base = dot == std::string_view::npos ? std::string_view{} : tail.substr(0, dot);
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".lod%i-%x.vms", level, vertexFormat);
    std::string name = normalize(std::string(base) + suffix);
    MeshNameRegistry::instance().registerName(NameHash(name), name);
    return name;
}

MeshNameRegistry& MeshNameRegistry::instance() {
    static MeshNameRegistry registry;
    return registry;
}

void MeshNameRegistry::registerName(std::uint32_t id, std::string_view name) {
    name = name.substr(0, kMaxName);
    firstWithId_.try_emplace(id, entries_.size());
    entries_.push_back({id, static_cast<std::uint32_t>(name.size()), names_.size()});
    names_ += name;
}

std::optional<std::string> MeshNameRegistry::lookUp(std::uint32_t id) const {
    const auto found = firstWithId_.find(id);
    if (found == firstWithId_.end()) return std::nullopt;
    const Entry& entry = entries_[found->second];
    return names_.substr(entry.at, entry.length);
}

std::size_t MeshNameRegistry::size() const { return entries_.size(); }

void MeshNameRegistry::reset() {
    entries_.clear();
    names_.clear();
    firstWithId_.clear();
}

}  // namespace keelmark
