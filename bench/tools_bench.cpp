// The host-model tools and the level-of-detail merge on a model at the
// format's limits (65535 vertices, 21845 triangles in 20 meshes over 4 parts,
// the root part long enough for about 200 rings of a surface mesh: 206), each
// against a baseline measured in the same run:
//   the surface mesh, against a plain loop of the same line-triangle tests
//   (every vertex of the tube against every face of the root part);
//   a merge into a file holding four levels of the model, against reading and
//   writing that file with the container reader and writer.
// Prints the ratios at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/bench_fixtures.h"
#include "bench/support/generated_model.h"
#include "bench/support/ratio_report.h"
#include "host/host_model.h"
#include "host/model_file.h"
#include "model/compound.h"
#include "model/hardpoints.h"
#include "model/level_of_detail.h"
#include "model/line_triangle.h"
#include "model/mesh_grouping.h"
#include "model/mesh_library.h"
#include "model/mesh_lists.h"
#include "tools/surface_mesh.h"
#include "utf/utf_reader.h"
#include "utf/utf_writer.h"

namespace keelmark {
namespace {

const std::string& modelPath() {
    static const std::string path = [] {
        std::filesystem::create_directories(bench::RunFolder().path() / "Data" / "Ships");
        return (bench::RunFolder().path() / "Data" / "Ships" / "Hull.cmp").string();
    }();
    return path;
}

msModel* limitsModel() {
    static HostModelPtr model = [] {
        bench::GeneratedModelShape shape;
        shape.parts = 4;
        shape.ringSpacing = 14.0f;
        return bench::GenerateModel(shape);
    }();
    return model.get();
}

// The model built for the export path, as the dialog holds it after opening.
ModelBuild& limitsBuild() {
    static const std::unique_ptr<ModelBuild> build = [] {
        auto made = std::make_unique<ModelBuild>();
        made->host = limitsModel();
        made->exportPath = modelPath();
        BuildMeshLists(*made, GroupMeshes(made->host));
        made->nameMeshLibrary();
        BuildCompoundStructure(*made, made->meshLibraryId());
        BuildMeshLibrary(*made, made->meshLibraryName);
        BuildHardpointList(*made);
        InsertHardpoints(*made);
        return made;
    }();
    return *build;
}

// The model exported at level 0 and merged into three times: four levels.
void writeFourLevelFile() {
    ModelBuild& build = limitsBuild();
    NameDictionary names;
    WriteUtfFile(build.tree, names, modelPath());
    for (int level = 1; level < 4; ++level) {
        MergeLevelOfDetail(build.tree, build.lists.parts, build.lists.vertexFormat, build.keptMeshBuffer, modelPath());
        WriteUtfFile(build.tree, names, modelPath());
    }
}

void BM_SurfaceMesh(benchmark::State& state) {
    const ModelBuild& build = limitsBuild();
    msModel* host = limitsModel();
    for (auto _ : state) {
        AddSurfaceMesh(host, build.lists.parts, build.lists.faces);
        host->meshes.pop_back();
    }
    std::vector<SurfaceRing> rings;
    PlanSurfaceRings(build.lists.parts.front().ref, rings);
    state.counters["rings"] = static_cast<double>(rings.size());
}

void BM_SurfaceMeshBaseline(benchmark::State& state) {
    const ModelBuild& build = limitsBuild();
    const PartRecord& root = build.lists.parts.front();
    std::vector<SurfaceRing> rings;
    PlanSurfaceRings(root.ref, rings);
    const std::vector<Vec3> vertices = SurfaceMeshVertices(root.centre, rings);
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Vec3 v : vertices) {
            for (const FaceRecord& face : build.lists.faces) {
                if (face.part != 0) continue;
                const auto hit =
                    IntersectLineTriangle(v, root.centre, face.normal, face.corner0, face.edge1, face.edge2);
                if (hit) sum += hit->distance;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_MergeFourLevels(benchmark::State& state) {
    ModelBuild& build = limitsBuild();
    int level = -1;
    for (auto _ : state) {
        const LevelMerge merged = MergeLevelOfDetail(build.tree, build.lists.parts, build.lists.vertexFormat,
                                                     build.keptMeshBuffer, modelPath());
        level = merged.outcome == LevelMerge::Outcome::merged ? merged.levelNumber : -1;
    }
    state.counters["level"] = level;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(modelPath()));
}

void BM_ReadWriteBaseline(benchmark::State& state) {
    const std::string copy = (bench::RunFolder().path() / "copy.cmp").string();
    NameDictionary names;
    for (auto _ : state) {
        NodeTree tree;
        LoadUtfFile(modelPath(), tree);
        WriteUtfFile(tree, names, copy);
    }
}

BENCHMARK(BM_SurfaceMesh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_SurfaceMeshBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_MergeFourLevels)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_ReadWriteBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5)->Repetitions(3);

}  // namespace
}  // namespace keelmark

int main(int argc, char** argv) {
    keelmark::writeFourLevelFile();
    const int status = keelmark::bench::RunBenchmarksWithRatios(
        argc, argv,
        {{"surface mesh/line-triangle loop", "BM_SurfaceMesh", {{"BM_SurfaceMeshBaseline"}}, 1.5},
         {"merge/read and write", "BM_MergeFourLevels", {{"BM_ReadWriteBaseline"}}, 2.0}});
    return status;
}
