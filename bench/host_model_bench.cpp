// Loading a host model file at the format's limits, against a plain DOM parse
// of the same file with nlohmann-json.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/support/generated_model.h"
#include "bench/support/ratio_report.h"
#include "document/file_reader.h"
#include "host/model_file.h"

namespace {

// The model file, written once into the temporary folder and removed at exit.
class ModelFile {
public:
    ModelFile() {
        // An unset or empty TMPDIR falls back to /tmp. The process id keeps runs going on at the
        // same time apart: process 123 writes keelmark_bench_123.json.
        const char* folder = std::getenv("TMPDIR");
        path_ = std::string(folder && *folder ? folder : "/tmp") + "/keelmark_bench_" + std::to_string(::getpid()) +
                ".json";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a benchmark opens it.
        std::ofstream(path_, std::ios::binary) << keelmark::bench::GenerateModelJson({});
    }
    ~ModelFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Whichever benchmark runs first creates the file, before its timed loop; the other reads the same
// one.
const ModelFile& modelFile() {
    static const ModelFile file;
    return file;
}

void BM_LoadHostModel(benchmark::State& state) {
    const std::string& path = modelFile().path();
    for (auto _ : state) {
        keelmark::HostModelPtr model;
        const keelmark::Status status = keelmark::LoadHostModel(path, model);
        if (!status.ok()) {
            state.SkipWithError(status.message().c_str());
            break;
        }
        benchmark::DoNotOptimize(model);
    }
}
// Repeated, the fastest run counting, as a single run varies by half on a shared machine.
BENCHMARK(BM_LoadHostModel)->Unit(benchmark::kMillisecond)->Repetitions(9);

void BM_NlohmannDomParse(benchmark::State& state) {
    const std::string& path = modelFile().path();
    for (auto _ : state) {
        std::string text;
        if (!keelmark::ReadWholeFile(path, text).ok()) state.SkipWithError("the model file cannot be read");
        nlohmann::json document = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_NlohmannDomParse)->Unit(benchmark::kMillisecond)->Repetitions(9);

}  // namespace

int main(int argc, char** argv) {
    // With a limit of 0.15, a DOM parse of 100 ms allows the load 15 ms.
    return keelmark::bench::RunBenchmarksWithRatios(
        argc, argv, {{"host model load / nlohmann DOM parse", "BM_LoadHostModel", {{"BM_NlohmannDomParse"}}, 0.15}});
}
