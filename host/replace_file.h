#pragma once
// Writing a whole file so that readers never see it half written.

#include <string>
#include <string_view>

#include "document/status.h"

namespace keelmark {

// Writes `bytes` to a temporary file in the folder of `path` and renames it
// over `path` when complete. On failure the temporary file is removed, an
// existing `path` is left as it was, and the status names `path` and the cause.
Status ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace keelmark
