#pragma once
// Little-endian writing of data blocks, one field at a time.
// A writer fills a block whose size was fixed beforehand and asserts that
// every byte it writes lies inside it; no struct is ever copied raw.

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "document/byte_order.h"
#include "document/node_tree.h"

namespace keelmark {

// Overwrites the uint32 at `offset` when the block is long enough; blocks read
// from files may be shorter than the layout says.
inline void PatchU32(DataBlock& block, std::size_t offset, std::uint32_t value) {
    if (block.size() >= 4 && offset <= block.size() - 4) PutU32(block.data() + offset, value);
}

class BlockWriter {
public:
    explicit BlockWriter(DataBlock& block, std::size_t offset = 0) : block_(block), pos_(offset) {}

    void u16(std::uint16_t value) { PutU16(take(2), value); }
    void u32(std::uint32_t value) { PutU32(take(4), value); }
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void f32(float value) { u32(std::bit_cast<std::uint32_t>(value)); }
    // Any vector of float members x, y and z.
    template <class Vector>
    void vec3(const Vector& v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    // The text, zero-padded to `width` bytes; the caller makes sure it leaves room for a zero.
    void paddedText(std::string_view text, std::size_t width) {
        assert(text.size() < width);
        std::uint8_t* out = take(width);
        for (std::size_t i = 0; i < width; ++i) out[i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
    }
    std::size_t position() const { return pos_; }

private:
    std::uint8_t* take(std::size_t n) {
        assert(n <= block_.size() - pos_);
        std::uint8_t* out = block_.data() + pos_;
        pos_ += n;
        return out;
    }

    DataBlock& block_;
    std::size_t pos_;
};

// The floats one after another.
inline DataBlock FloatsBlock(std::span<const float> values) {
    DataBlock block(4 * values.size());
    BlockWriter out(block);
    for (float value : values) out.f32(value);
    return block;
}

inline DataBlock FloatsBlock(std::initializer_list<float> values) {
    return FloatsBlock(std::span<const float>(values.begin(), values.size()));
}

// A text with its terminating zero, exactly as long as both.
inline DataBlock TextBlock(std::string_view text) {
    DataBlock block(text.begin(), text.end());
    block.push_back(0);
    return block;
}

}  // namespace keelmark
