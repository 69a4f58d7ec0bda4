#pragma once
// Whole commands run from a benchmark, as a user runs them.

#include <sys/resource.h>

#include <string>
#include <vector>

namespace keelmark::bench {

// Runs `argv` (its first word looked up on PATH when it holds no '/') with no
// input, its standard output in the file `output` (made or emptied; /dev/null
// by default) and its errors thrown away. True when it exits with status 0;
// with `usage`, that holds what the command used (its peak memory among it).
bool RunQuietly(const std::vector<std::string>& argv, const std::string& output = "/dev/null", rusage* usage = nullptr);

// RunQuietly with its standard output on the open file descriptor `output`.
bool RunQuietly(const std::vector<std::string>& argv, int output, rusage* usage = nullptr);

}  // namespace keelmark::bench
