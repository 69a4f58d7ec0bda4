#pragma once
// Benchmarks that are judged against a baseline measured in the same run.

#include <string>
#include <vector>

namespace keelmark::bench {

// `measured` and `baseline` name registered benchmarks; the ratio printed is
// the real time per iteration of `measured` over that of `baseline`.
struct BenchmarkRatio {
    std::string label;
    std::string measured;
    std::string baseline;
    double target = 0;  // printed beside the ratio when set
};

// Runs the registered benchmarks (honouring the usual --benchmark_* flags),
// reports them on the console, then prints one line per ratio whose two
// benchmarks ran. Returns the process exit status.
int RunBenchmarksWithRatios(int argc, char** argv, const std::vector<BenchmarkRatio>& ratios);

}  // namespace keelmark::bench
