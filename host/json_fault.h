#pragma once
// Where a JSON text goes wrong. The fast parser only says that it refuses a
// text; this, run after such a refusal, says where and why.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace keelmark {

struct JsonFault {
    std::size_t line = 1;    // counted from 1
    std::size_t column = 1;  // characters (not bytes) from the line's start, counted from 1
    std::string reason;
};

// The first fault in `text` as one JSON value (RFC 8259, UTF-8) that a parser
// limited to `maxDepth` levels of nesting and to numbers a double (or, without
// fraction and exponent, a 64-bit integer) can hold refuses; none when there is
// none. The place is where the fault was noticed: the last character read.
std::optional<JsonFault> LocateJsonFault(std::string_view text, std::size_t maxDepth);

}  // namespace keelmark
