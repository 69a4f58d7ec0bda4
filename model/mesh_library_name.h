#pragma once
// The name of the model's mesh library entry, derived from the export path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keelmark {

// Derives the name (data.ships.hull.lod0-112.vms) and registers it; nothing (and no
// registry entry) for an empty path. Both '/' and '\' separate path components.
std::optional<std::string> MakeMeshLibraryName(std::string_view exportPath, int level, std::uint32_t vertexFormat);

// What the name is made from: the last three components of the path after its drive
// prefix, with the separators the path uses (Data\Ships\Hull.cmp).
std::string_view MeshLibraryPathTail(std::string_view exportPath);

}  // namespace keelmark
