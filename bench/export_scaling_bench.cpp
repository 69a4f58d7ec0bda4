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

#include "bench/support/generated_model.h"
#include "bench/support/ratio_report.h"
#include "host/model_file.h"
#include "ui/commands.h"
#include "ui/dialog_core.h"

namespace keelmark {
namespace {

const std::filesystem::path& benchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "keelmark-scaling-XXXXXX").string();
        return std::filesystem::path(mkdtemp(pattern.data()));
    }();
    return folder;
}

// Answers No, never asks for a file, and stops the run on an error.
class QuietSite : public WindowlessSite {
public:
    explicit QuietSite(const std::string& exportPath) {
        profile().writeString(kProfileSection, kProfileLastFile, exportPath);
    }
    bool ask(const Question&) override { return false; }
    void notify(const Notice&) override {}
    std::optional<std::string> chooseSaveFile(const SaveFileRequest&) override { return std::nullopt; }
    void reportError(const Status& status) override {
        std::fprintf(stderr, "error: %s\n", status.message().c_str());
        std::exit(1);
    }
};

HostModelPtr parsedModel(const bench::GeneratedModelShape& shape) {
    HostModelPtr host;
    if (const Status status = ParseHostModel(bench::GenerateModelJson(shape), "generated", ".", host); !status.ok()) {
        std::fprintf(stderr, "%s\n", status.message().c_str());
        std::exit(1);
    }
    return host;
}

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
        model = parsedModel(shape);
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
        model = parsedModel(shape);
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
    const std::string path = (benchFolder() / fileName).string();
    for (auto _ : state) {
        QuietSite site(path);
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
         {"20000 markers/10000 markers", WithArgument("BM_ExportMarkers", 20000),
          {{WithArgument("BM_ExportMarkers", 10000)}}, 2.3}});
    std::filesystem::remove_all(keelmark::benchFolder());
    return status;
}
