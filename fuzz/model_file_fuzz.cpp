// Reads any bytes as a model file: the check, the extraction and the
// preview's scene must accept them or refuse them; an extraction that goes
// through gives a host model whose triangles name vertices of their own mesh,
// and a scene read gives triangles of its own vertices.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "document/mesh_name_registry.h"
#include "files/file_check.h"
#include "host/host_model.h"
#include "materials/material_reader.h"
#include "model/model_reader.h"
#include "preview/overlay.h"
#include "preview/scene.h"
#include "utf/utf_reader.h"

using namespace keelmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UtfImage image{"fuzz.cmp", ImageBytes(data, data + size)};
    std::vector<ImageEntry> entries;
    if (!ParseUtfImage(image, entries).ok()) return 0;
    MeshNameRegistry::instance().reset();
    NodeTree tree;
    InsertImage(entries, tree, nullptr, 0);
    CheckModelFile(tree, &tree);

    HostModelPtr host(msModel_Create());
    const std::vector<std::string> used = ReadMaterials(FindMaterialLibrary(tree), host.get());
    for (const std::string& name : used) {
        TextureFile file;
        TextureFileFor(FindTextureLibrary(tree), name, image.path, file);
        TexturePngFor(FindTextureLibrary(tree), name, image.path, file);
    }
    for (int level : {0, 1}) {
        preview::Scene scene;
        const preview::MaterialSource source{FindMaterialLibrary(tree), FindTextureLibrary(tree), image.path};
        if (!preview::ReadScene(tree, image.path, source, level, scene).ok()) continue;
        for (std::uint32_t index : scene.indices) {
            if (index >= scene.vertices.size()) std::abort();
        }
        preview::BuildOverlay(scene);
    }
    ExtractReport report;
    if (!ExtractModel(tree, image.path, 0, host.get(), report).ok()) return 0;
    for (const auto& mesh : host->meshes) {
        for (const msTriangle& triangle : mesh->triangles) {
            for (unsigned short corner : triangle.indices) {
                if (corner >= mesh->vertices.size()) std::abort();
            }
        }
    }
    return 0;
}
