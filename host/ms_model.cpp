#include <cstring>
#include <string>
#include <string_view>

#include "host/host_model.h"

namespace {

// A null buffer or a size below one writes nothing. Otherwise at most size - 1 bytes are copied,
// leaving room for the terminator: "Barrel" into a buffer of 4 gives "Bar", and a size of 1 gives
// an empty text.
void copyText(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    const std::size_t n =
        text.size() < static_cast<std::size_t>(size - 1) ? text.size() : static_cast<std::size_t>(size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// For items stored by value: the pointer leads into the vector's own storage and is lost when the
// vector grows.
template <class T>
T* at(std::vector<T>& items, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < items.size() ? &items[static_cast<std::size_t>(index)]
                                                                        : nullptr;
}

// The more specialised overload, chosen for vectors of unique_ptr. It gives the object itself,
// whose address does not change when the vector grows.
template <class T>
T* at(std::vector<std::unique_ptr<T>>& items, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < items.size() ? items[static_cast<std::size_t>(index)].get()
                                                                        : nullptr;
}

// The parameter is only a pointer despite its [4], so the caller must provide room for four
// floats.
void copyColour(const std::array<float, 4>& colour, float out[4]) {
    std::memcpy(out, colour.data(), sizeof(float) * 4);
}
void setColour(std::array<float, 4>& colour, const float in[4]) { std::memcpy(colour.data(), in, sizeof(float) * 4); }

}  // namespace

// The library is built with hidden symbols; these are what it is for.
#pragma GCC visibility push(default)
extern "C" {

// The caller owns the model and ends it with msModel_Destroy, which also ends every handle taken
// from it.
msModel* msModel_Create(void) { return new msModel; }
void msModel_Destroy(msModel* model) { delete model; }

int msModel_GetMeshCount(msModel* model) { return static_cast<int>(model->meshes.size()); }
int msModel_GetMaterialCount(msModel* model) { return static_cast<int>(model->materials.size()); }
msMesh* msModel_GetMeshAt(msModel* model, int index) { return at(model->meshes, index); }
msMaterial* msModel_GetMaterialAt(msModel* model, int index) { return at(model->materials, index); }
int msModel_AddMesh(msModel* model) {
    model->meshes.push_back(std::make_unique<msMesh>());
    return static_cast<int>(model->meshes.size()) - 1;
}
int msModel_AddMaterial(msModel* model) {
    model->materials.push_back(std::make_unique<msMaterial>());
    return static_cast<int>(model->materials.size()) - 1;
}
void msModel_AddEmbeddedFile(msModel* model, const char* name, const void* bytes, size_t size) {
    if (!name) return;
    std::string held = bytes ? std::string(static_cast<const char*>(bytes), size) : std::string();
    model->embeddedFiles.insert_or_assign(std::string(name), std::move(held));
}
const void* msModel_FindEmbeddedFile(msModel* model, const char* name, size_t* size) {
    const auto found = name ? model->embeddedFiles.find(std::string_view(name)) : model->embeddedFiles.end();
    const bool held = found != model->embeddedFiles.end();
    if (size) *size = held ? found->second.size() : 0;
    return held ? found->second.data() : nullptr;
}

void msMesh_GetName(msMesh* mesh, char* buffer, int size) { copyText(mesh->name, buffer, size); }
void msMesh_GetComment(msMesh* mesh, char* buffer, int size) { copyText(mesh->comment, buffer, size); }
// Null is stored as an empty text, because a std::string cannot be assigned from a null pointer.
void msMesh_SetName(msMesh* mesh, const char* name) { mesh->name = name ? name : ""; }
void msMesh_SetComment(msMesh* mesh, const char* comment) { mesh->comment = comment ? comment : ""; }
int msMesh_GetVertexCount(msMesh* mesh) { return static_cast<int>(mesh->vertices.size()); }
int msMesh_GetTriangleCount(msMesh* mesh) { return static_cast<int>(mesh->triangles.size()); }
msVertex* msMesh_GetVertexAt(msMesh* mesh, int index) { return at(mesh->vertices, index); }
msTriangle* msMesh_GetTriangleAt(msMesh* mesh, int index) { return at(mesh->triangles, index); }
int msMesh_AddVertex(msMesh* mesh) {
    // Growth may move all vertices, so handles fetched earlier must be fetched again by index.
    mesh->vertices.emplace_back();
    return static_cast<int>(mesh->vertices.size()) - 1;
}
int msMesh_AddTriangle(msMesh* mesh) {
    // As with vertices, earlier triangle handles may be left dangling by this.
    mesh->triangles.emplace_back();
    return static_cast<int>(mesh->triangles.size()) - 1;
}
int msMesh_GetVertexNormalCount(msMesh* mesh) { return static_cast<int>(mesh->normals.size()); }
// Normals form a list of their own: adding one changes no vertex, and their count is not tied to
// the vertex count.
int msMesh_AddVertexNormal(msMesh* mesh, const float normal[3]) {
    mesh->normals.push_back({normal[0], normal[1], normal[2]});
    return static_cast<int>(mesh->normals.size()) - 1;
}
int msMesh_GetMaterialIndex(msMesh* mesh) { return mesh->material; }
// Stored as given, without a range check; msModel_GetMaterialAt answers null for -1 or an index
// past the last material.
void msMesh_SetMaterialIndex(msMesh* mesh, int index) { mesh->material = index; }

// Copies three floats out, so changing the array afterwards does not affect the vertex;
// msVertex_SetVertex is needed for that.
void msVertex_GetVertex(msVertex* vertex, float position[3]) {
    std::memcpy(position, vertex->position.data(), sizeof(float) * 3);
}
void msVertex_SetVertex(msVertex* vertex, const float position[3]) {
    std::memcpy(vertex->position.data(), position, sizeof(float) * 3);
}
void msVertex_GetTexCoords(msVertex* vertex, float uv[2]) { std::memcpy(uv, vertex->uv.data(), sizeof(float) * 2); }
void msVertex_SetTexCoords(msVertex* vertex, const float uv[2]) {
    std::memcpy(vertex->uv.data(), uv, sizeof(float) * 2);
}

void msTriangle_GetVertexIndices(msTriangle* triangle, unsigned short indices[3]) {
    std::memcpy(indices, triangle->indices.data(), sizeof(unsigned short) * 3);
}
// The indices are 16 bits wide on the usual platforms, so a triangle can reach only vertices 0 to
// 65535 of a mesh. They are not compared with the vertex count, so triangles may be set before
// their vertices are added.
void msTriangle_SetVertexIndices(msTriangle* triangle, const unsigned short indices[3]) {
    std::memcpy(triangle->indices.data(), indices, sizeof(unsigned short) * 3);
}

// Material texts are cut to the buffer like mesh names; a texture path that does not fit comes
// back shortened, with no sign of it.
void msMaterial_GetName(msMaterial* material, char* buffer, int size) { copyText(material->name, buffer, size); }
void msMaterial_GetDiffuseTexture(msMaterial* material, char* buffer, int size) {
    copyText(material->diffuseTexture, buffer, size);
}
void msMaterial_GetAlphaTexture(msMaterial* material, char* buffer, int size) {
    copyText(material->alphaTexture, buffer, size);
}
void msMaterial_GetAmbient(msMaterial* material, float colour[4]) { copyColour(material->ambient, colour); }
void msMaterial_GetDiffuse(msMaterial* material, float colour[4]) { copyColour(material->diffuse, colour); }
void msMaterial_GetSpecular(msMaterial* material, float colour[4]) { copyColour(material->specular, colour); }
void msMaterial_GetEmissive(msMaterial* material, float colour[4]) { copyColour(material->emissive, colour); }
// A value separate from the fourth component of the colours: setting either leaves the other as it
// was.
float msMaterial_GetTransparency(msMaterial* material) { return material->transparency; }
void msMaterial_SetName(msMaterial* material, const char* name) { material->name = name ? name : ""; }
void msMaterial_SetDiffuseTexture(msMaterial* material, const char* path) {
    material->diffuseTexture = path ? path : "";
}
void msMaterial_SetAlphaTexture(msMaterial* material, const char* path) { material->alphaTexture = path ? path : ""; }
// The colour setters read four floats from the caller and store them without limiting their range.
void msMaterial_SetAmbient(msMaterial* material, const float colour[4]) { setColour(material->ambient, colour); }
void msMaterial_SetDiffuse(msMaterial* material, const float colour[4]) { setColour(material->diffuse, colour); }
void msMaterial_SetSpecular(msMaterial* material, const float colour[4]) { setColour(material->specular, colour); }
void msMaterial_SetEmissive(msMaterial* material, const float colour[4]) { setColour(material->emissive, colour); }
void msMaterial_SetTransparency(msMaterial* material, float transparency) { material->transparency = transparency; }

}  // extern "C"
#pragma GCC visibility pop
