#include "host/import/stated_counts.h"

#include <assimp/scene.h>

#include <cstdint>
#include <cstring>
#include <sstream>

#include "document/file_reader.h"

namespace keelmark {
namespace {

constexpr std::size_t kPlyHeaderLimit = 1 << 16;  // far more than any header's lines

// The first `limit` bytes of the file at most; empty when it cannot be read.
std::string startOf(const std::string& path, std::size_t limit, std::size_t& size) {
    FileReader file;
    if (!file.open(path).ok()) return {};
    size = file.size();
    std::string bytes(std::min(limit, file.size()), '\0');
    if (!file.readAt(0, bytes.data(), bytes.size()).ok()) return {};
    return bytes;
}

// A PLY header's "element face N", up to its "end_header".
std::optional<StatedCount> plyFaces(const std::string& path) {
    std::size_t size = 0;
    std::istringstream header(startOf(path, kPlyHeaderLimit, size));
    std::string line;
    if (!std::getline(header, line) || line.rfind("ply", 0) != 0) return std::nullopt;
    while (std::getline(header, line)) {
        std::istringstream words(line);
        std::string keyword, name;
        std::size_t count = 0;
        words >> keyword;
        if (keyword == "end_header") break;
        if (keyword == "element" && words >> name >> count && name == "face") return StatedCount{count, "faces"};
    }
    return std::nullopt;
}

// A binary STL file: an 80-byte header, a u32 triangle count (little-endian)
// and 50 bytes a triangle; one whose size says otherwise states nothing.
std::optional<StatedCount> stlTriangles(const std::string& path) {
    constexpr std::size_t kHeader = 84, kTriangle = 50;
    std::size_t size = 0;
    const std::string start = startOf(path, kHeader, size);
    if (start.size() < kHeader) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(start.data() + 80);
    const std::uint64_t count = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint64_t>(p[3]) << 24);
    if (kHeader + kTriangle * count != size) return std::nullopt;
    return StatedCount{static_cast<std::size_t>(count), "triangles"};
}

}  // namespace

std::optional<StatedCount> StatedCountOf(const std::string& format, const std::string& path, const GltfNodes* gltf) {
    if (gltf) return StatedCount{gltf->statedTriangles, "triangles"};
    if (format == "ply") return plyFaces(path);
    if (format == "stl") return stlTriangles(path);
    return std::nullopt;
}

std::optional<std::string> LeftOutNotice(const aiScene& scene, const StatedCount& stated) {
    const bool faces = std::strcmp(stated.what, "faces") == 0;
    std::size_t kept = 0;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh& mesh = *scene.mMeshes[m];
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) kept += faces || mesh.mFaces[f].mNumIndices == 3 ? 1 : 0;
    }
    if (kept >= stated.count) return std::nullopt;
    return std::to_string(stated.count - kept) + " of the " + std::to_string(stated.count) + " " + stated.what +
           " the file states were left out by the importer";
}

}  // namespace keelmark
