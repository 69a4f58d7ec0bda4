#include "simplify/simplify.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <string>

#include "document/text.h"
#include "document/worker_threads.h"
#include "host/ms_model.h"

namespace keelmark {

namespace {

constexpr unsigned kCacheSize = 16;
// Host names and comments are read into buffers of this size.
constexpr int kTextSize = 256;

std::string meshName(msMesh* mesh) {
    char name[kTextSize];
    msMesh_GetName(mesh, name, kTextSize);
    return name;
}

double missesPerTriangle(const std::vector<std::uint32_t>& indices, std::size_t vertexCount) {
    if (indices.empty()) return 0.0;
    return meshopt_analyzeVertexCache(indices.data(), indices.size(), vertexCount, kCacheSize, 0, 0).acmr;
}

// The triangles simplified towards `targetTriangles`, each corner the first
// vertex with its position and texture coordinates; `error` receives the
// error reached, relative to the mesh's own scale. The simplifier sees each
// such vertex once: copies left beside the one the triangles use would count
// as seams and hold their place.
std::vector<std::uint32_t> simplifiedIndices(const MeshData& mesh, std::size_t targetTriangles, float targetError,
                                             float& error) {
    const std::size_t vertexCount = mesh.positions.size();
    const meshopt_Stream streams[] = {{mesh.positions.data(), sizeof(float) * 3, sizeof(float) * 3},
                                      {mesh.uvs.data(), sizeof(float) * 2, sizeof(float) * 2}};
    std::vector<std::uint32_t> remap(vertexCount);
    const std::size_t unique = meshopt_generateVertexRemapMulti(remap.data(), mesh.indices.data(), mesh.indices.size(),
                                                                vertexCount, streams, 2);
    std::vector<std::uint32_t> firstOf(unique, ~0u);
    std::vector<std::array<float, 3>> positions(unique);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        if (remap[i] == ~0u || firstOf[remap[i]] != ~0u) continue;
        firstOf[remap[i]] = static_cast<std::uint32_t>(i);
        positions[remap[i]] = mesh.positions[i];
    }
    std::vector<std::uint32_t> welded(mesh.indices.size());
    for (std::size_t i = 0; i < welded.size(); ++i) welded[i] = remap[mesh.indices[i]];
    std::vector<std::uint32_t> simplified(welded.size());
    const std::size_t count =
        meshopt_simplify(simplified.data(), welded.data(), welded.size(), positions.front().data(), unique,
                         sizeof(float) * 3, 3 * targetTriangles, targetError, meshopt_SimplifyLockBorder, &error);
    simplified.resize(count);
    for (std::uint32_t& index : simplified) index = firstOf[index];
    return simplified;
}

template <typename T>
std::vector<T> remapped(const std::vector<T>& values, const std::vector<std::uint32_t>& remap, std::size_t kept) {
    if (values.empty()) return values;
    std::vector<T> result(kept);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (remap[i] < kept) result[remap[i]] = values[i];
    }
    return result;
}

void compactVertices(MeshData& mesh) {
    std::vector<std::uint32_t> remap(mesh.positions.size());
    const std::size_t kept =
        meshopt_optimizeVertexFetchRemap(remap.data(), mesh.indices.data(), mesh.indices.size(), remap.size());
    mesh.positions = remapped(mesh.positions, remap, kept);
    mesh.uvs = remapped(mesh.uvs, remap, kept);
    mesh.normals = remapped(mesh.normals, remap, kept);
    for (std::uint32_t& index : mesh.indices) index = remap[index];
}

MeshData readMesh(msMesh* mesh) {
    MeshData data;
    const int vertices = msMesh_GetVertexCount(mesh);
    data.positions.resize(static_cast<std::size_t>(vertices));
    data.uvs.resize(static_cast<std::size_t>(vertices));
    for (int i = 0; i < vertices; ++i) {
        msVertex* vertex = msMesh_GetVertexAt(mesh, i);
        msVertex_GetVertex(vertex, data.positions[static_cast<std::size_t>(i)].data());
        msVertex_GetTexCoords(vertex, data.uvs[static_cast<std::size_t>(i)].data());
    }
    // The library hands the host's normals in but not out; they are one per vertex.
    if (mesh->normals.size() == data.positions.size()) data.normals = mesh->normals;
    const int triangles = msMesh_GetTriangleCount(mesh);
    data.indices.reserve(3 * static_cast<std::size_t>(triangles));
    for (int i = 0; i < triangles; ++i) {
        unsigned short corners[3];
        msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, i), corners);
        data.indices.insert(data.indices.end(), corners, corners + 3);
    }
    return data;
}

void writeMesh(msMesh* target, const MeshData& data) {
    for (std::size_t i = 0; i < data.positions.size(); ++i) {
        msVertex* vertex = msMesh_GetVertexAt(target, msMesh_AddVertex(target));
        msVertex_SetVertex(vertex, data.positions[i].data());
        msVertex_SetTexCoords(vertex, data.uvs[i].data());
    }
    for (const std::array<float, 3>& normal : data.normals) msMesh_AddVertexNormal(target, normal.data());
    for (std::size_t i = 0; i + 2 < data.indices.size(); i += 3) {
        const unsigned short corners[3] = {static_cast<unsigned short>(data.indices[i]),
                                           static_cast<unsigned short>(data.indices[i + 1]),
                                           static_cast<unsigned short>(data.indices[i + 2])};
        msTriangle_SetVertexIndices(msMesh_GetTriangleAt(target, msMesh_AddTriangle(target)), corners);
    }
}

void copyMaterial(msMaterial* from, msMaterial* to) {
    char text[kTextSize];
    msMaterial_GetName(from, text, kTextSize);
    msMaterial_SetName(to, text);
    msMaterial_GetDiffuseTexture(from, text, kTextSize);
    msMaterial_SetDiffuseTexture(to, text);
    msMaterial_GetAlphaTexture(from, text, kTextSize);
    msMaterial_SetAlphaTexture(to, text);
    float colour[4];
    msMaterial_GetAmbient(from, colour);
    msMaterial_SetAmbient(to, colour);
    msMaterial_GetDiffuse(from, colour);
    msMaterial_SetDiffuse(to, colour);
    msMaterial_GetSpecular(from, colour);
    msMaterial_SetSpecular(to, colour);
    msMaterial_GetEmissive(from, colour);
    msMaterial_SetEmissive(to, colour);
    msMaterial_SetTransparency(to, msMaterial_GetTransparency(from));
}

// A new mesh of `copy` with the name, comment and material of `source`.
msMesh* addMeshLike(msModel* copy, msMesh* source) {
    msMesh* target = msModel_GetMeshAt(copy, msModel_AddMesh(copy));
    char text[kTextSize];
    msMesh_GetName(source, text, kTextSize);
    msMesh_SetName(target, text);
    msMesh_GetComment(source, text, kTextSize);
    msMesh_SetComment(target, text);
    msMesh_SetMaterialIndex(target, msMesh_GetMaterialIndex(source));
    return target;
}

void addCache(CacheMisses& total, const CacheMisses& mesh) {
    const auto all = static_cast<double>(total.triangles + mesh.triangles);
    if (all == 0.0) return;
    total.before =
        (total.before * static_cast<double>(total.triangles) + mesh.before * static_cast<double>(mesh.triangles)) / all;
    total.after =
        (total.after * static_cast<double>(total.triangles) + mesh.after * static_cast<double>(mesh.triangles)) / all;
    total.triangles += mesh.triangles;
}

// One mesh of a model to simplify, and what came of it.
struct MeshJob {
    MeshData mesh;
    bool simplify = false;  // false: copied as it is
    std::size_t target = 0;
    MeshSimplification outcome;
    CacheMisses cache;
};

void runJob(MeshJob& job, const SimplifyOptions& options, float extent);

// Simplifies the jobs on this thread and on helpers, one thread a CPU. A
// failure on any thread (memory running out) is thrown here once all are done.
void runJobs(std::vector<MeshJob>& jobs, const SimplifyOptions& options, float extent) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            try {
                runJob(jobs[i], options, extent);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    RunOnUsableCpus(static_cast<std::size_t>(
                        std::count_if(jobs.begin(), jobs.end(), [](const MeshJob& job) { return job.simplify; })),
                    work);
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

void CompactVertices(MeshData& mesh) { compactVertices(mesh); }

MeshSimplification SimplifyMesh(MeshData& mesh, std::size_t targetTriangles, float maxError, float modelExtent) {
    MeshSimplification outcome;
    outcome.trianglesBefore = outcome.trianglesAfter = mesh.indices.size() / 3;
    outcome.verticesBefore = outcome.verticesAfter = mesh.positions.size();
    if (targetTriangles >= outcome.trianglesBefore || mesh.positions.empty()) return outcome;
    const float scale = meshopt_simplifyScale(mesh.positions.front().data(), mesh.positions.size(), sizeof(float) * 3);
    if (!(scale > 0.0f)) return outcome;
    // The bound is the model's; the library's error is relative to the mesh's own scale.
    float error = 0.0f;
    std::vector<std::uint32_t> indices =
        simplifiedIndices(mesh, targetTriangles, maxError * modelExtent / scale, error);
    if (indices.empty()) return outcome;
    mesh.indices = std::move(indices);
    compactVertices(mesh);
    outcome.trianglesAfter = mesh.indices.size() / 3;
    outcome.verticesAfter = mesh.positions.size();
    outcome.error = modelExtent > 0.0f ? error * scale / modelExtent : 0.0f;
    return outcome;
}

CacheMisses OrderForVertexCache(std::vector<std::uint32_t>& indices, std::size_t vertexCount) {
    CacheMisses misses;
    misses.triangles = indices.size() / 3;
    misses.before = missesPerTriangle(indices, vertexCount);
    meshopt_optimizeVertexCache(indices.data(), indices.data(), indices.size(), vertexCount);
    misses.after = missesPerTriangle(indices, vertexCount);
    return misses;
}

std::vector<std::uint32_t> FetchOrder(const std::vector<std::uint32_t>& indices, std::size_t vertexCount) {
    std::vector<std::uint32_t> remap(vertexCount);
    std::size_t next = meshopt_optimizeVertexFetchRemap(remap.data(), indices.data(), indices.size(), vertexCount);
    for (std::uint32_t& number : remap) {
        if (number == ~0u) number = static_cast<std::uint32_t>(next++);
    }
    return remap;
}

float ModelExtent(msModel* host) {
    std::array<float, 3> low, high;
    low.fill(std::numeric_limits<float>::max());
    high.fill(std::numeric_limits<float>::lowest());
    bool any = false;
    for (int i = 0; i < msModel_GetMeshCount(host); ++i) {
        msMesh* mesh = msModel_GetMeshAt(host, i);
        if (IsMarkerName(meshName(mesh))) continue;
        for (int v = 0; v < msMesh_GetVertexCount(mesh); ++v) {
            float position[3];
            msVertex_GetVertex(msMesh_GetVertexAt(mesh, v), position);
            for (std::size_t axis = 0; axis < 3; ++axis) {
                low[axis] = std::min(low[axis], position[axis]);
                high[axis] = std::max(high[axis], position[axis]);
            }
            any = true;
        }
    }
    return any ? std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]}) : 0.0f;
}

namespace {

void runJob(MeshJob& job, const SimplifyOptions& options, float extent) {
    if (!job.simplify) return;
    job.outcome = SimplifyMesh(job.mesh, job.target, options.maxError, extent);
    if (!options.cacheOrder) return;
    job.cache = OrderForVertexCache(job.mesh.indices, job.mesh.positions.size());
    compactVertices(job.mesh);  // the vertices follow the new order of the triangles
}

}  // namespace

SimplifiedModel SimplifyModel(msModel* host, const SimplifyOptions& options, const SimplifyProgress& progress) {
    SimplifiedModel result;
    result.model.reset(msModel_Create());
    msModel* copy = result.model.get();
    for (int i = 0; i < msModel_GetMaterialCount(host); ++i) {
        copyMaterial(msModel_GetMaterialAt(host, i), msModel_GetMaterialAt(copy, msModel_AddMaterial(copy)));
    }
    const float extent = ModelExtent(host);
    const int meshCount = msModel_GetMeshCount(host);
    // The host model is read and written on this thread only; the meshes are
    // simplified on as many threads as there are CPUs to use.
    std::vector<MeshJob> jobs(static_cast<std::size_t>(meshCount));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        msMesh* source = msModel_GetMeshAt(host, static_cast<int>(i));
        MeshJob& job = jobs[i];
        job.mesh = readMesh(source);
        job.simplify = !IsMarkerName(meshName(source)) && !job.mesh.indices.empty();
        const double wanted = std::floor(static_cast<double>(job.mesh.indices.size() / 3) * options.fraction);
        job.target = i < options.targets.size() ? options.targets[i]
                                                : std::max<std::size_t>(static_cast<std::size_t>(wanted), 1);
    }
    runJobs(jobs, options, extent);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const MeshJob& job = jobs[i];
        if (job.simplify) {
            result.error = std::max(result.error, job.outcome.error);
            if (options.cacheOrder) addCache(result.cache, job.cache);
        }
        writeMesh(addMeshLike(copy, msModel_GetMeshAt(host, static_cast<int>(i))), job.mesh);
        if (progress) progress(static_cast<int>(i) + 1, meshCount);
    }
    return result;
}

}  // namespace keelmark
