#pragma once
// A texture of the texture library decoded for the preview: a "MIP0" TGA
// block into RGBA pixels in the order it is stored (the texture library
// keeps every TGA top row first, whatever its descriptor says), a "MIPS" DDS
// file into its compressed blocks as it holds them.

#include <optional>
#include <string>

#include "document/node_tree.h"
#include "preview/scene.h"

namespace keelmark::preview {

// The texture `stored` (a child of a "texture library") ready for upload, or
// nothing with `fault` saying why it cannot be drawn.
std::optional<SceneTexture> DecodeStoredTexture(const UtfNode* stored, std::string& fault);

}  // namespace keelmark::preview
