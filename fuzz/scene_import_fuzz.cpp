// Builds an assimp scene from any bytes, with glTF node data read from the
// tail of the input by the extras reader, and turns it into a host model. The
// scene may break every promise assimp keeps (indices past the end, NaN,
// mirrored and degenerate transforms); whatever comes back must be a model
// the host file can hold and that loads back with the same counts, and that
// the import helper's hand-over carries.
//
// Input: the first byte gives the length of the glTF text at the end in units
// of 16 bytes (and its lowest bit turns z up); the bytes between describe the
// scene. An input of odd length is read with --fit; one whose length is a
// multiple of three has its identical vertices joined first, as the import
// helper joins those of the formats that do not index them.

#include <assimp/material.h>
#include <assimp/scene.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/hand_over.h"
#include "host/import/gltf_extras.h"
#include "host/import/scene_import.h"
#include "host/import/vertex_join.h"
#include "host/model_file.h"

namespace {

// Hands out the scene bytes in sequence. Past the end it gives zeros instead of failing, so a
// short input still builds a complete scene and the loops that read from it still end.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint16_t word() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
    // Any bit pattern can come out, including NaN, infinities and denormals. The bits go through
    // memcpy because reading them through a float pointer would break the aliasing rules.
    float number() {
        std::uint32_t bits = 0;
        for (int k = 0; k < 4; ++k) bits |= static_cast<std::uint32_t>(byte()) << (8 * k);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Mostly small, well-behaved numbers, sometimes raw bits.
    float coordinate() {
        const std::uint8_t kind = byte();
        // 240 of the 256 kinds give a signed byte divided by 16, from -8 to 7.9375 in steps of
        // 1/16; a byte of 0xF0 is -16 and gives -1. The other 16 kinds take four raw bytes.
        return kind < 240 ? static_cast<float>(static_cast<std::int8_t>(byte())) / 16.0f : number();
    }
    std::string text() {
        // At most 39 bytes, of any value: zero bytes and invalid UTF-8 can occur in names.
        std::string out;
        for (std::uint8_t length = byte() % 40; length > 0; --length) out += static_cast<char>(byte());
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

aiMaterial* readMaterial(Reader& in) {
    // The material goes to the caller, and from there to the scene, which deletes it. AddProperty
    // copies what it is given, so the locals here may go out of scope.
    auto* material = new aiMaterial();
    const aiString name(in.text());
    material->AddProperty(&name, AI_MATKEY_NAME);
    aiColor4D colour(in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate());
    material->AddProperty(&colour, 1, AI_MATKEY_COLOR_DIFFUSE);
    const float opacity = in.coordinate();
    material->AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
    const aiString texture(in.text());
    // An empty text leaves the property out altogether, so materials with and without a diffuse
    // texture both occur.
    if (texture.length > 0) material->AddProperty(&texture, AI_MATKEY_TEXTURE_DIFFUSE(0));
    return material;
}

aiMesh* readMesh(Reader& in) {
    auto* mesh = new aiMesh();
    mesh->mName = aiString(in.text());
    // The arrays below are all sized by this count, at most 399. Zero is possible and gives a mesh
    // with empty arrays.
    mesh->mNumVertices = in.word() % 400;
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    // Bit 0 adds normals and bit 1 adds the first UV set, each independently; a value of 2 gives
    // UVs without normals. A pointer left null tells the vertex loop, and assimp's own convention,
    // that the channel is absent.
    const std::uint8_t flags = in.byte();
    if (flags & 1) mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    if (flags & 2) mesh->mTextureCoords[0] = new aiVector3D[mesh->mNumVertices];
    for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
        mesh->mVertices[v] = aiVector3D(in.coordinate(), in.coordinate(), in.coordinate());
        if (mesh->mNormals) mesh->mNormals[v] = aiVector3D(in.coordinate(), in.coordinate(), in.coordinate());
        if (mesh->mTextureCoords[0]) mesh->mTextureCoords[0][v] = aiVector3D(in.coordinate(), in.coordinate(), 0);
    }
    mesh->mNumFaces = in.word() % 400;
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        aiFace& face = mesh->mFaces[f];
        // One to four corners, so points, lines and quads turn up beside triangles.
        face.mNumIndices = 1 + in.byte() % 4;
        face.mIndices = new unsigned[face.mNumIndices];
        for (unsigned k = 0; k < face.mNumIndices; ++k) {
            const std::uint16_t index = in.word();
            // With 100 vertices, 250 wraps to 50 and is valid, while 0xFF05 stays as it is and
            // points past the end. Testing the vertex count first also avoids a division by zero
            // in an empty mesh.
            face.mIndices[k] = mesh->mNumVertices && index < 0xFF00 ? index % mesh->mNumVertices : index;
        }
    }
    // Ranges over 0 to 4 while the scene has at most three materials, so the index can name one
    // that does not exist.
    mesh->mMaterialIndex = in.byte() % 5;
    return mesh;
}

// Nodes in pre-order: each one's parent is an earlier node.
aiNode* readNodes(Reader& in, unsigned meshCount) {
    // There is at least one node, so the scene always has a root to return.
    const unsigned count = 1 + in.byte() % 10;
    std::vector<aiNode*> nodes;
    std::vector<std::vector<aiNode*>> children(count);
    for (unsigned i = 0; i < count; ++i) {
        auto* node = new aiNode(in.text());
        // Only the upper three rows are changed, each cell on the low bit of its own byte. The
        // bottom row keeps the 0 0 0 1 of assimp's identity, so the transform stays affine though
        // it may mirror or flatten.
        for (unsigned r = 0; r < 3; ++r)
            for (unsigned c = 0; c < 4; ++c)
                if (in.byte() & 1) node->mTransformation[r][c] = in.coordinate();
        node->mNumMeshes = in.byte() % 4;
        node->mMeshes = new unsigned[node->mNumMeshes];
        // The two values beyond the mesh count are deliberately out of range: with three meshes
        // the result runs from 0 to 4, and 3 and 4 name none.
        for (unsigned k = 0; k < node->mNumMeshes; ++k) node->mMeshes[k] = in.byte() % (meshCount + 2);
        if (i > 0) {
            // Taking the parent from the nodes already made rules out cycles, which would make a
            // recursive walk or the scene's destructor run forever. Node 3 can hang under 0, 1 or
            // 2.
            const unsigned parent = in.byte() % i;
            node->mParent = nodes[parent];
            children[parent].push_back(node);
        }
        nodes.push_back(node);
    }
    // Child arrays are built in a second pass because a node's child count is known only once
    // every node has picked its parent. From here each parent owns its children, and the root owns
    // the whole tree.
    for (unsigned i = 0; i < count; ++i) {
        nodes[i]->mNumChildren = static_cast<unsigned>(children[i].size());
        nodes[i]->mChildren = new aiNode*[children[i].size()];
        for (std::size_t c = 0; c < children[i].size(); ++c) nodes[i]->mChildren[c] = children[i][c];
    }
    return nodes[0];
}

bool cornersInside(const aiMesh& mesh) {
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        for (unsigned k = 0; k < mesh.mFaces[f].mNumIndices; ++k)
            if (mesh.mFaces[f].mIndices[k] >= mesh.mNumVertices) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t gltfSize = std::min<std::size_t>(size - 1, data[0] * 16u);
    const std::string gltfText(reinterpret_cast<const char*>(data + size - gltfSize), gltfSize);
    Reader in(data + 1, size - 1 - gltfSize);

    aiScene scene;
    scene.mNumMaterials = in.byte() % 4;
    scene.mMaterials = new aiMaterial*[scene.mNumMaterials];
    for (unsigned m = 0; m < scene.mNumMaterials; ++m) scene.mMaterials[m] = readMaterial(in);
    scene.mNumMeshes = in.byte() % 5;
    scene.mMeshes = new aiMesh*[scene.mNumMeshes];
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) scene.mMeshes[m] = readMesh(in);
    scene.mRootNode = readNodes(in, scene.mNumMeshes);

    keelmark::GltfNodes gltf;
    keelmark::SceneSettings settings;
    settings.sourceName = "fuzz.gltf";
    settings.folder = "/nonexistent-keelmark-folder";
    settings.zUp = data[0] & 1;
    settings.fit = size % 2 == 1;  // an odd length: a scene beyond the limits is simplified to fit
    if (gltfSize > 0 && keelmark::ReadGltfNodes(gltfText, "fuzz.gltf", gltf).ok()) settings.gltf = &gltf;

    if (size % 3 == 0) {
        // Joining keeps every corner of a mesh among its vertices.
        std::vector<bool> inside(scene.mNumMeshes);
        for (unsigned m = 0; m < scene.mNumMeshes; ++m) inside[m] = cornersInside(*scene.mMeshes[m]);
        if (keelmark::JoinVerticesAsAssimp(scene))
            for (unsigned m = 0; m < scene.mNumMeshes; ++m)
                if (inside[m] && !cornersInside(*scene.mMeshes[m])) std::abort();
    }

    keelmark::HostModelPtr model;
    std::vector<std::string> notices;
    if (!keelmark::SceneToHostModel(scene, settings, model, notices).ok()) return 0;
    for (const auto& mesh : model->meshes) {
        if (mesh->vertices.size() > 65535 || mesh->triangles.size() > 65535 || mesh->name.size() > 255 ||
            mesh->comment.size() > 255)
            std::abort();
        if (mesh->material >= static_cast<int>(model->materials.size())) std::abort();
        for (const msTriangle& triangle : mesh->triangles)
            for (unsigned short index : triangle.indices)
                if (index >= mesh->vertices.size()) std::abort();
    }
    std::string text;
    if (!keelmark::FormatHostModel(*model, "fuzz", "/", text).ok()) std::abort();
    keelmark::HostModelPtr back;
    if (!keelmark::ParseHostModel(text, "fuzz", "/", back).ok()) std::abort();
    if (back->meshes.size() != model->meshes.size() || back->materials.size() != model->materials.size()) std::abort();
    keelmark::HostModelPtr handedOver;
    if (!keelmark::ParseHandOver(keelmark::FormatHandOver(*model), "fuzz", handedOver).ok()) std::abort();
    return 0;
}
