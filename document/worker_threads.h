#pragma once
// Work spread over several threads, this one among them.

#include <cstddef>
#include <functional>

namespace keelmark {

// The CPUs this process may run on (its affinity mask), at least 1.
std::size_t UsableCpuCount();

// Runs `work` on this thread and at the same time on `threads` - 1 helper
// threads (none when `threads` is 0 or 1); returns once every run has
// returned. Each run should take items until none is left, so that fewer
// helpers (the system refusing threads) only take longer. `work` must not
// throw.
void RunOnThreads(std::size_t threads, const std::function<void()>& work);

// RunOnThreads with one thread each up to `items` or UsableCpuCount().
void RunOnUsableCpus(std::size_t items, const std::function<void()>& work);

}  // namespace keelmark
