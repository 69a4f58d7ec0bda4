// Parses any bytes as a container, looks names up in it and copies it into a
// document; loading the same bytes as a file must give the same document or
// the same refusal, and what was copied is written back and must read back
// the same.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document/mesh_name_registry.h"
#include "utf/document_walk.h"
#include "utf/utf_reader.h"
#include "utf/utf_writer.h"

namespace {

using namespace keelmark;

std::string_view trimmed(std::string_view name) {
    const char* blanks = " \t\n\r\v\f";
    const std::size_t first = name.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return name.substr(first, name.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> outline(const NodeTree& tree) {
    std::vector<std::string> lines;
    utf::WalkDocument(tree, [&](const UtfNode& node, std::size_t depth) {
        std::string line = std::to_string(depth) + ":" + std::string(trimmed(node.name()));
        if (const DataBlock* data = node.data()) line += "=" + std::string(data->begin(), data->end());
        lines.push_back(std::move(line));
    });
    return lines;
}

// A file of the fuzzer's own, removed when the fuzzer exits.
struct ScratchFile {
    explicit ScratchFile(const char* use)
        : path((std::filesystem::temp_directory_path() / ("keelmark-utf-fuzz-" + std::to_string(getpid()) + use))
                   .string()) {}
    ~ScratchFile() { std::remove(path.c_str()); }
    const std::string path;
};

// Loads the input bytes from a file; the outline, or nothing when refused.
std::optional<std::vector<std::string>> loadedOutline(const std::uint8_t* data, std::size_t size) {
    static const ScratchFile input("-input");
    const std::string& path = input.path;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        const bool written = std::fwrite(data, 1, size, file) == size;
        if (std::fclose(file) != 0 || !written) std::abort();
    } else {
        std::abort();
    }
    NodeTree tree;
    if (!LoadUtfFile(path, tree).ok()) {
        if (tree.nodeCount() != 0) std::abort();
        return std::nullopt;
    }
    return outline(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MeshNameRegistry::instance().reset();
    const UtfImage image{"input", ImageBytes(data, data + size)};
    std::vector<ImageEntry> entries;
    const std::optional<std::vector<std::string>> loaded = loadedOutline(data, size);
    if (!ParseUtfImage(image, entries).ok()) {
        if (loaded) std::abort();
        return 0;
    }
    for (std::size_t start = 0; start < entries.size() && start < 4; ++start) {
        const int found = FindInImage(entries, entries[entries.size() - 1 - start].name, start);
        if (found < -1 || found >= static_cast<int>(entries.size())) std::abort();
    }
    NodeTree tree;
    InsertImage(entries, tree, nullptr, 0);
    if (!loaded || *loaded != outline(tree)) std::abort();

    static const ScratchFile written("-written");
    NameDictionary names;
    if (!WriteUtfFile(tree, names, written.path).ok()) std::abort();
    NodeTree back;
    if (!LoadUtfFile(written.path, back).ok() || outline(back) != outline(tree)) std::abort();
    return 0;
}
