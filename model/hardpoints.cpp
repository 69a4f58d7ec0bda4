#include "model/hardpoints.h"

#include <cassert>
#include <string_view>

#include "model/block_layout.h"
#include "model/block_writer.h"
#include "model/host_text.h"
#include "model/marker_comment.h"
#include "model/marker_frame.h"
#include "model/node_search.h"

// Per hardpoint, below the part's file node (the root node in a single model):
//   Hardpoints / Fixed|Revolute / <name>
//     Orientation   9 float: the local axes X, Y, Z as columns, row by row
//     Position      3 float, in the part's coordinates
//     Axis          3 float (Revolute only)
//     Max           float, radians (Revolute only)
//     Min           float, radians (Revolute only)

namespace keelmark {

namespace {

constexpr std::string_view kMountName = "HpMount";

Status nameTooLong(const std::string& meshName, const std::string& name) {
    return Status::BadModel("the hardpoint name \"" + name + "\" of the marker mesh \"" + meshName + "\" has " +
                            std::to_string(name.size()) + " characters; a model file holds at most " +
                            std::to_string(kMaxHardpointName));
}

Status noTriangle(const std::string& meshName, int vertexCount) {
    if (vertexCount < 3) {
        return Status::BadModel("the marker mesh \"" + meshName + "\" has " + std::to_string(vertexCount) +
                                " vertices; a marker needs three that span a triangle");
    }
    return Status::BadModel("the first three vertices of the marker mesh \"" + meshName +
                            "\" do not span a triangle");
}

Status noPart(const std::string& meshName) {
    return Status::BadModel("the marker mesh \"" + meshName + "\" has no part to belong to: the model has no parts");
}

Vec3 vertexPosition(msMesh* mesh, int index) {
    float position[3];
    msVertex_GetVertex(msMesh_GetVertexAt(mesh, index), position);
    return {position[0], position[1], position[2]};
}

int partNamed(const ModelLists& lists, const std::optional<std::string>& name) {
    if (!name) return -1;
    for (std::size_t i = 0; i < lists.parts.size(); ++i) {
        if (lists.parts[i].name == *name) return static_cast<int>(i);
    }
    return -1;
}

// The root part for the mount point, else the part the comment names, else the
// part of the face found, else the root part.
int owningPart(const ModelLists& lists, const std::string& name, const MarkerComment& comment, int face) {
    if (name == kMountName) return 0;
    if (int named = partNamed(lists, comment.part); named >= 0) return named;
    if (face >= 0) return lists.faces[static_cast<std::size_t>(face)].part;
    return 0;
}

// Rotation (rows) times p, minus the centre: the coordinates the part's vertices are stored in.
Vec3 inPartCoordinates(const PartRecord& part, Vec3 p) {
    const auto& r = part.rotation;
    const Vec3 rotated{r[0] * p.x + r[1] * p.y + r[2] * p.z, r[3] * p.x + r[4] * p.y + r[5] * p.z,
                       r[6] * p.x + r[7] * p.y + r[8] * p.z};
    return rotated - part.centre;
}

Status buildRecord(const ModelLists& lists, msMesh* mesh, const std::string& meshName, HardpointRecord& record) {
    record.name = meshName.size() > 2 ? meshName.substr(2) : std::string();
    if (record.name.size() > kMaxHardpointName) return nameTooLong(meshName, record.name);
    const int vertexCount = msMesh_GetVertexCount(mesh);
    if (vertexCount < 3) return noTriangle(meshName, vertexCount);
    const bool snap = meshName[0] == '*';
    record.kind = meshName.size() > 1 && meshName[1] == '*' ? HardpointKind::revolute : HardpointKind::fixed;
    const MarkerComment comment = ParseMarkerComment(MeshComment(mesh));

    const std::optional<MarkerFrame> frame =
        MarkerFrameOf(vertexPosition(mesh, 0), vertexPosition(mesh, 1), vertexPosition(mesh, 2));
    if (!frame) return noTriangle(meshName, vertexCount);
    const SurfaceSpot spot = FindSurface(lists.faces, *frame, snap);

    if (lists.parts.empty()) return noPart(meshName);
    record.part = owningPart(lists, record.name, comment, spot.face);
    record.orientation = OrientationRows(spot.up, frame->forward);
    record.position = record.part == 0 ? spot.position
                                       : inPartCoordinates(lists.parts[static_cast<std::size_t>(record.part)],
                                                           spot.position);
    record.upper = comment.upper;
    record.lower = comment.lower;
    record.axis = {0.0f, 1.0f, 0.0f};
    return Status::Ok();
}

// The node that holds a part's "Hardpoints": its file node in a compound model,
// the root node in a single model; null when a compound model has no node for it.
UtfNode* hardpointHolder(NodeTree& tree, const std::string& partName) {
    UtfNode* root = tree.root();
    if (!root || !tree.findNode("Cmpnd", nullptr, true, true)) return root;
    return ChildContaining(tree, root, partName);
}

UtfNode* hardpointsNode(NodeTree& tree, const std::string& partName) {
    if (UtfNode* holder = hardpointHolder(tree, partName)) return FindOrInsert(tree, holder, "Hardpoints", Position::last);
    if (UtfNode* found = tree.findNode("Hardpoints", nullptr, true, true)) return found;
    return tree.insertNode(nullptr, "Hardpoints", Position::last);
}

void insertHardpoint(NodeTree& tree, const HardpointRecord& record, const std::string& partName) {
    const bool revolute = record.kind == HardpointKind::revolute;
    UtfNode* kind = FindOrInsert(tree, hardpointsNode(tree, partName), revolute ? "Revolute" : "Fixed", Position::last);
    tree.removeNode(FindBelow(tree, kind, record.name));
    UtfNode* hardpoint = tree.insertNode(kind, record.name, Position::sorted);
    const auto& o = record.orientation;
    tree.appendLeaf(hardpoint, "Orientation", FloatsBlock({o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]}));
    const Vec3 p = record.position;
    tree.appendLeaf(hardpoint, "Position", FloatsBlock({p.x, p.y, p.z}));
    if (!revolute) return;
    const Vec3 a = record.axis;
    tree.appendLeaf(hardpoint, "Axis", FloatsBlock({a.x, a.y, a.z}));
    tree.appendLeaf(hardpoint, "Max", FloatsBlock({record.upper}));
    tree.appendLeaf(hardpoint, "Min", FloatsBlock({record.lower}));
}

}  // namespace

Status BuildHardpointList(ModelBuild& build) {
    ModelLists& lists = build.lists;
    const int meshCount = msModel_GetMeshCount(build.host);
    for (int i = 0; i < meshCount; ++i) {
        msMesh* mesh = msModel_GetMeshAt(build.host, i);
        const std::string name = MeshName(mesh);
        if (!IsMarkerName(name)) continue;
        HardpointRecord record;
        if (Status status = buildRecord(lists, mesh, name, record); !status.ok()) return status;
        lists.hardpoints.push_back(std::move(record));
    }
    return Status::Ok();
}

void InsertHardpoints(ModelBuild& build) {
    for (const HardpointRecord& record : build.lists.hardpoints) {
        assert(record.part >= 0 && static_cast<std::size_t>(record.part) < build.lists.parts.size());
        insertHardpoint(build.tree, record, build.lists.parts[static_cast<std::size_t>(record.part)].name);
    }
}

}  // namespace keelmark
