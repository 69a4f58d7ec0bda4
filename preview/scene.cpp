#include "preview/scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "document/block_values.h"
#include "document/byte_order.h"
#include "document/name_hash.h"
#include "document/node_search.h"
#include "model/block_reader.h"
#include "model/model_parts.h"
#include "preview/stored_texture.h"

// The wire data ("VMeshWire" / "VWireData") is laid out beside its writer
// (model/wire_data.cpp), the material blocks beside theirs
// (materials/material_library.cpp), hardpoints beside model/hardpoints.cpp.

namespace keelmark::preview {

namespace {

constexpr std::size_t kWireHeaderSize = 16;

int levelCountOf(const ModelPart& part) {
    int count = 0;
    while (LevelReference(part, count)) ++count;
    return count;
}

class SceneReader {
public:
    SceneReader(const NodeTree& tree, const std::string& path, const MaterialSource& source, Scene& scene)
        : tree_(tree), path_(path), source_(source), scene_(scene) {}

    Status run(int level);

private:
    void readMaterials();
    int textureNamed(const std::string& name, const std::string& materialName);
    const MeshDataView* meshData(std::uint32_t id, const std::string& partName);
    void readPart(const ModelPart& part, std::size_t index, int level);
    void readMeshes(const ModelPart& part, std::size_t index, const VMeshRef& ref, const MeshDataView& view);
    void readBounds(const ModelPart& part, ScenePart& out, const VMeshRef& ref);
    void readWire(const ModelPart& part);
    void readHardpoints(const ModelPart& part, std::size_t index);
    int materialOf(std::uint32_t id, bool& missing);

    const NodeTree& tree_;
    const std::string& path_;
    const MaterialSource& source_;
    Scene& scene_;
    std::map<std::uint32_t, int> materialById_;
    std::map<std::string, int> textureByName_;
    std::map<std::uint32_t, std::optional<MeshDataView>> views_;
};

Status SceneReader::run(int level) {
    ModelParts parts;
    if (Status status = ReadModelParts(tree_, path_, parts); !status.ok()) return status;
    scene_ = Scene{};
    scene_.level = level;
    scene_.notices = std::move(parts.notices);
    for (const ModelPart& part : parts.parts) scene_.levelCount = std::max(scene_.levelCount, levelCountOf(part));
    if (level < 0 || level >= scene_.levelCount) {
        return Status::BadFile(path_, scene_.levelCount == 0 ? std::string("no part of it has a level of detail")
                                                             : "no part of it has Level" + std::to_string(level) +
                                                                   "; it has " + std::to_string(scene_.levelCount) +
                                                                   (scene_.levelCount == 1 ? " level" : " levels"));
    }
    readMaterials();
    for (std::size_t i = 0; i < parts.parts.size(); ++i) readPart(parts.parts[i], i, level);
    return Status::Ok();
}

void SceneReader::readMaterials() {
    for (const UtfNode* node = source_.materials ? source_.materials->firstChild() : nullptr; node;
         node = node->nextSibling()) {
        if (node->name() == "material count") continue;
        SceneMaterial material;
        material.name = node->name();
        material.id = NameHash(material.name);
        if (auto dc = FloatsOf(ChildNamed(node, "Dc"), 3)) std::copy(dc->begin(), dc->end(), material.diffuse.begin());
        if (auto oc = FloatsOf(ChildNamed(node, "Oc"), 1)) material.transparency = (*oc)[0];
        const std::string texture = TextOf(ChildNamed(node, "Dt_name"));
        if (!texture.empty()) material.texture = textureNamed(texture, material.name);
        materialById_.emplace(material.id, static_cast<int>(scene_.materials.size()));
        scene_.materials.push_back(std::move(material));
    }
}

int SceneReader::textureNamed(const std::string& name, const std::string& materialName) {
    if (auto found = textureByName_.find(name); found != textureByName_.end()) return found->second;
    int index = -1;
    const UtfNode* stored = ChildNamed(source_.textures, name);
    std::string fault = stored ? std::string() : "the texture library does not hold it";
    if (stored) {
        if (std::optional<SceneTexture> texture = DecodeStoredTexture(stored, fault)) {
            index = static_cast<int>(scene_.textures.size());
            scene_.textures.push_back(std::move(*texture));
        }
    }
    if (index < 0) {
        scene_.notices.push_back("the texture \"" + name + "\" of the material \"" + materialName +
                                 "\" is drawn in the material's colour: " + fault);
    }
    textureByName_.emplace(name, index);
    return index;
}

const MeshDataView* SceneReader::meshData(std::uint32_t id, const std::string& partName) {
    auto [cached, isNew] = views_.try_emplace(id);
    if (!isNew) return cached->second ? &*cached->second : nullptr;
    const UtfNode* entry = MeshLibraryEntry(tree_, id);
    const UtfNode* data = ChildNamed(entry, "VMeshData");
    MeshDataView view;
    if (!entry) {
        scene_.notices.push_back("the part \"" + partName + "\" refers to mesh library id " + std::to_string(id) +
                                 ", which no entry of the file has: it is not drawn");
    } else if (!data || !data->data()) {
        scene_.notices.push_back("the mesh library entry \"" + entry->name() + "\" has no \"VMeshData\"");
    } else if (auto fault = ViewMeshData(*data->data(), view)) {
        scene_.notices.push_back("the mesh library entry \"" + entry->name() + "\": " + *fault);
    } else {
        cached->second = view;
    }
    return cached->second ? &*cached->second : nullptr;
}

void SceneReader::readPart(const ModelPart& part, std::size_t index, int level) {
    ScenePart& out = scene_.parts.emplace_back();
    out.name = part.name;
    out.node = part.holder;
    readHardpoints(part, index);
    readWire(part);
    const DataBlock* refBlock = LevelReference(part, level);
    const std::optional<VMeshRef> ref = refBlock ? ReadVMeshRef(*refBlock) : std::nullopt;
    if (!ref) {
        scene_.notices.push_back("the part \"" + part.name + "\" has no readable Level" + std::to_string(level) +
                                 ": it is not drawn");
        return;
    }
    readBounds(part, scene_.parts[index], *ref);
    if (const MeshDataView* view = meshData(ref->meshLibraryId, part.name)) readMeshes(part, index, *ref, *view);
}

void SceneReader::readBounds(const ModelPart& part, ScenePart& out, const VMeshRef& ref) {
    if (ref.minX > ref.maxX || ref.minY > ref.maxY || ref.minZ > ref.maxZ) return;
    std::array<Vec3, 8> corners;
    for (int c = 0; c < 8; ++c) {
        const Vec3 local{c & 1 ? ref.maxX : ref.minX, c & 2 ? ref.maxY : ref.minY, c & 4 ? ref.maxZ : ref.minZ};
        corners[c] = part.frame.toModel(local);
    }
    out.boxCorners = corners;
    out.boundsCentre =
        part.frame.toModel(Vec3{(ref.minX + ref.maxX) / 2, (ref.minY + ref.maxY) / 2, (ref.minZ + ref.maxZ) / 2});
    out.radius = ref.radius;
}

void SceneReader::readMeshes(const ModelPart& part, std::size_t index, const VMeshRef& ref, const MeshDataView& view) {
    if (std::size_t{ref.firstMesh} + ref.meshCount > view.meshCount ||
        std::size_t{ref.firstVertex} + ref.vertexCount > view.vertexCount || ref.endIndex > view.indexCount ||
        ref.firstIndex > ref.endIndex) {
        scene_.notices.push_back("the \"VMeshRef\" of the part \"" + part.name +
                                 "\" reaches past its mesh data: it is not drawn");
        return;
    }
    std::size_t nextIndex = ref.firstIndex;
    for (std::size_t m = ref.firstMesh; m < std::size_t{ref.firstMesh} + ref.meshCount; ++m) {
        const MeshHeader header = view.meshHeader(m);
        const std::size_t first = std::size_t{ref.firstVertex} + header.firstVertex;
        if (header.lastVertex < header.firstVertex ||
            std::size_t{ref.firstVertex} + header.lastVertex >= view.vertexCount ||
            nextIndex + header.indexCount > ref.endIndex) {
            scene_.notices.push_back("mesh " + std::to_string(m) + " of the part \"" + part.name +
                                     "\" reaches past its part: it is not drawn");
            return;
        }
        const std::size_t vertexCount = std::size_t{header.lastVertex} - header.firstVertex + 1;
        const auto base = static_cast<std::uint32_t>(scene_.vertices.size());
        for (std::size_t v = 0; v < vertexCount; ++v) {
            const MeshVertex vertex = view.vertex(first + v);
            scene_.vertices.push_back(
                SceneVertex{part.frame.toModel(vertex.position), part.frame.turn(vertex.normal), vertex.u, vertex.v});
        }
        SceneMesh mesh;
        mesh.part = index;
        mesh.normals = (view.vertexFormat & kFormatNormal) != 0;
        mesh.material = materialOf(header.materialId, mesh.materialMissing);
        mesh.firstIndex = static_cast<std::uint32_t>(scene_.indices.size());
        for (std::size_t i = 0; i + 3 <= header.indexCount; i += 3) {
            const std::uint16_t a = view.index(nextIndex + i), b = view.index(nextIndex + i + 1),
                                c = view.index(nextIndex + i + 2);
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
            scene_.indices.insert(scene_.indices.end(), {base + a, base + b, base + c});
        }
        nextIndex += header.indexCount;
        mesh.indexCount = static_cast<std::uint32_t>(scene_.indices.size()) - mesh.firstIndex;
        if (mesh.materialMissing) ++scene_.missingMaterials;
        scene_.meshes.push_back(mesh);
    }
}

// Id 0 is a mesh without a material, drawn plain; any other id that no
// material has is a fault the game shows too.
int SceneReader::materialOf(std::uint32_t id, bool& missing) {
    missing = false;
    if (id == 0) return -1;
    if (auto found = materialById_.find(id); found != materialById_.end()) return found->second;
    missing = true;
    return -1;
}

// Every edge joins two vertices of the part's range of the mesh library entry it names.
void SceneReader::readWire(const ModelPart& part) {
    const UtfNode* wire = ChildNamed(ChildNamed(part.holder, "VMeshWire"), "VWireData");
    const DataBlock* block = wire ? wire->data() : nullptr;
    if (!block || block->size() < kWireHeaderSize) return;
    const std::uint8_t* at = block->data();
    const std::uint32_t id = GetU32(at + 4);
    const std::size_t firstVertex = GetU16(at + 8), vertexCount = GetU16(at + 10), indexCount = GetU16(at + 12);
    const MeshDataView* view = meshData(id, part.name);
    if (!view || kWireHeaderSize + 2 * indexCount > block->size() || firstVertex + vertexCount > view->vertexCount) {
        scene_.notices.push_back("the wire data of the part \"" + part.name + "\" does not fit its mesh data");
        return;
    }
    for (std::size_t i = 0; i + 1 < indexCount; i += 2) {
        const std::size_t a = GetU16(at + kWireHeaderSize + 2 * i), b = GetU16(at + kWireHeaderSize + 2 * i + 2);
        if (a >= vertexCount || b >= vertexCount) continue;
        scene_.wireLines.push_back(part.frame.toModel(view->vertex(firstVertex + a).position));
        scene_.wireLines.push_back(part.frame.toModel(view->vertex(firstVertex + b).position));
    }
}

void SceneReader::readHardpoints(const ModelPart& part, std::size_t index) {
    const UtfNode* hardpoints = ChildNamed(part.holder, "Hardpoints");
    for (const UtfNode* kind = hardpoints ? hardpoints->firstChild() : nullptr; kind; kind = kind->nextSibling()) {
        const bool revolute = kind->name() == "Revolute";
        for (const UtfNode* node = kind->firstChild(); node; node = node->nextSibling()) {
            const auto orientation = FloatsOf(ChildNamed(node, "Orientation"), 9);
            const auto position = FloatsOf(ChildNamed(node, "Position"), 3);
            if (!orientation || !position) {
                scene_.notices.push_back("the hardpoint \"" + node->name() +
                                         "\" lacks its orientation or position: it is not drawn");
                continue;
            }
            SceneHardpoint hardpoint;
            hardpoint.name = node->name();
            hardpoint.node = node;
            hardpoint.part = index;
            hardpoint.revolute = revolute;
            std::copy(orientation->begin(), orientation->end(), hardpoint.orientation.begin());
            hardpoint.orientation = part.frame.turn(hardpoint.orientation);
            hardpoint.position = part.frame.toModel(Vec3{(*position)[0], (*position)[1], (*position)[2]});
            if (revolute) {
                // The axis is given in the hardpoint's own frame.
                const auto axis = FloatsOf(ChildNamed(node, "Axis"), 3);
                const Vec3 local = axis ? Vec3{(*axis)[0], (*axis)[1], (*axis)[2]} : Vec3{0, 1, 0};
                const auto& o = hardpoint.orientation;
                hardpoint.axis = Vec3{o[0] * local.x + o[1] * local.y + o[2] * local.z,
                                      o[3] * local.x + o[4] * local.y + o[5] * local.z,
                                      o[6] * local.x + o[7] * local.y + o[8] * local.z};
                hardpoint.min = FloatsOf(ChildNamed(node, "Min"), 1).value_or(std::vector<float>{0})[0];
                hardpoint.max = FloatsOf(ChildNamed(node, "Max"), 1).value_or(std::vector<float>{0})[0];
            }
            scene_.hardpoints.push_back(std::move(hardpoint));
        }
    }
}

}  // namespace

Vec3 Scene::centre() const {
    constexpr float kFar = std::numeric_limits<float>::max();
    Vec3 low{kFar, kFar, kFar}, high{-kFar, -kFar, -kFar};
    auto take = [&](Vec3 p) {
        low = Vec3{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = Vec3{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    };
    for (std::uint32_t i : indices) take(vertices[i].position);
    for (const SceneHardpoint& hardpoint : hardpoints) take(hardpoint.position);
    return low.x > high.x ? Vec3{} : (low + high) * 0.5f;
}

float Scene::radius() const {
    const Vec3 middle = centre();
    float radius = 0.0f;
    for (std::uint32_t i : indices) radius = std::max(radius, length(vertices[i].position - middle));
    for (const SceneHardpoint& hardpoint : hardpoints) radius = std::max(radius, length(hardpoint.position - middle));
    return radius > 0.0f ? radius : 1.0f;
}

SceneSelection SelectionOf(const Scene& scene, const UtfNode* node) {
    SceneSelection selection;
    const UtfNode* multiLevel = nullptr;  // the "MultiLevel" on the way up, if any
    for (const UtfNode* at = node; at; at = at->parent()) {
        for (std::size_t i = 0; i < scene.hardpoints.size() && !selection.hardpoint; ++i) {
            if (scene.hardpoints[i].node == at) selection.hardpoint = i;
        }
        const std::string_view name = at->name();
        if (!selection.level && name.size() > 5 && name.size() <= 9 && name.substr(0, 5) == "Level" &&
            name.find_first_not_of("0123456789", 5) == std::string_view::npos)
            selection.level = std::stoi(std::string(name.substr(5)));
        if (name == "MultiLevel") multiLevel = at;
        for (std::size_t i = 0; i < scene.parts.size() && !selection.part; ++i) {
            if (scene.parts[i].node == at && (at == node || (multiLevel && multiLevel->parent() == at)))
                selection.part = i;
        }
    }
    return selection;
}

Status ReadScene(const NodeTree& tree, const std::string& path, const MaterialSource& materials, int level,
                 Scene& scene) {
    return SceneReader(tree, path, materials, scene).run(level);
}

}  // namespace keelmark::preview
