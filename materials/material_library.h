#pragma once
// The "material library" and "texture library" branches.

#include "document/node_tree.h"
#include "document/status.h"
#include "host/ms_model.h"
#include "materials/texture_cache.h"

namespace keelmark {

// Appends a "material library" branch (and, for the textures it names, a
// "texture library" branch) to the first top-level node of `tree`. A texture
// that cannot be read or decoded stops the build with a file error naming it;
// the nodes added before stay. A texture the host model embeds is read from
// it (msModel_FindEmbeddedFile). With a cache, converted textures are kept
// there and taken from it while their files are unchanged.
Status BuildMaterialLibrary(NodeTree& tree, msModel* host, TextureCache* cache = nullptr);

// Has `shared` prepare ahead the texture files that a build of the host
// model's materials will read (those it embeds are read from it then).
void PrepareTexturesAhead(msModel* host, SharedTextures& shared);

}  // namespace keelmark
