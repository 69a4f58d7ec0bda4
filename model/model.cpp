#include "model/model.h"

#include "document/name_hash.h"
#include "model/mesh_library_name.h"

namespace keelmark {

void ModelLists::clear() {
    parts.clear();
    meshHeaders.clear();
    vertices.clear();
    triangles.clear();
    faces.clear();
    hardpoints.clear();
}

void ModelLists::clearNodeLinks() {
    for (PartRecord& part : parts) part.vmeshRefLink = part.partNodeLink = nullptr;
}

void ModelBuild::nameMeshLibrary() {
    auto named = MakeMeshLibraryName(exportPath, levelNumber, lists.vertexFormat);
    if (!named) return;
    meshLibraryName = std::move(named->name);
    if (listener) listener->meshLibraryNamed(named->caption, named->buttonText);
}

std::uint32_t ModelBuild::meshLibraryId() const { return NameHash(meshLibraryName); }

}  // namespace keelmark
