#include "host/import/scene_import.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "document/file_reader.h"
#include "document/text.h"
#include "host/import/regular_file_system.h"
#include "simplify/simplify.h"

namespace keelmark {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxMeshElements = 65535;  // the host's indices are 16-bit
constexpr std::size_t kMaxText = 255;            // the host hands texts out in 256-byte buffers

// ---------------------------------------------------------------------------
// Axes

// Turns z up into y up: (x, y, z) becomes (x, z, -y).
const aiMatrix4x4 kZUpToYUp(1, 0, 0, 0,   //
                            0, 0, 1, 0,   //
                            0, -1, 0, 0,  //
                            0, 0, 0, 1);

int metadataInt(const aiScene& scene, const char* key, int fallback) {
    int value = fallback;
    if (scene.mMetaData && scene.mMetaData->Get(key, value)) return value;
    return fallback;
}

// An FBX file names which of its axes is up, which the front and which the
// side; the rows of the result pick them out as x (side), y (up) and z (front).
// Identity for any other file and for axes that do not name x, y and z once each.
aiMatrix4x4 fileAxes(const aiScene& scene) {
    const int axes[3] = {metadataInt(scene, "CoordAxis", 0), metadataInt(scene, "UpAxis", 1),
                         metadataInt(scene, "FrontAxis", 2)};
    const int signs[3] = {metadataInt(scene, "CoordAxisSign", 1), metadataInt(scene, "UpAxisSign", 1),
                          metadataInt(scene, "FrontAxisSign", 1)};
    int seen = 0;
    for (int axis : axes) {
        if (axis < 0 || axis > 2) return {};
        seen |= 1 << axis;
    }
    if (seen != 7) return {};
    aiMatrix4x4 rows;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) rows[r][c] = c == axes[r] ? (signs[r] < 0 ? -1.0f : 1.0f) : 0.0f;
    }
    return rows;
}

// ---------------------------------------------------------------------------
// Texts and textures

std::string hostText(const std::string& text, const char* what, std::vector<std::string>& notices) {
    if (text.size() <= kMaxText) return text;
    std::string cut = CutAtCharacter(text, kMaxText);
    notices.push_back(std::string(what) + " \"" + cut + "…\" cut to " + std::to_string(cut.size()) + " bytes");
    return cut;
}

// The entry of `folder` whose name equals `name` when ASCII case is ignored.
std::optional<fs::path> entryIgnoringCase(const fs::path& folder, const std::string& name) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (entry.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < name.size(); ++i) same = AsciiLower(entry[i]) == AsciiLower(name[i]);
        if (same) return it->path();
    }
    return std::nullopt;
}

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// A path of another system: a drive letter ("D:/") or a network share ("//host").
bool isForeignAbsolute(const std::string& path) {
    const bool drive =
        path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' && path[2] == '/';
    return drive || path.starts_with("//");
}

std::string textureOf(const aiMaterial& material, aiTextureType type) {
    aiString path;
    if (material.GetTextureCount(type) == 0 || material.GetTexture(type, 0, &path) != aiReturn_SUCCESS) return {};
    return path.C_Str();
}

void addNotice(std::vector<std::string>& notices, std::string notice) {
    if (std::find(notices.begin(), notices.end(), notice) == notices.end()) notices.push_back(std::move(notice));
}

// A glTF file's images travel with it: one outside its folder is refused
// (thrown as the message) unless allowed. Other formats often name textures
// of another machine's folders, found where they are, with a notice.
std::string checkedPlace(const std::string& reference, const std::string& path, const SceneSettings& settings,
                         std::vector<std::string>& notices) {
    if (LiesInFolder(path, settings.folder)) return path;
    if (settings.gltf && !settings.allowOutsideFiles) throw OutsideFileRefusal("the image URI", reference);
    if (isFile(path)) addNotice(notices, "the texture " + ShownPath(path) + " is read from outside the model's folder");
    return path;
}

std::string resolveTexture(const std::string& reference, const SceneSettings& settings,
                           std::vector<std::string>& notices) {
    if (reference.empty()) return reference;
    if (auto embedded = settings.embeddedTextures.find(reference); embedded != settings.embeddedTextures.end())
        return embedded->second;
    return checkedPlace(reference, FindTexture(reference, settings.folder), settings, notices);
}

std::unique_ptr<msMaterial> convertMaterial(const aiMaterial& source, const SceneSettings& settings,
                                            std::vector<std::string>& notices) {
    auto material = std::make_unique<msMaterial>();
    aiString name;
    if (source.Get(AI_MATKEY_NAME, name) == aiReturn_SUCCESS)
        material->name = hostText(name.C_Str(), "material name", notices);
    // Each key macro stands for three arguments: the key, the texture type and
    // the index. A value that is not a finite number leaves the default.
    auto readColour = [&](const char* key, unsigned type, unsigned index, std::array<float, 4>& out) {
        aiColor4D colour;
        if (source.Get(key, type, index, colour) != aiReturn_SUCCESS) return;
        const std::array<float, 4> read{colour.r, colour.g, colour.b, colour.a};
        if (std::all_of(read.begin(), read.end(), [](float c) { return std::isfinite(c); })) out = read;
    };
    readColour(AI_MATKEY_COLOR_AMBIENT, material->ambient);
    readColour(AI_MATKEY_COLOR_DIFFUSE, material->diffuse);
    readColour(AI_MATKEY_COLOR_SPECULAR, material->specular);
    readColour(AI_MATKEY_COLOR_EMISSIVE, material->emissive);
    float opacity = 1.0f;
    if (source.Get(AI_MATKEY_OPACITY, opacity) == aiReturn_SUCCESS && std::isfinite(opacity))
        material->transparency = opacity;
    std::string diffuse = textureOf(source, aiTextureType_DIFFUSE);
    if (diffuse.empty()) diffuse = textureOf(source, aiTextureType_BASE_COLOR);
    material->diffuseTexture = resolveTexture(diffuse, settings, notices);
    material->alphaTexture = resolveTexture(textureOf(source, aiTextureType_OPACITY), settings, notices);
    return material;
}

// The texture of a glTF image that the importer did not hand over: one held
// in the file (written with the embedded textures), else the file its URI names.
std::string gltfImageTexture(int index, const SceneSettings& settings, std::vector<std::string>& notices) {
    if (auto held = settings.heldImages.find(index); held != settings.heldImages.end()) return held->second;
    const GltfImage& image = settings.gltf->images[static_cast<std::size_t>(index)];
    if (image.uri.empty()) return {};
    return checkedPlace(image.uri, FindTexture(image.uri, settings.folder), settings, notices);
}

// The colours, transparency and alpha texture a glTF material keeps in its
// "extras" replace what assimp made of its base colour (whose alpha is the
// transparency) and its defaults for what glTF does not hold.
void applyKept(const GltfMaterial& kept, const SceneSettings& settings, msMaterial& material,
               std::vector<std::string>& notices) {
    if (kept.ambient) material.ambient = *kept.ambient;
    if (kept.diffuse) material.diffuse = *kept.diffuse;
    if (kept.specular) material.specular = *kept.specular;
    if (kept.emissive) material.emissive = *kept.emissive;
    if (kept.transparency) material.transparency = *kept.transparency;
    if (kept.alphaImage < 0) return;
    material.alphaTexture = kept.alphaImage == kept.baseColourImage
                                ? material.diffuseTexture
                                : gltfImageTexture(kept.alphaImage, settings, notices);
}

// The host materials and, for each of the scene's materials, the host
// material it became (-1 for none).
struct Materials {
    std::vector<std::unique_ptr<msMaterial>> list;
    std::vector<int> byScene;
};

// A material of the file that no node uses, which the importer leaves out:
// made of what the file says of it.
std::unique_ptr<msMaterial> unusedGltfMaterial(const GltfMaterial& own, const SceneSettings& settings,
                                               std::vector<std::string>& notices) {
    auto material = std::make_unique<msMaterial>();
    material->name = hostText(own.name, "material name", notices);
    if (own.baseColour) material->diffuse = *own.baseColour;
    if (own.baseColourImage >= 0) material->diffuseTexture = gltfImageTexture(own.baseColourImage, settings, notices);
    applyKept(own, settings, *material, notices);
    return material;
}

// The importer numbers a glTF file's materials in the order it meets them
// (those no node uses left out), then adds one nameless default material of
// its own for primitives without one; that one is left out, so such
// primitives get no material, as the file says. When every material it kept
// has the name of the file's material it came from, the host materials are
// the file's own in the file's order, each with the extras it keeps; else
// they stay in the importer's order, and one whose name disagrees keeps no
// extras.
Materials convertGltfMaterials(const aiScene& scene, const SceneSettings& settings, std::vector<std::string>& notices) {
    const GltfNodes& gltf = *settings.gltf;
    const std::size_t kept = std::min<std::size_t>(scene.mNumMaterials, gltf.materialOrder.size());
    std::vector<std::unique_ptr<msMaterial>> converted;
    std::vector<bool> agrees;
    for (std::size_t m = 0; m < kept; ++m) {
        converted.push_back(convertMaterial(*scene.mMaterials[m], settings, notices));
        const GltfMaterial& own = gltf.materials[static_cast<std::size_t>(gltf.materialOrder[m])];
        agrees.push_back(CutAtCharacter(own.name, kMaxText) == converted.back()->name);
    }
    Materials materials;
    materials.byScene.assign(scene.mNumMaterials, -1);
    if (std::find(agrees.begin(), agrees.end(), false) == agrees.end()) {
        std::vector<int> sceneOf(gltf.materials.size(), -1);
        for (std::size_t m = 0; m < kept; ++m)
            sceneOf[static_cast<std::size_t>(gltf.materialOrder[m])] = static_cast<int>(m);
        for (std::size_t g = 0; g < gltf.materials.size(); ++g) {
            const int m = sceneOf[g];
            if (m < 0) {
                materials.list.push_back(unusedGltfMaterial(gltf.materials[g], settings, notices));
                continue;
            }
            materials.byScene[static_cast<std::size_t>(m)] = static_cast<int>(g);
            applyKept(gltf.materials[g], settings, *converted[static_cast<std::size_t>(m)], notices);
            materials.list.push_back(std::move(converted[static_cast<std::size_t>(m)]));
        }
        return materials;
    }
    for (std::size_t m = 0; m < kept; ++m) {
        materials.byScene[m] = static_cast<int>(m);
        if (agrees[m]) {
            applyKept(gltf.materials[static_cast<std::size_t>(gltf.materialOrder[m])], settings, *converted[m],
                      notices);
        } else {
            notices.push_back("material \"" + converted[m]->name +
                              "\" cannot be told among the file's materials: "
                              "the colours its extras may keep are not used");
        }
        materials.list.push_back(std::move(converted[m]));
    }
    return materials;
}

Materials convertMaterials(const aiScene& scene, const SceneSettings& settings, std::vector<std::string>& notices) {
    if (settings.gltf) return convertGltfMaterials(scene, settings, notices);
    Materials materials;
    for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
        materials.byScene.push_back(static_cast<int>(m));
        materials.list.push_back(convertMaterial(*scene.mMaterials[m], settings, notices));
    }
    return materials;
}

// The default material the importer makes for a file that has none of its
// own (or for faces without one) is left out when no mesh uses it.
void dropUnusedDefault(const aiScene& scene, msModel& model) {
    for (std::size_t m = model.materials.size(); m-- > 0;) {
        aiString name;
        if (scene.mMaterials[m]->Get(AI_MATKEY_NAME, name) != aiReturn_SUCCESS ||
            std::string_view(name.C_Str()) != AI_DEFAULT_MATERIAL_NAME)
            continue;
        const int index = static_cast<int>(m);
        if (std::any_of(model.meshes.begin(), model.meshes.end(),
                        [&](const auto& mesh) { return mesh->material == index; }))
            continue;
        model.materials.erase(model.materials.begin() + index);
        for (const auto& mesh : model.meshes)
            if (mesh->material > index) --mesh->material;
    }
}

// ---------------------------------------------------------------------------
// Meshes

// A mesh instance on its way into the host model.
struct Instance {
    const aiMesh* mesh;
    aiMatrix4x4 transform;  // to host coordinates
    std::string name;
    std::string comment;
};

struct Counts {
    std::size_t points = 0;
    std::size_t lines = 0;
};

aiVector3D transformNormal(const aiMatrix3x3& matrix, const aiVector3D& normal) {
    aiVector3D result = matrix * normal;
    const float length = result.Length();
    return length > 0.0f && std::isfinite(length) ? result / length : aiVector3D();
}

// A mirroring transform turns each triangle inside out: its corner order is
// reversed, and vertices 0 and 2 change places so that a marker's first
// triangle keeps its corners in the first three vertices with the frame
// mirrored along with the model.
void undoMirror(msMesh& mesh) {
    if (mesh.vertices.size() < 3) return;
    std::swap(mesh.vertices[0], mesh.vertices[2]);
    if (!mesh.normals.empty()) std::swap(mesh.normals[0], mesh.normals[2]);
    auto renumber = [](unsigned short index) -> unsigned short { return index == 0 ? 2 : index == 2 ? 0 : index; };
    for (msTriangle& triangle : mesh.triangles) {
        auto& corners = triangle.indices;
        corners = {renumber(corners[2]), renumber(corners[1]), renumber(corners[0])};
    }
}

std::string refusedMesh(const std::string& name, std::size_t count, const char* what) {
    return "mesh \"" + name + "\" has " + std::to_string(count) + " " + what + ", more than the " +
           std::to_string(kMaxMeshElements) + " a mesh can hold (--fit simplifies it to fit)";
}

// The host mesh of one instance; none when it holds no triangle. A refusal
// is thrown as its message.
std::unique_ptr<msMesh> convertMesh(const Instance& instance, const std::vector<int>& materials, Counts& counts) {
    const aiMesh& source = *instance.mesh;
    auto mesh = std::make_unique<msMesh>();
    for (unsigned f = 0; f < source.mNumFaces; ++f) {
        const aiFace& face = source.mFaces[f];
        if (face.mNumIndices == 1) ++counts.points;
        if (face.mNumIndices == 2) ++counts.lines;
        if (face.mNumIndices != 3) continue;
        msTriangle triangle;
        for (int k = 0; k < 3; ++k) {
            if (face.mIndices[k] >= source.mNumVertices)
                throw "mesh \"" + instance.name + "\" has a face corner beyond its vertices";
            triangle.indices[k] = static_cast<unsigned short>(face.mIndices[k]);
        }
        mesh->triangles.push_back(triangle);
        if (mesh->triangles.size() > kMaxMeshElements) throw refusedMesh(instance.name, source.mNumFaces, "faces");
    }
    if (mesh->triangles.empty()) return nullptr;
    if (source.mNumVertices > kMaxMeshElements) throw refusedMesh(instance.name, source.mNumVertices, "vertices");

    mesh->name = instance.name;
    mesh->comment = instance.comment;
    mesh->material = source.mMaterialIndex < materials.size() ? materials[source.mMaterialIndex] : -1;
    const aiMatrix3x3 normalMatrix = aiMatrix3x3(instance.transform).Inverse().Transpose();
    const aiVector3D* uvs = source.mTextureCoords[0];
    mesh->vertices.resize(source.mNumVertices);
    for (unsigned v = 0; v < source.mNumVertices; ++v) {
        const aiVector3D position = instance.transform * source.mVertices[v];
        if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
            throw "vertex " + std::to_string(v) + " of mesh \"" + instance.name + "\" is not a finite number";
        mesh->vertices[v].position = {position.x, position.y, position.z};
        if (uvs && std::isfinite(uvs[v].x) && std::isfinite(uvs[v].y))
            mesh->vertices[v].uv = {uvs[v].x, 1.0f - uvs[v].y};
    }
    if (source.mNormals) {
        mesh->normals.resize(source.mNumVertices);
        for (unsigned v = 0; v < source.mNumVertices; ++v) {
            const aiVector3D normal = transformNormal(normalMatrix, source.mNormals[v]);
            mesh->normals[v] = {normal.x, normal.y, normal.z};
        }
    }
    if (instance.transform.Determinant() < 0.0f) undoMirror(*mesh);
    return mesh;
}

// ---------------------------------------------------------------------------
// Models made to fit

// The mesh buffer's limits: 65535 vertices and 65535 triangle corners.
constexpr std::size_t kMaxBufferTriangles = kMaxMeshElements / 3;
// A fitted model keeps this much below the buffer's triangle limit.
constexpr double kFitMargin = 0.98;

std::size_t triangleCount(const aiMesh& mesh) {
    std::size_t triangles = 0;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) triangles += mesh.mFaces[f].mNumIndices == 3;
    return triangles;
}

// What the model file's mesh buffer would hold, and whether a host mesh would hold more than it can.
struct SceneCounts {
    std::size_t vertices = 0, triangles = 0;  // of the meshes but the markers
    bool meshBeyond = false;

    bool bufferBeyond() const { return vertices > kMaxMeshElements || triangles > kMaxBufferTriangles; }
};

SceneCounts sceneCounts(const std::vector<Instance>& instances) {
    SceneCounts counts;
    for (const Instance& instance : instances) {
        const std::size_t own = triangleCount(*instance.mesh);
        if (own == 0) continue;
        counts.meshBeyond |= own > kMaxMeshElements || instance.mesh->mNumVertices > kMaxMeshElements;
        if (IsMarkerName(instance.name)) continue;
        counts.vertices += instance.mesh->mNumVertices;
        counts.triangles += own;
    }
    return counts;
}

// One instance read whole, before the host's limits hold: positions in the
// scene's axes, texture coordinates turned as the host has them, normals.
MeshData sceneMeshData(const Instance& instance, Counts& counts) {
    const aiMesh& source = *instance.mesh;
    MeshData data;
    for (unsigned f = 0; f < source.mNumFaces; ++f) {
        const aiFace& face = source.mFaces[f];
        if (face.mNumIndices == 1) ++counts.points;
        if (face.mNumIndices == 2) ++counts.lines;
        if (face.mNumIndices != 3) continue;
        for (int k = 0; k < 3; ++k) {
            if (face.mIndices[k] >= source.mNumVertices)
                throw "mesh \"" + instance.name + "\" has a face corner beyond its vertices";
            data.indices.push_back(face.mIndices[k]);
        }
    }
    const aiMatrix3x3 normalMatrix = aiMatrix3x3(instance.transform).Inverse().Transpose();
    const aiVector3D* uvs = source.mTextureCoords[0];
    data.positions.resize(source.mNumVertices);
    data.uvs.resize(source.mNumVertices);
    for (unsigned v = 0; v < source.mNumVertices; ++v) {
        const aiVector3D position = instance.transform * source.mVertices[v];
        if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
            throw "vertex " + std::to_string(v) + " of mesh \"" + instance.name + "\" is not a finite number";
        data.positions[v] = {position.x, position.y, position.z};
        if (uvs && std::isfinite(uvs[v].x) && std::isfinite(uvs[v].y)) data.uvs[v] = {uvs[v].x, 1.0f - uvs[v].y};
    }
    if (source.mNormals) {
        for (unsigned v = 0; v < source.mNumVertices; ++v) {
            const aiVector3D normal = transformNormal(normalMatrix, source.mNormals[v]);
            data.normals.push_back({normal.x, normal.y, normal.z});
        }
    }
    return data;
}

std::unique_ptr<msMesh> hostMeshOf(const Instance& instance, const MeshData& data, const std::vector<int>& materials) {
    auto mesh = std::make_unique<msMesh>();
    mesh->name = instance.name;
    mesh->comment = instance.comment;
    const unsigned material = instance.mesh->mMaterialIndex;
    mesh->material = material < materials.size() ? materials[material] : -1;
    for (std::size_t v = 0; v < data.positions.size(); ++v) mesh->vertices.push_back({data.positions[v], data.uvs[v]});
    mesh->normals = data.normals;
    for (std::size_t i = 0; i + 2 < data.indices.size(); i += 3) {
        mesh->triangles.push_back(
            {{static_cast<unsigned short>(data.indices[i]), static_cast<unsigned short>(data.indices[i + 1]),
              static_cast<unsigned short>(data.indices[i + 2])}});
    }
    if (instance.transform.Determinant() < 0.0f) undoMirror(*mesh);
    return mesh;
}

float largestExtent(const std::vector<MeshData>& meshes, const std::vector<Instance>& instances) {
    std::array<float, 3> low{}, high{};
    low.fill(std::numeric_limits<float>::max());
    high.fill(std::numeric_limits<float>::lowest());
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        if (IsMarkerName(instances[i].name)) continue;
        for (const auto& p : meshes[i].positions) {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                low[axis] = std::min(low[axis], p[axis]);
                high[axis] = std::max(high[axis], p[axis]);
            }
        }
    }
    return std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2], 0.0f});
}

std::string fitNotice(const std::string& name, const MeshSimplification& fitted) {
    char error[32];
    std::snprintf(error, sizeof error, "%.5f", fitted.error);
    return "mesh \"" + name + "\" simplified to fit (--fit): " + std::to_string(fitted.verticesBefore) +
           " vertices and " + std::to_string(fitted.trianglesBefore) + " triangles became " +
           std::to_string(fitted.verticesAfter) + " and " + std::to_string(fitted.trianglesAfter) + ", error " + error +
           " of the model's size";
}

// The host meshes of a model beyond the limits: every mesh but the markers
// simplified, borders kept, towards its share (by its triangles) of the
// largest triangle count that fits with a margin, and holding only the
// vertices its triangles use.
std::vector<std::unique_ptr<msMesh>> fittedMeshes(const std::vector<Instance>& instances,
                                                  const std::vector<int>& materials, Counts& counts,
                                                  std::vector<std::string>& notices) {
    std::vector<MeshData> meshes;
    std::size_t triangles = 0;
    for (const Instance& instance : instances) {
        meshes.push_back(sceneMeshData(instance, counts));
        if (!IsMarkerName(instance.name)) triangles += meshes.back().indices.size() / 3;
    }
    const float extent = largestExtent(meshes, instances);
    const auto budget = static_cast<double>(kMaxBufferTriangles) * kFitMargin;
    std::vector<std::unique_ptr<msMesh>> result;
    std::size_t vertices = 0;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        MeshData& mesh = meshes[i];
        const std::size_t own = mesh.indices.size() / 3;
        if (own == 0) continue;
        if (!IsMarkerName(instances[i].name)) {
            const auto share = static_cast<std::size_t>(
                std::floor(budget * static_cast<double>(own) / static_cast<double>(triangles)));
            const MeshSimplification fitted = SimplifyMesh(mesh, std::max<std::size_t>(std::min(share, own), 1),
                                                           std::numeric_limits<float>::infinity(), extent);
            if (fitted.trianglesAfter == own) CompactVertices(mesh);
            if (fitted.trianglesAfter < own || mesh.positions.size() < fitted.verticesBefore) {
                MeshSimplification told = fitted;
                told.verticesAfter = mesh.positions.size();
                notices.push_back(fitNotice(instances[i].name, told));
            }
            vertices += mesh.positions.size();
        }
        if (mesh.indices.size() / 3 > kMaxMeshElements || mesh.positions.size() > kMaxMeshElements)
            throw "mesh \"" + instances[i].name + "\" keeps " + std::to_string(mesh.positions.size()) +
                " vertices when simplified to fit, more than the " + std::to_string(kMaxMeshElements) +
                " a mesh can hold";
        result.push_back(hostMeshOf(instances[i], mesh, materials));
    }
    if (vertices > kMaxMeshElements)
        throw "the model keeps " + std::to_string(vertices) + " vertices when simplified to fit, more than the " +
            std::to_string(kMaxMeshElements) + " a model file holds";
    return result;
}

// ---------------------------------------------------------------------------
// The node tree

struct Visit {
    const aiNode* node;
    aiMatrix4x4 parent;
    int gltf;  // the matching glTF node, -1 when unknown
};

// The glTF node of each child of `node` when the glTF file's children of `gltf`
// match them one for one, else -1 for each.
std::vector<int> gltfChildren(const aiNode& node, int gltf, const GltfNodes* nodes) {
    std::vector<int> matches(node.mNumChildren, -1);
    if (!nodes || gltf < 0) return matches;
    const std::vector<int>& children = nodes->nodes[static_cast<std::size_t>(gltf)].children;
    if (children.size() == matches.size()) matches = children;
    return matches;
}

// The glTF scene's root nodes match the scene's root, or, when there are
// several, its children (the importer adds a root above them).
int gltfRoot(const GltfNodes* nodes) {
    if (nodes && nodes->roots.size() == 1) return nodes->roots[0];
    return -1;
}

std::vector<int> gltfRootChildren(const aiNode& root, const GltfNodes* nodes) {
    if (nodes && nodes->roots.size() > 1 && nodes->roots.size() == root.mNumChildren) return nodes->roots;
    return gltfChildren(root, gltfRoot(nodes), nodes);
}

// Every mesh instance in depth-first order, children in file order.
std::vector<Instance> collectInstances(const aiScene& scene, const aiMatrix4x4& axes, const GltfNodes* gltf,
                                       std::vector<std::string>& notices) {
    std::vector<Instance> instances;
    std::vector<Visit> stack{{scene.mRootNode, axes, gltfRoot(gltf)}};
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        const aiNode& node = *visit.node;
        const aiMatrix4x4 world = visit.parent * node.mTransformation;
        const GltfNode* own = visit.gltf >= 0 ? &gltf->nodes[static_cast<std::size_t>(visit.gltf)] : nullptr;
        const bool named = own ? own->named : node.mName.length > 0;
        for (unsigned k = 0; k < node.mNumMeshes; ++k) {
            if (node.mMeshes[k] >= scene.mNumMeshes) continue;
            const aiMesh* mesh = scene.mMeshes[node.mMeshes[k]];
            std::string name = named ? node.mName.C_Str() : mesh->mName.C_Str();
            if (name.empty()) name = "Mesh" + std::to_string(instances.size());
            instances.push_back({mesh, world, hostText(name, "mesh name", notices),
                                 own ? hostText(own->comment, "comment", notices) : std::string()});
        }
        const std::vector<int> children =
            visit.node == scene.mRootNode ? gltfRootChildren(node, gltf) : gltfChildren(node, visit.gltf, gltf);
        for (unsigned c = node.mNumChildren; c-- > 0;)
            if (node.mChildren[c]) stack.push_back({node.mChildren[c], world, children[c]});
    }
    return instances;
}

}  // namespace

std::string CutAtCharacter(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string FindTexture(const std::string& reference, const std::string& folder) {
    std::string path = reference;
    for (char& c : path)
        if (c == '\\') c = '/';
    const bool foreign = isForeignAbsolute(path);
    const fs::path named = foreign ? fs::path(path) : (fs::path(folder) / path).lexically_normal();
    if (!foreign && isFile(named)) return named.string();
    const std::string fileName = path.substr(path.rfind('/') + 1);
    const fs::path beside = fs::path(folder) / fileName;
    if (isFile(beside)) return beside.string();
    for (const fs::path& place : {named.parent_path(), fs::path(folder)}) {
        if (auto found = entryIgnoringCase(place, fileName)) return found->string();
    }
    return foreign ? beside.string() : named.string();
}

Status SceneToHostModel(const aiScene& scene, const SceneSettings& settings, HostModelPtr& model,
                        std::vector<std::string>& notices) {
    if (!scene.mRootNode || scene.mNumMeshes == 0) return Status::BadFile(settings.sourceName, "the scene is empty");
    HostModelPtr result(msModel_Create());
    const aiMatrix4x4 axes = (settings.zUp ? kZUpToYUp : aiMatrix4x4()) * fileAxes(scene);
    Counts counts;
    try {
        Materials materials = convertMaterials(scene, settings, notices);
        result->materials = std::move(materials.list);
        const std::vector<Instance> instances = collectInstances(scene, axes, settings.gltf, notices);
        const SceneCounts sizes = sceneCounts(instances);
        if (settings.fit && (sizes.meshBeyond || sizes.bufferBeyond())) {
            result->meshes = fittedMeshes(instances, materials.byScene, counts, notices);
        } else {
            if (sizes.bufferBeyond()) {
                notices.push_back("the model has " + std::to_string(sizes.vertices) + " vertices and " +
                                  std::to_string(sizes.triangles) + " triangles, more than a model file holds (" +
                                  std::to_string(kMaxMeshElements) + " and " + std::to_string(kMaxBufferTriangles) +
                                  "); --fit simplifies it to fit");
            }
            for (const Instance& instance : instances) {
                if (auto mesh = convertMesh(instance, materials.byScene, counts))
                    result->meshes.push_back(std::move(mesh));
            }
        }
    } catch (const std::string& refusal) {
        return Status::BadFile(settings.sourceName, refusal);
    }
    if (counts.points + counts.lines > 0)
        notices.push_back(std::to_string(counts.points) + " points and " + std::to_string(counts.lines) +
                          " lines left out: a ship model holds triangles only");
    if (result->meshes.empty()) return Status::BadFile(settings.sourceName, "the scene holds no triangle");
    if (!settings.gltf) dropUnusedDefault(scene, *result);
    model = std::move(result);
    return Status::Ok();
}

}  // namespace keelmark
