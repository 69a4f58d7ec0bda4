#include "document/host_text.h"

namespace keelmark {

std::string MeshName(msMesh* mesh) { return ReadHostText(msMesh_GetName, mesh); }
std::string MeshComment(msMesh* mesh) { return ReadHostText(msMesh_GetComment, mesh); }

std::string MaterialName(msModel* host, int index) {
    msMaterial* material = msModel_GetMaterialAt(host, index);
    return material ? ReadHostText(msMaterial_GetName, material) : std::string();
}

}  // namespace keelmark
