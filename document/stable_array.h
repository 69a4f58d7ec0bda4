#pragma once
// A growing array whose elements lie in blocks of a fixed size, so that
// growing it never moves them. A vector's doubling copies every element each
// time and, at its largest, holds the old and the new copy at once: for the
// tables of a document of many thousand parts, more memory than the caches
// keep, touched for nothing. Elements stay where they are, so references to
// them stay valid as it grows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace keelmark {

template <typename T, unsigned kBlockShift = 12>
class StableArray {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);

public:
    T& operator[](std::size_t i) { return blocks_[i >> kBlockShift][i & kMask]; }
    const T& operator[](std::size_t i) const { return blocks_[i >> kBlockShift][i & kMask]; }
    std::size_t size() const { return size_; }

    // Appends a copy of `value` and returns its index.
    std::size_t push_back(const T& value) {
        if ((size_ & kMask) == 0) blocks_.push_back(std::make_unique_for_overwrite<T[]>(kBlockSize));
        (*this)[size_] = value;
        return size_++;
    }
    // Makes room for `count` elements in all without allocating a new block.
    void reserve(std::size_t count) { blocks_.reserve((count + kMask) >> kBlockShift); }

private:
    static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockShift;
    static constexpr std::size_t kMask = kBlockSize - 1;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace keelmark
