// The model builders on a model at the format's limits (65535 vertices, 21845
// triangles in 20 meshes over 4 parts, texture coordinates, 200 markers),
// each against a floor measured in the same run, in the same way and right
// before it:
//   F1  one pass reading every vertex and triangle through the host model library
//   F2  one bare line-triangle test of every marker against every face
// The figures printed at the end are each build's time over its floor: the
// builds that read the geometry within 3 x F1, as the dialog's commands are
// held to, and the hardpoint list's face search within 1.5 x F2.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/generated_model.h"
#include "bench/support/ratio_report.h"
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
        return bench::GenerateModel(shape);
    }();
    return model.get();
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
            p.markerCentres.push_back(Vec3{v[0].position[0], v[0].position[1], v[0].position[2]});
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

void BM_FloorF1(benchmark::State& state) {
    for (auto _ : state) ReadEveryVertexAndTriangle(LimitsModel());
}

void BM_FloorF2(benchmark::State& state) {
    for (auto _ : state) TestEveryMarkerAgainstEveryFace(Lists());
}

// Grouping and the mesh lists.
void BM_MeshLists(benchmark::State& state) {
    for (auto _ : state) {
        ModelBuild build;
        build.host = LimitsModel();
        BuildMeshLists(build, GroupMeshes(build.host));
        benchmark::DoNotOptimize(build.lists.vertices.data());
    }
}

// The hardpoint list (the face search of 200 markers).
void BM_HardpointList(benchmark::State& state) {
    Prepared& p = Lists();
    for (auto _ : state) {
        p.build.lists.hardpoints.clear();
        BuildHardpointList(p.build);
    }
}

// The mesh library branch, as the Normals and VMeshData commands rebuild it.
void BM_MeshLibrary(benchmark::State& state) {
    Prepared& p = Lists();
    bool normals = false;
    for (auto _ : state) {
        normals = !normals;
        const std::string entryName = p.build.meshLibraryName;
        p.build.lists.vertexFormat = WithNormals(p.build.lists.vertexFormat, normals);
        p.build.nameMeshLibrary();
        BuildMeshLibrary(p.build, entryName);
    }
}

// The wire data of every part.
void BM_WireData(benchmark::State& state) {
    Prepared& p = Lists();
    for (auto _ : state) BuildWireData(p.build);
}

struct Comparison {
    const char* label;
    const char* name;
    void (*build)(benchmark::State&);
    bool againstF2;
    double target;
};

constexpr Comparison kComparisons[] = {
    {"mesh lists / F1", "BM_MeshLists", BM_MeshLists, false, 3.0},
    {"hardpoint list / F2", "BM_HardpointList", BM_HardpointList, true, 1.5},
    {"mesh library / F1", "BM_MeshLibrary", BM_MeshLibrary, false, 3.0},
    {"wire data / F1", "BM_WireData", BM_WireData, false, 3.0},
};

// Each build right after a floor of its own (the floor's argument tells them
// apart), both measured alike: the fastest of five repetitions.
std::vector<bench::BenchmarkRatio> registerBenchmarks() {
    std::vector<bench::BenchmarkRatio> ratios;
    for (int i = 0; i < static_cast<int>(std::size(kComparisons)); ++i) {
        const Comparison& c = kComparisons[i];
        const char* floor = c.againstF2 ? "BM_FloorF2" : "BM_FloorF1";
        benchmark::RegisterBenchmark(floor, c.againstF2 ? BM_FloorF2 : BM_FloorF1)
            ->Arg(i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5);
        benchmark::RegisterBenchmark(c.name, c.build)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
        ratios.push_back({c.label, c.name, {{bench::WithArgument(floor, i)}}, c.target});
    }
    return ratios;
}

}  // namespace
}  // namespace keelmark

int main(int argc, char** argv) {
    const std::vector<keelmark::bench::BenchmarkRatio> ratios = keelmark::registerBenchmarks();
    return keelmark::bench::RunBenchmarksWithRatios(argc, argv, ratios);
}
