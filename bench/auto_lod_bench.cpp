// Levels made by simplification, on a generated indexed model at the format's
// limits (21845 triangles sharing their vertices in strips, 20 meshes over 4
// parts, markers), in one process:
//   the export pipeline with three levels made (the dialog opened, levels 1 to
//   3 simplified and added, Export), against the same pipeline adding three
//   simplified copies prepared beforehand, so that the ratio is what the
//   simplification costs on top. Target: at most 1.8x.
// And as whole commands: `keelmark export --auto-lod 3` against the four
// `keelmark export` runs that add the same levels by hand (printed, no target).
// Before the benchmarks, the levels of a real model of the tests: each level's
// triangles against its target, and whether the error bound stopped it.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/generated_model.h"
#include "bench/support/ratio_report.h"
#include "bench/support/run_command.h"
#include "host/model_file.h"
#include "model/level_of_detail.h"
#include "model/mesh_grouping.h"
#include "model/mesh_lists.h"
#include "resources/commands.h"
#include "simplify/levels.h"
#include "ui/dialog_core.h"

namespace keelmark {
namespace {

constexpr int kLevels = 3;

struct Fixture {
    const bench::ScratchFolder& folder = bench::RunFolder();
    std::string model = folder.file("ship.json");
    std::string exportPath = folder.file("Data/Ships/Ship.cmp");
    HostModelPtr host;
    std::vector<HostModelPtr> levels;  // simplified copies, prepared beforehand

    Fixture() {
        std::filesystem::create_directories(folder.path() / "Data" / "Ships");
        bench::GeneratedModelShape shape;
        shape.parts = 4;
        shape.vertices = shape.triangles + 4 * shape.meshes;  // strips: shared vertices
        shape.markers = 4;
        host = bench::GenerateModel(shape);
        SaveHostModel(*host, model);
        // The copies the pipeline makes, made the same way.
        ModelBuild build;
        build.host = host.get();
        build.exportPath = exportPath;
        BuildMeshLists(build, GroupMeshes(host.get()));
        AutoLod made = AddSimplifiedLevels(build, {kLevels, 0.5, 0.05f, false});
        for (LevelReport& level : made.levels) {
            levels.push_back(std::move(level.model));
            SaveHostModel(*levels.back(), folder.file("ship.lod" + std::to_string(levels.size()) + ".json"));
        }
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Opens the dialog on the model, lets `addLevels` add to its document, and exports.
template <typename AddLevels>
void ExportPipeline(benchmark::State& state, AddLevels addLevels) {
    for (auto _ : state) {
        bench::QuietSite site(true);
        ExportDialogCore dialog(Shared().host.get(), site);
        dialog.open(Shared().exportPath);
        if (!addLevels(dialog.run().build())) {
            state.SkipWithError("a level was not added");
            break;
        }
        dialog.command(kCommandExport);
    }
}

void BM_ExportWithLevelsMade(benchmark::State& state) {
    ExportPipeline(state, [](ModelBuild& build) {
        const AutoLod made = AddSimplifiedLevels(build, {kLevels, 0.5, 0.05f, false});
        return made.status.ok() && made.levels.size() == kLevels;
    });
}
BENCHMARK(BM_ExportWithLevelsMade)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportWithLevelsPrepared(benchmark::State& state) {
    ExportPipeline(state, [](ModelBuild& build) {
        for (int k = 1; k <= kLevels; ++k) {
            ModelBuild level;
            if (!BuildLevel(build, Shared().levels[static_cast<std::size_t>(k - 1)].get(), k, level).ok()) return false;
            AddBuiltLevel(build.tree, level);
        }
        return true;
    });
}
BENCHMARK(BM_ExportWithLevelsPrepared)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoLodCommand(benchmark::State& state) {
    const std::string out = Shared().folder.file("Data/Ships/Auto.cmp");
    for (auto _ : state) {
        if (!bench::RunQuietly(
                {KEELMARK_BINARY, "export", Shared().model, "-o", out, "--auto-lod", "3", "--yes", "--quiet"})) {
            state.SkipWithError("keelmark export --auto-lod failed");
            break;
        }
    }
}
BENCHMARK(BM_AutoLodCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FourExportsByHand(benchmark::State& state) {
    const std::string out = Shared().folder.file("Data/Ships/Hand.cmp");
    for (auto _ : state) {
        bool ran = bench::RunQuietly({KEELMARK_BINARY, "export", Shared().model, "-o", out, "--yes", "--quiet"});
        for (int k = 1; ran && k <= kLevels; ++k) {
            ran = bench::RunQuietly({KEELMARK_BINARY, "export",
                                     Shared().folder.file("ship.lod" + std::to_string(k) + ".json"), "-o", out, "--lod",
                                     "--no-mat", "--yes", "--quiet"});
        }
        if (!ran) {
            state.SkipWithError("keelmark export --lod failed");
            break;
        }
    }
}
BENCHMARK(BM_FourExportsByHand)->Unit(benchmark::kMillisecond)->UseRealTime();

// The levels of a real model: each level's triangles against its target
// (ratio^k of level 0's, rounded down), and its error against the bound.
void PrintRealModelLevels() {
    const std::string path = std::string(KEELMARK_TEST_DATA) + "/models/gltf/Duck/Duck.gltf";
    ModelFileOptions options;
    options.importer = KEELMARK_IMPORTER;
    LoadedModel loaded;
    if (!LoadModelFile(path, options, loaded).ok()) {
        std::printf("%s: not loaded\n", path.c_str());
        return;
    }
    ModelBuild levelZero;
    bench::QuietSite site(true);
    ExportDialogCore dialog(loaded.model.get(), site);
    dialog.open(Shared().folder.file("Data/Ships/Duck.3db"));
    const float bound = 0.05f;
    const AutoLod made = AddSimplifiedLevels(dialog.run().build(), {5, 0.5, bound, false});
    std::printf("Duck.gltf, --auto-lod 5, error bound %.3f:\n", bound);
    for (const LevelReport& level : made.levels) {
        const std::size_t before = level.parts.front().before, after = level.parts.front().after;
        const auto target =
            static_cast<std::size_t>(std::floor(static_cast<double>(before) * std::pow(0.5, level.level)));
        const double off = (static_cast<double>(after) - static_cast<double>(target)) / static_cast<double>(target);
        const bool byError = level.error >= 0.99f * bound;
        std::printf("  level %d: %zu triangles, target %zu (%+.1f%%), error %.5f%s%s\n", level.level, after, target,
                    100.0 * off, level.error, byError ? ", stopped by the error bound" : "",
                    std::abs(off) <= 0.1 || byError ? "" : "  ** beyond 10% of the target **");
    }
    if (made.stopped) std::printf("  level %zu would not be coarser\n", made.levels.size() + 1);
}

}  // namespace
}  // namespace keelmark

int main(int argc, char** argv) {
    keelmark::PrintRealModelLevels();
    return keelmark::bench::RunBenchmarksWithRatios(
        argc, argv,
        {{"export with 3 levels made / with 3 levels prepared",
          "BM_ExportWithLevelsMade",
          {{"BM_ExportWithLevelsPrepared"}},
          1.8},
         {"keelmark export --auto-lod 3 / four keelmark export runs by hand",
          "BM_AutoLodCommand",
          {{"BM_FourExportsByHand"}},
          100.0}});
}
