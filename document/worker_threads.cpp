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

void RunOnThreads(std::size_t count, const std::function<void()>& work) {
    const std::size_t helpers = std::min(UsableCpuCount(), count) - std::min<std::size_t>(1, count);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    try {
        while (threads.size() < helpers) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers then; this thread works through the rest.
    }
    work();
    for (std::thread& thread : threads) thread.join();
}

}  // namespace keelmark
