/*
 * Empties the model's lists and derives the mesh library name and its id.
 */
#include "model/model.h"

#include "document/name_hash.h"
#include "model/mesh_library_name.h"

namespace keelmark {

// vertexFormat keeps its value here; BuildMeshLists sets it again before it appends anything.
void ModelLists::clear() {
    parts.clear();
    meshHeaders.clear();
    vertices.clear();
    triangles.clear();
    faces.clear();
    hardpoints.clear();
}

bool ModelBuild::nameMeshLibrary() {
    std::optional<std::string> named = MakeMeshLibraryName(exportPath, levelNumber, lists.vertexFormat);
    if (!named) return false;
    meshLibraryName = std::move(*named);
    return true;
}

std::uint32_t ModelBuild::meshLibraryId() const { return NameHash(meshLibraryName); }

}  // namespace keelmark
