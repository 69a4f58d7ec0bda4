#pragma once
// Benchmarks judged against baselines measured in the same run.
//
// A benchmark's time is its real time per iteration. When it ran more than
// once (Repetitions() or --benchmark_repetitions), its time is that of the
// fastest repetition: on a shared machine, the one least disturbed by
// whatever else the machine was doing.

#include <cstdint>
#include <string>
#include <vector>

namespace keelmark::bench {

// A registered benchmark by its name and arguments, without its options
// ("BM_DistinctNames/5000"), as one term of a weighted sum.
struct WeightedBenchmark {
    std::string name;
    double weight = 1;
};

// The time of `measured` over the sum of the weighted times of `baseline`,
// marked when it is over `target`.
struct BenchmarkRatio {
    std::string label;
    std::string measured;
    std::vector<WeightedBenchmark> baseline;
    double target;
    // Terms added to the measured time, with their weights: a share of one
    // step is the difference of two runs.
    std::vector<WeightedBenchmark> measuredAlso = {};
};

// The name of the instance of benchmark `name` registered with Arg(argument).
std::string WithArgument(const std::string& name, std::int64_t argument);

// Prints one line of a figure against its target, marked when it is over it,
// as the ratio lines are printed.
void PrintFigure(const std::string& label, double value, double target);

// Runs the registered benchmarks (honouring the usual --benchmark_* flags),
// reports them on the console, then prints the number of CPUs the process
// may use and one line per ratio whose benchmarks all ran. Returns the process exit status.
int RunBenchmarksWithRatios(int argc, char** argv, const std::vector<BenchmarkRatio>& ratios);

}  // namespace keelmark::bench
