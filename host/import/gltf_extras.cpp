#include "host/import/gltf_extras.h"

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace keelmark {
namespace {

using simdjson::dom::array;
using simdjson::dom::element;

// The binary container: a 12-byte header ("glTF", version, total length), then
// chunks of a 4-byte length, a 4-byte type and the data; the first chunk is the
// JSON text, the second, when there is one, the binary buffer. Each chunk is
// padded to 4 bytes. All numbers little-endian.
constexpr std::string_view kBinaryMagic = "glTF";
// The four letters read as a little-endian number: J, 0x4A, comes first in the file and is the
// lowest byte.
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;    // "JSON"
constexpr std::uint32_t kBinaryChunk = 0x004E4942;  // "BIN\0"
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kChunkHeaderSize = 8;

// The caller makes sure that four bytes lie at `offset`. The top byte is widened to unsigned
// before the shift, since 0x80 or more shifted by 24 does not fit an int.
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
    // The size check above leaves at least 20 bytes, so the subtraction cannot wrap; a file of 100
    // bytes allows a JSON chunk of up to 80.
    if (length > bytes.size() - kHeaderSize - kChunkHeaderSize) {
        fault = "the JSON chunk runs past the end of the file";
        return {};
    }
    return bytes.substr(kHeaderSize + kChunkHeaderSize, length);
}

std::string commentOf(element object) {
    std::string_view comment;
    // simdjson carries the first error along the chain, so absent extras, an absent key and a
    // value that is no string all end here.
    if (object["extras"]["comment"].get_string().get(comment) != simdjson::SUCCESS) return {};
    return std::string(comment);
}

// The entries of the array under `key`; none when there is no such array.
std::vector<element> arrayOf(element object, std::string_view key) {
    array list;
    if (object[key].get_array().get(list) != simdjson::SUCCESS) return {};
    return std::vector<element>(list.begin(), list.end());
}

// Keeps order and repeats and drops what is no index into the list: with a count of 3, [2, 5, -1,
// 0] gives 2 and 0.
std::vector<int> indicesIn(const std::vector<element>& list, std::size_t count) {
    std::vector<int> indices;
    for (element entry : list) {
        std::uint64_t index;
        if (entry.get_uint64().get(index) == simdjson::SUCCESS && index < count)
            indices.push_back(static_cast<int>(index));
    }
    return indices;
}

GltfNode readNode(element node, const std::vector<std::string>& meshComments, std::size_t nodeCount) {
    GltfNode result;
    std::string_view name;
    result.named = node["name"].get_string().get(name) == simdjson::SUCCESS && !name.empty();
    result.comment = commentOf(node);
    std::uint64_t mesh;
    if (result.comment.empty() && node["mesh"].get_uint64().get(mesh) == simdjson::SUCCESS &&
        mesh < meshComments.size())
        result.comment = meshComments[mesh];
    result.children = indicesIn(arrayOf(node, "children"), nodeCount);
    return result;
}

std::optional<float> finiteNumber(element value) {
    double number;
    // Tested after narrowing: 1e39 is finite as a double but infinite as a float.
    if (value.get_double().get(number) != simdjson::SUCCESS || !std::isfinite(static_cast<float>(number)))
        return std::nullopt;
    return static_cast<float>(number);
}

// All or nothing: three components, or one that is no finite number, give no colour rather than a
// partly filled one.
std::optional<std::array<float, 4>> colourIn(element extras, std::string_view key) {
    const std::vector<element> components = arrayOf(extras, key);
    if (components.size() != 4) return std::nullopt;
    std::array<float, 4> colour;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<float> component = finiteNumber(components[i]);
        if (!component) return std::nullopt;
        colour[i] = *component;
    }
    return colour;
}

// The bytes of the .glb file's binary chunk, which follows its JSON chunk; empty when there is none.
std::string_view binaryChunk(std::string_view bytes, std::string_view json) {
    if (bytes.substr(0, kBinaryMagic.size()) != kBinaryMagic) return {};
    std::size_t at = kHeaderSize + kChunkHeaderSize + json.size();
    // Rounds up over the padding: a JSON text of 45 bytes ends at 65, and the next chunk starts at
    // 68. The outer remainder keeps an aligned 64 from moving to 68.
    at += (4 - at % 4) % 4;
    // In this order the subtraction cannot wrap, and the chunk's type is read only when its whole
    // header is there.
    if (at > bytes.size() || bytes.size() - at < kChunkHeaderSize || readLittle32(bytes, at + 4) != kBinaryChunk)
        return {};
    return bytes.substr(at + kChunkHeaderSize).substr(0, readLittle32(bytes, at));
}

// The bytes of a buffer view into the binary chunk (buffer 0 without a URI); empty when it is another or out of range.
std::string_view viewBytes(element root, std::uint64_t view, std::string_view binary) {
    const std::vector<element> views = arrayOf(root, "bufferViews");
    const std::vector<element> buffers = arrayOf(root, "buffers");
    std::uint64_t buffer = 0, offset = 0, length = 0;
    // A first buffer with a URI keeps its bytes elsewhere, so offsets into it mean nothing in the
    // binary chunk.
    if (view >= views.size() || buffers.empty() || buffers[0]["uri"].error() == simdjson::SUCCESS) return {};
    const element entry = views[view];
    if (entry["buffer"].get_uint64().get(buffer) != simdjson::SUCCESS || buffer != 0) return {};
    if (entry["byteOffset"].get_uint64().get(offset) != simdjson::SUCCESS) offset = 0;
    if (entry["byteLength"].get_uint64().get(length) != simdjson::SUCCESS) return {};
    // Compares with what is left after the offset, because offset + length could wrap: in a chunk
    // of 100 bytes, offset 60 allows a length of 40 but not 41.
    if (offset > binary.size() || length > binary.size() - offset) return {};
    return binary.substr(offset, length);
}

GltfImage readImage(element root, element image, std::string_view binary) {
    GltfImage result;
    std::string_view uri, mimeType, name;
    if (image["name"].get_string().get(name) == simdjson::SUCCESS) result.name = name;
    std::uint64_t view;
    // A URI is tried first, and a data URI does not fall through to the buffer view.
    if (image["uri"].get_string().get(uri) == simdjson::SUCCESS) {
        if (!uri.starts_with("data:")) result.uri = uri;
    } else if (image["bufferView"].get_uint64().get(view) == simdjson::SUCCESS) {
        result.held = viewBytes(root, view, binary);
    }
    const bool jpeg = image["mimeType"].get_string().get(mimeType) == simdjson::SUCCESS && mimeType == "image/jpeg";
    result.extension = jpeg ? "jpg" : "png";
    return result;
}

// The image of the texture that `reference` ({"index": N}) names; -1 when there is none.
int imageOf(simdjson::simdjson_result<element> reference, const std::vector<element>& textures,
            std::size_t imageCount) {
    // Two steps, each checked: the reference gives a texture, the texture its source image. Index
    // 1 into textures whose sources are 0 and 2 gives image 2. A missing parent object arrives as
    // an error in `reference` and also ends in -1.
    std::uint64_t texture, source;
    if (reference["index"].get_uint64().get(texture) != simdjson::SUCCESS || texture >= textures.size()) return -1;
    if (textures[texture]["source"].get_uint64().get(source) != simdjson::SUCCESS || source >= imageCount) return -1;
    return static_cast<int>(source);
}

GltfMaterial readMaterial(element material, const std::vector<element>& textures, std::size_t imageCount) {
    GltfMaterial result;
    std::string_view name;
    if (material["name"].get_string().get(name) == simdjson::SUCCESS) result.name = name;
    result.baseColourImage = imageOf(material["pbrMetallicRoughness"]["baseColorTexture"], textures, imageCount);
    element pbr;
    if (material["pbrMetallicRoughness"].get(pbr) == simdjson::SUCCESS)
        result.baseColour = colourIn(pbr, "baseColorFactor");
    element extras;
    if (material["extras"].get(extras) != simdjson::SUCCESS) return result;
    result.ambient = colourIn(extras, "ambient");
    result.diffuse = colourIn(extras, "diffuse");
    result.specular = colourIn(extras, "specular");
    result.emissive = colourIn(extras, "emissive");
    element transparency;
    if (extras["transparency"].get(transparency) == simdjson::SUCCESS) result.transparency = finiteNumber(transparency);
    result.alphaImage = imageOf(extras["alphaTexture"], textures, imageCount);
    return result;
}

// A primitive as the scene importer turns it into triangles.
struct Primitive {
    int material = -1;  // -1 where it has none
    std::size_t triangles = 0;
};

// The count of the accessor `index` refers to; 0 when there is none.
std::uint64_t accessorCount(simdjson::simdjson_result<element> index, const std::vector<element>& accessors) {
    std::uint64_t accessor, count;
    if (index.get_uint64().get(accessor) != simdjson::SUCCESS || accessor >= accessors.size()) return 0;
    if (accessors[accessor]["count"].get_uint64().get(count) != simdjson::SUCCESS) return 0;
    return count;
}

// The triangles a primitive states: of its indices, else of its positions, by its mode.
std::size_t statedTriangles(element primitive, const std::vector<element>& accessors) {
    constexpr std::uint64_t kTriangles = 4, kStrip = 5, kFan = 6;
    std::uint64_t mode;
    if (primitive["mode"].get_uint64().get(mode) != simdjson::SUCCESS) mode = kTriangles;
    std::uint64_t corners = accessorCount(primitive["indices"], accessors);
    if (primitive["indices"].error() != simdjson::SUCCESS)
        corners = accessorCount(primitive["attributes"]["POSITION"], accessors);
    if (mode == kTriangles) return static_cast<std::size_t>(corners / 3);
    if (mode == kStrip || mode == kFan) return static_cast<std::size_t>(corners > 2 ? corners - 2 : 0);
    return 0;
}

std::vector<std::vector<Primitive>> primitivesOf(element root, std::size_t materialCount) {
    const std::vector<element> accessors = arrayOf(root, "accessors");
    std::vector<std::vector<Primitive>> meshes;
    for (element mesh : arrayOf(root, "meshes")) {
        std::vector<Primitive>& primitives = meshes.emplace_back();
        for (element primitive : arrayOf(mesh, "primitives")) {
            std::uint64_t material;
            const bool valid =
                primitive["material"].get_uint64().get(material) == simdjson::SUCCESS && material < materialCount;
            primitives.push_back({valid ? static_cast<int>(material) : -1, statedTriangles(primitive, accessors)});
        }
    }
    return meshes;
}

std::vector<int> meshOfEachNode(element root, std::size_t meshCount) {
    std::vector<int> meshes;
    for (element node : arrayOf(root, "nodes")) {
        std::uint64_t mesh;
        meshes.push_back(
            node["mesh"].get_uint64().get(mesh) == simdjson::SUCCESS && mesh < meshCount ? static_cast<int>(mesh) : -1);
    }
    return meshes;
}

// The meshes in the order the scene importer meets them: going through the
// scene shown, each node's children before its own mesh, each node and mesh
// once (without recursion, so that a deep tree cannot exhaust the stack).
std::vector<int> meshesMet(const GltfNodes& nodes, const std::vector<int>& nodeMesh, std::size_t meshCount) {
    std::vector<int> met;
    std::vector<bool> nodeSeen(nodes.nodes.size()), meshSeen(meshCount);
    struct Step {
        int node;
        std::size_t child;
    };
    for (int root : nodes.roots) {
        if (nodeSeen[static_cast<std::size_t>(root)]) continue;
        nodeSeen[static_cast<std::size_t>(root)] = true;
        std::vector<Step> path{{root, 0}};
        while (!path.empty()) {
            Step& step = path.back();
            const std::vector<int>& children = nodes.nodes[static_cast<std::size_t>(step.node)].children;
            if (step.child < children.size()) {
                const int child = children[step.child++];
                if (!nodeSeen[static_cast<std::size_t>(child)]) {
                    nodeSeen[static_cast<std::size_t>(child)] = true;
                    path.push_back({child, 0});
                }
                continue;
            }
            const int mesh = nodeMesh[static_cast<std::size_t>(step.node)];
            path.pop_back();
            if (mesh < 0 || meshSeen[static_cast<std::size_t>(mesh)]) continue;
            meshSeen[static_cast<std::size_t>(mesh)] = true;
            met.push_back(mesh);
        }
    }
    return met;
}

// Fills in the material order and the stated triangles from the meshes the importer meets.
void replayImport(const std::vector<int>& met, const std::vector<std::vector<Primitive>>& meshes, GltfNodes& nodes) {
    std::vector<bool> materialSeen(nodes.materials.size());
    for (int mesh : met) {
        for (const Primitive& primitive : meshes[static_cast<std::size_t>(mesh)]) {
            nodes.statedTriangles += primitive.triangles;
            if (primitive.material < 0 || materialSeen[static_cast<std::size_t>(primitive.material)]) continue;
            materialSeen[static_cast<std::size_t>(primitive.material)] = true;
            nodes.materialOrder.push_back(primitive.material);
        }
    }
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
    const std::string_view binary = binaryChunk(bytes, text);
    for (element image : arrayOf(root, "images")) result.images.push_back(readImage(root, image, binary));
    const std::vector<element> textures = arrayOf(root, "textures");
    for (element material : arrayOf(root, "materials"))
        result.materials.push_back(readMaterial(material, textures, result.images.size()));

    const std::vector<element> scenes = arrayOf(root, "scenes");
    std::uint64_t shown = 0;
    if (root["scene"].get_uint64().get(shown) != simdjson::SUCCESS) shown = 0;
    if (shown < scenes.size()) result.roots = indicesIn(arrayOf(scenes[shown], "nodes"), result.nodes.size());
    const std::vector<int> nodeMesh = meshOfEachNode(root, meshComments.size());
    replayImport(meshesMet(result, nodeMesh, meshComments.size()), primitivesOf(root, result.materials.size()), result);
    out = std::move(result);
    return Status::Ok();
}

}  // namespace keelmark
