// The model builders on a model at the format's limits (65535 vertices, 21845
// triangles in 20 meshes over 4 parts, texture coordinates, 200 markers),
// each against the floors measured in the same run:
//   F1  one pass reading every vertex and triangle through the host model library
//   F2  one bare line-triangle test of every marker against every face
// Each benchmark reports its time over its floor as the counter "ratio".

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "bench/support/generated_model.h"
#include "host/model_file.h"
#include "model/compound.h"
#include "model/hardpoints.h"
#include "model/line_triangle.h"
#include "model/marker_frame.h"
#include "model/mesh_grouping.h"
#include "model/mesh_library.h"
#include "model/mesh_lists.h"
#include "model/wire_data.h"

namespace keelmark {
namespace {

msModel* LimitsModel() {
    static HostModelPtr model = [] {
        bench::GeneratedModelShape shape;
        shape.parts = 4;
        shape.markers = 200;
        HostModelPtr host;
        ParseHostModel(bench::GenerateModelJson(shape), "generated", ".", host);
        return host;
    }();
    return model.get();
}

// Seconds per run of `work`, the best of a few batches after a warm-up run.
template <class Work>
double SecondsPerRun(Work work) {
    work();
    double best = 1e9;
    for (int batch = 0; batch < 10; ++batch) {
        const auto start = std::chrono::steady_clock::now();
        constexpr int kRuns = 5;
        for (int i = 0; i < kRuns; ++i) work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRuns);
    }
    return best;
}

void ReadEveryVertexAndTriangle(msModel* host) {
    float sum = 0.0f;
    unsigned indices = 0;
    for (int m = 0; m < msModel_GetMeshCount(host); ++m) {
        msMesh* mesh = msModel_GetMeshAt(host, m);
        for (int v = 0; v < msMesh_GetVertexCount(mesh); ++v) {
            float p[3], uv[2];
            msVertex_GetVertex(msMesh_GetVertexAt(mesh, v), p);
            msVertex_GetTexCoords(msMesh_GetVertexAt(mesh, v), uv);
            sum += p[0] + p[1] + p[2] + uv[0] + uv[1];
        }
        for (int t = 0; t < msMesh_GetTriangleCount(mesh); ++t) {
            unsigned short c[3];
            msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), c);
            indices += c[0] + c[1] + c[2];
        }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(indices);
}

struct Prepared {
    ModelBuild build;
    std::vector<Vec3> markerCentres;
};

Prepared& Lists() {
    static Prepared prepared;
    static const bool ready = [] {
        Prepared& p = prepared;
        p.build.host = LimitsModel();
        p.build.exportPath = "C:\\Games\\Data\\Ships\\Bench.cmp";
        BuildMeshLists(p.build, GroupMeshes(p.build.host));
        p.build.nameMeshLibrary();
        BuildCompoundStructure(p.build, p.build.meshLibraryId());
        for (const auto& mesh : p.build.host->meshes) {
            if (mesh->name[0] != '!') continue;
            const auto& v = mesh->vertices;
            p.markerCentres.push_back(
                Vec3{v[0].position[0], v[0].position[1], v[0].position[2]});
        }
        return true;
    }();
    benchmark::DoNotOptimize(ready);
    return prepared;
}

void TestEveryMarkerAgainstEveryFace(const Prepared& p) {
    int hits = 0;
    for (Vec3 centre : p.markerCentres) {
        for (const FaceRecord& face : p.build.lists.faces) {
            hits += IntersectLineTriangle(centre, {0, -10, 0}, face.normal, face.corner0, face.edge1, face.edge2)
                        .has_value();
        }
    }
    benchmark::DoNotOptimize(hits);
}

double F1() {
    static const double seconds = SecondsPerRun([] { ReadEveryVertexAndTriangle(LimitsModel()); });
    return seconds;
}

double F2() {
    static const double seconds = SecondsPerRun([] { TestEveryMarkerAgainstEveryFace(Lists()); });
    return seconds;
}

template <class Work>
void Measure(benchmark::State& state, double floor, Work work) {
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ratio"] = total / static_cast<double>(state.iterations()) / floor;
}

void BM_FloorF1(benchmark::State& state) {
    Measure(state, F1(), [] { ReadEveryVertexAndTriangle(LimitsModel()); });
}

void BM_FloorF2(benchmark::State& state) {
    Measure(state, F2(), [] { TestEveryMarkerAgainstEveryFace(Lists()); });
}

// Grouping and the mesh lists, against F1.
void BM_MeshLists(benchmark::State& state) {
    Measure(state, F1(), [] {
        ModelBuild build;
        build.host = LimitsModel();
        BuildMeshLists(build, GroupMeshes(build.host));
        benchmark::DoNotOptimize(build.lists.vertices.data());
    });
}

// The hardpoint list (the face search of 200 markers), against F2.
void BM_HardpointList(benchmark::State& state) {
    Prepared& p = Lists();
    Measure(state, F2(), [&p] {
        p.build.lists.hardpoints.clear();
        BuildHardpointList(p.build);
    });
}

// The mesh library branch, as the Normals and VMeshData commands rebuild it, against F1.
void BM_MeshLibrary(benchmark::State& state) {
    Prepared& p = Lists();
    bool normals = false;
    Measure(state, F1(), [&] {
        normals = !normals;
        const std::string entryName = p.build.meshLibraryName;
        p.build.lists.vertexFormat = WithNormals(p.build.lists.vertexFormat, normals);
        p.build.nameMeshLibrary();
        BuildMeshLibrary(p.build, entryName);
    });
}

// The wire data of every part, against F1.
void BM_WireData(benchmark::State& state) {
    Prepared& p = Lists();
    Measure(state, F1(), [&p] { BuildWireData(p.build); });
}

BENCHMARK(BM_FloorF1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorF2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HardpointList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WireData)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keelmark

BENCHMARK_MAIN();
