#pragma once
// Judging a model file by its size and its first bytes before the rest of it
// is read, so that a file of gigabytes that is no model is refused at once.

#include <cstdint>
#include <string>
#include <string_view>

#include "document/file_reader.h"
#include "document/status.h"

namespace keelmark {

// The largest host model or glTF file read: far above what a model the game
// can hold needs.
inline constexpr std::uint64_t kMaxModelFileSize = std::uint64_t{1} << 30;

// Refuses the opened `file` when it is larger than kMaxModelFileSize, or when
// it begins neither with '{' after white space (a JSON text) nor, when `magic`
// is not empty, with `magic`. `kind` names the file's kind in the message
// ("host model"); a file of white space alone is left to the parser.
Status CheckModelFileStart(FileReader& file, const std::string& path, const char* kind, std::string_view magic = {});

}  // namespace keelmark
