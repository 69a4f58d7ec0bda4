#pragma once
// The 32-bit id of a name, used for mesh library ids, material ids and the
// name registry. A CRC-32 over the lower-cased name whose table is built with
// arithmetic (sign-copying) shifts, as the game's own files were made.

#include <cstdint>
#include <string_view>

namespace keelmark {

std::uint32_t NameHash(std::string_view name);

}  // namespace keelmark
