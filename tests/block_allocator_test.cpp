/*
 * Checks that a DataBlock keeps its contents when its storage crosses the mapped-block size. For
 * each size a block is filled with a position-dependent pattern, then copied, grown and shrunk,
 * and the surviving prefix is compared after each step.
 */
#include "document/block_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "document/node_tree.h"

namespace keelmark {
namespace {

// The result is cut to 8 bits, so the values run 7, 38, 69 and so on, with 255 at index 8 followed
// by 30. As 31 is odd, they repeat only after 256 bytes.
std::uint8_t patternAt(std::size_t i) { return static_cast<std::uint8_t>(i * 31 + 7); }

void fillPattern(DataBlock& block) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = patternAt(i);
}

bool holdsPattern(const DataBlock& block, std::size_t count) {
    if (block.size() < count) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (block[i] != patternAt(i)) return false;
    }
    return true;
}

// Small blocks come from the heap and large ones are mapped on their own; a
// block that grows or shrinks across that size moves from one to the other.
TEST(BlockAllocator, BlocksOnBothSidesOfTheMappedSizeKeepTheirBytesThroughGrowthCopiesAndShrinking) {
    const std::size_t sizes[] = {1, kMappedBlockBytes - 1, kMappedBlockBytes, kMappedBlockBytes + 1,
                                 3 * kMappedBlockBytes + 4097};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        DataBlock block;
        block.resize(size);
        fillPattern(block);

        const DataBlock copied = block;
        EXPECT_TRUE(holdsPattern(copied, size));
        const DataBlock copiedAtOnce = CopyBlock(block);
        EXPECT_EQ(copiedAtOnce, block);

        // Adding a whole kMappedBlockBytes puts even the 1-byte block above the threshold.
        block.resize(size + kMappedBlockBytes, 0);
        EXPECT_TRUE(holdsPattern(block, size));
        EXPECT_TRUE(std::all_of(block.begin() + static_cast<std::ptrdiff_t>(size), block.end(),
                                [](std::uint8_t b) { return b == 0; }));

        // Size 1 halves to 0 here, and a prefix of no bytes passes.
        block.resize(size / 2);
        block.shrink_to_fit();
        EXPECT_TRUE(holdsPattern(block, size / 2));
    }
    EXPECT_TRUE(CopyBlock({}).empty());
}

}  // namespace
}  // namespace keelmark
