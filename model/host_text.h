#pragma once
// Texts read from the host model, through the 256-byte buffers the host library fills.

#include <string>
#include <string_view>

#include "document/text.h"  // IsMarkerName, for the callers that read mesh names
#include "host/ms_model.h"

namespace keelmark {

// At most 255 characters.
std::string MeshName(msMesh* mesh);
std::string MeshComment(msMesh* mesh);

// The name of the material at `index`; empty when there is no such material.
std::string MaterialName(msModel* host, int index);

}  // namespace keelmark
