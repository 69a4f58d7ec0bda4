#pragma once
// What a model file says it holds, to be compared with what the scene
// importer made of it: the importer drops faces it cannot use (a corner
// beyond the vertices) with at most a line in its log.

#include <cstddef>
#include <optional>
#include <string>

#include "host/import/gltf_extras.h"

struct aiScene;

namespace keelmark {

struct StatedCount {
    std::size_t count = 0;
    const char* what = "triangles";  // "triangles", or "faces" where the file counts polygons
};

// The count stated by a glTF file's index accessors (`gltf`, for the glTF
// formats), a PLY file's face element or a binary STL file's header; none
// for the other formats or a file that states none.
std::optional<StatedCount> StatedCountOf(const std::string& format, const std::string& path, const GltfNodes* gltf);

// A notice of how many of the stated triangles or faces the scene lacks; none
// when it lacks none.
std::optional<std::string> LeftOutNotice(const aiScene& scene, const StatedCount& stated);

}  // namespace keelmark
