#pragma once
// What a glTF file says about its nodes and materials beyond what the scene
// importer hands over: whether a node has a name of its own, the "comment"
// strings that modelling tools write as custom properties into the node's or
// its mesh's "extras", how many materials the file itself has, and the colours
// and alpha texture our glTF writer keeps in a material's "extras" because
// glTF has no place for them.

#include <array>
#include <optional>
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

// Each colour only when the material's "extras" give it as four numbers, the
// transparency as one. Our writer keeps a material's alpha texture there as
// "alphaTexture", a texture reference of glTF's own form ({"index": N}).
struct GltfMaterial {
    std::string name;                                // empty when the file gives none
    std::optional<std::array<float, 4>> baseColour;  // its base colour factor
    std::optional<std::array<float, 4>> ambient, diffuse, specular, emissive;
    std::optional<float> transparency;
    int alphaImage = -1;       // the image of the alpha texture
    int baseColourImage = -1;  // the image of the base colour texture
};

// An image as the file holds it: a file named by a URI relative to the model's
// folder, or bytes in a buffer view of a .glb file's binary chunk. An image in
// a data URI, or in a buffer of its own, has neither.
struct GltfImage {
    std::string uri;
    std::string held;
    std::string name;       // the image's own name, empty when it has none
    std::string extension;  // of a held image: "jpg" for JPEG, else "png"
};

struct GltfNodes {
    std::vector<GltfNode> nodes;
    std::vector<int> roots;               // the nodes of the scene shown, in order
    std::vector<GltfMaterial> materials;  // one per entry of the file's "materials"
    std::vector<GltfImage> images;
    // The file's materials in the order the scene importer numbers them: as it
    // meets them going through the scene shown, each node's children before its
    // own mesh, a mesh's primitives in order, each node, mesh and material once.
    // Materials no node of that scene uses are not among them.
    std::vector<int> materialOrder;
    // The triangles the primitives of the meshes of that scene state (by the
    // counts of their indices, else of their positions), each mesh once.
    std::size_t statedTriangles = 0;
};

// Reads the JSON of a .gltf file, or the JSON chunk of a .glb file when the
// bytes start with the binary header. Values of the wrong type are ignored,
// as the scene importer ignores them; only unreadable JSON is refused.
Status ReadGltfNodes(std::string_view bytes, const std::string& sourceName, GltfNodes& out);

}  // namespace keelmark
