#pragma once
// Texts read from the host model, through the 256-byte buffers the host library fills.

#include <cstring>
#include <string>
#include <string_view>

#include "document/text.h"  // IsMarkerName, for the callers that read mesh names
#include "host/ms_model.h"

namespace keelmark {

inline constexpr int kHostTextSize = 256;

// What a host getter writes into a buffer of kHostTextSize bytes, up to its
// first zero byte; a host that leaves no zero gives the whole buffer, never
// what lies past it.
template <class Object>
std::string ReadHostText(void (*get)(Object*, char*, int), Object* object) {
    char buffer[kHostTextSize] = {};
    get(object, buffer, kHostTextSize);
    return std::string(buffer, strnlen(buffer, kHostTextSize));
}

// At most 255 characters from a host that ends its texts with a zero byte.
std::string MeshName(msMesh* mesh);
std::string MeshComment(msMesh* mesh);

// The name of the material at `index`; empty when there is no such material.
std::string MaterialName(msModel* host, int index);

}  // namespace keelmark
