#pragma once
// Memory settings for this project's own short-lived programs (never for a
// library that runs inside another program's process).

#include <malloc.h>

namespace keelmark {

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
}

}  // namespace keelmark
