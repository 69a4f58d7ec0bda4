// keelmark export of an OBJ file at the format's limits (one mesh of 65535
// vertices and 21845 triangles, 65535 corners, with texture coordinates and normals) against
// Debian's `assimp export` of the same file to .glb with the same
// post-processing steps (triangulation, joined vertices, sorting by primitive
// type), both as whole commands run in this process's stead. Target: at most
// 1.0x the peer's time. The other benchmarks show where keelmark's time goes:
//   reading: the import helper alone (assimp's read and the scene's conversion
//            into the host model, plus printing the hand-over);
//   hand-over: reading that JSON text back into the host model;
//   conversion and writing: the export dialog on the loaded model, opened and
//            then exported.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/generated_model.h"
#include "bench/support/ratio_report.h"
#include "host/model_file.h"
#include "ui/commands.h"
#include "ui/dialog_core.h"

extern char** environ;

namespace keelmark {
namespace {

class QuietSite : public WindowlessSite {
public:
    bool ask(const Question&) override { return true; }
    void notify(const Notice&) override {}
    std::optional<std::string> chooseSaveFile(const SaveFileRequest&) override { return std::nullopt; }
    void reportError(const Status& status) override { std::fprintf(stderr, "error: %s\n", status.message().c_str()); }
};

// The OBJ text of a host model: one object per mesh, corners as v/vt/vn.
std::string ObjText(const msModel& model) {
    std::string text;
    std::size_t base = 1;
    char line[128];
    for (const auto& mesh : model.meshes) {
        text += "o " + mesh->name + "\n";
        for (std::size_t v = 0; v < mesh->vertices.size(); ++v) {
            const msVertex& vertex = mesh->vertices[v];
            const auto& n = mesh->normals[v];
            text.append(line, static_cast<std::size_t>(std::snprintf(
                                  line, sizeof line, "v %.7g %.7g %.7g\nvt %.7g %.7g\nvn %.7g %.7g %.7g\n",
                                  vertex.position[0], vertex.position[1], vertex.position[2], vertex.uv[0],
                                  1.0f - vertex.uv[1], n[0], n[1], n[2])));
        }
        for (const msTriangle& t : mesh->triangles) {
            text += 'f';
            for (unsigned short index : t.indices) {
                const std::string i = std::to_string(base + index);
                text += ' ' + i + '/' + i + '/' + i;
            }
            text += '\n';
        }
        base += mesh->vertices.size();
    }
    return text;
}

struct Fixture {
    std::filesystem::path folder;
    std::string obj, handOver;
    HostModelPtr loaded;

    Fixture() {
        folder = std::filesystem::temp_directory_path() / ("keelmark-import-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "out");
        bench::GeneratedModelShape shape;
        shape.meshes = 1;
        shape.vertices = 65535;
        shape.triangles = 21845;
        shape.materials = 1;
        shape.normals = true;
        HostModelPtr model;
        if (!ParseHostModel(bench::GenerateModelJson(shape), "generated", ".", model).ok()) std::exit(1);
        obj = file("ship.obj");
        std::ofstream(obj, std::ios::binary) << ObjText(*model);
    }
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string file(const char* name) const { return (folder / name).string(); }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Runs `argv` with its output in `output` (or /dev/null); false when it fails.
bool Run(const std::vector<std::string>& argv, const std::string& output = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RunCommand(benchmark::State& state, const std::vector<std::string>& argv, const std::string& output = "/dev/null") {
    for (auto _ : state) {
        if (!Run(argv, output)) {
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

void BM_Reading(benchmark::State& state) {
    const std::string handOver = Shared().file("handover.json");
    RunCommand(state, {KEELMARK_IMPORTER, "obj", "y", Shared().folder.string(), Shared().obj}, handOver);
    std::ifstream in(handOver, std::ios::binary);
    Shared().handOver.assign(std::istreambuf_iterator<char>(in), {});
}
BENCHMARK(BM_Reading)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HandOver(benchmark::State& state) {
    for (auto _ : state) {
        HostModelPtr model;
        if (!ParseHostModel(Shared().handOver, "hand-over", Shared().folder.string(), model).ok()) {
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
        QuietSite site;
        site.profile().writeString(kProfileSection, kProfileLastFile, path);
        ExportDialogCore dialog(Shared().loaded.get(), site);
        dialog.open();
        dialog.command(kCommandExport);
    }
}
BENCHMARK(BM_ConversionAndWriting)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace keelmark

int main(int argc, char** argv) {
    return keelmark::bench::RunBenchmarksWithRatios(
        argc, argv,
        {{"keelmark export / assimp export to .glb", "BM_KeelmarkExport", {{"BM_AssimpExportGlb"}}, 1.0},
         {"reading / keelmark export", "BM_Reading", {{"BM_KeelmarkExport"}}, 1.0},
         {"hand-over / keelmark export", "BM_HandOver", {{"BM_KeelmarkExport"}}, 1.0},
         {"conversion and writing / keelmark export", "BM_ConversionAndWriting", {{"BM_KeelmarkExport"}}, 1.0}});
}
