#include "model/level_of_detail.h"

#include <cstdio>

#include "document/block_writer.h"
#include "document/file_reader.h"
#include "document/name_hash.h"
#include "document/node_search.h"
#include "document/text.h"
#include "model/compound.h"
#include "model/mesh_grouping.h"
#include "model/mesh_library.h"
#include "model/mesh_lists.h"
#include "utf/utf_reader.h"

namespace keelmark {

namespace {

// The number of entries whose names contain "<format>.vms", counted as the
// level numbers were given: from each one found on through its later siblings.
int countLevels(const std::vector<ImageEntry>& entries, std::uint32_t vertexFormat) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%x.vms", vertexFormat);
    int levels = 0;
    for (int found = FindInImage(entries, suffix, 1); found >= 0;) {
        ++levels;
        const std::uint32_t next = entries[static_cast<std::size_t>(found)].nextSibling;
        if (next == 0) break;
        found = FindInImage(entries, suffix, next);
    }
    return levels;
}

// Whether the file's mesh library branch (the root node's "VMeshLibrary", the
// one the new entry joins) holds an entry whose name gives the id `id`.
bool holdsEntryWithId(const std::vector<ImageEntry>& entries, std::uint32_t id) {
    const ImageEntry& root = entries.front();
    std::uint32_t library = root.leaf ? 0 : root.firstChild;
    while (library != 0 && entries[library].name != "VMeshLibrary") library = entries[library].nextSibling;
    if (library == 0 || entries[library].leaf) return false;
    for (std::uint32_t entry = entries[library].firstChild; entry != 0; entry = entries[entry].nextSibling) {
        if (NameHash(entries[entry].name) == id) return true;
    }
    return false;
}

// The entry joins the root node's "VMeshLibrary", made as its first child for
// a file without one, where the mesh library step looks for it later.
void addMeshLibraryEntry(NodeTree& document, const std::string& name, const DataBlock& meshBuffer) {
    UtfNode* entry = document.insertNode(MeshLibraryBranch(document), name, Position::sorted);
    document.setNodeData(document.insertNode(entry, "VMeshData", Position::sorted), meshBuffer);
}

// MultiLevel / Level<n> / VMeshPart / VMeshRef and a new MultiLevel / Switch2;
// the "VMeshRef" node.
UtfNode* addLevel(NodeTree& document, UtfNode* multiLevel, const VMeshRef& ref, int level) {
    UtfNode* levelNode = document.insertNode(multiLevel, "Level" + std::to_string(level), Position::sorted);
    UtfNode* vmeshPart = document.insertNode(levelNode, "VMeshPart", Position::sorted);
    UtfNode* vmeshRef = document.insertNode(vmeshPart, "VMeshRef", Position::sorted);
    document.setNodeData(vmeshRef, VMeshRefBlock(ref));
    UtfNode* switch2 = FindBelow(document, multiLevel, "Switch2");
    if (!switch2) switch2 = document.insertNode(multiLevel, "Switch2", Position::last);
    document.setNodeData(switch2, SwitchDistances(level));
    return vmeshRef;
}

// A single model's file: "MultiLevel" right below the root node and no "Cmpnd".
bool isSingleModelFile(const std::vector<ImageEntry>& entries) {
    const ImageEntry& root = entries.front();
    bool multiLevel = false;
    for (std::uint32_t child = root.leaf ? 0 : root.firstChild; child != 0; child = entries[child].nextSibling) {
        if (entries[child].name == "Cmpnd") return false;
        if (entries[child].name == "MultiLevel") multiLevel = true;
    }
    return multiLevel;
}

// The "Level<n>" children of a "MultiLevel" node.
std::size_t levelCount(const UtfNode* multiLevel) {
    std::size_t levels = 0;
    for (const UtfNode* child = multiLevel->firstChild(); child; child = child->nextSibling()) {
        if (child->name().starts_with("Level")) ++levels;
    }
    return levels;
}

LevelMerge mismatched(const std::string& exportPath) {
    LevelMerge result;
    result.outcome = LevelMerge::Outcome::mismatched;
    result.notice = MismatchNotice(exportPath);
    return result;
}

}  // namespace

std::string MismatchNotice(std::string_view exportPath) {
    const PathTail tail = LastComponents(exportPath, 4);
    const char separator = SeparatorOf(exportPath);
    std::string shortened = "...";
    shortened.append(1 + tail.missing, separator);
    shortened += tail.text;
    return shortened + "\n does not match the current model.";
}

FileLevels ReadFileLevels(const UtfImage& image, const std::vector<PartRecord>& parts, std::uint32_t vertexFormat,
                          const std::string& exportPath) {
    FileLevels levels;
    if (!ParseUtfImage(image, levels.entries).ok() || parts.empty()) return levels;
    // A single model's file names no part: it matches a model of one part, as
    // the root node stands in for the part node when a single model is built.
    const bool matches =
        isSingleModelFile(levels.entries) ? parts.size() == 1 : FindInImage(levels.entries, parts.front().name, 1) >= 0;
    if (!matches) return levels;
    // The count is the next level's number only when the file's levels are
    // numbered from 0 as this system numbers them; an entry that already bears
    // the new level's name (or its id) says they are not, and a second entry
    // of that id would leave the references unable to tell the two apart.
    levels.levelNumber = countLevels(levels.entries, vertexFormat);
    levels.meshLibraryName = *MakeMeshLibraryName(exportPath, levels.levelNumber, vertexFormat);
    levels.matches = !holdsEntryWithId(levels.entries, NameHash(levels.meshLibraryName));
    return levels;
}

std::vector<UtfNode*> AddLevel(NodeTree& document, std::vector<PartRecord>& parts, const DataBlock& meshBuffer,
                               const std::string& meshLibraryName, int levelNumber) {
    const std::uint32_t id = NameHash(meshLibraryName);
    const bool singleModel = IsSingleModelDocument(document);
    addMeshLibraryEntry(document, meshLibraryName, meshBuffer);
    std::vector<UtfNode*> references(parts.size(), nullptr);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // In a single model the root node holds the levels of its one part.
        UtfNode* partNode = !singleModel        ? ChildContaining(document, document.root(), parts[i].name)
                            : parts.size() == 1 ? document.root()
                                                : nullptr;
        UtfNode* multiLevel = partNode ? FindBelow(document, partNode, "MultiLevel") : nullptr;
        if (!multiLevel) continue;
        parts[i].ref.meshLibraryId = id;
        references[i] = addLevel(document, multiLevel, parts[i].ref, levelNumber);
    }
    return references;
}

bool IsSingleModelDocument(const NodeTree& document) {
    const UtfNode* root = document.root();
    return root && ChildNamed(root, "MultiLevel") && !ChildNamed(root, "Cmpnd");
}

Status BuildLevel(const ModelBuild& levelZero, msModel* levelHost, int levelNumber, ModelBuild& level) {
    level.host = levelHost;
    level.exportPath = levelZero.exportPath;
    level.levelNumber = levelNumber;
    if (Status status = BuildLevelLists(level, GroupMeshes(levelHost), levelZero.lists); !status.ok()) return status;
    if (!level.nameMeshLibrary())
        return Status::BadModel("the level has no mesh library name: the export path is empty");
    return Status::Ok();
}

std::vector<UtfNode*> AddBuiltLevel(NodeTree& document, ModelBuild& level) {
    return AddLevel(document, level.lists.parts, MeshDataBlock(level.lists), level.meshLibraryName, level.levelNumber);
}

Status SetSwitchDistances(NodeTree& document, const std::vector<float>& distances) {
    std::vector<UtfNode*> multiLevels;
    for (UtfNode* node = document.root(); node; node = NodeTree::nextInDocumentOrder(node)) {
        if (node->name() == "MultiLevel") multiLevels.push_back(node);
    }
    for (const UtfNode* multiLevel : multiLevels) {
        const std::size_t levels = levelCount(multiLevel);
        if (levels != distances.size()) {
            return Status::BadModel(std::to_string(distances.size()) + " switch distances are given for " +
                                    std::to_string(levels) + " levels of detail; each level takes one");
        }
    }
    DataBlock block(4 * (distances.size() + 1));
    BlockWriter out(block);
    out.f32(0.0f);
    for (float distance : distances) out.f32(distance);
    for (UtfNode* multiLevel : multiLevels) {
        UtfNode* switch2 = FindBelow(document, multiLevel, "Switch2");
        if (!switch2) switch2 = document.insertNode(multiLevel, "Switch2", Position::last);
        document.setNodeData(switch2, block);
    }
    return Status::Ok();
}

LevelMerge MergeLevelOfDetail(NodeTree& document, std::vector<PartRecord>& parts, std::uint32_t vertexFormat,
                              const DataBlock& keptMeshBuffer, const std::string& exportPath) {
    LevelMerge result;
    if (!FileExists(exportPath)) return result;

    UtfImage image;
    if (!ReadUtfFile(exportPath, image).ok()) return mismatched(exportPath);
    FileLevels levels = ReadFileLevels(image, parts, vertexFormat, exportPath);
    if (!levels.matches) return mismatched(exportPath);

    result.outcome = LevelMerge::Outcome::merged;
    result.levelNumber = levels.levelNumber;
    result.meshLibraryName = std::move(levels.meshLibraryName);
    document.deleteChildren(nullptr);
    InsertImage(levels.entries, document, nullptr, 0);
    result.levelReferences = AddLevel(document, parts, keptMeshBuffer, result.meshLibraryName, result.levelNumber);
    return result;
}

}  // namespace keelmark
