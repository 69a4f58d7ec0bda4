#pragma once
// Locating the first fault in a JSON text. The fast parser only says that a
// text is refused; this scan, run after such a refusal, says where and why.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace keelmark {

struct JsonSyntaxFault {
    std::size_t offset = 0;  // byte offset of the offending character
    std::string reason;
};

// The first place where `text` stops being one valid JSON value (RFC 8259,
// UTF-8): grammar, escapes, control characters in strings, UTF-8, nesting
// deeper than `maxDepth`, and numbers a double (or, without fraction and
// exponent, a 64-bit integer) cannot hold. None when the text is valid.
std::optional<JsonSyntaxFault> FindJsonSyntaxFault(std::string_view text, std::size_t maxDepth);

// The length of the UTF-8 sequence (1 to 4 bytes) that starts at `offset`, or
// 0 when the bytes there are not valid UTF-8 (overlong forms, surrogates and
// code points above U+10FFFF included). `offset` must lie inside `text`.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t offset);

struct TextPosition {
    std::size_t line = 1;    // counted from 1
    std::size_t column = 1;  // characters (not bytes) from the line's start, counted from 1
};
TextPosition PositionInText(std::string_view text, std::size_t offset);

}  // namespace keelmark
