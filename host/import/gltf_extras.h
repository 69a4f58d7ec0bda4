#pragma once
// What a glTF file says about its nodes beyond what the scene importer hands
// over: whether a node has a name of its own, and the "comment" strings that
// modelling tools write as custom properties into the node's or its mesh's
// "extras".

#include <string>
#include <string_view>
#include <vector>

#include "document/status.h"

namespace keelmark {

struct GltfNode {
    bool named = false;         // the file gives the node a name
    std::string comment;        // the node's own "comment", else its mesh's
    std::vector<int> children;  // node indices
};

struct GltfNodes {
    std::vector<GltfNode> nodes;
    std::vector<int> roots;  // the nodes of the scene shown, in order
};

// Reads the JSON of a .gltf file, or the JSON chunk of a .glb file when the
// bytes start with the binary header. Values of the wrong type are ignored,
// as the scene importer ignores them; only unreadable JSON is refused.
Status ReadGltfNodes(std::string_view bytes, const std::string& sourceName, GltfNodes& out);

}  // namespace keelmark
