#pragma once
// What the preview draws, read from a model document and its materials (the
// export document, or a model file read from disk), never from the host
// model: one level of every part's meshes placed in the model's frame as
// extract places them, the materials and textures the meshes name, the
// hardpoints, the wire data and the parts' bounds. Plain data, free of any
// window system or GL, so that it can be read and checked without a display.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/node_tree.h"
#include "document/status.h"
#include "model/vec3.h"

namespace keelmark::preview {

struct SceneVertex {
    Vec3 position;             // in the model's frame
    Vec3 normal;               // zero when the vertex format holds none
    float u = 0.0f, v = 0.0f;  // v = 0 is the texture's top row
};

// A stored texture ready for upload: RGBA pixels (the top row first), or the
// compressed blocks of a DDS file as it holds them, one entry per mip level.
struct SceneTexture {
    enum class Kind { rgba, dxt1, dxt3, dxt5 };
    struct Level {
        std::uint32_t width = 0, height = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::string name;
    Kind kind = Kind::rgba;
    std::vector<Level> levels;
};

struct SceneMaterial {
    std::uint32_t id = 0;  // the hash of its name, as meshes refer to it
    std::string name;
    std::array<float, 4> diffuse{1, 1, 1, 1};
    float transparency = 1.0f;  // 1 opaque
    int texture = -1;           // into Scene::textures; -1 none or unreadable
};

struct SceneMesh {
    std::size_t part = 0;                          // into Scene::parts
    int material = -1;                             // into Scene::materials
    bool materialMissing = false;                  // its id names no material: drawn magenta
    bool normals = false;                          // its vertex format holds normals
    std::uint32_t firstIndex = 0, indexCount = 0;  // into Scene::indices
};

struct SceneHardpoint {
    std::string name;
    const UtfNode* node = nullptr;  // its node below "Fixed" or "Revolute"
    std::size_t part = 0;
    bool revolute = false;
    Vec3 position;                                                // in the model's frame
    std::array<float, 9> orientation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // columns X, Y, Z, row by row, model frame
    Vec3 axis{0, 1, 0};                                           // of a revolute one, in the model's frame
    float min = 0.0f, max = 0.0f;                                 // radians
};

struct ScenePart {
    std::string name;
    const UtfNode* node = nullptr;  // its "Cmpnd" holder, or the root of a single model
    // The bounds its "VMeshRef" gives, in the part's frame, and their corners in the model's.
    std::optional<std::array<Vec3, 8>> boxCorners;
    Vec3 boundsCentre;
    float radius = 0.0f;
};

struct Scene {
    std::vector<ScenePart> parts;
    std::vector<SceneVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<SceneMesh> meshes;
    std::vector<SceneMaterial> materials;
    std::vector<SceneTexture> textures;
    std::vector<SceneHardpoint> hardpoints;
    std::vector<Vec3> wireLines;  // pairs of ends, in the model's frame
    int level = 0;
    int levelCount = 0;                // the most levels any part has
    std::size_t missingMaterials = 0;  // meshes drawn magenta
    std::vector<std::string> notices;

    bool empty() const { return indices.empty() && hardpoints.empty(); }
    // The sphere the camera frames: around the middle of the box of every vertex and hardpoint.
    Vec3 centre() const;
    float radius() const;
};

// Where the materials come from: a "material library" and its "texture
// library" (either may be null), and the file they were read from, for notices.
struct MaterialSource {
    const UtfNode* materials = nullptr;
    const UtfNode* textures = nullptr;
    std::string path;
};

// What a node of the document stands for in the scene, for the structure
// view's selection: a hardpoint (its node or one of its blocks), a level (a
// "LevelK" node or a node below it), a part (its file node, or a node of its
// "MultiLevel" branch); nothing of each that the node does not stand for.
struct SceneSelection {
    std::optional<std::size_t> part, hardpoint;
    std::optional<int> level;
};
SceneSelection SelectionOf(const Scene& scene, const UtfNode* node);

// Reads level `level` of the model document `tree` (read from `path`, which
// messages name) into `scene`. A document that holds no model, or no part of
// which has that level, gives a bad-file status. What can be drawn only in
// part (a part without the level or without mesh data, an unreadable texture)
// becomes a notice and is left out or drawn plain.
Status ReadScene(const NodeTree& tree, const std::string& path, const MaterialSource& materials, int level,
                 Scene& scene);

}  // namespace keelmark::preview
