#include "model/hardpoints.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory_resource>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/block_writer.h"
#include "document/host_text.h"
#include "document/node_search.h"
#include "document/text.h"
#include "model/block_layout.h"
#include "model/face_index.h"
#include "model/marker_comment.h"
#include "model/marker_frame.h"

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
    return Status::BadModel("the first three vertices of the marker mesh \"" + meshName + "\" do not span a triangle");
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

std::string upReplacedNotice(const std::string& meshName) {
    return "the marker mesh \"" + meshName +
           "\" faces along its own up direction; its orientation takes the world's up (its z axis for a marker "
           "facing up or down) instead";
}

// The model's faces indexed for the markers' searches, made for the first marker that needs it.
class MarkerSurfaces {
public:
    explicit MarkerSurfaces(const std::vector<FaceRecord>& faces) : faces_(faces) {}
    SurfaceSpot find(const MarkerFrame& frame, bool snap) {
        if (!index_) index_.emplace(faces_);
        return index_->findSurface(frame, snap);
    }

private:
    const std::vector<FaceRecord>& faces_;
    std::optional<FaceIndex> index_;
};

Status buildRecord(const ModelLists& lists, MarkerSurfaces& surfaces, msMesh* mesh, const std::string& meshName,
                   HardpointRecord& record, std::vector<std::string>& notices) {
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
    const SurfaceSpot spot = surfaces.find(*frame, snap);

    if (lists.parts.empty()) return noPart(meshName);
    record.part = owningPart(lists, record.name, comment, spot.face);
    const MarkerOrientation orientation = OrientationOf(spot.up, frame->forward);
    record.orientation = orientation.rows;
    if (orientation.upReplaced) notices.push_back(upReplacedNotice(meshName));
    record.position = record.part == 0
                          ? spot.position
                          : inPartCoordinates(lists.parts[static_cast<std::size_t>(record.part)], spot.position);
    record.upper = comment.upper;
    record.lower = comment.lower;
    record.axis = {0.0f, 1.0f, 0.0f};
    return Status::Ok();
}

constexpr std::string_view kCmpndName = "Cmpnd";
constexpr std::string_view kHardpointsName = "Hardpoints";
constexpr std::string_view kFixedName = "Fixed";
constexpr std::string_view kRevoluteName = "Revolute";

struct HandleHash {
    std::size_t operator()(NodeHandle handle) const {
        return std::hash<std::uint64_t>{}(std::uint64_t{handle.slot} << 32 | handle.generation);
    }
};

// The children of a kind node ("Fixed", "Revolute") while they stand in
// sorted order, as sorted insertion keeps them: each child by its lower-case
// name and, among equal names, its arrival; and for each name found below a
// child, the children that hold it below them. A hardpoint written here holds
// the same leaves as every other written into the same kind node, so those
// are kept together while their leaves are whole. Answers the lookups of a
// hardpoint's insertion without walking the children.
class KindIndex {
public:
    using Key = std::pair<std::string, std::uint64_t>;  // lower-case name, arrival

private:
    struct ByKey {
        bool operator()(const Key* a, const Key* b) const { return *a < *b; }
    };
    using WholeSet = std::pmr::set<const Key*, ByKey>;
    struct Child {
        UtfNode* node;
        std::optional<WholeSet::iterator> whole;  // nothing when the child is not whole
    };

public:
    using Entry = std::pmr::map<Key, Child>::iterator;

    // Nothing when the children are out of order.
    static std::optional<KindIndex> Of(const UtfNode* kind, std::pmr::memory_resource* memory) {
        KindIndex index(kind, memory);
        const UtfNode* previous = nullptr;
        for (const UtfNode* child = kind->firstChild(); child; child = child->nextSibling()) {
            if (previous && NodeTree::compareNames(previous->name(), child->name()) > 0) return std::nullopt;
            index.holdBelow(index.enter(child, AsciiLowerCase(child->name())), child);
            previous = child;
        }
        return index;
    }

    // FindBelow(tree, kind, name): the first child that has the name or holds it below it.
    UtfNode* namesake(const NodeTree& tree, const std::string& name, const std::string& lower) const {
        const Key* named = nullptr;
        for (auto it = children_.lower_bound({lower, 0}); it != children_.end() && it->first.first == lower; ++it) {
            if (it->second.node->name() == name) {
                named = &it->first;
                break;
            }
        }
        const Key* holding = nullptr;
        if (const auto holders = below_.find(name); holders != below_.end() && !holders->second.empty()) {
            holding = holders->second.begin()->first;
        }
        if (!whole_.empty() && std::find(leafNames_.begin(), leafNames_.end(), name) != leafNames_.end() &&
            (!holding || **whole_.begin() < *holding)) {
            holding = *whole_.begin();
        }
        if (holding && (!named || *holding < *named)) return FindBelow(tree, children_.at(*holding).node, name);
        return named ? children_.at(*named).node : nullptr;
    }

    // Where a sorted insertion of a name of that lower-case form goes: before
    // the child of the entry, or last at the end.
    Entry insertionPoint(const std::string& lower) {
        return children_.upper_bound({lower, std::numeric_limits<std::uint64_t>::max()});
    }
    UtfNode* childAt(Entry entry) const { return entry == children_.end() ? nullptr : entry->second.node; }

    // A hardpoint written with its leaves, all of the same names for one kind
    // node, at the insertion point found for it.
    void addWritten(const UtfNode* hardpoint, const std::string& lower, Entry at) {
        if (leafNames_.empty()) {
            for (const UtfNode* leaf = hardpoint->firstChild(); leaf; leaf = leaf->nextSibling()) {
                leafNames_.push_back(leaf->name());
            }
        }
        const Entry placed = children_.emplace_hint(at, Key{lower, arrivals_++}, childEntry(hardpoint));
        // The next child, when it is whole, is where this one goes among the whole ones.
        const bool last = at == children_.end();
        if (!last && !at->second.whole) {
            placed->second.whole = whole_.insert(&placed->first).first;
        } else {
            placed->second.whole = whole_.emplace_hint(last ? whole_.end() : *at->second.whole, &placed->first);
        }
    }

    // Before `node`, a child or a node below one, is removed with its subtree.
    void forget(const UtfNode* node) {
        const UtfNode* child = node;
        while (child->parent() != kind_) child = child->parent();
        const Entry entry = entryOf(child);
        const Key* key = &entry->first;
        // A whole hardpoint holds nothing in below_ until one of its leaves goes.
        const bool whole = entry->second.whole.has_value();
        if (whole) {
            whole_.erase(*entry->second.whole);
            entry->second.whole.reset();
        }
        if (whole && node != child) holdBelow(key, child);
        if (!whole || node != child) {
            for (const UtfNode* n = node; n; n = NodeTree::nextInDocumentOrder(n, node)) {
                if (n == child) continue;
                Holders& holders = below_[n->name()];
                if (--holders[key] == 0) holders.erase(key);
            }
        }
        if (node == child) children_.erase(entry);
    }

private:
    // The children holding a name below them, with how many nodes of that name each holds.
    using Holders = std::pmr::map<const Key*, int, ByKey>;

    KindIndex(const UtfNode* kind, std::pmr::memory_resource* memory)
        : kind_(kind), children_(memory), below_(memory), whole_(memory) {}

    const Key* enter(const UtfNode* child, const std::string& lower) {
        return &children_.emplace(Key{lower, arrivals_++}, childEntry(child)).first->first;
    }

    static Child childEntry(const UtfNode* node) { return {const_cast<UtfNode*>(node), std::nullopt}; }

    // Among the few children of one lower-case name.
    Entry entryOf(const UtfNode* child) {
        auto entry = children_.lower_bound({AsciiLowerCase(child->name()), 0});
        while (entry->second.node != child) ++entry;
        return entry;
    }

    void holdBelow(const Key* key, const UtfNode* child) {
        for (const UtfNode* n = child->firstChild(); n; n = NodeTree::nextInDocumentOrder(n, child)) {
            ++below_[n->name()][key];
        }
    }

    const UtfNode* kind_;
    std::pmr::map<Key, Child> children_;
    std::pmr::unordered_map<std::string, Holders> below_;
    // Written hardpoints whose leaves are all there, and the names of those leaves.
    WholeSet whole_;
    std::vector<std::string> leafNames_;
    std::uint64_t arrivals_ = 0;
};

// Inserts hardpoints one after another. Each insertion looks up:
//   the holder: the root node, or, once the document has a node "Cmpnd", the
//     first child of the root node whose name contains the part's name;
//   the first "Hardpoints" below the holder (anywhere, without a holder), else a new one;
//   the first kind node below that, else a new one;
//   the first child of the kind node that has the hardpoint's name or holds it
//     below it, which goes, before the hardpoint goes in by sorted insertion.
// The writer keeps the answers beside the tree and lets each change of the
// tree drop the answers it can alter, so each insertion costs about the same
// however many came before it, and the document is the one those lookups give.
class HardpointWriter {
public:
    // `partNames`: the parts the hardpoints go to.
    HardpointWriter(NodeTree& tree, const std::vector<std::string>& partNames) : tree_(tree) {
        for (const std::string& name : partNames) {
            partNames_.insert(name);
            nameLengths_.insert(name.size());
        }
        for (const UtfNode* n = tree.root(); n; n = NodeTree::nextInDocumentOrder(n)) {
            if (n->name() == kCmpndName) ++cmpndNodes_;
        }
    }

    void insert(const HardpointRecord& record, const std::string& partName) {
        const bool revolute = record.kind == HardpointKind::revolute;
        UtfNode* kind = kindNode(hardpointsNode(partName), revolute);
        KindIndex* index = indexOf(kind);
        const std::string lower = AsciiLowerCase(record.name);
        UtfNode* namesake = index ? index->namesake(tree_, record.name, lower) : FindBelow(tree_, kind, record.name);
        if (namesake) remove(kind, index, namesake);
        std::optional<KindIndex::Entry> at;
        if (index) at = index->insertionPoint(lower);
        UtfNode* hardpoint = at ? tree_.insertBefore(kind, index->childAt(*at), record.name)
                                : tree_.insertNode(kind, record.name, Position::sorted);
        appendHardpointData(hardpoint, record);
        if (at) index->addWritten(hardpoint, lower, *at);
        noteInserted(hardpoint, kind);
    }

private:
    using Lookups = std::unordered_map<NodeHandle, NodeHandle, HandleHash>;

    // The node `find` gives for `key`, kept in `lookups` until a change drops it
    // or the node found goes. An empty handle is kept for nothing found.
    template <class Find>
    UtfNode* lookUp(Lookups& lookups, NodeHandle key, Find find) {
        auto [entry, fresh] = lookups.try_emplace(key);
        if (!fresh) {
            if (entry->second == NodeHandle{}) return nullptr;
            if (UtfNode* node = tree_.resolve(entry->second)) return node;
        }
        UtfNode* found = find();
        entry->second = tree_.handleOf(found);
        return found;
    }

    // The root node's children are only ever added to, at the end: the
    // answers hold while the root node and its child count stay.
    UtfNode* holder(const std::string& partName) {
        UtfNode* root = tree_.root();
        if (!root || cmpndNodes_ == 0) return root;
        if (root != holdersRoot_ || root->childCount() != holdersRootChildren_) findHolders(root);
        if (const auto found = holders_.find(partName); found != holders_.end()) return found->second;
        return ChildContaining(tree_, root, partName);  // a part not named at the start
    }

    // ChildContaining(tree_, root, name) for every part name at once: each
    // child in turn, every stretch of its name as long as some part name
    // looked up among them, the first child holding a name keeping it. One
    // pass over the children instead of one for each part.
    void findHolders(UtfNode* root) {
        holders_.clear();
        holdersRoot_ = root;
        holdersRootChildren_ = root->childCount();
        for (UtfNode* child = root->firstChild(); child && holders_.size() < partNames_.size();
             child = child->nextSibling()) {
            const std::string_view name = child->name();
            for (std::size_t start = 0; start <= name.size(); ++start) {
                for (const std::size_t length : nameLengths_) {
                    if (length > name.size() - start) break;
                    const auto part = partNames_.find(name.substr(start, length));
                    if (part != partNames_.end()) holders_.try_emplace(std::string(*part), child);
                }
            }
        }
        for (const std::string_view name : partNames_) holders_.try_emplace(std::string(name), nullptr);
    }

    UtfNode* hardpointsNode(const std::string& partName) {
        UtfNode* holder = this->holder(partName);
        UtfNode* found = lookUp(hardpoints_, tree_.handleOf(holder), [&] {
            return holder ? FindBelow(tree_, holder, kHardpointsName)
                          : tree_.findNode(kHardpointsName, nullptr, true, true);
        });
        return found ? found : added(tree_.insertNode(holder, kHardpointsName, Position::last));
    }

    UtfNode* kindNode(UtfNode* hardpoints, bool revolute) {
        const std::string_view name = revolute ? kRevoluteName : kFixedName;
        UtfNode* found = lookUp(revolute ? revoluteKinds_ : fixedKinds_, tree_.handleOf(hardpoints),
                                [&] { return FindBelow(tree_, hardpoints, name); });
        return found ? found : added(tree_.insertNode(hardpoints, name, Position::last));
    }

    KindIndex* indexOf(const UtfNode* kind) {
        auto [entry, fresh] = indexes_.try_emplace(tree_.handleOf(kind));
        if (fresh) entry->second = KindIndex::Of(kind, &indexMemory_);
        return entry->second ? &*entry->second : nullptr;
    }

    void appendHardpointData(UtfNode* hardpoint, const HardpointRecord& record) {
        const auto& o = record.orientation;
        tree_.appendLeaf(hardpoint, "Orientation", FloatsBlock({o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]}));
        const Vec3 p = record.position;
        tree_.appendLeaf(hardpoint, "Position", FloatsBlock({p.x, p.y, p.z}));
        if (record.kind != HardpointKind::revolute) return;
        const Vec3 a = record.axis;
        tree_.appendLeaf(hardpoint, "Axis", FloatsBlock({a.x, a.y, a.z}));
        tree_.appendLeaf(hardpoint, "Max", FloatsBlock({record.upper}));
        tree_.appendLeaf(hardpoint, "Min", FloatsBlock({record.lower}));
    }

    UtfNode* added(UtfNode* node) {
        noteInserted(node, nullptr);
        return node;
    }

    // A node inserted with its subtree, whose nodes below it bear none of the
    // names of the holder, "Hardpoints" and kind lookups. It can become the
    // first of its name below each of its ancestors, and it changes what an
    // index of any of them other than `indexed` (which has taken it in) holds.
    void noteInserted(const UtfNode* node, const UtfNode* indexed) {
        const std::string& name = node->name();
        if (name == kCmpndName) ++cmpndNodes_;
        Lookups* found = name == kHardpointsName ? &hardpoints_
                         : name == kFixedName    ? &fixedKinds_
                         : name == kRevoluteName ? &revoluteKinds_
                                                 : nullptr;
        if (found == &hardpoints_) hardpoints_.erase(NodeHandle{});
        for (const UtfNode* a = node->parent(); a; a = a->parent()) {
            const NodeHandle handle = tree_.handleOf(a);
            if (found) found->erase(handle);
            if (a != indexed) indexes_.erase(handle);
        }
    }

    // Removing a node leaves every other first of its name the first, and an
    // answer that was the node itself is found gone by its handle. The index of
    // each ancestor but `kind` (which `index` is, if any) no longer holds.
    void remove(const UtfNode* kind, KindIndex* index, UtfNode* node) {
        for (const UtfNode* n = node; n; n = NodeTree::nextInDocumentOrder(n, node)) {
            if (n->name() == kCmpndName) --cmpndNodes_;
        }
        if (index) index->forget(node);
        for (const UtfNode* a = node->parent(); a; a = a->parent()) {
            if (a != kind) indexes_.erase(tree_.handleOf(a));
        }
        tree_.removeNode(node);
    }

    NodeTree& tree_;
    std::size_t cmpndNodes_ = 0;
    const UtfNode* holdersRoot_ = nullptr;
    std::size_t holdersRootChildren_ = 0;
    std::unordered_map<std::string, UtfNode*> holders_;  // part name -> holder
    std::unordered_set<std::string_view> partNames_;     // of the parts looked up, as given
    std::set<std::size_t> nameLengths_;                  // of those names, ascending
    Lookups hardpoints_;                                 // holder (empty: none) -> "Hardpoints"
    Lookups fixedKinds_, revoluteKinds_;                 // "Hardpoints" -> kind node
    // The indexes' own memory, apart from the document's nodes and given back all at once.
    std::pmr::monotonic_buffer_resource indexMemory_;
    std::unordered_map<NodeHandle, std::optional<KindIndex>, HandleHash> indexes_;
};

}  // namespace

Status BuildHardpointList(ModelBuild& build) {
    ModelLists& lists = build.lists;
    build.hardpointNotices.clear();
    MarkerSurfaces surfaces(lists.faces);
    const int meshCount = msModel_GetMeshCount(build.host);
    for (int i = 0; i < meshCount; ++i) {
        msMesh* mesh = msModel_GetMeshAt(build.host, i);
        const std::string name = MeshName(mesh);
        if (!IsMarkerName(name)) continue;
        HardpointRecord record;
        if (Status status = buildRecord(lists, surfaces, mesh, name, record, build.hardpointNotices); !status.ok()) {
            return status;
        }
        lists.hardpoints.push_back(std::move(record));
    }
    return Status::Ok();
}

void InsertHardpoints(ModelBuild& build) {
    if (build.lists.hardpoints.empty()) return;  // the writer's walk over the document would be for nothing
    std::vector<std::string> partNames;
    for (const HardpointRecord& record : build.lists.hardpoints)
        partNames.push_back(build.lists.parts[static_cast<std::size_t>(record.part)].name);
    HardpointWriter writer(build.tree, partNames);
    for (const HardpointRecord& record : build.lists.hardpoints) {
        assert(record.part >= 0 && static_cast<std::size_t>(record.part) < build.lists.parts.size());
        writer.insert(record, build.lists.parts[static_cast<std::size_t>(record.part)].name);
    }
}

}  // namespace keelmark
