#pragma once
// Memory settings for this project's own short-lived programs (never for a
// library that runs inside another program's process).

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace keelmark {

// Grows the heap by at least `size` now and asks the system to back that part
// with its large (2 MiB) pages where it can: a run that touches tens of
// megabytes then takes a few dozen page faults instead of thousands.
inline void BackHeapWithLargePages(std::size_t size) {
    const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    // Beyond the heap's first slice, so it grows by the top pad (volatile: the
    // compiler would drop an allocation that nothing reads).
    void* volatile growth = std::malloc(1 << 20);
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (before + page - 1) & ~(page - 1);
    if (after > begin && after - begin >= size) ::madvise(reinterpret_cast<void*>(begin), after - begin, MADV_HUGEPAGE);
    std::free(growth);
}

// A model's steps each allocate and free buffers of megabytes. By default the
// C library hands every such buffer back to the system when it is freed, so
// the next step pays again for every page it touches; a run of a few hundred
// milliseconds is faster keeping them for reuse, and ends soon enough that
// holding them does no harm.
inline void KeepFreedMemoryForReuse() {
    constexpr int kHeapUpTo = 32 << 20;  // buffers up to this size come from the heap (the C library's most)
    constexpr int kKeep = 1 << 30;       // freed heap memory is kept up to this size
    constexpr int kTopPad = 64 << 20;    // the heap grows in large steps
    ::mallopt(M_MMAP_THRESHOLD, kHeapUpTo);
    ::mallopt(M_TRIM_THRESHOLD, kKeep);
    ::mallopt(M_TOP_PAD, kTopPad);
    BackHeapWithLargePages(kTopPad);
}

}  // namespace keelmark
