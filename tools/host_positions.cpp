#include "tools/host_positions.h"

#include <cassert>

#include "document/host_text.h"

namespace keelmark {

ModelPositions ReadPositions(msModel* host) {
    ModelPositions model(static_cast<std::size_t>(msModel_GetMeshCount(host)));
    for (std::size_t i = 0; i < model.size(); ++i) {
        msMesh* mesh = msModel_GetMeshAt(host, static_cast<int>(i));
        model[i].name = MeshName(mesh);
        model[i].positions.resize(static_cast<std::size_t>(msMesh_GetVertexCount(mesh)));
        for (std::size_t k = 0; k < model[i].positions.size(); ++k) {
            float p[3];
            msVertex_GetVertex(msMesh_GetVertexAt(mesh, static_cast<int>(k)), p);
            model[i].positions[k] = {p[0], p[1], p[2]};
        }
    }
    return model;
}

// The asserts check the counts in debug builds. With NDEBUG they are gone, and a copy with more
// entries than the host would ask it for meshes or vertices it does not have.
void WritePositions(msModel* host, const ModelPositions& model) {
    assert(model.size() == static_cast<std::size_t>(msModel_GetMeshCount(host)));
    for (std::size_t i = 0; i < model.size(); ++i) {
        msMesh* mesh = msModel_GetMeshAt(host, static_cast<int>(i));
        assert(model[i].positions.size() == static_cast<std::size_t>(msMesh_GetVertexCount(mesh)));
        for (std::size_t k = 0; k < model[i].positions.size(); ++k) {
            // Names are not written back, so a change to one in the copy has no effect on the
            // host.
            const Vec3 v = model[i].positions[k];
            const float p[3] = {v.x, v.y, v.z};
            msVertex_SetVertex(msMesh_GetVertexAt(mesh, static_cast<int>(k)), p);
        }
    }
}

}  // namespace keelmark
