#pragma once
// Turns a scene read by assimp into the host model: one host mesh per mesh
// instance, in world coordinates with y up, texture coordinates from the top
// left, materials with their textures found beside the model file.

#include <map>
#include <string>
#include <vector>

#include "document/status.h"
#include "host/host_model.h"
#include "host/import/gltf_extras.h"

struct aiScene;

namespace keelmark {

struct SceneSettings {
    std::string sourceName;           // names the file in messages
    std::string folder;               // the model file's folder, for its texture paths
    bool zUp = false;                 // the scene is z-up and is turned y-up
    const GltfNodes* gltf = nullptr;  // the glTF file's own node data, for glTF scenes
    // A glTF file's images may lie outside its folder (else such an image is
    // refused). A texture of another format found outside it gets a notice.
    bool allowOutsideFiles = false;
    // A model beyond the limits of a host mesh or of the model file's mesh
    // buffer is simplified to fit, with a notice for each mesh, instead of refused.
    bool fit = false;
    // The files that embedded textures were written to, by the reference the
    // materials use ("*0", or the image's name).
    std::map<std::string, std::string> embeddedTextures;
    // The files that the images held in a glTF file and named only by its
    // material extras were written to, by image index.
    std::map<int, std::string> heldImages;
};

// On failure `model` is untouched and the status names the file and the cause.
// `notices` gets one line for each thing left out or changed.
Status SceneToHostModel(const aiScene& scene, const SceneSettings& settings, HostModelPtr& model,
                        std::vector<std::string>& notices);

// Where a material's texture reference is found: the file it names relative to
// `folder` (with either separator), else a file of its name beside the model,
// else one whose name differs only in case. When none exists, the path it
// names, so that the build reports it missing.
std::string FindTexture(const std::string& reference, const std::string& folder);

// `text` cut to at most `limit` bytes without splitting a UTF-8 character.
std::string CutAtCharacter(const std::string& text, std::size_t limit);

}  // namespace keelmark
