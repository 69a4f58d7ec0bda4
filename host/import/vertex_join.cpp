#include "host/import/vertex_join.h"

// What assimp's joining step does to a mesh with positions and faces: it
// keeps only the vertices a face uses and visits them in index order; a
// vertex joins the last vertex kept before it at the same position whose
// normal, first texture coordinates (all three of them), tangent and
// bitangent each differ from its own by a squared length of at most
// (1e-5)^2; else it is kept. The kept vertices come out in the order they
// were kept, and the faces name them. Colours and the further sets of
// texture coordinates are not compared: a vertex takes those of the vertex
// it joins.
//
// Its positions are the same when their squared distance is at most six of
// the smallest float steps: equal coordinates, +0 and -0 alike, or ones so
// small that their squares vanish. A scene whose result could depend on
// assimp's rounding (a difference right at the threshold, coordinates so
// small that unequal positions might count as one, or so large or not finite
// that its sums could overflow) is left to assimp's step.

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace keelmark {
namespace {

constexpr float kSquareEpsilon = 1e-5f * 1e-5f;  // as assimp's step computes it
// Squared differences this near the threshold are left to assimp: a sum of
// the same three squares formed in another order, or in double, differs from
// it by a few float steps, far less than this.
constexpr float kDoubtBelow = kSquareEpsilon * 0.9999f, kDoubtAbove = kSquareEpsilon * 1.0001f;
// Two unequal coordinates one of which is at least this large in size differ
// by at least 2^-72, whose square is far above assimp's few float steps.
constexpr float kSmallCoordinate = 0x1p-48f;
// Coordinates up to this size keep every sum assimp's search forms finite.
constexpr float kLargestCoordinate = 0x1p60f;
constexpr unsigned kNone = 0xffffffffu;

enum class Likeness { different, same, doubtful };

// One attribute of a mesh's vertices: `width` floats a vertex.
struct Attribute {
    const float* values;
    unsigned width;
};

// The attributes assimp's step compares, beside the position.
std::vector<Attribute> comparedAttributes(const aiMesh& mesh) {
    std::vector<Attribute> attributes;
    auto add = [&](const void* values, unsigned width) {
        if (values) attributes.push_back({static_cast<const float*>(values), width});
    };
    add(mesh.mNormals, 3);
    add(mesh.mTangents, 3);
    add(mesh.mBitangents, 3);
    add(mesh.mTextureCoords[0], 3);
    return attributes;
}

Likeness compare(const std::vector<Attribute>& attributes, unsigned a, unsigned b) {
    bool doubtful = false;
    for (const Attribute& attribute : attributes) {
        const float* x = attribute.values + std::size_t{a} * attribute.width;
        const float* y = attribute.values + std::size_t{b} * attribute.width;
        float square = 0;
        for (unsigned k = 0; k < attribute.width; ++k) square += (x[k] - y[k]) * (x[k] - y[k]);
        if (square > kDoubtAbove) return Likeness::different;
        doubtful |= square >= kDoubtBelow;
    }
    return doubtful ? Likeness::doubtful : Likeness::same;
}

// No bones or animated meshes, tangents only with bitangents, and no set of
// texture coordinates or colours after a missing one: assimp's step, which
// the others are left to, carries them along in ways of its own.
bool plainAttributes(const aiMesh& mesh) {
    if (!mesh.mTangents != !mesh.mBitangents || mesh.mNumBones > 0 || mesh.mNumAnimMeshes > 0) return false;
    for (unsigned k = 1; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++k)
        if (mesh.mTextureCoords[k] && !mesh.mTextureCoords[k - 1]) return false;
    for (unsigned k = 1; k < AI_MAX_NUMBER_OF_COLOR_SETS; ++k)
        if (mesh.mColors[k] && !mesh.mColors[k - 1]) return false;
    return true;
}

// Each vertex that a face uses; empty when a face has no corner or one beyond the vertices.
std::vector<bool> usedVertices(const aiMesh& mesh) {
    std::vector<bool> used(mesh.mNumVertices);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices == 0 || !face.mIndices) return {};
        for (unsigned k = 0; k < face.mNumIndices; ++k) {
            if (face.mIndices[k] >= mesh.mNumVertices) return {};
            used[face.mIndices[k]] = true;
        }
    }
    return used;
}

bool plainCoordinate(float value) { return std::fabs(value) <= kLargestCoordinate; }  // false for NaN

bool finiteVertex(const std::vector<Attribute>& attributes, unsigned v) {
    for (const Attribute& attribute : attributes)
        for (unsigned k = 0; k < attribute.width; ++k)
            if (!std::isfinite(attribute.values[std::size_t{v} * attribute.width + k])) return false;
    return true;
}

// A position's bits, with -0 as +0, and with coordinates smaller than
// kSmallCoordinate as 0 when `snapped`: two positions with unequal keys but
// equal snapped keys might be one to assimp.
struct PositionKey {
    std::uint32_t bits[3];
    bool operator==(const PositionKey& other) const { return std::memcmp(bits, other.bits, sizeof bits) == 0; }
};

PositionKey keyOf(const aiVector3D& position, bool snapped) {
    float coordinates[3] = {position.x + 0.0f, position.y + 0.0f, position.z + 0.0f};  // -0 + 0 is +0
    for (float& c : coordinates)
        if (snapped && std::fabs(c) < kSmallCoordinate) c = 0;
    PositionKey key;
    std::memcpy(key.bits, coordinates, sizeof key.bits);
    return key;
}

std::size_t hashOf(const PositionKey& key) {
    std::uint64_t hash = 0x9e3779b97f4a7c15u;
    for (std::uint32_t bits : key.bits) hash = (hash ^ bits) * 0xff51afd7ed558ccdu;
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

// The kept vertices by position: for each position, the last vertex kept
// there, and from each kept vertex the one kept there before it.
class PositionGroups {
public:
    PositionGroups(const aiVector3D* positions, unsigned vertices) : positions_(positions), previous_(vertices, kNone) {
        std::size_t size = 16;
        while (size < 2 * std::size_t{vertices}) size *= 2;
        slots_.assign(size, kNone);
    }
    // The slot of the position of vertex `v`: its last kept vertex, or kNone;
    // null when a kept vertex lies at a position that might be one with it.
    unsigned* slotOf(unsigned v) {
        const PositionKey key = keyOf(positions_[v], true);
        for (std::size_t s = hashOf(key) & (slots_.size() - 1);; s = (s + 1) & (slots_.size() - 1)) {
            if (slots_[s] == kNone) return &slots_[s];
            if (keyOf(positions_[slots_[s]], true) == key)
                return keyOf(positions_[slots_[s]], false) == keyOf(positions_[v], false) ? &slots_[s] : nullptr;
        }
    }
    unsigned previous(unsigned kept) const { return previous_[kept]; }
    void keep(unsigned& slot, unsigned v) {
        previous_[v] = slot;
        slot = v;
    }

private:
    const aiVector3D* positions_;
    std::vector<unsigned> slots_, previous_;
};

// How a mesh is joined: the new index of each used vertex, and the old index
// of each kept one, ascending.
struct MeshJoin {
    aiMesh* mesh = nullptr;
    std::vector<unsigned> newIndex, kept;
};

// False when assimp's step might join the mesh otherwise.
bool planJoin(aiMesh& mesh, MeshJoin& plan) {
    plan.mesh = &mesh;
    if (!mesh.HasPositions() || !mesh.HasFaces()) return true;  // assimp's step leaves it as it is
    if (!plainAttributes(mesh)) return false;
    const std::vector<bool> used = usedVertices(mesh);
    if (used.empty()) return false;
    const std::vector<Attribute> attributes = comparedAttributes(mesh);
    PositionGroups groups(mesh.mVertices, mesh.mNumVertices);
    plan.newIndex.assign(mesh.mNumVertices, kNone);
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        // assimp's search sorts the unused vertices too.
        const aiVector3D& p = mesh.mVertices[v];
        if (!plainCoordinate(p.x) || !plainCoordinate(p.y) || !plainCoordinate(p.z)) return false;
        if (!used[v]) continue;
        if (!finiteVertex(attributes, v)) return false;
        unsigned* slot = groups.slotOf(v);
        if (!slot) return false;
        unsigned match = kNone;  // the last one kept that it is like
        for (unsigned k = *slot; k != kNone; k = groups.previous(k)) {
            const Likeness likeness = compare(attributes, v, k);
            if (likeness == Likeness::doubtful) return false;
            if (likeness == Likeness::same && match == kNone) match = k;
        }
        if (match != kNone) {
            plan.newIndex[v] = plan.newIndex[match];
            continue;
        }
        plan.newIndex[v] = static_cast<unsigned>(plan.kept.size());
        plan.kept.push_back(v);
        groups.keep(*slot, v);
    }
    return true;
}

template <typename T>
void compact(T* values, const std::vector<unsigned>& kept) {
    if (!values) return;
    for (std::size_t k = 0; k < kept.size(); ++k) values[k] = values[kept[k]];  // kept[k] >= k
}

void applyJoin(const MeshJoin& plan) {
    aiMesh& mesh = *plan.mesh;
    if (plan.newIndex.empty()) return;
    compact(mesh.mVertices, plan.kept);
    compact(mesh.mNormals, plan.kept);
    compact(mesh.mTangents, plan.kept);
    compact(mesh.mBitangents, plan.kept);
    for (aiVector3D* set : mesh.mTextureCoords) compact(set, plan.kept);
    for (aiColor4D* set : mesh.mColors) compact(set, plan.kept);
    mesh.mNumVertices = static_cast<unsigned>(plan.kept.size());
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        aiFace& face = mesh.mFaces[f];
        for (unsigned k = 0; k < face.mNumIndices; ++k) face.mIndices[k] = plan.newIndex[face.mIndices[k]];
    }
}

}  // namespace

bool JoinVerticesAsAssimp(aiScene& scene) {
    std::vector<MeshJoin> plans(scene.mNumMeshes);
    for (unsigned m = 0; m < scene.mNumMeshes; ++m)
        if (!scene.mMeshes[m] || !planJoin(*scene.mMeshes[m], plans[m])) return false;
    for (const MeshJoin& plan : plans) applyJoin(plan);
    scene.mFlags |= AI_SCENE_FLAGS_NON_VERBOSE_FORMAT;
    return true;
}

const aiScene* JoinIdenticalVertices(Assimp::Importer& importer) {
    // The importer's own scene, which its own steps change in place too.
    aiScene* scene = const_cast<aiScene*>(importer.GetScene());
    if (!scene) return nullptr;
    if (JoinVerticesAsAssimp(*scene)) return scene;
    return importer.ApplyPostProcessing(aiProcess_JoinIdenticalVertices);
}

}  // namespace keelmark
