// Parses any bytes as a container, looks names up in it and copies it into a
// document; what it copied is written back and must read back the same.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/mesh_library_name.h"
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

const std::string& scratchFile() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("keelmark-utf-fuzz-" + std::to_string(getpid()))).string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MeshNameRegistry::instance().reset();
    const UtfImage image{"input", ImageBytes(data, data + size)};
    std::vector<ImageEntry> entries;
    if (!ParseUtfImage(image, entries).ok()) return 0;
    for (std::size_t start = 0; start < entries.size() && start < 4; ++start) {
        const int found = FindInImage(entries, entries[entries.size() - 1 - start].name, start);
        if (found < -1 || found >= static_cast<int>(entries.size())) std::abort();
    }
    NodeTree tree;
    InsertImage(entries, tree, nullptr, 0);

    NameDictionary names;
    if (!WriteUtfFile(tree, names, scratchFile()).ok()) std::abort();
    NodeTree back;
    if (!LoadUtfFile(scratchFile(), back).ok() || outline(back) != outline(tree)) std::abort();
    return 0;
}
