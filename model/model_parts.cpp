#include "model/model_parts.h"

#include <map>
#include <optional>

#include "document/block_values.h"
#include "document/byte_order.h"
#include "document/name_hash.h"
#include "document/node_search.h"
#include "model/block_reader.h"

namespace keelmark {

namespace {

constexpr std::string_view kLodSuffix = "_lod1";
constexpr const char* kRootObject = "Root";

// Where a part's local coordinates sit in its parent's, as a "Fix" record says.
struct Link {
    std::string parent;
    PartFrame frame;
};

std::array<float, 9> multiply(const std::array<float, 9>& a, const std::array<float, 9>& b) {
    std::array<float, 9> m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        }
    }
    return m;
}

std::string stemOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Hull_lod1<id>.3db -> Hull; Turret_lod1 -> Turret.
std::string partNameOf(const std::string& objectName, const std::string& fileName) {
    if (objectName != kRootObject && std::string_view(objectName).ends_with(kLodSuffix))
        return objectName.substr(0, objectName.size() - kLodSuffix.size());
    const std::size_t lod = fileName.rfind(kLodSuffix);
    return lod == std::string::npos ? objectName : fileName.substr(0, lod);
}

std::map<std::string, Link> readLinks(const UtfNode* cmpnd, ModelParts& out) {
    std::map<std::string, Link> links;  // by child object name
    const UtfNode* cons = ChildNamed(cmpnd, "Cons");
    for (const UtfNode* block = cons ? cons->firstChild() : nullptr; block; block = block->nextSibling()) {
        if (!block->data()) continue;
        if (block->name() == "Fix") {
            for (const FixEntry& fix : ReadFixRecords(*block->data())) {
                links[fix.child] = Link{fix.parent, PartFrame{fix.rotation, fix.origin}};
            }
            continue;
        }
        const std::string bytes(block->data()->begin(), block->data()->end());
        for (const ModelPart& part : out.parts) {
            if (links.count(part.objectName) || bytes.find(part.objectName + '\0') == std::string::npos) continue;
            out.notices.push_back("the part \"" + part.name + "\" is held by a \"" + block->name() +
                                  "\" constraint, which is not read: it stays where its mesh data puts it");
        }
    }
    return links;
}

// Through the parent chain up to the root part, at most one step per part.
PartFrame frameInModel(const std::string& objectName, const std::map<std::string, Link>& links, std::size_t parts) {
    PartFrame frame;
    std::string at = objectName;
    for (std::size_t step = 0; step <= parts; ++step) {
        auto found = links.find(at);
        if (found == links.end()) break;
        const PartFrame& up = found->second.frame;
        frame = PartFrame{multiply(up.rotation, frame.rotation), up.toModel(frame.origin)};
        at = found->second.parent;
    }
    return frame;
}

}  // namespace

Vec3 PartFrame::turn(Vec3 p) const {
    const auto& r = rotation;
    return {r[0] * p.x + r[1] * p.y + r[2] * p.z, r[3] * p.x + r[4] * p.y + r[5] * p.z,
            r[6] * p.x + r[7] * p.y + r[8] * p.z};
}

Vec3 PartFrame::toModel(Vec3 local) const { return turn(local) + origin; }

std::array<float, 9> PartFrame::turn(const std::array<float, 9>& orientation) const {
    return multiply(rotation, orientation);
}

Status ReadModelParts(const NodeTree& tree, const std::string& path, ModelParts& out) {
    const UtfNode* root = tree.root();
    if (!root || root->name() != "\\") return Status::BadFile(path, "it has no root node \"\\\"");
    const UtfNode* cmpnd = ChildNamed(root, "Cmpnd");
    if (!cmpnd) {
        out.parts.push_back(ModelPart{stemOf(path), kRootObject, {}, root, {}});
        return Status::Ok();
    }
    std::multimap<std::int32_t, ModelPart> byIndex;
    for (const UtfNode* entry = cmpnd->firstChild(); entry; entry = entry->nextSibling()) {
        if (entry->name() == "Cons") continue;
        ModelPart part;
        part.objectName = TextOf(ChildNamed(entry, "Object name"));
        part.fileName = TextOf(ChildNamed(entry, "File name"));
        part.name = partNameOf(part.objectName, part.fileName);
        part.holder = ChildNamed(root, part.fileName);
        if (!part.holder)
            return Status::BadFile(path, "the part \"" + entry->name() + "\" names the file node \"" + part.fileName +
                                             "\", which the file does not hold");
        const UtfNode* index = ChildNamed(entry, "Index");
        const std::int32_t at = index && index->data() && index->data()->size() >= 4
                                    ? static_cast<std::int32_t>(GetU32(index->data()->data()))
                                    : 0;
        byIndex.emplace(at, std::move(part));
    }
    for (auto& [index, part] : byIndex) out.parts.push_back(std::move(part));
    if (out.parts.empty()) return Status::BadFile(path, "its \"Cmpnd\" names no parts");
    const std::map<std::string, Link> links = readLinks(cmpnd, out);
    for (ModelPart& part : out.parts) {
        if (part.objectName != kRootObject) part.frame = frameInModel(part.objectName, links, out.parts.size());
    }
    return Status::Ok();
}

const DataBlock* LevelReference(const ModelPart& part, int level) {
    const UtfNode* multiLevel = ChildNamed(part.holder, "MultiLevel");
    const UtfNode* levelNode = ChildNamed(multiLevel, "Level" + std::to_string(level));
    const UtfNode* ref = ChildNamed(ChildNamed(levelNode, "VMeshPart"), "VMeshRef");
    return ref ? ref->data() : nullptr;
}

const UtfNode* MeshLibraryEntry(const NodeTree& tree, std::uint32_t id) {
    const UtfNode* library = FindBelow(tree, tree.root(), "VMeshLibrary");
    for (const UtfNode* entry = library ? library->firstChild() : nullptr; entry; entry = entry->nextSibling()) {
        if (NameHash(entry->name()) == id) return entry;
    }
    return nullptr;
}

}  // namespace keelmark
