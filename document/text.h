#pragma once
// Small text rules shared across the builders: ASCII lower case, and path
// components, where both '/' and '\' separate folders.

#include <string_view>

namespace keelmark {

// Lower-cases ASCII capitals only; every other byte stays as it is.
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// The last component of a path: the text after its last separator.
constexpr std::string_view FileNameOf(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// The folder part of a path: the text before its last separator, empty without one.
constexpr std::string_view FolderOf(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? std::string_view{} : path.substr(0, separator);
}

}  // namespace keelmark
