#include "document/worker_threads.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace keelmark {

std::size_t UsableCpuCount() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, CPU_COUNT(&cpus));
}

void RunOnThreads(std::size_t threads, const std::function<void()>& work) {
    const std::size_t helpers = std::max<std::size_t>(threads, 1) - 1;
    std::vector<std::thread> started;
    started.reserve(helpers);
    try {
        while (started.size() < helpers) started.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers then; this thread works through the rest.
    }
    work();
    for (std::thread& thread : started) thread.join();
}

void RunOnUsableCpus(std::size_t items, const std::function<void()>& work) {
    RunOnThreads(std::min(UsableCpuCount(), items), work);
}

}  // namespace keelmark
