#pragma once
// Small text rules shared across the builders: ASCII lower case, and path
// components, where both '/' and '\' separate folders.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace keelmark {

// Lower-cases ASCII capitals only; every other byte stays as it is.
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string AsciiLowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = AsciiLower(c);
    return lower;
}

// The extension of the path's file name, lower-cased, without its dot ("glb");
// empty when there is none.
inline std::string LowerExtensionOf(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension().string();
    return extension.empty() ? extension : AsciiLowerCase(std::string_view(extension).substr(1));
}

constexpr bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The text without the white space at either end: the name a node is stored under.
constexpr std::string_view TrimWhiteSpace(std::string_view text) {
    while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

// A marker mesh describes a hardpoint; its name begins with '*' or '!'.
constexpr bool IsMarkerName(std::string_view name) { return !name.empty() && (name[0] == '*' || name[0] == '!'); }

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

// The last `count` components of a path, with the separators the path has
// between them (the whole path when it has fewer), and how many of the
// `count` it lacks at the front.
struct PathTail {
    std::string_view text;
    std::size_t missing = 0;
};

constexpr PathTail LastComponents(std::string_view path, std::size_t count) {
    std::size_t separators = 0;
    for (std::size_t i = path.size(); i-- > 0;) {
        if (IsPathSeparator(path[i]) && ++separators == count) return {path.substr(i + 1), 0};
    }
    return {path, count - 1 - separators};
}

// The separator a path uses: its last one, '\\' when it has none.
constexpr char SeparatorOf(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? '\\' : path[separator];
}

}  // namespace keelmark
