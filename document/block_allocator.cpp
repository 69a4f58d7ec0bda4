#include "document/block_allocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace keelmark {
namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

bool isMapped(std::size_t bytes) { return !kCheckedHeap && bytes >= kMappedBlockBytes; }

// The block's length rounded up to whole pages.
std::size_t mappedLength(std::size_t bytes) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// Maps a huge page more than asked for, then gives back what lies before the
// first huge-page boundary and after the block.
void* mapAligned(std::size_t bytes) {
    if (bytes > SIZE_MAX - 2 * kHugePageBytes) throw std::bad_alloc();
    const std::size_t length = mappedLength(bytes);
    const std::size_t reserved = length + kHugePageBytes;
    void* base = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t end = aligned + length;
    if (aligned > start) ::munmap(base, aligned - start);
    if (start + reserved > end) ::munmap(reinterpret_cast<void*>(end), start + reserved - end);
    // Only a hint: where there are no huge pages the block works the same.
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* AllocateBlockBytes(std::size_t bytes) { return isMapped(bytes) ? mapAligned(bytes) : ::operator new(bytes); }

void ReleaseBlockBytes(void* at, std::size_t bytes) noexcept {
    if (isMapped(bytes)) {
        ::munmap(at, mappedLength(bytes));
    } else {
        ::operator delete(at);
    }
}

}  // namespace keelmark
