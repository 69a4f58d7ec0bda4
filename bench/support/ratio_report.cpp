#include "bench/support/ratio_report.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>

#include "document/worker_threads.h"

namespace keelmark::bench {
namespace {

// The name of a benchmark instance without its options, as BenchmarkRatio names it.
std::string NameWithArguments(const benchmark::BenchmarkName& full) {
    // Copying only these two fields drops suffixes such as repetitions and real time:
    // "BM_FloorF1/0/repeats:5/real_time" becomes "BM_FloorF1/0".
    benchmark::BenchmarkName name;
    name.function_name = full.function_name;
    name.args = full.args;
    return name.str();
}

// The console report, keeping the fastest real time per iteration of every benchmark.
class FastestRunReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Aggregates such as mean and median are skipped, as are failed runs. The accumulated
            // time covers all iterations in seconds, whatever unit the console shows.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                keep(NameWithArguments(run.run_name), run.real_accumulated_time / static_cast<double>(run.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::optional<double> seconds(const std::string& name) const {
        const auto it = seconds_.find(name);
        return it == seconds_.end() ? std::nullopt : std::optional<double>(it->second);
    }

private:
    void keep(const std::string& name, double seconds) {
        // emplace leaves an existing entry alone and returns it, so a later repetition replaces it
        // only when faster.
        const auto [kept, added] = seconds_.emplace(name, seconds);
        if (!added && seconds < kept->second) kept->second = seconds;
    }

    std::map<std::string, double> seconds_;
};

// The sum of the weighted times, when every benchmark in it ran.
std::optional<double> WeightedSum(const FastestRunReporter& reporter, const std::vector<WeightedBenchmark>& terms) {
    double sum = 0;
    for (const WeightedBenchmark& term : terms) {
        const std::optional<double> seconds = reporter.seconds(term.name);
        // One missing term voids the whole sum; leaving it out would shrink the baseline and
        // inflate the ratio.
        if (!seconds) return std::nullopt;
        sum += term.weight * *seconds;
    }
    return sum;
}

void PrintRatio(const FastestRunReporter& reporter, const BenchmarkRatio& ratio) {
    std::optional<double> measured = reporter.seconds(ratio.measured);
    const std::optional<double> also = WeightedSum(reporter, ratio.measuredAlso);
    if (measured && also) *measured += *also;
    const std::optional<double> baseline = WeightedSum(reporter, ratio.baseline);
    if (!measured || !baseline || *baseline <= 0) return;
    PrintFigure(ratio.label, *measured / *baseline, ratio.target);
}

// The CPUs the run could spread its threads and processes over: on a shared
// machine, what its figures are to be read with.
void PrintCpus() {
    std::printf("CPUs this run may use: %zu of %ld\n", UsableCpuCount(), sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace

void PrintFigure(const std::string& label, double value, double target) {
    std::printf("%s = %.2f (target at most %.2f)%s\n", label.c_str(), value, target,
                value <= target ? "" : "  OVER TARGET");
}

std::string WithArgument(const std::string& name, std::int64_t argument) {
    benchmark::BenchmarkName instance;
    instance.function_name = name;
    instance.args = std::to_string(argument);
    return instance.str();
}

int RunBenchmarksWithRatios(int argc, char** argv, const std::vector<BenchmarkRatio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    PrintCpus();
    for (const BenchmarkRatio& ratio : ratios) PrintRatio(reporter, ratio);
    return 0;
}

}  // namespace keelmark::bench
