#pragma once
// The parts of a model document and where each stands in the model: read from
// "Cmpnd" (or the one part of a single model) and placed through the "Fix"
// records of its parent chain. Extracting a model and previewing it both
// place parts through this one reading, so what the preview shows is where
// extract puts it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "document/node_tree.h"
#include "document/status.h"
#include "model/vec3.h"

namespace keelmark {

// A part's frame in the model's: model = rotation * local + origin.
struct PartFrame {
    std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row by row
    Vec3 origin;

    Vec3 toModel(Vec3 local) const;
    // A direction or an orientation (row by row) turned into the model's frame.
    Vec3 turn(Vec3 direction) const;
    std::array<float, 9> turn(const std::array<float, 9>& orientation) const;
};

struct ModelPart {
    std::string name;                 // the host part name: "Cmpnd" object name, or the file's stem
    std::string objectName;           // "Root" for the root part and a single model
    std::string fileName;             // empty in a single model
    const UtfNode* holder = nullptr;  // the node holding its "MultiLevel" and "Hardpoints"
    PartFrame frame;
};

struct ModelParts {
    std::vector<ModelPart> parts;  // in "Index" order, the root part first
    // Parts held by a constraint that is not read, one line each.
    std::vector<std::string> notices;
};

// The parts of the model document `tree`, read from `path` (named in
// messages). A document without a root node "\", a part whose file node is
// missing, or a "Cmpnd" of no parts gives a bad-file status. A parent chain
// that does not end at the root part (a cycle, a parent no part has) stops
// where it breaks.
Status ReadModelParts(const NodeTree& tree, const std::string& path, ModelParts& parts);

// The "VMeshRef" block of level `level` of the part, or null when it has none.
const DataBlock* LevelReference(const ModelPart& part, int level);

// The mesh library entry whose name hashes to `id`, or null.
const UtfNode* MeshLibraryEntry(const NodeTree& tree, std::uint32_t id);

}  // namespace keelmark
