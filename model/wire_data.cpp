#include "model/wire_data.h"

#include <cassert>
#include <vector>

#include "document/block_writer.h"
#include "document/node_search.h"
#include "model/block_layout.h"
#include "model/edge_set.h"

// "VWireData", little-endian (E edges):
//   0   uint32        16, the header size
//   4   uint32        mesh library id
//   8   uint16        first vertex of the part in the mesh buffer
//   10  uint16        number of vertices of the part
//   12  uint16        number of line indices, 2E
//   14  uint16        number of vertices of the part + 1
//   16  E x 2 uint16  the edges, counted from the part's first vertex

namespace keelmark {

namespace {

struct Edge {
    std::uint16_t a, b;
};

// Every distinct edge of the part's triangles, in the order (i0, i1), (i1, i2),
// (i0, i2) of each triangle in turn. Corners are raised by the first vertex of
// their mesh within the part, so that all of them count from the part's first vertex.
std::vector<Edge> partEdges(const ModelLists& lists, const PartRecord& part, EdgeSet& seen) {
    std::vector<Edge> edges;
    const std::size_t triangleCount = part.ref.endIndex / 3 - part.ref.firstIndex / 3;
    edges.reserve(3 * triangleCount);
    seen.reset(3 * triangleCount);
    std::size_t triangle = part.ref.firstIndex / 3;
    const std::size_t end = part.ref.endIndex / 3;
    const std::size_t meshEnd = std::size_t{part.ref.firstMesh} + part.ref.meshCount;
    for (std::size_t mesh = part.ref.firstMesh; mesh < meshEnd && mesh < lists.meshHeaders.size(); ++mesh) {
        const MeshHeader& header = lists.meshHeaders[mesh];
        const std::size_t meshEndTriangle = triangle + header.indexCount / 3;
        for (; triangle < meshEndTriangle && triangle < end; ++triangle) {
            const auto& index = lists.triangles[triangle].index;
            const auto raise = [&](std::uint16_t corner) {
                return static_cast<std::uint16_t>(corner + header.firstVertex);
            };
            const std::uint16_t i0 = raise(index[0]), i1 = raise(index[1]), i2 = raise(index[2]);
            for (Edge edge : {Edge{i0, i1}, Edge{i1, i2}, Edge{i0, i2}}) {
                if (seen.insert(edge.a, edge.b)) edges.push_back(edge);
            }
        }
    }
    return edges;
}

Status checkFits(const PartRecord& part, std::size_t edgeCount) {
    if (part.ref.vertexCount >= kMaxCount) {
        return Status::BadModel("the part \"" + part.name + "\" has " + std::to_string(part.ref.vertexCount) +
                                " vertices; its wire data holds at most " + std::to_string(kMaxCount - 1));
    }
    if (2 * edgeCount > kMaxCount) {
        return Status::BadModel("the part \"" + part.name + "\" has " + std::to_string(2 * edgeCount) +
                                " line indices in its wire data; a model file holds at most " +
                                std::to_string(kMaxCount));
    }
    return Status::Ok();
}

DataBlock wireBlock(const PartRecord& part, std::uint32_t id, const std::vector<Edge>& edges) {
    DataBlock block(kWireHeaderSize + kWireEdgeSize * edges.size());
    BlockWriter out(block);
    out.u32(static_cast<std::uint32_t>(kWireHeaderSize));
    out.u32(id);
    out.u16(part.ref.firstVertex);
    out.u16(part.ref.vertexCount);
    out.u16(static_cast<std::uint16_t>(2 * edges.size()));
    out.u16(static_cast<std::uint16_t>(part.ref.vertexCount + 1));
    for (Edge edge : edges) {
        out.u16(edge.a);
        out.u16(edge.b);
    }
    assert(out.position() == block.size());
    return block;
}

// The part's file node with its old "VMeshWire" removed, or the root node in a single
// model. Another part whose name holds this one's can share its file node and so
// lose its wire data here.
UtfNode* wireParent(NodeTree& tree, UtfNode* root, const PartRecord& part) {
    UtfNode* partNode = ChildContaining(tree, root, part.name);
    if (!partNode) return root;
    tree.removeChildren(partNode, "VMeshWire");
    return partNode;
}

}  // namespace

Status BuildWireData(ModelBuild& build) {
    ModelLists& lists = build.lists;
    EdgeSet seen;
    std::vector<std::vector<Edge>> edgesOfPart;
    edgesOfPart.reserve(lists.parts.size());
    for (const PartRecord& part : lists.parts) {
        edgesOfPart.push_back(partEdges(lists, part, seen));
        if (Status status = checkFits(part, edgesOfPart.back().size()); !status.ok()) return status;
    }

    NodeTree& tree = build.tree;
    UtfNode* root = RootNode(tree);
    const std::uint32_t id = build.meshLibraryId();
    for (std::size_t i = 0; i < lists.parts.size(); ++i) {
        PartRecord& part = lists.parts[i];
        UtfNode* wire = tree.insertNode(wireParent(tree, root, part), "VMeshWire", Position::last);
        UtfNode* wireData = tree.insertNode(wire, "VWireData", Position::last);
        tree.setNodeData(wireData, wireBlock(part, id, edgesOfPart[i]));
        part.wireDataNode = tree.handleOf(wireData);
    }
    return Status::Ok();
}

void RemoveWireData(ModelBuild& build) {
    for (const PartRecord& part : build.lists.parts) {
        if (UtfNode* wireData = build.tree.resolve(part.wireDataNode)) build.tree.removeNode(wireData->parent());
    }
}

}  // namespace keelmark
