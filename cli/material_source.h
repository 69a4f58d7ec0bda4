#pragma once
// Where a model file's materials come from: the material file given, else the
// model file's own material library, else the .mat beside the model file.

#include <string>

#include "document/node_tree.h"
#include "document/status.h"

namespace keelmark::cli {

struct MaterialSource {
    NodeTree own;                    // a material file, when one was read
    const NodeTree* tree = nullptr;  // null when there are no materials
    std::string path;                // the file the materials come from
};

// `matPath` empty: none given. A material file that exists but cannot be read is an error.
Status FindMaterials(const std::string& modelPath, const std::string& matPath, const NodeTree& model,
                     MaterialSource& source);

}  // namespace keelmark::cli
