#pragma once
// Data blocks and where they keep their bytes. Two things differ from the
// standard allocator:
//  - Growing a vector of this allocator leaves the new bytes uninitialised
//    (resize(n), a vector of n): whoever grows a block writes every byte it
//    adds, or fills them explicitly (assign(n, 0), resize(n, 0)). In builds
//    with assertions they are set to kUnwrittenByte instead, so that a test
//    that pins a block's bytes finds any byte that nothing wrote.
//  - A large block is mapped on its own, aligned to the 2 MiB of a huge page
//    and marked for huge pages, so that its first use faults it in 2 MiB at
//    a time instead of 4 KiB (a converted 2048 x 2048 texture takes 12 MiB).
//    Under AddressSanitizer every block stays on the checked heap.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace keelmark {

#ifdef NDEBUG
inline constexpr bool kMarkUnwrittenBytes = false;
#else
inline constexpr bool kMarkUnwrittenBytes = true;
#endif
inline constexpr unsigned char kUnwrittenByte = 0xBE;

// Whether this is a build under AddressSanitizer, where memory should come
// from the checked heap, one allocation per object, so that it finds misuse.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCheckedHeap = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kCheckedHeap = true;
#else
inline constexpr bool kCheckedHeap = false;
#endif
#else
inline constexpr bool kCheckedHeap = false;
#endif

// Blocks of at least this many bytes are mapped on their own. Smaller ones
// stay with malloc, which reuses the memory of blocks freed and made again.
inline constexpr std::size_t kMappedBlockBytes = std::size_t{8} << 20;

// `bytes` bytes, suitably aligned for any object; throws std::bad_alloc.
[[gnu::malloc, gnu::returns_nonnull]] void* AllocateBlockBytes(std::size_t bytes);
// Gives back what AllocateBlockBytes(bytes) gave, with the same `bytes`.
void ReleaseBlockBytes(void* at, std::size_t bytes) noexcept;

template <typename T>
struct BlockAllocator {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "the bytes of a block are left as they are");
    using value_type = T;

    BlockAllocator() = default;
    template <typename U>
    BlockAllocator(const BlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateBlockBytes(count * sizeof(T)));
    }
    void deallocate(T* at, std::size_t count) noexcept { ReleaseBlockBytes(at, count * sizeof(T)); }

    // Default-initialises: a new element keeps whatever the memory held.
    template <typename U>
    void construct(U* at) noexcept {
        if constexpr (kMarkUnwrittenBytes && std::is_integral_v<U>) {
            ::new (static_cast<void*>(at)) U(static_cast<U>(kUnwrittenByte));
        } else {
            ::new (static_cast<void*>(at)) U;
        }
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const BlockAllocator<U>&) const noexcept {
        return true;
    }
};

// A node's bytes: a vector of bytes on the block allocator. The standard
// library copies a vector of any allocator but its own byte by byte, so a
// block is copied here by one memcpy.
class DataBlock : public std::vector<std::uint8_t, BlockAllocator<std::uint8_t>> {
    using Bytes = std::vector<std::uint8_t, BlockAllocator<std::uint8_t>>;

public:
    using Bytes::Bytes;
    DataBlock() = default;
    DataBlock(const DataBlock& other) : Bytes() { copyFrom(other); }
    DataBlock(DataBlock&&) noexcept = default;
    DataBlock& operator=(const DataBlock& other) {
        if (this != &other) copyFrom(other);
        return *this;
    }
    DataBlock& operator=(DataBlock&&) noexcept = default;
    ~DataBlock() = default;

private:
    // Emptied first, so that growing moves none of the old bytes.
    void copyFrom(const DataBlock& other) {
        clear();
        resize(other.size());
        if (!other.empty()) std::memcpy(data(), other.data(), other.size());
    }
};

}  // namespace keelmark
