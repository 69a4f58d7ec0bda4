// How the export grows with the number of parts and of markers: the whole
// export as the command line runs it (opening the dialog, then Export writing
// the model file and its material file), on
//   one part per mesh: 2000 and 4000 parts of 4 triangles each;
//   a box of four triangles with 10,000 and 20,000 markers.
// Each doubling is judged against the smaller count measured in the same run,
// the fastest of several repetitions of each, as the machine is shared.
// Target: doubling the count at most 2.3 times the time.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/generated_model.h"
#include "bench/support/ratio_report.h"
#include "host/model_file.h"
#include "resources/commands.h"
#include "ui/dialog_core.h"

namespace keelmark {
namespace {

// One part per mesh, each a strip of 4 triangles.
msModel* partsModel(int parts) {
    static std::map<int, HostModelPtr> models;
    HostModelPtr& model = models[parts];
    if (!model) {
        bench::GeneratedModelShape shape;
        shape.parts = parts;
        shape.meshes = parts;
        shape.triangles = 4 * parts;
        shape.vertices = 6 * parts;
        model = bench::GenerateModel(shape);
    }
    return model.get();
}

// One mesh of four triangles with `markers` markers around it.
msModel* markersModel(int markers) {
    static std::map<int, HostModelPtr> models;
    HostModelPtr& model = models[markers];
    if (!model) {
        bench::GeneratedModelShape shape;
        shape.meshes = 1;
        shape.triangles = 4;
        shape.vertices = 12;
        shape.markers = markers;
        model = bench::GenerateModel(shape);
    }
    return model.get();
}

// The command line's --no-overwrite-prompts: each run replaces the files of the last.
ExportOptions replacingOptions() {
    ExportOptions options;
    options.overwriteModel = options.overwriteMat = false;
    return options;
}

void exportModel(benchmark::State& state, msModel* host, const std::string& fileName) {
    const std::string path = (bench::RunFolder().path() / fileName).string();
    for (auto _ : state) {
        bench::QuietSite site(false, path);
        ExportDialogCore dialog(host, site, replacingOptions());
        dialog.open();
        dialog.command(kCommandExport);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

void BM_ExportParts(benchmark::State& state) {
    exportModel(state, partsModel(static_cast<int>(state.range(0))), "Parts.cmp");
}

void BM_ExportMarkers(benchmark::State& state) {
    exportModel(state, markersModel(static_cast<int>(state.range(0))), "Markers.3db");
}

BENCHMARK(BM_ExportParts)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(7);
BENCHMARK(BM_ExportMarkers)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(7);

}  // namespace
}  // namespace keelmark

int main(int argc, char** argv) {
    using keelmark::bench::WithArgument;
    const int status = keelmark::bench::RunBenchmarksWithRatios(
        argc, argv,
        {{"4000 parts/2000 parts", WithArgument("BM_ExportParts", 4000), {{WithArgument("BM_ExportParts", 2000)}}, 2.3},
         {"20000 markers/10000 markers",
          WithArgument("BM_ExportMarkers", 20000),
          {{WithArgument("BM_ExportMarkers", 10000)}},
          2.3}});
    return status;
}
