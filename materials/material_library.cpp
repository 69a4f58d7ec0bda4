#include "materials/material_library.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/block_writer.h"
#include "document/host_text.h"
#include "materials/texture_library.h"

// Blocks of a material node (all little-endian):
//   "Et_name", "Dt_name", "Type"   text: the characters and one zero byte
//   "Oc"                           float32 transparency, int32 0
//   "Dc", "Ec", "Ac", "Sc"         four float32 colour components, in the host's order
//   "Dt_flags"                     int32 64, int32 0
// and of the library node: "material count", int32 number of materials, int32 0.

namespace keelmark {
namespace {

constexpr std::size_t kPathBufferSize = 4096;  // a path as long as the system allows
constexpr std::uint32_t kTextureFlags = 64;

constexpr std::string_view kAlphaTexturePiece = "OcDt";
constexpr std::string_view kDiffusePiece = "DcDt";
constexpr std::string_view kTransparencyPiece = "OcOt";

using Colour = std::array<float, 4>;

// What the host tells of one material.
struct HostMaterial {
    std::string name;
    std::string alphaTexture;
    std::string diffuseTexture;
    float transparency = 1.0f;
    Colour diffuse{}, emissive{}, ambient{}, specular{};
};

template <typename Getter>
std::string readPath(msMaterial* material, Getter getter) {
    std::array<char, kPathBufferSize> buffer{};
    getter(material, buffer.data(), static_cast<int>(buffer.size()));
    // Ends the text inside the buffer even if the getter filled all 4096 bytes. A getter that
    // writes nothing leaves the zeroed buffer, which gives an empty path.
    buffer.back() = '\0';
    return buffer.data();
}

template <typename Getter>
Colour readColour(msMaterial* material, Getter getter) {
    Colour colour{};
    getter(material, colour.data());
    return colour;
}

std::vector<HostMaterial> readMaterials(msModel* host) {
    // A negative count is taken as no materials; converted to an unsigned size it would ask for a
    // huge vector.
    std::vector<HostMaterial> materials(std::max(0, msModel_GetMaterialCount(host)));
    for (std::size_t i = 0; i < materials.size(); ++i) {
        msMaterial* material = msModel_GetMaterialAt(host, static_cast<int>(i));
        HostMaterial& m = materials[i];
        m.name = MaterialName(host, static_cast<int>(i));
        m.alphaTexture = readPath(material, msMaterial_GetAlphaTexture);
        m.diffuseTexture = readPath(material, msMaterial_GetDiffuseTexture);
        m.transparency = msMaterial_GetTransparency(material);
        m.diffuse = readColour(material, msMaterial_GetDiffuse);
        m.emissive = readColour(material, msMaterial_GetEmissive);
        m.ambient = readColour(material, msMaterial_GetAmbient);
        m.specular = readColour(material, msMaterial_GetSpecular);
    }
    return materials;
}

// A single scalar takes 8 bytes: its 32 bits, then an int32 0.
DataBlock countBlock(std::uint32_t value) {
    DataBlock block(8);
    BlockWriter writer(block);
    writer.u32(value);
    writer.u32(0);
    return block;
}

DataBlock transparencyBlock(float value) {
    DataBlock block(8);
    BlockWriter writer(block);
    writer.f32(value);
    writer.u32(0);
    return block;
}

void addPiece(std::string& type, std::string_view piece) {
    // The order of the calls decides the text, and a piece already there is not added twice. Alpha
    // texture, diffuse texture and transparency 0.5 give "OcDtDcDtOcOt"; transparency alone gives
    // "OcOtDcDt".
    if (type.find(piece) == std::string::npos) type.append(piece);
}

// The fourth component does not count: (0, 0, 0, 1) is no colour, so its leaf is left out and it
// reads back as four zeros.
bool hasColour(const Colour& colour) { return colour[0] + colour[1] + colour[2] != 0.0f; }

// The texture files the materials name, each once, in the order of first use.
std::vector<std::string> texturePaths(const std::vector<HostMaterial>& materials) {
    std::vector<std::string> paths;
    std::unordered_set<std::string> named;
    for (const HostMaterial& m : materials) {
        for (const std::string* path : {&m.alphaTexture, &m.diffuseTexture}) {
            if (!path->empty() && named.insert(*path).second) paths.push_back(*path);
        }
    }
    return paths;
}

// The textures of one build, each file prepared once, in the order of first use.
class BuildTextures {
public:
    BuildTextures(NodeTree& tree, UtfNode* root, msModel* host, const std::vector<HostMaterial>& materials,
                  TextureCache* cache)
        : library_(tree, root) {
        const std::vector<std::string> paths = texturePaths(materials);
        for (std::size_t i = 0; i < paths.size(); ++i) index_.emplace(paths[i], i);
        prepared_ = PrepareTextures(paths, host, cache);
    }

    // Names the texture at `path` in `nameNode` under `material` and stores it.
    Status use(NodeTree& tree, UtfNode* material, std::string_view nameNode, const std::string& path) {
        // Only paths the constructor collected may be asked for; at() throws for others.
        PreparedTexture& texture = prepared_[index_.at(path)];
        if (!texture.status.ok()) return texture.status;
        // Written after the status check, so a failed texture leaves no name leaf behind.
        tree.appendLeaf(material, nameNode, TextBlock(texture.storedName));
        return library_.add(texture);
    }

private:
    TextureLibrary library_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<PreparedTexture> prepared_;
};

Status appendMaterial(NodeTree& tree, UtfNode* library, const HostMaterial& m, BuildTextures& textures) {
    UtfNode* node = tree.insertNode(library, m.name, Position::last);
    std::string type;
    if (!m.alphaTexture.empty()) {
        if (Status status = textures.use(tree, node, "Et_name", m.alphaTexture); !status.ok()) return status;
        addPiece(type, kAlphaTexturePiece);
    }
    if (!m.diffuseTexture.empty()) {
        if (Status status = textures.use(tree, node, "Dt_name", m.diffuseTexture); !status.ok()) return status;
        addPiece(type, kDiffusePiece);
    }
    // From 1.0 up no "Oc" is written, and the reader takes a missing block as 1.0. A value of 0.5
    // is stored as 00 00 00 3F 00 00 00 00.
    if (m.transparency < 1.0f) {
        addPiece(type, kTransparencyPiece);
        tree.appendLeaf(node, "Oc", transparencyBlock(m.transparency));
    }
    // Needed for a material without a diffuse texture, because "Dc" is written for it too; after a
    // diffuse texture this adds nothing.
    addPiece(type, kDiffusePiece);
    tree.appendLeaf(node, "Dc", FloatsBlock(m.diffuse));
    if (hasColour(m.emissive)) tree.appendLeaf(node, "Ec", FloatsBlock(m.emissive));
    if (hasColour(m.ambient)) tree.appendLeaf(node, "Ac", FloatsBlock(m.ambient));
    if (hasColour(m.specular)) tree.appendLeaf(node, "Sc", FloatsBlock(m.specular));
    tree.appendLeaf(node, "Dt_flags", countBlock(kTextureFlags));
    tree.appendLeaf(node, "Type", TextBlock(type));
    return Status::Ok();
}

}  // namespace

Status BuildMaterialLibrary(NodeTree& tree, msModel* host, TextureCache* cache) {
    UtfNode* root = tree.root();
    assert(root && "the document needs its root node");
    const std::vector<HostMaterial> materials = readMaterials(host);
    BuildTextures textures(tree, root, host, materials, cache);
    UtfNode* library = tree.insertNode(root, "material library", Position::last);
    tree.appendLeaf(library, "material count", countBlock(static_cast<std::uint32_t>(materials.size())));
    for (const HostMaterial& m : materials) {
        if (Status status = appendMaterial(tree, library, m, textures); !status.ok()) return status;
    }
    return Status::Ok();
}

void PrepareTexturesAhead(msModel* host, SharedTextures& shared) {
    PrepareTexturesAhead(texturePaths(readMaterials(host)), host, shared);
}

}  // namespace keelmark
