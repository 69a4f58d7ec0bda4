#include "simplify/levels.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <numeric>

#include "model/level_of_detail.h"

namespace keelmark {

namespace {

constexpr float kFarEnd = 10000000.0f;
constexpr float kScreenLines = 1080.0f;
constexpr float kFieldOfView = 60.0f;  // vertical, in degrees
// A level's distance is at least this, and this much above the one before.
constexpr float kNearest = 1.0f;
constexpr float kStep = 1.01f;

std::vector<PartTriangles> partTriangles(const ModelLists& zero, const ModelLists& level) {
    std::vector<PartTriangles> parts;
    for (std::size_t i = 0; i < zero.parts.size(); ++i) {
        const VMeshRef& ref = zero.parts[i].ref;
        PartTriangles part{zero.parts[i].name, static_cast<std::size_t>(ref.endIndex - ref.firstIndex) / 3, 0};
        if (i < level.parts.size()) {
            part.after = static_cast<std::size_t>(level.parts[i].ref.endIndex - level.parts[i].ref.firstIndex) / 3;
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

std::vector<std::size_t> meshTriangles(msModel* host) {
    std::vector<std::size_t> counts;
    for (int i = 0; i < msModel_GetMeshCount(host); ++i) {
        counts.push_back(static_cast<std::size_t>(msMesh_GetTriangleCount(msModel_GetMeshAt(host, i))));
    }
    return counts;
}

std::size_t totalTriangles(const ModelLists& lists) {
    return std::accumulate(lists.parts.begin(), lists.parts.end(), std::size_t{0},
                           [](std::size_t sum, const PartRecord& part) {
                               return sum + static_cast<std::size_t>(part.ref.endIndex - part.ref.firstIndex) / 3;
                           });
}

// The new place of each triangle of `before` in `after`, which holds the same
// triangles, corners in the same order, in another order.
std::vector<std::size_t> trianglePlaces(const std::vector<std::uint32_t>& before,
                                        const std::vector<std::uint32_t>& after) {
    std::map<std::array<std::uint32_t, 3>, std::vector<std::size_t>> placesOf;
    for (std::size_t t = after.size() / 3; t-- > 0;)
        placesOf[{after[3 * t], after[3 * t + 1], after[3 * t + 2]}].push_back(t);
    std::vector<std::size_t> places(before.size() / 3);
    for (std::size_t t = 0; t < places.size(); ++t) {
        std::vector<std::size_t>& free = placesOf[{before[3 * t], before[3 * t + 1], before[3 * t + 2]}];
        places[t] = free.back();
        free.pop_back();
    }
    return places;
}

// One mesh of the buffer: its vertices from `firstVertex`, its triangles from `firstTriangle`.
CacheMisses orderMesh(ModelLists& lists, std::size_t firstVertex, std::size_t vertexCount, std::size_t firstTriangle,
                      std::size_t triangleCount) {
    if (triangleCount == 0) return {};
    std::vector<std::uint32_t> indices;
    indices.reserve(3 * triangleCount);
    for (std::size_t t = 0; t < triangleCount; ++t) {
        for (std::uint16_t corner : lists.triangles[firstTriangle + t].index) indices.push_back(corner);
    }
    const std::vector<std::uint32_t> before = indices;
    const CacheMisses misses = OrderForVertexCache(indices, vertexCount);
    const std::vector<std::size_t> places = trianglePlaces(before, indices);
    const std::vector<FaceRecord> faces(
        lists.faces.begin() + static_cast<std::ptrdiff_t>(firstTriangle),
        lists.faces.begin() + static_cast<std::ptrdiff_t>(firstTriangle + triangleCount));
    for (std::size_t t = 0; t < triangleCount; ++t) lists.faces[firstTriangle + places[t]] = faces[t];

    const std::vector<std::uint32_t> remap = FetchOrder(indices, vertexCount);
    const std::vector<MeshVertex> vertices(
        lists.vertices.begin() + static_cast<std::ptrdiff_t>(firstVertex),
        lists.vertices.begin() + static_cast<std::ptrdiff_t>(firstVertex + vertexCount));
    for (std::size_t v = 0; v < vertexCount; ++v) lists.vertices[firstVertex + remap[v]] = vertices[v];
    for (std::size_t t = 0; t < triangleCount; ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            lists.triangles[firstTriangle + t].index[k] = static_cast<std::uint16_t>(remap[indices[3 * t + k]]);
        }
    }
    return misses;
}

}  // namespace

AutoLod AddSimplifiedLevels(ModelBuild& levelZero, const AutoLodOptions& options, const LevelProgress& progress) {
    AutoLod result;
    result.modelExtent = ModelExtent(levelZero.host);
    std::size_t before = totalTriangles(levelZero.lists);
    if (before == 0) {
        result.status = Status::BadModel("the model has no triangles in any part, so no level can be made of it");
        return result;
    }
    // Each level is simplified from the one before, which costs the simplifier
    // less than starting again from level 0 each time; its error is that of the
    // level before plus its own, and within what the bound leaves.
    const std::vector<std::size_t> zero = meshTriangles(levelZero.host);
    msModel* source = levelZero.host;
    float reached = 0.0f;
    double fraction = 1.0;
    for (int k = 1; k <= options.levels; ++k) {
        fraction *= options.ratio;
        SimplifyOptions simplify{fraction, std::max(options.maxError - reached, 0.0f), options.cacheOrder, {}};
        for (std::size_t count : zero) {
            const auto wanted = static_cast<std::size_t>(std::floor(static_cast<double>(count) * fraction));
            simplify.targets.push_back(std::max<std::size_t>(wanted, 1));
        }
        SimplifiedModel copy = SimplifyModel(source, simplify);
        ModelBuild level;
        if (Status status = BuildLevel(levelZero, copy.model.get(), k, level); !status.ok()) {
            result.status = status;
            return result;
        }
        const std::size_t after = totalTriangles(level.lists);
        if (static_cast<double>(after) >= kNotCoarser * static_cast<double>(before)) {
            result.stopped = true;
            break;
        }
        AddBuiltLevel(levelZero.tree, level);
        reached += copy.error;
        LevelReport report{k, partTriangles(levelZero.lists, level.lists), reached, copy.cache, std::move(copy.model)};
        source = report.model.get();
        if (progress) progress(report);
        result.levels.push_back(std::move(report));
        before = after;
    }
    return result;
}

std::vector<float> PixelSwitchDistances(const std::vector<float>& errors, float extent) {
    const float pixelPerDistance =
        2.0f * std::tan(kFieldOfView * 0.5f * std::numbers::pi_v<float> / 180.0f) / kScreenLines;
    std::vector<float> distances;
    float previous = 0.0f;
    for (float error : errors) {
        const float distance = std::max({error * extent / pixelPerDistance, previous * kStep, kNearest});
        distances.push_back(distance);
        previous = distance;
    }
    distances.push_back(std::max(kFarEnd, previous * kStep));
    return distances;
}

CacheMisses OrderMeshBuffer(ModelLists& lists) {
    CacheMisses total;
    double before = 0.0, after = 0.0;
    std::size_t firstTriangle = 0;
    for (const PartRecord& part : lists.parts) {
        for (std::size_t m = part.ref.firstMesh; m < std::size_t{part.ref.firstMesh} + part.ref.meshCount; ++m) {
            const MeshHeader& header = lists.meshHeaders[m];
            const std::size_t triangles = header.indexCount / 3;
            const std::size_t vertexCount = static_cast<std::size_t>(header.lastVertex - header.firstVertex) + 1;
            const CacheMisses mesh = orderMesh(lists, std::size_t{part.ref.firstVertex} + header.firstVertex,
                                               vertexCount, firstTriangle, triangles);
            before += mesh.before * static_cast<double>(triangles);
            after += mesh.after * static_cast<double>(triangles);
            total.triangles += triangles;
            firstTriangle += triangles;
        }
    }
    if (total.triangles > 0) {
        total.before = before / static_cast<double>(total.triangles);
        total.after = after / static_cast<double>(total.triangles);
    }
    return total;
}

}  // namespace keelmark
