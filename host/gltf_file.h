#pragma once
// Saving the host model as a glTF 2.0 scene: one node per part (the meshes of
// one name) with a primitive per mesh, each marker mesh a node of its own with
// its comment in the node's "extras", the materials with their PNG textures.

#include <string>

#include "document/status.h"
#include "host/host_api.h"
#include "host/host_model.h"

namespace keelmark::inline host_api {

// Writes `path`: a .glb file holds the JSON, the geometry and the PNG images in
// one binary file; any other name gets a .gltf text file with its geometry
// inline and its images referred to by their paths relative to its folder.
// Texture paths that do not name PNG files are left out. The file is replaced
// only when complete.
KEELMARK_HOST_API Status SaveGltf(const msModel& model, const std::string& path);

}  // namespace keelmark::inline host_api
