#pragma once
// Writes small glTF 2.0 files for the import tests: meshes of positions and
// triangles in one embedded buffer, nodes with names, comments in "extras" and
// a scale, optionally as a binary .glb with an embedded image.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace keelmark::testing {

struct GltfMeshFixture {
    std::string name;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<std::uint16_t, 3>> triangles;
    std::string comment;  // "extras": {"comment": ...} when not empty
    int material = 0;     // no "material" when negative
};

struct GltfNodeFixture {
    std::string name;  // no "name" when empty
    int mesh = -1;
    std::string comment;
    std::array<float, 3> scale{1, 1, 1};
    std::vector<int> children{};
};

struct GltfFixture {
    std::vector<GltfMeshFixture> meshes;
    std::vector<GltfNodeFixture> nodes;  // those no node holds as a child are the scene's roots
    std::vector<std::string> materials;  // JSON objects; none: one material "Paint"
    std::string image;                   // bytes of an image to embed (binary form only), used as base colour

    // The .gltf text, the buffer as a data URI.
    std::string gltf() const {
        // The image offset is 0 because the buffer holds the mesh data alone in this form; `image`
        // is meant to be empty here.
        const std::string bytes = buffer();
        return json("data:application/octet-stream;base64," + base64(bytes), 0, bytes.size());
    }

    // The .glb bytes: the JSON chunk, then the buffer (with the image) as the BIN chunk.
    Bytes glb() const {
        std::string bin = buffer();
        // Taken before the image is appended. Each mesh ends on a four-byte boundary, so the image
        // starts on one too.
        const std::size_t imageOffset = bin.size();
        bin += image;
        // Both chunks are padded to a multiple of four before any length is written, since the
        // lengths in the headers count the padding. The JSON is filled up with spaces, which a
        // parser skips, and the binary part with zeros.
        pad(bin, '\0');
        std::string text = json("", imageOffset, bin.size());
        pad(text, ' ');
        Bytes out;
        append32(out, 0x46546C67);  // "glTF"
        append32(out, 2);
        // The whole file: a 12-byte header, then 8 bytes of length and type ahead of each chunk. A
        // JSON of 400 bytes and a buffer of 44 give 12 + 8 + 400 + 8 + 44 = 472.
        append32(out, static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + bin.size()));
        append32(out, static_cast<std::uint32_t>(text.size()));
        append32(out, 0x4E4F534A);  // "JSON"
        out.insert(out.end(), text.begin(), text.end());
        append32(out, static_cast<std::uint32_t>(bin.size()));
        append32(out, 0x004E4942);  // "BIN"
        out.insert(out.end(), bin.begin(), bin.end());
        return out;
    }

private:
    static void pad(std::string& text, char with) {
        while (text.size() % 4) text += with;
    }
    static void append32(Bytes& out, std::uint32_t value) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }
    static std::string base64(const std::string& bytes) {
        static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
            std::uint32_t group = 0;
            for (std::size_t k = 0; k < count; ++k)
                group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + k])) << (16 - 8 * k);
            for (std::size_t k = 0; k < 4; ++k) out += k <= count ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
        }
        return out;
    }
    template <class T>
    static void appendRaw(std::string& out, const T& value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // Each mesh's positions, then its indices padded to four bytes.
    std::string buffer() const {
        std::string out;
        for (const GltfMeshFixture& mesh : meshes) {
            for (const auto& p : mesh.positions) appendRaw(out, p);
            for (const auto& t : mesh.triangles) appendRaw(out, t);
            pad(out, '\0');
        }
        return out;
    }
    static std::string quoted(const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out + "\"";
    }
    static std::string childList(const std::vector<int>& children) {
        if (children.empty()) return "";
        std::string list;
        for (int child : children) list += (list.empty() ? "" : ",") + std::to_string(child);
        return ",\"children\":[" + list + "]";
    }
    static std::string extras(const std::string& comment) {
        return comment.empty() ? "" : ",\"extras\":{\"comment\":" + quoted(comment) + "}";
    }
    std::string json(const std::string& uri, std::size_t imageOffset, std::size_t bufferLength) const {
        std::string views, accessors, meshList, nodeList, roots;
        std::size_t offset = 0;
        for (std::size_t m = 0; m < meshes.size(); ++m) {
            const GltfMeshFixture& mesh = meshes[m];
            const std::size_t positions = mesh.positions.size() * 12, indices = mesh.triangles.size() * 6;
            std::array<float, 3> low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
            for (const auto& p : mesh.positions)
                for (int k = 0; k < 3; ++k) low[k] = std::min(low[k], p[k]), high[k] = std::max(high[k], p[k]);
            auto triple = [](const std::array<float, 3>& v) {
                return "[" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "]";
            };
            views += std::string(m ? "," : "") + "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
                     ",\"byteLength\":" + std::to_string(positions) +
                     "},{\"buffer\":0,\"byteOffset\":" + std::to_string(offset + positions) +
                     ",\"byteLength\":" + std::to_string(indices) + "}";
            accessors += std::string(m ? "," : "") + "{\"bufferView\":" + std::to_string(2 * m) +
                         ",\"componentType\":5126,\"count\":" + std::to_string(mesh.positions.size()) +
                         ",\"type\":\"VEC3\",\"min\":" + triple(low) + ",\"max\":" + triple(high) +
                         "},{\"bufferView\":" + std::to_string(2 * m + 1) +
                         ",\"componentType\":5123,\"count\":" + std::to_string(mesh.triangles.size() * 3) +
                         ",\"type\":\"SCALAR\"}";
            meshList += std::string(m ? "," : "") + "{\"name\":" + quoted(mesh.name) +
                        ",\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(2 * m) +
                        "},\"indices\":" + std::to_string(2 * m + 1) +
                        (mesh.material >= 0 ? ",\"material\":" + std::to_string(mesh.material) : "") + "}]" +
                        extras(mesh.comment) + "}";
            offset += positions + indices;
            offset += (4 - offset % 4) % 4;
        }
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            const GltfNodeFixture& node = nodes[n];
            nodeList +=
                std::string(n ? "," : "") + "{" + (node.name.empty() ? "" : "\"name\":" + quoted(node.name) + ",") +
                "\"scale\":[" + std::to_string(node.scale[0]) + "," + std::to_string(node.scale[1]) + "," +
                std::to_string(node.scale[2]) + "]" + (node.mesh >= 0 ? ",\"mesh\":" + std::to_string(node.mesh) : "") +
                childList(node.children) + extras(node.comment) + "}";
            const bool child = std::any_of(nodes.begin(), nodes.end(), [&](const GltfNodeFixture& other) {
                return std::find(other.children.begin(), other.children.end(), static_cast<int>(n)) !=
                       other.children.end();
            });
            if (!child) roots += std::string(roots.empty() ? "" : ",") + std::to_string(n);
        }
        std::string material = "{\"name\":\"Paint\"}";
        if (!materials.empty()) material.clear();
        for (const std::string& entry : materials) material += (material.empty() ? "" : ",") + entry;
        std::string imagePart;
        if (!image.empty()) {
            views += ",{\"buffer\":0,\"byteOffset\":" + std::to_string(imageOffset) +
                     ",\"byteLength\":" + std::to_string(image.size()) + "}";
            material = "{\"name\":\"Paint\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}";
            imagePart = ",\"images\":[{\"bufferView\":" + std::to_string(2 * meshes.size()) +
                        ",\"mimeType\":\"image/png\"}],\"textures\":[{\"source\":0}]";
        }
        return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" + roots + "]}],\"nodes\":[" +
               nodeList + "],\"meshes\":[" + meshList + "],\"materials\":[" + material + "]" + imagePart +
               ",\"accessors\":[" + accessors + "],\"bufferViews\":[" + views +
               "],\"buffers\":[{\"byteLength\":" + std::to_string(bufferLength) +
               (uri.empty() ? "" : ",\"uri\":\"" + uri + "\"") + "}]}";
    }
};

}  // namespace keelmark::testing
