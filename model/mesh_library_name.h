#pragma once
// The name of the model's mesh library entry, derived from the export path.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keelmark {

struct MeshLibraryName {
    std::string name;        // data.ships.hull.lod0-112.vms
    std::string caption;     // Data\Ships\Hull.cmp (the last three components)
    std::string buttonText;  // Hull.cmp
};

// Derives the name and registers it; nothing (and no registry entry) for an empty path.
// Both '/' and '\' separate path components; the caption keeps the separator the path uses.
std::optional<MeshLibraryName> MakeMeshLibraryName(std::string_view exportPath, int level, std::uint32_t vertexFormat);

}  // namespace keelmark
