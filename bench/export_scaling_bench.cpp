// How the export grows with the number of parts and of markers: the whole
// export as the command line runs it (opening the dialog, then Export writing
// the model file and its material file), on
//   one part per mesh: 2000, 4000 and 8000 parts of one triangle each (four
//   triangles a part would pass the format's 65535 corners at 8000);
//   a box of four triangles with 10,000 and 20,000 markers;
//   markers spread over the parts: 1000, 2000 and 4000 parts of 4 triangles
//   each, with five markers a part, the parts standing in a square of rows.
//   (Side by side in one row, 4000 parts would reach 120,000 units along x,
//   where single precision steps by 0.008: the search's bounds, padded for
//   rounding in proportion to the coordinates, then let each marker's line,
//   which runs towards the origin past the other parts, graze hundreds of
//   them.)
// Each doubling is judged against the smaller count measured in the same run,
// the fastest of several repetitions of each, as the machine is shared.
// Target: doubling the count at most 2.3 times the time. And the spread
// markers' export at 4000 parts within 0.1 x the same export with the search
// below each marker run over every face (its time less that of the indexed
// search, plus that of the loop over every face, both measured alone).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/generated_model.h"
#include "bench/support/ratio_report.h"
#include "document/text.h"
#include "host/model_file.h"
#include "model/face_index.h"
#include "model/marker_frame.h"
#include "model/mesh_grouping.h"
#include "model/mesh_lists.h"
#include "resources/commands.h"
#include "ui/dialog_core.h"

namespace keelmark {
namespace {

// One part per mesh, each of `triangles` triangles, with `markersPerPart` markers a part.
msModel* partsModel(int parts, int triangles, int markersPerPart = 0) {
    static std::map<std::array<int, 3>, HostModelPtr> models;
    HostModelPtr& model = models[{parts, triangles, markersPerPart}];
    if (!model) {
        bench::GeneratedModelShape shape;
        shape.parts = parts;
        shape.meshes = parts;
        shape.triangles = triangles * parts;
        shape.vertices = (triangles == 1 ? 3 : triangles + 2) * parts;
        shape.markers = markersPerPart * parts;
        // Spread markers go with a model laid out as compactly as a game's: see the top.
        if (markersPerPart) shape.partsPerRow = static_cast<int>(std::ceil(std::sqrt(parts)));
        model = bench::GenerateModel(shape);
    }
    return model.get();
}

constexpr int kSpreadTriangles = 4, kSpreadMarkers = 5;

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
    exportModel(state, partsModel(static_cast<int>(state.range(0)), 1), "Parts.cmp");
}

void BM_ExportSpreadMarkers(benchmark::State& state) {
    exportModel(state, partsModel(static_cast<int>(state.range(0)), kSpreadTriangles, kSpreadMarkers), "Spread.cmp");
}

// The faces of the spread markers' model as the export lists them, and its markers' frames.
struct MarkerSearch {
    ModelBuild build;
    std::vector<std::pair<MarkerFrame, bool>> markers;  // with whether each snaps
};

const MarkerSearch& markerSearch(int parts) {
    static std::map<int, MarkerSearch> searches;
    MarkerSearch& search = searches[parts];
    if (search.build.host) return search;
    search.build.host = partsModel(parts, kSpreadTriangles, kSpreadMarkers);
    BuildMeshLists(search.build, GroupMeshes(search.build.host));
    for (const auto& mesh : search.build.host->meshes) {
        if (!IsMarkerName(mesh->name)) continue;
        auto corner = [&](int i) {
            const auto& p = mesh->vertices[static_cast<std::size_t>(i)].position;
            return Vec3{p[0], p[1], p[2]};
        };
        if (const std::optional<MarkerFrame> frame = MarkerFrameOf(corner(0), corner(1), corner(2)))
            search.markers.emplace_back(*frame, mesh->name[0] == '*');
    }
    return search;
}

void BM_MarkerSearchOverEveryFace(benchmark::State& state) {
    const MarkerSearch& search = markerSearch(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const auto& [frame, snap] : search.markers)
            benchmark::DoNotOptimize(FindSurface(search.build.lists.faces, frame, snap).face);
    }
}

void BM_IndexedMarkerSearch(benchmark::State& state) {
    const MarkerSearch& search = markerSearch(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const FaceIndex index(search.build.lists.faces);
        for (const auto& [frame, snap] : search.markers) benchmark::DoNotOptimize(index.findSurface(frame, snap).face);
    }
}

void BM_ExportMarkers(benchmark::State& state) {
    exportModel(state, markersModel(static_cast<int>(state.range(0))), "Markers.3db");
}

BENCHMARK(BM_ExportParts)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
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
BENCHMARK(BM_ExportSpreadMarkers)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(7);
BENCHMARK(BM_MarkerSearchOverEveryFace)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_IndexedMarkerSearch)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);

}  // namespace
}  // namespace keelmark

int main(int argc, char** argv) {
    using keelmark::bench::WithArgument;
    const int status = keelmark::bench::RunBenchmarksWithRatios(
        argc, argv,
        {{"4000 parts/2000 parts", WithArgument("BM_ExportParts", 4000), {{WithArgument("BM_ExportParts", 2000)}}, 2.3},
         {"8000 parts/4000 parts", WithArgument("BM_ExportParts", 8000), {{WithArgument("BM_ExportParts", 4000)}}, 2.3},
         {"20000 markers/10000 markers",
          WithArgument("BM_ExportMarkers", 20000),
          {{WithArgument("BM_ExportMarkers", 10000)}},
          2.3},
         {"spread markers, 2000 parts/1000 parts",
          WithArgument("BM_ExportSpreadMarkers", 2000),
          {{WithArgument("BM_ExportSpreadMarkers", 1000)}},
          2.3},
         {"spread markers, 4000 parts/2000 parts",
          WithArgument("BM_ExportSpreadMarkers", 4000),
          {{WithArgument("BM_ExportSpreadMarkers", 2000)}},
          2.3},
         {"spread markers at 4000 parts / the same searching every face",
          WithArgument("BM_ExportSpreadMarkers", 4000),
          {{WithArgument("BM_ExportSpreadMarkers", 4000)},
           {WithArgument("BM_MarkerSearchOverEveryFace", 4000)},
           {WithArgument("BM_IndexedMarkerSearch", 4000), -1}},
          0.1}});
    return status;
}
