// Many models at once, as whole commands: `keelmark export DIR -o OUT -j 8` of
// 64 generated models (four parts, 5000 triangles each) in 8 groups, each
// group's models sharing a set of four 1024x1024 PNG textures, against
// `xargs -P 8` running one `keelmark export` per model; target at most 0.4x.
// And `keelmark check DIR -j 8` of 500 copies of a model file of about 1 MB
// with its material file, against `xargs -P 8` running one `keelmark check`
// per file; target at most 0.3x. The batch reads each texture once and starts
// one process; the single runs read every texture of their model and each
// start a process. The files lie in memory (/dev/shm, where there is one), so
// that the disk's writing back of the 1.5 GB both write, the same for both,
// does not hide what the batch saves; both write the same output files.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/generated_model.h"
#include "bench/support/png_file.h"
#include "bench/support/ratio_report.h"
#include "bench/support/run_command.h"
#include "document/worker_threads.h"

namespace keelmark {
namespace {

namespace fs = std::filesystem;

constexpr int kGroups = 8, kModelsPerGroup = 8, kTexturesPerGroup = 4, kTextureSize = 1024;
constexpr int kCheckedFiles = 500;
constexpr const char* kWorkers = "8";

// A texture of gentle gradients with some noise, so that it compresses as a painted one does.
void WritePng(const std::string& path, unsigned seed) {
    std::vector<std::uint8_t> pixels(std::size_t{3} * kTextureSize * kTextureSize);
    std::minstd_rand random(seed);
    std::uint8_t* at = pixels.data();
    for (int y = 0; y < kTextureSize; ++y) {
        for (int x = 0; x < kTextureSize; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int base = (x * (c + 1) + y * (3 - c) + static_cast<int>(seed) * 17) / 16;
                *at++ = static_cast<std::uint8_t>(base + random() % 24);
            }
        }
    }
    bench::WritePngFile(path, pixels.data(), kTextureSize, kTextureSize, 3);
}
// The generated model's material m names the texture `textures[m]`.
std::string WithTextures(std::string json, const std::vector<std::string>& textures) {
    const std::string empty = "\"diffuse_texture\":\"\"";
    std::size_t at = 0;
    for (const std::string& texture : textures) {
        at = json.find(empty, at);
        if (at == std::string::npos) throw std::runtime_error("the generated model has too few materials");
        const std::string named = "\"diffuse_texture\":\"" + texture + "\"";
        json.replace(at, empty.size(), named);
        at += named.size();
    }
    return json;
}

bool RunShell(const std::string& line) { return bench::RunQuietly({"/bin/sh", "-c", line}); }

// A folder for the run's files, in memory where the system has a tmpfs at
// /dev/shm, else in the scratch folder; removed at the end.
class MemoryFolder {
public:
    MemoryFolder() {
        std::string pattern = "/dev/shm/keelmark-bench-XXXXXX";
        path_ = fs::is_directory("/dev/shm") && mkdtemp(pattern.data()) ? fs::path(pattern) : bench::RunFolder().path();
    }
    ~MemoryFolder() {
        std::error_code ignored;
        if (path_.string().rfind("/dev/shm/", 0) == 0) fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Fixture {
    const MemoryFolder folder;
    const fs::path root = folder.path();
    std::vector<std::string> models;  // relative to root

    Fixture() {
        fs::create_directories(root / "textures");
        for (int g = 0; g < kGroups; ++g) {
            std::vector<std::string> textures;
            for (int t = 0; t < kTexturesPerGroup; ++t) {
                const std::string name = "g" + std::to_string(g) + "_t" + std::to_string(t) + ".png";
                WritePng((root / "textures" / name).string(), static_cast<unsigned>(g * kTexturesPerGroup + t));
                textures.push_back("../../textures/" + name);
            }
            fs::create_directories(root / "models" / ("group" + std::to_string(g)));
            for (int m = 0; m < kModelsPerGroup; ++m) {
                bench::GeneratedModelShape shape;
                shape.parts = 4;
                shape.meshes = 4;
                shape.triangles = 5000;
                shape.vertices = 5200;
                shape.materials = kTexturesPerGroup;
                shape.ringSpacing = 0.5f + 0.01f * static_cast<float>(m);
                const std::string model = "models/group" + std::to_string(g) + "/ship" + std::to_string(m) + ".json";
                std::ofstream(root / model) << WithTextures(bench::GenerateModelJson(shape), textures);
                models.push_back(model);
                fs::create_directories(root / "out" / fs::path(model).lexically_relative("models").parent_path());
            }
        }
        makeCheckedFiles();
    }

    // A model file of about 1 MB and its material file, copied kCheckedFiles times.
    void makeCheckedFiles() {
        bench::GeneratedModelShape shape;
        shape.parts = 4;
        shape.meshes = 8;
        shape.triangles = 10000;
        shape.vertices = 30000;
        const fs::path source = root / "check-source";
        fs::create_directories(source / "Data" / "Ships");
        std::ofstream(source / "hull.json") << bench::GenerateModelJson(shape);
        if (!bench::RunQuietly({KEELMARK_BINARY, "export", (source / "hull.json").string(), "-o",
                                (source / "Data/Ships/Hull.cmp").string(), "--yes"})) {
            throw std::runtime_error("cannot export the model to check");
        }
        fs::create_directories(root / "checks");
        for (int i = 0; i < kCheckedFiles; ++i) {
            const std::string stem = "hull" + std::to_string(i);
            fs::copy_file(source / "Data/Ships/Hull.cmp", root / "checks" / (stem + ".cmp"));
            fs::copy_file(source / "Data/Ships/Hull.mat", root / "checks" / (stem + ".mat"));
        }
    }

    std::string inRoot(const std::string& command) const { return "cd '" + root.string() + "' && " + command; }
};

const Fixture& Shared() {
    static const Fixture fixture;
    return fixture;
}

void RunEach(benchmark::State& state, const std::string& line) {
    for (auto _ : state) {
        if (!RunShell(line)) {
            state.SkipWithError(("failed: " + line).c_str());
            break;
        }
    }
    state.counters["cpus"] = static_cast<double>(UsableCpuCount());
}

void BM_BatchExport(benchmark::State& state) {
    RunEach(state, Shared().inRoot("'" KEELMARK_BINARY "' export models -o out --yes -q -j " + std::string(kWorkers)));
}
BENCHMARK(BM_BatchExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_SingleExportsWithXargs(benchmark::State& state) {
    RunEach(state, Shared().inRoot(
                       "find models -name '*.json' | xargs -P " + std::string(kWorkers) +
                       " -n 1 sh -c 'o=${1#models/}; exec \"$0\" export \"$1\" -o \"out/${o%.json}.cmp\" --yes -q' '" +
                       KEELMARK_BINARY + "'"));
}
BENCHMARK(BM_SingleExportsWithXargs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_BatchCheck(benchmark::State& state) {
    RunEach(state, Shared().inRoot("'" KEELMARK_BINARY "' check checks -q -j " + std::string(kWorkers)));
}
BENCHMARK(BM_BatchCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_SingleChecksWithXargs(benchmark::State& state) {
    RunEach(state, Shared().inRoot("find checks -name '*.cmp' | xargs -P " + std::string(kWorkers) + " -n 1 '" +
                                   KEELMARK_BINARY + "' check"));
}
BENCHMARK(BM_SingleChecksWithXargs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

}  // namespace
}  // namespace keelmark

int main(int argc, char** argv) {
    return keelmark::bench::RunBenchmarksWithRatios(argc, argv,
                                                    {{"export of 64 models -j 8 / xargs -P 8 of single exports",
                                                      "BM_BatchExport",
                                                      {{"BM_SingleExportsWithXargs"}},
                                                      0.4},
                                                     {"check of 500 files -j 8 / xargs -P 8 of single checks",
                                                      "BM_BatchCheck",
                                                      {{"BM_SingleChecksWithXargs"}},
                                                      0.3}});
}
