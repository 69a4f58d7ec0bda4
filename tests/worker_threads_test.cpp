#include "document/worker_threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace keelmark {
namespace {

TEST(WorkerThreads, CountsOnlyTheCpusThisProcessMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(UsableCpuCount(), static_cast<std::size_t>(CPU_COUNT(&all)));
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const std::size_t pinned = UsableCpuCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(pinned, 1u);
}

// The threads that ran `work` once each, all done when it returns.
template <typename Spread>
std::multiset<std::thread::id> threadsOf(Spread spread) {
    std::mutex lock;
    std::multiset<std::thread::id> threads;
    spread([&] {
        const std::lock_guard<std::mutex> guard(lock);
        threads.insert(std::this_thread::get_id());
    });
    return threads;
}

// One run a thread, this one among them: as many threads as asked for, or
// up to the items or the CPUs; this thread works even when there is nothing.
TEST(WorkerThreads, RunsOnceOnEachThreadUpToTheThreadsAskedFor) {
    const std::size_t cpus = UsableCpuCount();
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, cpus, cpus + 3}) {
        const auto asked = threadsOf([&](const std::function<void()>& work) { RunOnThreads(count, work); });
        const auto onCpus = threadsOf([&](const std::function<void()>& work) { RunOnUsableCpus(count, work); });
        for (const auto& [threads, expected] : {std::pair{asked, std::max<std::size_t>(1, count)},
                                                std::pair{onCpus, std::max<std::size_t>(1, std::min(count, cpus))}}) {
            EXPECT_EQ(threads.size(), expected) << count << " items";
            EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), expected) << count;
            EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u) << count << " items";
        }
    }
}

}  // namespace
}  // namespace keelmark
