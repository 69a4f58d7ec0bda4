#pragma once
// Work spread over the CPUs this process may use.

#include <cstddef>
#include <functional>

namespace keelmark {

// The CPUs this process may run on (its affinity mask), at least 1.
std::size_t UsableCpuCount();

// Runs `work` on this thread and at the same time on helper threads, one
// thread each up to `count` items or UsableCpuCount() threads; returns once
// every run has returned. Each run takes items until none is left, so that
// fewer helpers (the system refusing threads) only take longer. `work` must
// not throw.
void RunOnThreads(std::size_t count, const std::function<void()>& work);

}  // namespace keelmark
