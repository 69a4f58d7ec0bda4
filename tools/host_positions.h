#pragma once
// The vertex positions of the host model, read once into memory. The tools
// work out their whole result on this copy and write it back only when they
// have nothing to refuse, so a refused tool leaves the host model untouched.

#include <string>
#include <vector>

#include "host/ms_model.h"
#include "model/vec3.h"

namespace keelmark {

struct MeshPositions {
    std::string name;  // at most 255 characters, as the host hands it out
    std::vector<Vec3> positions;
};

// One entry per host mesh, in host mesh order.
using ModelPositions = std::vector<MeshPositions>;

ModelPositions ReadPositions(msModel* host);

// Writes every position back; `positions` must have been read from this model
// with no mesh or vertex added since. Vertex normals are not touched.
void WritePositions(msModel* host, const ModelPositions& positions);

}  // namespace keelmark
