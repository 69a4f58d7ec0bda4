#include "bench/support/ratio_report.h"

#include <benchmark/benchmark.h>

#include <iomanip>
#include <iostream>
#include <map>

namespace keelmark::bench {
namespace {

// The console report, plus the real time per iteration of every run kept by name.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                seconds_[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const double* find(const std::string& name) const {
        const auto it = seconds_.find(name);
        return it == seconds_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int RunBenchmarksWithRatios(int argc, char** argv, const std::vector<BenchmarkRatio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const BenchmarkRatio& ratio : ratios) {
        const double* measured = reporter.find(ratio.measured);
        const double* baseline = reporter.find(ratio.baseline);
        if (!measured || !baseline || *baseline <= 0) continue;
        std::cout << ratio.label << ": " << std::fixed << std::setprecision(3) << *measured / *baseline << "x";
        if (ratio.target > 0) std::cout << " (target at most " << std::setprecision(2) << ratio.target << "x)";
        std::cout << std::endl;
    }
    return 0;
}

}  // namespace keelmark::bench
