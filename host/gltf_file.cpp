#include "host/gltf_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

#include "document/byte_order.h"
#include "document/file_reader.h"
#include "document/replacing_file.h"
#include "document/text.h"
#include "host/json_writer.h"

// A .glb file, little-endian:
//   0   u32  "glTF"        8   u32  total length
//   4   u32  2, version
//   12  u32  JSON length   16  u32  "JSON"   20  the JSON text, padded with blanks to 4 bytes
//   ..  u32  BIN length    ..  u32  "BIN\0"  ..  the buffer, padded with zeros to 4 bytes
// A .gltf file is the JSON text alone, its buffer a base64 data URI.

namespace keelmark {

namespace {

namespace fs = std::filesystem;

// Stored low byte first, this comes out as 67 6C 54 46, which reads "glTF"; the chunk types below
// work the same way.
constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kGlbVersion = 2;
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;   // "BIN\0"
constexpr std::size_t kGlbHeaderSize = 12, kChunkHeaderSize = 8;

// The numbers glTF takes over from OpenGL for component types and, below, for buffer view targets.
constexpr int kFloat = 5126, kUnsignedShort = 5123;
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;

// The mark may stand anywhere in the name, unlike the one-character marks that must come first.
// The build treats both kinds alike.
bool isLongMarkerName(const std::string& name) { return name.find("Hp|") != std::string::npos; }

// The bytes of the PNG file at `path`; nothing when it cannot be read or is not PNG.
std::optional<std::string> readPng(const std::string& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes).ok() || !bytes.starts_with(std::string_view("\x89PNG", 4))) return std::nullopt;
    return bytes;
}

// Three bytes become four digits, and a short last group is filled with '='. The single byte 'M'
// (0x4D) gives the 24-bit word 0x4D0000, whose first two groups are 19 and 16, so the result is
// "TQ==". The casts to unsigned keep bytes from 0x80 up from spreading their sign over the word.
std::string base64(std::string_view bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t word = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) word |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) word |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += kDigits[(word >> 18) & 63];
        out += kDigits[(word >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(word >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[word & 63] : '=';
    }
    return out;
}

// The JSON arrays of the scene and the one buffer they all point into.
class GltfBuilder {
public:
    // The model is held by reference and must outlive the builder.
    GltfBuilder(const msModel& model, const fs::path& folder, bool binary)
        : model_(model), folder_(folder), binary_(binary) {}

    void build();
    std::string json(const std::string& bufferUri) const;
    const std::string& buffer() const { return buffer_; }

private:
    // Each of the add methods appends one fragment and returns its index, for use in the fragment
    // that refers to it.
    int addView(const void* data, std::size_t size, int target);
    int addAccessor(int view, int componentType, std::size_t count, const char* type, const float* min = nullptr,
                    const float* max = nullptr);
    std::string primitive(const msMesh& mesh);
    int addMesh(const std::string& name, const std::vector<const msMesh*>& meshes);
    void addMaterial(const msMaterial& material);
    int textureFor(const std::string& path);

    const msModel& model_;
    fs::path folder_;
    bool binary_;
    std::string buffer_;
    // JSON fragments, already formatted; an entry's position is its glTF index.
    std::vector<std::string> views_, accessors_, meshes_, nodes_, materials_, textures_, images_;
    // Texture index by path, with -1 for a path whose file gave no PNG.
    std::map<std::string, int> textureOfPath_;
};

// Pads the buffer to a multiple of 4 before noting the offset, since glTF wants float data aligned
// and an image or an odd number of triangles can leave it off. A buffer of 6 bytes grows to 8 and
// the new view starts there; its length excludes the padding. A target of 0 leaves the field out,
// as images need.
int GltfBuilder::addView(const void* data, std::size_t size, int target) {
    while (buffer_.size() % 4) buffer_ += '\0';
    const std::size_t offset = buffer_.size();
    buffer_.append(static_cast<const char*>(data), size);
    JsonWriter out;
    out.raw("{\"buffer\":0,\"byteOffset\":");
    out.number(static_cast<int>(offset));
    out.raw(",\"byteLength\":");
    out.number(static_cast<int>(size));
    if (target) {
        out.raw(",\"target\":");
        out.number(target);
    }
    out.raw("}");
    views_.push_back(out.text());
    return static_cast<int>(views_.size()) - 1;
}

// Bounds are written only when both pointers are given, and three floats are read from each, so
// they suit VEC3 data only. glTF requires them for positions.
int GltfBuilder::addAccessor(int view, int componentType, std::size_t count, const char* type, const float* min,
                             const float* max) {
    JsonWriter out;
    out.raw("{\"bufferView\":");
    out.number(view);
    out.raw(",\"componentType\":");
    out.number(componentType);
    out.raw(",\"count\":");
    out.number(static_cast<int>(count));
    out.raw(",\"type\":");
    out.string(type);
    if (min && max) {
        out.raw(",\"min\":");
        out.numbers(min, 3);
        out.raw(",\"max\":");
        out.numbers(max, 3);
    }
    out.raw("}");
    accessors_.push_back(out.text());
    return static_cast<int>(accessors_.size()) - 1;
}

// glTF takes only unit normals. A vertex no triangle uses, or one read from a
// file without normals, has the normal (0, 0, 0): it faces up instead. Unit
// normals keep their bytes.
std::array<float, 3> unitNormal(std::array<float, 3> n) {
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 1e-6f) || !std::isfinite(length)) return {0.0f, 1.0f, 0.0f};
    if (std::fabs(length - 1.0f) <= 1e-5f) return n;
    return {n[0] / length, n[1] / length, n[2] / length};
}

// Little-endian floats and indices, one after another.
template <class Value, std::size_t N>
std::string packed(const std::vector<std::array<Value, N>>& items) {
    // Sized up front so that each write lands inside. Each value takes 4 bytes, and bit_cast
    // refuses to compile for a type of another size.
    std::string bytes(items.size() * N * 4, '\0');
    std::size_t at = 0;
    for (const auto& item : items) {
        for (Value v : item) {
            PutU32(reinterpret_cast<std::uint8_t*>(bytes.data()) + at, std::bit_cast<std::uint32_t>(v));
            at += 4;
        }
    }
    return bytes;
}

std::string GltfBuilder::primitive(const msMesh& mesh) {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> uvs;
    std::array<float, 3> min{}, max{};
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const auto& p = mesh.vertices[i].position;
        positions.push_back(p);
        uvs.push_back(mesh.vertices[i].uv);
        for (int k = 0; k < 3; ++k) {
            min[k] = i == 0 ? p[k] : std::min(min[k], p[k]);
            max[k] = i == 0 ? p[k] : std::max(max[k], p[k]);
        }
    }
    std::string indices(mesh.triangles.size() * 6, '\0');
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            PutU16(reinterpret_cast<std::uint8_t*>(indices.data()) + 6 * t + 2 * k, mesh.triangles[t].indices[k]);
        }
    }
    const std::string positionBytes = packed(positions), uvBytes = packed(uvs);
    JsonWriter out;
    out.raw("{\"attributes\":{\"POSITION\":");
    out.number(addAccessor(addView(positionBytes.data(), positionBytes.size(), kArrayBuffer), kFloat, positions.size(),
                           "VEC3", min.data(), max.data()));
    out.raw(",\"TEXCOORD_0\":");
    out.number(addAccessor(addView(uvBytes.data(), uvBytes.size(), kArrayBuffer), kFloat, uvs.size(), "VEC2"));
    if (mesh.normals.size() == mesh.vertices.size() && !mesh.normals.empty()) {
        std::vector<std::array<float, 3>> normals(mesh.normals.size());
        std::transform(mesh.normals.begin(), mesh.normals.end(), normals.begin(), unitNormal);
        const std::string normalBytes = packed(normals);
        out.raw(",\"NORMAL\":");
        out.number(addAccessor(addView(normalBytes.data(), normalBytes.size(), kArrayBuffer), kFloat,
                               mesh.normals.size(), "VEC3"));
    }
    out.raw("},\"indices\":");
    out.number(addAccessor(addView(indices.data(), indices.size(), kElementArrayBuffer), kUnsignedShort,
                           3 * mesh.triangles.size(), "SCALAR"));
    if (mesh.material >= 0) {
        out.raw(",\"material\":");
        out.number(mesh.material);
    }
    out.raw("}");
    return out.text();
}

int GltfBuilder::addMesh(const std::string& name, const std::vector<const msMesh*>& meshes) {
    JsonWriter out;
    out.raw("{\"name\":");
    out.string(name);
    out.raw(",\"primitives\":[");
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        if (i) out.raw(",");
        out.raw(primitive(*meshes[i]));
    }
    out.raw("]}");
    meshes_.push_back(out.text());
    return static_cast<int>(meshes_.size()) - 1;
}

// Gives the texture index for a path, adding texture and image on first use, or -1 when there is
// nothing to show. Materials naming the same path share one texture.
int GltfBuilder::textureFor(const std::string& path) {
    if (path.empty()) return -1;
    if (auto found = textureOfPath_.find(path); found != textureOfPath_.end()) return found->second;
    const std::optional<std::string> bytes = readPng(path);
    // The failure is remembered too, so a missing file is tried once rather than for each material
    // naming it.
    if (!bytes) return textureOfPath_[path] = -1;
    JsonWriter image;
    if (binary_) {
        // Named after its file, so that a reader writes it out under that name again.
        image.raw("{\"bufferView\":");
        image.number(addView(bytes->data(), bytes->size(), 0));
        image.raw(",\"mimeType\":\"image/png\",\"name\":");
        image.string(fs::path(path).filename().string());
        image.raw("}");
    } else {
        image.raw("{\"uri\":");
        std::error_code ignored;
        // Relative to the folder of the written file: from /out/ship, the image /out/tex/hull.png
        // becomes ../tex/hull.png. Both sides are made absolute and normalized first, because the
        // comparison is by text and never looks at the disk.
        image.string(fs::absolute(path, ignored).lexically_normal().lexically_relative(folder_).generic_string());
        image.raw("}");
    }
    images_.push_back(image.text());
    // An image is pushed just before each texture, so both arrays grow in step and the newest
    // image is the source.
    textures_.push_back("{\"source\":" + std::to_string(images_.size() - 1) + "}");
    return textureOfPath_[path] = static_cast<int>(textures_.size()) - 1;
}

void GltfBuilder::addMaterial(const msMaterial& m) {
    const int alphaTexture = textureFor(m.alphaTexture);
    JsonWriter out;
    out.raw("{\"name\":");
    out.string(m.name);
    // The alpha comes from the transparency, where 1 is opaque; the fourth diffuse value goes only
    // into the extras.
    const float base[4] = {m.diffuse[0], m.diffuse[1], m.diffuse[2], m.transparency};
    out.raw(",\"pbrMetallicRoughness\":{\"baseColorFactor\":");
    out.numbers(base, 4);
    if (int texture = textureFor(m.diffuseTexture); texture >= 0) {
        out.raw(",\"baseColorTexture\":{\"index\":");
        out.number(texture);
        out.raw("}");
    }
    // glTF takes a missing metallic factor as 1, which would show the surface as metal.
    out.raw(",\"metallicFactor\":0}");
    out.raw(",\"emissiveFactor\":");
    out.numbers(m.emissive.data(), 3);
    // The default mode ignores alpha, so a transparency of 0.5 would show as opaque without this.
    if (m.transparency < 1.0f) out.raw(",\"alphaMode\":\"BLEND\"");
    // What glTF has no place for, kept for a reader that knows it.
    out.raw(",\"extras\":{\"ambient\":");
    out.numbers(m.ambient.data(), 4);
    out.raw(",\"diffuse\":");
    out.numbers(m.diffuse.data(), 4);
    out.raw(",\"specular\":");
    out.numbers(m.specular.data(), 4);
    out.raw(",\"emissive\":");
    out.numbers(m.emissive.data(), 4);
    out.raw(",\"transparency\":");
    out.number(m.transparency);
    if (alphaTexture >= 0) {
        out.raw(",\"alphaTexture\":{\"index\":");
        out.number(alphaTexture);
        out.raw("}");
    }
    out.raw("}}");
    materials_.push_back(out.text());
}

// Meant to run once, before the JSON or the buffer is taken. Meshes of one name become primitives
// of one glTF mesh, while each marker keeps its own mesh and node. Meshes named hull, *gun, wing,
// hull give the nodes hull with two primitives, wing, and then *gun.
void GltfBuilder::build() {
    for (const auto& material : model_.materials) addMaterial(*material);
    // Keeps the names in order of first appearance, since the map would give them sorted.
    std::vector<std::string> partNames;
    std::map<std::string, std::vector<const msMesh*>> parts;
    for (const auto& mesh : model_.meshes) {
        if (IsMarkerName(mesh->name) || isLongMarkerName(mesh->name)) continue;
        auto [entry, isNew] = parts.try_emplace(mesh->name);
        if (isNew) partNames.push_back(mesh->name);
        entry->second.push_back(mesh.get());
    }
    // Only markers pass a comment; a part may join several meshes and gets none.
    auto addNode = [&](const std::string& name, int mesh, const std::string* comment) {
        JsonWriter out;
        out.raw("{\"name\":");
        out.string(name);
        out.raw(",\"mesh\":");
        out.number(mesh);
        if (comment) {
            out.raw(",\"extras\":{\"comment\":");
            out.string(*comment);
            out.raw("}");
        }
        out.raw("}");
        nodes_.push_back(out.text());
    };
    for (const std::string& name : partNames) addNode(name, addMesh(name, parts[name]), nullptr);
    for (const auto& mesh : model_.meshes) {
        if (IsMarkerName(mesh->name) || isLongMarkerName(mesh->name)) {
            addNode(mesh->name, addMesh(mesh->name, {mesh.get()}), &mesh->comment);
        }
    }
}

// An empty list gives "[]" on one line; otherwise each item has its own line.
std::string joined(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ",\n    " : "\n    ") + items[i];
    return out + (items.empty() ? "]" : "\n  ]");
}

// glTF allows no empty list: a model without parts has no nodes, meshes or buffer.
std::string GltfBuilder::json(const std::string& bufferUri) const {
    std::string nodeList;
    for (std::size_t i = 0; i < nodes_.size(); ++i) nodeList += (i ? "," : "") + std::to_string(i);
    JsonWriter out;
    out.raw("{\n  \"asset\": {\"version\": \"2.0\", \"generator\": \"Keelmark\"},\n  \"scene\": 0,\n");
    out.raw(nodes_.empty() ? "  \"scenes\": [{}]" : "  \"scenes\": [{\"nodes\": [" + nodeList + "]}]");
    for (const auto& [key, items] :
         {std::pair{"nodes", &nodes_}, std::pair{"meshes", &meshes_}, std::pair{"materials", &materials_},
          std::pair{"textures", &textures_}, std::pair{"images", &images_}, std::pair{"accessors", &accessors_},
          std::pair{"bufferViews", &views_}}) {
        if (!items->empty()) out.raw(std::string(",\n  \"") + key + "\": " + joined(*items));
    }
    if (!buffer_.empty()) {
        out.raw(",\n  \"buffers\": [{\"byteLength\": " + std::to_string(buffer_.size()));
        if (!bufferUri.empty()) {
            out.raw(", \"uri\": ");
            out.string(bufferUri);
        }
        out.raw("}]");
    }
    out.raw("\n}\n");
    return out.text();
}

// The length in the header includes the padding: 21 bytes of JSON are stored and counted as 24.
// The pad differs by chunk because blanks keep the text valid JSON, where zero bytes would not.
void putChunk(std::string& file, std::uint32_t type, std::string bytes, char pad) {
    while (bytes.size() % 4) bytes += pad;
    std::uint8_t header[kChunkHeaderSize];
    PutU32(header, static_cast<std::uint32_t>(bytes.size()));
    PutU32(header + 4, type);
    file.append(reinterpret_cast<const char*>(header), kChunkHeaderSize);
    file += bytes;
}

std::string glbFile(const std::string& json, const std::string& buffer) {
    // Room for the header is kept first and filled in last, when the total is known. That total
    // counts the header itself: with chunks of 24 and 36 bytes it is 12 + 8 + 24 + 8 + 36 = 88.
    std::string file(kGlbHeaderSize, '\0');
    putChunk(file, kJsonChunk, json, ' ');
    if (!buffer.empty()) putChunk(file, kBinChunk, buffer, '\0');
    // Taken after the last append, since growing the string may move its bytes.
    auto* header = reinterpret_cast<std::uint8_t*>(file.data());
    PutU32(header, kGlbMagic);
    PutU32(header + 4, kGlbVersion);
    PutU32(header + 8, static_cast<std::uint32_t>(file.size()));
    return file;
}

}  // namespace

inline namespace host_api {

Status SaveGltf(const msModel& model, const std::string& path) {
    std::error_code ignored;
    // Made absolute so that a bare file name still has a folder to relate the image paths to.
    const fs::path folder = fs::absolute(path, ignored).lexically_normal().parent_path();
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), AsciiLower);
    // ".GLB" counts too after lower-casing; any other extension, or none, gives the JSON form.
    const bool binary = extension == ".glb";
    GltfBuilder builder(model, folder, binary);
    builder.build();
    if (binary) return ReplaceFile(path, glbFile(builder.json(""), builder.buffer()));
    return ReplaceFile(path, builder.json("data:application/octet-stream;base64," + base64(builder.buffer())));
}

}  // namespace host_api
}  // namespace keelmark
