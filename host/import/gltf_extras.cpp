#include "host/import/gltf_extras.h"

#include <simdjson.h>

#include <cstdint>
#include <cstring>

namespace keelmark {
namespace {

using simdjson::dom::array;
using simdjson::dom::element;

// The binary container: a 12-byte header ("glTF", version, total length), then
// chunks of a 4-byte length, a 4-byte type and the data; the first chunk is the
// JSON text. All numbers little-endian.
constexpr std::string_view kBinaryMagic = "glTF";
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kChunkHeaderSize = 8;

std::uint32_t readLittle32(std::string_view bytes, std::size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The JSON text of the file, or an empty view with `fault` set.
std::string_view jsonText(std::string_view bytes, std::string& fault) {
    if (bytes.substr(0, kBinaryMagic.size()) != kBinaryMagic) return bytes;
    if (bytes.size() < kHeaderSize + kChunkHeaderSize) {
        fault = "the binary glTF header is cut short";
        return {};
    }
    const std::uint32_t length = readLittle32(bytes, kHeaderSize);
    if (readLittle32(bytes, kHeaderSize + 4) != kJsonChunk) {
        fault = "the first chunk of the binary glTF file is not its JSON";
        return {};
    }
    if (length > bytes.size() - kHeaderSize - kChunkHeaderSize) {
        fault = "the JSON chunk runs past the end of the file";
        return {};
    }
    return bytes.substr(kHeaderSize + kChunkHeaderSize, length);
}

std::string commentOf(element object) {
    std::string_view comment;
    if (object["extras"]["comment"].get_string().get(comment) != simdjson::SUCCESS) return {};
    return std::string(comment);
}

// The entries of the array under `key`; none when there is no such array.
std::vector<element> arrayOf(element object, std::string_view key) {
    array list;
    if (object[key].get_array().get(list) != simdjson::SUCCESS) return {};
    return std::vector<element>(list.begin(), list.end());
}

std::vector<int> indicesIn(const std::vector<element>& list, std::size_t count) {
    std::vector<int> indices;
    for (element entry : list) {
        std::uint64_t index;
        if (entry.get_uint64().get(index) == simdjson::SUCCESS && index < count) indices.push_back(static_cast<int>(index));
    }
    return indices;
}

GltfNode readNode(element node, const std::vector<std::string>& meshComments, std::size_t nodeCount) {
    GltfNode result;
    std::string_view name;
    result.named = node["name"].get_string().get(name) == simdjson::SUCCESS && !name.empty();
    result.comment = commentOf(node);
    std::uint64_t mesh;
    if (result.comment.empty() && node["mesh"].get_uint64().get(mesh) == simdjson::SUCCESS && mesh < meshComments.size())
        result.comment = meshComments[mesh];
    result.children = indicesIn(arrayOf(node, "children"), nodeCount);
    return result;
}

}  // namespace

Status ReadGltfNodes(std::string_view bytes, const std::string& sourceName, GltfNodes& out) {
    std::string fault;
    const std::string_view text = jsonText(bytes, fault);
    if (!fault.empty()) return Status::BadFile(sourceName, fault);
    simdjson::dom::parser parser;
    element root;
    if (const auto error = parser.parse(simdjson::padded_string(text)).get(root); error != simdjson::SUCCESS)
        return Status::BadFile(sourceName, std::string("not readable as glTF JSON: ") + simdjson::error_message(error));

    std::vector<std::string> meshComments;
    for (element mesh : arrayOf(root, "meshes")) meshComments.push_back(commentOf(mesh));
    const std::vector<element> nodes = arrayOf(root, "nodes");
    GltfNodes result;
    for (element node : nodes) result.nodes.push_back(readNode(node, meshComments, nodes.size()));

    const std::vector<element> scenes = arrayOf(root, "scenes");
    std::uint64_t shown = 0;
    if (root["scene"].get_uint64().get(shown) != simdjson::SUCCESS) shown = 0;
    if (shown < scenes.size()) result.roots = indicesIn(arrayOf(scenes[shown], "nodes"), result.nodes.size());
    out = std::move(result);
    return Status::Ok();
}

}  // namespace keelmark
