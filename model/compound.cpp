#include "model/compound.h"

#include <cassert>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "document/block_writer.h"
#include "document/node_search.h"
#include "model/block_layout.h"
#include "model/mesh_lists.h"

// A compound model (two or more parts):
//   "\" (the root node)
//     Cmpnd
//       Cons / Fix                 FixRecord array
//       Part_<name>_lod1 ...       Object name, File name, Index
//       Root                       the same for the root part
//     <name>_lod1<id>.3db          one per part
//       MultiLevel
//         Level<n> / VMeshPart / VMeshRef
//         Switch2
//     Exporter Version
// A single model hangs MultiLevel directly below the root node and has no Cmpnd.
//
// FixRecord, 176 bytes:
//   0    char[64]  parent object name, "Root", zero-padded
//   64   char[64]  child object name, <name>_lod1, zero-padded
//   128  float[3]  the child's origin: its centre in model coordinates
//   140  float[9]  the child's rotation, row by row

namespace keelmark {

namespace {

const char* const kMonthNames[12] = {"Jan",  "Feb", "March", "April", "May", "June",
                                     "July", "Aug", "Sep",   "Oct",   "Nov", "Dec"};

constexpr const char* kRootObjectName = "Root";

std::string objectName(const PartRecord& part) { return part.name + "_lod1"; }

std::string partFileName(const PartRecord& part, std::uint32_t id) {
    return objectName(part) + std::to_string(id) + ".3db";
}

std::string levelName(int level) { return "Level" + std::to_string(level); }

// 10 to the power `exponent` in single precision, by repeated squaring.
float powerOfTen(int exponent) {
    float result = 1.0f;
    float base = 10.0f;
    for (unsigned n = static_cast<unsigned>(exponent); n != 0; n >>= 1) {
        if (n & 1u) result *= base;
        base *= base;
    }
    return result;
}

}  // namespace

Status CheckObjectNames(const ModelLists& lists) {
    for (std::size_t i = 1; i < lists.parts.size(); ++i) {
        const std::string name = objectName(lists.parts[i]);
        if (name.size() >= kFixNameSize) {
            return Status::BadModel("the object name \"" + name + "\" of the mesh \"" + lists.parts[i].name +
                                    "\" has " + std::to_string(name.size()) +
                                    " characters; a model file holds at most " + std::to_string(kFixNameSize - 1));
        }
    }
    return Status::Ok();
}

namespace {

DataBlock indexBlock(std::size_t index) {
    DataBlock block(8);
    BlockWriter out(block);
    out.i32(static_cast<std::int32_t>(index));
    out.i32(0);
    return block;
}

DataBlock fixBlock(const ModelLists& lists) {
    DataBlock block(kFixRecordSize * (lists.parts.size() - 1));
    BlockWriter out(block);
    for (std::size_t i = 1; i < lists.parts.size(); ++i) {
        const PartRecord& part = lists.parts[i];
        out.paddedText(kRootObjectName, kFixNameSize);
        out.paddedText(objectName(part), kFixNameSize);
        out.vec3(part.centre);
        for (float r : part.rotation) out.f32(r);
    }
    assert(out.position() == block.size());
    return block;
}

// MultiLevel / Level<n> / VMeshPart / VMeshRef and MultiLevel / Switch2 below `holder`.
void buildLevel(ModelBuild& build, PartRecord& part, UtfNode* holder) {
    NodeTree& tree = build.tree;
    UtfNode* multiLevel = FindOrInsert(tree, holder, "MultiLevel", Position::last);
    part.fileNode = tree.handleOf(holder);
    UtfNode* level = FindOrInsert(tree, multiLevel, levelName(build.levelNumber), Position::last);
    UtfNode* vmeshPart = FindOrInsert(tree, level, "VMeshPart", Position::last);
    UtfNode* vmeshRef = FindOrInsert(tree, vmeshPart, "VMeshRef", Position::last);
    tree.setNodeData(vmeshRef, VMeshRefBlock(part.ref));
    part.vmeshRefNode = tree.handleOf(vmeshRef);
    tree.setNodeData(FindOrInsert(tree, multiLevel, "Switch2", Position::last), SwitchDistances(build.levelNumber));
}

// At most what buildLevel and fillCompoundEntry add for a part: its file node
// with five nodes below, and its entry with three.
constexpr std::size_t kNodesPerPart = 10;

std::string entryName(const PartRecord& part, std::size_t index) {
    return index == 0 ? std::string(kRootObjectName) : "Part_" + objectName(part);
}

void fillCompoundEntry(NodeTree& tree, UtfNode* entry, const PartRecord& part, std::size_t index,
                       const std::string& fileName) {
    tree.appendLeaf(entry, "Object name", TextBlock(index == 0 ? std::string(kRootObjectName) : objectName(part)));
    tree.appendLeaf(entry, "File name", TextBlock(fileName));
    tree.appendLeaf(entry, "Index", indexBlock(index));
}

// The part file nodes below the root node: for each name, the first node of
// that name below the root in document order, or a new last child of the root.
// One walk finds the ones the document holds. The nodes the compound structure
// adds meanwhile never carry a part file name (which ends in ".3db"), and a new
// last child of the root follows everything below the root, so the first node
// of a name stays the first.
class PartFileNodes {
public:
    PartFileNodes(const NodeTree& tree, const UtfNode* root, const std::vector<std::string>& names) {
        first_.reserve(names.size());
        for (const std::string& name : names) first_.emplace(name, nullptr);
        for (UtfNode* n = tree.firstChild(root); n; n = NodeTree::nextInDocumentOrder(n, root)) {
            const auto wanted = first_.find(n->name());
            if (wanted != first_.end() && !wanted->second) wanted->second = n;
        }
    }

    UtfNode* findOrAppend(NodeTree& tree, UtfNode* root, const std::string& name) {
        UtfNode*& node = first_[name];
        if (!node) node = tree.insertNode(root, name, Position::last);
        return node;
    }

private:
    std::unordered_map<std::string, UtfNode*> first_;
};

void buildCompoundParts(ModelBuild& build, UtfNode* root, UtfNode* cmpnd, std::uint32_t partFileId) {
    NodeTree& tree = build.tree;
    std::vector<PartRecord>& parts = build.lists.parts;
    tree.reserveNodes(kNodesPerPart * parts.size());
    std::vector<std::string> fileNames, entryNames;
    fileNames.reserve(parts.size());
    entryNames.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        fileNames.push_back(partFileName(parts[i], partFileId));
        entryNames.push_back(entryName(parts[i], i));
    }
    PartFileNodes fileNodes(tree, root, fileNames);
    const std::vector<UtfNode*> entries = tree.insertSorted(cmpnd, entryNames);
    // The entries are filled first and the part file nodes built after them,
    // so that in a fresh build the nodes lie in memory in document order and
    // the walks over a document larger than the caches read it front to back.
    for (std::size_t i = 0; i < parts.size(); ++i) fillCompoundEntry(tree, entries[i], parts[i], i, fileNames[i]);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        buildLevel(build, parts[i], fileNodes.findOrAppend(tree, root, fileNames[i]));
    }
}

std::tm stampClock(const ModelBuild& build) {
    std::tm time{};
    if (build.stampTime) {
        gmtime_r(&*build.stampTime, &time);
    } else {
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &time);
    }
    return time;
}

}  // namespace

DataBlock SwitchDistances(int level) {
    assert(level >= 0);
    const std::size_t count = static_cast<std::size_t>(level) + 2;
    DataBlock block(4 * count);
    BlockWriter out(block);
    out.f32(0.0f);
    for (std::size_t k = 1; k < count; ++k) {
        const bool replaced = k == count - 1 && count < 7;
        out.f32(replaced ? 10000000.0f : powerOfTen(static_cast<int>(k) + 1));
    }
    return block;
}

std::string BuildStampText(const std::tm& time) {
    const int month = time.tm_mon >= 0 && time.tm_mon < 12 ? time.tm_mon : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%s %i %i  %.2i:%.2i:%.2i", kMonthNames[month], time.tm_mday, time.tm_year + 1900,
                  time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

void BuildCompoundStructure(ModelBuild& build, std::uint32_t partFileId) {
    ModelLists& lists = build.lists;
    const bool compound = lists.parts.size() > 1;
    NodeTree& tree = build.tree;
    UtfNode* root = tree.findNode("\\", nullptr, true, true);
    if (!root) root = tree.insertNode(nullptr, "\\", Position::last);
    UtfNode* cmpnd = FindBelow(tree, root, "Cmpnd");
    if (compound && !cmpnd) cmpnd = tree.insertNode(root, "Cmpnd", Position::first);
    // Looked for before the parts go in, over the document as it came (in a
    // fresh build the root alone) rather than the whole built one: the parts
    // add nodes of other names and remove none, so the first node of each
    // name stays the one found.
    UtfNode* cons = compound ? FindBelow(tree, cmpnd, "Cons") : nullptr;
    UtfNode* stamp = FindBelow(tree, root, "Exporter Version");

    if (compound) {
        buildCompoundParts(build, root, cmpnd, partFileId);
    } else {
        for (PartRecord& part : lists.parts) buildLevel(build, part, root);
    }

    if (compound) {
        if (!cons) cons = tree.insertNode(cmpnd, "Cons", Position::first);
        tree.setNodeData(FindOrInsert(tree, cons, "Fix", Position::last), fixBlock(lists));
    }
    if (!stamp) stamp = tree.insertNode(root, "Exporter Version", Position::sorted);
    tree.setNodeData(stamp, TextBlock(BuildStampText(stampClock(build))));
}

}  // namespace keelmark
