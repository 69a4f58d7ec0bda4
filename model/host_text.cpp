/*
 * Turns the host library's fill-a-buffer getters into functions that return strings, all through
 * one shared helper.
 */
#include "model/host_text.h"

namespace keelmark {

namespace {

constexpr int kHostTextSize = 256;

template <class Object>
std::string readText(void (*get)(Object*, char*, int), Object* object) {
    // Zeroed beforehand, so a getter that writes nothing yields an empty string.
    char buffer[kHostTextSize] = {};
    get(object, buffer, kHostTextSize);
    return buffer;
}

}  // namespace

std::string MeshName(msMesh* mesh) { return readText(msMesh_GetName, mesh); }
std::string MeshComment(msMesh* mesh) { return readText(msMesh_GetComment, mesh); }

std::string MaterialName(msModel* host, int index) {
    msMaterial* material = msModel_GetMaterialAt(host, index);
    return material ? readText(msMaterial_GetName, material) : std::string();
}

}  // namespace keelmark
