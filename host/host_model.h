#pragma once
// The in-memory model behind the host model library. The C functions of
// ms_model.h work on these structures; the JSON loader fills them.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/ms_model.h"

struct msVertex {
    std::array<float, 3> position{};
    std::array<float, 2> uv{};
};

struct msTriangle {
    std::array<unsigned short, 3> indices{};
};

struct msMesh {
    std::string name;
    std::string comment;
    int material = -1;
    std::vector<msVertex> vertices;
    std::vector<msTriangle> triangles;
    std::vector<std::array<float, 3>> normals;  // the host's own; empty when it has none
};

struct msMaterial {
    std::string name;
    std::array<float, 4> ambient{0.2f, 0.2f, 0.2f, 1.0f};
    std::array<float, 4> diffuse{0.8f, 0.8f, 0.8f, 1.0f};
    std::array<float, 4> specular{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 4> emissive{0.0f, 0.0f, 0.0f, 1.0f};
    float transparency = 1.0f;
    std::string diffuseTexture;  // resolved path, empty when there is none
    std::string alphaTexture;
};

struct msModel {
    std::vector<std::unique_ptr<msMesh>> meshes;
    std::vector<std::unique_ptr<msMaterial>> materials;
    // The files it embeds, by name (msModel_AddEmbeddedFile).
    std::map<std::string, std::string, std::less<>> embeddedFiles;
};

namespace keelmark {

struct HostModelDeleter {
    void operator()(msModel* model) const { msModel_Destroy(model); }
};
using HostModelPtr = std::unique_ptr<msModel, HostModelDeleter>;

}  // namespace keelmark
