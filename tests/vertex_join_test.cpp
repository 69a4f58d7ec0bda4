// The import's own joining of identical vertices against assimp's joining
// step, both run on the same scene: the real models of the formats that get
// their vertices joined, generated meshes with near-duplicates on either side
// of the threshold, and random ones.

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/import/vertex_join.h"

namespace keelmark {
namespace {

const std::string kModels = std::string(KEELMARK_TEST_DATA) + "/models/";
constexpr unsigned kSteps = aiProcess_Triangulate | aiProcess_SortByPType;

// A mesh to hand both joins; an empty attribute is left out.
struct MeshData {
    std::vector<aiVector3D> positions, normals, tangents, bitangents;
    std::vector<std::vector<aiVector3D>> textureCoordinates;  // the sets, in order
    std::vector<aiColor4D> colours;
    std::vector<std::vector<unsigned>> faces;
    bool bone = false;
};

template <typename T>
T* CopyOf(const std::vector<T>& values) {
    if (values.empty()) return nullptr;
    T* copy = new T[values.size()];
    std::copy(values.begin(), values.end(), copy);
    return copy;
}

aiMesh* MakeMesh(const MeshData& data) {
    auto* mesh = new aiMesh;
    mesh->mNumVertices = static_cast<unsigned>(data.positions.size());
    mesh->mVertices = CopyOf(data.positions);
    mesh->mNormals = CopyOf(data.normals);
    mesh->mTangents = CopyOf(data.tangents);
    mesh->mBitangents = CopyOf(data.bitangents);
    for (std::size_t k = 0; k < data.textureCoordinates.size(); ++k) {
        mesh->mTextureCoords[k] = CopyOf(data.textureCoordinates[k]);
        mesh->mNumUVComponents[k] = 2;
    }
    mesh->mColors[0] = CopyOf(data.colours);
    mesh->mNumFaces = static_cast<unsigned>(data.faces.size());
    mesh->mFaces = new aiFace[data.faces.size()];
    for (std::size_t f = 0; f < data.faces.size(); ++f) {
        mesh->mFaces[f].mNumIndices = static_cast<unsigned>(data.faces[f].size());
        mesh->mFaces[f].mIndices = CopyOf(data.faces[f]);
    }
    if (data.bone) {
        mesh->mNumBones = 1;
        mesh->mBones = new aiBone* [1] { new aiBone };
        mesh->mBones[0]->mNumWeights = 1;
        mesh->mBones[0]->mWeights = new aiVertexWeight[1]{{0, 1.0f}};
    }
    return mesh;
}

// An importer holding a scene of the given meshes: it reads a small file, and
// its meshes are then put in place of the file's.
class GeneratedScene {
public:
    explicit GeneratedScene(const std::vector<MeshData>& meshes) {
        const std::string ply =
            "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
            "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
        scene_ = const_cast<aiScene*>(importer_.ReadFileFromMemory(ply.data(), ply.size(), kSteps, "ply"));
        if (!scene_) return;
        for (unsigned m = 0; m < scene_->mNumMeshes; ++m) delete scene_->mMeshes[m];
        delete[] scene_->mMeshes;
        scene_->mNumMeshes = static_cast<unsigned>(meshes.size());
        scene_->mMeshes = new aiMesh*[meshes.size()];
        for (std::size_t m = 0; m < meshes.size(); ++m) scene_->mMeshes[m] = MakeMesh(meshes[m]);
    }
    Assimp::Importer& importer() { return importer_; }
    aiScene& scene() { return *scene_; }
    explicit operator bool() const { return scene_ != nullptr; }

private:
    Assimp::Importer importer_;
    aiScene* scene_ = nullptr;
};

template <typename T>
void ExpectSameValues(const T* ours, const T* theirs, unsigned count, const char* what) {
    ASSERT_EQ(ours == nullptr, theirs == nullptr) << what;
    if (ours) {
        EXPECT_EQ(std::memcmp(ours, theirs, sizeof(T) * count), 0) << what;
    }
}

// The same vertices, bit for bit, and the same faces.
void ExpectSameMeshes(const aiScene& ours, const aiScene& theirs) {
    ASSERT_EQ(ours.mNumMeshes, theirs.mNumMeshes);
    EXPECT_EQ(ours.mFlags, theirs.mFlags);
    for (unsigned m = 0; m < ours.mNumMeshes; ++m) {
        SCOPED_TRACE("mesh " + std::to_string(m));
        const aiMesh& a = *ours.mMeshes[m];
        const aiMesh& b = *theirs.mMeshes[m];
        ASSERT_EQ(a.mNumVertices, b.mNumVertices);
        const unsigned n = a.mNumVertices;
        ExpectSameValues(a.mVertices, b.mVertices, n, "positions");
        ExpectSameValues(a.mNormals, b.mNormals, n, "normals");
        ExpectSameValues(a.mTangents, b.mTangents, n, "tangents");
        ExpectSameValues(a.mBitangents, b.mBitangents, n, "bitangents");
        for (unsigned k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++k)
            ExpectSameValues(a.mTextureCoords[k], b.mTextureCoords[k], n, "texture coordinates");
        for (unsigned k = 0; k < AI_MAX_NUMBER_OF_COLOR_SETS; ++k)
            ExpectSameValues(a.mColors[k], b.mColors[k], n, "colours");
        ASSERT_EQ(a.mNumFaces, b.mNumFaces);
        for (unsigned f = 0; f < a.mNumFaces; ++f) {
            ASSERT_EQ(a.mFaces[f].mNumIndices, b.mFaces[f].mNumIndices);
            ExpectSameValues(a.mFaces[f].mIndices, b.mFaces[f].mIndices, a.mFaces[f].mNumIndices, "face");
        }
    }
}

unsigned VertexCount(const aiScene& scene) {
    unsigned count = 0;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) count += scene.mMeshes[m]->mNumVertices;
    return count;
}

TEST(VertexJoin, EveryModelOfAJoiningFormatJoinsAsAssimpDoes) {
    const char* models[] = {
        "obj/spider/spider.obj",    "obj/avocado/avocado.obj", "fbx/box.fbx",      "fbx/cubes_with_names.fbx",
        "dae/cube_triangulate.dae", "dae/sphere.dae",          "3ds/fels.3ds",     "ply/cube.ply",
        "ply/cube_binary.ply",      "stl/Spider_ascii.stl",    "stl/triangle.stl", "../../../examples/ship/ship.obj"};
    for (const char* model : models) {
        SCOPED_TRACE(model);
        Assimp::Importer ours, late, theirs;
        ASSERT_TRUE(ours.ReadFile(kModels + model, kSteps));
        ASSERT_TRUE(late.ReadFile(kModels + model, kSteps));
        ASSERT_TRUE(theirs.ReadFile(kModels + model, kSteps | aiProcess_JoinIdenticalVertices));
        // None of them needs assimp's step; where a scene does, it runs after the read.
        EXPECT_TRUE(JoinVerticesAsAssimp(*const_cast<aiScene*>(ours.GetScene())));
        ExpectSameMeshes(*ours.GetScene(), *theirs.GetScene());
        ASSERT_TRUE(late.ApplyPostProcessing(aiProcess_JoinIdenticalVertices));
        ExpectSameMeshes(*late.GetScene(), *theirs.GetScene());
    }
}

// A mesh of one triangle per three positions, each with its own corners.
MeshData Triangles(std::vector<aiVector3D> positions) {
    MeshData mesh;
    for (unsigned v = 0; v + 2 < positions.size(); v += 3) mesh.faces.push_back({v, v + 1, v + 2});
    mesh.positions = std::move(positions);
    return mesh;
}

// Two triangles over the same three positions whose second triangle's first
// normal is off by `offset` along x.
MeshData NormalOff(float offset) {
    MeshData mesh = Triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    mesh.normals.assign(6, {0, 0, 1});
    mesh.normals[3].x = offset;
    return mesh;
}

MeshData WithTextureCoordinates(MeshData mesh, unsigned sets, float offset) {
    mesh.textureCoordinates.assign(sets, std::vector<aiVector3D>(mesh.positions.size(), {0.5f, 0.5f, 0}));
    mesh.textureCoordinates.back()[3].y += offset;
    return mesh;
}

struct GeneratedCase {
    const char* name;
    std::vector<MeshData> meshes;
    bool ours;                  // our join decides, rather than assimp's step
    unsigned vertices;          // in all meshes after joining
    bool assimpReadsIt = true;  // false where assimp's step would read past the vertices
};

std::vector<GeneratedCase> GeneratedCases() {
    MeshData signedZero = Triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-0.0f, 0, -0.0f}, {1, -0.0f, 0}, {0, 1, 0}});
    MeshData unused = Triangles({{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {5, 5, 5}});
    unused.faces = {{1, 2, 3}, {4, 3, 2}};
    MeshData cube;  // a corner of three faces, each with its own normal, and a point and a line there
    cube.positions.assign(9, {1, 1, 1});
    cube.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    cube.faces = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {4}, {2, 6}};
    MeshData between = NormalOff(0);  // the last normal is as near the first two as they are to each other
    between.positions.push_back({0, 0, 0});
    between.normals.push_back({0.75e-5f, 0, 1});
    between.normals[3].x = 1.5e-5f;
    between.faces.push_back({6, 1, 2});
    MeshData coloured = NormalOff(0);
    coloured.colours.assign(6, {1, 0.5f, 0.25f, 1});
    coloured.colours[3].r = 0;
    MeshData third = WithTextureCoordinates(NormalOff(0), 1, 0);  // its third coordinate
    third.textureCoordinates[0][3].z = 0.5f;
    MeshData tangents = NormalOff(0);
    tangents.tangents.assign(6, {1, 0, 0});
    tangents.bitangents.assign(6, {0, 1, 0});
    tangents.bitangents[3].z = 2e-5f;
    MeshData tangentsAlone = NormalOff(0);
    tangentsAlone.tangents.assign(6, {1, 0, 0});
    MeshData gap = WithTextureCoordinates(NormalOff(0), 2, 0);
    gap.textureCoordinates.front().clear();
    MeshData noFaces = Triangles({{0, 0, 0}, {0, 0, 0}});
    MeshData beyond = Triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    beyond.faces = {{0, 1, 3}};
    MeshData boned = NormalOff(0);
    boned.bone = true;
    const float tiny = 1e-30f, denormal = 1e-40f, small = 1e-16f, nan = std::nanf("");
    return {
        {"normals within the threshold join", {NormalOff(0.7e-5f)}, true, 3},
        {"normals beyond the threshold stay apart", {NormalOff(1.2e-5f)}, true, 4},
        {"a difference at the threshold is assimp's", {NormalOff(1e-5f)}, false, 0},
        {"a difference just below the threshold joins", {NormalOff(0.9952e-5f)}, true, 3},
        {"a difference just beyond the threshold stays apart", {NormalOff(1.0048e-5f)}, true, 4},
        {"+0 and -0 are one position", {signedZero}, true, 3},
        {"unused vertices go", {unused}, true, 3},
        {"a shared position keeps each of its normals once", {cube}, true, 3},
        {"a vertex like two kept ones joins the last of them", {between}, true, 4},
        {"further sets of texture coordinates follow the vertex joined",
         {WithTextureCoordinates(NormalOff(0), 2, 0.5f), WithTextureCoordinates(NormalOff(0), 3, 0.5f)},
         true,
         6},
        {"the first set of texture coordinates counts",
         {WithTextureCoordinates(NormalOff(0), 1, 2e-5f), third},
         true,
         8},
        {"colours follow the vertex joined", {coloured}, true, 3},
        {"tangents and bitangents count", {tangents}, true, 4},
        {"each mesh joins alone", {NormalOff(0), NormalOff(0), Triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})}, true, 9},
        {"a mesh without faces stays as it is", {noFaces, NormalOff(0)}, true, 5},
        {"a small coordinate alone is ours", {Triangles({{small, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}})}, true, 3},
        {"tiny coordinates near 0 are assimp's",
         {Triangles({{tiny, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}})},
         false,
         0},
        {"denormal coordinates near others are assimp's",
         {Triangles({{0, denormal, 0}, {1, 0, 0}, {0, 1, 0}, {0, 2 * denormal, 0}, {1, 0, 0}, {0, 1, 0}})},
         false,
         0},
        {"an unused vertex off the finite is assimp's",
         {Triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 0}})},
         false,
         0},
        {"a normal off the finite is assimp's", {NormalOff(nan)}, false, 0},
        {"tangents without bitangents are assimp's", {tangentsAlone}, false, 0},
        {"a set after a missing one is assimp's", {gap}, false, 0},
        {"bones are assimp's", {boned}, false, 0},
        {"a corner beyond the vertices is assimp's", {NormalOff(0), beyond}, false, 0, false},
    };
}

TEST(VertexJoin, GeneratedMeshesJoinAsAssimpDoes) {
    for (const GeneratedCase& c : GeneratedCases()) {
        SCOPED_TRACE(c.name);
        GeneratedScene ours(c.meshes), plain(c.meshes), theirs(c.meshes);
        ASSERT_TRUE(ours && plain && theirs);
        EXPECT_EQ(JoinVerticesAsAssimp(plain.scene()), c.ours);
        if (c.ours) {
            EXPECT_EQ(VertexCount(plain.scene()), c.vertices);
        }
        if (!c.assimpReadsIt) continue;
        ASSERT_TRUE(JoinIdenticalVertices(ours.importer()));
        ASSERT_TRUE(theirs.importer().ApplyPostProcessing(aiProcess_JoinIdenticalVertices));
        ExpectSameMeshes(ours.scene(), theirs.scene());
    }
}

// Many vertices over a few positions, under faces that leave some of them
// unused, with normals and texture coordinates on a few steps: either
// together or well apart, or, `chained`, each normal like its neighbours on
// either side, so that a vertex is often like two kept ones.
MeshData RandomMesh(std::mt19937& random, bool chained) {
    std::uniform_int_distribution<int> pick(0, 3), corner(0, 599);
    const float steps[4] = {0, 0.3e-5f, 3e-5f, 6e-5f};
    MeshData mesh;
    mesh.textureCoordinates.resize(1);
    for (int v = 0; v < 600; ++v) {
        // y is +0 or -0
        mesh.positions.push_back({static_cast<float>(pick(random)) - 1.5f, 0.0f * static_cast<float>(pick(random) - 2),
                                  static_cast<float>(pick(random) % 2)});
        const float normal = chained ? static_cast<float>(pick(random)) * 0.6e-5f : steps[pick(random)];
        mesh.normals.push_back({normal, 0, 1});
        mesh.textureCoordinates[0].push_back({0.5f, 0.5f + steps[pick(random) % 2 * 2], 0});
    }
    for (int f = 0; f < 150; ++f)
        mesh.faces.push_back({static_cast<unsigned>(corner(random)), static_cast<unsigned>(corner(random)),
                              static_cast<unsigned>(corner(random))});
    return mesh;
}

TEST(VertexJoin, RandomNearDuplicatesJoinAsAssimpDoes) {
    std::mt19937 random(20);
    for (const bool chained : {false, true}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE((chained ? "chained, round " : "round ") + std::to_string(round));
            const std::vector<MeshData> meshes = {RandomMesh(random, chained), RandomMesh(random, chained)};
            GeneratedScene ours(meshes), theirs(meshes);
            ASSERT_TRUE(ours && theirs);
            EXPECT_TRUE(JoinVerticesAsAssimp(ours.scene()));
            ASSERT_TRUE(theirs.importer().ApplyPostProcessing(aiProcess_JoinIdenticalVertices));
            ExpectSameMeshes(ours.scene(), theirs.scene());
        }
    }
}

}  // namespace
}  // namespace keelmark
