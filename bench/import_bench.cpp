// keelmark export of an OBJ file at the format's limits (one mesh of 21845
// triangles over 65535 distinct vertices, with texture coordinates and normals)
// against Debian's `assimp export` of the same file to .glb with the same
// post-processing steps (triangulation, joined vertices, sorting by primitive
// type), both as whole commands run in this process's stead. Target: at most
// 0.7x the peer's time. The other benchmarks show where keelmark's time goes:
//   reading: the import helper alone (assimp's read, the joining of identical
//            vertices and the scene's conversion into the host model, plus
//            printing the hand-over);
//   hand-over: reading those bytes back into the host model;
//   conversion and writing: the export dialog on the loaded model, opened and
//            then exported.
//   joining: the helper's joining of identical vertices, in this process on
//            the scene of assimp's read, against reading and against assimp's
//            own joining step on the same scene, which it stands in for.
// What the whole command takes beyond their sum is the start of two processes
// and their first touch of the memory the steps use, which the in-process
// steps, repeated, no longer pay.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include "bench/support/bench_fixtures.h"
#include "bench/support/ratio_report.h"
#include "bench/support/run_command.h"
#include "document/file_reader.h"
#include "host/hand_over.h"
#include "host/import/vertex_join.h"
#include "resources/commands.h"
#include "ui/dialog_core.h"

namespace keelmark {
namespace {

// An OBJ file at the format's limits: 21845 separate triangles (65535 corners)
// on a gently curved sheet, each corner with its own position, texture
// coordinates and normal, so that joining identical vertices keeps all 65535.
std::string LimitObjText() {
    constexpr int kTriangles = 21845, kColumns = 148;
    std::string text = "o Hull\n";
    char line[160];
    auto vertex = [&](float x, float y) {
        const float z = 0.05f * std::sin(x * 0.1f) * std::cos(y * 0.1f);
        text.append(line, static_cast<std::size_t>(std::snprintf(line, sizeof line,
                                                                 "v %.7g %.7g %.7g\nvt %.7g %.7g\nvn 0 0 1\n", x, y, z,
                                                                 x / kColumns, y / kColumns)));
    };
    for (int t = 0; t < kTriangles; ++t) {
        const float x = static_cast<float>(t % kColumns), y = static_cast<float>(t / kColumns);
        vertex(x + 0.1f, y + 0.1f);
        vertex(x + 0.9f, y + 0.1f);
        vertex(x + 0.1f, y + 0.9f);
    }
    for (int t = 0; t < kTriangles; ++t) {
        const std::string a = std::to_string(3 * t + 1), b = std::to_string(3 * t + 2), c = std::to_string(3 * t + 3);
        text += "f " + a + '/' + a + '/' + a + ' ' + b + '/' + b + '/' + b + ' ' + c + '/' + c + '/' + c + '\n';
    }
    return text;
}

struct Fixture {
    bench::ScratchFolder folder;
    std::string obj = folder.file("ship.obj"), handOver;
    HostModelPtr loaded;

    Fixture() {
        std::filesystem::create_directories(folder.path() / "out");
        std::ofstream(obj, std::ios::binary) << LimitObjText();
    }
    std::string file(const char* name) const { return folder.file(name); }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void RunCommand(benchmark::State& state, const std::vector<std::string>& argv) {
    for (auto _ : state) {
        if (!bench::RunQuietly(argv)) {
            state.SkipWithError(("failed: " + argv[0]).c_str());
            break;
        }
    }
}

void BM_KeelmarkExport(benchmark::State& state) {
    RunCommand(state, {KEELMARK_BINARY, "export", Shared().obj, "-o", Shared().file("out/Ship.3db"), "--yes"});
}
BENCHMARK(BM_KeelmarkExport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AssimpExportGlb(benchmark::State& state) {
    RunCommand(state, {"assimp", "export", Shared().obj, Shared().file("out/ship.glb"), "-tri", "-jiv", "-sbpt"});
}
BENCHMARK(BM_AssimpExportGlb)->Unit(benchmark::kMillisecond)->UseRealTime();

// The hand-over goes to /dev/null, as cheap to take as the export's pipe; one
// more run, not timed, prints it into the file that the hand-over step reads.
// Written into a file each time, it would cost the page cache's fresh pages,
// which the export's pipe reuses.
void BM_Reading(benchmark::State& state) {
    const std::vector<std::string> command{KEELMARK_IMPORTER, "obj", "y", Shared().obj};
    RunCommand(state, command);
    const std::string handOver = Shared().file("hand-over");
    if (!bench::RunQuietly(command, handOver) || !ReadWholeFile(handOver, Shared().handOver).ok()) {
        state.SkipWithError("the hand-over cannot be read");
    }
}
BENCHMARK(BM_Reading)->Unit(benchmark::kMillisecond)->UseRealTime();

// A step on the scene of the file, read anew before each run: the helper's
// joining of identical vertices, and assimp's own joining step, which it
// stands in for.
template <typename Step>
void SceneStep(benchmark::State& state, Step step) {
    for (auto _ : state) {
        state.PauseTiming();
        auto importer = std::make_unique<Assimp::Importer>();
        const bool read = importer->ReadFile(Shared().obj, aiProcess_Triangulate | aiProcess_SortByPType);
        state.ResumeTiming();
        if (!read || !step(*importer)) {
            state.SkipWithError("assimp cannot read the file");
            break;
        }
        state.PauseTiming();
        importer.reset();
        state.ResumeTiming();
    }
}
void BM_Joining(benchmark::State& state) {
    SceneStep(state, [](Assimp::Importer& importer) { return JoinIdenticalVertices(importer) != nullptr; });
}
void BM_AssimpJoiningStep(benchmark::State& state) {
    SceneStep(state, [](Assimp::Importer& importer) {
        return importer.ApplyPostProcessing(aiProcess_JoinIdenticalVertices) != nullptr;
    });
}
BENCHMARK(BM_Joining)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_AssimpJoiningStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

void BM_HandOver(benchmark::State& state) {
    for (auto _ : state) {
        HostModelPtr model;
        if (!ParseHandOver(Shared().handOver, "hand-over", model).ok()) {
            state.SkipWithError("the hand-over does not load");
            break;
        }
        Shared().loaded = std::move(model);
    }
}
BENCHMARK(BM_HandOver)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConversionAndWriting(benchmark::State& state) {
    const std::string path = Shared().file("out/Dialog.3db");
    for (auto _ : state) {
        bench::QuietSite site(true);
        site.profile().writeString(kProfileSection, kProfileLastFile, path);
        ExportDialogCore dialog(Shared().loaded.get(), site);
        dialog.open();
        dialog.command(kCommandExport);
        if (!std::filesystem::exists(path)) {
            state.SkipWithError("the export wrote nothing");
            break;
        }
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConversionAndWriting)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace keelmark

int main(int argc, char** argv) {
    return keelmark::bench::RunBenchmarksWithRatios(
        argc, argv,
        {{"keelmark export / assimp export to .glb", "BM_KeelmarkExport", {{"BM_AssimpExportGlb"}}, 0.7},
         {"reading / keelmark export", "BM_Reading", {{"BM_KeelmarkExport"}}, 1.0},
         {"hand-over / keelmark export", "BM_HandOver", {{"BM_KeelmarkExport"}}, 1.0},
         {"conversion and writing / keelmark export", "BM_ConversionAndWriting", {{"BM_KeelmarkExport"}}, 1.0},
         {"joining of identical vertices / reading", "BM_Joining", {{"BM_Reading"}}, 1.0},
         {"joining of identical vertices / assimp's joining step", "BM_Joining", {{"BM_AssimpJoiningStep"}}, 1.0}});
}
