#include "bench/support/generated_model.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "host/json_writer.h"

namespace keelmark::bench {
namespace {

constexpr int kColumns = 32;           // vertices around a tube
constexpr float kRadius = 10.0f;       // tube radius
constexpr float kPartSpacing = 30.0f;  // distance between tube axes along x
constexpr float kPi = 3.14159265358979f;

struct Vec3 {
    float x, y, z;
};

// One vertex: position, texture coordinates and outward normal.
struct Corner {
    Vec3 position;
    float u, v;
    Vec3 normal;
};

// Where the axis of a part's tube starts: x, z.
struct Origin {
    float x = 0, z = 0;
};

Origin originOf(int part, int partsPerRow, float rowSpacing) {
    if (partsPerRow <= 0) return {part * kPartSpacing, 0};
    return {static_cast<float>(part % partsPerRow) * kPartSpacing, static_cast<float>(part / partsPerRow) * rowSpacing};
}

// Where a mesh lies: its tube and its band along the tube.
struct Band {
    int part;
    int firstRing;
    float ringSpacing;
    Origin origin;
};

Corner surfacePoint(const Band& band, int column, int ring) {
    const float angle = 2.0f * kPi * static_cast<float>(column % kColumns) / kColumns;
    const float c = std::cos(angle), s = std::sin(angle);
    const int z = band.firstRing + ring;
    return {{band.origin.x + kRadius * c, kRadius * s, band.origin.z + z * band.ringSpacing},
            static_cast<float>(column) / kColumns,
            static_cast<float>(z) / 64.0f,
            {c, s, 0.0f}};
}

// Count `index` of `total` dealt out over `slots`, as evenly as possible.
int share(long long total, long long index, long long slots) {
    // The difference of two rounded-down running totals, so the shares add up to exactly `total`:
    // 21845 over 20 slots gives 1092 for index 0 and 4369 - 3276 = 1093 for index 3. `slots` must
    // not be zero.
    return static_cast<int>(total * (index + 1) / slots - total * index / slots);
}

struct MeshGeometry {
    std::vector<Corner> vertices;
    std::vector<std::array<int, 3>> triangles;
};

// Triangle soup: each quad of the band gives two triangles of their own corners.
MeshGeometry soupMesh(const Band& band, int vertexCount, int triangleCount) {
    MeshGeometry mesh;
    mesh.vertices.reserve(static_cast<std::size_t>(vertexCount));
    for (int t = 0; t < triangleCount; ++t) {
        // Triangles 2n and 2n+1 share cell n, and 32 cells fill one ring: triangle 65 is cell 32,
        // so column 0 of ring 1.
        const int cell = t / 2, column = cell % kColumns, ring = cell / kColumns;
        const Corner a = surfacePoint(band, column, ring);
        const Corner b = surfacePoint(band, column + 1, ring);
        const Corner c = surfacePoint(band, column + 1, ring + 1);
        const Corner d = surfacePoint(band, column, ring + 1);
        const int first = static_cast<int>(mesh.vertices.size());
        // Even triangles take a, b, c and odd ones a, c, d, both counter-clockwise seen from
        // outside the tube.
        mesh.vertices.insert(mesh.vertices.end(), {a, t % 2 == 0 ? b : c, t % 2 == 0 ? c : d});
        mesh.triangles.push_back({first, first + 1, first + 2});
    }
    // Fills up to the requested count with vertices no triangle uses, wrapping within the band's
    // first eight rings.
    for (int j = static_cast<int>(mesh.vertices.size()); j < vertexCount; ++j)
        mesh.vertices.push_back(surfacePoint(band, j % kColumns, j / kColumns % 8));
    return mesh;
}

// A strip winding around the band: vertex j alternates between two rings, and
// triangle t joins vertices t, t+1 and t+2.
MeshGeometry stripMesh(const Band& band, int vertexCount, int triangleCount) {
    // The last triangle, triangleCount - 1, reaches vertex triangleCount + 1.
    assert(vertexCount >= triangleCount + 2);
    MeshGeometry mesh;
    for (int j = 0; j < vertexCount; ++j) {
        // A turn takes 64 vertices and the next starts one ring higher: vertex 63 is column 31 of
        // ring 1, vertex 64 column 0 of ring 1.
        const int turn = j / (2 * kColumns), step = j % (2 * kColumns);
        mesh.vertices.push_back(surfacePoint(band, step / 2, turn + step % 2));
    }
    for (int t = 0; t < triangleCount; ++t) {
        // Neighbouring triangles of a strip alternate in winding; swapping two corners of the odd
        // ones makes them agree.
        if (t % 2 == 0)
            mesh.triangles.push_back({t, t + 1, t + 2});
        else
            mesh.triangles.push_back({t + 1, t, t + 2});
    }
    return mesh;
}

// The vertices of ordinary mesh `index`: in proportion to its triangles, so
// that a model with three vertices per triangle gives every mesh exactly that.
int verticesOf(const GeneratedModelShape& shape, int index) {
    // Without triangles there is no proportion to follow, and the divisions below would be by
    // zero.
    if (shape.triangles == 0) return share(shape.vertices, index, shape.meshes);
    // The same running totals as share() gives the triangles, so both counts stay in step: with
    // 65535 vertices and 21845 triangles over 20 meshes, mesh 3 gets 13107 - 9828 = 3279 vertices
    // for its 1093 triangles.
    const long long before = 1LL * shape.triangles * index / shape.meshes;
    const long long upTo = 1LL * shape.triangles * (index + 1) / shape.meshes;
    return static_cast<int>(shape.vertices * upTo / shape.triangles - shape.vertices * before / shape.triangles);
}

// An upper bound on the rings the triangles touch. Its test must match the choice between soup and
// strip in GenerateModelJson, or bands could overlap. For 1093 soup triangles it gives 546 / 32 +
// 2 = 19 rings.
int ringsOf(int vertexCount, int triangleCount) {
    if (vertexCount >= 3 * triangleCount) return (triangleCount / 2) / kColumns + 2;
    return vertexCount / (2 * kColumns) + 2;
}

// A small triangle just outside the tube of `part`, facing outwards.
MeshGeometry markerMesh(int marker, Origin origin, int tubeRings, float ringSpacing) {
    const float angle = 2.0f * kPi * static_cast<float>(marker * 7 % kColumns) / kColumns + 0.05f;
    const Vec3 radial{std::cos(angle), std::sin(angle), 0.0f};
    const Vec3 tangent{-radial.y, radial.x, 0.0f};
    const float z =
        origin.z + static_cast<float>((marker * 37) % (tubeRings > 1 ? tubeRings - 1 : 1) + 0.5) * ringSpacing;
    const Vec3 centre{origin.x + (kRadius + 0.5f) * radial.x, (kRadius + 0.5f) * radial.y, z};
    auto corner = [&](float alongTangent, float alongAxis, float u, float v) {
        return Corner{{centre.x + alongTangent * tangent.x, centre.y + alongTangent * tangent.y, centre.z + alongAxis},
                      u,
                      v,
                      radial};
    };
    MeshGeometry mesh;
    mesh.vertices = {corner(-0.2f, 0.0f, 0, 0), corner(0.2f, 0.0f, 1, 0), corner(0.0f, 0.3f, 0, 1)};
    mesh.triangles = {{0, 1, 2}};
    return mesh;
}

void writeMesh(JsonWriter& json, const std::string& name, const std::string& comment, int material,
               const MeshGeometry& mesh, const GeneratedModelShape& shape) {
    json.raw("{\"name\":");
    json.string(name);
    json.raw(",\"comment\":");
    json.string(comment);
    json.raw(",\"material\":");
    json.number(material);
    json.raw(",\"vertices\":");
    // Positions, texture coordinates and normals are written from the same vertex list, so one
    // triangle index fits all three.
    json.rows(mesh.vertices, [](const Corner& c) { return std::array{c.position.x, c.position.y, c.position.z}; });
    if (shape.texcoords) {
        json.raw(",\"texcoords\":");
        json.rows(mesh.vertices, [](const Corner& c) { return std::array{c.u, c.v}; });
    }
    if (shape.normals) {
        json.raw(",\"normals\":");
        json.rows(mesh.vertices, [](const Corner& c) { return std::array{c.normal.x, c.normal.y, c.normal.z}; });
    }
    json.raw(",\"triangles\":");
    json.rows(mesh.triangles, [](const std::array<int, 3>& t) -> const std::array<int, 3>& { return t; });
    json.raw("}");
}

void writeColour(JsonWriter& json, std::array<float, 4> colour) { json.numbers(colour.data(), colour.size()); }

void writeMaterials(JsonWriter& json, int count) {
    json.raw("\"materials\":[");
    for (int m = 0; m < count; ++m) {
        if (m) json.raw(",");
        const float shade = 0.3f + 0.2f * static_cast<float>(m % 4);
        json.raw("{\"name\":");
        json.string("Material" + std::to_string(m));
        json.raw(",\"ambient\":");
        writeColour(json, {0.2f, 0.2f, 0.2f, 1.0f});
        json.raw(",\"diffuse\":");
        writeColour(json, {shade, shade, 0.8f, 1.0f});
        json.raw(",\"specular\":");
        writeColour(json, {0.1f, 0.1f, 0.1f, 1.0f});
        json.raw(",\"emissive\":");
        writeColour(json, {0.0f, 0.0f, 0.0f, 1.0f});
        json.raw(",\"transparency\":1,\"diffuse_texture\":\"\",\"alpha_texture\":\"\"}");
    }
    json.raw("]");
}

std::string partName(int part) {
    char name[16];
    std::snprintf(name, sizeof name, "Part%02d", part);
    return name;
}

std::string markerName(int marker) {
    char name[32];
    std::snprintf(name, sizeof name, "!*HpWeapon%03d", marker);
    return name;
}

}  // namespace

std::string GenerateModelJson(const GeneratedModelShape& shape) {
    assert(shape.parts >= 1 && shape.meshes >= 0 && shape.vertices >= 0 && shape.triangles >= 0);
    std::vector<int> vertexCounts, triangleCounts;
    int bandRings = 1;
    for (int i = 0; i < shape.meshes; ++i) {
        const int triangles = share(shape.triangles, i, shape.meshes);
        const int vertices = verticesOf(shape, i);
        assert(vertices <= 65535 && triangles <= 65535);
        vertexCounts.push_back(vertices);
        triangleCounts.push_back(triangles);
        bandRings = std::max(bandRings, ringsOf(vertices, triangles));
    }
    const int bandsPerPart = (shape.meshes + shape.parts - 1) / shape.parts;
    const int tubeRings = std::max(1, bandsPerPart) * bandRings;
    const float rowSpacing = std::max(kPartSpacing, static_cast<float>(tubeRings) * shape.ringSpacing + 10.0f);
    auto origin = [&](int part) { return originOf(part, shape.partsPerRow, rowSpacing); };

    JsonWriter json;
    json.text().reserve(static_cast<std::size_t>(shape.vertices) * (shape.normals ? 70 : 50) +
                        static_cast<std::size_t>(shape.triangles) * 20 + 4096);
    json.raw("{");
    writeMaterials(json, shape.materials);
    json.raw(",\"meshes\":[");
    for (int i = 0; i < shape.meshes; ++i) {
        if (i) json.raw(",");
        const Band band{i % shape.parts, (i / shape.parts) * bandRings, shape.ringSpacing, origin(i % shape.parts)};
        const MeshGeometry mesh = vertexCounts[i] >= 3 * triangleCounts[i]
                                      ? soupMesh(band, vertexCounts[i], triangleCounts[i])
                                      : stripMesh(band, vertexCounts[i], triangleCounts[i]);
        writeMesh(json, partName(band.part), "", shape.materials ? i % shape.materials : -1, mesh, shape);
    }
    for (int k = 0; k < shape.markers; ++k) {
        if (shape.meshes || k) json.raw(",");
        const std::string comment = k % 2 == 0 ? "Min -30\nMax 60" : "";
        const MeshGeometry marker = markerMesh(k, origin(k % shape.parts), tubeRings, shape.ringSpacing);
        writeMesh(json, markerName(k), comment, -1, marker, shape);
    }
    json.raw("]}");
    return std::move(json.text());
}

HostModelPtr GenerateModel(const GeneratedModelShape& shape) {
    HostModelPtr host;
    if (const Status status = ParseHostModel(GenerateModelJson(shape), "generated", ".", host); !status.ok()) {
        std::fprintf(stderr, "%s\n", status.message().c_str());
        std::exit(1);
    }
    return host;
}

}  // namespace keelmark::bench
