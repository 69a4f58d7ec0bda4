#include "model/model_reader.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <unordered_map>

#include "document/block_values.h"
#include "document/byte_order.h"
#include "document/host_text.h"
#include "document/name_hash.h"
#include "document/node_search.h"
#include "model/block_layout.h"
#include "model/block_reader.h"
#include "model/marker_comment.h"
#include "model/model.h"
#include "model/model_parts.h"

// The inverse of the builders: parts from "Cmpnd" (or the one part of a
// single model), each part's level through its "VMeshRef" into the
// "VMeshData" of the mesh library entry whose name has the referenced id,
// placed back through the "Fix" records of its parent chain; hardpoints as
// marker meshes "Hp|Fixed|<name>" and "Hp|Revolute|<name>".

namespace keelmark {

namespace {

// Five characters long, a length partNameOf also has written out as 5: the two must change
// together.
constexpr std::string_view kLodSuffix = "_lod1";
constexpr float kMarkerSize = 0.5f;

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The id in a part file name, <object>_lod1<id>.3db.
std::optional<std::uint32_t> fileNameId(const std::string& fileName) {
    const std::size_t lod = fileName.rfind(kLodSuffix);
    if (lod == std::string::npos || !endsWith(fileName, ".3db")) return std::nullopt;
    // For "Hull_lod1123.3db" the digits begin at 9 and end at 12, giving 123. Without digits, as
    // in "Hull_lod1.3db", both are 9 and there is no id.
    const std::size_t begin = lod + kLodSuffix.size(), end = fileName.size() - 4;
    // Ten digits are enough for the largest 32-bit value, 4294967295. The limit, with the digit
    // test below, also keeps std::stoull from throwing.
    if (begin >= end || end - begin > 10) return std::nullopt;
    for (std::size_t i = begin; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(fileName[i]))) return std::nullopt;
    }
    const unsigned long long id = std::stoull(fileName.substr(begin, end - begin));
    // Ten digits can still exceed 32 bits: 4294967296 gives no id instead of being cut down to 0.
    return id > 0xFFFFFFFFull ? std::nullopt : std::optional<std::uint32_t>(static_cast<std::uint32_t>(id));
}

// The part file names' id is the name of the mesh library formed before the
// normal bit was fixed, so it tells whether any host mesh had normals.
bool hostNormals(const NodeTree& tree, const UtfNode* root, const std::vector<ModelPart>& parts) {
    if (parts.empty() || parts[0].fileName.empty()) return false;
    const std::optional<std::uint32_t> id = fileNameId(parts[0].fileName);
    const UtfNode* library = FindBelow(tree, root, "VMeshLibrary");
    if (!id || !library) return false;
    for (const UtfNode* entry = library->firstChild(); entry; entry = entry->nextSibling()) {
        const std::string& name = entry->name();
        const std::size_t dash = name.rfind('-');
        if (dash == std::string::npos || !endsWith(name, ".vms")) continue;
        const std::uint32_t format = static_cast<std::uint32_t>(std::strtoul(name.c_str() + dash + 1, nullptr, 16));
        char withNormals[16];
        std::snprintf(withNormals, sizeof withNormals, "%x.vms", format | kFormatNormal);
        if (NameHash(name.substr(0, dash + 1) + withNormals) == *id) return true;
    }
    return false;
}

// A single model's root without "MultiLevel" holds no part: the export of a
// model without parts still has its build stamp or its mesh library, which a
// material library alone never has.
enum class Partless { no, emptyModel, materialLibrary };

Partless partlessKind(const UtfNode* root) {
    if (ChildNamed(root, "Cmpnd") || ChildNamed(root, "MultiLevel")) return Partless::no;
    if (ChildNamed(root, "Exporter Version") || ChildNamed(root, "VMeshLibrary")) return Partless::emptyModel;
    if (ChildNamed(root, "material library") || ChildNamed(root, "texture library")) return Partless::materialLibrary;
    return Partless::no;
}

class Extractor {
public:
    Extractor(const NodeTree& tree, const std::string& path, int level, msModel* host, ExtractReport& report)
        : tree_(tree), path_(path), level_(level), host_(host), report_(report) {}

    Status run();

private:
    Status extractPart(const ModelPart& part, bool normals);
    Status meshDataOf(const ModelPart& part, std::uint32_t id, MeshDataView& view);
    void extractHardpoints(const ModelPart& part);
    void addMarker(const ModelPart& part, const UtfNode* hardpoint, bool revolute);
    int materialIndex(std::uint32_t id);
    Status bad(const std::string& cause) const { return Status::BadFile(path_, cause); }

    const NodeTree& tree_;
    const std::string& path_;
    int level_;
    msModel* host_;
    ExtractReport& report_;
    const UtfNode* root_ = nullptr;
    std::vector<ModelPart> parts_;
    // From the hash of a material's name to its host index. Placeholders made during the run are
    // entered too.
    std::unordered_map<std::uint32_t, int> materials_;
    // Mesh data already parsed, by its "VMeshData" node, so that parts sharing a library entry
    // parse it once.
    std::unordered_map<const UtfNode*, MeshDataView> views_;
};

Status Extractor::run() {
    ModelParts found;
    if (Status status = ReadModelParts(tree_, path_, found); !status.ok()) return status;
    root_ = tree_.root();
    switch (partlessKind(root_)) {
    case Partless::materialLibrary: return bad("a material library holds no model; give it with --mat");
    case Partless::emptyModel: return Status::Ok();
    case Partless::no: break;
    }
    parts_ = std::move(found.parts);
    report_.notices.insert(report_.notices.end(), found.notices.begin(), found.notices.end());
    const int count = msModel_GetMaterialCount(host_);
    for (int i = count - 1; i >= 0; --i) materials_[NameHash(MaterialName(host_, i))] = i;
    const bool normals = hostNormals(tree_, root_, parts_);
    for (const ModelPart& part : parts_) {
        if (Status status = extractPart(part, normals); !status.ok()) return status;
    }
    for (const ModelPart& part : parts_) extractHardpoints(part);
    return Status::Ok();
}

Status Extractor::meshDataOf(const ModelPart& part, std::uint32_t id, MeshDataView& view) {
    if (const UtfNode* entry = MeshLibraryEntry(tree_, id)) {
        const UtfNode* data = ChildNamed(entry, "VMeshData");
        if (!data || !data->data()) return bad("the mesh library entry \"" + entry->name() + "\" has no \"VMeshData\"");
        auto [cached, isNew] = views_.try_emplace(data);
        if (isNew) {
            if (auto fault = ViewMeshData(*data->data(), cached->second)) {
                views_.erase(cached);
                return bad("the mesh library entry \"" + entry->name() + "\": " + *fault);
            }
        }
        view = cached->second;
        return Status::Ok();
    }
    return bad("the part \"" + part.name + "\" refers to mesh library id " + std::to_string(id) +
               ", which no entry of the file has");
}

int Extractor::materialIndex(std::uint32_t id) {
    // Id 0 gets no placeholder and no notice.
    if (id == 0) return -1;
    if (auto found = materials_.find(id); found != materials_.end()) return found->second;
    char name[32];
    std::snprintf(name, sizeof name, "material_%08x", id);
    const int index = msModel_AddMaterial(host_);
    msMaterial_SetName(msModel_GetMaterialAt(host_, index), name);
    // Remembers the placeholder, so further meshes with the same id share it and the notice is
    // given once.
    materials_[id] = index;
    // "material_" has nine characters, so name + 9 is the eight hexadecimal digits alone: id 0x1f
    // gives "0000001f".
    report_.notices.push_back(std::string("no material has the id ") + (name + 9) +
                              ": it gets the placeholder material \"" + name +
                              "\"; its name, and so its id, cannot be recovered");
    return index;
}

Status Extractor::extractPart(const ModelPart& part, bool normals) {
    const DataBlock* vmeshRef = LevelReference(part, level_);
    if (!vmeshRef) return bad("the part \"" + part.name + "\" has no Level" + std::to_string(level_));
    const std::optional<VMeshRef> ref = ReadVMeshRef(*vmeshRef);
    if (!ref) return bad("the \"VMeshRef\" of the part \"" + part.name + "\" is too short");
    MeshDataView view;
    if (Status status = meshDataOf(part, ref->meshLibraryId, view); !status.ok()) return status;
    if (std::size_t{ref->firstMesh} + ref->meshCount > view.meshCount ||
        std::size_t{ref->firstVertex} + ref->vertexCount > view.vertexCount || ref->endIndex > view.indexCount ||
        ref->firstIndex > ref->endIndex) {
        return bad("the \"VMeshRef\" of the part \"" + part.name + "\" reaches past its mesh data");
    }
    std::size_t nextIndex = ref->firstIndex;
    for (std::size_t m = ref->firstMesh; m < std::size_t{ref->firstMesh} + ref->meshCount; ++m) {
        const MeshHeader header = view.meshHeader(m);
        const std::uint16_t vertexCount = static_cast<std::uint16_t>(header.lastVertex - header.firstVertex + 1);
        if (std::size_t{header.firstVertex} + vertexCount > ref->vertexCount ||
            nextIndex + header.indexCount > ref->endIndex || header.indexCount % 3 != 0) {
            return bad("mesh " + std::to_string(m) + " of the part \"" + part.name + "\" reaches past its part");
        }
        msMesh* mesh = msModel_GetMeshAt(host_, msModel_AddMesh(host_));
        msMesh_SetName(mesh, part.name.c_str());
        msMesh_SetMaterialIndex(mesh, materialIndex(header.materialId));
        for (std::size_t v = 0; v < vertexCount; ++v) {
            const MeshVertex vertex = view.vertex(std::size_t{ref->firstVertex} + header.firstVertex + v);
            msVertex* hostVertex = msMesh_GetVertexAt(mesh, msMesh_AddVertex(mesh));
            const Vec3 p = part.frame.toModel(vertex.position);
            const float position[3] = {p.x, p.y, p.z}, uv[2] = {vertex.u, vertex.v};
            msVertex_SetVertex(hostVertex, position);
            msVertex_SetTexCoords(hostVertex, uv);
            if (normals) {
                const float normal[3] = {vertex.normal.x, vertex.normal.y, vertex.normal.z};
                msMesh_AddVertexNormal(mesh, normal);
            }
        }
        for (std::size_t t = 0; t < header.indexCount / 3u; ++t, nextIndex += 3) {
            unsigned short corners[3];
            for (std::size_t k = 0; k < 3; ++k) {
                corners[k] = view.index(nextIndex + k);
                if (corners[k] >= vertexCount) {
                    return bad("a triangle of mesh " + std::to_string(m) + " of the part \"" + part.name +
                               "\" names vertex " + std::to_string(corners[k]) + " of " + std::to_string(vertexCount));
                }
            }
            msTriangle_SetVertexIndices(msMesh_GetTriangleAt(mesh, msMesh_AddTriangle(mesh)), corners);
        }
    }
    return Status::Ok();
}

void Extractor::extractHardpoints(const ModelPart& part) {
    const UtfNode* hardpoints = ChildNamed(part.holder, "Hardpoints");
    for (const UtfNode* kind = hardpoints ? hardpoints->firstChild() : nullptr; kind; kind = kind->nextSibling()) {
        const bool revolute = kind->name() == "Revolute";
        if (!revolute && kind->name() != "Fixed") {
            report_.notices.push_back("the hardpoints under \"" + kind->name() + "\" of the part \"" + part.name +
                                      "\" are of a kind this program does not write; they are left out");
            continue;
        }
        for (const UtfNode* hardpoint = kind->firstChild(); hardpoint; hardpoint = hardpoint->nextSibling()) {
            addMarker(part, hardpoint, revolute);
        }
    }
}

// The whole degrees of a limit, and a note when they do not give it back exactly.
int limitDegrees(float radians, const std::string& which, std::vector<std::string>& changes) {
    const long degrees = std::lround(radians / kDegreesToRadians);
    // Compared as a float, the precision the limit was read in. For 0.5 radians the nearest whole
    // degree is 29, which converts back to about 0.506, so a note is made.
    const float back = static_cast<float>(static_cast<double>(degrees) * kDegreesToRadians);
    if (degrees == 0) {
        changes.push_back("its " + which + " limit of 0 degrees becomes the default of 45");
    } else if (back != radians) {
        changes.push_back("its " + which + " limit of " + std::to_string(radians) + " radians becomes " +
                          std::to_string(degrees) + " whole degrees");
    }
    return static_cast<int>(degrees);
}

bool near(float a, float b) { return std::fabs(a - b) <= 1e-5f; }

void Extractor::addMarker(const ModelPart& part, const UtfNode* hardpoint, bool revolute) {
    const std::string& name = hardpoint->name();
    const auto orientation = FloatsOf(ChildNamed(hardpoint, "Orientation"), 9);
    const auto position = FloatsOf(ChildNamed(hardpoint, "Position"), 3);
    if (!orientation || !position) {
        report_.notices.push_back("the hardpoint \"" + name + "\" lacks its orientation or position; it is left out");
        return;
    }
    std::vector<std::string> changes;
    std::array<float, 9> o;
    std::copy(orientation->begin(), orientation->end(), o.begin());
    o = part.frame.turn(o);
    const Vec3 x{o[0], o[3], o[6]}, up{o[1], o[4], o[7]}, forward{o[2], o[5], o[8]};
    const Vec3 madeX = cross(up, forward);
    if (!near(length(up), 1) || !near(length(forward), 1) || !near(dot(up, forward), 0) || !near(madeX.x, x.x) ||
        !near(madeX.y, x.y) || !near(madeX.z, x.z)) {
        changes.push_back("its orientation is not a rotation a marker can give: it is rebuilt from its Y and Z axes");
    }
    const float level = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    if (forward.y != 0.0f && level >= length(forward) / 1000.0f) {
        changes.push_back("its forward axis is neither horizontal nor vertical: it will face along the horizontal");
    }
    const Vec3 local{(*position)[0], (*position)[1], (*position)[2]};
    const Vec3 at = part.frame.toModel(local);

    std::string comment;
    if (revolute) {
        const auto upper = FloatsOf(ChildNamed(hardpoint, "Max"), 1), lower = FloatsOf(ChildNamed(hardpoint, "Min"), 1);
        const auto axis = FloatsOf(ChildNamed(hardpoint, "Axis"), 3);
        const int min = lower ? limitDegrees((*lower)[0], "lower", changes) : -45;
        const int max = upper ? limitDegrees((*upper)[0], "upper", changes) : 45;
        if (!axis || (*axis)[0] != 0.0f || (*axis)[1] != 1.0f || (*axis)[2] != 0.0f) {
            changes.push_back("its axis becomes (0, 1, 0)");
        }
        comment = "Min " + std::to_string(min) + "\nMax " + std::to_string(max) + "\n";
    }
    comment += "Part " + part.name;
    for (const std::string& change : changes) report_.notices.push_back("the hardpoint \"" + name + "\": " + change);

    // Vertex 1 behind the centre along the forward axis, vertices 0 and 2 ahead
    // of it on either side: their centroid is the position, their normal the up axis.
    const Vec3 u = forward, side = cross(up, forward);
    const Vec3 a = at + u * (kMarkerSize / 2) + side * kMarkerSize;
    const Vec3 b = at - u * kMarkerSize;
    const Vec3 c = at + u * (kMarkerSize / 2) - side * kMarkerSize;
    msMesh* mesh = msModel_GetMeshAt(host_, msModel_AddMesh(host_));
    msMesh_SetName(mesh, ((revolute ? "Hp|Revolute|" : "Hp|Fixed|") + name).c_str());
    msMesh_SetComment(mesh, comment.c_str());
    for (const Vec3& p : {a, b, c}) {
        const float xyz[3] = {p.x, p.y, p.z};
        msVertex_SetVertex(msMesh_GetVertexAt(mesh, msMesh_AddVertex(mesh)), xyz);
    }
    const unsigned short corners[3] = {0, 1, 2};
    msTriangle_SetVertexIndices(msMesh_GetTriangleAt(mesh, msMesh_AddTriangle(mesh)), corners);
}

}  // namespace

Status ExtractModel(const NodeTree& tree, const std::string& path, int level, msModel* host, ExtractReport& report) {
    return Extractor(tree, path, level, host, report).run();
}

}  // namespace keelmark
