#pragma once
// Adding the current model to the model file at the export path as its next
// level of detail: the document becomes the file's content plus a new mesh
// library entry holding the current mesh buffer and a new "Level<n>" branch
// below the "MultiLevel" of every part the file has.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document/node_tree.h"
#include "model/mesh_library_name.h"
#include "model/model.h"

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
        mismatched,  // the file cannot be read, lacks the root part's name, or its mesh
                     // library holds an entry of the new level's id already: nothing changed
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

// Merges the current model, as the last successful build left it (`parts`,
// the final `vertexFormat` and the kept mesh buffer), into the file at
// `exportPath`. The file is read and checked before anything changes. When it
// merges, the document is replaced by the file's nodes, the new entry goes
// below the root node's "VMeshLibrary" (made as its first child when the file
// has none, as the mesh library step makes it) with a copy of
// `keptMeshBuffer` as its "VMeshData", and every part found gets
// "Level<n>/VMeshPart/VMeshRef" (sorted) holding its record with the new mesh
// library id (written into its `ref` as well) and a "Switch2" for the new level.
//
// What the caller does around it:
//   merged:     the parts' links to the old document's nodes resolve to null
//               by themselves; set each part's VMeshRef link to the handle of
//               levelReferences[i] (where not null); set the level
//               number and the mesh library name from the result and pass its
//               caption and button text on as a new naming does; with Wire on,
//               run BuildWireData, which replaces each part's "VMeshWire" by
//               one of the current model and links its "VWireData".
//   mismatched: show `notice` with kMismatchCaption (information icon, OK)
//               and switch the LOD option off; the document, the lists and
//               the level number stay as they are, unless the document is one
//               an earlier merge made: with LOD off it is built afresh.
//   noFile:    nothing.
LevelMerge MergeLevelOfDetail(NodeTree& document, std::vector<PartRecord>& parts, std::uint32_t vertexFormat,
                              const DataBlock& keptMeshBuffer, const std::string& exportPath);

}  // namespace keelmark
