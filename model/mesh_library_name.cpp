/*
 * Turns an export path into the mesh library name: the drive is cut, the last three components are
 * kept, the extension gives way to a level and format suffix, and the whole is normalized. The
 * name is then registered under its hash, the same hash that references store as the library id.
 */
#include "model/mesh_library_name.h"

#include <cstdio>

#include "document/mesh_name_registry.h"
#include "document/name_hash.h"
#include "document/text.h"

namespace keelmark {

namespace {

// Everything after the first ":\" (or ":/"), the drive prefix; the whole path without one.
std::string_view withoutDrive(std::string_view path) {
    // Tested as i + 1 < size() because size() - 1 would wrap round on an empty path.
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
        // "a..b" becomes "ab", while "a...b" becomes "a.b", as the third dot has no partner.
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
    return LastComponents(withoutDrive(exportPath), 3).text;
}

std::optional<std::string> MakeMeshLibraryName(std::string_view exportPath, int level, std::uint32_t vertexFormat) {
    if (exportPath.empty()) return std::nullopt;
    const std::string_view tail = MeshLibraryPathTail(exportPath);
    const std::size_t dot = tail.rfind('.');
    // A tail without a dot leaves only the suffix: "Hull" at level 0 with format 0x112 gives
    // ".lod0-112.vms".
    const std::string_view base = dot == std::string_view::npos ? std::string_view{} : tail.substr(0, dot);
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".lod%i-%x.vms", level, vertexFormat);
    std::string name = normalize(std::string(base) + suffix);
    MeshNameRegistry::instance().registerName(NameHash(name), name);
    return name;
}

}  // namespace keelmark
