#include "model/model_check.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "document/block_values.h"
#include "document/name_hash.h"
#include "document/node_search.h"
#include "model/block_reader.h"

namespace keelmark {

namespace {

// Applied to dot products, so it bounds a column's squared length: the length itself may be off by
// about 0.0005.
constexpr float kRotationTolerance = 1e-3f;

// The view may be read only while readable is true, which is set once ViewMeshData has accepted
// the block.
struct MeshEntry {
    std::string name;
    bool readable = false;
    MeshDataView view;
};

struct CheckedPart {
    std::string label;  // how findings name it
    const UtfNode* holder = nullptr;
    std::string objectName;
};

constexpr std::string_view kRootObject = "Root";

// Whether `name` stands in the block as one of its zero-ended texts: at its
// start or after a zero byte. Constraint kinds other than "Fix" are not read
// field by field; each of their records begins with the two part names.
bool namesInBlock(const DataBlock& block, const std::string& name) {
    const std::string_view bytes(reinterpret_cast<const char*>(block.data()), block.size());
    const std::string ended = name + '\0';
    for (std::size_t at = bytes.find(ended); at != std::string_view::npos; at = bytes.find(ended, at + 1)) {
        if (at == 0 || bytes[at - 1] == '\0') return true;
    }
    return false;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Columns of unit length, at right angles, and not a mirror image.
bool isRotation(const std::vector<float>& m) {
    // The nine values lie row by row, so column 1 is made of elements 1, 4 and 7.
    auto column = [&](int c) { return Vec3{m[c], m[3 + c], m[6 + c]}; };
    const Vec3 x = column(0), y = column(1), z = column(2);
    const auto near = [](float value, float expected) { return std::fabs(value - expected) <= kRotationTolerance; };
    // The six tolerance tests alone would let a mirror image through: columns (1,0,0), (0,1,0),
    // (0,0,-1) pass them all, but cross(x, y) is (0,0,1) and its product with z is -1. A NaN fails
    // the comparisons, so such a matrix is refused as well.
    return near(dot(x, x), 1) && near(dot(y, y), 1) && near(dot(z, z), 1) && near(dot(x, y), 0) && near(dot(x, z), 0) &&
           near(dot(y, z), 0) && dot(cross(x, y), z) > 0;
}

class Checker {
public:
    explicit Checker(const NodeTree& model) : model_(model) {}

    ModelCheck run();

private:
    void fault(std::string text) { check_.findings.push_back({true, std::move(text)}); }
    void notice(std::string text) { check_.findings.push_back({false, std::move(text)}); }

    void readMeshLibrary();
    void checkTriangles(const MeshEntry& entry);
    void findParts();
    void checkConstraints(const UtfNode* cmpnd, const std::set<std::string>& objectNames);
    void checkHeld(const UtfNode* cons);
    void checkLevels(const CheckedPart& part);
    void checkReference(const CheckedPart& part, const std::string& level, const DataBlock& block);
    void checkHardpoints(const CheckedPart& part);
    void listMaterialUses();

    const NodeTree& model_;
    const UtfNode* root_ = nullptr;
    std::unordered_map<std::uint32_t, MeshEntry> entries_;  // by the id of their name
    std::vector<CheckedPart> parts_;
    ModelCheck check_;
};

ModelCheck Checker::run() {
    root_ = model_.root();
    if (!root_ || root_->name() != "\\") {
        fault("it has no root node \"\\\"");
        return std::move(check_);
    }
    check_.hasRoot = true;
    readMeshLibrary();
    findParts();
    for (const CheckedPart& part : parts_) {
        checkLevels(part);
        checkHardpoints(part);
    }
    listMaterialUses();
    return std::move(check_);
}

void Checker::readMeshLibrary() {
    const UtfNode* library = ChildNamed(root_, "VMeshLibrary");
    for (const UtfNode* node = library ? library->firstChild() : nullptr; node; node = node->nextSibling()) {
        // Keyed by the hash because a "VMeshRef" stores only this id, not the name.
        MeshEntry& entry = entries_[NameHash(node->name())];
        entry.name = node->name();
        const UtfNode* data = ChildNamed(node, "VMeshData");
        if (!data || !data->data()) {
            fault("the mesh library entry " + quoted(entry.name) + " has no \"VMeshData\" block");
            continue;
        }
        if (auto why = ViewMeshData(*data->data(), entry.view)) {
            fault("the \"VMeshData\" of " + quoted(entry.name) + ": " + *why);
            continue;
        }
        entry.readable = true;
        checkTriangles(entry);
    }
}

// Each mesh header takes its indices in turn; each index counts from the mesh's first vertex.
void Checker::checkTriangles(const MeshEntry& entry) {
    const MeshDataView& view = entry.view;
    std::size_t next = 0;
    for (std::size_t m = 0; m < view.meshCount; ++m) {
        const MeshHeader header = view.meshHeader(m);
        // Both ends belong to the mesh, hence the + 1: first 0 and last 23 make 24 vertices. The
        // cast back to 16 bits also handles a mesh without vertices, which appendPart may write as
        // first 0 and last 65535: the sum 65536 becomes 0, and then no index is valid.
        const std::uint16_t vertices = static_cast<std::uint16_t>(header.lastVertex - header.firstVertex + 1);
        // The subtraction cannot wrap, since next grows only by counts that passed this test. With
        // 12 indices in the block and 9 taken, a header that claims 6 fails against the 3 left.
        if (header.indexCount > view.indexCount - next) {
            fault("mesh " + std::to_string(m) + " of " + quoted(entry.name) + " claims " +
                  std::to_string(header.indexCount) + " indices, more than the block has left");
            // Later headers take their indices from where this one ends, so they can no longer be
            // placed.
            return;
        }
        for (std::size_t i = 0; i < header.indexCount; ++i) {
            const std::uint16_t index = view.index(next + i);
            if (index >= vertices) {
                fault("a triangle of mesh " + std::to_string(m) + " of " + quoted(entry.name) + " names vertex " +
                      std::to_string(index) + ", past the mesh's " + std::to_string(vertices) + " vertices");
                // One finding per mesh is enough; next still advances by the full count below, so
                // the following meshes stay aligned.
                break;
            }
        }
        next += header.indexCount;
    }
}

void Checker::findParts() {
    const UtfNode* cmpnd = ChildNamed(root_, "Cmpnd");
    if (!cmpnd) {
        parts_.push_back({"the model", root_, std::string(kRootObject)});
        return;
    }
    std::set<std::string> objectNames;
    for (const UtfNode* entry = cmpnd->firstChild(); entry; entry = entry->nextSibling()) {
        if (entry->name() == "Cons") continue;
        const UtfNode* objectNode = ChildNamed(entry, "Object name");
        const UtfNode* fileName = ChildNamed(entry, "File name");
        const std::string objectName = objectNode && objectNode->data() ? BlockText(*objectNode->data()) : "";
        if (objectNode && objectNode->data()) objectNames.insert(objectName);
        const std::string file = fileName && fileName->data() ? BlockText(*fileName->data()) : std::string();
        const UtfNode* holder = ChildNamed(root_, file);
        if (!holder) {
            fault("the part " + quoted(entry->name()) + " names the file node " + quoted(file) +
                  ", which the file does not hold");
            continue;
        }
        parts_.push_back({"the part " + quoted(entry->name()), holder, objectName});
    }
    checkConstraints(cmpnd, objectNames);
    checkHeld(ChildNamed(cmpnd, "Cons"));
}

// Every part but the root hangs on a constraint record that names it, of
// whatever kind; the game has nowhere to put a part that none names.
void Checker::checkHeld(const UtfNode* cons) {
    std::set<std::string> held;
    for (const UtfNode* block = cons ? cons->firstChild() : nullptr; block; block = block->nextSibling()) {
        if (!block->data()) continue;
        if (block->name() == "Fix") {
            for (const FixEntry& record : ReadFixRecords(*block->data())) held.insert(record.child);
            continue;
        }
        for (const CheckedPart& part : parts_) {
            if (namesInBlock(*block->data(), part.objectName)) held.insert(part.objectName);
        }
    }
    for (const CheckedPart& part : parts_) {
        if (part.objectName == kRootObject || held.count(part.objectName)) continue;
        fault(part.label + " (object " + quoted(part.objectName) +
              ") is not the root part, and no constraint record names it: the game has nowhere to place it");
    }
}

void Checker::checkConstraints(const UtfNode* cmpnd, const std::set<std::string>& objectNames) {
    const UtfNode* fix = ChildNamed(ChildNamed(cmpnd, "Cons"), "Fix");
    if (!fix || !fix->data()) return;
    std::map<std::string, std::string> parentOf;
    for (const FixEntry& record : ReadFixRecords(*fix->data())) {
        for (const std::string* name : {&record.parent, &record.child}) {
            if (!objectNames.count(*name)) {
                fault("a \"Fix\" record names the part " + quoted(*name) + ", which \"Cmpnd\" does not have");
            }
        }
        // The map holds one parent per child: when several records name the same child, the last
        // one counts.
        parentOf[record.child] = record.parent;
    }
    std::set<std::string> inCycle;
    // Climbs from each child through its parents and reports a cycle only when the climb returns
    // to its start. With A under B, B under C and C under B, the climb from A visits B, C, B and
    // ends without a finding; the one from B is back after two steps and reports B and C. C is
    // then skipped through inCycle, so a cycle is reported once.
    for (const auto& [child, parent] : parentOf) {
        if (inCycle.count(child)) continue;
        std::string at = child;
        // A cycle has at most parentOf.size() members, so that many steps are enough to return to
        // the start. The bound also ends a climb that runs into a cycle its start is not part of.
        for (std::size_t step = 0; step < parentOf.size(); ++step) {
            const auto up = parentOf.find(at);
            if (up == parentOf.end()) break;
            at = up->second;
            if (at != child) continue;
            std::string members;
            // Goes round once more to list the members. at() finds every key, because the climb
            // has just passed through each of them; a part that is its own parent gives a list of
            // one.
            do {
                inCycle.insert(at);
                members += (members.empty() ? "" : ", ") + quoted(at);
                at = parentOf.at(at);
            } while (at != child);
            fault("the \"Fix\" records of the parts " + members + " form a cycle");
            break;
        }
    }
}

void Checker::checkLevels(const CheckedPart& part) {
    const UtfNode* multiLevel = ChildNamed(part.holder, "MultiLevel");
    for (const UtfNode* level = multiLevel ? multiLevel->firstChild() : nullptr; level; level = level->nextSibling()) {
        // With position 0, rfind can match only at the start, so this is a prefix test.
        if (level->name().rfind("Level", 0) != 0) continue;
        const UtfNode* ref = ChildNamed(ChildNamed(level, "VMeshPart"), "VMeshRef");
        if (ref && ref->data()) checkReference(part, level->name(), *ref->data());
    }
}

void Checker::checkReference(const CheckedPart& part, const std::string& level, const DataBlock& block) {
    const std::string where = "the \"VMeshRef\" of " + part.label + " (" + level + ")";
    const std::optional<VMeshRef> ref = ReadVMeshRef(block);
    if (!ref) {
        fault(where + " is " + std::to_string(block.size()) + " bytes long, shorter than its record");
        return;
    }
    auto entry = entries_.find(ref->meshLibraryId);
    if (entry == entries_.end()) {
        notice(where + " refers to mesh library id " + std::to_string(ref->meshLibraryId) +
               ", which no entry of this file has (it may be in another file)");
        return;
    }
    // readMeshLibrary has already reported why this entry cannot be read.
    if (!entry->second.readable) return;
    const MeshDataView& view = entry->second.view;
    const std::string of = " of " + quoted(entry->second.name);
    // A range may end exactly at the count: first 4 and count 2 fit 6 headers but not 5. The three
    // range tests are independent, so one reference can give several findings.
    if (std::size_t{ref->firstMesh} + ref->meshCount > view.meshCount) {
        fault(where + ": its mesh headers " + std::to_string(ref->firstMesh) + " + " + std::to_string(ref->meshCount) +
              " pass the " + std::to_string(view.meshCount) + of);
    }
    if (std::size_t{ref->firstVertex} + ref->vertexCount > view.vertexCount) {
        fault(where + ": its vertices " + std::to_string(ref->firstVertex) + " + " + std::to_string(ref->vertexCount) +
              " pass the " + std::to_string(view.vertexCount) + of);
    }
    // endIndex is one past the last index, so 30 to 36 fits a block of 36 indices, and equal ends
    // mean a part without triangles.
    if (ref->firstIndex > ref->endIndex || ref->endIndex > view.indexCount) {
        fault(where + ": its indices " + std::to_string(ref->firstIndex) + " to " + std::to_string(ref->endIndex) +
              " do not lie within the " + std::to_string(view.indexCount) + of);
    }
}

void Checker::checkHardpoints(const CheckedPart& part) {
    const UtfNode* hardpoints = ChildNamed(part.holder, "Hardpoints");
    for (const UtfNode* kind = hardpoints ? hardpoints->firstChild() : nullptr; kind; kind = kind->nextSibling()) {
        for (const UtfNode* hardpoint = kind->firstChild(); hardpoint; hardpoint = hardpoint->nextSibling()) {
            const std::string name = "the hardpoint " + quoted(hardpoint->name()) + " of " + part.label;
            const auto orientation = FloatsOf(ChildNamed(hardpoint, "Orientation"), 9);
            if (!orientation || !isRotation(*orientation)) fault(name + ": its orientation is not a rotation");
            const auto lower = FloatsOf(ChildNamed(hardpoint, "Min"), 1);
            const auto upper = FloatsOf(ChildNamed(hardpoint, "Max"), 1);
            if (lower && upper && (*lower)[0] > (*upper)[0]) {
                fault(name + ": its limits are reversed, Min " + std::to_string((*lower)[0]) + " above Max " +
                      std::to_string((*upper)[0]));
            }
        }
    }
}

// The material ids of the readable entries' meshes, each once, for the check of the material library.
void Checker::listMaterialUses() {
    std::set<std::uint32_t> listed;
    for (const auto& [id, entry] : entries_) {
        if (!entry.readable) continue;
        for (std::size_t m = 0; m < entry.view.meshCount; ++m) {
            const std::uint32_t material = entry.view.meshHeader(m).materialId;
            if (material == 0 || !listed.insert(material).second) continue;
            check_.materialUses.push_back({entry.name, m, material});
        }
    }
}

}  // namespace

ModelCheck CheckModelDocument(const NodeTree& model) { return Checker(model).run(); }

}  // namespace keelmark
