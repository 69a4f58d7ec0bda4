#pragma once
// Adding the current model to a model file as its next level of detail: the
// file's levels are read from its bytes, and a document in memory gets a new
// mesh library entry holding the current mesh buffer and a new "Level<n>"
// branch below the "MultiLevel" of every part it has.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/node_tree.h"
#include "model/mesh_library_name.h"
#include "model/model.h"
#include "utf/utf_reader.h"

namespace keelmark {

// The caption of the notice that a file does not belong to the current model.
inline constexpr const char* kMismatchCaption = "Mismatched";

// "<path>\n does not match the current model.", the path shortened to "...",
// a separator and its last four components (components missing at the front
// of a shorter path count as empty); '/' and '\' both separate components,
// and the added separators are the one the path uses.
std::string MismatchNotice(std::string_view exportPath);

struct LevelMerge {
    enum class Outcome {
        noFile,      // nothing lies at the export path: nothing changed
        mismatched,  // the file cannot be read, is not of the model's kind (see ReadFileLevels),
                     // or its mesh library holds an entry of the new level's id already: nothing changed
        merged,
    };
    Outcome outcome = Outcome::noFile;
    // mismatched: the notice's text (see MismatchNotice).
    std::string notice;
    // merged: the number of the level added, which is the number of the file's
    // mesh library entries ending in the current vertex format and ".vms"...
    int levelNumber = 0;
    // ... the mesh library name derived with it (already registered) ...
    std::string meshLibraryName;
    // ... and per part, in part order, its new "VMeshRef" node; null for a part
    // whose name no child of the root node contains, or that has no "MultiLevel".
    std::vector<UtfNode*> levelReferences;
};

// A model file's bytes, read as the place of the current model's next level.
struct FileLevels {
    // False when the bytes are not a readable file, are not of the model's
    // kind (see ReadFileLevels), or their mesh library holds an entry of the
    // new level's id.
    bool matches = false;
    // matches: the file's node records (they point into the bytes, which must
    // outlive them) ...
    std::vector<ImageEntry> entries;
    // ... the number of the level to add, which is the number of the file's
    // mesh library entries ending in the current vertex format and ".vms" ...
    int levelNumber = 0;
    // ... and the mesh library name derived with it (already registered).
    std::string meshLibraryName;
};

// Reads the levels of the model file at `exportPath` from its bytes, whether
// they come from the disk or from memory, for the current model (`parts` and
// the final `vertexFormat`). Nothing is changed. The file of a single model
// ("MultiLevel" below the root node, no "Cmpnd") matches a model of one part
// and no other; a compound model's file matches when it names the root part.
FileLevels ReadFileLevels(const UtfImage& image, const std::vector<PartRecord>& parts, std::uint32_t vertexFormat,
                          const std::string& exportPath);

// Adds the current model (`parts` and its mesh buffer `meshBuffer`) to a
// document in memory as its level `levelNumber`: the entry `meshLibraryName`
// goes below the root node's "VMeshLibrary" (made as its first child when the
// document has none, as the mesh library step makes it) with a copy of
// `meshBuffer` as its "VMeshData", and every part whose name a child of the
// root node contains gets "Level<n>/VMeshPart/VMeshRef" (sorted) below its
// "MultiLevel", holding its record with the entry's id (written into its
// `ref` as well), and a "Switch2" for the new level. In a single model
// (IsSingleModelDocument) the root node holds the levels of a model of one
// part; a model of more parts gets none there. Per part, in part order,
// its new "VMeshRef" node; null for a part whose name no child of the root
// node contains, or that has no "MultiLevel".
std::vector<UtfNode*> AddLevel(NodeTree& document, std::vector<PartRecord>& parts, const DataBlock& meshBuffer,
                               const std::string& meshLibraryName, int levelNumber);

// Whether the document is a single model: "MultiLevel" right below the root
// node, and no "Cmpnd" there.
bool IsSingleModelDocument(const NodeTree& document);

// Builds `levelHost`, a coarser copy of the model of `levelZero`, into
// `level` as its level `levelNumber`, ready for AddBuiltLevel: each part keeps
// the centre of level zero's part of its name, the lists keep level zero's
// vertex format (see BuildLevelLists), and the mesh library name is derived
// for the level. Fails when the level does not build.
Status BuildLevel(const ModelBuild& levelZero, msModel* levelHost, int levelNumber, ModelBuild& level);

// AddLevel with the lists, the mesh buffer and the name of a built level.
std::vector<UtfNode*> AddBuiltLevel(NodeTree& document, ModelBuild& level);

// Sets the "Switch2" block of every "MultiLevel" in the document to 0 and
// `distances`: one per level, the distance at which it stops being drawn.
// Fails, changing nothing, when a part has another number of levels.
Status SetSwitchDistances(NodeTree& document, const std::vector<float>& distances);

// Merges the current model, as the last successful build left it (`parts`,
// the final `vertexFormat` and the kept mesh buffer), into the file at
// `exportPath`: ReadFileLevels on the file's bytes, then, when they match,
// the document is replaced by the file's nodes and AddLevel adds the model
// with the level number and name read. The file is read and checked before
// anything changes. The export run takes the result (ExportRun::takeLevelMerge).
LevelMerge MergeLevelOfDetail(NodeTree& document, std::vector<PartRecord>& parts, std::uint32_t vertexFormat,
                              const DataBlock& keptMeshBuffer, const std::string& exportPath);

}  // namespace keelmark
